// The logon session that the library keeps for its process, and the session
// process id that programs pass on to their children in "ZBLPPID".
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "osfacet/osutil.h"
#include "ufmintern.h"

namespace {

bool keptSet = false;
int32_t keptPid = 0;
char keptUser[UFM_USERID_SIZE] = {};

}  // namespace

int32_t UFMSetUserData(UFMUserData data) {
    QRXFuncTrace trace(ufmclnt::kComponent, "UFMSetUserData", __FILE__, __LINE__);
    keptPid = data.pid;
    std::memcpy(keptUser, data.UserId, sizeof keptUser);
    keptUser[sizeof keptUser - 1] = '\0';
    keptSet = true;
    return UFM_RC_OK;
}

int32_t UFMGetUserData(UFMUserData* data) {
    QRXFuncTrace trace(ufmclnt::kComponent, "UFMGetUserData", __FILE__, __LINE__);
    if (!keptSet) {
        UFM_TRACE(1, "UFMGetUserData", "", 8, 0, "QRX_ERROR: UserData has not been set!");
        return UFM_RC_ERROR;
    }
    data->pid = keptPid;
    std::memcpy(data->UserId, keptUser, sizeof data->UserId);
    UFM_TRACE(4, "UFMGetUserData", "", 0, 0, "Userid < %s > & ProcessId < %lu >", keptUser,
              static_cast<unsigned long>(keptPid));
    return UFM_RC_OK;
}

int32_t UFMCheckTemplateRight() { return UFM_RC_OK; }

namespace ufmclnt {

bool fromKept(Request& request, const char*, int32_t* rc) {
    UFMUserData kept{};
    if (UFMGetUserData(&kept) != UFM_RC_OK) {
        *rc = UFM_RC_ERROR;
        return false;
    }
    return fromRecord(request, &kept, rc);
}

int32_t ownPid() { return static_cast<int32_t>(getpid()); }

int32_t sessionPid() {
    const char* z = std::getenv("ZBLPPID");
    int32_t pid = z ? std::atoi(z) : 0;
    if (pid == 0) pid = static_cast<int32_t>(OSGetPPID());
    if (pid == 0) pid = ownPid();
    return pid;
}

void setSessionPid(int32_t pid) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(pid));
    OSPutenv("ZBLPPID", number);
}

}  // namespace ufmclnt
