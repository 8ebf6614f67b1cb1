// Test helper: mq_locker <queue name>
// Takes the queue's lock and leaves the segment as a send would that was cut
// off halfway (three map blocks marked, no entry written), prints "HOLDING" and
// waits to be killed with the lock held.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "osfacet/kernelobj.h"
#include "osfacet/msgqueue.h"

int main(int argc, char** argv) {
    if (argc < 2) return 99;
    std::string name = argv[1];
    QRXOSNamedSharedMemory segment;
    auto* s = static_cast<MsgQueueSegment*>(segment.open((name + "/SharedMem").c_str()));
    QRXOSMutex lock;
    if (!s || lock.open((name + "/QueueSema").c_str()) != 0 || lock.request() != 0) {
        std::printf("FAILED\n");
        return 1;
    }
    std::memset(s->blockMap, '1', 3);
    std::printf("HOLDING\n");
    std::fflush(stdout);
    for (;;) pause();
}
