// Runs one profilib call in a process of its own and prints its outcome, for
// the tests of the defaults lock between processes, the window titles (which
// use the current user's home directory) and the redirection of the standard
// streams. Usage:
//   profi_probe lock <path>              OpenDefaultsFile(path, 2): "rc=R reason=N ms=T"
//   profi_probe title-read               "rc=R user=U instance=I host=H"
//   profi_probe title-write <u> <i> <h>  "rc=R reason=N"
//   profi_probe title <text> <size>      "rc=R title=<buffer>"
//   profi_probe redirect [name]          redirects, then writes "to-out" and "to-err"
// Each opens the daemon API first (its result is not needed by every call).
// PROBE_CWD, when set, is the working directory.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "profilib/defaults.h"
#include "profilib/environ.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string cmd = argv[1];
    if (const char* cwd = std::getenv("PROBE_CWD"))
        if (chdir(cwd) != 0) return 3;
    QRXDOpen();
    if (cmd == "lock" && argc == 3) {
        auto start = std::chrono::steady_clock::now();
        unsigned short rc = OpenDefaultsFile(argv[2], QRXRC_OPEN_LOCK);
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                           .count();
        std::printf("rc=%u reason=%d ms=%lld\n", rc, qrxrc_reason, ms);
        CloseDefaultsFile();
        return 0;
    }
    if (cmd == "title-read") {
        int u = -1, i = -1, h = -1;
        int rc = QRXReadTitleDefaults(&u, &i, &h);
        std::printf("rc=%d user=%d instance=%d host=%d\n", rc, u, i, h);
        return 0;
    }
    if (cmd == "title-write" && argc == 5) {
        int rc = QRXWriteTitleDefaults(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
        std::printf("rc=%d reason=%d\n", rc, qrxrc_reason);
        return 0;
    }
    if (cmd == "title" && argc == 4) {
        int size = std::atoi(argv[3]);
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
        buffer[static_cast<size_t>(size)] = '\0';
        int rc = QRXWinTitle(argv[2], buffer.data(), size);
        std::printf("rc=%d title=<%s>\n", rc, buffer.data());
        return 0;
    }
    if (cmd == "redirect") {
        QrxRedirectStdout(argc > 2 ? argv[2] : nullptr);
        std::printf("to-out\n");
        std::fprintf(stderr, "to-err\n");
        return 0;
    }
    return 2;
}
