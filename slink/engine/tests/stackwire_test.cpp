// slengine over the X.25 adapter stand-in against the simulated SWIFT
// network: the first login opens the LT control association (ASS answered
// with CON) and goes out as DAT; the login answer opens the LT's own
// association and a select answer the FIN association, each with an
// authentication block the network checks; a suspend from the network is
// answered only after the delay, which data arriving meanwhile pushes back;
// terminate waits for the LT and the CBT abort closes locally. The network
// answers with the PDUs it composes itself ("send 22"...), and the message
// process gets each as it was sent.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "shareddaemon.h"
#include "usereqs/codepage.h"
#include "usereqs/osipipes.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string ebcdic(const std::string& ascii) {
    std::string out(ascii.size(), 0);
    mematoe(out.data(), ascii.data(), ascii.size());
    return out;
}

// The tests share the daemon and the segments' creator (the file runs as
// one test); each has a simulated network and an engine of its own.
class EngineStack : public enginetest::SharedDaemonTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SharedDaemonTest::SetUp());
        for (auto [q, base] : {std::pair{&gpaCmd, "gpaosicmdpipe"}, {&gpaMsg, "gpaosimsgpipe"},
                               {&aevcCmd, "aevcosicmdpipe"}, {&aevcMsg, "aevcosimsgpipe"}})
            ASSERT_NO_FATAL_FAILURE(openEmpty(*q, base));
        sim = Child(zibol::test::helperPath("swiftsim"), {"0"});
        ASSERT_TRUE(sim.waitForOutput("LISTEN port=", 10s));
        const std::string out = sim.output();
        const int port = std::atoi(out.c_str() + out.find("port=") + 5);
        const std::string links = inst.root() + "/x25links";
        std::ofstream(links) << "QRXX25L 127.0.0.1 " << port << " 0 128 2 123456789012\n"
                             << "ABCDEFGH 127.0.0.1 " << port << " 0 128 2 123456789012\n";
        setenv("QRX_X25_LINKS", links.c_str(), 1);
        pcap = inst.root() + "/x25.pcap";
        setenv("QRX_X25_PCAP", pcap.c_str(), 1);
        unsetenv("QRX_X25_TEST");
        unsetenv("QRX_X25_LINK");
        // The suspend delays on a second of 100 ms.
        setenv("QRX_ENGINE_SUSPEND_SECOND_MS", "100", 1);
        // The pauses between the steps of a call at a fiftieth.
        setenv("QRX_ENGINE_SECOND_MS", "20", 1);
        engine = Child(zibol::test::programPath("slengine"), {});
        ASSERT_TRUE(engine.started());
    }
    void TearDown() override {
        engine = Child();
        sim = Child();
        unsetenv("QRX_ENGINE_SUSPEND_SECOND_MS");
        unsetenv("QRX_ENGINE_SECOND_MS");
    }
    // Command 1: TPDU size 1024, maximum data length 2048, leased line, the
    // symbolic address of the link table and connection id "12".
    void parameters() {
        fjkdint_s r;
        std::memset(&r, 0, sizeof r);
        r.buf_len = FJK_DINT_SIZE;
        r.data_len = 196;
        r.used_len = 196 + 123;
        const int32_t code = 1, maxData = 2048, tpdu = 1024;
        std::memcpy(r.data, &code, 4);
        std::memcpy(r.data + 20, &maxData, 4);
        std::memcpy(r.data + 24, &tpdu, 4);
        std::memcpy(r.data + 132, "ABCDEFGH", 8);
        std::memcpy(r.data + 141, "12", 2);
        ASSERT_EQ(q_write_pipe(&gpaCmd, &r, FJK_DINT_SIZE), 0);
    }
    void command(int32_t code) {
        fjkdint_s r;
        std::memset(&r, 0, sizeof r);
        r.buf_len = FJK_DINT_SIZE;
        r.data_len = 196;
        r.used_len = 196 + 123;
        std::memcpy(r.data, &code, 4);
        ASSERT_EQ(q_write_pipe(&gpaCmd, &r, FJK_DINT_SIZE), 0);
    }
    void login(const std::string& lt = "BANKDEFFA") { record("{1:L02" + lt + "XXX}{4:{501:" + std::string(64, '5') + "}{110:001}}", lt + "APC"); }
    void select(const std::string& lt) {
        record("{1:A03" + lt + "XXX0001000001}{4:{101:F}{501:" + std::string(64, '6') + "}}", lt + "FIN", '\x41');
    }
    // A record of the message process on its message pipe: the PDU and the
    // names in EBCDIC, the session key 16 bytes from first on.
    void record(const std::string& text, const std::string& name2, char first = '\x21') {
        fjkdint_s r;
        std::memset(&r, 0, sizeof r);
        r.buf_len = FJK_DINT_SIZE;
        const std::string pdu = ebcdic(text);
        std::memcpy(r.data, pdu.data(), pdu.size());
        r.data_len = static_cast<int16_t>(pdu.size() + 4);
        r.used_len = static_cast<int16_t>(r.data_len + 123);
        const std::string conn = std::string(9, '\0') + ebcdic("L12171200") + std::string(2, '\x40');
        std::memcpy(r.name1, conn.data(), 20);
        std::string n2 = name2;
        n2.resize(20, ' ');
        std::memcpy(r.name2, ebcdic(n2).data(), 20);
        for (int i = 0; i < 16; ++i) r.session_key[i] = static_cast<char>(first + i);
        ASSERT_EQ(q_write_pipe(&gpaMsg, &r, r.used_len + 4), 0);
    }
    static std::string keyHex(char first) {
        std::string k;
        for (int i = 0; i < 16; ++i) k += static_cast<char>(first + i);
        return hexOf(k);
    }
    // The printable words of the engine's trace file.
    std::string traceWords() {
        std::string words;
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.root()))
            if (e.path().filename() == "SLENGINE.DAT") {
                const std::string t = zibol::test::slurp(e.path().string());
                std::string w;
                for (char c : t) {
                    if (c >= 0x20 && c < 0x7F) {
                        w += c;
                    } else {
                        if (w.size() >= 6) words += w + "\n";
                        w.clear();
                    }
                }
            }
        return words;
    }
    // The status codes of the status records the engine wrote so far.
    std::vector<int> statuses() {
        static fjkdint_s r;
        while (q_read_pipe(&aevcMsg, &r, FJK_DINT_SIZE) == 0) {
            if (r.kind_flags == 4 && r.status_code != 0) {
                codes.push_back(r.status_code);
                names.emplace_back(r.name3, 20);
            } else if (r.kind_flags == 4 && r.data_len > 4 && static_cast<unsigned char>(r.data[0]) == 0x05) {
                confirmed.emplace_back(r.name2, 20);
            } else if (r.kind_flags != 4 && r.data_len > 4 && r.data_len - 4 <= FJK_DINT_DATA_SIZE) {
                std::string text(static_cast<size_t>(r.data_len - 4), '\0');
                memetoa(text.data(), r.data, text.size());
                pdus.push_back(text);
            }
        }
        return codes;
    }
    std::vector<int> codes;
    std::vector<std::string> names;
    // The names of the associations whose confirmation (CON) the engine
    // passed on.
    std::vector<std::string> confirmed;
    // The network's PDUs the engine handed to the message process, in ASCII.
    std::vector<std::string> pdus;
    std::vector<std::string> received(const std::string& service) {
        statuses();
        std::vector<std::string> of;
        for (const std::string& p : pdus)
            if (p.size() > 6 && p.compare(4, 2, service) == 0) of.push_back(p);
        return of;
    }
    // The last answer of service the network composed and sent.
    std::string sent(const std::string& service) {
        const std::string out = sim.output(), mark = "SENT " + service + " ";
        const size_t at = out.rfind(mark);
        if (at == std::string::npos) return {};
        return out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
    }
    // Logs the LT in up to its own association's confirmation.
    void loggedIn() {
        parameters();
        login();
        ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 1; }, 60s)) << sim.output() << engine.output();
        sim.send("key " + keyHex('\x21'));
        sim.send("mackey " + keyHex('\x21'));
        sim.send("send 22");
        ASSERT_TRUE(sim.waitForOutput("AUTH ok", 30s)) << sim.output();
    }
    // Logs the LT in and selects its FIN application, up to the FIN
    // association's confirmation.
    void selected() {
        ASSERT_NO_FATAL_FAILURE(loggedIn());
        select("BANKDEFFA");
        ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 2; }, 30s)) << sim.output();
        sim.send("key " + keyHex('\x41'));
        sim.send("mackey " + keyHex('\x41'));
        sim.send("send 23");
        ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(sim.output(), "AUTH ok") == 2; }, 30s)) << sim.output();
    }
    // Each answer of these services reached the message process once, as the
    // network sent it.
    void passedOn(std::initializer_list<const char*> services) {
        for (const std::string service : services) {
            SCOPED_TRACE(service);
            ASSERT_TRUE(zibol::test::waitUntil([&] { return received(service).size() == 1; }, 30s)) << sim.output();
            EXPECT_EQ(received(service).front(), sent(service));
        }
    }
    // The engine answers a status query sent after what came before it, so
    // its loop went on past those records (a wait for its end could show that
    // only by running out).
    bool answersStatus() {
        command(4);
        fjkdint_s r;
        return zibol::test::waitUntil([&] {
            while (q_read_pipe(&aevcCmd, &r, FJK_DINT_SIZE) == 0) {
                int32_t code = 0;
                std::memcpy(&code, r.data, 4);
                if (r.data_len == 200 && code == 6) return true;
            }
            return false;
        }, 20s);
    }
    // The number of association PDUs of type seen from the engine.
    size_t seen(int type) { return zibol::test::count(sim.output(), "APDU " + std::to_string(type) + " "); }

    std::string pcap;
    QRXDOSMessageQueue gpaCmd, gpaMsg, aevcCmd, aevcMsg;
    Child sim, engine;
};

TEST_F(EngineStack, TheLoginAndSelectAnswersOpenTheLtsAndTheFinAssociationsWithCheckedBlocks) {
    parameters();
    login();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 1; }, 60s)) << sim.output() << engine.output();
    sim.send("key " + keyHex('\x21'));
    sim.send("mackey " + keyHex('\x21'));
    sim.send("send 22");
    ASSERT_TRUE(sim.waitForOutput("AUTH ", 30s)) << sim.output();
    EXPECT_NE(sim.output().find("AUTH ok"), std::string::npos) << sim.output();
    EXPECT_EQ(zibol::test::count(sim.output(), "TPDU CR"), 2u);
    // The message process gets the login answer as the network sent it.
    passedOn({"22"});
    // A second LT's login goes out on the LT control association.
    login("BANKDEFFB");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 2; }, 30s)) << sim.output();
    EXPECT_EQ(zibol::test::count(sim.output(), "TPDU CR"), 2u);
    // The select goes out on the LT's own association; its answer there
    // opens the FIN association.
    select("BANKDEFFA");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 3; }, 30s)) << sim.output();
    sim.send("key " + keyHex('\x41'));
    sim.send("mackey " + keyHex('\x41'));
    sim.send("send 23 isn333=000000 osn333=000000");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(sim.output(), "AUTH ok") == 2; }, 30s)) << sim.output();
    EXPECT_EQ(zibol::test::count(sim.output(), "TPDU CR"), 3u);
    EXPECT_EQ(sim.output().find("AUTH bad"), std::string::npos);
    passedOn({"23"});
}

TEST_F(EngineStack, ASuspendOfTheLtControlAssociationIsAnsweredAfterTheDelayThatDataPushesBack) {
    parameters();
    login();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(1) == 1; }, 60s)) << sim.output() << engine.output() << diag();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 1; }, 30s)) << sim.output();
    EXPECT_NE(sim.output().find("APDU 1 len=113"), std::string::npos);

    sim.send("apdu 02");
    const auto start = std::chrono::steady_clock::now();
    // The delays run on a second of 100 ms (SetUp): 3 s after the suspend,
    // 2 s after data. Data from the network after 2.1 s (a removal of an LT
    // the engine does not have, which it passes over) pushes the answer from
    // 3 s to 4.1 s: the data comes almost a second before the first delay
    // ends. The main loop serves the timer late by at most its 300 ms wait,
    // so an answer the data did not push back comes by 3.3 s, one it pushed
    // back not before 4.1 s; the bound lies between. The test measures these
    // delays: it lasts them.
    std::this_thread::sleep_for(2100ms);
    EXPECT_EQ(seen(5), 0u);
    sim.send("send 14 lt=BANKXXXXXXXX");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(5) == 1; }, 60s)) << sim.output() << traceWords();
    const auto after = std::chrono::steady_clock::now() - start;
    EXPECT_GE(after, 3700ms);
}

TEST_F(EngineStack, TerminateWaitsForTheLtAndTheCbtAbortClosesLocallyAndEndsIt) {
    parameters();
    login();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 1; }, 60s)) << sim.output();
    // An LT is there: command 5 leaves the engine running.
    command(5);
    EXPECT_TRUE(answersStatus());
    int status = 0;
    const size_t pdus = zibol::test::count(sim.output(), "APDU ");
    // Command 7 closes the association locally: no association PDU is sent,
    // and with no LT left the engine ends, clearing the call.
    command(7);
    ASSERT_TRUE(engine.wait(30s, &status)) << sim.output();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(sim.waitForOutput("CLEAR ", 10s)) << sim.output();
    EXPECT_EQ(zibol::test::count(sim.output(), "APDU "), pdus);
}

TEST_F(EngineStack, ASecondCbtAbortRepeatsOnlyTheNetworkAbortAndALoginAfterwardsWorks) {
    parameters();
    login();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 1; }, 60s)) << sim.output();
    command(7);
    ASSERT_TRUE(sim.waitForOutput("CLEAR ", 30s)) << sim.output();
    command(7);
    EXPECT_TRUE(answersStatus());
    EXPECT_EQ(seen(4), 0u);
    login();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 2; }, 90s)) << sim.output();
    EXPECT_EQ(zibol::test::count(sim.output(), "CALL "), 2u);
}

TEST_F(EngineStack, ALogoutWaitsForItsAnswerAndTheLastOneDisconnectsTheLtControlAssociation) {
    loggedIn();
    record("{1:A06BANKDEFFAXXX0001}", "BANKDEFFAAPC");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 2; }, 30s)) << sim.output();
    EXPECT_EQ(seen(4), 0u);
    sim.send("send 26");
    // DIS on the LT's association, answered; then DIS on the LT control one.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(4) == 2; }, 30s)) << sim.output();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(statuses().empty());
}

// Login, select, quit and logout, each answered by the network with its own
// PDU, which the message process gets as it was sent.
TEST_F(EngineStack, AWholeSessionRunsOnTheNetworksOwnAnswers) {
    ASSERT_NO_FATAL_FAILURE(selected());
    // The quit goes out on the FIN association; its answer closes it.
    record("{1:F05BANKDEFFAXXX0002000001}{4:{173:171200}}", "BANKDEFFAFIN", '\x41');
    ASSERT_TRUE(sim.waitForOutput("GOT 05 {1:F05BANKDEFFAXXX0002000001}", 30s)) << sim.output();
    EXPECT_EQ(seen(4), 0u);
    sim.send("send 25");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(4) == 1; }, 30s)) << sim.output();
    // The logout on the LT's association; its answer disconnects that one and
    // then the LT control association.
    record("{1:A06BANKDEFFAXXX0001000002}", "BANKDEFFAAPC");
    ASSERT_TRUE(sim.waitForOutput("GOT 06 {1:A06BANKDEFFAXXX0001000002}", 30s)) << sim.output();
    sim.send("send 26");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(4) == 3; }, 30s)) << sim.output();
    passedOn({"22", "23", "25", "26"});
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(statuses().empty());
}

// The answer to an application abort closes the FIN association, that to an
// LT abort the LT's own association and, the LT being the last, the LT control
// association, which reports status 4; neither sends an association PDU.
TEST_F(EngineStack, TheAnswersToAnApplicationAbortAndAnLtAbortEndTheApplicationAndTheLt) {
    ASSERT_NO_FATAL_FAILURE(selected());
    // The network's confirmation of the FIN association reaches the engine
    // (which passes it on) before the abort does: the abort of an application
    // whose association is still being confirmed is not what this test is
    // about.
    ASSERT_TRUE(zibol::test::waitUntil([&] {
        statuses();
        return std::count(confirmed.begin(), confirmed.end(), ebcdic("BANKDEFFAFIN        ")) == 1;
    }, 30s)) << sim.output();
    record("{1:A33BANKDEFFAXXX0002}{4:{101:F}{441:U01}}", "BANKDEFFAAPC");
    ASSERT_TRUE(sim.waitForOutput("GOT 33 {1:A33BANKDEFFAXXX0002}", 30s)) << sim.output();
    sim.send("send 13");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(sim.output(), "TPDU DR") == 1; }, 30s)) << sim.output();
    // The answer travels on the LT's own association, which the LT abort
    // closes before it goes out: the abort waits for the answer, or an
    // answer still on its way would come to a closed connection.
    passedOn({"13"});
    EXPECT_TRUE(statuses().empty());
    record("{1:L35BANKDEFFAXXX}{4:{441:U01}}", std::string(9, '\0') + "L12171200");
    ASSERT_TRUE(sim.waitForOutput("GOT 35 {1:L35BANKDEFFAXXX}", 30s)) << sim.output();
    sim.send("send 15");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(sim.output(), "TPDU DR") == 3; }, 30s)) << sim.output();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !statuses().empty(); }, 30s)) << sim.output();
    EXPECT_EQ(codes.front(), 4);
    EXPECT_EQ(names.front().substr(9, 9), ebcdic("L12171200"));
    EXPECT_EQ(seen(4), 0u);
    passedOn({"15"});
}

// A select refusal opens no FIN association; the network's ending of the
// application closes it, and its ending of the LT everything.
TEST_F(EngineStack, TheNetworksRefusalsAndEndingsCloseWhatTheyName) {
    loggedIn();
    select("BANKDEFFA");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 2; }, 30s)) << sim.output();
    sim.send("send 43 reason=S34 whl=02 kernel=03 icc=000004");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return received("43").size() == 1; }, 30s)) << sim.output();
    EXPECT_EQ(received("43").front().substr(114, 3), "S34");
    select("BANKDEFFA");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 3; }, 30s)) << sim.output();
    EXPECT_EQ(zibol::test::count(sim.output(), "TPDU CR"), 2u);
    sim.send("key " + keyHex('\x41'));
    sim.send("send 23");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(sim.output(), "AUTH ok") == 2; }, 30s)) << sim.output();
    sim.send("send 12 reason=S40");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(sim.output(), "TPDU DR") == 1; }, 30s)) << sim.output();
    EXPECT_TRUE(statuses().empty());
    sim.send("send 14 reason=L40");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(sim.output(), "TPDU DR") == 3; }, 30s)) << sim.output();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !statuses().empty(); }, 30s)) << sim.output();
    EXPECT_EQ(codes.front(), 4);
    EXPECT_EQ(received("14").at(0).substr(27, 3), "L40");
}

TEST_F(EngineStack, ALoginRefusalForTheOnlyLtReportsStatus4WithTheConnectionName) {
    parameters();
    login();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 1; }, 60s)) << sim.output();
    sim.send("send 42 reason=L33 nlsn=0007");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !statuses().empty(); }, 30s)) << sim.output();
    EXPECT_EQ(codes.front(), 4);
    EXPECT_EQ(names.front().substr(9, 9), ebcdic("L12171200"));
}

TEST_F(EngineStack, ALostConnectionReportsANetworkAbortAndANewLoginWorksAfterwards) {
    loggedIn();
    sim.send("drop");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !statuses().empty(); }, 60s)) << sim.output();
    for (int c : codes) EXPECT_TRUE(c == 3 || c == 1) << c;
    login();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == 2; }, 90s)) << sim.output();
    EXPECT_EQ(zibol::test::count(sim.output(), "CALL "), 2u);
}

TEST_F(EngineStack, AHostileNetworkEndsInStatus1Or3AndTheNextLoginWorks) {
    parameters();
    std::mt19937 rng(1217);
    size_t logins = 0, auth = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        login();
        ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == logins + 1; }, 90s)) << sim.output();
        ++logins;
        sim.send("key " + keyHex('\x21'));
        sim.send("mackey " + keyHex('\x21'));
        sim.send("send 22");
        ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(sim.output(), "AUTH ok") == auth + 1; }, 30s)) << sim.output();
        ++auth;
        select("BANKDEFFA");
        ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == logins + 1; }, 30s)) << sim.output();
        ++logins;
        sim.send("key " + keyHex('\x41'));
        sim.send("mackey " + keyHex('\x41'));
        sim.send("send 23");
        ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(sim.output(), "AUTH ok") == auth + 1; }, 30s)) << sim.output();
        ++auth;
        codes.clear();
        statuses();
        codes.clear();
        // Random bytes on one of the three associations, or the connection
        // dropped.
        if (round == 3) {
            sim.send("drop");
        } else {
            std::string junk(1 + rng() % 60, '\0');
            for (char& c : junk) c = static_cast<char>(rng());
            junk[0] = static_cast<char>(rng() % 2 ? 6 : rng() % 8);
            sim.send("conn " + std::to_string(1 + round % 3));
            sim.send("apdu " + hexOf(junk));
        }
        ASSERT_TRUE(zibol::test::waitUntil([&] { return !statuses().empty(); }, 60s)) << sim.output();
        for (int c : codes) EXPECT_TRUE(c == 1 || c == 3 || c == 4) << c;
        // The message process answers with the CBT abort; the engine lives on.
        command(7);
        EXPECT_TRUE(answersStatus());
    }
    login();
    ASSERT_TRUE(zibol::test::waitUntil([&] { return seen(6) == logins + 1; }, 90s)) << sim.output();
    // The capture of it all still decodes, TPDU by TPDU.
    command(7);
    command(5);
    int status = 0;
    ASSERT_TRUE(engine.wait(30s, &status));
    if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    const std::string out = run("tshark --disable-protocol t125 -r '" + pcap + "' -X lua_script:'" + ZIBOL_COTP_LUA + "' 2>&1");
    EXPECT_EQ(zibol::test::count(out, "Malformed"), 0u) << out;
    EXPECT_GE(zibol::test::count(out, "CR TPDU"), 9u) << out;
    EXPECT_GE(zibol::test::count(out, "DT TPDU"), 20u) << out;
}

}  // namespace
