// svcadmin on a unit folder of the test's own with a systemctl that answers
// from files, and an event-source folder of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/running.h"
#include "testsupport/toolrun.h"
#include "testsupport/wrappers.h"

namespace {

namespace fs = std::filesystem;
using zibol::test::runTool;
using zibol::test::ToolRun;

void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

using zibol::test::slurp;

const char kBanner[] = "\nService installation and administration tool.\n \n";

class Svcadmin : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zibol-svcadmin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* d : {"units", "run", "fake", "etc"}) fs::create_directories(root_ + "/" + d);
        put(root_ + "/fake/systemctl",
            "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$*\" >> \"$d/calls\"\n"
            "case \"$1\" in\n"
            "show) cat \"$d/$3\" 2>/dev/null; exit 0;;\n"
            "is-enabled) [ -f \"$d/enabled\" ] && echo enabled && exit 0; echo disabled; exit 1;;\n"
            "enable) touch \"$d/enabled\"; exit 0;;\n"
            "disable) rm -f \"$d/enabled\"; exit 0;;\n"
            "start) echo active > \"$d/ActiveState\"; exit 0;;\n"
            "stop) echo inactive > \"$d/ActiveState\"; exit 0;;\n"
            "daemon-reload) exit 0;;\n"
            "esac\nexit 1\n",
            0755);
        put(root_ + "/fake/ActiveState", "inactive\n");
        put(root_ + "/fake/ExecMainStatus", "0\n");
        put(root_ + "/pw", "secret\n", 0600);
        put(root_ + "/passwd", "root:x:0:0::/root:/bin/sh\nzsvc:x:7300:7300::/tmp:/bin/sh\n");
        put(root_ + "/group", "root:x:0:\n");
    }
    void TearDown() override { fs::remove_all(root_); }
    ToolRun run(const std::vector<std::string>& args) const {
        return runTool("svcadmin", args,
                       {"QRX_UNIT_DIR=" + root_ + "/units", "QRX_SVC_RUN_DIR=" + root_ + "/run",
                        "QRX_SYSTEMCTL=" + root_ + "/fake/systemctl", "QRX_SYSCONF_DIR=" + root_ + "/etc",
                        "LD_PRELOAD=" + zibol::test::nssPreload(), "NSS_WRAPPER_PASSWD=" + root_ + "/passwd",
                        "NSS_WRAPPER_GROUP=" + root_ + "/group"});
    }
    std::string unit() const { return slurp(root_ + "/units/QRX_T.service"); }
    ToolRun install() const {
        return run({"-is", "QRX_T", "-se", "/opt/my dir/prog", "-sp", "-n -cx", "-sdn", "T service", "-sd", "a,b",
                    "-sua", "zsvc", "-sup", root_ + "/pw", "-as", "-sm", root_ + "/msg.so"});
    }
    std::string root_;
};

TEST_F(Svcadmin, TheCommandLine) {
    auto r = run({});
    EXPECT_EQ(r.status, 209);
    EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("QRX2001E"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0xC00007D1"), std::string::npos) << r.out;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-is", "a", "-rs", "a"}, {"-is", "a", "-is", "b"}, {"-ss", "a", "-ds", "-as"}, {"-is", "a", "-se"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 0xD0) << args[0] << args.back();
        EXPECT_NE(r.out.find("QRX2000E"), std::string::npos) << r.out;
    }
    r = run({"-IS", "a", "-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("* Usage:\n\nservice installation:\n"), std::string::npos) << r.out;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-is", "s"}, {"-rs", "s", "-sm", "x"}, {"-is", "s", "-se", "/p", "-sua", "u"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 209) << args[0];
    }
    // A password file others may read is refused before anything is made.
    chmod((root_ + "/pw").c_str(), 0644);
    r = install();
    EXPECT_EQ(r.status, 209) << r.out;
    EXPECT_FALSE(fs::exists(root_ + "/units/QRX_T.service"));
}

TEST_F(Svcadmin, InstallQueryUpdateStartStopRemove) {
    auto r = install();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("QRX2009I"), std::string::npos) << r.out;
    const std::string u = unit();
    EXPECT_NE(u.find("ExecStart=\"/opt/my dir/prog\" -n -cx"), std::string::npos) << u;
    EXPECT_NE(u.find("Description=T service\n"), std::string::npos) << u;
    EXPECT_NE(u.find("Requires=a.service b.service\n"), std::string::npos) << u;
    EXPECT_NE(u.find("User=zsvc\n"), std::string::npos) << u;
    EXPECT_EQ(u.find("secret"), std::string::npos);
    EXPECT_EQ(r.out.find("secret"), std::string::npos);
    EXPECT_TRUE(fs::exists(root_ + "/fake/enabled"));
    EXPECT_NE(slurp(root_ + "/etc/eventlog/QRX_T").find("EventMessageFile=" + root_ + "/msg.so"), std::string::npos);

    r = install();
    EXPECT_NE(r.out.find("QRX2014E"), std::string::npos) << r.out;

    r = run({"-qs", "QRX_T"});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line : {"* service name...........: QRX_T \n", "dwCurrentState...........: 1 (SERVICE_STOPPED)\n",
                             "dwStartType..............: 2 (SERVICE_AUTO_START)\n",
                             "lpDependencies...........: \n\ta\n\tb\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    r = run({"-qss", "QRX_T"});
    EXPECT_NE(r.out.find("Service is in state \"stopped\".\n"), std::string::npos) << r.out;

    // The program with its blank stays whole; an empty -sd takes the dependencies away.
    r = run({"-us", "QRX_T", "-sd", ""});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(unit().find("ExecStart=\"/opt/my dir/prog\" -n -cx"), std::string::npos) << unit();
    EXPECT_EQ(unit().find("Requires="), std::string::npos) << unit();

    r = run({"-ts", "QRX_T"});
    EXPECT_NE(r.out.find("QRX2032E"), std::string::npos) << r.out;
    put(root_ + "/fake/ActiveState", "active\n");
    r = run({"-ss", "QRX_T"});
    EXPECT_NE(r.out.find("QRX2023E"), std::string::npos) << r.out;
    r = run({"-rs", "QRX_T"});
    EXPECT_NE(r.out.find("QRX2018E"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(root_ + "/units/QRX_T.service"));

    put(root_ + "/fake/ActiveState", "inactive\n");
    fs::remove(root_ + "/etc/eventlog/QRX_T");
    r = run({"-rs", "QRX_T"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_LT(r.out.find("QRX2003W"), r.out.find("QRX2016I")) << r.out;
    EXPECT_FALSE(fs::exists(root_ + "/units/QRX_T.service"));
}

TEST_F(Svcadmin, AFailedInstallLeavesTheEventSourceAsItWas) {
    fs::create_directories(root_ + "/etc/eventlog");
    put(root_ + "/etc/eventlog/QRX_T", "EventMessageFile=/old.so\nTypesSupported=7\n");
    auto r = run({"-is", "QRX_T", "-se", "/p", "-sua", "nobody9", "-sup", root_ + "/pw", "-sm", "/new.so"});
    EXPECT_NE(r.out.find("QRX2042E: The user account nobody9 does not exist."), std::string::npos) << r.out;
    EXPECT_EQ(slurp(root_ + "/etc/eventlog/QRX_T"), "EventMessageFile=/old.so\nTypesSupported=7\n");
    r = run({"-is", "QRX_U", "-se", "/p", "-sua", "nobody9", "-sup", root_ + "/pw", "-sm", "/new.so"});
    EXPECT_FALSE(fs::exists(root_ + "/etc/eventlog/QRX_U"));
    r = run({"-is", "QRX_V", "-se", "/p"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_LT(r.out.find("QRX2041W"), r.out.find("QRX2009I")) << r.out;
}

}  // namespace
