// Every GUI program of the installation as an operator meets it: on a freshly
// filled instance the user "zibol", given every right of the function table
// (every right that user administration offers), logs on through the main
// menu, starts the program from its group and sees its main window without a
// box before it. The menu's and the program's transcripts and a screenshot of
// the main window stay in everyprogram/<program>/ under the test's working
// folder (everyprogram.pg/<program>/ on PostgreSQL).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crcsum16/crcsum16.h"
#include "guikit/guirun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/pgcluster.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kProduct[] = "Zb-Pw123";

// One program of the main menu: its group and title as the installation's
// program table holds them.
struct MenuProgram {
    std::string program, group, title;
};

std::vector<MenuProgram> menuPrograms() {
    std::vector<MenuProgram> out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return out;
    rdx::Statement s(c,
                     "SELECT RTRIM(P.PRGNAME), RTRIM(G.GROUPNAME), RTRIM(P.TITLE) FROM QRXPRG P, QRXPRGGP G "
                     "WHERE P.GROUPID = G.GROUPID ORDER BY G.GROUPID, P.TITLE");
    if (s.open() == 0)
        while (s.fetch() == 0) {
            MenuProgram p;
            s.columnText(1, &p.program);
            s.columnText(2, &p.group);
            s.columnText(3, &p.title);
            out.push_back(p);
        }
    c.close();
    return out;
}

std::string sql(const std::vector<std::string>& statements) {
    rdx::Connection c;
    if (int32_t rc = rdx::Connection::open("QRXCNTRL", &c); rc != 0) return "QRXCNTRL: " + std::to_string(rc);
    c.beginWrite();
    for (const std::string& s : statements)
        if (int32_t rc = rdx::Statement(c, s).execute(); rc != 0 && rc != 100) return s + ": " + std::to_string(rc);
    c.commit();
    c.close();
    return "";
}

// The function table's rights, in ascending order.
std::vector<int> functionTable() {
    std::vector<int> out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return out;
    rdx::Statement s(c, "SELECT RIGHTID FROM QRXFKDEF ORDER BY RIGHTID");
    if (s.open() == 0)
        while (s.fetch() == 0) {
            int32_t id = 0;
            s.column(1, &id);
            out.push_back(id);
        }
    c.close();
    return out;
}

// The right check value of "zibol" with these rights (ascending): the CRC of
// the user id, its terminating zero and each right as two bytes, high first.
int16_t rightCheckValue(const std::vector<int>& rights) {
    std::vector<unsigned char> b = {'z', 'i', 'b', 'o', 'l', 0};
    for (int r : rights) {
        b.push_back(static_cast<unsigned char>(r >> 8));
        b.push_back(static_cast<unsigned char>(r & 0xFF));
    }
    crc_tab_init();
    return static_cast<int16_t>(calccrc(b.data(), 1, static_cast<unsigned>(b.size())));
}

// "zibol" holds every right of the function table.
std::string grantEveryRight(const std::vector<int>& rights) {
    std::vector<std::string> s;
    for (const char* table : {"QRXRIGHT", "QRXRGHSD"}) {
        s.push_back(std::string("DELETE FROM ") + table + " WHERE USERID = 'zibol   '");
        for (int r : rights)
            s.push_back(std::string("INSERT INTO ") + table + " (USERID, RIGHTID, RIGHTGROUP) VALUES ('zibol   ', " +
                        std::to_string(r) + ", " + std::to_string(r / 100) + ")");
    }
    for (const char* table : {"QRXUSER", "QRXUSRSD"})
        s.push_back(std::string("UPDATE ") + table + " SET CRCRIGHT = " + std::to_string(rightCheckValue(rights)) +
                    " WHERE USERID = 'zibol   '");
    return sql(s);
}

// The programs of the installation's bin folder that run on the GUI kit.
std::set<std::string> guiPrograms(const std::string& bin) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(bin)) {
        if (!e.is_regular_file() || access(e.path().c_str(), X_OK) != 0) continue;
        // The benchmarks (bench/) are run by hand, not by operators.
        if (e.path().filename().string().ends_with("bench")) continue;
        const std::string text = guitest::readText(e.path().string());
        if (text.find("gk_app_create") != std::string::npos) out.insert(e.path().filename().string());
    }
    return out;
}

// The programs of bin on the kit that the menu does not start: the menu
// itself, the customization report (the customizer starts it), and the
// attachment (its dialogs are its logon and end).
const std::set<std::string> kNotInTheMenu = {"menuwndw", "custrept", "qvattch"};

class EveryProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!zibol::test::wrappersInstalled()) return;
        inst = new zibol::test::Instance;
        running = new zibol::test::RunningInstance(*inst);
        accounts = new zibol::test::TestAccounts(inst->root(), kProduct);
        setenv("QRX_INITIAL_PASSWORD", kProduct, 1);
        zibol::test::RunningOptions o;
        o.processes.push_back({"menuwndw", zibol::test::kSignOnOnly, "", ""});
        // The customizer and the message console are among the running instance's own entries.
        // Automatic print: the format process and the print server, whose
        // shared area the print operation reads.
        o.processes.push_back({"fmtprocs", "S,N,R,12,0,N,T,10,K", "", ""});
        o.processes.push_back({"prtservr", "S,N,S,12,0,N,T,10,K", "", ""});
        o.processes.push_back({"printstp", "T,N,N,4,0,N,N,10,N", "", ""});
        o.processes.push_back({"fmtstopr", "T,N,N,2,0,N,N,10,N", "", ""});
        setenv("GXT_DIR", (std::string(std::getenv("QRX_PATH")) + "/samples/gxt").c_str(), 1);
        o.ipcElements =
            "  SHAREDMEM[\"AUTP_SHR_MEMORY,autpshrmemory\"] RESSEM[\"AUTP_SHR_MEM_SEM,autpshrmemsem\"]\n"
            "  EVENTSEM[\"AUTP_STOP_SEM,autpstopsem\"] EVENTSEM[\"AUTP_ANSWER_SEM,autpanswersem\"]\n"
            "  QUEUE[\"FMSGINPUT,fmsginput\"] QUEUE[\"FMSGOUTPUT,fmsgoutput\"]\n"
            "  SHAREDMEM[\"ShrMemDDMclass,shrmemddmclass\"] RESSEM[\"SemaDDMclass,semaddmclass\"]\n"
            // The FIN link's pipes, semaphores and segments (the message process).
            "  QUEUE[\"GPA_CMD_PIPE,gpacmdpipe\"] QUEUE[\"GPA_RET_PIPE,gparetpipe\"]\n"
            "  QUEUE[\"GPA_OSI_CMD_PIPE,gpaosicmdpipe\"] QUEUE[\"GPA_OSI_MSG_PIPE,gpaosimsgpipe\"]\n"
            "  QUEUE[\"AEVC_OSI_CMD_PIPE,aevcosicmdpipe\"] QUEUE[\"AEVC_OSI_MSG_PIPE,aevcosimsgpipe\"]\n"
            "  RESSEM[\"QRXGPA_GPA_OSI_C_SEM,qrxgpagpaosicsem\"] RESSEM[\"QRXGPA_GPA_OSI_M_SEM,qrxgpagpaosimsem\"]\n"
            "  RESSEM[\"QRXGPA_AEVC_OSI_C_SEM,qrxgpaaevcosicsem\"] RESSEM[\"QRXGPA_AEVC_OSI_M_SEM,qrxgpaaevcosimsem\"]\n"
            "  RESSEM[\"QRXGPA_MSGLOG_SEM,qrxgpamsglogsem\"] SHAREDMEM[\"GPA_SEG_LTT,gpasegltt\"]\n"
            "  SHAREDMEM[\"GPA_SEG_MSG,gpasegmsg\"] SHAREDMEM[\"FJKNLNKX,fjknlnkx\"]\n";
        for (const char* p : {"diagview", "slinkop", "printopr", "hlinkopr", "bkeinmsg", "useradm",
                              "lgdusers", "bicmaint", "bkemaint", "bkbackup", "bkdumper", "slsadmin", "stkadmin",
                              "certadmn", "rdradmin", "rsakeygn", "iccsetui", "iccardui", "slinkgpa", "slengine",
                              "usebtch"})
            o.processes.push_back({p, zibol::test::kSignOnOnly, "", ""});
        accounts->useFor(o);
        failure = running->start(o);
        if (failure.empty()) failure = grantEveryRight(functionTable());
        std::ofstream(inst->root() + "/passdb") << "zibol:" << kProduct << ":zibol\n";
    }
    static void TearDownTestSuite() {
        if (running != nullptr) running->stop();
        delete running;
        delete accounts;
        delete inst;
        running = nullptr;
        accounts = nullptr;
        inst = nullptr;
        unsetenv("QRX_INITIAL_PASSWORD");
    }
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (inst == nullptr) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing";
        ASSERT_EQ(failure, "") << "the suite's instance did not start";
    }

    // Logs on through the menu, starts the program from its group and waits
    // for the picture of its main window; the program's own script expects
    // the main window first, so any box before it ends the program.
    struct Outcome {
        guitest::GuiRun menu;
        std::string program;  // the program's transcript
        std::string folder;
        bool endedOnSigterm = false;
    };
    Outcome startFromMenu(const MenuProgram& p, const std::string& note, const std::string& refusal) {
        Outcome out;
        // The database variants of the test run side by side: each keeps its own.
        out.folder = fs::absolute(std::string(zibol::test::usePostgres() ? "everyprogram.pg/" : "everyprogram/") +
                                  p.program)
                         .string();
        fs::remove_all(out.folder);
        fs::create_directories(out.folder);
        const std::string shot = out.folder + "/" + p.program + ".png";
        const std::string ended = out.folder + "/" + p.program + ".ended";
        // The program waits for the test's SIGTERM after the picture.
        const std::string script =
            (note.empty() ? "" : "expect note " + note + " within 60000\n") +
            (refusal.empty() ? "expect window 101 within 60000\nscreenshot 101 \"" + shot + "\"\nwait 60000\n"
                             : "expect error " + refusal + " within 60000\nexpect end\n");
        const std::string menuScript =
            "expect window 104 within 30000\ntype 104 3 \"" + std::string(kProduct) +
            "\"\nclick 104 1\nexpect window 101 within 30000\nselect 101 1 \"" + p.group + "\"\nselect 101 2 \"" +
            p.title + "\"\nmenu task 1001\nwaitfile \"" + ended +
            "\" within 60000\nclose 101\nexpect ask 398\nanswer \"Logoff\"\nexpect end\n";
        const std::string qrx = std::getenv("QRX_PATH");
        std::vector<std::string> env = accounts->programEnv();
        env.push_back("HELP=" + qrx + "/help");
        env.push_back("ZBLLOGO=no");
        guitest::GuiProcess menu = guitest::startGuiSession(qrx + "/bin/menuwndw", {}, out.folder,
                                                            {{"menuwndw", menuScript}, {p.program, script}}, env);
        const std::string transcript = out.folder + "/" + p.program + ".transcript";
        // The picture taken, the program is ended as the system's stop ends it.
        auto taken = [&] { return guitest::readText(transcript).find("screenshot window 101") != std::string::npos; };
        zibol::test::waitUntil(
            [&] { return taken() || guitest::readText(transcript).find("task end") != std::string::npos; }, 90s);
        if (taken()) {
            for (int pid : zibol::test::RunningInstance::pidsOf(p.program)) kill(pid, SIGTERM);
            out.endedOnSigterm = zibol::test::waitUntil(
                [&] { return zibol::test::RunningInstance::pidsOf(p.program).empty(); }, 30s);
        }
        guitest::writeText(ended, "");
        out.menu = guitest::finishGui(menu, 120s);
        out.program = guitest::readText(transcript);
        return out;
    }

    static zibol::test::Instance* inst;
    static zibol::test::RunningInstance* running;
    static zibol::test::TestAccounts* accounts;
    static std::string failure;
};

zibol::test::Instance* EveryProgram::inst = nullptr;
zibol::test::RunningInstance* EveryProgram::running = nullptr;
zibol::test::TestAccounts* EveryProgram::accounts = nullptr;
std::string EveryProgram::failure;

// The notes that a fresh instance gives at a program's start: the program's
// own message for the state (no queue of incoming key exchange messages
// assigned yet, no secure card reader customized, the sample LT still in the
// customization).
const std::map<std::string, std::string> kEmptyStateNotes = {
    {"bkeinmsg", "3000"}, {"iccardui", "3350"}, {"iccsetui", "3400"}, {"slinkop", "8916"}};

// The programs that cannot open on a fresh instance, and the error that ends
// them: the FIN link's operation sends no INIT while the sample LT is the
// customization's (note 8916), and ends with 8911 until the LTs of the
// installation replace it.
const std::map<std::string, std::string> kNotOnAFreshInstance = {{"slinkop", "8911"}};

// The first box the program showed (its kind and message label), or empty.
std::string firstBox(const std::string& transcript) {
    for (const std::string& l : guitest::lines(transcript))
        for (const char* kind : {"error ", "note ", "ask ", "warning "})
            if (l.rfind(kind, 0) == 0) return l.substr(0, l.find_first_of("0123456789") + 4);
    return "";
}

TEST_F(EveryProgram, EachGuiProgramOpensItsMainWindowFromTheMenuWithoutABox) {
    const std::vector<MenuProgram> menu = menuPrograms();
    ASSERT_FALSE(menu.empty());
    const std::string bin = std::string(std::getenv("QRX_PATH")) + "/bin";
    const std::set<std::string> gui = guiPrograms(bin);
    std::set<std::string> offered;
    for (const MenuProgram& p : menu) offered.insert(p.program);
    for (const std::string& g : gui)
        EXPECT_TRUE(offered.count(g) || kNotInTheMenu.count(g)) << g << " runs on the kit but is in no menu group";
    for (const MenuProgram& p : menu) {
        if (!gui.count(p.program)) continue;  // the system start and stop tools, the key record dump
        SCOPED_TRACE(p.program + " (" + p.group + ", \"" + p.title + "\")");
        const auto note = kEmptyStateNotes.find(p.program);
        const auto refused = kNotOnAFreshInstance.find(p.program);
        Outcome o = startFromMenu(p, note != kEmptyStateNotes.end() ? note->second : "",
                                  refused != kNotOnAFreshInstance.end() ? refused->second : "");
        EXPECT_EQ(o.menu.status, 0) << o.menu.transcript << o.menu.output;
        std::printf("%-10s %s\n", p.program.c_str(), o.folder.c_str());
        if (refused != kNotOnAFreshInstance.end()) {
            EXPECT_EQ(o.program.find("script FAILED"), std::string::npos) << o.program;
            EXPECT_NE(o.program.find("task end"), std::string::npos) << o.program;
            continue;
        }
        EXPECT_NE(o.program.find("window 101 create"), std::string::npos) << o.program;
        EXPECT_EQ(firstBox(o.program), note != kEmptyStateNotes.end() ? "note \"QRX" + note->second : "")
            << o.program;
        EXPECT_NE(o.program.find("screenshot window 101"), std::string::npos) << o.program;
        EXPECT_TRUE(o.endedOnSigterm) << "the program did not end on SIGTERM\n" << o.program;
    }
}

}  // namespace
