// The printing of the user administration program, on an instance whose
// system data name no default printer (read at the instance's start): a
// fixture of its own (see programfix.h).
#include <sys/stat.h>

#include "programfix.h"

namespace {

using namespace std::chrono_literals;
using uafix::UserAdmProgram;
using zibol::test::Child;

// The Print Options dialog with and without the overview, the options kept
// in the administrator's defaults file, the report appended to a file, a
// cancelled file dialog, and the print without a defined printer, then on
// the administrator's default printer "lp" of the file printer.
// Without the system data's default printer.
class UserAdmPrinting : public UserAdmProgram {
protected:
    void SetUp() override {
        systemPrinter = false;
        UserAdmProgram::SetUp();
    }
};

TEST_F(UserAdmPrinting, PrintOptionsAreKeptAndTheReportGoesToAFileOrThePrinter) {
    Child a = session("adma");
    ASSERT_EQ(logon(a, "adma"), 0);
    const std::string r = inst.root();
    const std::string defaults = r + "/zblux.def";
    const std::string printers = r + "/printers";
    std::filesystem::create_directories(printers);
    const std::vector<std::string> env{"QRX_PRINTER=file:" + printers};
    std::filesystem::remove(defaults);
    std::string t;
    // Without a defaults file: rights, queues and message types, no overview.
    ASSERT_EQ(useradm("adma", a, "print-options",
                      "expect window 101\n"
                      "deselect 101 3\n"
                      "menu 101 1007\n"
                      "expect note 4006\n"
                      "menu 101 1003\n"
                      "expect dialog 116\n"
                      "expect checked 116 9\n"
                      "expect checked 116 10\n"
                      "expect checked 116 11\n"
                      "expect unchecked 116 7\n"
                      "expect disabled 116 9\n"
                      "click 116 7\n"
                      "expect disabled 116 10\n"
                      "expect disabled 116 11\n"
                      "click 116 7\n"
                      "expect enabled 116 10\n"
                      "screenshot 116 \"" + r + "/print-options.png\"\n"
                      "click 116 4\n"
                      "click 116 5\n"
                      "expect closed 116\n"
                      "close 101\n"
                      "expect end\n",
                      &t, env),
              0)
        << t;
    std::string stored = guitest::readText(defaults);
    EXPECT_NE(stored.find("QRXUMADM"), std::string::npos) << stored;
    EXPECT_NE(stored.find("{QRXUMADM: 1, 1, 1, 0}"), std::string::npos) << stored;
    struct stat st{};
    EXPECT_EQ(stat((r + "/print-options.png").c_str(), &st), 0);

    // Details of all users appended to a file twice; a cancelled file dialog
    // prints nothing; without a defined printer the print fails.
    ASSERT_EQ(useradm("adma", a, "print-file",
                      "expect window 101\n"
                      "menu 101 1003\n"
                      "expect dialog 116\n"
                      "click 116 3\n"
                      "file cancel\n"
                      "expect enabled 116 3\n"
                      "click 116 3\n"
                      "file \"" + r + "\" \"report.txt\"\n"
                      "expect note \"The details of the users were written to the file " + r + "/report.txt.\"\n"
                      "expect closed 116\n"
                      "menu 101 1003\n"
                      "expect dialog 116\n"
                      "click 116 3\n"
                      "file \"" + r + "\" \"report.txt\"\n"
                      "expect note \"The details of the users were written to the file " + r + "/report.txt.\"\n"
                      "expect closed 116\n"
                      "select 101 3 0\n"
                      "menu 101 1007\n"
                      "expect dialog 116\n"
                      "click 116 10\n"
                      "click 116 4\n"
                      "click 116 1\n"
                      "expect error 324\n"
                      "expect dialog 116\n"
                      "click 116 5\n"
                      "expect closed 116\n"
                      "close 101\n"
                      "expect end\n",
                      &t, env),
              0)
        << t;
    std::string report = guitest::readText(r + "/report.txt");
    // The second report follows the first after a form feed; the two differ at most in the time
    // ("DD Mon CCYY  hh:mm:ss", 21 characters).
    for (std::size_t at = report.find("Date: "); at != std::string::npos; at = report.find("Date: ", at + 1))
        report.replace(at + 6, 21, std::string(21, 'D'));
    ASSERT_EQ(report.size() % 2, 1u);
    const std::string first = report.substr(0, report.size() / 2);
    EXPECT_EQ(report, first + "\f" + first);
    for (const char* user : {"clerk", "admb", "adma"})
        EXPECT_NE(first.find(" Userid:    " + std::string(user)), std::string::npos) << first;
    EXPECT_NE(first.find("Approved Access Rights, Appropriate Queues and Message Types"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(), [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(printers)) found.push_back(e.path().filename());
        return found;
    }());

    EXPECT_NE(diagnoses().find("QRX0211E"), std::string::npos);
    EXPECT_NE(diagnoses().find("QRX0324E"), std::string::npos);

    // After a restart the changed choice shows; the print reaches the
    // administrator's default printer "lp".
    std::filesystem::create_directories(printers + "/lp");
    stored = guitest::readText(defaults);
    const std::size_t last = stored.rfind('}');
    ASSERT_NE(last, std::string::npos) << stored;
    stored.insert(last, "   {ZIBOL: {ZU_PRINT_QUEUE: lp}}\n");
    guitest::writeText(defaults, stored);
    ASSERT_EQ(useradm("adma", a, "print-printer",
                      "expect window 101\n"
                      "select 101 3 2\n"
                      "menu 101 1007\n"
                      "expect dialog 116\n"
                      "expect checked 116 9\n"
                      "expect unchecked 116 10\n"
                      "expect checked 116 11\n"
                      "click 116 1\n"
                      "expect note \"The details of the user adma were printed.\"\n"
                      "expect closed 116\n"
                      "close 101\n"
                      "expect end\n",
                      &t, env),
              0)
        << t;
    ASSERT_TRUE(std::filesystem::exists(printers + "/lp/000001.pdf"));
    EXPECT_FALSE(std::filesystem::exists(printers + "/lp/000002.pdf"));
    if (access("/usr/bin/pdftotext", X_OK) != 0) GTEST_SKIP() << "pdftotext (package poppler-utils) is not installed";
    Child text("/usr/bin/pdftotext", {"-layout", printers + "/lp/000001.pdf", "-"});
    int status = 0;
    EXPECT_TRUE(text.wait(60s, &status));
    EXPECT_NE(text.output().find("User Rights and Details for adma Name"), std::string::npos) << text.output();
    EXPECT_NE(text.output().find("Approved Access Rights and Message Types"), std::string::npos) << text.output();
}

}  // namespace
