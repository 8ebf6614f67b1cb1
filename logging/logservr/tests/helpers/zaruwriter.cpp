// Test helper: a program that logs through the logging library as fast as the
// log server answers, turn about a user log record (index 81, user TAG, text
// "TAG-N") and a message log record (message id "TAG-N"), until a call fails.
// Usage: zaruwriter TAG [PID N]   (with PID N: kills process PID with SIGKILL
// at once when record N has been answered, and goes on logging)
// Lines: "ok N" after each record answered 0, "end RC" at the failing call.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string tag = argv[1];
    const pid_t victim = argc >= 4 ? static_cast<pid_t>(atol(argv[2])) : 0;
    const long killAfter = argc >= 4 ? atol(argv[3]) : 0;
    if (QRXDOpen() != 0) {
        printf("no daemon %d\n", qrxdapi_reason);
        return 1;
    }
    const std::string text = "a message text of the writer " + tag;
    std::vector<char> buffer(ZARU_MSGLOG_TEXT_OFFSET + text.size(), 0);
    uint16_t length = static_cast<uint16_t>(text.size());
    memcpy(buffer.data() + ZARU_MSGLOG_LENGTH_OFFSET, &length, sizeof length);
    memcpy(buffer.data() + ZARU_MSGLOG_TEXT_OFFSET, text.data(), text.size());
    buffer[238] = 3;
    for (long n = 1;; ++n) {
        std::string id = tag + "-" + std::to_string(n);
        int rc;
        if (n % 2 == 1) {
            rc = userlog(81, "ZUSYS", "writer", tag.c_str(), id.c_str());
        } else {
            memset(buffer.data() + 29, 0, 16);
            memcpy(buffer.data() + 29, id.data(), std::min<size_t>(id.size(), 16));
            rc = QRXLogMessagelog("ZUSYS", buffer.data(), 0);
        }
        if (rc != 0) {
            printf("end %d\n", rc);
            return 0;
        }
        if (n == killAfter) kill(victim, SIGKILL);
        printf("ok %ld\n", n);
        fflush(stdout);
    }
}
