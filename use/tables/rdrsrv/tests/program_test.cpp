// The rdrsrv program on its own: the test mode opens the port at 6900 bps and
// touches no socket, too few arguments end with 1, a handle that is no
// connection ends with 3; and the start of a conversation as the program makes
// it: the log of a taken-over connection (the same name with or without the
// closing "/", no card data, only the listed variables) and the partner check.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crsserve.h"
#include "osfacet/serialport.h"
#include "testsupport/cardreader.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::Child;

std::string rdrsrv() { return std::string(std::getenv("QRX_PATH")) + "/bin/rdrsrv"; }

// Gives -1 both when the child has not ended within 30 seconds and when a signal ended it. An exit
// status lies between 0 and 255, so -1 cannot be mistaken for one the tests expect.
int exitStatus(Child& c) {
    int st = 0;
    if (!c.wait(std::chrono::seconds(30), &st)) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Names come in the order readdir gives them, not sorted, and a directory that cannot be opened
// gives an empty list. Callers therefore check for exactly one name before they use names[0].
std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

using zibol::test::slurp;

// A connected pair on loopback TCP: {client end, server end}.
std::pair<int, int> loopbackPair() {
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the kernel picks a free one; getsockname then puts
    // it into the same structure for the connect below.
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    listen(l, 1);
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // One thread can do both ends: the kernel completes the connect against the listen queue
    // before accept4 is called.
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int s = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    close(l);
    return {c, s};
}

// Builds one unscrambled request as the client sends it. Only the first total_length bytes of the
// structure go out, so a request without data is CRS_PDU_MIN bytes long and 12 bytes of data add
// exactly 12. The data must fit into p.data.
std::string request(uint16_t function, const std::string& data = "") {
    crs_pdu_s p{};
    p.total_length = static_cast<uint16_t>(CRS_PDU_MIN + data.size());
    p.function = function;
    p.line_speed = 9600;
    p.data_length = static_cast<uint16_t>(data.size());
    std::memcpy(p.data, data.data(), data.size());
    return std::string(reinterpret_cast<char*>(&p), p.total_length);
}

short okInit(const char*, unsigned short, unsigned short, const unsigned char*, unsigned short, char*) { return 0; }
short okRead(char* b, short* n, unsigned short, unsigned short, unsigned short, char*) {
    // Start byte, ten letters and end byte make the 12 bytes; the literal's closing null is left
    // out. The log test looks for this length and must not find the letters.
    std::memcpy(b, "\x02SECRETCARD\x03", 12);
    *n = 12;
    return 0;
}
short okWrite(char*, short*, unsigned short, unsigned short, char*) { return 0; }
short okClose(unsigned short, unsigned short, char*) { return 0; }

class Program : public zibol::test::InstanceTest {};

TEST_F(Program, TestModeOpensThePortAt6900AndEndsWithZero) {
    zibol::test::CardReaderSim sim(inst.root(), {"* 0203"});
    ASSERT_FALSE(sim.device().empty());
    // The variable is set for the child alone, which is why the test has to set it again for its
    // own open further down.
    Child run(rdrsrv(), {"test", "COM1"}, {"QRX_COM1=" + sim.device()});
    EXPECT_EQ(exitStatus(run), 0);
    EXPECT_EQ(run.output(), "");  // no socket was looked at
    // The program has ended by now. The port keeps its settings after a close, so opening it again
    // shows the speed and format the program left there.
    QRXOSSerialPort port;
    setenv("QRX_COM1", sim.device().c_str(), 1);
    ASSERT_EQ(port.open("COM1"), 0);
    unsetenv("QRX_COM1");
    QRXOSComSettings st;
    ASSERT_EQ(port.getSettings(st), 0);
    EXPECT_EQ(st.speed, 6900u);
    EXPECT_EQ(st.dataBits, 8);
    EXPECT_EQ(st.parity, QRX_COM_NOPARITY);
    EXPECT_EQ(st.stopBits, QRX_COM_ONESTOPBIT);
}

TEST_F(Program, FewerThanTwoArgumentsEndWithOne) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"3"}}) {
        Child run(rdrsrv(), args);
        EXPECT_EQ(exitStatus(run), 1);
        EXPECT_EQ(run.output(), "");
    }
}

TEST_F(Program, HandleThatIsNoConnectionEndsWithThreeAndTheTwoLines) {
    Child run(rdrsrv(), {"77", "COM1"});
    EXPECT_EQ(exitStatus(run), 3);
    EXPECT_EQ(run.output(),
              "\nRDRSRV is not connected to a partner host system\nRDRSRV must not be started from a display "
              "terminal\n\n");
}

class ProgramStart : public zibol::test::InstanceTest {
protected:
    // One conversation of requests through Crs_int and Crs_serve, as main runs it.
    int converse(const char* logDir, const std::string& requests) {
        // Client and server run one after the other in this thread, so the requests, and later the
        // replies, must fit into the socket buffers; a conversation too large for them would
        // block.
        auto [client, server] = loopbackPair();
        auto s = std::make_unique<CrsServer>();
        s->port = CrsPortCalls{okInit, okRead, okWrite, okClose};
        Crs_port(*s, "COM1");
        s->logDirectory = logDir;
        // The "3" only fills the handle's place in the argument list; the real descriptor goes to
        // Crs_int below.
        char* argv[] = {const_cast<char*>("rdrsrv"), const_cast<char*>("3"), const_cast<char*>("COM1"),
                        const_cast<char*>(logDir)};
        s->argc = 4;
        s->argv = argv;
        ssize_t w = write(client, requests.data(), requests.size());
        (void)w;
        // Ends the input after the last request, so that a server reading on meets the end of the
        // stream instead of waiting for more.
        shutdown(client, SHUT_WR);
        int rc = Crs_int(*s, static_cast<unsigned>(server));
        if (rc == RDRSRV_OK) {
            Crs_serve(*s);
            Crs_trm(*s);
        }
        // This loop ends when the server's end is closed. It relies on Crs_trm for that after a
        // conversation, and on Crs_int when the partner was refused.
        char buf[8192];
        ssize_t n;
        replyBytes = 0;
        while ((n = read(client, buf, sizeof buf)) > 0) replyBytes += n;
        close(client);
        return rc;
    }
    // Runs after a failed ASSERT too, so neither variable reaches the next test in this process.
    void TearDown() override {
        unsetenv("QRX_RDRSRV_PEERS");
        unsetenv("ZZ_PRIVATE_TOKEN");
    }
    // Bytes the client received in the last converse call, which resets it; 0 means the partner
    // got no answer at all.
    ssize_t replyBytes = 0;
};

TEST_F(ProgramStart, LogHasTheSameNameWithOrWithoutTheSlashAndNoCardData) {
    setenv("ZZ_PRIVATE_TOKEN", "hunter2-do-not-log", 1);
    setenv("QRX_RDRSRV_PEERS", "127.0.0.1", 1);
    const std::string conversation =
        request(CRS_OPEN) + request(CRS_WRITE, "\x02MYPINBLOCK\x03") + request(CRS_READ) + request(CRS_CLOSE);
    for (const char* suffix : {"", "/"}) {
        // Each spelling gets its own directory, loga without and logb with the slash, so that each
        // must hold exactly one log.
        std::string dir = inst.root() + "/log" + (*suffix ? "b" : "a");
        mkdir(dir.c_str(), 0700);
        // The log's name depends on the time it was made, and the conversation may run across a
        // change of second. Each second from before to after is tried, and one match is enough.
        // The name is always built from dir without the slash, which shows that both spellings
        // lead to the same form.
        time_t before = time(nullptr);
        ASSERT_EQ(converse((dir + suffix).c_str(), conversation), RDRSRV_OK);
        time_t after = time(nullptr);
        std::vector<std::string> names = files(dir);
        ASSERT_EQ(names.size(), 1u) << dir;
        bool matches = false;
        for (time_t t = before; t <= after; ++t)
            matches = matches || Crs_logName(dir.c_str(), t) == dir + "/" + names[0];
        EXPECT_TRUE(matches) << names[0];
        std::string log = slurp(dir + "/" + names[0]);
        EXPECT_NE(log.find("RDRSRV     Conversation start on "), std::string::npos) << log;
        EXPECT_NE(log.find("RDRSRV_wrt WRITE request received"), std::string::npos);
        EXPECT_NE(log.find("RDRSRV_rea Length of card rdr data  is 12"), std::string::npos);
        EXPECT_NE(log.find("RDRSRV_wrt Card reader data begin"), std::string::npos);
        EXPECT_NE(log.find("RDRSRV     Elapsed time is"), std::string::npos);
        EXPECT_NE(log.find("Env var"), std::string::npos);
        // The card data is looked for as text and as hex digits, so a hex dump in the log would
        // fail as well. The "Env var" check above shows that variables were logged, so the missing
        // private one was really left out.
        for (const char* secret : {"MYPINBLOCK", "4D5950494E", "SECRETCARD", "534543524554", "hunter2", "ZZ_PRIVATE"})
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

// Only the partners that the setting names are served; unset, none is, and
// "*" serves every partner with a warning in the conversation log.
TEST_F(ProgramStart, PartnerOutsideTheAllowedAddressesIsNotServed) {
    // Unset and empty must give the same refusal and message. In the fourth case the partner is
    // the second entry, so the whole list has to be searched, not just its start.
    struct Case {
        const char* peers;  // nullptr: unset
        int rc;
        const char* logged;
    } cases[] = {
        {nullptr, RDRSRV_PEER_REFUSED, "QRX_RDRSRV_PEERS is not set, no partner is served"},
        {"", RDRSRV_PEER_REFUSED, "QRX_RDRSRV_PEERS is not set, no partner is served"},
        {"10.9.8.7, 192.0.2.1", RDRSRV_PEER_REFUSED, "Partner address 127.0.0.1 is not allowed"},
        {"10.9.8.7,127.0.0.1", RDRSRV_OK, "Conversation start"},
        {"*", RDRSRV_OK, "Warning: QRX_RDRSRV_PEERS is \"*\", every partner is served"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peers ? c.peers : "(unset)");
        if (c.peers) setenv("QRX_RDRSRV_PEERS", c.peers, 1);
        else unsetenv("QRX_RDRSRV_PEERS");
        const std::string dir = inst.root() + "/peers" + std::to_string(i++);
        mkdir(dir.c_str(), 0700);
        EXPECT_EQ(converse(dir.c_str(), request(CRS_OPEN) + request(CRS_CLOSE)), c.rc);
        // A refused partner receives not a single byte, not even an error reply; the reason
        // appears only in the log, which must exist in both outcomes.
        if (c.rc == RDRSRV_OK) EXPECT_GT(replyBytes, 0);
        else EXPECT_EQ(replyBytes, 0);
        std::vector<std::string> names = files(dir);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_NE(slurp(dir + "/" + names[0]).find(c.logged), std::string::npos) << slurp(dir + "/" + names[0]);
    }
}

}  // namespace
