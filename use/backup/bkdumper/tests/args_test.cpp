// bkdumper's command line and its print of a record: the switches, the usage,
// the exit codes before any sign-on, and the ciphered keys only with /K.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dumpargs.h"
#include "keyrec_testing.h"

namespace {

// A status of -1 stands for a run that did not exit normally. No exit status can equal it, so such
// a run fails the comparisons with an expected code.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// The program with args and no daemon: its exit status and what it printed.
Outcome bkdumper(const std::string& args) {
    const std::string dir = ::testing::TempDir();
    const std::string out = dir + "/bkdumper.out", err = dir + "/bkdumper.err";
    // args reaches the shell unquoted, so a caller can pass several words but must quote
    // wildcards. QRX_PATH has to be set, since its value is joined into the command. Standard
    // input is empty, so the program cannot wait there for typing.
    const std::string command = "QRXD_IPC_DIR=" + dir + "/none '" + std::getenv("QRX_PATH") + "/bin/bkdumper' " + args +
                                " >'" + out + "' 2>'" + err + "' </dev/null";
    Outcome r;
    const int rc = std::system(command.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    auto read = [](const std::string& path) {
        std::string s;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
            std::fclose(f);
        }
        return s;
    };
    r.out = read(out);
    r.err = read(err);
    return r;
}

// text and size are certain to be filled in once the stream is closed, so they are read after
// fclose; the buffer then belongs to this function, which frees it. The fixed date lets a test
// compare the heading in full.
std::string printed(const auth_sxxx& r, bool keys) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    printRecord(f, r, "26-12-19", keys);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

// words is taken by value because argv needs writable characters that live through the call. The
// program name fills argv[0], which the parser does not look at; a closing null is not needed, as
// the parser goes by argc.
DumpArgs parsed(std::vector<std::string> words, std::string* err = nullptr) {
    std::vector<char*> argv;
    static char name[] = "bkdumper";
    argv.push_back(name);
    for (auto& w : words) argv.push_back(w.data());
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    DumpArgs a = parseDumpArgs(static_cast<int>(argv.size()), argv.data(), f);
    std::fclose(f);
    if (err) *err = std::string(text, size);
    std::free(text);
    return a;
}

}  // namespace

TEST(DumpArguments, SwitchesAndExitCodesBeforeTheSignOn) {
    // Nothing to print is a wrong call: the usage and the cause on the console.
    const Outcome none = bkdumper("");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("\nZIBOL Maintenance tool to display bilateral key information\n\nUsage:\n\n"), std::string::npos);
    EXPECT_NE(none.err.find(" bkdumper /O:JUXCDEFF /C:JUXADEFF >keys.out\n"), std::string::npos);
    EXPECT_NE(none.err.find("bkdumper: no own destination given"), std::string::npos) << none.err;

    const Outcome word = bkdumper("no-such-argument");
    EXPECT_EQ(word.status, 2);
    EXPECT_NE(word.err.find("Usage:"), std::string::npos);

    // The inner quotes keep the shell from expanding "?" as a wildcard. Asking for help is no
    // fault: the status is 0 and the text is on standard output, not on the error stream as after
    // a wrong call.
    const Outcome help = bkdumper("'/?'");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);

    const Outcome ownOnly = bkdumper("/O:JUXCDEFF");
    EXPECT_EQ(ownOnly.status, 1);
    EXPECT_EQ(ownOnly.err.find("daemon"), std::string::npos) << ownOnly.err;

    // Nine characters after the colon make a length of 12, not 11. Comparing the whole of err
    // shows that neither the usage nor a second message follows.
    const Outcome tooLong = bkdumper("/O:JUXCDEFFX");
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.err, "Incorrect own destination\n");

    const DumpArgs lower = parsed({"-o:juxcdeff", "-c:juxadeff"});
    EXPECT_EQ(lower.own, "JUXCDEFF");
    EXPECT_EQ(lower.cor, "JUXADEFF");
    EXPECT_FALSE(lower.keys);
    // Examined from the last: a word without a switch ends it; other letters are passed over.
    EXPECT_EQ(parsed({"/O:JUXCDEFF", "word", "/C:JUXADEFF"}).own, "");
    EXPECT_TRUE(parsed({"/Z", "/k", "/h"}).help);
    EXPECT_TRUE(parsed({"/K"}).keys);

    // Without a daemon the sign-on fails with the daemon's own description.
    const Outcome noDaemon = bkdumper("-o:juxcdeff -c:juxadeff");
    EXPECT_NE(noDaemon.err.find("Unable to open connection to daemon process\nFurther description:\n"), std::string::npos)
        << noDaemon.err;
    EXPECT_NE(noDaemon.status, 0);
    const Outcome unknown = bkdumper("--no-such-option");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown option --no-such-option"), std::string::npos);
}

TEST(DumpArguments, TheCipheredKeysOnlyWithTheirSwitch) {
    auth_sxxx r = keyrectest::makeRecord("JUXCDEFF", "JUXADEFF");
    const std::string plain = printed(r, false);
    // rfind limited to position 0 tests for a prefix: the heading must be the very start of the
    // print.
    EXPECT_EQ(plain.rfind("\nOwn destination..........: JUXCDEFF   KMA: BANKBEBBXXX           Printed: 26-12-19\n", 0), 0u);
    EXPECT_NE(plain.find("     Eff-Date End-Date St   KCV    ID Size Ciphered key\n"
                         "1.snd 240301   250301  3  12345678 B1 32   \n"),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find("1.rcv 240302   250302  4  12345678 B1 32   \n"), std::string::npos);
    EXPECT_NE(plain.find("Approved Pre-agreement        Not approved Pre-agreement\n"), std::string::npos);
    EXPECT_NE(plain.find("   own           counter: 7\n   correspondent counter: -3\n"), std::string::npos);
    EXPECT_EQ(plain.find("A5A5A5A5"), std::string::npos);
    const std::string keys = printed(r, true);
    // Size 32 stands for 16 bytes, each A5 here, hence 32 digits.
    EXPECT_NE(keys.find("1.snd 240301   250301  3  12345678 B1 32   A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5\n"), std::string::npos);
}
