// The remote API executer's record sequence: the input is the partner's
// records after the first one (each a data area led by its own 16-bit length,
// most significant byte first), run as one conversation of application
// "FZEXEC". The application API is a stand-in here that keeps the real one's
// text-buffer lifetime: an attach gives a buffer, a detach without a pending
// message ends the session and gives it up. A given-up buffer is kept filled
// with a pattern, and any byte of it changed afterwards (the executer writing
// through an address it kept past the session) aborts the run.
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "applapi/applapi.h"
#include "daemnapi/daemnapi.h"
#include "fuzzsupport.h"
#include "rapiexec/tsirecord.h"

namespace {

constexpr unsigned char kGivenUp = 0xDD;

struct StandIn {
    bool attached = false;
    bool created = false;
    char* text = nullptr;
    char field[QRX_API_FIELD_AREA_SIZE] = {};
    // The last buffers given up, oldest first replaced (a plain array, so
    // that they stay reachable until the very end of the process).
    char* givenUp[8] = {};
    size_t next = 0;
} api;

void giveUp(char* buffer) {
    std::memset(buffer, kGivenUp, QRX_API_TEXT_SIZE);
    std::free(api.givenUp[api.next]);
    api.givenUp[api.next] = buffer;
    api.next = (api.next + 1) % 8;
}

void checkGivenUp() {
    for (const char* b : api.givenUp)
        for (size_t i = 0; b != nullptr && i < QRX_API_TEXT_SIZE; ++i)
            if (static_cast<unsigned char>(b[i]) != kGivenUp) std::abort();
}

void endSession() {
    api.attached = api.created = false;
    if (api.text) giveUp(api.text);
    api.text = nullptr;
}

unsigned short needSession() { return api.attached ? QRX_API_OK : QRX_API_NOT_ATTACHED; }
unsigned short needMessage() {
    if (!api.attached) return QRX_API_NOT_ATTACHED;
    return api.created ? QRX_API_OK : QRX_API_NO_CREATED_MESSAGE;
}
unsigned short consume() {
    unsigned short rc = needMessage();
    if (rc == QRX_API_OK) {
        zibol::fuzz::use(strnlen(api.text, QRX_API_TEXT_SIZE));
        api.created = false;
    }
    return rc;
}
unsigned short read(char** text, unsigned short* length) {
    if (!api.attached) return QRX_API_NOT_ATTACHED;
    std::strcpy(api.text, "{1:F01BANKDEFFAXXX0000000000}");
    *text = api.text;
    *length = static_cast<unsigned short>(std::strlen(api.text));
    api.created = true;
    return QRX_API_OK;
}

// The daemon's own process: query 9 names the scratch folder as the
// environment directory, every other command passes.
int selfDaemon(const QrxdMsg* msg, QrxdReply* reply) {
    std::memset(reply, 0, sizeof *reply);
    if (msg->usCommand == QRXD_CMD_QUERY && msg->usQueryId == 9)
        std::snprintf(reply->szReturnString, sizeof reply->szReturnString, "%s", zibol::fuzz::scratchDir().c_str());
    return 0;
}

}  // namespace

extern "C" {

unsigned short QRXAttachReq(const char*, const char*, const char*, const char*) {
    if (api.attached) return QRX_API_ALREADY_ATTACHED;
    api.attached = true;
    api.text = static_cast<char*>(std::calloc(1, QRX_API_TEXT_SIZE));
    return QRX_API_OK;
}
unsigned short QRXDetach() {
    if (!api.attached) return QRX_API_NOT_ATTACHED;
    if (api.created) return QRX_API_MESSAGE_PENDING;
    endSession();
    return QRX_API_OK;
}
unsigned short qrx_APICheckAttach(int32_t* attached) {
    *attached = api.attached ? 1 : 0;
    return 0;
}
unsigned short QRXCreate(char** text) {
    if (!api.attached) return QRX_API_NOT_ATTACHED;
    api.text[0] = '\0';
    *text = api.text;
    api.created = true;
    return QRX_API_OK;
}
unsigned short QRXKeyRead(const char*, unsigned short, QRX_KEY, unsigned short, char** text, unsigned short* length) {
    return read(text, length);
}
unsigned short QRXKeyNext(unsigned short, char** text, unsigned short* length) { return read(text, length); }
unsigned short QRXFirstEntry(const char*, unsigned short, char** text, unsigned short* length) {
    return read(text, length);
}
unsigned short QRXLastEntry(const char*, unsigned short, char** text, unsigned short* length) {
    return read(text, length);
}
unsigned short QRXNextEntry(const char*, unsigned short, char** text, unsigned short* length) {
    return read(text, length);
}
unsigned short QRXPreviousEntry(const char*, unsigned short, char** text, unsigned short* length) {
    return read(text, length);
}
unsigned short QRXReadField(unsigned short, void** value) {
    if (!api.attached) return QRX_API_NOT_ATTACHED;
    *value = api.field;
    return QRX_API_OK;
}
unsigned short QRXWriteField(unsigned short, const void* value) {
    if (!api.attached) return QRX_API_NOT_ATTACHED;
    std::memcpy(api.field, value, sizeof api.field);
    return QRX_API_OK;
}
unsigned short QRXAdd(const char*) { return consume(); }
unsigned short QRXRouteAdd(const char*) { return consume(); }
unsigned short QRXPut() { return consume(); }
unsigned short QRXRoutePut() { return consume(); }
unsigned short QRXDelete() { return consume(); }
unsigned short QRXFree() { return consume(); }
unsigned short QRXClear() {
    unsigned short rc = needMessage();
    api.created = false;
    return rc;
}
unsigned short QRXCheck(unsigned short* result) {
    *result = 0;
    unsigned short rc = needMessage();
    if (rc == QRX_API_OK) zibol::fuzz::use(strnlen(api.text, QRX_API_TEXT_SIZE));
    return rc;
}
unsigned short QRXCheckSwiftMsg(unsigned short* result) { return QRXCheck(result); }
unsigned short QRXTrace(unsigned short) { return QRX_API_OK; }
unsigned short QRXWriteTrace(const char* text) {
    zibol::fuzz::use(std::strlen(text));
    return QRX_API_OK;
}
unsigned short QRXQueryQueue(const char*, int16_t* count) {
    *count = 1;
    return needSession();
}
unsigned short QRXQueryQueueEx(const char*, int32_t* count) {
    *count = 1;
    return needSession();
}
unsigned short QRXWhereIs(unsigned short, QRX_KEY, unsigned short* location) {
    *location = 0;
    return needSession();
}
unsigned short QRXCreateSem(uint32_t* handle, const char*) {
    *handle = 1;
    return needSession();
}
unsigned short QRXOpenSem(uint32_t* handle, const char*) {
    *handle = 1;
    return needSession();
}
unsigned short QRXCloseSem(uint32_t) { return needSession(); }
unsigned short QRXSetSem(uint32_t) { return needSession(); }
unsigned short QRXClearSem(uint32_t) { return needSession(); }
unsigned short QRXWaitSemList(unsigned short* index, int32_t, ...) {
    *index = 0;
    return needSession();
}

}  // extern "C"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    static QrxdPrcHandle handle;
    std::strcpy(handle.szProcessName, QRXD_DAEMON_PROCESS_NAME);
    handle.lPid = static_cast<int32_t>(getpid());
    handle.pfnCmdHandler = selfDaemon;
    GlobalQRXDpPrcHandle = &handle;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned char area[RAPI_BUFFER_SIZE];
    TsiRecord record;
    record.dataArea = area;
    std::memset(area, 0, sizeof area);
    area[1] = 64;
    area[RAPI_OFF_KIND] = RAPI_KIND_ASCII;
    std::memcpy(area + RAPI_OFF_APPL, "FZEXEC", 6);
    record.recordType = TSI_CONNECT;
    TsiExecute(&record, nullptr, 0);
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = (data[at] << 8) | data[at + 1];
        if (length < 2) length = 2;
        if (length > size - at) length = size - at;
        if (length > RAPI_BUFFER_SIZE) length = RAPI_BUFFER_SIZE;
        std::memset(area, 0, sizeof area);
        std::memcpy(area, data + at, length);
        record.recordType = TSI_DELIVER;
        TsiExecute(&record, nullptr, 0);
        checkGivenUp();
        at += length;
    }
    record.recordType = TSI_DISCONNECT;
    TsiExecute(&record, nullptr, 0);
    // The next input is a conversation of its own, in a fresh API process.
    if (api.attached) endSession();
    checkGivenUp();
    return 0;
}
