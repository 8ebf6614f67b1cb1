// A Vexline queue manager of the test's own: its folder under a fresh temporary
// home (QVHOME and QVCLNTAB set for this process and its children), a free port
// in the client table, the queues defined from a list. Stopped or killed at the
// end.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace zibol::test {

class QueueManager {
public:
    // defs: qvadmin command lines run after the first start, e.g. "define local Q1",
    // "define alias A1 Q1", "dlq DLQ", "trigger Q1 INITQ PROC".
    explicit QueueManager(const std::string& name, const std::vector<std::string>& defs = {},
                          long stopGraceMs = 10000);
    ~QueueManager();
    QueueManager(const QueueManager&) = delete;
    QueueManager& operator=(const QueueManager&) = delete;

    const std::string& name() const { return name_; }
    const std::string& home() const { return home_; }
    int port() const { return port_; }

    // strqvm NAME; true once it accepts connections.
    bool start();
    // qvadmin NAME args...; the exit status in *status when given, its output returned.
    std::string admin(const std::string& args, int* status = nullptr);
    // Asks it to stop, or SIGKILLs it; both return once the process has ended.
    bool stop();
    bool kill();
    pid_t pid() const;
    bool running() const;

private:
    bool waitEnded(int ms);
    std::string name_, home_;
    int port_ = 0;
};

}  // namespace zibol::test
