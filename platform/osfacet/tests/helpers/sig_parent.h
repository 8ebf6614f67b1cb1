// Test side of the signal tests: a signal object of the test process in the
// test's own instance (made after the instance has set QRX_OBJ_DIR), which
// records every signal it is told to handle, and the start of sig_child.
#pragma once

#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osfacet/signals.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace sigtest {

using namespace std::chrono_literals;

struct Received {
    int number;
    long sender;
    std::thread::id thread;
    long long atMs;
};

class Recorder {
public:
    Recorder() : sig_(std::make_unique<QRXOSSignal>()) { current() = this; }
    ~Recorder() {
        {
            // A handler still running on the reader thread must not touch the object.
            std::lock_guard<std::mutex> g(lock_);
            closing_ = true;
        }
        sig_.reset();
        current() = nullptr;
    }

    QRXOSSignal& sig() { return *sig_; }
    long handle(int number) { return sig_->signal(number, &Recorder::onSignal); }

    std::vector<Received> all() {
        std::lock_guard<std::mutex> g(lock_);
        return seen_;
    }
    int count(int number) {
        int n = 0;
        for (const Received& r : all()) n += r.number == number;
        return n;
    }
    // Waits until at least n signals of that number have arrived.
    bool waitFor(int number, std::chrono::milliseconds timeout, int n = 1) {
        return zibol::test::waitUntil([&] { return count(number) >= n; }, timeout);
    }
    Received first(int number) {
        for (const Received& r : all())
            if (r.number == number) return r;
        return {-1, 0, {}, 0};
    }

    // Called by the handler before recording (on the reader thread).
    void (*onArrival)(int) = nullptr;

private:
    static Recorder*& current() {
        static Recorder* r = nullptr;
        return r;
    }
    static void onSignal(int n) {
        Recorder* r = current();
        if (!r) return;
        if (r->onArrival) r->onArrival(n);
        std::lock_guard<std::mutex> g(r->lock_);
        if (r->closing_) return;
        r->seen_.push_back({n, r->sig_->wait(), std::this_thread::get_id(), zibol::test::nowMs()});
    }

    std::unique_ptr<QRXOSSignal> sig_;
    std::mutex lock_;
    bool closing_ = false;
    std::vector<Received> seen_;
};

// Starts sig_child with this process as its "QRX_PPID" (unless env sets it) and
// waits for its "ready" line.
inline zibol::test::Child startChild(std::vector<std::string> env = {}) {
    bool hasPpid = false;
    for (const auto& e : env) hasPpid = hasPpid || e.rfind("QRX_PPID=", 0) == 0;
    if (!hasPpid) env.push_back("QRX_PPID=" + std::to_string(getpid()));
    zibol::test::Child c(zibol::test::helperPath("sig_child"), {}, env);
    c.waitForOutput("ready", 5s);
    return c;
}

inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Sends a command and waits for one more line with answer than before.
inline bool command(zibol::test::Child& c, const std::string& line, const std::string& answer) {
    size_t before = occurrences(c.output(), answer);
    c.send(line);
    return zibol::test::waitUntil([&] { return occurrences(c.output(), answer) > before; }, 5s);
}

}  // namespace sigtest
