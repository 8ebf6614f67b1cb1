// The message processing interface: the run-time binding of procapi, the
// working storage, API instances, the formatted view and the check.
//
// A library whose load was refused answers 2 like one already loaded, and a
// library that lacks an entry is unloaded at once; either way nothing is
// bound, and every function that needs an entry checks it before the call, so
// no caller ever reaches a null entry.
#include "mpfrmttr/mpapi.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "mpfrmttr/mpenv.h"
#include "osfacet/library.h"
#include "osfacet/msgcat.h"
#include "osfacet/osutil.h"
#include "procapi/procapi.h"
#include "qmanager/qmgtbuf.h"

const char* const QRX_MP_LIBRARY = "PROCAPI.DLL";

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kModule[] = "MPFRMTTR";
constexpr char kStorageAlias[] = "ShrMemDDMclass";
constexpr char kSemaphoreAlias[] = "SemaDDMclass";
constexpr char kRuleTableFile[] = "zibolson.mrt";
constexpr char kTruncated[] = "\r\nMessage truncated";
// The notice has 19 characters (CR, LF and 17 letters and blanks), so 39999 - 19 = 39980
// characters of the text are kept and the sum still fits before the final zero.
constexpr size_t kTruncatedKeep = QRX_MP_TEXT_MAX - (sizeof kTruncated - 1);  // 39980
static_assert(kTruncatedKeep == 39980);

// A number is valid in one catalogue only: those above the msgcatplug mark go with MP_DIAG, which
// reads msgcatmain; those below go with MP_TRACE or an explicit msgcatplug lookup.
enum : int {
    MSG_TRUNCATED = 259,
    MSG_GXT_DIR_MISSING = 3910,
    MSG_NOT_MAPPED = 3913,
    MSG_NO_INSTANCE = 3914,
    MSG_CHECK_FAILED = 3915,
    MSG_NO_SIZE = 3916,
    MSG_NO_MEMORY = 4002,
    MSG_LIBRARY_NOT_LOADED = 4091,
    MSG_LIBRARY_REFUSED = 4092,
    MSG_ENTRY_MISSING = 4093,
    // msgcatplug
    MSG_STORAGE_NOT_OPENED = 3908,
    MSG_NO_NAME = 4023,
    MSG_STORAGE_NOT_FREED = 4040,
    MSG_STORAGE_NOT_MADE = 4049,
};

// Diagnosis records (main catalogue, procapi's texts) and program trace
// records (second catalogue).
#define MP_DIAG(rc, reason, number, level, function, ...)                                                           \
    QRXLog(kComponent, (rc), (reason), "msgcatmain", (number), QRX_LOG_DIAG, (level), kModule, (function), "",       \
           __FILE__, __LINE__, nullptr, ##__VA_ARGS__)
#define MP_TRACE(rc, reason, number, function, ...)                                                                  \
    QRXLog(kComponent, (rc), (reason), "msgcatplug", (number), QRX_LOG_TRACE, 1, kModule, (function), "", __FILE__, \
           __LINE__, nullptr, ##__VA_ARGS__)
// The text is passed as an argument to "%s", never as the format, so a percent sign in a message
// from the library does no harm.
#define MP_TEXT(rc, function, text)                                                                                  \
    QRXLog(kComponent, (rc), 0, nullptr, 0, QRX_LOG_DIAG, 1, kModule, (function), "", __FILE__, __LINE__, "%s", (text))

// The bound entries, in the order they are looked up.
struct Entries {
    GxtMPAPIGetLengthOfWorkingStorage_t getLength;
    GxtMPAPIInitializeWorkingStorage_t initialize;
    GxtMPAPITerminateWorkingStorage_t terminate;
    GxtMPAPICreateForLocalBatch_t createForLocalBatch;
    GxtMPAPICreate_t create;
    GxtMPAPIDestroy_t destroy;
    GxtMPAPIMapFromNet_t mapFromNet;
    GxtMPAPICheckMessage_t checkMessage;
    GxtMPAPIMapMessageFromNet_t mapMessageFromNet;
    GxtMPAPIPrintMessage_t printMessage;
    GxtMPAPIFree_t free;
};
// Name i fills slot i of Entries, so both lists must keep the same order. An entry added to one
// needs its partner at the same position in the other.
constexpr const char* kEntryNames[] = {
    "GxtMPAPIGetLengthOfWorkingStorage", "GxtMPAPIInitializeWorkingStorage", "GxtMPAPITerminateWorkingStorage",
    "GxtMPAPICreateForLocalBatch",       "GxtMPAPICreate",                   "GxtMPAPIDestroy",
    "GxtMPAPIMapFromNet",                "GxtMPAPICheckMessage",             "GxtMPAPIMapMessageFromNet",
    "GxtMPAPIPrintMessage",              "GxtMPAPIFree",
};
constexpr int kEntryCount = sizeof kEntryNames / sizeof kEntryNames[0];
// Catches a differing count or padding between the pointers, which would break the slot
// arithmetic. It does not notice two swapped names; those would bind a function to the wrong type.
static_assert(sizeof(Entries) == kEntryCount * sizeof(void*));

QRXOSLibrary* loader = nullptr;
Entries entries{};
// Set only after a complete load and cleared together with the entries. While it is true, loader
// is not null and every slot can be called, so one test covers all eleven.
bool bound = false;  // every entry found

// The view and its handle belong together: both are set by creating or opening the segment and
// both are cleared on release. Code that tests just one of them depends on this.
void* storage = nullptr;
void* storageHandle = nullptr;
char storageName[QRXD_RETURN_STRING_SIZE] = "";
// At most one instance exists at a time. It is created on the storage above and destroyed through
// the bound entries, so it has to go before either of them.
void* apiHandle = nullptr;
char errorText[QRX_MP_ERROR_TEXT_SIZE];
// Obtained at the first formatting and kept for later calls, where its message part is overwritten
// each time.
QMGTBUF* privateBuffer = nullptr;

// Views the struct as an array of pointers; i must lie within 0 to kEntryCount - 1.
void** entrySlot(int i) { return reinterpret_cast<void**>(&entries) + i; }

// Once the library is unloaded its entry addresses are stale, so they are cleared along with the
// flag. With loader null again, the next QRX_MP_LoadDLL makes a fresh attempt.
void forgetLibrary() {
    delete loader;  // frees the library
    loader = nullptr;
    entries = Entries{};
    bound = false;
}

// The library with every entry bound, loaded when it is not yet; false when
// it cannot be had (the load's result in *load when asked for).
bool library(uint16_t* load = nullptr) {
    // The answer comes from bound and not from the load's result, because 2 is ambiguous: it
    // stands for a library already loaded and for a refused one, and only the first has its
    // entries bound.
    uint16_t r = bound ? static_cast<uint16_t>(QRX_MP_LOAD_ALREADY) : QRX_MP_LoadDLL();
    if (load) *load = r;
    return bound;
}

// Copies at most capacity - 1 characters and always adds the zero: with a capacity of 200, a text
// of 300 characters is cut to 199. A null target or a capacity of 0 writes nothing.
void copyText(char* target, size_t capacity, const char* text) {
    if (!target || capacity == 0) return;
    const size_t n = strnlen(text, capacity - 1);
    std::memcpy(target, text, n);
    target[n] = '\0';
}

// For fixed fields that may be filled to the last byte. N is deduced from both arguments, so a
// target that is not exactly one byte longer than the field does not compile. A full field of 8
// bytes gives 8 characters and a zero at index 8.
template <size_t N>
void fieldText(char (&target)[N + 1], const char (&field)[N]) {
    const size_t n = strnlen(field, N);
    std::memcpy(target, field, n);
    target[n] = '\0';
}

// The pointers are cleared whatever the release returns, so no stale view is used and a later
// QrxMPGetStorage opens the segment again.
void freeSegment() {
    if (storageHandle) OsFreeNamedSharedMem(&storageHandle);
    storageHandle = nullptr;
    storage = nullptr;
}

// The creation's failure when the storage cannot be made.
int32_t storageFailed(const char* reason) {
    MP_TRACE(8, 0, MSG_STORAGE_NOT_MADE, "QrxMPAllocateStorage", kStorageAlias);
    if (reason && *reason) MP_TEXT(8, "QrxMPAllocateStorage", reason);
    return QRX_MP_FAILED;
}

// The position is the format id: RetrieveFormatFunctions hands out the index as id, and requests
// carry 0 for the plain and 1 for the formatted view. The ending entry is null, so a caller must
// test before calling.
const QrxFormatFunction kFunctions[QRX_MP_FUNCTIONS] = {unformated, QrxMPFormatMsg, nullptr};
const char kFunctionNames[QRX_MP_FUNCTIONS][QRX_MP_FUNCTION_NAME_SIZE] = {"Text view", "Formatted view", ""};

}  // namespace

uint16_t QRX_MP_LoadDLL() {
    QRXFuncTrace ft(kComponent, "QRX_MP_LoadDLL", __FILE__, __LINE__);
    if (loader) return QRX_MP_LOAD_ALREADY;
    loader = new (std::nothrow) QRXOSLibrary;
    if (!loader) {
        MP_DIAG(1, 0, MSG_NO_MEMORY, 1, "QRX_MP_LoadDLL");
        return QRX_MP_LOAD_NO_MEMORY;
    }
    if (loader->loadLibrary(QRX_MP_LIBRARY) != 0) {
        // Read before forgetLibrary, which deletes the object that holds the error.
        const long error = loader->getLastError();
        forgetLibrary();
        // Just this one error counts as a library that cannot be loaded (3). Every other one is
        // reported as a refusal and answers 2, with nothing bound.
        if (error == QRX_OS_LIB_LOAD_FAILED) {
            MP_DIAG(3, error, MSG_LIBRARY_NOT_LOADED, 1, "QRX_MP_LoadDLL", QRX_MP_LIBRARY);
            return QRX_MP_LOAD_FAILED;
        }
        MP_DIAG(2, error, MSG_LIBRARY_REFUSED, 4, "QRX_MP_LoadDLL", QRX_MP_LIBRARY);
        return QRX_MP_LOAD_ALREADY;
    }
    uint16_t result = QRX_MP_LOAD_DONE;
    for (int i = 0; i < kEntryCount; ++i) {
        *entrySlot(i) = loader->getProcAddress(kEntryNames[i]);
        // The loop goes on after a missing entry, so that one run logs all the missing names.
        if (*entrySlot(i)) continue;
        MP_DIAG(4, loader->getLastError(), MSG_ENTRY_MISSING, 1, "QRX_MP_LoadDLL", kEntryNames[i]);
        result = QRX_MP_LOAD_ENTRY_MISSING;
    }
    // A library without all its entries is not kept: a later load tries again
    // instead of answering 2 with an entry unbound.
    if (result != QRX_MP_LOAD_DONE) forgetLibrary();
    else bound = true;
    return result;
}

uint16_t QRX_MP_IsLoaded() { return bound ? 1 : 0; }

void QRX_MP_CleanUp() {
    QRXFuncTrace ft(kComponent, "QRX_MP_CleanUp", __FILE__, __LINE__);
    if (loader) forgetLibrary();
}

// For "/opt/gxt" and "zibolson.mrt" the directory is "/opt/gxt/TABLES/" and the file
// "/opt/gxt/TABLES/zibolson.mrt"; a trailing slash in the value gives the same result. A null or
// empty value leads to "/TABLES/", which is why QrxMPAllocateStorage refuses it beforehand.
void QrxMPRuleTablePaths(const char* gxtDir, const char* fileName, std::string* file, std::string* directory) {
    std::string dir = gxtDir ? gxtDir : "";
    if (dir.empty() || dir.back() != '/') dir += '/';
    dir += "TABLES/";
    *directory = dir;
    *file = dir + (fileName ? fileName : "");
}

// The order follows from what each step needs: the names from the daemon, the table paths, the
// library, which computes the size from the rule table, then the segment of that size and its
// initialisation. On success the segment stays held in storage, where QrxCreateMPApi expects it.
int32_t QrxMPAllocateStorage() {
    QRXFuncTrace ft(kComponent, "QrxMPAllocateStorage", __FILE__, __LINE__);
    unsigned short rc = QRXDGetName(kStorageAlias, storageName, 3, "");
    if (rc != 0) {
        MP_TRACE(rc, qrxdapi_reason, MSG_NO_NAME, "QrxMPAllocateStorage", kStorageAlias);
        // Here the daemon's own code is passed on, while a failure to get the semaphore's name
        // below is reported as 8.
        return rc;
    }
    char semaphoreName[QRXD_RETURN_STRING_SIZE] = "";
    rc = QRXDGetName(kSemaphoreAlias, semaphoreName, 3, "");
    if (rc != 0) {
        MP_TRACE(rc, qrxdapi_reason, MSG_NO_NAME, "QrxMPAllocateStorage", kSemaphoreAlias);
        return QRX_MP_FAILED;
    }
    // An empty value would name the root directory's TABLES: taken as unset.
    const char* gxtDir = OSGetenv("GXT_DIR");
    if (!gxtDir || !*gxtDir) {
        MP_DIAG(8, 0, MSG_GXT_DIR_MISSING, 1, "QrxMPAllocateStorage");
        return QRX_MP_FAILED;
    }
    std::string file, directory;
    QrxMPRuleTablePaths(gxtDir, kRuleTableFile, &file, &directory);
    QRXLog(kComponent, 0, 0, nullptr, 0, QRX_LOG_TRACE, 3, kModule, "QrxMPAllocateStorage", "", __FILE__, __LINE__,
           "Rule table %s", file.c_str());

    // Cleared so that a text left by an earlier call cannot be logged as the reason for this one.
    std::memset(errorText, 0, sizeof errorText);
    if (!library()) return storageFailed("");
    const uint32_t size = entries.getLength(file.c_str());
    if (size == 0) {
        MP_DIAG(8, 0, MSG_NO_SIZE, 1, "QrxMPAllocateStorage", file.c_str());
        return storageFailed("");
    }
    int made = OsAllocNamedSharedMem(storageName, &storage, static_cast<long>(size), &storageHandle);
    if (made != 0) {
        storage = storageHandle = nullptr;
        snprintf(errorText, sizeof errorText, "OsAllocNamedSharedMem(%s, %u) failed with %d", storageName, size, made);
        return storageFailed(errorText);
    }
    // Nonzero means success here, as with terminate and printMessage, whereas checkMessage reports
    // success with 0.
    if (entries.initialize(storage, size, directory.c_str(), semaphoreName, kRuleTableFile, errorText,
                           sizeof errorText) != 0)
        return QRX_MP_OK;
    // A storage that holds no rules is of no use to anyone: it goes at once.
    freeSegment();
    MP_TEXT(8, "QrxMPAllocateStorage", errorText);
    return QRX_MP_FAILED;
}

// Storage already held, created or opened, is returned without asking the daemon again. Otherwise
// the segment is opened by its name, and the caller releases the view with QrxMPFreeStorage.
void* QrxMPGetStorage(char* error, size_t size) {
    QRXFuncTrace ft(kComponent, "QrxMPGetStorage", __FILE__, __LINE__);
    if (storage) return storage;
    char name[QRXD_RETURN_STRING_SIZE] = "";
    int code = QRXDGetName(kStorageAlias, name, 0, nullptr);
    if (code == 0 && OsGetNamedSharedMem(name, &storage, &storageHandle) != 0) {
        code = OsNamedSharedMemLastError();
        // Code 0 means success further down, so an open that failed without leaving an error code
        // is given -1.
        if (code == 0) code = -1;
        storage = storageHandle = nullptr;
    }
    if (code == 0) return storage;
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage("msgcatplug", text, MSG_STORAGE_NOT_OPENED, code);
    QRXLog(kComponent, 8, code, nullptr, 0, QRX_LOG_TRACE, 1, kModule, "QrxMPGetStorage", "", __FILE__, __LINE__, "%s",
           text);
    copyText(error, size, text);
    return nullptr;
}

void QrxMPFreeStorage() {
    if (storage) freeSegment();
}

int32_t QrxMPDestroyStorage() {
    QRXFuncTrace ft(kComponent, "QrxMPDestroyStorage", __FILE__, __LINE__);
    int32_t result = QRX_MP_OK;
    // The library's own ending needs both the mapped storage and a bound entry, so it comes before
    // the release and the unload. If it fails, that is logged and the result is unaffected.
    if (storage && bound && entries.terminate(storage, errorText, sizeof errorText) == 0)
        MP_TEXT(8, "QrxMPDestroyStorage", errorText);
    QRXDFreeResource(kStorageAlias, "");
    QRXDFreeResource(kSemaphoreAlias, "");
    if (storageHandle) {
        // Released directly and not through freeSegment, because the result is needed: a failed
        // release is the one case that makes this function return 8.
        int rc = OsFreeNamedSharedMem(&storageHandle);
        if (rc != 0) {
            MP_TRACE(8, rc, MSG_STORAGE_NOT_FREED, "QrxMPDestroyStorage", storageName, rc);
            result = QRX_MP_FAILED;
        }
    }
    storageHandle = nullptr;
    storage = nullptr;
    QRX_MP_CleanUp();
    return result;
}

int32_t QrxCreateMPApi(const char* /*unused*/) {
    QRXFuncTrace ft(kComponent, "QrxCreateMPApi", __FILE__, __LINE__);
    // The storage is not opened here: the caller must already hold it through QrxMPAllocateStorage
    // or QrxMPGetStorage. A second instance is refused and the existing one left alone.
    if (apiHandle || !storage) {
        MP_DIAG(3, 0, MSG_NO_INSTANCE, 1, "QrxCreateMPApi");
        return QRX_MP_ERROR;
    }
    uint16_t load = 0;
    // Load results 1, 3 and 4 are passed on. A refused load gives 2, which would read as already
    // loaded, so it becomes 12.
    if (!library(&load)) return load != QRX_MP_LOAD_DONE && load != QRX_MP_LOAD_ALREADY ? load : static_cast<decltype(load)>(QRX_MP_ERROR);
    std::memset(errorText, 0, sizeof errorText);
    apiHandle = entries.createForLocalBatch(storage, errorText, sizeof errorText);
    // The library may leave a text even when it delivers an instance. The text is logged either
    // way, and the handle alone decides the result.
    if (errorText[0]) MP_TEXT(2, "QrxCreateMPApi", errorText);
    return apiHandle ? QRX_MP_OK : QRX_MP_ERROR;
}

// Call this before QRX_MP_CleanUp or QrxMPDestroyStorage: once the library is unloaded, only the
// handle is forgotten and the library's destroy is not called.
void QrxDestroyMPApi() {
    if (apiHandle && bound) entries.destroy(apiHandle);
    apiHandle = nullptr;
}

int32_t unformated(const void* source, char* output) {
    copyText(output, QRX_MP_OUTPUT_SIZE, static_cast<const char*>(source));
    return QRX_MP_OK;
}

// Needs an instance from QrxCreateMPApi. The message is placed in the private buffer, described by
// the environment strings, mapped by the library and then printed. Each failure leaves its reason
// in output, so the caller always has a text to pass on.
int32_t QrxMPFormatMsg(const void* source, char* output) {
    QRXFuncTrace ft(kComponent, "QrxMPFormatMsg", __FILE__, __LINE__);
    if (!privateBuffer) privateBuffer = new (std::nothrow) QMGTBUF;
    if (!privateBuffer) {
        MP_DIAG(12, 0, MSG_NO_MEMORY, 1, "QrxMPFormatMsg");
        copyText(output, QRX_MP_OUTPUT_SIZE, "Not enough memory to format the message.");
        return QRX_MP_ERROR;
    }
    if (!apiHandle || !bound) {
        copyText(output, QRX_MP_OUTPUT_SIZE, "The message processing library is not available.");
        return QRX_MP_ERROR;
    }
    // The source is only the message part, so it goes to that part's offset within the full
    // buffer; the environment builders read their fields from there.
    std::memcpy(reinterpret_cast<char*>(privateBuffer) + QMGTQBUF_OFFSET, source, QMGTQBUF_SIZE);
    QrxMPSetQmgtBuf(privateBuffer);
    if (QrxMPAllocEnv() != QRX_MP_ENV_OK) {
        MP_DIAG(12, 0, MSG_NO_MEMORY, 1, "QrxMPFormatMsg");
        // Some of the four buffers may have been obtained before one failed, so they are released
        // here too. Every later return does the same.
        QrxMPFreeEnv();
        copyText(output, QRX_MP_OUTPUT_SIZE, "Not enough memory to format the message.");
        return QRX_MP_ERROR;
    }
    const QMGTBUF& m = *privateBuffer;
    GxtMPMessageDescriptor d{};
    // The length comes with the message, so it is limited to the size of the text field to keep
    // the library from reading past it.
    d.textLength = m.length < sizeof m.text ? m.length : static_cast<int32_t>(sizeof m.text);
    d.text = m.text;
    d.dataEnv = QrxMPMapQmgtToData();
    const char* telex = QrxMPMapQmgtToTelexEnv();
    const char* zlink = QrxMPMapQmgtToZLinkEnv();
    d.dataEnvLength = static_cast<int32_t>(std::strlen(d.dataEnv));
    d.telexEnvLength = static_cast<int32_t>(std::strlen(telex));
    d.zlinkEnvLength = static_cast<int32_t>(std::strlen(zlink));
    // An empty string means that the message has no such data, as with the telex string of a
    // message that is not a telex. The library is then given a null pointer and length 0.
    d.telexEnv = d.telexEnvLength ? telex : nullptr;
    d.zlinkEnv = d.zlinkEnvLength ? zlink : nullptr;

    char mapText[QRX_MP_ERROR_TEXT_SIZE] = "";
    const int32_t r = entries.mapMessageFromNet(apiHandle, &d, mapText, sizeof mapText);
    mapText[sizeof mapText - 1] = '\0';
    if (r == GXT_MAP_FAILED) {
        MP_DIAG(12, 0, MSG_NOT_MAPPED, 1, "QrxMPFormatMsg", mapText);
        copyText(output, QRX_MP_OUTPUT_SIZE, mapText);
        QrxMPFreeEnv();
        return QRX_MP_ERROR;
    }
    // The queue fields need not end with a zero.
    char queue[sizeof m.queue + 1], created[sizeof m.createtime + 1];
    fieldText(queue, m.queue);
    fieldText(created, m.createtime);
    char* printed = nullptr;
    std::memset(errorText, 0, sizeof errorText);
    // Mapping warnings do not stop the printing: the call passes 1 in that case, together with the
    // mapping's text.
    if (entries.printMessage(apiHandle, &printed, 1, r == GXT_MAP_WARNINGS ? 1 : 0, mapText, 0, 0, 0, "", queue, created,
                             errorText, sizeof errorText) == 0) {
        errorText[sizeof errorText - 1] = '\0';
        MP_TEXT(12, "QrxMPFormatMsg", errorText);
        copyText(output, QRX_MP_OUTPUT_SIZE, errorText);
        QrxMPFreeEnv();
        return QRX_MP_ERROR;
    }
    // A null result is taken as an empty text, so output then holds just the zero. Up to 39999
    // characters are copied whole with their zero; from 40000 on the text is cut.
    const size_t length = printed ? std::strlen(printed) : 0;
    if (length < QRX_MP_OUTPUT_SIZE) {
        std::memcpy(output, printed ? printed : "", length + 1);
    } else {
        // Clearing all 40000 bytes supplies the final zero: the kept 39980 characters and the 19
        // of the notice fill indexes 0 to 39998, and index 39999 stays zero.
        std::memset(output, 0, QRX_MP_OUTPUT_SIZE);
        std::memcpy(output, printed, kTruncatedKeep);
        std::memcpy(output + kTruncatedKeep, kTruncated, sizeof kTruncated - 1);
        MP_DIAG(4, 0, MSG_TRUNCATED, 1, "QrxMPFormatMsg", static_cast<int>(length), static_cast<int>(QRX_MP_TEXT_MAX));
    }
    // The library allocated this text, so it goes back through the library's own entry and not
    // through delete or free.
    if (printed) entries.free(printed);
    QrxMPFreeEnv();
    return QRX_MP_OK;
}

// Opens the storage, creates an instance, maps the text and, if that succeeds, checks it against
// the rules; the instance and the view last for this one call.
uint16_t QrxMPIfCheckMessage(const char* program, const char* text, char* answer, int32_t* length, int16_t* kind) {
    QRXFuncTrace ft(kComponent, "QrxMPIfCheckMessage", __FILE__, __LINE__);
    const char* caller = program ? program : "";
    if (!text || !answer || !length || !kind || *length <= 0) return QRX_MP_NOT_CHECKED;
    char error[QRX_MP_ERROR_TEXT_SIZE] = "";
    if (!QrxMPGetStorage(error, sizeof error)) {
        QRXLog(kComponent, 8, 0, nullptr, 0, QRX_LOG_TRACE, 1, caller, "QrxMPIfCheckMessage", "", __FILE__, __LINE__,
               "%s", error);
        return QRX_MP_NOT_CHECKED;
    }
    uint16_t result = QRX_MP_CHECKED;
    const bool created = QrxCreateMPApi(caller) == QRX_MP_OK;
    if (!created) {
        result = QRX_MP_NOT_CHECKED;
    } else {
        std::memset(error, 0, sizeof error);
        const int32_t r = entries.mapFromNet(apiHandle, text, "", error, sizeof error);
        error[sizeof error - 1] = '\0';
        if (r == GXT_MAP_FAILED || r == GXT_MAP_WARNINGS) {
            const size_t capacity = static_cast<size_t>(*length);
            std::memset(answer, 0, capacity);
            // One byte is kept for the zero: with a capacity of 50, a mapping text of 120
            // characters gives 49 characters and *length 49.
            const size_t n = strnlen(error, capacity - 1);
            std::memcpy(answer, error, n);
            *length = static_cast<int32_t>(n);
            *kind = QRX_MP_ANSWER_MAPPING;
        } else {
            // The library reads the capacity from *length and puts the answer's length there.
            // After a successful check, 0 means no violations and *kind keeps the caller's value.
            const int32_t c = entries.checkMessage(apiHandle, answer, length);
            if (c != 0) {
                MP_DIAG(c, 0, MSG_CHECK_FAILED, 1, "QrxMPIfCheckMessage", caller, static_cast<int>(c));
                result = QRX_MP_NOT_CHECKED;
            }
            if (*length != 0) *kind = QRX_MP_ANSWER_VIOLATIONS;
        }
    }
    // Only an instance created by this call is destroyed, and that before the storage it was built
    // on is released.
    if (created) QrxDestroyMPApi();
    // Releases the view even if it was held before the call, so a process that needs its storage
    // afterwards, like the format process, must not check messages this way.
    QrxMPFreeStorage();
    return result;
}

int32_t RetrieveFormatFunctions(QrxFormatFunction functions[QRX_MP_FUNCTIONS], int32_t ids[QRX_MP_FUNCTIONS],
                                char names[QRX_MP_FUNCTIONS][QRX_MP_FUNCTION_NAME_SIZE]) {
    for (int i = 0; i < QRX_MP_FUNCTIONS; ++i) {
        functions[i] = kFunctions[i];
        ids[i] = i;
        // Copies all 20 bytes of each name, including the zeros behind it, so each row of the
        // caller's array must have the full size.
        std::memcpy(names[i], kFunctionNames[i], QRX_MP_FUNCTION_NAME_SIZE);
    }
    return 0;
}
