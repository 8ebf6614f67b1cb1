// The common frame of the server functions and their answers.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "srvframe.h"
#include "ufmclnt/ufmlog.h"
#include "ufmsrvr/umserver.h"

namespace ufmsrvr {

namespace {

void copyField(char* to, const char* from, std::size_t size) {
    std::size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

bool processOwner(int32_t pid, uid_t* uid) {
    struct stat st {};
    if (pid <= 0 || stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return false;
    *uid = st.st_uid;
    return true;
}

bool sameAccount(int32_t pid, int32_t other) {
    uid_t a = 0, b = 0;
    return processOwner(pid, &a) && processOwner(other, &b) && a == b;
}

bool ofSession(const HashEntry* e, int32_t pid) {
    bool of = e->ppid == pid;
    for (const PidNode* p = e->pidlist; p && !of; p = p->next) of = p->pid == pid;
    return of;
}

long loggedOn(const umprcinp* in, const RequestTexts& t) {
    const HashEntry* e = hashtabmember(t.user);
    if (e && (ofSession(e, in->lpid) || sameAccount(e->ppid, in->lpid))) return 0;
    if (e) {
        UFM_LOG(UFM_RC_REQUESTER_NOT_LOGGED_ON, kModuleServer, "hashtabmember",
                "ERROR: pid %ld is neither of %s's session nor of its account", static_cast<long>(in->lpid), t.user);
        return UFM_RC_REQUESTER_NOT_LOGGED_ON;
    }
    UFM_TRACE(1, kModuleServer, "hashtabmember", UFM_RC_REQUESTER_NOT_LOGGED_ON, "ERROR: user not member of hashtab");
    return UFM_RC_REQUESTER_NOT_LOGGED_ON;
}

RequestTexts::RequestTexts(const umprcinp* in) {
    copyField(user, in->pszUserId, sizeof user);
    copyField(var1, in->szvar1, sizeof var1);
    copyField(var2, in->szvar2, sizeof var2);
}

RequestTexts::~RequestTexts() {
    OPENSSL_cleanse(var1, sizeof var1);
    OPENSSL_cleanse(var2, sizeof var2);
}

void frameStart(const umprcinp* in, const RequestTexts& t) {
    UFM_TRACE(serverLevel(), kModuleServer, "umFunction", 0, "User: '%s', Pid: '%ld', Fkt: '%d'", t.user,
              static_cast<long>(in->lpid), static_cast<int>(in->lfktindex));
}

long fill(const umprcinp* in, const RequestTexts& t, umprcout* a, umprcout** answer, long outcome, long size,
          long items, const void* data, std::size_t dataLength) {
    *answer = a;
    if (!a) {
        QRXUGlobal::setUmSysError(UFM_RC_NO_MEMORY);
        UFM_TRACE(1, kModuleServer, "umFunction", UFM_RC_NO_MEMORY, "ERROR: memory allocation QRX_ERROR");
        return UFM_RC_NO_MEMORY;
    }
    QRXUGlobal::setUmSysError(0);
    UFM_TRACE(serverLevel(), kModuleServer, "umFunction", 0,
              "User: '%s', lpid: '%d', lRc: '%ld', Fkt.: '%d', Size: '%ld', Items: '%ld'", t.user,
              static_cast<int>(in->lpid), outcome, static_cast<int>(in->lfktindex), size, items);
    a->lpid = in->lpid;
    a->Fkt = in->lfktindex;
    a->lRc = static_cast<int32_t>(outcome);
    a->Size = static_cast<int32_t>(size);
    a->Items = static_cast<int32_t>(items);
    if (data && dataLength) std::memcpy(a->Data, data, dataLength);
    return QRXUGlobal::umSysError();
}

long finish(const umprcinp* in, const RequestTexts& t, umprcout** answer, long outcome, long size, long items,
            const void* data, std::size_t dataLength) {
    return fill(in, t, UFMAllocAnswer(dataLength), answer, outcome, size, items, data, dataLength);
}

void logFailure(int level, const char* function, long code, const char* format, ...) {
    char text[UFM_MAX_MESSAGE + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteZIBOLLogs(level, function, 4028, code, text);
}

}  // namespace ufmsrvr

umprcout* UFMAllocAnswer(std::size_t dataLength) {
    auto* a = static_cast<umprcout*>(std::calloc(1, UFMAnswerBytes(dataLength)));
    if (a) a->length = static_cast<int32_t>(UFM_ANSWER_LENGTH + dataLength);
    return a;
}
