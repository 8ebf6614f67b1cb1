// qvsvcprobe MODE [TRACE]: a service on the attachment's service wrapper.
//   normal   the stop routine ends the main routine, which prints its arguments
//   stop5    the stop routine returns 5 (and ends the main routine)
//   unknown  the main routine gets control 999, then ends
//   nostop, nomain: the wrapper refuses; prints the exception's code
// The service name is "qvprobe"; TRACE sets flag 0x40.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kobj/kobj.h"
#include "qvattach/bzvservice.h"

namespace {
kobj::Event* done = nullptr;
std::string mode;

int mainRoutine(int argc, char** argv) {
    std::string args = "ARGS";
    for (int i = 0; i < argc; ++i) args += std::string(" ") + argv[i];
    std::printf("%s\nRUNNING\n", args.c_str());
    std::fflush(stdout);
    if (mode == "unknown") {
        BZVService::ControlHandler(999);
        return 0;
    }
    done->wait(60000);
    return 0;
}

unsigned long stopRoutine(unsigned long) {
    done->signal();
    return mode == "stop5" ? 5 : 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    mode = argv[1];
    done = new kobj::Event;
    done->create(nullptr, {});
    done->reset();
    const uint32_t trace = argc > 2 && std::strcmp(argv[2], "TRACE") == 0 ? static_cast<uint32_t>(BZV_SVC_TRACE) : 0u;
    const uint32_t flags = BZV_SVC_STOP_UNTHREADED | trace;
    try {
        BZVService service(mode == "nomain" ? nullptr : mainRoutine, "qvprobe", "ZIBOL", "ZIB1", flags,
                           mode == "nostop" ? nullptr : stopRoutine, nullptr, nullptr, nullptr);
    } catch (const BZVSvcException& e) {
        std::printf("REFUSED %d\n", e.code);
        return 1;
    }
    std::printf("STOPPED\n");
    return 0;
}
