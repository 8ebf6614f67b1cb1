// The common frame of the server functions and their answers.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "loglibry/zaru.h"
#include "srvframe.h"
#include "ufmclnt/ufmlog.h"
#include "ufmsrvr/umserver.h"
#include "ufmsrvr/userrec.h"

namespace ufmsrvr {

namespace {

// The user-log action of a refused request.
constexpr int kActionRefused = 80;

UFMSender proven;
bool provenSet = false;

// size counts the terminator: with size 9 at most 8 characters are taken. strnlen stops there, so
// a field without a terminator is not read any further.
void copyField(char* to, const char* from, std::size_t size) {
    std::size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

bool processOwner(int32_t pid, uid_t* uid) {
    struct stat st {};
    // On Linux a /proc directory normally belongs to the account its process runs under, so stat
    // is enough. An ended process has none, and *uid then stays as it was.
    if (pid <= 0 || stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return false;
    *uid = st.st_uid;
    return true;
}

const UFMSender& sender() {
    if (!provenSet) {
        // Called in a process of its own: the caller asks for itself.
        proven.pid = static_cast<int32_t>(getpid());
        proven.uid = getuid();
        provenSet = true;
    }
    return proven;
}

const char* programName() { return ProgramName && *ProgramName ? ProgramName : "qrxculog"; }

bool ofOwnAccount(const char* user) {
    struct passwd pw {}, *found = nullptr;
    char buf[1024];
    // getpwnam_r also returns 0 for an unknown name and leaves found null, hence both tests. An
    // entry too large for buf counts as no match.
    return getpwnam_r(user, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_uid == sender().uid;
}

bool ofSessionAccount(const HashEntry* e) {
    uid_t owner = 0;
    return processOwner(e->ppid, &owner) && owner == sender().uid;
}

bool ofSession(const HashEntry* e, int32_t pid) {
    bool of = e->ppid == pid;
    for (const PidNode* p = e->pidlist; p && !of; p = p->next) of = p->pid == pid;
    return of;
}

const HashEntry* senderSession() {
    const int32_t pid = sender().pid;
    for (const HashEntry* head : HashTable)
        for (const HashEntry* e = head; e; e = e->next)
            if (ofSession(e, pid)) return e;
    return nullptr;
}

bool actsFor(const HashEntry* e, const char* user) {
    // Without an entry the answer is false even for the sender's own account. The tests go from
    // the table in memory to /proc to the account database and stop at the first that holds.
    return e && (ofSession(e, sender().pid) || ofSessionAccount(e) || ofOwnAccount(user));
}

// For example, program 4711 on the pid list of a session with ppid 4700 may write 4711 or 4700,
// but not 4712, another program of that session.
bool namesOwnPid(const umprcinp* in) {
    if (in->lpid == sender().pid) return true;
    const HashEntry* own = senderSession();
    return own && own->ppid == in->lpid;
}

long refuse(const umprcinp* in, const RequestTexts& t, long code, const char* function, const char* why) {
    const UFMSender& s = sender();
    UFM_LOG(code, kModuleServer, function, "ERROR: request %d for user '%s' (pid %ld) refused: %s (sent by pid %ld, uid %ld)",
            static_cast<int>(in->lfktindex), t.user, static_cast<long>(in->lpid), why, static_cast<long>(s.pid),
            static_cast<long>(s.uid));
    // The user log takes its text from the message just logged, so this call must follow UFM_LOG
    // directly.
    userlog(kActionRefused, programName(), function, t.user, QRXLogGetLastMsg(1));
    return code;
}

long loggedOn(const umprcinp* in, const RequestTexts& t) {
    const HashEntry* e = hashtabmember(t.user);
    if (actsFor(e, t.user)) return 0;
    // Here the user is logged on but the sender is someone else, which also goes to the user log;
    // a user missing from the table is only traced. The code returned is the same.
    if (e) return refuse(in, t, UFM_RC_REQUESTER_NOT_LOGGED_ON, "hashtabmember", "neither of the session nor of its account");
    UFM_TRACE(1, kModuleServer, "hashtabmember", UFM_RC_REQUESTER_NOT_LOGGED_ON, "ERROR: user not member of hashtab");
    return UFM_RC_REQUESTER_NOT_LOGGED_ON;
}

bool provenUserHolds(std::initializer_list<int32_t> rights) {
    const HashEntry* own = senderSession();
    if (!own) return false;
    // The rights are looked up for the session's user, not for the name written in the request.
    // One held right is enough, and a failed lookup counts as not held.
    for (int32_t right : rights) {
        int held = 0;
        if (SqlCheckRight(own->user, right, &held) == 0 && held) return true;
    }
    return false;
}

long loggedOnOrAdministrator(const umprcinp* in, const RequestTexts& t, long code) {
    const HashEntry* e = hashtabmember(t.user);
    if (actsFor(e, t.user)) return 0;
    if (!e && !senderSession()) {
        UFM_TRACE(1, kModuleServer, "hashtabmember", code, "ERROR: user not member of hashtab");
        return code;
    }
    // Asking as another user is the administrators' (update or approve).
    if (provenUserHolds({UFM_RIGHT_UPDATE_USER, UFM_RIGHT_APPROVE_USER})) return e ? 0 : code;
    return refuse(in, t, code, "hashtabmember", "another user's, and the sender holds no administrator's right");
}

RequestTexts::RequestTexts(const umprcinp* in) {
    copyField(user, in->pszUserId, sizeof user);
    copyField(var1, in->szvar1, sizeof var1);
    copyField(var2, in->szvar2, sizeof var2);
}

RequestTexts::~RequestTexts() {
    // var1 can hold a password. A plain memset on an object about to die may be optimised away,
    // while OPENSSL_cleanse is not.
    OPENSSL_cleanse(var1, sizeof var1);
    OPENSSL_cleanse(var2, sizeof var2);
}

void frameStart(const umprcinp* in, const RequestTexts& t) {
    UFM_TRACE(serverLevel(), kModuleServer, "umFunction", 0, "User: '%s', Pid: '%ld', Fkt: '%d'", t.user,
              static_cast<long>(in->lpid), static_cast<int>(in->lfktindex));
}

// The request's result travels in lRc; the return value tells only whether an answer could be
// built. A null a stands for a failed allocation.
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
    // Skipped when the caller has already written its rows into a->Data, as listAnswer does. A
    // length given without data leaves the zeros of the allocation in place.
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

// Must run before umCall, which compares the request's pid with this sender. The values stay until
// the next call.
void umSetSender(int32_t pid, uid_t uid) {
    ufmsrvr::proven.pid = pid;
    ufmsrvr::proven.uid = uid;
    ufmsrvr::provenSet = true;
}

umprcout* UFMAllocAnswer(std::size_t dataLength) {
    // calloc matters: data the caller does not fill goes out as zeros. The caller owns the block
    // and releases it with free.
    auto* a = static_cast<umprcout*>(std::calloc(1, UFMAnswerBytes(dataLength)));
    if (a) a->length = static_cast<int32_t>(UFM_ANSWER_LENGTH + dataLength);
    return a;
}
