// The frame that every server function shares: the request's texts taken
// with their terminators, the trace lines before and after the work, and the
// answer.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "srvintern.h"
#include "ufmclnt/ufmproto.h"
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

// Step 1: "User: '%s', Pid: '%ld', Fkt: '%d'".
void frameStart(const umprcinp* in, const RequestTexts& t);
// Steps 4 and 5 on an answer allocated already (null: the allocation
// failed): umSysError, the closing trace line, the fixed part and data.
long fill(const umprcinp* in, const RequestTexts& t, umprcout* a, umprcout** answer, long outcome,
          long size = 0, long items = 0, const void* data = nullptr, std::size_t dataLength = 0);
// Steps 3 to 5: the answer allocated after the work.
long finish(const umprcinp* in, const RequestTexts& t, umprcout** answer, long outcome, long size = 0,
            long items = 0, const void* data = nullptr, std::size_t dataLength = 0);
// The account a living process runs under, as the kernel records it: false
// when there is no such process.
bool processOwner(int32_t pid, uid_t* uid);
// Both processes live and run under one account.
bool sameAccount(int32_t pid, int32_t other);
// The process is the session's process or one of its programs.
bool ofSession(const HashEntry* e, int32_t pid);
// 0 when the user has an entry in the logged-on user table and the request
// comes from his session or a process of its account, else -402: a process
// that names another account's user asks as nobody who is logged on.
long loggedOn(const umprcinp* in, const RequestTexts& t);

// Message 4028 of the plug-in catalogue with the formatted text.
void logFailure(int level, const char* function, long code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace ufmsrvr
