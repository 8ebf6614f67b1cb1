// A process that talks to the daemon through the daemon API, step by step as
// its arguments say, and prints each step's outcome:
//   api_client open | signon <name> | ready | query <id> | signoff ...
// Output: "STEP <step> rc=<result> reason=<qrxdapi_reason> text=<answer>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        int rc = 0;
        std::string text;
        if (step == "open") {
            rc = QRXDOpen();
        } else if (step == "signon" && i + 1 < argc) {
            rc = QRXDSignon(argv[++i]);
        } else if (step == "ready") {
            rc = QRXDSendReady();
        } else if (step == "signoff") {
            rc = QRXDSignoff();
        } else if (step == "query" && i + 1 < argc) {
            const char* answer = QRXDQueryText(std::atoi(argv[++i]));
            text = answer ? answer : "(null)";
        } else {
            std::printf("STEP %s unknown\n", step.c_str());
            return 2;
        }
        std::printf("STEP %s rc=%d reason=%d text=%s\n", step.c_str(), rc, qrxdapi_reason, text.c_str());
        std::fflush(stdout);
    }
    return 0;
}
