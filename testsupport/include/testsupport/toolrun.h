// Runs a console program of the installation to its end, for tests of tools
// that print their results and end with a code.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/running.h"

namespace zibol::test {

struct ToolRun {
    int status = -1;  // exit status; -1 when it did not end by itself in time
    std::string out;  // what it wrote on standard output
};

// name is a program of $QRX_PATH/bin or a path; env entries ("NAME=value") are
// added to this process's environment.
inline ToolRun runTool(const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}) {
    const std::string program = name.find('/') == std::string::npos ? RunningInstance::program(name) : name;
    Child child(program, args, env);
    ToolRun r;
    int status = 0;
    if (child.wait(std::chrono::seconds(30), &status) && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = child.output();
    return r;
}

}  // namespace zibol::test
