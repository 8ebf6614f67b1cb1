// Test helper: installs the trap handler and crashes the way argv[1] says
// (argv[2], when given, names the trap file through a second construction).
// "wait-<kind>" first prints "ready" and waits for a line on standard input, so
// that a test can release several crashes at the same moment.
#include "traphndl/traphndl.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build: the fault belongs to the trap handler under test, so the
// sanitizer's own fault handling stays out of the way.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
#endif

namespace {

volatile int zero = 0;
volatile int seven = 7;
volatile int depthLimit = 1 << 30;  // far beyond any stack
int* volatile nowhere = nullptr;

__attribute__((noinline)) void writeThroughNull() {
    std::printf("crash-function %p\n", reinterpret_cast<void*>(&writeThroughNull));
    std::fflush(stdout);
    *nowhere = 1;
}

__attribute__((noinline)) int divideByZero() { return seven / zero; }

__attribute__((noinline)) int recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth >= depthLimit) return pad[0];
    return recurse(depth + 1) + pad[0];
}

void jumpNowhere() {
    auto* fn = reinterpret_cast<void (*)()>(static_cast<uintptr_t>(0x10));
    fn();
}

// A handler the program had before the trap handler was installed.
void earlierHandler(int) {
    const char text[] = "earlier handler\n";
    ssize_t n = write(1, text, sizeof(text) - 1);
    (void)n;
    _exit(7);
}

}  // namespace

int main(int argc, char** argv) {
    struct rlimit noCore = {0, 0};  // the tests crash on purpose; no core files
    setrlimit(RLIMIT_CORE, &noCore);
    std::string kind = argc > 1 ? argv[1] : "null";
    if (kind == "chained") std::signal(SIGSEGV, earlierHandler);

    QRXTrapHandler handler;
    if (argc > 2) QRXTrapHandler renamed(argv[2]);

    if (kind.rfind("wait-", 0) == 0) {
        kind = kind.substr(5);
        std::printf("ready\n");
        std::fflush(stdout);
        char line[16];
        if (std::fgets(line, sizeof(line), stdin) == nullptr) return 2;
    }
    if (kind == "null" || kind == "chained") writeThroughNull();
    if (kind == "divide") return divideByZero();
    if (kind == "illegal") __builtin_trap();
    if (kind == "abort") std::abort();
    if (kind == "overflow") return recurse(0);
    if (kind == "nomodule") jumpNowhere();
    if (kind == "thread") {
        std::thread worker([] {
            std::printf("thread %ld\n", static_cast<long>(syscall(SYS_gettid)));
            writeThroughNull();
        });
        worker.join();
    }
    return 3;
}
