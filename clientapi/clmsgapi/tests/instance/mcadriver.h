// The tests' side of clmsgdrv, the message server of the client message API
// tests: one driver process serves one user; each step sends one call and
// waits for its answer line.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace mcatest {

using namespace std::chrono_literals;

// One answer: the code and the named values (a name given several times, such
// as "queue", keeps each value in `all`).
struct Step {
    bool done = false;
    long rc = -1;
    std::map<std::string, std::string> values;
    std::multimap<std::string, std::string> all;
    std::string line;
    std::string operator[](const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? "" : it->second;
    }
};

class Driver {
public:
    explicit Driver(const std::vector<std::string>& env = {})
        : child_(zibol::test::helperPath("clmsgdrv"), {}, env) {
        ready_ = child_.waitForOutput("\nREADY ", 30s);
        if (ready_) {
            const std::string out = child_.output();
            pid_ = std::atoi(out.c_str() + out.find("READY ") + 6);
        }
    }

    // Lets the driver end by itself (it signs off from the daemon); a driver
    // that does not is killed.
    ~Driver() {
        if (child_.started()) {
            child_.send("quit");
            child_.wait(10s);
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    Step step(const std::string& line, std::chrono::milliseconds timeout = 60s) {
        return answer(send(line), timeout);
    }
    // A call sent without waiting for its answer: the mark that answer() waits for.
    std::string send(const std::string& line) {
        child_.send(line);
        return "\nR " + std::to_string(++n_) + " ";
    }
    // The answer of a call sent before (not done when it did not come in time).
    Step answer(const std::string& mark, std::chrono::milliseconds timeout = 60s) {
        Step s;
        if (!child_.waitForOutput(mark, timeout)) return s;
        const std::string out = child_.output();
        const size_t at = out.find(mark) + 1;
        s.line = out.substr(at, out.find('\n', at) - at);
        s.done = true;
        size_t pos = 0;
        while (pos != std::string::npos) {
            const size_t next = s.line.find('\t', pos);
            const std::string field = s.line.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            const size_t eq = field.find('=');
            if (eq != std::string::npos) {
                const std::string name = field.substr(0, eq), value = field.substr(eq + 1);
                s.values[name] = value;
                s.all.emplace(name, value);
            }
            pos = next == std::string::npos ? next : next + 1;
        }
        s.rc = s.values.count("rc") ? std::atol(s.values["rc"].c_str()) : -1;
        return s;
    }
    long rc(const std::string& line) { return step(line).rc; }

    // The message server's start: the daemon API (signed on, so that the
    // library may register the local client's resource) and MCAInitServer.
    bool serve() { return rc("open") == 0 && rc("dsignon clmsgdrv") == 0 && rc("init") == 0; }

    bool ready() const { return ready_; }
    int pid() const { return pid_; }
    // Kills the driver and waits until it has ended.
    bool kill() {
        ::kill(pid_, SIGKILL);
        return child_.wait(10s);
    }
    zibol::test::Child& child() { return child_; }

private:
    zibol::test::Child child_;
    bool ready_ = false;
    int pid_ = 0;
    int n_ = 0;
};

}  // namespace mcatest
