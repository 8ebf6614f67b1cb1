// Test support for programs on the GUI kit: runs a program headless
// (QT_QPA_PLATFORM=offscreen) with a script, waits for its end and hands back
// its exit status and transcript.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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

// A program started with a script that the test follows while it runs.
struct GuiProcess {
    zibol::test::Child child;
    std::string transcriptPath;
    std::string transcript() const { return readText(transcriptPath); }
};

// The environment of a scripted program: offscreen, the script and the
// transcript, a runtime folder in dir.
inline std::vector<std::string> guiEnv(const std::string& dir, const std::string& script,
                                       const std::string& transcript, std::vector<std::string> env) {
    // The script's steps follow each other as soon as the program has handled
    // the last one, unless the test or its environment sets a pause.
    bool paced = std::getenv("QRX_GUI_SCRIPT_STEP_MS") != nullptr;
    for (const std::string& e : env) paced = paced || e.rfind("QRX_GUI_SCRIPT_STEP_MS=", 0) == 0;
    if (!paced) env.push_back("QRX_GUI_SCRIPT_STEP_MS=0");
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QRX_GUI_SCRIPT=" + script);
    env.push_back("QRX_GUI_TRANSCRIPT=" + transcript);
    std::string runtime = dir + "/xdg-runtime";
    mkdir(runtime.c_str(), 0700);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    return env;
}

// Writes script into dir/<name>.script and starts program with it; the
// transcript goes to dir/<name>.transcript.
inline GuiProcess startGui(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                           const std::string& name, const std::string& script, std::vector<std::string> env = {}) {
    std::string scriptPath = dir + "/" + name + ".script";
    GuiProcess p;
    p.transcriptPath = dir + "/" + name + ".transcript";
    writeText(scriptPath, script);
    p.child = zibol::test::Child(program, args, guiEnv(dir, scriptPath, p.transcriptPath, std::move(env)));
    return p;
}

// Starts program (the main menu, or what runs it) with a script for it and
// for each program it starts: dir/<name>.script per name of scripts, the
// transcripts dir/<name>.transcript ("%p" in the settings is the program's
// name); the GuiProcess follows the first.
inline GuiProcess startGuiSession(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& dir,
                                  const std::vector<std::pair<std::string, std::string>>& scripts,
                                  std::vector<std::string> env = {}) {
    for (const auto& [name, script] : scripts) writeText(dir + "/" + name + ".script", script);
    GuiProcess p;
    if (!scripts.empty()) p.transcriptPath = dir + "/" + scripts.front().first + ".transcript";
    p.child = zibol::test::Child(program, args, guiEnv(dir, dir + "/%p.script", dir + "/%p.transcript", std::move(env)));
    return p;
}

// Waits for the end of a started program.
inline GuiRun finishGui(GuiProcess& p, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    GuiRun run;
    int status = 0;
    if (p.child.wait(timeout, &status) && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.output = p.child.output();
    run.transcript = p.transcript();
    return run;
}

// Runs program with script to its end.
inline GuiRun runGui(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                     const std::string& name, const std::string& script, std::vector<std::string> env = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    GuiProcess p = startGui(program, args, dir, name, script, std::move(env));
    return finishGui(p, timeout);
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
