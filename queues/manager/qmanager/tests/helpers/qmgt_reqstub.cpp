// A stand-in request processor for the supervisor tests: signs on to the
// daemon as "qrequest", writes its process id and its arguments, one per line
// after their number, into the file "$QMGT_STUB_OUT/qrequest.<pid>", and
// waits to be ended (at most two minutes).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "daemnapi/daemnapi.h"

int main(int argc, char** argv) {
    const char* dir = std::getenv("QMGT_STUB_OUT");
    const int pid = static_cast<int>(getpid());
    int signon = QRXDOpen() == 0 ? QRXDSignon("qrequest") : -1;
    const std::string path = std::string(dir ? dir : ".") + "/qrequest." + std::to_string(pid);
    const std::string part = path + ".part";
    if (FILE* out = std::fopen(part.c_str(), "w")) {
        std::fprintf(out, "PID %d\nSIGNON %d\nARGS %d\n", pid, signon, argc - 1);
        for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
        std::fclose(out);
        std::rename(part.c_str(), path.c_str());
    }
    for (int i = 0; i < 1200; ++i) usleep(100000);
    return 0;
}
