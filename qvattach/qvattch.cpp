// qvattch: the queue-interface attachment. Without option B it runs as a
// console program (and its child); with B as a service under systemd. The
// exit code is the main routine's result: 0 after a run, 1 after a start
// error, 255 after an option error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <cctype>

#include "qvattach/bzvattach.h"
#include "qvattach/bzvservice.h"

namespace {

unsigned long BzvServiceStop(unsigned long) {
    BZVService::BZVSendStatusToSCM(3 /* STOP_PENDING */, 0, 0, 0, 20000);
    BZVOS::SetStopFlag(true);
    BZVOS::SetTermEvent();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // "-?" is the program's own option (usage and 255); "--help" answers before anything is read.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        BzvUsage();
        return 0;
    }
    bool service = false, child = false, trace = false;
    {
        auto table = BzvOptionTable();
        BzvOptionParser options(&table, false);
        const int parsed = options.parse(argc, argv);
        if (parsed != 0 && !options.given(BZV_OPT_B)) {
            if (parsed & 0xF8) options.report(nullptr);
            if (parsed & BZV_PARSE_HELP) BzvUsage();
            std::fflush(stdout);
            if (parsed & 0xF8)
                std::fputs("qvattch: the command line was refused (see the messages above); qvattch -? lists the "
                           "options\n",
                           stderr);
            return 255;
        }
        service = options.given(BZV_OPT_B);
        child = options.number(BZV_OPT_TYPE) == 2;
        trace = options.given(BZV_OPT_TRACE);
    }
    if (!service || child) return BzvRunMain(argc, argv);
    const char* dir = std::getenv("QRXD_IPC_DIR");
    std::string instance = dir ? dir : "";
    for (char& c : instance) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint32_t flags = BZV_SVC_STOP_UNTHREADED;
    if (trace) flags |= BZV_SVC_TRACE;
    BZVService wrapper(BzvRunMain, argv[0], "ZIBOL", instance.c_str(), flags, BzvServiceStop, nullptr, nullptr, nullptr);
    return 0;
}
