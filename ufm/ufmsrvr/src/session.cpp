// The server functions of logon sessions and passwords: logon, verification,
// registration and end of a program, logoff and forced logoff, terminate,
// the product and account password checks and changes; with the frame that
// every server function shares (its trace lines and the answer).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/zaru.h"
#include "osfacet/signals.h"
#include "srvframe.h"
#include "ufmclnt/cryptpw.h"
#include "ufmclnt/ufmlog.h"
#include "ufmsrvr/hashtab.h"
#include "ufmsrvr/syspwd.h"
#include "ufmsrvr/umserver.h"
#include "ufmsrvr/userrec.h"

using ufmsrvr::kModuleServer;
using ufmsrvr::ofSession;
using ufmsrvr::programName;
using ufmsrvr::RequestTexts;
using ufmsrvr::sender;

namespace {

// Last error of an alive test when the process does not exist.
constexpr long kNoSuchProcess = 201;
// User-log actions.
constexpr int kActionNoUserRecord = 80;
constexpr int kActionWrongPassword = 89;
// Logon kind whose host is a remote front end.
constexpr int32_t kKindClient = 1;

// The alive test of a session process: 0 alive; otherwise the test's result
// with *gone set when the process does not exist.
long aliveTest(int32_t pid, bool* gone) {
    *gone = false;
    if (!localSignals) return UFM_RC_SEVERE;
    long rc = localSignals->kill(pid, QRX_SIG_ALIVE);
    if (rc == 0) return 0;
    if (localSignals->getLastError() == kNoSuchProcess) {
        *gone = true;
    } else {
        UFM_LOG(rc, kModuleServer, "kill", "errno=%d", errno);
    }
    return rc;
}

// The wrong product password: message 317 and the user-log record.
void wrongPassword(int level, const char* function, const char* userId) {
    WriteZIBOLLogs(level, function, 317, UFM_RC_WRONG_ZIBOL_PWD, userId);
    userlog(kActionWrongPassword, programName(), function, userId, pLoggingBuf);
}

// Every password check counts in the revoke counter as the logon's does, so
// that guesses through any request lock the user after the same number.
void countCheck(const char* userId, long rc) {
    if (rc == UFM_RC_NO_PRIVILEGE) {
        // The server could not check: no failure of the user's.
    } else if (rc == 0 || rc == UFM_RC_NO_HOME_DIR || rc == UFM_RC_LOCKED_OUT) {
        reset_revoke_count(userId);
    } else {
        increment_revoke_count(userId);
    }
}

long newLogon(const RequestTexts& t, const umprcinp* in) {
    long rc = stFuCheckPassword(t.user, t.var1);
    if (rc != 0) {
        ufmsrvr::logFailure(2, "umLogon", rc, "stFuCheckPassword(), rc=%ld", rc);
        return rc;
    }
    if (in->lvar2 == kKindClient) verify_system_password(t.user);
    rc = hashtabinsert(t.user, in->lvar1, t.var2, in->lvar2);
    if (rc != 0) {
        ufmsrvr::logFailure(1, "umLogon", rc, "hashtabinsert(), rc=%ld", rc);
        return UFM_RC_ERROR;
    }
    return 0;
}

// A second logon from the session's own process: the password is checked
// (and counted) before the answer tells that the user is logged on.
long alreadyLoggedOn(const RequestTexts& t) {
    long rc = stFuCheckPassword(t.user, t.var1);
    if (rc != 0) {
        ufmsrvr::logFailure(2, "umLogon", rc, "stFuCheckPassword(), rc=%ld", rc);
        return rc;
    }
    return UFM_RC_ALREADY_LOGGED_ON;
}

// The user record check that the password functions begin with: 0 or the outcome.
long userRecord(const RequestTexts& t, const char* function) {
    long rc = check_user_record(t.user);
    if (rc != 0) ufmsrvr::logFailure(1, function, rc, "check_user_record(), rc=%ld for user %s", rc, t.user);
    return rc;
}

// Sends the signal to every program of the session, newest first.
void signalPrograms(const HashEntry* e) {
    for (const PidNode* p = e->pidlist; p; p = p->next) {
        QRXDSigToProcess(p->pid, QRX_SIG_TERM);
        UFM_TRACE(ufmsrvr::serverLevel(), kModuleServer, "QRXDSigToProcess", 0, "Send TERM to pid: %ld' (owned by %s)",
                  static_cast<long>(p->pid), e->user);
    }
}

// The requester may force users off: his session (the sender is its session
// process or one of its programs) and right 601.
bool mayForce(const RequestTexts& t) {
    const HashEntry* own = hashtabmember(t.user);
    if (!own) return false;
    int held = 0;
    return ofSession(own, sender().pid) && SqlCheckRight(t.user, UFM_RIGHT_FORCE_USER, &held) == 0 && held == 1;
}

// The session process id a program names (its ZBLPPID) counts only for a
// sender of the session's own account: -409 (refused and logged) otherwise.
long ofTheSessionsAccount(const umprcinp* in, const RequestTexts& t, const HashEntry* e, const char* function) {
    if (ufmsrvr::ofSessionAccount(e)) return 0;
    return ufmsrvr::refuse(in, t, UFM_RC_NOT_LOGGED_ON, function, "the sender is not of the session's account");
}

}  // namespace

long stFuCheckPassword(const char* userId, const char* password) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "stFuCheckPassword", __FILE__, __LINE__);
    UFM_TRACE(ufmsrvr::serverLevel(), kModuleServer, "stFuCheckPassword", 0, "User: '%s', Password: 'xxxxxxxxx'",
              userId);
    QRXString digest;
    long rc = check_system_password(userId, password, digest);
    if (rc != 0) {
        ufmsrvr::logFailure(2, "stFuCheckPassword", rc, "check_system_password(), rc=%ld; id=%s", rc, userId);
    } else {
        rc = check_user_psw_against_zbl(userId, password);
        if (rc != 0)
            ufmsrvr::logFailure(2, "stFuCheckPassword", rc, "check_user_psw_against_zbl(), rc=%ld; id=%s", rc, userId);
        if (rc == UFM_RC_WRONG_ZIBOL_PWD) {
            wrongPassword(4, "stFuCheckPassword", userId);
            increment_revoke_count(userId);
            return rc;
        }
    }
    countCheck(userId, rc);
    return rc;
}

long umTerminate(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umTerminate", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    return ufmsrvr::finish(in, t, answer, 0);
}

long umVerify(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umVerify", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    umprcout* a = UFMAllocAnswer(UFM_VERIFY_DATA);
    if (!a) return ufmsrvr::fill(in, t, nullptr, answer, 0, UFM_VERIFY_DATA);
    long outcome = UFM_RC_NOT_LOGGED_ON;
    if (const HashEntry* e = hashtabmember(t.user)) {
        bool gone = false;
        long alive = aliveTest(e->ppid, &gone);
        bool same = e->ppid == in->lvar1 || QRXUGlobal::ignorePPId();
        if (alive == 0)
            outcome = same ? 0 : UFM_RC_OTHER_SESSION;
        else if (gone)
            outcome = UFM_RC_SESSION_ENDED;
        else
            outcome = same ? alive : long{UFM_RC_OTHER_SESSION};
        if (outcome == 0) outcome = ofTheSessionsAccount(in, t, e, "umVerify");
        if (outcome == 0 || outcome == UFM_RC_OTHER_SESSION) std::memcpy(a->Data, e->hostaddr, UFM_VERIFY_DATA);
    }
    return ufmsrvr::fill(in, t, a, answer, outcome, UFM_VERIFY_DATA);
}

long umNotify(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umNotify", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    umprcout* a = UFMAllocAnswer(UFM_VERIFY_DATA);
    if (!a) return ufmsrvr::fill(in, t, nullptr, answer, 0, UFM_VERIFY_DATA);
    long outcome = UFM_RC_NOT_LOGGED_ON;
    if (HashEntry* e = hashtabmember(t.user)) {
        int level = ufmsrvr::serverLevel();
        UFM_TRACE(level, kModuleServer, "umNotify", 0, "HashEntry: User: '%s'", e->user);
        UFM_TRACE(level, kModuleServer, "umNotify", 0, "HashEntry: User: '%s', Pid: '%ld'", e->user,
                  static_cast<long>(e->ppid));
        UFM_TRACE(level, kModuleServer, "umNotify", 0, "HashEntry: User: '%s', Host: '%s'", e->user, e->hostaddr);
        bool gone = false;
        long alive = aliveTest(e->ppid, &gone);
        bool same = e->ppid == in->lvar1 || QRXUGlobal::ignorePPId();
        if (alive == 0)
            outcome = same ? 0 : UFM_RC_OTHER_SESSION;
        else if (gone)
            outcome = UFM_RC_SESSION_ENDED;
        else
            outcome = same ? alive : long{UFM_RC_OTHER_SESSION};
        if (outcome == 0 && in->lpid != sender().pid)
            // A program registers itself, never another process.
            outcome = ufmsrvr::refuse(in, t, UFM_RC_NOT_LOGGED_ON, "umNotify", "the pid to register is not the sender's");
        if (outcome == 0) outcome = ofTheSessionsAccount(in, t, e, "umNotify");
        if (outcome == 0) {
            outcome = pidlistinsert(t.user, in->lpid);
            if (outcome == 0) std::memcpy(a->Data, e->hostaddr, UFM_VERIFY_DATA);
        }
    }
    return ufmsrvr::fill(in, t, a, answer, outcome, UFM_VERIFY_DATA);
}

long umQuit(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umQuit", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = pidlistdelete(t.user, in->lpid);
    if (outcome == UFM_RC_NOT_LOGGED_ON)
        UFM_LOG(UFM_RC_ERROR, kModuleServer, "pidlistdelete", "ERROR: user not member of hashtab, user=%s", t.user);
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umLogon(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umLogon", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    // The session process of a logon is the sender itself.
    if (in->lvar1 != sender().pid)
        return ufmsrvr::finish(in, t, answer,
                               ufmsrvr::refuse(in, t, UFM_RC_NOT_LOGGED_ON, "umLogon",
                                               "the session process named is not the sender"));
    long outcome = check_user_record(t.user);
    if (outcome != 0) {
        UFM_LOG(UFM_RC_ERROR, kModuleServer, "check_user_record", "Error for User: '%s'", t.user);
        if (outcome == UFM_RC_NO_USER_RECORD) {
            WriteZIBOLLogs(1, "umLogon", 318, outcome, t.user);
            userlog(kActionNoUserRecord, programName(), "umLogon", t.user, pLoggingBuf);
        }
    } else if (HashEntry* e = hashtabmember(t.user)) {
        bool gone = false;
        long alive = aliveTest(e->ppid, &gone);
        if (alive == 0) {
            if (e->ppid == in->lvar1)
                outcome = alreadyLoggedOn(t);
            else
                outcome = QRXUGlobal::ignorePPId() ? 0 : UFM_RC_OTHER_SESSION;
        } else if (gone) {
            if (pidlistalldead(e->pidlist)) {
                hashtabdelete(t.user);
                outcome = newLogon(t, in);
            } else {
                outcome = UFM_RC_OLD_SESSION_PROGRAMS;
            }
        } else if (e->ppid == in->lvar1) {
            outcome = alreadyLoggedOn(t);
        } else {
            outcome = QRXUGlobal::ignorePPId() ? alive : long{UFM_RC_OTHER_SESSION};
        }
    } else {
        outcome = newLogon(t, in);
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umLogoffUser(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umLogoffUser", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = UFM_RC_NOT_LOGGED_ON;
    const HashEntry* e = hashtabmember(t.user);
    if (e && !ufmsrvr::actsFor(e, t.user) &&
        !ufmsrvr::provenUserHolds({UFM_RIGHT_UPDATE_USER, UFM_RIGHT_APPROVE_USER})) {
        // Only the session itself, a process of the user's account or an
        // administrator logs it off: for anyone else the user is not logged on.
        ufmsrvr::refuse(in, t, UFM_RC_NOT_LOGGED_ON, "umLogoffUser", "another user's session");
        e = nullptr;
    }
    if (e) {
        signalPrograms(e);
        outcome = 0;
        if (long rc = hashtabdelete(t.user); rc != 0) {
            UFM_LOG(UFM_RC_ERROR, kModuleServer, "hashtabdelete", "ERROR: function call to hashtabdelete(), rc=%ld", rc);
            outcome = UFM_RC_WARNING;
        }
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umForceUser(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umForceUser", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = UFM_RC_NOT_LOGGED_ON;
    if (const HashEntry* e = hashtabmember(t.var1)) {
        if (!mayForce(t))
            return ufmsrvr::finish(in, t, answer,
                                   ufmsrvr::refuse(in, t, UFM_RC_NO_AUTHORITY, "umForceUser", "no right to force users off"));
        signalPrograms(e);
        QRXDSigToProcess(e->ppid, QRX_SIG_KILL);
        UFM_TRACE(ufmsrvr::serverLevel(), kModuleServer, "QRXDSigToProcess", 0, "Send KILL to pid: %ld' (%s)",
                  static_cast<long>(e->ppid), e->user);
        outcome = 0;
        if (long rc = hashtabdelete(t.var1); rc != 0) {
            UFM_LOG(UFM_RC_WARNING, kModuleServer, "hashtabdelete", "ERROR: function call to hashtabdelete(), rc=%ld",
                    rc);
            outcome = UFM_RC_WARNING;
        }
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umVerifyZibolPwd(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umVerifyZibolPwd", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = userRecord(t, "umVerifyZibolPwd");
    if (outcome == 0) {
        outcome = check_user_psw_against_zbl(t.user, t.var1);
        if (outcome == UFM_RC_WRONG_ZIBOL_PWD)
            wrongPassword(3, "umVerifyZibolPwd", t.user);
        else if (outcome != 0)
            ufmsrvr::logFailure(2, "umVerifyZibolPwd", outcome, "check_user_psw_against_zbl(), rc=%ld; id=%s",
                                outcome, t.user);
        countCheck(t.user, outcome);
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umResetZibolPwd(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umResetZibolPwd", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = userRecord(t, "umResetZibolPwd");
    if (outcome == 0) {
        QRXString shown;
        outcome = check_system_password(t.user, t.var1, shown);
        if (outcome != 0) ufmsrvr::logFailure(1, "umResetZibolPwd", outcome, "check_system_password(), rc=%ld", outcome);
    }
    if (outcome == 0) {
        // The whole digest is stored, not the shown form cut at a zero byte.
        unsigned char digest[UFM_DIGEST_LENGTH] = {};
        int rc = CryptZibolPasswordDigest(t.user, t.var1, digest);
        outcome = rc == UFM_PW_OK ? reset_zibol_pwd(t.user, digest, sizeof digest) : long{UFM_RC_ERROR};
        OPENSSL_cleanse(digest, sizeof digest);
        if (outcome != 0) ufmsrvr::logFailure(1, "umResetZibolPwd", outcome, "reset_zibol_pwd(), rc=%ld", outcome);
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umChangeSystemPwd(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umChangeSystemPwd", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = userRecord(t, "umChangeSystemPwd");
    if (outcome == 0) {
        outcome = change_system_password(t.user, t.var1, t.var2);
        if (outcome != 0)
            ufmsrvr::logFailure(2, "umChangeSystemPwd", outcome, "change_user_password(), rc=%ld", outcome);
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umVerifySystemPwd(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umVerifySystemPwd", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = userRecord(t, "umVerifySystemPwd");
    if (outcome == 0) {
        QRXString shown;
        outcome = check_system_password(t.user, t.var1, shown);
        if (outcome != 0)
            ufmsrvr::logFailure(2, "umVerifySystemPwd", outcome, "check_system_password(), rc=%ld", outcome);
        countCheck(t.user, outcome);
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umVerifySecondPerson(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umVerifySecondPerson", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    // The requester is who the kernel says the sender is; the second person
    // must be someone else.
    const HashEntry* own = ufmsrvr::senderSession();
    long outcome = 0;
    if (own == nullptr)
        outcome = ufmsrvr::refuse(in, t, UFM_RC_REQUESTER_NOT_LOGGED_ON, "umVerifySecondPerson",
                                  "the sender belongs to no session");
    else if (std::strncmp(own->user, t.user, sizeof own->user) == 0)
        outcome = ufmsrvr::refuse(in, t, UFM_RC_NO_AUTHORITY, "umVerifySecondPerson",
                                  "the second person is the requester himself");
    if (outcome == 0) outcome = userRecord(t, "umVerifySecondPerson");
    if (outcome == 0) {
        QRXString shown;
        outcome = check_system_password(t.user, t.var1, shown);
        if (outcome != 0)
            ufmsrvr::logFailure(2, "umVerifySecondPerson", outcome, "check_system_password(), rc=%ld", outcome);
        countCheck(t.user, outcome);
    }
    if (outcome == 0) {
        int held = 0;
        outcome = SqlCheckRight(t.user, in->lvar1, &held);
        if (outcome == 0 && held == 0) outcome = UFM_RC_NOT_HELD;
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}
