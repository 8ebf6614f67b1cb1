// Test support for programs on the GUI kit: runs a program headless
// (QT_QPA_PLATFORM=offscreen) with a script, waits for its end and hands back
// its exit status and transcript.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/child.h"

namespace guitest {

struct GuiRun {
    int status = -1;  // exit status; -1 when it did not end in time or was killed
    std::string transcript;
    std::string output;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Writes script into dir/<name>.script and runs program with it; the
// transcript goes to dir/<name>.transcript.
inline GuiRun runGui(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                     const std::string& name, const std::string& script, std::vector<std::string> env = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::string scriptPath = dir + "/" + name + ".script";
    std::string transcriptPath = dir + "/" + name + ".transcript";
    writeText(scriptPath, script);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QRX_GUI_SCRIPT=" + scriptPath);
    env.push_back("QRX_GUI_TRANSCRIPT=" + transcriptPath);
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    zibol::test::Child child(program, args, env);
    GuiRun run;
    int status = 0;
    if (child.wait(timeout, &status) && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.output = child.output();
    run.transcript = readText(transcriptPath);
    return run;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// How many transcript lines begin with prefix.
inline int countLines(const std::string& transcript, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines(transcript)) n += l.rfind(prefix, 0) == 0;
    return n;
}

// True when each of wanted begins some line, in this order.
inline bool inOrder(const std::string& transcript, const std::vector<std::string>& wanted) {
    std::vector<std::string> all = lines(transcript);
    size_t at = 0;
    for (const std::string& w : wanted) {
        while (at < all.size() && all[at].rfind(w, 0) != 0) ++at;
        if (at == all.size()) return false;
        ++at;
    }
    return true;
}

}  // namespace guitest
