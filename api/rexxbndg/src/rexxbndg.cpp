// The REXX function package of the application API: one REXX function per API
// call, registered by QRXLoadFuncs. Each entry point checks its arguments
// completely before it calls the API, so that an incorrect call (error 40 in
// the procedure) calls nothing and sets no variable; on a valid call it sets
// QRXerrno, returns the API code and then sets its variables.
//
// The interpreter passes arguments by length, without terminators, and an
// omitted one as a null pointer: every text is copied by its length, and a
// text with a zero byte inside is refused, since the API would silently take
// only the part before it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "applapi/applapi.h"
#include "fnctrace/fnctrace.h"
#include "rexxcommon/rxcall.h"
#include "rxcodes.h"

using rxcall::arg;
using rxcall::kIncorrect;
using rxcall::kValid;
using rxcall::plainText;
using rxcall::setResult;
using rxcall::setVariable;
using rxcall::variableName;

namespace {

// Component and source label the trace object that each entry point opens; the module is the
// library name under which the functions are registered with the interpreter.
constexpr const char* kComponent = "API  ";
constexpr const char* kSource = "rexxbndg";
constexpr const char* kModule = "REXXBNDG";

// Longest message text of the API's text area (without its terminator).
constexpr std::size_t kMaxText = QRX_API_TEXT_SIZE - 1;
// Longest key of the API's key record, field text and name arguments.
constexpr std::size_t kMaxKey = 16;
// One byte less than the area, so that a value cut to this length still has its terminator.
constexpr std::size_t kMaxFieldText = QRX_API_FIELD_AREA_SIZE - 1;
// An upper bound for names, passwords and the like. Whether a name is acceptable to the API shows
// in the code the call returns.
constexpr std::size_t kMaxName = 4096;
// Handles that QRXWaitSemList takes before its closing 0.
constexpr int kMaxHandles = 10;

// The text area of the current message, as the last QRXCreate or read call
// handed it out; the API frees it when the session ends.
char* apiText = nullptr;
unsigned short apiTextLength = 0;

// The text area only while the session that handed it out is attached.
char* textArea() {
    // Preset to 0, so a query that fails counts as not attached. Once the pointer is dropped it
    // stays null until a create or read call hands out a new area, even if the procedure attaches
    // again in between.
    int32_t attached = 0;
    if (qrx_APICheckAttach(&attached) != 0 || attached != 1) apiText = nullptr;
    return apiText;
}

// The end of every valid API call: QRXerrno and the code as the result.
void answer(PRXSTRING result, unsigned short code) {
    // The variable receives the symbolic name of the code and the function result its number, so a
    // procedure can test either.
    setVariable("QRXerrno", rexxbndg::returnCode(code).name);
    setResult(result, static_cast<long>(code));
}

// The string copy supplies the terminator that the argument lacks and that the API's C strings
// need.
std::string text(const RXSTRING& a) { return std::string(arg(a)); }

// The upper-case character at position i of the called name, 0 past its end.
char nameAt(PCSZ name, std::size_t i) {
    // The length test comes before the access, so a short name yields 0 and falls into the
    // caller's default or refusal. Position 3 is the first character after "QRX"; folding the case
    // makes qrxadd and QRXADD the same call.
    if (name == nullptr || std::strlen(name) <= i) return '\0';
    const char c = name[i];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A key argument in the API's key record.
bool keyOf(const RXSTRING& a, QRX_KEY* key) {
    // A refused key leaves the record untouched. Otherwise it is zeroed first, so that a key
    // shorter than 16 characters is followed by zeros and not by stack contents.
    if (!plainText(a, kMaxKey)) return false;
    std::memset(key, 0, sizeof *key);
    const std::string_view k = arg(a);
    std::memcpy(key->key, k.data(), k.size());
    return true;
}

// The text and length variables of a read call.
void setText(const RXSTRING& textVar, const RXSTRING& lengthVar, char* text, unsigned short length) {
    // A call that handed out no text leaves the remembered area in place, so the current message
    // can still be changed; the procedure's variables nevertheless become empty and 0.
    if (text != nullptr) {
        apiText = text;
        apiTextLength = length;
    }
    // The text is cut at kMaxText but the length variable reports the length as the API gave it.
    // With a length of kMaxText + 5 the procedure gets kMaxText characters and can see from the
    // second variable that 5 are absent.
    const std::size_t n = text != nullptr ? std::min<std::size_t>(length, kMaxText) : 0;
    setVariable(arg(textVar), std::string_view(text != nullptr ? text : "", n));
    setVariable(arg(lengthVar), static_cast<long>(text != nullptr ? length : 0));
}

// The characters of a field value that REXX sees: the text up to its
// terminator, at most width characters.
std::string_view fieldText(const char* value, std::size_t width) {
    // A value that fills its field may have no terminator, so the search stops at the width. In an
    // 8-character field, "ABC" followed by a zero gives 3 characters.
    return std::string_view(value, strnlen(value, width));
}

// The REXX width of a text field; 0 for a field without REXX form.
std::size_t fieldWidth(unsigned short field) {
    // The numeric fields FLD_MSGNET and FLD_MSGLEN also end in the default, so a caller has to
    // deal with them before it takes 0 to mean that a field has no REXX form.
    switch (field) {
        case FLD_MRN: return 16;
        case FLD_ISN: return 6;
        case FLD_MSGOK:
        case FLD_MSGUSER:
        case FLD_MSGTRUSR: return 8;
        case FLD_MSGACK: return 127;
        case FLD_MSGROUTE: return 19;
        case FLD_MSGCMNT: return 1999;
        default: return 0;
    }
}

// Pairs the name a procedure calls with the exported function that serves it. Several names may
// share one entry, which then tells them apart by the letters of the called name.
struct Registration {
    const char* function;
    const char* entry;
};

// The entry names are plain strings that the interpreter looks up, so the compiler does not notice
// one that differs from its extern "C" function below. A new name on a shared entry also needs a
// letter that the entry can tell from the others.
const Registration kFunctions[] = {
    {"QRXInit", "RxInit"},
    {"QRXGetErrorText", "RxGetErrorText"},
    {"QRXPutMsgText", "RxPutMsgText"},
    {"QRXAdd", "RxAddRouteA"},
    {"QRXRouteAdd", "RxAddRouteA"},
    {"QRXAttach", "RxAttach"},
    {"QRXClear", "RxNoArgs"},
    {"QRXDelete", "RxNoArgs"},
    {"QRXDetach", "RxNoArgs"},
    {"QRXFree", "RxNoArgs"},
    {"QRXPut", "RxNoArgs"},
    {"QRXRoutePut", "RxNoArgs"},
    {"QRXClearSem", "RxClClSem"},
    {"QRXCloseSem", "RxClClSem"},
    {"QRXCreate", "RxCreate"},
    {"QRXCreateSem", "RxCrOpSem"},
    {"QRXOpenSem", "RxCrOpSem"},
    {"QRXFirstEntry", "RxFLNPEntry"},
    {"QRXLastEntry", "RxFLNPEntry"},
    {"QRXNextEntry", "RxFLNPEntry"},
    {"QRXPreviousEntry", "RxFLNPEntry"},
    {"QRXKeyNext", "RxKeyNext"},
    {"QRXKeyRead", "RxKeyRead"},
    {"QRXQueryQueue", "RxQueryQueue"},
    {"QRXReadField", "RxRdWrField"},
    {"QRXWriteField", "RxRdWrField"},
    {"QRXSetAppl", "RxSetAppl"},
    {"QRXSetSem", "RxSetSem"},
    {"QRXTrace", "RxTrace"},
    {"QRXWaitSemList", "RxWaitSemList"},
    {"QRXWhereIs", "RxWhereIs"},
    {"QRXWriteTrace", "RxWriteTrace"},
    {"QRXWriteLog", "RxWriteLog"},
    {"QRXCheck", "RxCheckMsg"},
};
// Stops the build when a row is added or lost without this count being changed as well.
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 34);

// Both parts are text, since the value is assigned to a REXX variable as it stands.
struct Constant {
    const char* name;
    const char* value;
};

// The values are written out here and not taken from the API's header, so a constant changed there
// has to be changed here too.
const Constant kConstants[] = {
    {"OFF", "0"}, {"ON", "1"}, {"KEY_ISN", "0"}, {"KEY_MRN", "1"},
    {"FLD_MRN", "0"}, {"FLD_ISN", "1"}, {"FLD_MSGNET", "2"}, {"FLD_MSGLEN", "3"}, {"FLD_MSGOK", "4"},
    {"FLD_MSGACK", "5"}, {"FLD_MSGROUTE", "6"}, {"FLD_MSGCMNT", "7"}, {"FLD_TXHEAD", "8"},
    {"NET_SWIFT", "2"}, {"NET_TELEX", "3"}, {"NET_OWN", "4"},
    {"GROUP_INCOMPLT", "101"}, {"GROUP_VERIFY", "102"}, {"GROUP_AUTH1", "103"}, {"GROUP_EDIT", "104"},
    {"GROUP_AUTH2", "105"}, {"GROUP_SEND", "201"}, {"GROUP_MANL_AUTH", "202"},
    {"GROUP_ZLINK_RECEIVE", "301"}, {"GROUP_ZLINK_TO_SEND", "302"}, {"GROUP_ZLINK_WAIT_ACK", "303"},
    {"GROUP_ZLINK_CONTROL", "304"}, {"GROUP_PURGE", "401"}, {"GROUP_DELETE", "402"}, {"GROUP_ERROR", "403"},
    {"GROUP_UNLOAD", "404"}, {"GROUP_PRINT", "405"}, {"GROUP_API", "406"}, {"GROUP_USE_FROM_SWIFT", "407"},
    {"GROUP_USE_NAKED", "408"}, {"GROUP_USE_MT960_WITHOUT_PRE", "409"}, {"GROUP_USE_INCOMING_COMMAND", "410"},
    {"GROUP_TELEX_COMMAND", "501"}, {"GROUP_TELEX_URGENT", "502"}, {"GROUP_TELEX_NORMAL", "503"},
    {"GROUP_TELEX_SEND", "504"}, {"GROUP_TELEX_RECEIVE", "505"}, {"GROUP_TELEX_PROCESS_RECEIVED", "506"},
    {"GROUP_TELEX_WAIT_CMD_REPLY", "507"}, {"GROUP_TELEX_WAIT_ACK", "508"}, {"GROUP_TELEX_WAIT_TRANS_ACK", "509"},
    {"GROUP_TELEX_CALC_TESTKEY", "601"}, {"GROUP_TELEX_NON_ACK", "602"}, {"GROUP_TELEX_RECEIVE_TMP", "603"},
    {"GROUP_TELEX_VERIFY_TESTKEY", "604"},
    {"CON_ID_NONE", "."}, {"CON_ID_INFO", "I"}, {"CON_ID_ERROR", "E"}, {"CON_ID_FATAL", "F"},
    {"INT_NOT_REQ", "."}, {"INT_REQ", "R"},
};

}  // namespace

extern "C" {

// The unload function is not in the table and gets its own registration. A length of 0 makes the
// result an empty string, whatever the interpreter's buffer held before.
APIRET QRXLoadFuncs(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    for (const Registration& r : kFunctions) RexxRegisterFunctionDll(r.function, kModule, r.entry);
    RexxRegisterFunctionDll("QRXUnloadFuncs", kModule, "QRXUnloadFuncs");
    result->strlength = 0;
    return kValid;
}

// Also withdraws QRXLoadFuncs, so a procedure has to register that name again before it can load
// the package a second time.
APIRET QRXUnloadFuncs(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    for (const Registration& r : kFunctions) RexxDeregisterFunction(r.function);
    RexxDeregisterFunction("QRXLoadFuncs");
    result->strlength = 0;
    return kValid;
}

// Calls nothing in the API, so the constants can be set before the procedure attaches.
APIRET RxInit(PCSZ, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 0) return kIncorrect;
    for (const Constant& c : kConstants) setVariable(c.name, c.value);
    answer(result, QRX_API_OK);
    return kValid;
}

APIRET RxGetErrorText(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 1) return kIncorrect;
    const long code = rxcall::number(argv[0]);
    // A negative number becomes 65535, because the cast alone would turn -1 into the largest
    // unsigned long. The result is the text itself, and QRXerrno is left alone, so looking up a
    // message does not overwrite the name of the last code.
    setResult(result, rexxbndg::returnCode(code < 0 ? 65535UL : static_cast<unsigned long>(code)).text);
    return kValid;
}

APIRET RxPutMsgText(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 1 || !plainText(argv[0], kMaxText)) return kIncorrect;
    // The text goes straight into the API's own area and no API call follows. That is why
    // textArea() has to confirm the session first: after its end the remembered pointer would lead
    // to freed memory.
    char* area = textArea();
    if (area == nullptr) {
        // Having no message is an answer and not an incorrect call: the procedure continues and
        // finds the reason in the code.
        answer(result, QRX_API_NO_CREATED_MESSAGE);
        return kValid;
    }
    const std::string_view t = arg(argv[0]);
    std::memcpy(area, t.data(), t.size());
    // The check above allows kMaxText characters, so the terminator lands at the latest on the
    // last byte of the area.
    area[t.size()] = '\0';
    answer(result, QRX_API_OK);
    return kValid;
}

APIRET RxAddRouteA(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    // The fourth letter separates QRXAdd from QRXRouteAdd. It is part of the argument check, so
    // another name is refused before the API is reached.
    const char which = nameAt(name, 3);
    if (argc != 1 || !plainText(argv[0], kMaxName) || (which != 'A' && which != 'R')) return kIncorrect;
    const std::string queue = text(argv[0]);
    answer(result, which == 'A' ? QRXAdd(queue.c_str()) : QRXRouteAdd(queue.c_str()));
    return kValid;
}

APIRET RxAttach(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 3) return kIncorrect;
    // The three arguments are checked before the first is copied, so a refused call makes no copy
    // of the password here.
    for (ULONG i = 0; i < 3; ++i)
        if (!plainText(argv[i], kMaxName)) return kIncorrect;
    std::string user = text(argv[0]), password = text(argv[1]), type = text(argv[2]);
    // The code is kept in a variable so that the password can be overwritten before the answer is
    // given.
    const unsigned short code = QRXAttach(user.c_str(), password.c_str(), type.c_str());
    // The password does not stay in the package's memory.
    std::memset(password.data(), 0, password.size());
    answer(result, code);
    return kValid;
}

APIRET RxNoArgs(PCSZ name, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 0) return kIncorrect;
    // The functions served here have the same signature, so the name selects a pointer and a
    // single call follows. An unknown letter returns before anything is called.
    unsigned short (*call)() = nullptr;
    switch (nameAt(name, 3)) {
        case 'C': call = QRXClear; break;
        // QRXDelete and QRXDetach agree up to their fifth letter; the sixth, L or T, decides.
        case 'D': call = nameAt(name, 5) == 'L' ? QRXDelete : QRXDetach; break;
        case 'F': call = QRXFree; break;
        case 'P': call = QRXPut; break;
        case 'R': call = QRXRoutePut; break;
        default: return kIncorrect;
    }
    const unsigned short code = call();
    // A detach that ended the session freed the text area.
    if (call == QRXDetach) textArea();
    answer(result, code);
    return kValid;
}

APIRET RxClClSem(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 1) return kIncorrect;
    const uint32_t handle = static_cast<uint32_t>(rxcall::number(argv[0]));
    // The sixth letter decides: E in QRXClearSem, O in QRXCloseSem.
    answer(result, nameAt(name, 5) == 'E' ? QRXClearSem(handle) : QRXCloseSem(handle));
    return kValid;
}

APIRET RxCreate(PCSZ, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    // One argument is tolerated but not looked at. The new area is not returned to the procedure,
    // which fills it through QRXPutMsgText.
    if (argc > 1) return kIncorrect;
    char* area = nullptr;
    const unsigned short code = QRXCreate(&area);
    // A failed create keeps the earlier area, so the message begun before remains the current one.
    if (code == QRX_API_OK && area != nullptr) {
        apiText = area;
        apiTextLength = 0;
    }
    answer(result, code);
    return kValid;
}

APIRET RxCrOpSem(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 2 || !variableName(argv[0]) || !plainText(argv[1], kMaxName)) return kIncorrect;
    const std::string semaphore = text(argv[1]);
    // The preset 0 is what the procedure's variable receives if the call fails without storing a
    // handle; the variable is set in either case.
    uint32_t handle = 0;
    const unsigned short code =
        nameAt(name, 3) == 'C' ? QRXCreateSem(&handle, semaphore.c_str()) : QRXOpenSem(&handle, semaphore.c_str());
    answer(result, code);
    setVariable(arg(argv[0]), static_cast<long>(handle));
    return kValid;
}

APIRET RxFLNPEntry(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 4 || !plainText(argv[0], kMaxName) || !variableName(argv[2]) || !variableName(argv[3]))
        return kIncorrect;
    // The four browsing calls take the same parameters, so the name merely selects which one runs.
    // A name with another letter is refused before the queue is copied.
    unsigned short (*call)(const char*, unsigned short, char**, unsigned short*) = nullptr;
    switch (nameAt(name, 3)) {
        case 'F': call = QRXFirstEntry; break;
        case 'L': call = QRXLastEntry; break;
        case 'N': call = QRXNextEntry; break;
        case 'P': call = QRXPreviousEntry; break;
        default: return kIncorrect;
    }
    const std::string queue = text(argv[0]);
    // Starts as null so that setText() can tell a call that handed out a text from one that did
    // not.
    char* t = nullptr;
    unsigned short length = 0;
    const unsigned short code = call(queue.c_str(), rxcall::unsigned16(argv[1]), &t, &length);
    answer(result, code);
    setText(argv[2], argv[3], t, length);
    return kValid;
}

APIRET RxKeyNext(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 3 || !variableName(argv[1]) || !variableName(argv[2])) return kIncorrect;
    char* t = nullptr;
    unsigned short length = 0;
    const unsigned short code = QRXKeyNext(rxcall::unsigned16(argv[0]), &t, &length);
    answer(result, code);
    setText(argv[1], argv[2], t, length);
    return kValid;
}

APIRET RxKeyRead(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    QRX_KEY key;
    // keyOf() fills the key while the condition is evaluated. The key is used only after the whole
    // condition has passed, so a half-checked call never reads it.
    if (argc != 6 || !plainText(argv[0], kMaxName) || !keyOf(argv[2], &key) || !variableName(argv[4]) ||
        !variableName(argv[5]))
        return kIncorrect;
    const std::string queue = text(argv[0]);
    char* t = nullptr;
    unsigned short length = 0;
    const unsigned short code =
        QRXKeyRead(queue.c_str(), rxcall::unsigned16(argv[1]), key, rxcall::unsigned16(argv[3]), &t, &length);
    answer(result, code);
    setText(argv[4], argv[5], t, length);
    return kValid;
}

APIRET RxQueryQueue(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 2 || !plainText(argv[0], kMaxName) || !variableName(argv[1])) return kIncorrect;
    const std::string queue = text(argv[0]);
    // Preset so that a failed call which stores nothing reports 0; the returned code tells this
    // from an empty queue.
    int16_t count = 0;
    const unsigned short code = QRXQueryQueue(queue.c_str(), &count);
    answer(result, code);
    setVariable(arg(argv[1]), static_cast<long>(count));
    return kValid;
}

APIRET RxRdWrField(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 2) return kIncorrect;
    const unsigned short field = rxcall::unsigned16(argv[0]);
    // W means write; any other letter takes the read path below.
    if (nameAt(name, 3) == 'W') {
        if (field == FLD_MSGNET || field == FLD_MSGLEN) {
            // Keeps the low 16 bits: a length of 40000 is stored as -25536, which has the same
            // bits. Reading FLD_MSGLEN back undoes this.
            const int16_t value = static_cast<int16_t>(rxcall::number(argv[1]));
            answer(result, QRXWriteField(field, &value));
            return kValid;
        }
        // The telex records and the trailer texts have no REXX form.
        if (fieldWidth(field) == 0 || arg(argv[1]).find('\0') != std::string_view::npos) return kIncorrect;
        // The API receives a pointer without a length, so the value lies in a zeroed area of full
        // size and is always terminated. A value that is too long is cut to kMaxFieldText here,
        // whereas the other entry points refuse an overlong text.
        char area[QRX_API_FIELD_AREA_SIZE] = {};
        const std::string_view v = arg(argv[1]).substr(0, kMaxFieldText);
        std::memcpy(area, v.data(), v.size());
        answer(result, QRXWriteField(field, area));
        return kValid;
    }
    if (!variableName(argv[1])) return kIncorrect;
    void* value = nullptr;
    const unsigned short code = QRXReadField(field, &value);
    answer(result, code);
    // After a failed read the variable keeps its former value, unlike in the queue and key reads,
    // which empty theirs.
    if (code != QRX_API_OK || value == nullptr) return kValid;
    if (field == FLD_MSGNET || field == FLD_MSGLEN) {
        int16_t n = 0;
        // Copied by bytes, so the API's pointer need not be aligned for a 16-bit number.
        std::memcpy(&n, value, sizeof n);
        // The length is taken as unsigned, so the bits of -25536 show as 40000; the network number
        // keeps its sign. A field that is neither numeric nor has a width leaves the variable
        // unset, though the code says OK.
        setVariable(arg(argv[1]), static_cast<long>(field == FLD_MSGLEN ? static_cast<uint16_t>(n) : n));
    } else if (const std::size_t width = fieldWidth(field); width != 0) {
        setVariable(arg(argv[1]), fieldText(static_cast<const char*>(value), width));
    }
    return kValid;
}

APIRET RxSetAppl(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 1 || !plainText(argv[0], kMaxName)) return kIncorrect;
    const std::string appl = text(argv[0]);
    answer(result, QRXSetAppl(appl.c_str()));
    return kValid;
}

APIRET RxSetSem(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 1) return kIncorrect;
    answer(result, QRXSetSem(static_cast<uint32_t>(rxcall::number(argv[0]))));
    return kValid;
}

APIRET RxTrace(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 1) return kIncorrect;
    answer(result, QRXTrace(rxcall::unsigned16(argv[0])));
    return kValid;
}

APIRET RxWaitSemList(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    // The least call is a variable, a number, one list entry and the closing 0; at most 17 list
    // entries are accepted.
    if (argc < 4 || argc > 19 || !variableName(argv[0])) return kIncorrect;
    // The list must end with 0 and hold at most 10 handles before its first 0.
    uint32_t handles[kMaxHandles + 1] = {};
    // Becomes the position of the first 0 in the list. With the list 7, 9, 0 it is 4 and two
    // handles count; with 7, 0, 9, 0 it is 3, and the 9 after the first 0 is ignored.
    ULONG first = argc;
    for (ULONG i = 2; i < argc; ++i)
        if (rxcall::number(argv[i]) == 0) {
            first = i;
            break;
        }
    // The search starts at 2, so first - 2 cannot go below zero in this unsigned type. The limit
    // has to be tested before the copy below, which would otherwise write past the array.
    if (rxcall::number(argv[argc - 1]) != 0 || first - 2 > kMaxHandles) return kIncorrect;
    // Positions not filled stay 0. Even with 10 handles the eleventh element remains 0 and closes
    // the list for the API, to which the whole array is passed.
    for (ULONG i = 2; i < first; ++i) handles[i - 2] = static_cast<uint32_t>(rxcall::number(argv[i]));
    unsigned short index = 0;
    const unsigned short code =
        QRXWaitSemList(&index, static_cast<int32_t>(rxcall::number(argv[1])), handles[0], handles[1], handles[2],
                       handles[3], handles[4], handles[5], handles[6], handles[7], handles[8], handles[9], handles[10]);
    answer(result, code);
    setVariable(arg(argv[0]), static_cast<long>(index));
    return kValid;
}

APIRET RxWhereIs(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    QRX_KEY key;
    if (argc != 3 || !keyOf(argv[1], &key) || !variableName(argv[2])) return kIncorrect;
    // Preset so that the variable, which is set after a failed call too, has a defined value.
    unsigned short location = 0;
    const unsigned short code = QRXWhereIs(rxcall::unsigned16(argv[0]), key, &location);
    answer(result, code);
    setVariable(arg(argv[2]), static_cast<long>(location));
    return kValid;
}

APIRET RxWriteTrace(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 1 || !plainText(argv[0], kMaxText)) return kIncorrect;
    const std::string t = text(argv[0]);
    answer(result, QRXWriteTrace(t.c_str()));
    return kValid;
}

APIRET RxWriteLog(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 3 || !plainText(argv[0], kMaxText)) return kIncorrect;
    const std::string t = text(argv[0]);
    // Only the first character counts, so "ERROR" acts like "E". An empty argument becomes a zero
    // character, and judging the character is left to the API.
    const char console = arg(argv[1]).empty() ? '\0' : arg(argv[1])[0];
    const char intervention = arg(argv[2]).empty() ? '\0' : arg(argv[2])[0];
    answer(result, QRXWriteLog(t.c_str(), console, intervention));
    return kValid;
}

APIRET RxCheckMsg(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    QRXFuncTrace trace(kComponent, "", kSource, __LINE__);
    if (argc != 1 || !variableName(argv[0])) return kIncorrect;
    // Two results leave this function: the code says whether the check could be made, and the
    // variable carries what it found, 0 if nothing was stored.
    unsigned short check = 0;
    const unsigned short code = QRXCheck(&check);
    answer(result, code);
    setVariable(arg(argv[0]), static_cast<long>(check));
    return kValid;
}

}  // extern "C"
