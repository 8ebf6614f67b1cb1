// usebstop: asks the running ZOV batch process to end by setting the stop word
// of its stop segment. It does not wait for the process to end.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "basetool/cmdargs.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "usereqs/segments.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: usebstop\n"
        "Asks the running ZOV batch process usebtch to end: sets the stop word of its\n"
        "stop segment. Without a usebtch that ever ran it changes nothing and ends\n"
        "with exit code 0. It needs QRXD_IPC_DIR of the instance; when the daemon\n"
        "cannot be used it says so on standard error and ends with exit code 1.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("usebstop", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    // A stop that cannot reach the daemon has stopped nothing: scripts must
    // see the failure.
    if (QRXDOpen() != 0 || QRXDSignon("usebstop") != 0) {
        CmdSayDaemonFailure("usebstop");
        return 1;
    }
    void* handle = nullptr;
    if (auto* segment = static_cast<char*>(get_adr_shr("TPZCUSE.SEG", &handle))) {
        const int16_t stop = 1;
        std::memcpy(segment + 2, &stop, sizeof stop);
        // The batch process pausing after an idle round waits on the
        // segment's first word, which holds the stop word: it ends now.
        if (reinterpret_cast<uintptr_t>(segment) % alignof(uint32_t) == 0)
            ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(segment), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
    }
    QRXDSignoff();
    return 0;
}
