// A client of the UFM process in a process of its own, for the tests that need
// several clients at once. Usage:
//   ufm_client_probe count N   N requests of function 19 typed with the own
//                              process id; prints "done ok=<answers that
//                              carried the own id> bad=<others> rc=<last failure>"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "ufmclnt/ufmclnt.h"

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "count") != 0) return 2;
    if (QRXDOpen() != 0) return 3;
    int n = std::atoi(argv[2]);
    UFMUserData record{};
    record.pid = static_cast<int32_t>(getpid());
    std::snprintf(record.UserId, sizeof record.UserId, "probe");
    int ok = 0, bad = 0;
    int32_t lastRc = 0;
    for (int i = 0; i < n; ++i) {
        int32_t count = -1;
        int32_t rc = UFMGetNumberOfUsers(&count, &record);
        if (rc != 0) {
            lastRc = rc;
            ++bad;
        } else if (count == record.pid) {
            ++ok;
        } else {
            ++bad;
        }
    }
    std::printf("done ok=%d bad=%d rc=%d\n", ok, bad, lastRc);
    return 0;
}
