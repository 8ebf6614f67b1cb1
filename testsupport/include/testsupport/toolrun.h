// Runs a console program of the installation to its end, for tests of tools
// that print their results and end with a code.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/running.h"

namespace zibol::test {

struct ToolRun {
    int status = -1;  // exit status; -1 when it did not end by itself in time
    std::string out;  // what it wrote on standard output
    std::string err;  // what it wrote on standard error (runToolIn only)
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

// The same with dir as working folder and standard error kept apart (in
// dir/stderr, read back into err); standard input is empty.
inline ToolRun runToolIn(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
                         std::chrono::seconds limit = std::chrono::seconds(120)) {
    const std::string err = dir + "/stderr";
    std::vector<std::string> shell = {"-c", "cd \"$1\" && err=$2 && shift 2 && exec \"$@\" 2>\"$err\" </dev/null", "sh",
                                      dir, err, name.find('/') == std::string::npos ? RunningInstance::program(name) : name};
    shell.insert(shell.end(), args.begin(), args.end());
    Child child("/bin/sh", shell);
    ToolRun r;
    int status = 0;
    if (child.wait(limit, &status) && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = child.output();
    std::ifstream in(err, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    r.err = text.str();
    return r;
}

}  // namespace zibol::test
