// inheritchild FD: opens the inherited event FD and prints its state, then
// waits for it and prints its state again.
#include <cstdio>
#include <cstdlib>

#include "kobj/kobj.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    kobj::Event e;
    if (e.openInherited(std::atoi(argv[1])) != kobj::Rc::Ok) {
        std::printf("NOTOPEN\n");
        return 1;
    }
    std::printf("%s\n", e.isSignaled() ? "SIGNALLED" : "CLEAR");
    std::fflush(stdout);
    if (e.wait(30000) != kobj::Rc::Ok) return 1;
    std::printf("AFTERWAIT %s\n", e.isSignaled() ? "SIGNALLED" : "CLEAR");
    return 0;
}
