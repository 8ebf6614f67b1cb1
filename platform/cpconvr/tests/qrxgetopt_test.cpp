// Option parsing: the daemon service's options with permutation, the orderings,
// and the exact messages whatever POSIXLY_CORRECT says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpconvr/qrxgetopt.h"

namespace {

// An argument vector that the parser may permute; optind restarts at 0.
struct Args {
    // argv points into the strings of store, so store must not change afterwards, and a copy of
    // Args would still point into the original. The closing null matches the argv that main
    // receives.
    explicit Args(std::vector<std::string> words) : store(std::move(words)) {
        for (auto& w : store) argv.push_back(w.data());
        argv.push_back(nullptr);
        // Zero forces a new scan even when this vector lies at the address of an earlier one,
        // which the parser could not tell apart by the pointer.
        optind = 0;
        opterr = 1;
    }
    int argc() const { return static_cast<int>(store.size()); }
    std::string at(int i) const { return argv[i]; }
    std::vector<std::string> store;
    std::vector<char*> argv;
};

// Runs the whole scan and records "c" or "c=optarg" per call.
std::vector<std::string> scanAll(Args& a, const char* options) {
    std::vector<std::string> seen;
    // The limit ends the test with a wrong list instead of a hang if -1 never comes.
    for (int i = 0; i < 50; ++i) {
        int c = QRXGetopt(a.argc(), a.argv.data(), options);
        if (c == -1) break;
        std::string s(1, static_cast<char>(c));
        // QRXGetopt clears optarg at the start of each call, so an argument seen here belongs to
        // this option.
        if (optarg) s += "=" + std::string(optarg);
        seen.push_back(s);
    }
    return seen;
}

// Standard error of fn, caught in a file.
template <class Fn>
std::string stderrOf(Fn fn) {
    char path[] = "/tmp/qrxgetopt_XXXXXX";
    int fd = mkstemp(path);
    // Text already buffered goes to the real standard error first. The second flush, after fn,
    // must come before descriptor 2 is restored, or the caught text would miss the file.
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[256];
    // fd and the duplicate on descriptor 2 share one file offset, which stands behind the text
    // just written.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return text;
}

TEST(QRXGetopt, DaemonServiceOptionsPermuteTheFileBehind) {
    // The second call skips "file" at index 2 and reads "-c x.cfg", which leaves optind at 5. The
    // third call moves "file" behind these two words and sets optind to 4.
    Args a({"daemonsv", "-n", "file", "-c", "x.cfg"});
    EXPECT_EQ(QRXGetopt(a.argc(), a.argv.data(), "c:l:ns:v"), 'n');
    EXPECT_EQ(QRXGetopt(a.argc(), a.argv.data(), "c:l:ns:v"), 'c');
    ASSERT_NE(optarg, nullptr);
    EXPECT_STREQ(optarg, "x.cfg");
    EXPECT_EQ(QRXGetopt(a.argc(), a.argv.data(), "c:l:ns:v"), -1);
    ASSERT_EQ(optind, 4);
    EXPECT_EQ(a.at(optind), "file");
    EXPECT_EQ(a.at(1) + " " + a.at(2) + " " + a.at(3), "-n -c x.cfg");
}

TEST(QRXGetopt, ClustersAttachedArgumentsAndDoubleHyphen) {
    // rest is the optind expected at the end. In the second case "a" moves behind "-n" and "--",
    // so the operands a, -v and b start at 3.
    const struct { std::vector<std::string> args; const char* options; std::vector<std::string> seen; int rest; } cases[] = {
        {{"p", "-nv", "-cx.cfg", "-l", "log"}, "c:l:ns:v", {"n", "v", "c=x.cfg", "l=log"}, 5},
        {{"p", "a", "-n", "--", "-v", "b"}, "nv", {"n"}, 3},            // "-v" after "--" is an operand
        {{"p", "-", "-n"}, "n", {"n"}, 2},                              // a lone "-" is an operand
        {{"p", "-c", "-n"}, "c:n", {"c=-n"}, 3},                        // the next word is the argument
        {{"p", "-ofile", "-o"}, "o::", {"o=file", "o"}, 3},             // optional argument only attached
    };
    for (const auto& c : cases) {
        Args a(c.args);
        EXPECT_EQ(scanAll(a, c.options), c.seen) << c.options;
        EXPECT_EQ(optind, c.rest) << c.options;
    }
}

TEST(QRXGetopt, OrderingsPlusAndMinus) {
    Args stop({"p", "-n", "file", "-v"});
    EXPECT_EQ(scanAll(stop, "+nv"), std::vector<std::string>{"n"});
    EXPECT_EQ(stop.at(optind), "file");

    Args inOrder({"p", "-n", "file", "-v"});
    // A non-option is returned as the character code 1, which scanAll records in front of "=file".
    EXPECT_EQ(scanAll(inOrder, "-nv"), (std::vector<std::string>{"n", "\x01=file", "v"}));
}

TEST(QRXGetopt, UnknownOptionPrintsWithoutQuotesAlsoUnderPosixlyCorrect) {
    for (bool posixly : {false, true}) {
        if (posixly) setenv("POSIXLY_CORRECT", "1", 1);
        // Each round needs a new vector, since the scan reorders the words.
        Args a({"prog", "file", "-x", "-n"});
        int c = 0;
        std::string err = stderrOf([&] { c = QRXGetopt(a.argc(), a.argv.data(), "n"); });
        EXPECT_EQ(c, '?');
        EXPECT_EQ(optopt, 'x');
        EXPECT_EQ(err, "prog: invalid option -- x\n");
        // Permutation goes on past the operand in both cases.
        EXPECT_EQ(QRXGetopt(a.argc(), a.argv.data(), "n"), 'n');
        // Removed again so that later tests do not inherit the setting.
        unsetenv("POSIXLY_CORRECT");
    }
}

TEST(QRXGetopt, MissingArgument) {
    // "-c" is the last word, so there is no next one to take as its argument.
    Args loud({"prog", "-c"});
    int c = 0;
    std::string err = stderrOf([&] { c = QRXGetopt(loud.argc(), loud.argv.data(), "c:"); });
    EXPECT_EQ(c, '?');
    EXPECT_EQ(optopt, 'c');
    EXPECT_EQ(err, "prog: option requires an argument -- c\n");

    Args silent({"prog", "-c"});
    err = stderrOf([&] { c = QRXGetopt(silent.argc(), silent.argv.data(), ":c:"); });
    EXPECT_EQ(c, ':');
    EXPECT_EQ(optopt, 'c');
    EXPECT_EQ(err, "") << "a leading ':' silences the messages";

    Args quiet({"prog", "-x"});
    // This has to follow the construction of quiet, because Args sets opterr to 1.
    opterr = 0;
    err = stderrOf([&] { c = QRXGetopt(quiet.argc(), quiet.argv.data(), "c:"); });
    EXPECT_EQ(c, '?');
    EXPECT_EQ(err, "");
    opterr = 1;
}

TEST(QRXGetopt, OptindZeroRestartsAScan) {
    Args a({"prog", "-n", "-v"});
    EXPECT_EQ(QRXGetopt(a.argc(), a.argv.data(), "nv"), 'n');
    // The vector is the same as before, so only the zero can bring "-n" back; without it the scan
    // would go on with "-v".
    optind = 0;
    EXPECT_EQ(scanAll(a, "nv"), (std::vector<std::string>{"n", "v"}));
}

}  // namespace
