// eventchild FD: opens the event its parent handed down and prints whether it
// is signalled, twice, with a wait of time-out 0 between.
#include <cstdio>
#include <cstdlib>

#include "kobj/kobj.h"
#include "qvattach/bzvos.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int32_t error = 0;
    void* e = BZVOS::OpenInheritedEvent(std::atoi(argv[1]), &error);
    if (!e) {
        std::printf("NOTOPEN %d\n", error);
        return 1;
    }
    auto* event = static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(e));
    const bool first = event->isSignaled();
    const bool waited = event->wait(0) == kobj::Rc::Ok;
    std::printf("%s %s\n", first ? "SIGNALLED" : "CLEAR", waited && event->isSignaled() ? "SIGNALLED" : "CLEAR");
    BZVOS::CloseEvent(e);
    return 0;
}
