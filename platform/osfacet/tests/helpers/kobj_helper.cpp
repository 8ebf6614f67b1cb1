// Second process for the kernel-object tests: takes, holds, waits on and opens
// named objects as told by its arguments, reports on stdout, and takes further
// orders ("close", "exit") from stdin. "as <user> ..." first drops to that user.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "basetool/reslock.h"
#include "osfacet/kernelobj.h"

namespace {

long long monoMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The next order from the test; "" at the end of input.
std::string order() {
    char buf[256];
    if (!std::fgets(buf, sizeof buf, stdin)) return "";
    buf[strcspn(buf, "\r\n")] = 0;
    return buf;
}

[[noreturn]] void holdForever() {
    while (true) std::this_thread::sleep_for(std::chrono::seconds(60));
}

bool dropTo(const char* user) {
    passwd* pw = getpwnam(user);
    if (!pw) return false;
    return initgroups(user, pw->pw_gid) == 0 && setresgid(pw->pw_gid, pw->pw_gid, pw->pw_gid) == 0 &&
           setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid) == 0;
}

int run(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    auto arg = [&](int i) -> const char* { return i < argc ? argv[i] : ""; };

    if (cmd == "as") {
        if (!dropTo(arg(2))) {
            say("drop failed");
            return 2;
        }
        return run(argc - 2, argv + 2);
    }
    if (cmd == "create-hold") {  // <event> <shm>: create both, fill the segment, hold until killed
        QRXOSEventSema e;
        QRXOSNamedSharedMemory s;
        long rc = e.createLocale(arg(2));
        auto* p = static_cast<unsigned char*>(s.create(arg(3), 4096));
        if (p) std::memset(p, 0xAB, 4096);
        say("ready " + std::to_string(rc) + " " + std::to_string(p ? 0 : s.getLastError()));
        holdForever();
    }
    if (cmd == "open-hold") {  // <event> <shm>: open both, close on "close"
        QRXOSEventSema e;
        QRXOSNamedSharedMemory s;
        long rc = e.open(arg(2));
        void* p = s.open(arg(3));
        say("opened " + std::to_string(rc) + " " + std::to_string(p ? 0 : s.getLastError()));
        while (order() != "close") {
        }
        e.close();
        s.close();
        say("closed");
        order();
        return 0;
    }
    if (cmd == "wait-event") {  // <event> <timeout>: open, wait, report result and the time
        QRXOSEventSema e;
        long rc = e.open(arg(2));
        if (rc != 0) {
            say("open " + std::to_string(rc));
            return 1;
        }
        say("waiting");
        rc = e.wait(std::atol(arg(3)));
        say("woke " + std::to_string(rc) + " " + std::to_string(monoMs()));
        return 0;
    }
    if (cmd == "sem-request") {  // <semaphore> <timeout>
        QRXOSSemaphore s;
        long rc = s.open(arg(2));
        if (rc != 0) {
            say("open " + std::to_string(rc));
            return 1;
        }
        say("waiting");
        rc = s.request(std::atol(arg(3)));
        say("got " + std::to_string(rc));
        order();
        return 0;
    }
    if (cmd == "mutex-take-hang") {  // <mutex>: own it, then hang until killed
        QRXOSMutex m;
        long rc = m.open(arg(2));
        if (rc == 0) rc = m.request();
        say("owned " + std::to_string(rc));
        holdForever();
    }
    if (cmd == "ressem-take-hang") {  // <resource semaphore>: take its unit, hang until killed
        QRXOSResourceSema r;
        long rc = r.open(arg(2));
        if (rc == 0) rc = r.request(1000);
        say("taken " + std::to_string(rc));
        holdForever();
    }
    if (cmd == "ressem-loop") {  // <resource semaphore>: take and give its unit until killed
        QRXOSResourceSema r;
        long rc = r.open(arg(2));
        say("looping " + std::to_string(rc));
        while (rc == 0) {
            if (r.request(-1) == 0) r.clear();
        }
        return 1;
    }
    if (cmd == "reslock") {  // <name>: take the named lock; "release" ends it, or be killed
        say("trying");
        auto* lock = new QRXResourceLock(arg(2));
        say("locked " + std::to_string(lock->checkLocked()));
        if (order() == "release") {
            delete lock;
            say("released");
        }
        holdForever();
    }
    if (cmd == "open") {  // <kind> <name>: one open, its result
        std::string kind = arg(2);
        long rc;
        if (kind == "event") {
            QRXOSEventSema e;
            rc = e.open(arg(3));
        } else if (kind == "ressem") {
            QRXOSResourceSema r;
            rc = r.open(arg(3));
        } else if (kind == "sem") {
            QRXOSSemaphore s;
            rc = s.open(arg(3));
        } else if (kind == "mutex") {
            QRXOSMutex m;
            rc = m.open(arg(3));
        } else {
            QRXOSNamedSharedMemory s;
            rc = s.open(arg(3)) ? 0 : s.getLastError();
            s.close();
        }
        say("open " + std::to_string(rc));
        return 0;
    }
    say("usage: kobj_helper [as <user>] <command> ...");
    return 2;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
