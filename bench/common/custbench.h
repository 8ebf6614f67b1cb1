// The largest routing customization of the customization benchmarks: 1024
// names (the field MTYPE, 1014 queues and the nine built-in ones) and 4096
// routing records of four conditions each, as a routing file for custimpt.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "benchproc.h"
#include "benchrun.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace custbench {

constexpr int kQueues = 1014;   // with the field and the nine built-in queues: 1024 names
constexpr int kWiderSets = 31;  // sets of four targets; the others have three

// The file: one source set per queue, each target with four conditions. With
// the built-in queues' default entries the table holds 4096 records.
inline std::string routingFile() {
    std::string f = "Names_Table = (\n   Field = (\n      Name = \"MTYPE\"\n      Start_Tag = \":2:\"\n"
                    "      Length = \"3\"\n      Message_Part = \"SWIFT TEXT\"\n      Datatype = \"TEXT\"\n   )\n";
    char name[16];
    for (int i = 0; i < kQueues; ++i) {
        snprintf(name, sizeof name, "Q%04d", i);
        f += std::string("   Queue = (\n      Name = \"") + name + "\"\n      Purpose_Group = \"USER QUEUES\"\n   )\n";
    }
    f += ")\nRouting_Conditions = (\n";
    for (int s = 0; s < kQueues; ++s) {
        snprintf(name, sizeof name, "Q%04d", s);
        f += std::string("   Messages_from_Queue = (\n      Source_Queue = \"") + name + "\"\n";
        int targets = s < kWiderSets ? 4 : 3;
        for (int t = 1; t <= targets; ++t) {
            snprintf(name, sizeof name, "Q%04d", (s + t) % kQueues);
            f += "      Target_Queue_" + std::to_string(t) + " = (\n         Queue_Name = \"" + name + "\"\n";
            for (int c = 1; c <= 4; ++c) {
                f += "         Condition" + std::to_string(c) +
                     " = (\n            Field = \"MTYPE\"\n            Operator = \" = \"\n"
                     "            Value = \"\"10" + std::to_string(c) + "\"\"\n         )\n";
                f += c < 4 ? "         Concatenation = \" and \"\n" : "         Further_Routing = \"NO\"\n";
            }
            f += "      )\n";
        }
        f += "   )\n";
    }
    return f + ")\n";
}

// The command line of the customization benchmarks, "-k" (keep the run
// folder) alone: -1 to go on with *keep set, else the exit code after
// --help or a refused line. Going on, the installation and the keeping are
// set for the instance to come.
inline int keepOption(int argc, char** argv, const char* usage, bool* keep) {
    *keep = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    int c;
    while ((c = getopt(argc, argv, "k")) != -1) {
        if (c != 'k') {
            std::fputs(usage, stderr);
            return 2;
        }
        *keep = true;
    }
    if (optind < argc) benchproc::refuseArguments(usage, (std::string("unexpected argument ") + argv[optind]).c_str());
    setenv("QRX_PATH", benchproc::installation().c_str(), 1);
    if (*keep) setenv("ZIBOL_KEEP_TEST_DIRS", "1", 1);
    return -1;
}

// A fresh running instance whose folder is the current directory, with the
// largest routing file written into it as "big.ROU".
struct Site {
    zibol::test::Instance inst;
    zibol::test::RunningInstance running{inst};
    std::string dir = inst.root();

    explicit Site(bool keep) {
        if (!keep) benchproc::removeRunFolderAtEnd(dir);
        if (chdir(dir.c_str()) != 0) benchproc::die("cannot work in " + dir);
        if (std::string why = running.start(); !why.empty()) benchproc::die(why);
        std::ofstream(dir + "/big.ROU") << routingFile();
    }
};

// Runs a program of the instance in dir, with wrap (a command such as
// "strace -c -f -o FILE", or null) in front of it: its time in seconds, or a
// failure with its output.
inline double timed(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                    const char* wrap = nullptr) {
    using namespace std::chrono_literals;
    std::vector<std::string> shell = {"-c", std::string("cd \"$1\" && shift && exec ") + (wrap ? wrap : "") +
                                                " \"$@\" 2>&1 </dev/null",
                                      "sh", dir, zibol::test::RunningInstance::program(program)};
    shell.insert(shell.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    zibol::test::Child child("/bin/sh", shell);
    int status = 0;
    if (!child.wait(600s, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        benchproc::die(program + " failed:\n" + child.output().substr(0, 4000));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace custbench
