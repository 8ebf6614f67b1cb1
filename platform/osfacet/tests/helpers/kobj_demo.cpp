// Two processes exchange a value through named shared memory and events:
//   kobj_demo writer <name> <value>   writes the value, signals, waits for a reader
//   kobj_demo reader <name>           waits for the value and prints it
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "osfacet/kernelobj.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kobj_demo writer <name> <value> | reader <name>\n");
        return 2;
    }
    std::string mode = argv[1], name = argv[2];
    std::string mem = name + "/Mem", ready = name + "/Ready", done = name + "/Done";
    QRXOSEventSema readyEvt, doneEvt;
    QRXOSNamedSharedMemory shm;

    if (mode == "writer" && argc >= 4) {
        // Events are made blocked before the segment appears, so a reader that
        // finds the segment also finds the events in their waiting state.
        if (readyEvt.createLocale(ready.c_str()) || readyEvt.set() || doneEvt.createLocale(done.c_str()) ||
            doneEvt.set()) {
            std::fprintf(stderr, "writer: events failed (%ld)\n", readyEvt.getLastError());
            return 1;
        }
        char* p = static_cast<char*>(shm.create(mem.c_str(), 256));
        if (!p) {
            std::fprintf(stderr, "writer: shared memory failed (%ld)\n", shm.getLastError());
            return 1;
        }
        std::strncpy(p, argv[3], 255);
        readyEvt.clear();
        long rc = doneEvt.wait(10000);
        shm.close();
        return rc == 0 ? 0 : 1;
    }
    if (mode == "reader") {
        char* p = nullptr;
        for (int i = 0; i < 100 && !p; ++i) {
            p = static_cast<char*>(shm.open(mem.c_str()));
            if (!p) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!p || readyEvt.open(ready.c_str()) || doneEvt.open(done.c_str()) || readyEvt.wait(5000)) {
            std::fprintf(stderr, "reader: no value from %s\n", name.c_str());
            return 1;
        }
        std::printf("read %s from %s\n", p, name.c_str());
        doneEvt.clear();
        shm.close();
        return 0;
    }
    std::fprintf(stderr, "usage: kobj_demo writer <name> <value> | reader <name>\n");
    return 2;
}
