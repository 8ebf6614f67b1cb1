// Shared ground of the GUI tests of the logged-on users program: the test's
// own accounts (nss_wrapper), the refresh interval in the defaults file of
// the test's home directory, and runs of the program under the kit's script
// driver.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guikit/guirun.h"
#include "profilib/defaults.h"
#include "testsupport/child.h"
#include "testsupport/running.h"

namespace lgdfix {

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

struct Account {
    std::string id, fullName, password;
};

// passwd and group files for accounts (all of the test's own uid, home dir).
inline void writeAccounts(const std::string& root, const std::string& home, const std::vector<Account>& accounts) {
    std::filesystem::create_directories(home);
    std::ofstream passwd(root + "/passwd");
    for (const Account& a : accounts)
        passwd << a.id << ":x:" << geteuid() << ":" << getegid() << ":" << a.fullName << ":" << home << ":/bin/sh\n";
    std::ofstream group(root + "/group");
    group << "root:x:0:\n";
    for (const char* name : {"zibolsys", "zibollpp"})
        if (const struct group* g = getgrnam(name)) group << name << ":x:" << g->gr_gid << ":zibol\n";
    std::ofstream passdb(root + "/passdb");
    for (const Account& a : accounts)
        if (!a.password.empty()) passdb << a.id << ":" << a.password << ":zibol\n";
    std::filesystem::create_directories(root + "/pam.d");
    std::ofstream(root + "/pam.d/zibol") << "auth required " << kMatrix << " passdb=" << root << "/passdb\n"
                                         << "account required " << kMatrix << " passdb=" << root << "/passdb\n";
}

// The refresh interval in the defaults file of home ("LOUserOp", "Refresh"),
// written as the defaults library writes it.
inline bool writeInterval(const std::string& home, long seconds) {
    std::ofstream f(home + "/zblux.def", std::ios::binary);
    f << "DEFAULTS {\n   NAME[ZIBOL]\n   {LOUserOp:\n      {Refresh: " << seconds << "}\n   }\n}\n";
    return f.good();
}

// The interval kept in the defaults file of home, or -1.
inline long readInterval(const std::string& home) {
    const std::string path = home + "/zblux.def";
    long value = -1;
    if (OpenDefaultsFile(path.c_str(), 0) != 0) return -1;
    if (ReadDefaultsFile(0) == 0) {
        char** slots = QRXRCNewPtrArray(4, 32);
        if (QRXRCGetDefault("LOUserOp,Refresh", slots) > 0) value = std::atol(slots[0]);
        QRXRCFreePtrArray(slots);
    }
    CloseDefaultsFile();
    return value;
}

using zibol::test::count;

}  // namespace lgdfix
