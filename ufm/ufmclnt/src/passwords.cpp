// The password requests of the kept session's user and the password user
// exit. The passwords travel only in the request, which is wiped after the
// exchange; no password reaches a trace or a log.
#include <cstring>

#include "daemnapi/daemnapi.h"
#include "profilib/userexit.h"
#include "ufmintern.h"

using namespace ufmclnt;

namespace {

int32_t passwordRequest(int32_t index, const char* function, const char* first, const char* second) {
    QRXFuncTrace trace(kComponent, function, __FILE__, __LINE__);
    Request request(index);
    int32_t rc = UFM_RC_OK;
    if (!fromKept(request, function, &rc)) return rc;
    if (!request.setText(request.r.szvar1, first)) return UFM_RC_ERROR;
    if (second && !request.setText(request.r.szvar2, second)) return UFM_RC_ERROR;
    return sendSimple(request);
}

constexpr const char* kExitModule = "UFM_PWD_UX";

#define UFM_UX_TRACE(level, function, rc, ...)                                                          \
    QRXLog(kComponent, (rc), 0, nullptr, 0, QRX_LOG_TRACE, (level), kExitModule, (function), "", __FILE__, \
           __LINE__, __VA_ARGS__)

}  // namespace

int32_t UFMResetZibolPwd(const char* newPassword) {
    return passwordRequest(UFM_FKT_RESET_ZIBOL_PWD, "UFMResetZibolPwd", newPassword, nullptr);
}

int32_t UFMVerifyZibolPwd(const char* password) {
    return passwordRequest(UFM_FKT_VERIFY_ZIBOL_PWD, "UFMVerifyZibolPwd", password, nullptr);
}

int32_t UFMChangeSystemPwd(const char* oldPassword, const char* newPassword) {
    return passwordRequest(UFM_FKT_CHANGE_SYSTEM_PWD, "UFMChangeSystemPwd", oldPassword, newPassword ? newPassword : "");
}

int32_t UFMVerifySystemPwd(const char* password) {
    return passwordRequest(UFM_FKT_VERIFY_SYSTEM_PWD, "UFMVerifySystemPwd", password, nullptr);
}

int32_t UFMVerifySecondPerson(const char* userId, const char* password, int32_t right, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMVerifySecondPerson", __FILE__, __LINE__);
    Request request(UFM_FKT_VERIFY_SECOND_PERSON);
    int32_t rc = UFM_RC_OK;
    // Typed with the record's pid; the server takes the requester from the
    // kernel, the second person from the user id.
    if (!fromRecord(request, record, &rc)) return rc;
    if (!request.setUser(userId) || !request.setText(request.r.szvar1, password)) return UFM_RC_ERROR;
    request.r.lvar1 = right;
    return sendSimple(request);
}

int32_t UFMCallPasswordUX(const char* programName, char* password) {
    QRXFuncTrace trace(kComponent, "UFMCallPasswordUX", __FILE__, __LINE__);
    UFMUserData session{};
    int32_t rc = UFMGetUserData(&session);
    if (rc != UFM_RC_OK) {
        UFM_UX_TRACE(1, "UFMGetUserData", rc, "ERROR: rc=%ld", static_cast<long>(rc));
        password[0] = '\0';
        return UFM_RC_ERROR;
    }
    rc = static_cast<int32_t>(QRXDOpen());
    if (rc != 0) {
        UFM_UX_TRACE(1, "QRXDOpen", rc, "ERROR: rc=%ld", static_cast<long>(rc));
        password[0] = '\0';
        return UFM_RC_ERROR;
    }
    char module[] = "purgexit.dll";
    char* path = nullptr;
    int reason = 0;
    QRXUserExitEntry entry = QRXLoadUserExit(module, &path, &reason);
    UFM_UX_TRACE(4, "QrxLoadUserExit", reason, "load user exit '%s'", path ? path : "");
    if (!entry) {
        UFM_UX_TRACE(1, "QrxLoadUserExit", reason, "ERROR: rc=%ld", static_cast<long>(reason));
        password[0] = '\0';
        return UFM_RC_ERROR;
    }
    // The loader hands every exit out under one type; this exit's entry takes
    // the session, the program name and the password field.
    auto exitEntry = reinterpret_cast<UFMPasswordExitEntry>(reinterpret_cast<void*>(entry));
    int result = exitEntry(&session, programName ? programName : "", password);
    password[UFM_EXIT_PASSWORD_SIZE - 1] = '\0';
    QRXUnloadUserExit(entry);
    return result;
}
