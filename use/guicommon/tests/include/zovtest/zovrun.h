// What the running-instance suites of the ZOV operator programs share: one
// running instance per suite (daemon, the stand-in UFM process that answers
// the rights a test asks for, the control database), the operator's account
// under nss_wrapper, the ZOV rows a test needs, and the runs of a program
// headless under a script of the GUI kit.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "ctltabls/btrecords.h"
#include "guikit/guirun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/running.h"

namespace zovtest {

using namespace std::chrono_literals;

inline const char kNssWrapper[] = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// Every ZOV operator program: its sign-on name and task-window title.
struct ZovProgramName {
    const char* name;
    const char* title;
};
inline const ZovProgramName kPrograms[] = {
    {"bkeinmsg", "Incoming MT960/MT966"}, {"iccsetui", "ICC Sets"},
    {"iccardui", "ICC Cards"},            {"slsadmin", "SLS Administration"},
    {"stkadmin", "Secure Transmission Key (STK)"}, {"certadmn", "Certificate Handling"},
    {"rdradmin", "Card Reader Maintenance"},       {"rsakeygn", "Generate Public Key (RSA)"},
};

// Why the suites cannot run here, or empty.
inline std::string skipReason() {
    if (access(kNssWrapper, R_OK) != 0) return "nss_wrapper (package libnss-wrapper) is not installed";
#if defined(__SANITIZE_ADDRESS__)
    return "nss_wrapper cannot run under AddressSanitizer";
#endif
    return "";
}

// The operator's account files for nss_wrapper; the home directory.
inline std::string writeOperatorAccount(const std::string& root) {
    const std::string home = root + "/home/operator1";
    std::filesystem::create_directories(home);
    std::ofstream(root + "/passwd") << "operator1:x:" << geteuid() << ":" << getegid() << ":Operator One:" << home
                                    << ":/bin/sh\n";
    std::ofstream grp(root + "/group");
    grp << "root:x:0:\n";
    for (const char* name : {"zibolsys", "zibollpp"})
        if (const group* g = getgrnam(name)) grp << name << ":x:" << g->gr_gid << ":operator1\n";
    return home;
}

// Runs statements on the control database: empty, or what failed.
inline std::string sql(const std::vector<std::string>& statements) {
    rdx::Connection c;
    if (int32_t rc = rdx::Connection::open("QRXCNTRL", &c); rc != 0) return "QRXCNTRL: " + std::to_string(rc);
    c.beginWrite();
    for (const std::string& s : statements)
        if (int32_t rc = rdx::Statement(c, s).execute(); rc != 0 && rc != 100) return s + ": " + std::to_string(rc);
    c.commit();
    c.close();
    return "";
}

// A PNG of the width given, at least the height given (and at most a menu
// bar more), that is not of one colour: empty, or what is wrong.
inline std::string checkPicture(const std::string& path, int width, int height) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return path + ": no picture";
    if (image.width() != width || image.height() < height || image.height() > height + 40)
        return path + ": " + std::to_string(image.width()) + " x " + std::to_string(image.height());
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != first) return "";
    return path + ": of one colour";
}

// Writes the name to ("USESEND" unless given) over the 9-character name at
// offset of the one row of table (with condition) whose name there is old:
// empty, or what failed.
inline std::string renameRecord(rdx::Connection& c, const std::string& table, const std::string& condition, size_t offset,
                         const std::string& old, const std::string& to = "USESEND") {
    std::vector<std::pair<int32_t, std::string>> changed;
    {
        rdx::Statement read(c, "SELECT ROWNO, RECORD FROM " + table + condition + " ORDER BY ROWNO");
        if (read.open() != 0) return table;
        while (read.fetch() == 0) {
            int32_t row = 0;
            std::string record;
            if (read.column(1, &row) != 0 || read.columnBlob(2, &record) != 0) return table;
            if (record.size() < offset + 9 || std::strncmp(record.data() + offset, old.c_str(), 9) != 0) continue;
            std::memset(record.data() + offset, 0, 9);
            std::memcpy(record.data() + offset, to.data(), std::min<size_t>(to.size(), 8));
            changed.emplace_back(row, record);
        }
        read.close();
    }
    if (changed.size() != 1) return table + ": " + std::to_string(changed.size()) + " rows of " + old;
    rdx::Statement write(c, "UPDATE " + table + " SET RECORD = ? WHERE ROWNO = ?");
    write.bindBlob(1, changed[0].second);
    write.bindInt32(2, changed[0].first);
    if (int32_t rc = write.execute(); rc != 0) return table + " " + std::to_string(rc);
    return "";
}

// The customization's ZOV send queue: the sample's TP2_SND becomes USESEND,
// and the routing of API_IN to API_OUT becomes that of USESEND (for
// RunningOptions::afterFill): empty, or what failed.
inline std::string zovSendQueue() {
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "QRXCNTRL";
    c.beginWrite();
    if (std::string why = renameRecord(c, "NAMES", "", offsetof(BTNameRec, name), "TP2_SND"); !why.empty()) return why;
    if (std::string why = renameRecord(c, "ROUTE", " WHERE SEQNO = 1", offsetof(BTRouteRec, sourceQueue), "API_IN");
        !why.empty())
        return why;
    c.commit();
    c.close();
    return "";
}

// A message of the queue store.
struct Stored {
    std::string ok, route, text;
    int netw = 0;
};

inline std::vector<Stored> queueRows(const std::string& queue) {
    std::vector<Stored> out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXQMSGC", &c) != 0) return out;
    {
        rdx::Statement s(c, "SELECT MSGOK, MSGROUTE, MSGTEXTLG, MSGNETW FROM QRXQTAB1 WHERE MSGQUEUE = ? "
                            "ORDER BY QUEUEENTRY, PRIM_KEY");
        s.bindVarchar(1, queue);
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                Stored m;
                int32_t netw = 0;
                s.columnText(1, &m.ok);
                s.columnText(2, &m.route);
                s.columnBlob(3, &m.text);
                s.column(4, &netw);
                m.netw = netw;
                out.push_back(m);
            }
            s.close();
        }
    }
    c.close();
    return out;
}

inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The settings of program runs whose scripts wait for every event they need:
// the simulated card reader takes a command as soon as its port is open (no
// settle time after DTR).
inline const std::vector<std::string> kQuickRuns = {"QRX_COM_SECOND_MS=0"};

// The running instance of a suite (one per Suite class).
template <class Suite>
class ZovRunning : public ::testing::Test {
protected:
    // Starts the instance with PROCESS entries for the programs named and the
    // stand-in UFM process with ufmArgs.
    static void startSuite(const std::vector<std::string>& programs, const std::vector<std::string>& ufmArgs,
                           std::function<std::string()> afterFill = {}) {
        skip = skipReason();
        if (!skip.empty()) return;
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        zibol::test::RunningOptions o;
        for (const std::string& name : programs) o.processes.push_back({name, zibol::test::kSignOnOnly, "", ""});
        o.ufmProcess = false;
        o.afterFill = std::move(afterFill);
        if (std::string why = running->start(o); !why.empty()) return fail(why);
        startUfm(ufmArgs);
        home = writeOperatorAccount(inst->root());
    }
    static void TearDownTestSuite() {
        ufm.reset();
        if (running) running->stop(true);
        running.reset();
        inst.reset();
    }
    void SetUp() override {
        if (!skip.empty()) GTEST_SKIP() << skip;
        if (!failure.empty()) FAIL() << failure;
    }

    static void fail(const std::string& why) { failure = "the instance did not start: " + why; }

    // (Re)starts the stand-in UFM process with the answers of args
    // ("hold=801,1302", "fail=5", "notify=-409" ...).
    static void startUfm(const std::vector<std::string>& args) {
        ufm.reset();
        std::vector<std::string> a = args;
        a.push_back("signon=ufmprocs");
        ufm = std::make_unique<zibol::test::Child>(zibol::test::helperPath("console_ufm"), a);
        if (!ufm->waitForOutput("ready", 10s)) fail("console_ufm: " + ufm->output());
    }

    static std::vector<std::string> env(std::vector<std::string> more = {}) {
        const std::string qrx = std::getenv("QRX_PATH");
        std::vector<std::string> e = {std::string("LD_PRELOAD=") + kNssWrapper,
                                      "NSS_WRAPPER_PASSWD=" + inst->root() + "/passwd",
                                      "NSS_WRAPPER_GROUP=" + inst->root() + "/group",
                                      "NSS_WRAPPER_HOSTNAME=testhost",
                                      "HELP=" + qrx + "/help",
                                      "HOME=" + home};
        e.insert(e.end(), runSettings.begin(), runSettings.end());
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    static std::string program(const std::string& name) {
        return std::string(std::getenv("QRX_PATH")) + "/bin/" + name;
    }
    static guitest::GuiProcess start(const std::string& prog, const std::string& name, const std::string& script,
                                     std::vector<std::string> more = {}) {
        return guitest::startGui(program(prog), {}, inst->root(), name, script, env(std::move(more)));
    }
    static guitest::GuiRun run(const std::string& prog, const std::string& name, const std::string& script,
                               std::vector<std::string> more = {}) {
        guitest::GuiProcess p = start(prog, name, script, std::move(more));
        return guitest::finishGui(p, 120s);
    }
    // The suite's own program.
    static guitest::GuiProcess start(const std::string& name, const std::string& script,
                                     std::vector<std::string> more = {}) {
        return start(Suite::kProgram, name, script, std::move(more));
    }
    static guitest::GuiRun run(const std::string& name, const std::string& script, std::vector<std::string> more = {}) {
        return run(Suite::kProgram, name, script, std::move(more));
    }
    // The daemon log since before (its text then) holds the sign-on of the
    // suite's program and a sign-off more (a program attached to queue
    // management also sees its request processor sign off).
    static bool signedOnAndOff(const std::string& before, const std::string& name = Suite::kProgram) {
        const std::string signOn = "Process " + name + " added to instance list.";
        const std::string signOff = "command: DREGP.";
        return zibol::test::waitUntil(
            [&] {
                const std::string now = running->daemonLog();
                return count(now, signOn) == count(before, signOn) + 1 &&
                       count(now, signOff) >= count(before, signOff) + 1;
            },
            10s);
    }
    // The user log rows of the process and the other actions: "program user
    // action text"; of the message actions "program user action
    // text1|text2|text3|rest".
    static std::vector<std::string> userLog() {
        std::vector<std::string> rows;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return rows;
        for (const char* table : {"QRXUALPS", "QRXUALOF"}) {
            rdx::Statement s(c, std::string("SELECT PROGRAM, USERID, ACTION, TEXT FROM ") + table + " ORDER BY ROWID");
            if (s.open() == 0) {
                while (s.fetch() == 0) {
                    std::string p, u, a, t;
                    s.columnText(1, &p);
                    s.columnText(2, &u);
                    s.columnText(3, &a);
                    s.columnText(4, &t);
                    rows.push_back(p + " " + u + " " + a + " " + t);
                }
                s.close();
            }
        }
        // The message actions (below 64) keep their text in four parts.
        rdx::Statement s(c, "SELECT PROGRAM, USERID, ACTION, TEXT1, TEXT2, TEXT3, TEXTREST FROM QRXUALMF ORDER BY ROWID");
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string p, u, a, t1, t2, t3, rest;
                s.columnText(1, &p);
                s.columnText(2, &u);
                s.columnText(3, &a);
                s.columnText(4, &t1);
                s.columnText(5, &t2);
                s.columnText(6, &t3);
                s.columnText(7, &rest);
                rows.push_back(p + " " + u + " " + a + " " + t1 + "|" + t2 + "|" + t3 + "|" + rest);
            }
            s.close();
        }
        c.close();
        return rows;
    }
    static bool waitUserLog(const std::string& text) {
        return zibol::test::waitUntil(
            [&] {
                for (const std::string& row : userLog())
                    if (row.find(text) != std::string::npos) return true;
                return false;
            },
            30s);
    }
    // The requests the stand-in UFM process answered so far.
    static std::string ufmRequests() { return ufm ? ufm->output() : ""; }
    static std::string shot(const std::string& name) { return inst->root() + "/" + name + ".png"; }

    // Settings of every run of a program in the suite (its SetUpTestSuite
    // may set them, kQuickRuns for instance).
    static inline std::vector<std::string> runSettings;
    static inline std::string skip, failure;
    static inline std::unique_ptr<zibol::test::Instance> inst;
    static inline std::unique_ptr<zibol::test::RunningInstance> running;
    static inline std::unique_ptr<zibol::test::Child> ufm;
    static inline std::string home;
};

}  // namespace zovtest
