// A password user exit for the tests: the password is "x" and the session's
// user id; a program named "refuse" is refused with 4.
#include <cstdio>
#include <cstring>

#include "ufmclnt/ufmclnt.h"

extern "C" int QRXInitUserExit(UFMUserData* session, const char* programName, char* password) {
    if (std::strcmp(programName, "refuse") == 0) return 4;
    std::snprintf(password, UFM_EXIT_PASSWORD_SIZE, "x%.7s", session->UserId);
    return 0;
}
