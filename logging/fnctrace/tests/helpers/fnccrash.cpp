// Test helper: a program with three active traced functions (two on the main
// thread, one on a second thread) that crashes in the innermost one, so that
// the trap handler writes the function trace into the trap file.
#include <atomic>
#include <csignal>
#include <thread>

#include "fnctrace/fnctrace.h"
#include "traphndl/traphndl.h"

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build: the fault belongs to the trap handler under test, so the
// sanitizer's own fault handling stays out of the way.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
#endif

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
