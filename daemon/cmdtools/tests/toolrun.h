// Running the system command tools in tests: the path of a tool in the build
// tree's bin/ and one run with a bounded wait, its exit status and its output.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace zibol::test {

// The tools are built into bin/, beside the tests/ folder of the helpers.
inline std::string toolPath(const std::string& tool) {
    return (std::filesystem::path(helperPath(tool)).parent_path().parent_path() / "bin" / tool).string();
}

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not end normally
    std::string out;  // standard output
};

// Runs tool with args (and extra environment entries) to its end, waiting at
// most timeout.
inline ToolRun runTool(const std::string& tool, const std::vector<std::string>& args = {},
                       const std::vector<std::string>& env = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(150)) {
    Child child(toolPath(tool), args, env);
    ToolRun r;
    int status = 0;
    if (!child.wait(timeout, &status)) {
        ADD_FAILURE() << tool << " did not end";
        return r;
    }
    r.out = child.output();
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

inline bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace zibol::test
