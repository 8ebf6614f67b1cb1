// The entries of the message processing library. The creator of the working
// storage holds its guarding semaphore from the initialisation to the end of
// the storage; every handle opens the same semaphore by the name recorded in
// the storage and holds it while it reads the rules or changes the storage's state.
#include "procapi/procapi.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "gxtcore.h"
#include "osfacet/kernelobj.h"

namespace {

// How long a reader waits for the storage's semaphore.
constexpr long kGuardWaitMs = 10000;

// The creator's hold on the semaphore (one storage per process).
QRXOSResourceSema* creatorSemaphore = nullptr;

// One caller's instance: the storage it was created on, its own opening of the storage's
// semaphore, and the last message mapped. Mapping fills the message, while checking and printing
// read it, so a handle must map first.
struct GxtApi {
    void* storage = nullptr;
    QRXOSResourceSema guard;
    bool guardOpen = false;
    // True only after a successful parse, with or without warnings; the check and print entries
    // refuse while it is false.
    bool mapped = false;
    GxtFinMessage message;
};

// Copies at most size - 1 bytes and terminates them, so a long text is cut: "ABCDEFG" into 5 bytes
// gives "ABCD". A null target or a size of 0 or less writes nothing, which lets callers pass no
// error area.
void setText(char* target, int32_t size, const std::string& text) {
    if (!target || size <= 0) return;
    const size_t n = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size) - 1;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// Binary mode hands the parser the file's bytes unchanged, NUL bytes included. An empty file
// counts as read; only a failed open returns false.
bool readFile(const std::string& path, std::string* content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *content = s.str();
    return true;
}

// Holds the handle's semaphore for one scope.
class Guarded {
public:
    // The semaphore is requested only if the handle has opened it. A failed request leaves held()
    // false, which the caller must test before it reads the storage.
    explicit Guarded(GxtApi* api) : api_(api) { held_ = api_->guardOpen && api_->guard.request(kGuardWaitMs) == 0; }
    ~Guarded() {
        if (held_) api_->guard.clear();
    }
    bool held() const { return held_; }

private:
    GxtApi* api_;
    bool held_ = false;
};

// Null, a storage that GxtCheckStorage refuses and one whose state is not READY (an ended one, for
// example) all give null, so callers need a single test.
const GxtStorageHeader* readyStorage(const void* storage) {
    if (!storage) return nullptr;
    const auto* h = static_cast<const GxtStorageHeader*>(storage);
    const GxtStorageHeader* sound = GxtCheckStorage(storage, h->size);
    return sound && sound->state == GXT_STATE_READY ? sound : nullptr;
}

std::string joinWarnings(const GxtFinMessage& m) {
    std::string w;
    for (const std::string& s : m.warnings) w += (w.empty() ? "" : "; ") + s;
    return w;
}

// Maps text into the handle: the result of the mapping entries.
int32_t mapInto(GxtApi* api, std::string_view text, char* target, int32_t size) {
    // Cleared before the parse, so that a failed mapping cannot leave the previous message open to
    // check or print.
    api->mapped = false;
    std::string why;
    if (!GxtParseFin(text, &api->message, &why)) {
        setText(target, size, "GXT0001E: " + why);
        return GXT_MAP_FAILED;
    }
    api->mapped = true;
    if (api->message.warnings.empty()) {
        setText(target, size, "");
        return GXT_MAP_OK;
    }
    setText(target, size, "GXT0002W: " + joinWarnings(api->message));
    return GXT_MAP_WARNINGS;
}

}  // namespace

extern "C" {

// Takes the complete path of the rule table, whereas the initialisation joins a directory and a
// file name. 0 means no usable table, without saying why; any other result is the size to
// allocate.
uint32_t GxtMPAPIGetLengthOfWorkingStorage(const char* ruleFile) {
    std::string content, why;
    GxtRules rules;
    if (!ruleFile || !readFile(ruleFile, &content) || !GxtParseRules(content, &rules, &why)) return 0;
    return GxtStorageSize(rules);
}

int32_t GxtMPAPIInitializeWorkingStorage(void* storage, uint32_t size, const char* tableDir, const char* semaphoreName,
                                         const char* ruleFile, char* error, int32_t errorSize) {
    setText(error, errorSize, "");
    // The name needs room for its terminator, so one of exactly GXT_SEMAPHORE_SIZE characters is
    // refused.
    if (!storage || !tableDir || !ruleFile || !semaphoreName || !*semaphoreName ||
        std::strlen(semaphoreName) >= GXT_SEMAPHORE_SIZE) {
        setText(error, errorSize, "GXT0010E: Storage, table directory, semaphore or rule table file missing.");
        return 0;
    }
    // Joined without a separator: tableDir must bring its own, as in "/x/TABLES/" with "test.mrt".
    const std::string path = std::string(tableDir) + ruleFile;
    std::string content, why;
    GxtRules rules;
    if (!readFile(path, &content)) {
        setText(error, errorSize, "GXT0011E: The rule table " + path + " cannot be read.");
        return 0;
    }
    if (!GxtParseRules(content, &rules, &why)) {
        setText(error, errorSize, "GXT0012E: The rule table " + path + " is not valid: " + why);
        return 0;
    }
    if (GxtStorageSize(rules) > size) {
        setText(error, errorSize, "GXT0013E: The working storage is too small for the rule table " + path + ".");
        return 0;
    }
    if (creatorSemaphore) {
        setText(error, errorSize, "GXT0014E: This process already initialised a working storage.");
        return 0;
    }
    auto* sem = new (std::nothrow) QRXOSResourceSema;
    // 8 stands for a failed allocation. The request runs only when rc is 0, so a 0 in the error
    // text means that the semaphore was opened but the request failed.
    long rc = sem ? sem->createOpen(semaphoreName) : 8;
    if (rc != 0 || sem->request(kGuardWaitMs) != 0) {
        delete sem;
        setText(error, errorSize, "GXT0015E: The semaphore " + std::string(semaphoreName) + " cannot be had (" +
                                      std::to_string(rc) + ").");
        return 0;
    }
    // Written with the semaphore held. The object outlives this call in creatorSemaphore, until
    // the termination deletes it.
    GxtWriteStorage(rules, storage, semaphoreName, path.c_str());
    sem->clear();
    creatorSemaphore = sem;
    return 1;
}

// Ends the storage by changing its state; the memory stays the caller's. From then on check and
// print refuse on handles still open, and a second termination fails because the state is no
// longer READY.
int32_t GxtMPAPITerminateWorkingStorage(void* storage, char* error, int32_t errorSize) {
    setText(error, errorSize, "");
    if (!readyStorage(storage)) {
        setText(error, errorSize, "GXT0020E: The working storage is not initialised.");
        return 0;
    }
    if (creatorSemaphore) {
        creatorSemaphore->request(kGuardWaitMs);
        static_cast<GxtStorageHeader*>(storage)->state = GXT_STATE_ENDED;
        creatorSemaphore->clear();
        delete creatorSemaphore;  // closes it
        creatorSemaphore = nullptr;
        return 1;
    }
    static_cast<GxtStorageHeader*>(storage)->state = GXT_STATE_ENDED;
    return 1;
}

void* GxtMPAPICreateForLocalBatch(void* storage, char* error, int32_t errorSize) {
    setText(error, errorSize, "");
    const GxtStorageHeader* h = readyStorage(storage);
    if (!h) {
        setText(error, errorSize, "GXT0030E: The working storage is not initialised.");
        return nullptr;
    }
    auto* api = new (std::nothrow) GxtApi;
    if (!api) {
        setText(error, errorSize, "GXT0031E: Not enough memory for an API instance.");
        return nullptr;
    }
    char name[GXT_SEMAPHORE_SIZE];
    std::memcpy(name, h->semaphore, sizeof name);
    name[sizeof name - 1] = '\0';
    long rc = api->guard.open(name);
    if (rc != 0) {
        delete api;
        setText(error, errorSize, "GXT0032E: The semaphore " + std::string(name) + " of the working storage cannot "
                                  "be opened (" + std::to_string(rc) + ").");
        return nullptr;
    }
    api->guardOpen = true;
    // Only the address is kept, so the memory must stay in place while the handle checks or
    // prints. The caller owns the handle and releases it with GxtMPAPIDestroy.
    api->storage = storage;
    return api;
}

void* GxtMPAPICreate(void* storage, char* error, int32_t errorSize) {
    return GxtMPAPICreateForLocalBatch(storage, error, errorSize);
}

void GxtMPAPIDestroy(void* handle) { delete static_cast<GxtApi*>(handle); }

int32_t GxtMPAPIMapFromNet(void* handle, const char* text, const char* /*options*/, char* error, int32_t errorSize) {
    if (!handle || !text) {
        setText(error, errorSize, "GXT0040E: No API instance or no message text.");
        return GXT_MAP_FAILED;
    }
    // The text ends at its first NUL here; GxtMPAPIMapMessageFromNet takes an explicit length
    // instead.
    return mapInto(static_cast<GxtApi*>(handle), text, error, errorSize);
}

// A test build of the library leaves this entry out, so that its callers'
// handling of a missing entry can be seen.
#ifndef PROCAPI_TEST_WITHOUT_CHECK
int32_t GxtMPAPICheckMessage(void* handle, char* answer, int32_t* length) {
    auto* api = static_cast<GxtApi*>(handle);
    if (!api || !length || !api->mapped) return 8;
    std::string violations;
    {
        // The state is read only once the semaphore is held, since it can change under it. The
        // scope closes before the answer is copied, which keeps the hold short.
        Guarded g(api);
        if (!g.held() || !readyStorage(api->storage)) return 8;
        violations = GxtCheckFin(api->storage, api->message);
    }
    const int32_t capacity = *length;
    if (answer && capacity > 0) {
        const size_t n = violations.size() < static_cast<size_t>(capacity) ? violations.size()
                                                                           : static_cast<size_t>(capacity);
        std::memcpy(answer, violations.data(), n);
        // Terminated only if there is room: a longer text fills all of answer, so callers must go
        // by the length.
        if (n < static_cast<size_t>(capacity)) answer[n] = '\0';
    }
    *length = static_cast<int32_t>(violations.size());
    return 0;
}
#endif

int32_t GxtMPAPIMapMessageFromNet(void* handle, const GxtMPMessageDescriptor* message, char* mapText,
                                  int32_t mapTextSize) {
    if (!handle || !message || !message->text || message->textLength < 0) {
        setText(mapText, mapTextSize, "GXT0050E: No API instance or no message.");
        return GXT_MAP_FAILED;
    }
    return mapInto(static_cast<GxtApi*>(handle), std::string_view(message->text, message->textLength), mapText,
                   mapTextSize);
}

int32_t GxtMPAPIPrintMessage(void* handle, char** printed, int32_t /*format*/, int32_t warnings, const char* mapText,
                             int32_t, int32_t, int32_t, const char* /*options*/, const char* queue,
                             const char* createTime, char* error, int32_t errorSize) {
    setText(error, errorSize, "");
    auto* api = static_cast<GxtApi*>(handle);
    if (!api || !printed || !api->mapped) {
        setText(error, errorSize, "GXT0060E: No mapped message to print.");
        return 0;
    }
    std::string out;
    {
        Guarded g(api);
        if (!g.held() || !readyStorage(api->storage)) {
            setText(error, errorSize, "GXT0061E: The working storage cannot be used.");
            return 0;
        }
        out = GxtPrintFin(api->storage, api->message, queue, createTime, warnings ? mapText : nullptr);
    }
    // A value from 0 to 10 MiB forces the text to that many bytes, cutting it or padding it with
    // dots. A value without a leading number reads as 0 and empties the text; one outside the
    // range changes nothing.
    if (const char* knob = std::getenv("PROCAPI_PRINT_LENGTH")) {
        const long n = std::strtol(knob, nullptr, 10);
        if (n >= 0 && n <= 10 * 1024 * 1024) out.resize(static_cast<size_t>(n), '.');
    }
    // Pairs with the free in GxtMPAPIFree, through which the caller must release the text.
    // *printed is set only on success.
    char* text = static_cast<char*>(std::malloc(out.size() + 1));
    if (!text) {
        setText(error, errorSize, "GXT0062E: Not enough memory for the printed text.");
        return 0;
    }
    std::memcpy(text, out.data(), out.size());
    text[out.size()] = '\0';
    *printed = text;
    return 1;
}

void GxtMPAPIFree(char* text) { std::free(text); }

}  // extern "C"
