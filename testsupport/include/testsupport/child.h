// Child processes for tests: started with an argument vector, always reaped,
// every wait bounded.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zibol::test {

class Child {
public:
    Child() = default;
    // Starts program with args (argv[0] is the program itself); the environment
    // is the current one plus extraEnv ("NAME=value" entries override).
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& extraEnv = {});
    ~Child();  // kills (SIGKILL) and reaps a child that still runs
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits for the end; true with the wait status when it ended in time.
    bool wait(std::chrono::milliseconds timeout, int* status = nullptr);
    void kill(int sig);
    // Everything the child wrote to its standard output so far (stdout is a pipe).
    std::string output();
    // Reads stdout until a line containing text appears (true), or the
    // time-out passes or stdout ends without it (false).
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    // Writes a line to the child's standard input.
    void send(const std::string& line);

private:
    void drain(int timeoutMs);
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffered_;
    bool reaped_ = false;
};

// The living processes below this test process: its children, theirs, and
// the orphans that came to it as their subreaper (see adoptDescendants).
std::vector<pid_t> descendants();

// Makes this process the subreaper of every process it starts, so that a
// process whose parent ended stays below it and is found by descendants(); a
// fault of this process (a test that went on after a failed assertion in a
// helper) then ends those processes before it takes its course. Once per
// process; the instance of a test calls it.
void adoptDescendants();

// Kills (SIGKILL) and reaps every process below this one.
void killDescendants();

}  // namespace zibol::test
