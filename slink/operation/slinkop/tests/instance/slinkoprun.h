// What the running-instance suites of slinkop share: the operator account
// under nss_wrapper, and the simulated network behind the X.25 link table
// that the daemon hands to slinkgpa and slinkgpa to the engine.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/running.h"

namespace slotest {

inline const char kNssWrapper[] = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
inline const char kCloseAndEnd[] = "close 101\nexpect ask 8904\nanswer \"Yes\"\nexpect end\n";

// Why the suites cannot run here, or empty.
inline std::string skipReason() {
    if (access(kNssWrapper, R_OK) != 0) return "nss_wrapper (package libnss-wrapper) is not installed";
#if defined(__SANITIZE_ADDRESS__)
    return "nss_wrapper cannot run under AddressSanitizer";
#endif
    return "";
}

// Starts swiftsim and writes the link table naming it for each link name
// (set as QRX_X25_LINKS); null when the simulator does not listen.
inline std::unique_ptr<zibol::test::Child> startNetwork(const zibol::test::Instance& inst,
                                                         const std::vector<std::string>& linkNames) {
    using namespace std::chrono_literals;
    auto sim = std::make_unique<zibol::test::Child>(zibol::test::helperPath("swiftsim"), std::vector<std::string>{"0"});
    if (!sim->waitForOutput("LISTEN port=", 10s)) return nullptr;
    const std::string out = sim->output();
    const int port = std::atoi(out.c_str() + out.find("port=") + 5);
    const std::string links = inst.root() + "/x25links";
    std::ofstream table(links);
    for (const std::string& name : linkNames) table << name << " 127.0.0.1 " << port << " 0 1024 2 123456789012\n";
    setenv("QRX_X25_LINKS", links.c_str(), 1);
    return sim;
}

// The operator's account (passwd and group files for nss_wrapper) and home
// directory; the home directory.
inline std::string writeOperatorAccount(const zibol::test::Instance& inst) {
    const std::string home = inst.root() + "/home/operator1";
    std::filesystem::create_directories(home);
    std::ofstream(inst.root() + "/passwd") << "operator1:x:0:0:Operator One:" << home << ":/bin/sh\n";
    std::ofstream grp(inst.root() + "/group");
    grp << "root:x:0:\n";
    for (const char* name : {"zibolsys", "zibollpp"})
        if (const group* g = getgrnam(name)) grp << name << ":x:" << g->gr_gid << ":\n";
    return home;
}

}  // namespace slotest
