// Signals between processes: the record, handlers on the reader thread, the ends
// of signals 9 and 15, the liveness test, alarm and pause, and who may signal.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/sig_parent.h"

namespace {

using namespace std::chrono_literals;
using sigtest::command;
using sigtest::Recorder;
using sigtest::startChild;
using zibol::test::Child;
using zibol::test::InstanceTest;
using zibol::test::nowMs;

struct DecodeCase {
    std::string bytes;
    bool ok;
    long number;
    long pid;
};

TEST(SignalRecord, ReaderTakesTheFirstTwoWordsOfAtMostTenBytes) {
    const DecodeCase cases[] = {
        {"38 1234567", true, 38, 1234567},                 // ten characters, no terminator
        {std::string("20 1234\0\0\0", 10), true, 20, 1234},  // zero-filled
        {"9 77", true, 9, 77},
        {"38 123456789", true, 38, 1234567},  // bytes past the tenth are not part of it
        {"", false, 0, 0},
        {"38", false, 0, 0},
        {"38 x", false, 0, 0},
        {"abc 12", false, 0, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE("record [" + c.bytes + "]");
        long number = -1, pid = -1;
        ASSERT_EQ(decodeSignalMessage(c.bytes.data(), c.bytes.size(), &number, &pid), c.ok);
        if (c.ok) {
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(pid, c.pid);
        }
    }
}

TEST(SignalRecord, WriterFillsTenBytesAndRefusesATextThatDoesNotFit) {
    SignalMessage r;
    ASSERT_TRUE(encodeSignalMessage(38, 1234567, &r));
    EXPECT_EQ(std::string(r.text, 10), "38 1234567");
    ASSERT_TRUE(encodeSignalMessage(20, 1234, &r));
    EXPECT_EQ(std::string(r.text, 10), std::string("20 1234\0\0\0", 10));
    // A sender id must never be cut short.
    std::memset(r.text, 'x', 10);
    EXPECT_FALSE(encodeSignalMessage(100, 1234567, &r));
    EXPECT_FALSE(encodeSignalMessage(38, 12345678, &r));
    EXPECT_EQ(std::string(r.text, 10), "xxxxxxxxxx");
}

class Signals : public zibol::test::InstanceTest {
protected:
    std::string ownMailslot() const { return inst.objDir() + "/mailslot/" + std::to_string(getpid()); }

    // Writes bytes as one datagram straight into a mailslot.
    static bool sendRaw(const std::string& path, const std::string& bytes) {
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ssize_t n = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        close(fd);
        return n == static_cast<ssize_t>(bytes.size());
    }

    Recorder rec;
};

TEST_F(Signals, HandlerRunsOnTheReaderThreadAndWaitGivesTheSender) {
    ASSERT_EQ(rec.handle(30), 0);
    ASSERT_EQ(rec.sig().raise(30), 0);
    ASSERT_TRUE(rec.waitFor(30, 5s));
    sigtest::Received r = rec.first(30);
    EXPECT_NE(r.thread, std::this_thread::get_id());
    EXPECT_EQ(r.sender, static_cast<long>(getpid()));
    EXPECT_EQ(rec.sig().wait(), static_cast<long>(getpid()));
}

TEST_F(Signals, NumbersOutsideTheTableAreRefusedOrIgnoredAndIgnoreSilencesAHandler) {
    EXPECT_EQ(rec.handle(63), 12);
    EXPECT_EQ(rec.handle(-1), 12);
    EXPECT_EQ(rec.handle(62), 0);
    ASSERT_EQ(rec.handle(20), 0);
    ASSERT_EQ(rec.sig().signal(20, QRX_SIG_IGN), 0);
    ASSERT_EQ(rec.handle(30), 0);
    EXPECT_EQ(rec.sig().raise(70), 0);
    EXPECT_EQ(rec.sig().raise(63), 0);
    EXPECT_EQ(rec.sig().raise(20), 0);
    ASSERT_EQ(rec.sig().raise(30), 0);
    // Records are handled in arrival order: once 30 is in, the others were seen.
    ASSERT_TRUE(rec.waitFor(30, 5s));
    ASSERT_EQ(rec.all().size(), 1u);
    EXPECT_EQ(rec.all()[0].number, 30);
}

TEST_F(Signals, PauseReturnsAtOnceAfterAnEarlierSignalElseWaitsForTheNext) {
    ASSERT_EQ(rec.handle(30), 0);
    ASSERT_EQ(rec.sig().raise(30), 0);
    ASSERT_TRUE(rec.waitFor(30, 5s));
    auto early = std::async(std::launch::async, [&] { return rec.sig().pause(); });
    ASSERT_EQ(early.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(early.get(), 0);

    auto next = std::async(std::launch::async, [&] { return rec.sig().pause(); });
    EXPECT_EQ(next.wait_for(300ms), std::future_status::timeout);
    ASSERT_EQ(rec.sig().raise(30), 0);
    bool returned = next.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(returned);
    while (!returned) {  // never leave the waiter behind
        rec.sig().raise(30);
        returned = next.wait_for(100ms) == std::future_status::ready;
    }
    EXPECT_EQ(next.get(), 0);
}

// The alarms of these tests count in seconds of kAlarmSecondMs
// (QRX_ALARM_SECOND_MS), set before the process's first alarm.
constexpr long kAlarmSecondMs = 200;
const bool alarmSecondSet = setenv("QRX_ALARM_SECOND_MS", std::to_string(kAlarmSecondMs).c_str(), 1) == 0;

TEST_F(Signals, SecondAlarmReplacesTheFirstAndFiresOnceAfterItsOwnDelay) {
    ASSERT_TRUE(alarmSecondSet);
    ASSERT_EQ(rec.handle(38), 0);
    rec.sig().alarm(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(kAlarmSecondMs));
    long long second = nowMs();
    rec.sig().alarm(5);
    ASSERT_TRUE(rec.waitFor(38, 10s));
    long long after = rec.first(38).atMs - second;
    EXPECT_GE(after, 47 * kAlarmSecondMs / 10);
    EXPECT_LE(after, 5 * kAlarmSecondMs + 800);  // 5 seconds; more slack above for a loaded machine
    // Past the first alarm's time and a second's length more: no other signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1500 * kAlarmSecondMs / 1000, 500L)));
    EXPECT_EQ(rec.count(38), 1);
    EXPECT_EQ(rec.first(38).sender, static_cast<long>(getpid()));
}

TEST_F(Signals, AlarmOfZeroOrLessLeavesThePendingAlarm) {
    ASSERT_TRUE(alarmSecondSet);
    ASSERT_EQ(rec.handle(38), 0);
    long long start = nowMs();
    rec.sig().alarm(1);
    rec.sig().alarm(0);
    rec.sig().alarm(-3);
    ASSERT_TRUE(rec.waitFor(38, 5s));
    long long after = rec.first(38).atMs - start;
    EXPECT_GE(after, 7 * kAlarmSecondMs / 10);
    EXPECT_LE(after, kAlarmSecondMs + 1000);
}

// The reader takes the sender's id from the kernel: a record that names another
// process is dropped, one that names its writer is read as it stands.
TEST_F(Signals, RecordIsTakenOnlyWhenItNamesTheProcessThatWroteIt) {
    ASSERT_EQ(rec.handle(38), 0);
    ASSERT_TRUE(sendRaw(ownMailslot(), "38 1234567"));
    char own[16];
    std::snprintf(own, sizeof own, "38 %07ld", static_cast<long>(getpid()));
    ASSERT_EQ(std::strlen(own), 10u) << "process id has more than 7 digits";
    ASSERT_TRUE(sendRaw(ownMailslot(), own));
    ASSERT_TRUE(rec.waitFor(38, 5s));
    EXPECT_EQ(rec.first(38).sender, static_cast<long>(getpid()));
    ASSERT_EQ(rec.handle(30), 0);
    ASSERT_EQ(rec.sig().raise(30), 0);
    ASSERT_TRUE(rec.waitFor(30, 5s));
    EXPECT_EQ(rec.count(38), 1);
}

TEST_F(Signals, OtherProcessReachesTheHandlerButCannotStopTheReader) {
    ASSERT_EQ(rec.handle(30), 0);
    Child c = startChild();
    ASSERT_TRUE(command(c, "kill " + std::to_string(getpid()) + " 30", "kill rc 0")) << c.output();
    ASSERT_TRUE(rec.waitFor(30, 5s));
    EXPECT_EQ(rec.first(30).sender, static_cast<long>(c.pid()));
    // 99 ends a reader only when its own object sends it.
    ASSERT_TRUE(command(c, "kill " + std::to_string(getpid()) + " 99", "kill rc 0")) << c.output();
    ASSERT_EQ(rec.sig().raise(30), 0);
    EXPECT_TRUE(rec.waitFor(30, 5s, 2));
}

struct EndCase {
    const char* how;
    int exitStatus;
};

// Signal 15 (mailslot or real SIGTERM) to a process without handler ends it with
// 0, signal 9 with -1; either way its parent hears of the end through signal 20.
TEST_F(Signals, SignalOf15Or9EndsAProcessAndItsParentGetsSignal20) {
    ASSERT_EQ(rec.handle(20), 0);
    const EndCase cases[] = {{"signal 15", 0}, {"real SIGTERM", 0}, {"signal 9", 255}};
    int ended = 0;
    for (const EndCase& e : cases) {
        SCOPED_TRACE(e.how);
        Child c = startChild();
        if (std::string(e.how) == "real SIGTERM") c.kill(SIGTERM);
        else ASSERT_EQ(rec.sig().kill(c.pid(), std::string(e.how) == "signal 9" ? 9 : 15), 0);
        int status = -1;
        ASSERT_TRUE(c.wait(5s, &status));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), e.exitStatus);
        ++ended;
        ASSERT_TRUE(rec.waitFor(20, 5s, ended));
        EXPECT_EQ(rec.all().back().sender, static_cast<long>(c.pid()));
    }
}

TEST_F(Signals, KillWithZeroTellsWhetherTheProcessLives) {
    ASSERT_EQ(rec.handle(20), 0);
    Child c = startChild();
    EXPECT_EQ(rec.sig().kill(c.pid(), 0), 0);
    EXPECT_EQ(rec.sig().getLastError(), 0);
    c.kill(SIGKILL);
    ASSERT_TRUE(c.wait(5s));
    EXPECT_EQ(rec.sig().kill(c.pid(), 0), 8);
    EXPECT_EQ(rec.sig().getLastError(), QRX_OS_PRC_GONE);
    EXPECT_EQ(rec.sig().kill(c.pid(), 30), 12) << "no mailslot any more";
    // A real SIGKILL leaves no time for the end notice.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rec.count(20), 0);
}

TEST_F(Signals, HandlerOrIgnoreFor15And9KeepsTheProcessRunning) {
    Child c = startChild();
    std::string from = " from " + std::to_string(getpid());
    ASSERT_TRUE(command(c, "handle 15", "signal rc 0"));
    ASSERT_EQ(rec.sig().kill(c.pid(), 15), 0);
    ASSERT_TRUE(c.waitForOutput("got 15" + from, 5s)) << c.output();
    c.kill(SIGTERM);
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return sigtest::occurrences(c.output(), "got 15" + from) == 2; }, 5s))
        << "a real SIGTERM runs the 15 handler, with its sender: " << c.output();

    ASSERT_TRUE(command(c, "ignore 9", "signal rc 0"));
    ASSERT_TRUE(command(c, "ignore 15", "signal rc 0"));
    ASSERT_TRUE(command(c, "handle 30", "signal rc 0"));
    ASSERT_EQ(rec.sig().kill(c.pid(), 9), 0);
    ASSERT_EQ(rec.sig().kill(c.pid(), 15), 0);
    ASSERT_EQ(rec.sig().kill(c.pid(), 30), 0);
    ASSERT_TRUE(c.waitForOutput("got 30" + from, 5s)) << c.output();
    EXPECT_EQ(rec.sig().kill(c.pid(), 0), 0);
    c.send("exit 0");
    int status = -1;
    ASSERT_TRUE(c.wait(5s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Signals, BurstSentWhileAHandlerRunsArrivesWholeAndInOrder) {
    rec.onArrival = [](int n) {
        if (n == 31) std::this_thread::sleep_for(300ms);
    };
    ASSERT_EQ(rec.handle(31), 0);
    ASSERT_EQ(rec.handle(30), 0);
    ASSERT_EQ(rec.handle(32), 0);
    ASSERT_EQ(rec.sig().raise(31), 0);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(rec.sig().raise(30), 0) << i;
    ASSERT_EQ(rec.sig().raise(32), 0);
    ASSERT_TRUE(rec.waitFor(32, 10s));
    EXPECT_EQ(rec.count(30), 40);
    EXPECT_EQ(rec.all().back().number, 32);
}

// Members of "zibolsys" and "zibollpp" may write into mailslots; others may not.
TEST_F(Signals, OnlyMembersOfTheInstanceGroupsCanSignal) {
    ASSERT_EQ(rec.handle(30), 0);
    struct UserCase {
        const char* user;
        long rc;
    };
    const UserCase users[] = {{"zibolts", 0}, {"zibolnone", 12}};
    for (const UserCase& u : users) {
        SCOPED_TRACE(u.user);
        Child c = startChild();
        ASSERT_TRUE(command(c, std::string("drop ") + u.user, "drop")) << c.output();
        if (c.output().find("drop failed") != std::string::npos) GTEST_SKIP() << "no user " << u.user;
        ASSERT_TRUE(command(c, "kill " + std::to_string(getpid()) + " 30", "kill rc")) << c.output();
        EXPECT_NE(c.output().find("kill rc " + std::to_string(u.rc) + " "), std::string::npos) << c.output();
    }
    ASSERT_TRUE(rec.waitFor(30, 5s));
    EXPECT_EQ(rec.count(30), 1);
}

// On a machine without the instance's groups no mailslot can be made: every
// signal operation answers 12, and the program goes on without signals.
TEST_F(Signals, WithoutTheInstanceGroupsSignalsAreUnusableAndTheProcessStillRuns) {
    const std::string wrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
    if (access(wrapper.c_str(), R_OK) != 0) GTEST_SKIP() << "libnss-wrapper is not installed";
    std::string passwd = inst.root() + "/passwd", group = inst.root() + "/group";
    std::ofstream(passwd) << "root:x:0:0:root:/root:/bin/sh\n";
    std::ofstream(group) << "root:x:0:\n";
    ASSERT_EQ(rec.handle(20), 0);
    Child c = startChild({"LD_PRELOAD=" + wrapper, "NSS_WRAPPER_PASSWD=" + passwd, "NSS_WRAPPER_GROUP=" + group,
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_TRUE(command(c, "handle 30", "signal rc 12")) << c.output();
    ASSERT_TRUE(command(c, "kill " + std::to_string(getpid()) + " 30", "kill rc 12")) << c.output();
    ASSERT_TRUE(command(c, "raise 30", "raise rc 12")) << c.output();
    EXPECT_EQ(rec.sig().kill(c.pid(), 30), 12) << "the process has no mailslot";
    c.send("exit 0");
    int status = -1;
    ASSERT_TRUE(c.wait(5s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rec.count(20), 0) << "an unusable signal object sends no end notice";
}

}  // namespace

namespace {

// Whether the process is stopped (state 'T' in its status).
bool stopped(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("State:", 0) == 0) return line.find('T') != std::string::npos;
    return false;
}

// A receiver that reads nothing (stopped) fills its mailslot: a sender's
// signal then fails at once with the reason, and the layer's trace says so.
TEST_F(Signals, SignalToAFullMailslotFailsAtOnceWithItsReasonAndATraceLine) {
    Child receiver = startChild();
    ASSERT_TRUE(command(receiver, "handle 30", "signal rc 0"));
    const std::string trace = inst.root() + "/sender.trc";
    Child sender = startChild({"QRX_OS_TRACE=" + trace});
    ::kill(receiver.pid(), SIGSTOP);
    // kill() only queues the stop: the receiver's threads may still run, and
    // read, for a moment.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return stopped(receiver.pid()); }, 5s));
    const long long before = nowMs();
    const int sends = 30;
    for (int i = 0; i < sends; ++i) sender.send("kill " + std::to_string(receiver.pid()) + " 30");
    // A sender that waited for room would need a second for each lost record.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return sigtest::occurrences(sender.output(), "kill rc") == static_cast<size_t>(sends); }, 15s))
        << sender.output();
    EXPECT_LT(nowMs() - before, 10000);
    const size_t lost = sigtest::occurrences(sender.output(), "kill rc 12 error 11");
    EXPECT_GE(lost, 1u) << sender.output();
    EXPECT_EQ(lost + sigtest::occurrences(sender.output(), "kill rc 0 error 0"), static_cast<size_t>(sends));
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Mailslot of PID <" + std::to_string(receiver.pid()) + "> is full"), std::string::npos)
        << text.str();
    // What was written before the mailslot filled arrives once the receiver runs.
    ::kill(receiver.pid(), SIGCONT);
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] { return sigtest::occurrences(receiver.output(), "got 30") == static_cast<size_t>(sends) - lost; }, 10s))
        << receiver.output();
}

// Killed processes leave their mailslots; the sweep removes those, and only those.
TEST_F(Signals, SweepRemovesTheMailslotsOfKilledProcessesOnly) {
    Child living = startChild();
    std::vector<int> killed;
    for (int i = 0; i < 3; ++i) {
        Child c = startChild();
        killed.push_back(c.pid());
        c.kill(SIGKILL);
        ASSERT_TRUE(c.wait(5s));
    }
    const std::string dir = inst.objDir() + "/mailslot/";
    for (int pid : killed) ASSERT_EQ(access((dir + std::to_string(pid)).c_str(), F_OK), 0) << pid;
    EXPECT_GE(QRXOSSignal::sweepMailslots(), 3);
    for (int pid : killed) EXPECT_NE(access((dir + std::to_string(pid)).c_str(), F_OK), 0) << pid;
    EXPECT_EQ(access((dir + std::to_string(living.pid())).c_str(), F_OK), 0);
    EXPECT_EQ(access(ownMailslot().c_str(), F_OK), 0);
    EXPECT_EQ(rec.sig().kill(living.pid(), 0), 0);
    EXPECT_EQ(QRXOSSignal::sweepMailslots(), 0);
}

}  // namespace

namespace {

// A process of the layer held by this test (its tracer) from its start, so
// that it can be stopped in the middle of its set-up.
class HeldProcess {
public:
    // Starts program stopped at its first instruction: false when the system
    // refuses the tracing.
    bool start(const std::string& program) {
        pid_ = fork();
        if (pid_ == 0) {
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) {
                char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
                execv(program.c_str(), argv);
            }
            _exit(127);
        }
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, 0) == pid_ && WIFSTOPPED(status) &&
               ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0;
    }
    // Lets it run until the system call that makes a folder whose path begins
    // with prefix has returned; it stays stopped there. False when it ends first.
    bool stopAfterMkdirOf(const std::string& prefix) {
        bool inside = false;
        for (;;) {
            int status = 0;
            if (ptrace(PTRACE_SYSCALL, pid_, nullptr, nullptr) != 0 || waitpid(pid_, &status, 0) != pid_ ||
                !WIFSTOPPED(status))
                return false;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
            __ptrace_syscall_info info{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) {
                unsupported_ = true;  // a kernel before 5.3
                return false;
            }
            if (inside && info.op == PTRACE_SYSCALL_INFO_EXIT) return true;
            if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
            const long nr = static_cast<long>(info.entry.nr);
            uint64_t pathArg;
            if (nr == SYS_mkdirat) pathArg = info.entry.args[1];
#ifdef SYS_mkdir
            else if (nr == SYS_mkdir) pathArg = info.entry.args[0];
#endif
            else continue;
            inside = pathAt(pathArg).rfind(prefix, 0) == 0;
        }
    }
    void release() {
        if (pid_ > 0) ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    }
    long pid() const { return pid_; }
    bool unsupported() const { return unsupported_; }
    ~HeldProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    std::string pathAt(uint64_t address) {
        char path[512] = {};
        const int fd = open(("/proc/" + std::to_string(pid_) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return "";
        // Byte by byte: the text may end just before an unmapped page.
        for (size_t i = 0; i + 1 < sizeof path; ++i)
            if (pread(fd, path + i, 1, static_cast<off_t>(address + i)) != 1 || path[i] == '\0') break;
        close(fd);
        return path;
    }
    pid_t pid_ = -1;
    bool unsupported_ = false;
};

// Two processes that start at once each make the mailslot folder when it is
// missing. One that is stopped right after its mkdir must leave nothing that the
// other would take for a folder made outside the instance: both get their
// mailslots.
class MailslotFolder : public InstanceTest {};

TEST_F(MailslotFolder, OneBeingMadeByAnotherProcessNeverLooksForeign) {
    const std::string folder = inst.objDir() + "/mailslot";
    HeldProcess maker;
    if (!maker.start(zibol::test::helperPath("sig_child"))) GTEST_SKIP() << "tracing is not permitted here";
    const bool held = maker.stopAfterMkdirOf(folder);
    if (maker.unsupported()) GTEST_SKIP() << "the kernel does not describe system call stops";
    ASSERT_TRUE(held);

    Child other = startChild();
    EXPECT_TRUE(command(other, "handle 30", "signal rc 0")) << other.output();

    maker.release();
    const std::string makersMailslot = folder + "/" + std::to_string(maker.pid());
    EXPECT_TRUE(zibol::test::waitUntil([&] { return access(makersMailslot.c_str(), F_OK) == 0; }, 10s));
}

}  // namespace
