// REXX procedures of a test, run under the regina interpreter (the build with
// the shared library, which loads function packages) with the packages of
// $QRX_PATH/lib. A procedure reports on its standard output; the prelude gives
// it "call try label, statement", which runs the statement and says
// "label valid <result>" or, for a condition it raises, "label error <rc>".
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/child.h"

namespace zibol::test {

struct RexxRun {
    std::string output;
    bool ended = false;   // the interpreter ended by itself
    int exitCode = -1;    // its exit code when it did (not a signal)
};

inline const char* const kRexxTry =
    "exit 0\n"
    "try:\n"
    "  parse arg tryLabel, tryStatement\n"
    "  signal on syntax name tryError\n"
    "  interpret tryStatement\n"
    "  if symbol('RESULT') = 'VAR' then say tryLabel 'valid' result\n"
    "  else say tryLabel 'valid'\n"
    "  return\n"
    "tryError:\n"
    "  say tryLabel 'error' rc\n"
    "  return\n";

// Writes the procedure (body, then "exit 0" and the try routine) as
// dir/name.rexx and runs it; env entries are added to the environment.
inline RexxRun runRexx(const std::string& dir, const std::string& name, const std::string& body,
                       const std::vector<std::string>& env = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
#ifdef ZIBOL_REGINA
    const std::string regina = ZIBOL_REGINA;
#else
    const std::string regina = "/usr/bin/regina";
#endif
    const std::string file = dir + "/" + name + ".rexx";
    std::ofstream(file) << body << "\n" << kRexxTry;
    const char* root = std::getenv("QRX_PATH");
    std::vector<std::string> all = {"LD_LIBRARY_PATH=" + std::string(root != nullptr ? root : ".") + "/lib"};
    all.insert(all.end(), env.begin(), env.end());
#if defined(__SANITIZE_ADDRESS__)
    // The interpreter is not instrumented but loads instrumented packages: the
    // sanitizer runtimes of this program go first into it.
    std::string runtimes;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t at = line.find('/');
        if (at == std::string::npos) continue;
        const std::string path = line.substr(at);
        if ((path.find("/libasan.so") != std::string::npos || path.find("/libubsan.so") != std::string::npos) &&
            runtimes.find(path) == std::string::npos)
            runtimes = path.find("/libasan.so") != std::string::npos ? path + (runtimes.empty() ? "" : ":") + runtimes
                                                                     : runtimes + (runtimes.empty() ? "" : ":") + path;
    }
    std::string preload = "LD_PRELOAD=" + runtimes;
    for (auto it = all.begin(); it != all.end();)
        if (it->rfind("LD_PRELOAD=", 0) == 0) {
            preload += ":" + it->substr(11);
            it = all.erase(it);
        } else {
            ++it;
        }
    all.push_back(preload);
    all.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
#endif
    Child child(regina, {file}, all);
    RexxRun run;
    int status = 0;
    if (child.wait(timeout, &status)) {
        run.ended = WIFEXITED(status);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.output = child.output();
    return run;
}

// Whether the output holds the whole line.
inline bool saidLine(const std::string& output, const std::string& line) {
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace zibol::test
