// Printing on CUPS: a private cupsd on a loopback port with two queues, a
// cups-pdf queue (held, so that its jobs stay in the spool directory for the
// test to read) and a queue whose device prints into a file, which the library
// refuses. Skipped where cupsd cannot be started here.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <string>

#include "prtlibry/prtlibry.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zibol::test::Child;

namespace {

// Starts a CUPS scheduler of the test's own and prints through it with the library. SetUp writes
// the configuration into the instance's directory, starts cupsd on a port the kernel has picked,
// waits until it answers and then creates the two queues. CUPS_SERVER leads both the library and
// the command line tools to this scheduler, so it has to be set before either is used. The test
// then follows one report file from the refused queue to the accepted one and into the spool
// directory.
int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The port in the zeroed address is 0, which makes the kernel choose a free one; getsockname
    // then tells which.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    int port = ntohs(a.sin_port);
    // Closed again so that cupsd can listen on the port itself.
    close(s);
    return port;
}

// Gives the program's exit code, or -1 when it is not done within 60 seconds or was ended by a
// signal. On a timeout out stays untouched.
int run(const std::string& program, const std::vector<std::string>& args, std::string* out = nullptr) {
    Child c(program, args);
    int status = 0;
    if (!c.wait(60s, &status)) return -1;
    if (out != nullptr) *out = c.output();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Cups : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at the first missing tool, and the test body is then not
        // run.
        for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/sbin/cupsdisable", "/usr/bin/lpstat",
                                 "/usr/lib/cups/backend/cups-pdf"})
            if (access(tool, X_OK) != 0) GTEST_SKIP() << "skipped: " << tool << " is missing (cups, printer-driver-cups-pdf)";
        dir = inst.root() + "/cups";
        for (const char* d : {"", "/spool", "/cache", "/state", "/log"}) fs::create_directories(dir + d);
        fs::create_directories(dir + "/spool/tmp");
        for (const char* d : {"", "/spool", "/cache", "/state", "/log"})
            fs::permissions(dir + d, fs::perms(0755));
        // The scheduler's directories lie below the instance's root, so other accounts must be
        // able to pass through it as well.
        fs::permissions(inst.root(), fs::perms(0755));
        fs::permissions(dir + "/spool/tmp", fs::perms(01770));
        const int port = freePort();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before cupsd reads it. Allowing everything without authentication lets lpadmin work
        // without a password.
        std::ofstream(dir + "/cupsd.conf") << "Listen 127.0.0.1:" << port << "\nServerName 127.0.0.1\nLogLevel warn\n"
                                           << "Browsing No\nWebInterface No\nDefaultAuthType None\nPreserveJobFiles Yes\n"
                                           << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           << "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                                           << "  </Limit>\n</Policy>\n";
        // FileDevice Yes is needed for the queue "tofile", because cupsd otherwise refuses file:
        // device addresses.
        std::ofstream(dir + "/cups-files.conf")
            << "ServerRoot " << dir << "\nRequestRoot " << dir << "/spool\nTempDir " << dir << "/spool/tmp\n"
            << "CacheDir " << dir << "/cache\nStateDir " << dir << "/state\nErrorLog " << dir << "/log/error_log\n"
            << "AccessLog " << dir << "/log/access_log\nPageLog " << dir << "/log/page_log\n"
            << "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n";
        server = "127.0.0.1:" + std::to_string(port);
        setenv("CUPS_SERVER", server.c_str(), 1);
        // With -f cupsd stays in the foreground, so the Child is the scheduler itself and TearDown
        // can stop it.
        cupsd = Child("/usr/sbin/cupsd", {"-f", "-c", dir + "/cupsd.conf", "-s", dir + "/cups-files.conf"});
        // lpstat -r exits 0 also while the scheduler is not up yet: only its text tells.
        bool up = zibol::test::waitUntil(
            [&] {
                std::string out;
                return run("/usr/bin/lpstat", {"-r"}, &out) == 0 && out.find("scheduler is running") != std::string::npos;
            },
            20s);
        if (!up) GTEST_SKIP() << "skipped: a private cupsd does not start here: " << cupsd.output();
        ASSERT_EQ(run("/usr/sbin/lpadmin", {"-p", "pdf1", "-v", "cups-pdf:/", "-m", "raw", "-E"}), 0);
        // A disabled queue still accepts jobs but does not process them. The queue was made with
        // -E, which enables it, so this has to come afterwards.
        ASSERT_EQ(run("/usr/sbin/cupsdisable", {"pdf1"}), 0);
        ASSERT_EQ(run("/usr/sbin/lpadmin", {"-p", "tofile", "-v", "file:/dev/null", "-m", "raw", "-E"}), 0);
    }
    // Runs after a skip in SetUp too, when cupsd may still be a default-constructed Child.
    void TearDown() override {
        cupsd.kill(SIGTERM);
        cupsd.wait(10s);
        unsetenv("CUPS_SERVER");
    }

    std::string dir, server;
    Child cupsd;
};

TEST_F(Cups, TheQueuesAreListedAFileQueueIsRefusedAndADocumentBecomesOnePdfJob) {
    std::list<QRXString> names;
    QRXPrinterInfo::GetPrinterNames(names);
    std::vector<std::string> got;
    for (const QRXString& n : names) got.push_back(static_cast<const char*>(n));
    EXPECT_NE(std::find(got.begin(), got.end(), "pdf1"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "tofile"), got.end());

    EXPECT_EQ(QRXPrinterInfo("tofile").State(), 0);
    const std::string file = inst.root() + "/report.txt";
    std::ofstream(file) << "report\n";
    // Mode "r" deletes the file only after a good print, so the refused queue gives 8 and the
    // report is still there for the next print.
    EXPECT_EQ(p_file_to_CustomizedPrinter(file.c_str(), "tofile", "r"), 8);
    EXPECT_TRUE(fs::exists(file));

    QRXPrinterInfo pdf("pdf1");
    ASSERT_EQ(pdf.State(), 1);
    EXPECT_STREQ(pdf.GetDriverName(), "Local Raw Printer");
    EXPECT_EQ(p_file_to_CustomizedPrinter(file.c_str(), "pdf1", "r"), 0);
    EXPECT_FALSE(fs::exists(file));
    // CUPS names a spooled document by job and document number: job 1, document 1 is d00001-001.
    // The scheduler is new, so this is its first job.
    const std::string job = dir + "/spool/d00001-001";
    ASSERT_TRUE(fs::exists(job));
    std::string text;
    ASSERT_EQ(run("/usr/bin/pdftotext", {"-layout", job, "-"}, &text), 0);
    EXPECT_NE(text.find("report"), std::string::npos) << text;
    // The job still counts, as the disabled queue has not printed it.
    EXPECT_EQ(QRXPrinterInfo("pdf1").GetNumberOfJobs(), 1);
}

}  // namespace
