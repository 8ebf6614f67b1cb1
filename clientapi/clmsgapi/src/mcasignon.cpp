// Sign-on, sign-off and the password change of a client user. The user's
// identity is the UFM client library's user data of the process; UFM checks
// the passwords and learns from the kernel which process asks. No password
// is written to a trace, a log or the user log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcastate.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/zaru.h"
#include "mcalog.h"
#include "osfacet/osutil.h"
#include "ufmclnt/ufmclnt.h"
#include "usrclss/user.h"

namespace {

constexpr char kComponentLog[] = "EXECUTER";
constexpr char kLocalClientAlias[] = "MCAClientAlreadyRunning";
constexpr char kLocalClientUser[] = "CLIENT";
constexpr int kActionPassword = 84;
constexpr int kActionSignOn = 192;
constexpr int kActionSignOff = 193;
constexpr size_t kUserNameWidth = 64;

void copyText(char* to, size_t size, const char* from) {
    std::snprintf(to, size, "%s", from ? from : "");
}

// The value of GXTCLNTPID when it names the parent process, else empty.
std::string localClientAppendix() {
    const char* value = OSGetenv("GXTCLNTPID");
    if (!value || !*value) return {};
    char* end = nullptr;
    const long pid = std::strtol(value, &end, 10);
    if (*end != '\0' || pid <= 0 || pid != OSGetPPID()) return {};
    return value;
}

UFMUserData ownUserData(const char* user) {
    UFMUserData data{};
    long pid = 0;
    OsGetPid(&pid);
    data.pid = static_cast<int32_t>(pid);
    copyText(data.UserId, sizeof data.UserId, user);
    return data;
}

// Logs a mapped UFM refusal and gives its code.
int32_t refuseByUfm(int32_t reason, int32_t kind, const char* function, const char* user) {
    int32_t message = MCA_MSG_GENERAL;
    const int32_t code = fncMapUfmReason(reason, kind, &message);
    mca::fail(mca::kError, reason, message, function, user);
    return code;
}

// The sign-on of a local client. 0 when it took the workstation
// user (pszUserID then holds it); -1 when the rule does not apply; else the
// code that ends the sign-on.
int32_t signOnLocalClient(char* pszUserID, const char* pszPassword, UFMUserData* data) {
    if (std::strcmp(pszUserID, kLocalClientUser) != 0) return -1;
    const std::string appendix = localClientAppendix();
    if (appendix.empty() || !mcaIsLocalClientPassword(pszPassword)) return -1;
    char name[128] = {};
    if (QRXDGetName(kLocalClientAlias, name, 3, appendix.c_str()) != 0) {
        if (qrxdapi_reason == QRXD_RC_NAME_REGISTERED) {
            mca::trace("MCASignOn", "Local client is already running.");
            return MCA_RC_LOCAL_CLIENT_RUNNING;
        }
        mca::trace("MCASignOn", "QRXDGetName for the local client failed, reason %d", static_cast<int>(qrxdapi_reason));
        return MCA_RC_FAILED;
    }
    *data = ownUserData("");
    int32_t rc = UFMVerifyUser(data);
    if (rc == 0 || rc == UFM_RC_OTHER_SESSION) rc = UFMNotifyUser(data);
    if (rc != 0) {
        // The registration is of no use to a local client that was refused.
        QRXDFreeResource(kLocalClientAlias, appendix.c_str());
        return refuseByUfm(rc, MCA_KIND_SIGNON, "MCASignOn", data->UserId);
    }
    // The workstation user is the UFM user of the process from now on.
    if (UFMSetUserData(*data) != 0) {
        QRXDFreeResource(kLocalClientAlias, appendix.c_str());
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, "MCASignOn", "Error from UFMSetUserData()");
        return MCA_RC_FAILED;
    }
    copyText(pszUserID, 9, data->UserId);
    mcaState().localClient = true;
    return 0;
}

// The sign-on's DISPLAY for the programs the server starts.
void setDisplay(const char* address, const char* user) {
    McaProcessState& s = mcaState();
    const McaDisplay d = mcaDisplayFromAddress(address ? address : "");
    copyText(s.displayValue, sizeof s.displayValue, d.display.c_str());
    if (d.carriesHost) {
        copyText(s.hostAddress, sizeof s.hostAddress, d.display.c_str());
        copyText(s.signedOnUser, sizeof s.signedOnUser, user);
    }
    OSPutenv("DISPLAY", s.displayValue);
}

// A failure after the UFM logon: user log, last message, and the logon undone.
int32_t undoSignOn(const char* user, const char* userLogReason, const char* insert) {
    char text[128];
    std::snprintf(text, sizeof text, "SignOn failed (Client), Reason: %s", userLogReason);
    userlog(kActionSignOn, kComponentLog, "MCASignOn", user, text);
    mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, "MCASignOn", insert);
    MCASignOff();
    return MCA_RC_FAILED;
}

int32_t signOn(char* pszUserID, const char* pszPassword, const char* pszUserAddress, int32_t* lServerType,
               char* pszOriginID, char* pszUserName, char* pszUserLanguage) {
    McaProcessState& s = mcaState();
    if (!pszUserID || !pszPassword || !lServerType || !pszOriginID || !pszUserName || !pszUserLanguage) {
        mca::trace("MCASignOn", "a required argument is missing");
        return MCA_RC_FAILED;
    }
    if (MCACheckServer() != MCA_RC_OK) {
        mca::fail(mca::kError, MCA_RC_NOT_RUNNING, MCA_MSG_GENERAL, "MCASignOn", "ZIBOL is not running.");
        return MCA_RC_NOT_RUNNING;
    }
    const char* mode = QRXDQueryText(17);
    if (mode && std::strcmp(mode, "ZIBOL_CONF") == 0) {
        mca::fail(mca::kError, MCA_RC_CUSTOMIZATION, MCA_MSG_GENERAL, "MCASignOn",
                  "ZIBOL is running in customization mode");
        return MCA_RC_CUSTOMIZATION;
    }
    if (std::strlen(pszUserID) >= UFM_USERID_SIZE) {
        mca::fail(mca::kError, MCA_RC_USER_INVALID, MCA_MSG_USER_INVALID, "MCASignOn", pszUserID);
        return MCA_RC_USER_INVALID;
    }

    s.localClient = false;
    UFMUserData data{};
    if (int32_t rc = signOnLocalClient(pszUserID, pszPassword, &data); rc > 0) return rc;

    setDisplay(pszUserAddress, pszUserID);
    mca::trace("MCASignOn", "UserId : %s , HostAdress : %s ", pszUserID, s.hostAddress);

    QRXUUser account(pszUserID);
    if (account.isOk() != 1) {
        mca::fail(mca::kError, MCA_RC_USER_INVALID, MCA_MSG_ACCOUNT_UNUSABLE, "MCASignOn", pszUserID);
        return MCA_RC_USER_INVALID;
    }
    *lServerType = 3;
    std::snprintf(pszUserName, kUserNameWidth + 1, "%.64s", account.name());
    copyText(pszUserLanguage, 3, "US");

    if (!s.localClient) {
        data = ownUserData(pszUserID);
        if (UFMSetUserData(data) != 0) {
            mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, "MCASignOn", "Error from UFMSetUserData()");
            return MCA_RC_FAILED;
        }
        const int32_t reason = UFMLogonUser(pszPassword, UFM_LOGON_CLIENT);
        if (reason != 0) {
            char text[80];
            std::snprintf(text, sizeof text, "SignOn failed (Client), Reason code: %ld", static_cast<long>(reason));
            userlog(kActionSignOn, kComponentLog, "MCASignOn", pszUserID, text);
            return refuseByUfm(reason, MCA_KIND_SIGNON, "MCASignOn", pszUserID);
        }
    }

    char lt[13] = {};
    const int32_t ltRc = UFMGetLt(lt, &data);
    if (ltRc != 0 && ltRc != UFM_RC_NO_LT)
        return undoSignOn(pszUserID, "Failed to retrieve LT", "Failed to retrieve the logical terminal");
    copyText(pszOriginID, sizeof lt, ltRc == 0 ? lt : "");

    // A sign-on without a sign-off before it leaves no list behind.
    fncFreeFunctionRightList(&s.rights);
    mcaForgetUserQueues();
    if (fncCreateFunctionRightList() != MCA_RC_OK)
        return undoSignOn(pszUserID, "Failed to map user rights", "Failed to map user rights to functions.");

    userlog(kActionSignOn, kComponentLog, "MCASignOn", pszUserID, "SignOn successful (Client)");
    mca::trace("MCASignOn", "Client user %s is successfully logged on", pszUserID);
    return MCA_RC_OK;
}

}  // namespace

extern "C" int32_t MCASignOn(char* pszUserID, const char* pszPassword, const char* pszUserAddress,
                             int32_t* lServerType, char* pszOriginID, char* pszUserName, char* pszUserLanguage) {
    mca::trace("MCASignOn", "Param: pszUserID = %s, pszPassword = ***, pszUserAddress = %s",
               pszUserID ? pszUserID : "(null)", pszUserAddress ? pszUserAddress : "(null)");
    const int32_t rc =
        signOn(pszUserID, pszPassword, pszUserAddress, lServerType, pszOriginID, pszUserName, pszUserLanguage);
    mca::trace("MCASignOn",
               "Return: lRc = %ld, lServerType = %ld, pszOriginID = %s, pszUserName = %s, pszUserLanguage = %s",
               static_cast<long>(rc), lServerType ? static_cast<long>(*lServerType) : 0L,
               pszOriginID && rc == 0 ? pszOriginID : "", pszUserName && rc == 0 ? pszUserName : "",
               pszUserLanguage && rc == 0 ? pszUserLanguage : "");
    return rc;
}

extern "C" int32_t MCASignOff() {
    mca::trace("MCASignOff", "Param: none");
    McaProcessState& s = mcaState();
    mca::trace("MCASignOff", "UserId : %s , HostAddress : %s ", s.signedOnUser, s.hostAddress);
    UFMUserData data{};
    const bool known = UFMGetUserData(&data) == 0;
    const char* user = known ? data.UserId : "unknown";
    int32_t rc = MCA_RC_OK;
    if (QRXDOpen() != 0) {
        userlog(kActionSignOff, kComponentLog, "MCASignOff", user, "SignOff failed (Client); ZIBOL Server not available");
        mca::fail(mca::kError, MCA_RC_NOT_RUNNING, MCA_MSG_GENERAL, "MCASignOff", ucaQRXDErrorMessage);
        rc = MCA_RC_NOT_RUNNING;
    } else {
        fncFreeFunctionRightList(&s.rights);
        mcaForgetUserQueues();
        // Without user data there is no logon to end: UFM's answer would be
        // "not logged on".
        const int32_t reason = s.localClient ? 0 : known ? UFMLogoffUser() : int32_t{UFM_RC_NOT_LOGGED_ON};
        if (reason != 0) {
            char text[80];
            std::snprintf(text, sizeof text, "SignOff failed (Client), Reason code: %ld", static_cast<long>(reason));
            userlog(kActionSignOff, kComponentLog, "MCASignOff", user, text);
            if (reason == UFM_RC_NOT_LOGGED_ON) {
                mca::fail(mca::kError, reason, MCA_MSG_NOT_LOGGED_ON, "MCASignOff", user);
                rc = MCA_RC_USER_INVALID;
            } else {
                rc = refuseByUfm(reason, MCA_KIND_SIGNOFF, "MCASignOff", user);
            }
        } else {
            userlog(kActionSignOff, kComponentLog, "MCASignOff", user, "SignOff successful (Client)");
            mca::trace("MCASignOff", "Client user %s is successfully logged off", user);
        }
    }
    if (s.localClient) {
        const std::string appendix = OSGetenv("GXTCLNTPID") ? OSGetenv("GXTCLNTPID") : "";
        if (QRXDFreeResource(kLocalClientAlias, appendix.c_str()) != 0)
            mca::trace("MCASignOff", "Error while freeing local logon semaphore.");
    }
    mca::trace("MCASignOff", "Return: LlRc = %ld", static_cast<long>(rc));
    return rc;
}

namespace {

void passwordLog(const char* user, const char* text) {
    userlog(kActionPassword, kComponentLog, "MCAChangePassword", user, text);
}

// A UFM refusal of a password step: user log text with the reason, then the
// mapped code and message.
int32_t refusePassword(const char* user, const char* format, int32_t reason) {
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<long>(reason));
    passwordLog(user, text);
    return refuseByUfm(reason, MCA_KIND_PASSWORD, "MCAChangePassword", user);
}

int32_t resetZibolPassword(const char* user, const char* newPassword, const char* failureFormat) {
    const int32_t reason = UFMResetZibolPwd(newPassword);
    if (reason != 0) return refusePassword(user, failureFormat, reason);
    passwordLog(user, "ZIBOL password is successfully reset! (Client)");
    mca::note(4, MCA_MSG_ZIBOL_RESET, "MCAChangePassword", user);
    return MCA_RC_OK;
}

int32_t changePassword(const char* user, const char* password, const char* newPassword) {
    if (!user || !password || !newPassword || std::strlen(user) >= UFM_USERID_SIZE) {
        mca::trace("MCAChangePassword", "a required argument is missing or too long");
        return MCA_RC_FAILED;
    }
    QRXUUser account(user);
    if (account.isOk() != 1) {
        mca::fail(mca::kError, MCA_RC_USER_INVALID, MCA_MSG_ACCOUNT_UNUSABLE, "MCAChangePassword", user);
        return MCA_RC_USER_INVALID;
    }
    if (QRXDOpen() != 0) {
        mca::fail(mca::kError, MCA_RC_NOT_RUNNING, MCA_MSG_GENERAL, "MCAChangePassword", ucaQRXDErrorMessage);
        return MCA_RC_NOT_RUNNING;
    }
    if (UFMSetUserData(ownUserData(user)) != 0) {
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, "MCAChangePassword", "Error from UFMSetUserData()");
        return MCA_RC_FAILED;
    }
    if (UFMVerifyZibolPwd(password) != 0) {
        passwordLog(user, "Failed to change ZIBOL password (Client), Reason : Invalid ZIBOL password");
        mca::fail(mca::kError, MCA_RC_PASSWORD, MCA_MSG_INVALID_ZIBOL_PWD, "MCAChangePassword", user);
        return MCA_RC_PASSWORD;
    }
    const int32_t system = UFMVerifySystemPwd(password);
    if (system == UFM_RC_REVOKED) {
        passwordLog(user, "Failed to change system password (Client), Reason : user is revoked ");
        mca::fail(mca::kError, MCA_RC_REVOKED, MCA_MSG_REVOKED, "MCAChangePassword", user);
        return MCA_RC_REVOKED;
    }
    if (system != 0) {
        // The system password was changed elsewhere already: only the product
        // password follows it.
        if (UFMVerifySystemPwd(newPassword) != 0) {
            passwordLog(user, "Failed to change ZIBOL password (Client), Reason : Invalid SYSTEM password");
            mca::fail(mca::kError, MCA_RC_PRODUCT_PASSWORD, MCA_MSG_INVALID_SYSTEM_PWD, "MCAChangePassword", user);
            return MCA_RC_PRODUCT_PASSWORD;
        }
        return resetZibolPassword(user, newPassword, "Failed to reset ZIBOL password (Client), Reason : %ld ");
    }
    const int32_t changed = UFMChangeSystemPwd(password, newPassword);
    if (changed != 0)
        return refusePassword(user, "Failed to change system password (Client), Reason code: %ld", changed);
    passwordLog(user, "SYSTEM password is successfully changed! (Client)");
    mca::note(4, MCA_MSG_SYSTEM_CHANGED, "MCAChangePassword", user);
    return resetZibolPassword(user, newPassword, "Failed to reset ZIBOL password (Client), Reason code: %ld");
}

}  // namespace

extern "C" int32_t MCAChangePassword(const char* pszUserID, const char* pszPassword, const char* pszNewPassword) {
    mca::trace("MCAChangePassword", "Param: pszUserID = %s, pszPassword = ***, pszNewPassword = ***",
               pszUserID ? pszUserID : "(null)");
    const int32_t rc = changePassword(pszUserID, pszPassword, pszNewPassword);
    mca::trace("MCAChangePassword", "Return: LlRc = %ld", static_cast<long>(rc));
    return rc;
}
