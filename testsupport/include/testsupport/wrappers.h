// The test's own accounts and PAM service for tests that log users on through
// the real user and function management: nss_wrapper and pam_wrapper files
// under the instance folder, in which the test process's user is "zibol" with
// the system password given. Only the UFM process gets both wrappers (through
// preload_exec, see RunningOptions::programPaths); the test's own programs get
// the account wrapper alone, so that no process but the UFM process makes the
// per-process folders of pam_wrapper.
#pragma once

#include <dlfcn.h>
#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/running.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_init();
#endif

namespace zibol::test {

constexpr char kNssWrapper[] = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
constexpr char kPamWrapper[] = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
constexpr char kPamMatrix[] = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

// A value of LD_PRELOAD for libs. In a sanitizer build whose programs load
// AddressSanitizer's runtime as a shared library, that library comes first:
// the runtime refuses to start behind another preloaded library.
inline std::string preloadList(const std::string& libs) {
#if defined(__SANITIZE_ADDRESS__)
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&__asan_init), &info) != 0 && info.dli_fname != nullptr &&
        std::string(info.dli_fname).find("libasan") != std::string::npos)
        return std::string(info.dli_fname) + ":" + libs;
#endif
    return libs;
}

// The libraries of a process that logs on through the test's PAM service: the
// folder claim (testsupport/pamclaim), pam_wrapper and nss_wrapper.
inline std::string pamLibs() { return helperPath("pamclaim.so") + ":" + kPamWrapper + ":" + kNssWrapper; }
inline std::string pamPreload() { return preloadList(pamLibs()); }
// What a process that only needs the test's accounts preloads.
inline std::string nssPreload() { return preloadList(kNssWrapper); }

inline bool wrappersInstalled() {
    for (const char* f : {kNssWrapper, kPamWrapper, kPamMatrix})
        if (access(f, R_OK) != 0) return false;
    return true;
}

// A further account of the test: the same uid as "zibol" (who stays the name
// of the test's processes), its own name, system password and full name.
struct TestAccount {
    std::string name;
    std::string systemPassword;
    std::string fullName;
};

class TestAccounts {
public:
    // Writes the files under root (home: root/home) and sets in this process's
    // environment what the instance's processes inherit: the account files and
    // the PAM service for the UFM process. Unset again by the destructor.
    TestAccounts(const std::string& root, const std::string& systemPassword, const std::vector<TestAccount>& more = {})
        : root_(root) {
        home_ = root + "/home";
        std::filesystem::create_directories(home_);
        {
            std::ofstream passwd(root + "/passwd");
            passwd << "zibol:x:" << geteuid() << ":" << getegid() << ":ZIBOL:" << home_
                   << ":/bin/sh\nroot:x:0:0:root:/root:/bin/sh\n";
            for (const TestAccount& a : more)
                passwd << a.name << ":x:" << geteuid() << ":" << getegid() << ":" << a.fullName << ":" << home_
                       << ":/bin/sh\n";
        }
        {
            std::ofstream group(root + "/group");
            group << "root:x:0:\n";
            for (const char* name : {"zibolsys", "zibollpp"})
                if (const struct group* g = getgrnam(name)) group << name << ":x:" << g->gr_gid << ":zibol\n";
        }
        {
            std::ofstream passdb(root + "/passdb");
            passdb << "zibol:" << systemPassword << ":zibol\n";
            for (const TestAccount& a : more) passdb << a.name << ":" << a.systemPassword << ":zibol\n";
        }
        std::filesystem::create_directories(root + "/pam.d");
        std::ofstream(root + "/pam.d/zibol") << "auth required " << kPamMatrix << " passdb=" << root << "/passdb\n"
                                             << "account required " << kPamMatrix << " passdb=" << root << "/passdb\n"
                                             << "password required " << kPamMatrix << " passdb=" << root << "/passdb\n";
        for (const auto& [name, value] : variables()) setenv(name.c_str(), value.c_str(), 1);
    }
    ~TestAccounts() {
        for (const auto& [name, value] : variables()) unsetenv(name.c_str());
    }
    TestAccounts(const TestAccounts&) = delete;
    TestAccounts& operator=(const TestAccounts&) = delete;

    // The UFM process of the running instance runs through preload_exec.
    void useFor(RunningOptions& o) const {
        const std::string link = root_ + "/ufmprocs";
        if (!std::filesystem::exists(link)) std::filesystem::create_symlink(helperPath("preload_exec"), link);
        o.programPaths["ufmprocs"] = link;
    }
    // The environment of a program the test starts as the user "zibol".
    std::vector<std::string> programEnv() const {
        return {"LD_PRELOAD=" + nssPreload(), "HOME=" + home_};
    }
    const std::string& home() const { return home_; }

private:
    std::vector<std::pair<std::string, std::string>> variables() const {
        return {{"PRELOAD_EXEC_LIBS", pamPreload()},
                {"NSS_WRAPPER_PASSWD", root_ + "/passwd"},
                {"NSS_WRAPPER_GROUP", root_ + "/group"},
                {"PAM_WRAPPER", "1"},
                {"PAM_WRAPPER_SERVICE_DIR", root_ + "/pam.d"}};
    }

    std::string root_, home_;
};

}  // namespace zibol::test
