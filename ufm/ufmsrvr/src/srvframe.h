// The frame that every server function shares: the request's texts taken
// with their terminators, the trace lines before and after the work, and the
// answer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>

#include "srvintern.h"
#include "ufmclnt/ufmproto.h"
#include "ufmclnt/ufmsocket.h"
#include "ufmsrvr/hashtab.h"

namespace ufmsrvr {

// The request's texts, each ended within its field whatever the sender
// wrote; the password fields are wiped when the object goes.
struct RequestTexts {
    explicit RequestTexts(const umprcinp* in);
    ~RequestTexts();
    RequestTexts(const RequestTexts&) = delete;
    RequestTexts& operator=(const RequestTexts&) = delete;
    char user[UFM_USERID_SIZE];
    char var1[UFM_VAR_SIZE];
    char var2[UFM_VAR_SIZE];
};

// The trace line a request starts with: "User: '%s', Pid: '%ld', Fkt: '%d'".
void frameStart(const umprcinp* in, const RequestTexts& t);
// The end of a request on an answer allocated already (null: the allocation
// failed): umSysError, the closing trace line, the fixed part and data.
long fill(const umprcinp* in, const RequestTexts& t, umprcout* a, umprcout** answer, long outcome,
          long size = 0, long items = 0, const void* data = nullptr, std::size_t dataLength = 0);
// The end of a request with the answer allocated after the work.
long finish(const umprcinp* in, const RequestTexts& t, umprcout** answer, long outcome, long size = 0,
            long items = 0, const void* data = nullptr, std::size_t dataLength = 0);
// The account a living process runs under, as the kernel records it: false
// when there is no such process.
bool processOwner(int32_t pid, uid_t* uid);

// Who asks: the sender of the request being served (see umSetSender).
const UFMSender& sender();
// The program name of the user-log records.
const char* programName();
// The sender runs under the operating-system account of the user id (as the
// server's own account database knows it).
bool ofOwnAccount(const char* user);
// The sender runs under the account of the session's process.
bool ofSessionAccount(const HashEntry* e);
// The process is the session's process or one of its programs.
bool ofSession(const HashEntry* e, int32_t pid);
// The session that holds the sender (as its process or a program), or null:
// its user is the one the sender is proven to be.
const HashEntry* senderSession();
// The sender may act for the logged-on user of entry e: it is of his session,
// or runs under the account of the session's process or under his own. False
// without an entry.
bool actsFor(const HashEntry* e, const char* user);
// The request's message type is the sender's own pid, or the process of the
// session that holds the sender (a program passing its session's record).
bool namesOwnPid(const umprcinp* in);
// Refuses the request: a diagnosis record saying why (with the sender the
// kernel told), a user-log record; the code.
long refuse(const umprcinp* in, const RequestTexts& t, long code, const char* function, const char* why);
// 0 when the user has an entry in the logged-on user table and the sender
// acts for him, else -402 (refused and logged when he is logged on).
long loggedOn(const umprcinp* in, const RequestTexts& t);
// The user of the sender's session holds one of the rights.
bool provenUserHolds(std::initializer_list<int32_t> rights);
// As loggedOn, but an administrator (right 501 or 502 held by the user of
// the sender's session) may also ask as another logged-on user; code is the
// refusal's.
long loggedOnOrAdministrator(const umprcinp* in, const RequestTexts& t, long code);

// Message 4028 of the plug-in catalogue with the formatted text.
void logFailure(int level, const char* function, long code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace ufmsrvr
