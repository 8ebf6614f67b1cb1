// purgexit: the password user exit of the queue purge utility, loaded by name
// from the instance's user-exit directory when the tool asks user and
// function management for the operator's password. As delivered it hands back
// an empty password and accepts, so the tool prompts at the console; an
// installation replaces it to supply the password from elsewhere.
#include <cstring>

#include "ufmclnt/ufmclnt.h"

extern "C" __attribute__((visibility("default"))) int QRXInitUserExit(UFMUserData* session, const char* programName,
                                                                       char* password) {
    (void)session;
    // The calling program is looked at, but the delivered exit treats every
    // caller alike.
    const bool purgeTool = programName != nullptr && std::strcmp(programName, "qpurgeut") == 0;
    (void)purgeTool;
    if (password != nullptr) std::memset(password, 0, UFM_EXIT_PASSWORD_SIZE);
    return 0;
}
