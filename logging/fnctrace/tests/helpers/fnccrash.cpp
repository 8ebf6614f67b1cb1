// Test helper: a program with three active traced functions (two on the main
// thread, one on a second thread) that crashes in the innermost one, so that
// the trap handler writes the function trace into the trap file.
#include <atomic>
#include <csignal>
#include <thread>

#include "fnctrace/fnctrace.h"
#include "traphndl/traphndl.h"

namespace {

std::atomic<bool> otherReady{false};

void crash() {
    QRXFuncTrace trace("SLINK", "crashingFunction", __FILE__, __LINE__);
    raise(SIGSEGV);
}

}  // namespace

int main() {
    QRXTrapHandler handler("qrxtrap.log");
    std::thread other([] {
        QRXFuncTrace trace("ZUSYS", "otherThreadFn", __FILE__, __LINE__);
        otherReady = true;
        while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    while (!otherReady) std::this_thread::yield();
    QRXFuncTrace trace("API  ", "mainFunction", __FILE__, __LINE__);
    crash();
    other.join();
    return 0;
}
