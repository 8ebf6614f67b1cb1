// The queue purge utility apart from queue management: its command line (as
// parsed and as the program ends on it), the day numbers and the cut-off, the
// requester name, the password file and the console prompt.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "puoptions.h"
#include "pujulian.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

// The expected texts are compared byte for byte, so a change to the utility's usage line, its
// final newline included, has to be made here as well.
const std::string kUsage = "Usage: qpurgeut -{m|d} -q Queue [-v] [-u Userid] [-p Passwordfile] [-t]\n";

// Parses args (after the program name): the result and what was printed.
std::pair<int, std::string> parse(std::vector<std::string> args, PuOptions* o = nullptr) {
    // args is a copy of the caller's list, so the name can go in front as argv[0]. This must come
    // before the pointers are taken, since an insert may move the strings.
    args.insert(args.begin(), "qpurgeut");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // A null pointer ends the array as in a real main, while the count handed over leaves it out.
    argv.push_back(nullptr);
    PuOptions own;
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    int rc = pu_parse_options(static_cast<int>(args.size()), argv.data(), o ? o : &own, out);
    // The stream has to be closed before text and size are read, as open_memstream brings both up
    // to date only on a flush or close. The memory then belongs to the caller, hence the free.
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);
    return {rc, printed};
}

TEST(PurgeCommandLine, WrongCommandLinesPrintTheirTextsAndTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string printed;
    };
    // A missing value doesn't end the parse: a lone -d reports its timeframe and then the missing
    // queue, with the usage once at the end. Conflicts with -m are reported even when the queue is
    // given.
    const Case cases[] = {
        {{}, "qpurgeut: -q Option is mandatory\n" + kUsage},
        {{"-m"}, "qpurgeut: -q Option is mandatory\n" + kUsage},
        {{"-q", "Q", "-m", "-d", "1"}, "qpurgeut: -m -d are mutual exclusive\n" + kUsage},
        {{"-q", "Q", "-m", "-t"}, "qpurgeut: -m -t mutual exclusive\n" + kUsage},
        {{"-q", "Q", "-m", "-a", "API"}, "qpurgeut: -m -a mutual exclusive\n" + kUsage},
        {{"-q", "Q", "-d"}, "Error in parameter -d\nMissing timeframe\n" + kUsage},
        {{"-d"}, "Error in parameter -d\nMissing timeframe\nqpurgeut: -q Option is mandatory\n" + kUsage},
        {{"-q"}, "Error in parameter -q\nMissing queue name\nqpurgeut: -q Option is mandatory\n" + kUsage},
        {{"-q", "Q", "-a"}, "Error in parameter -a\nMissing API Queue name \n" + kUsage},
        {{"-q", "Q", "-x"}, "The parameter -x is not allowed\n" + kUsage},
        {{"-q", "Q", "-m", "-u"}, "Error in parameter -u\n" + kUsage},
    };
    for (const Case& c : cases) {
        auto [rc, printed] = parse(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(rc, PU_EXIT_USAGE) << shown;
        EXPECT_EQ(printed, c.printed) << shown;
    }
}

// Overlong values are shortened without an error: the queue from 9 to 8 characters, the days from
// 19 to 15 digits, the user from 10 to 8. Only queue names change case; the user stays in lower
// case.
TEST(PurgeCommandLine, ValuesAreCutAndQueuesTurnedToUpperCase) {
    PuOptions o;
    auto [rc, printed] =
        parse({"-q", "userin123", "-d", "0123456789012345678", "-a", "apiq", "-u", "operator99", "-t", "-v"}, &o);
    EXPECT_EQ(rc, PU_EXIT_OK) << printed;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(o.queue, "USERIN12");
    EXPECT_EQ(o.apiQueue, "APIQ");
    EXPECT_EQ(o.days, "012345678901234");
    EXPECT_EQ(o.user, "operator");
    EXPECT_TRUE(o.remove && o.move && o.test && o.verbose && !o.list);
    PuOptions d;
    parse({"-q", "Q", "-d", "10"}, &d);
    EXPECT_EQ(pu_days(d), 10);
    PuOptions none;
    // Without -d the number of days is 0.
    parse({"-q", "Q", "-m"}, &none);
    EXPECT_EQ(pu_days(none), 0);
}

// The program itself: -2 and -1 as exit statuses of 8 bits.
TEST(PurgeCommandLine, TheProgramEndsWith254OnAWrongCommandLineAnd255WithoutADaemon) {
    zibol::test::Instance inst;
    // QRX_PATH has to be set at this point, because a std::string can't be built from a null
    // pointer.
    const std::string program = std::string(std::getenv("QRX_PATH")) + "/bin/qpurgeut";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string printed;
    };
    // The fourth case is a correct command line that fails only later: it ends with 255 and prints
    // nothing. Asking for help prints the same usage as an error does, but ends with 0.
    const Case cases[] = {
        {{}, 254, "qpurgeut: -q Option is mandatory\n" + kUsage},
        {{"-q", "Q", "-m", "-d", "3"}, 254, "qpurgeut: -m -d are mutual exclusive\n" + kUsage},
        {{"-q", "Q", "-x"}, 254, "The parameter -x is not allowed\n" + kUsage},
        {{"-q", "Q", "-m"}, 255, ""},
        {{"--help"}, 0, kUsage},
    };
    for (const Case& c : cases) {
        zibol::test::Child child(program, c.args);
        int status = -1;
        // Both checks stop the test, since the exit status means something only once the child has
        // ended by itself and not by a signal.
        ASSERT_TRUE(child.wait(60s, &status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(child.output(), c.printed);
    }
}

TEST(PurgeDays, JulianDayNumbersAcrossTheChangeoverOf1752) {
    struct Case {
        int16_t y, m, d;
        int32_t day;
    };
    // 2 and 14 September 1752 have adjacent numbers, because the eleven dates between them were
    // dropped from the calendar. The other rows cover a leap day (29 February 2024 is 2460370, 1
    // March 2460371), the turn of a year and 1900, which had no leap day.
    const Case cases[] = {
        {1752, 9, 2, 2361221},  {1752, 9, 14, 2361222}, {2000, 1, 1, 2451545}, {2024, 1, 1, 2460311},
        {2024, 2, 29, 2460370}, {2024, 3, 1, 2460371},  {1900, 3, 1, 2415080}, {2100, 12, 31, 2488434},
        {1999, 12, 31, 2451544}, {1970, 1, 1, 2440588},
    };
    for (const Case& c : cases) {
        date_t_s date{c.y, c.m, c.d};
        EXPECT_EQ(julian(&date), c.day) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(PurgeDays, TheInverseGivesBackEveryGregorianDate) {
    // Starts at 14 September 1752, the first Gregorian day in the table above, and runs 150000
    // days, into the year 2163. A round trip shows only that the two functions agree; the fixed
    // numbers of the table tie them to real dates.
    for (int32_t day = 2361222; day < 2361222 + 150000; ++day) {
        date_t_s date{};
        nailuj(day, &date);
        ASSERT_EQ(julian(&date), day) << date.year << "-" << date.month << "-" << date.day;
    }
    EXPECT_EQ(pu_day_as_yyyymmdd(2460311), 20240101);
}

TEST(PurgeDays, TheCutOffLiesTheDaysBeforeTodayAndADueMessageIsNotAfterIt) {
    // 11 January 2024 is day 2460321; less 10 that gives 2460311, which is 1 January.
    const int32_t cutoff = pu_cutoff("20240111  10:00:00", 10);
    EXPECT_EQ(pu_day_as_yyyymmdd(cutoff), 20240101);
    // Only the day counts, not the time: the last microsecond of the cut-off day is still due, and
    // midnight right after it isn't.
    EXPECT_TRUE(pu_due("2024-01-01-23.59.59.999999", cutoff));
    EXPECT_TRUE(pu_due("2023-12-31-00.00.00.000000", cutoff));
    EXPECT_FALSE(pu_due("2024-01-02-00.00.00.000000", cutoff));
    // With 0 days the cut-off is today itself, so messages created today are due too.
    const int32_t today = pu_cutoff("20240111  10:00:00", 0);
    EXPECT_TRUE(pu_due("2024-01-11-10.00.00.000000", today));
    EXPECT_FALSE(pu_due("2024-01-12-00.00.00.000000", today));
    // A message without a creation time is never taken as due.
    EXPECT_FALSE(pu_due("", today));
}

// Up to 999999 the number follows PU in six digits, padded with zeros. Above that comes PUZ and
// five digits in base 36: 1000000 is LFLS, padded to 0LFLS. The Z stands where the decimal form
// has a digit, so the two can't collide. 60466175 is 36^5 - 1, the largest number that five such
// digits hold.
TEST(PurgeRequester, NamesKeepToEightCharactersAndNeverMeetTheDecimalForm) {
    EXPECT_EQ(pu_requester_name(4711), "PU004711");
    EXPECT_EQ(pu_requester_name(999999), "PU999999");
    EXPECT_EQ(pu_requester_name(1000000), "PUZ0LFLS");
    EXPECT_EQ(pu_requester_name(4194304), "PUZ2HWCG");
    for (long pid : {1000000L, 1999999L, 4194304L, 60466175L}) {
        std::string n = pu_requester_name(pid);
        EXPECT_EQ(n.size(), 8u) << pid;
        EXPECT_EQ(n.substr(0, 3), "PUZ") << pid;
    }
}

TEST(PurgeMessageLine, ShowsTheFieldsOfTheTextAndThePrintMark) {
    auto buf = std::make_unique<QMGTBUF>();
    std::snprintf(buf->mrn, sizeof buf->mrn, "ZIBOLXXX00000001");
    std::snprintf(buf->createtime, sizeof buf->createtime, "2024-01-11-10.11.12.000013");
    const std::string text = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKBEBBXXXXN}{4:\r\n:20:X\r\n-}";
    // The text is copied without a terminating null, so length alone tells where it ends.
    std::memcpy(buf->text, text.data(), text.size());
    buf->length = static_cast<uint16_t>(text.size());
    buf->prt = 1;
    // The time is cut to whole seconds. The type and the receiver come from block 2, the sender
    // from block 1, each as 12 characters without what follows them.
    EXPECT_EQ(pu_message_line(*buf, "O.K."),
              "ZIBOLXXX00000001  2024-01-11-10.11.12  103  BANKDEFFAXXX  BANKBEBBXXXX Y  O.K.\n");
    buf->prt = 0;
    // 20 characters reach just past the sender in block 1. The rest of the text is still in the
    // buffer but must not be read, so type and receiver become 3 and 12 blanks and the columns
    // stay in place.
    buf->length = 20;
    EXPECT_EQ(pu_message_line(*buf, "inuse"),
              "ZIBOLXXX00000001  2024-01-11-10.11.12  " + std::string(3, ' ') + "  BANKDEFFAXXX  " +
                  std::string(12, ' ') + " N  inuse\n");
}

class PurgePassword : public zibol::test::InstanceTest {
protected:
    // Each call writes a new file, so a mode without write permission from an earlier call can't
    // get in the way.
    std::string file(const std::string& text, mode_t mode) {
        const std::string path = inst.root() + "/pw" + std::to_string(++n_);
        // The unnamed stream is closed at the end of this statement, so the text is written out
        // before the mode changes.
        std::ofstream(path) << text;
        // chmod sets exactly this mode, whereas the mode at creation depends on the umask.
        chmod(path.c_str(), mode);
        return path;
    }
    int n_ = 0;
};

TEST_F(PurgePassword, AFileOnlyItsOwnerMayReadGivesItsFirstLine) {
    std::string pw, why;
    // The line end isn't part of the password, and a file without one is accepted as well, as the
    // second call shows.
    EXPECT_EQ(pu_read_password_file(file("secret1\nnext\n", 0600), &pw, &why), 0) << why;
    EXPECT_EQ(pw, "secret1");
    EXPECT_EQ(pu_read_password_file(file("secret2", 0400), &pw, &why), 0) << why;
    EXPECT_EQ(pw, "secret2");
}

TEST_F(PurgePassword, AFileOthersMayReadOrThatIsNoPlainFileIsRefused) {
    // Starts filled, to show that a refusal clears the password.
    std::string pw = "x", why;
    for (mode_t mode : {0640, 0604, 0660, 0644}) {
        EXPECT_EQ(pu_read_password_file(file("secret", mode), &pw, &why), -1) << std::oct << mode;
        EXPECT_EQ(pw, "");
        EXPECT_EQ(why, "may be read by others than its owner");
    }
    EXPECT_EQ(pu_read_password_file(inst.root(), &pw, &why), -1);
    EXPECT_EQ(pu_read_password_file(inst.root() + "/none", &pw, &why), -1);
    const std::string link = inst.root() + "/link";
    // The target has mode 0600 and would be accepted under its own name, so the refusal is due to
    // the link.
    ASSERT_EQ(symlink(file("secret", 0600).c_str(), link.c_str()), 0);
    EXPECT_EQ(pu_read_password_file(link, &pw, &why), -1) << "a link is not followed";
}

// The prompt over a pipe: the keys as typed.
PuPromptResult promptWith(const std::string& keys, std::string* pw, std::string* printed) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // All keys are in the pipe before the prompt starts reading, which works without a second
    // thread because they are few enough for the pipe's buffer.
    EXPECT_EQ(write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // With the writing end closed, the prompt meets the end of input after the last key. The cases
    // without Enter would otherwise wait forever.
    close(fds[1]);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    PuPromptResult r = pu_prompt_password(fds[0], out, pw);
    std::fclose(out);
    close(fds[0]);
    printed->assign(text, size);
    std::free(text);
    return r;
}

TEST(PurgePrompt, KeysUpToEnterEachShownAsAStar) {
    struct Case {
        std::string keys;
        PuPromptResult result;
        std::string password, printed;
    };
    // Eight keys are the most a password may have. A carriage return ends the input like a
    // newline, and what follows it is ignored. The ninth key still gets a star, but the result is
    // too long; without Enter the stars stop at 15 of the 20 keys. End of input with no key counts
    // as empty.
    const Case cases[] = {
        {"abc\n", PU_PROMPT_OK, "abc", "Please enter your password:***\n"},
        {"12345678\rrest", PU_PROMPT_OK, "12345678", "Please enter your password:********\n"},
        {"\n", PU_PROMPT_EMPTY, "", "Please enter your password:\n"},
        {"", PU_PROMPT_EMPTY, "", "Please enter your password:\n"},
        {"123456789\n", PU_PROMPT_TOO_LONG, "", "Please enter your password:*********\n"},
        {"12345678901234567890", PU_PROMPT_TOO_LONG, "", "Please enter your password:" + std::string(15, '*') + "\n"},
    };
    for (const Case& c : cases) {
        // The old value shows that the password is cleared unless the result is OK.
        std::string pw = "old", printed;
        EXPECT_EQ(promptWith(c.keys, &pw, &printed), c.result) << c.keys;
        EXPECT_EQ(pw, c.password) << c.keys;
        EXPECT_EQ(printed, c.printed) << c.keys;
    }
}

TEST(PurgePrompt, AtATerminalTheKeysAreNotEchoedAndTheSettingsComeBack) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before {};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // The echo must be on at first, or the wait below would succeed at once and prove nothing.
    ASSERT_TRUE(before.c_lflag & ECHO);
    std::string pw, printed;
    PuPromptResult result = PU_PROMPT_EMPTY;
    // The prompt blocks until Enter, so it runs beside the test. What it writes to result, pw and
    // printed may be read only after the join.
    std::thread prompt([&] {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        result = pu_prompt_password(slave, out, &pw);
        std::fclose(out);
        printed.assign(text, size);
        std::free(text);
    });
    // The keys are typed once the prompt has turned the echo off.
    bool quiet = zibol::test::waitUntil(
        [&] {
            termios now {};
            return tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO);
        },
        10s);
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
    // whole program. The keys are typed even after a timeout, so that the prompt can finish.
    EXPECT_TRUE(quiet);
    // What is written to the master side arrives at the slave as if typed on a keyboard.
    ASSERT_EQ(write(master, "pw12\n", 5), 5);
    prompt.join();
    EXPECT_EQ(result, PU_PROMPT_OK);
    EXPECT_EQ(pw, "pw12");
    EXPECT_EQ(printed, "Please enter your password:****\n");
    // Nothing of the keys came back on the terminal.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char echo[64];
    // Being non-blocking, the read returns at once with -1 when nothing is there. The stars can't
    // appear here, as they went to the memory stream.
    ssize_t n = read(master, echo, sizeof echo);
    EXPECT_LE(n, 0) << std::string(echo, n > 0 ? n : 0);
    termios after {};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    // The whole set of local flags is compared, so any other flag the prompt changed must be back
    // too, not just the echo.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(master);
    close(slave);
}

}  // namespace
