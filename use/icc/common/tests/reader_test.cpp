// One request on the chosen card reader: opened, one command, its reply
// judged, closed again, on a local port and through the card reader server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "icccommon/iccreader.h"
#include "testsupport/cardreader.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "usereqs/readercmds.h"

namespace {

using zibol::test::CardReaderSim;
using zibol::test::Child;

// Binding to port 0 lets the system pick an unused port, which getsockname then reads back. The
// socket is closed before returning so that the dispatcher under test can bind the same port.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Sets up a chosen reader on COM port 1 without the selection dialog. Tests with a simulated
// device point QRX_COM1 at it.
class IccReader : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        // The reset clears the TCP port and host that another test may have set, so each test
        // starts with a local reader.
        iccChosenReader = rdr_tab1_s{};
        std::memcpy(iccChosenReader.rdr_no, "100001", 6);
        iccChosenReader.com_port = 1;
        iccChosenReader.line_speed = 9600;
        iccChosenReader.line_params[0] = 8;
    }
    // Keeps one test's device path from reaching the next.
    void TearDown() override { unsetenv("QRX_COM1"); }
    // The reader information request.
    static short info(char* text) {
        // Static, so that the lambda can use it without a capture. It is cleared before each
        // request, or the reply of an earlier one could be judged again.
        static resp10_s reply;
        std::memset(&reply, 0, sizeof reply);
        return iccReaderRequest([](uint16_t port, char* t) { return req_rdr_inf(&reply, port, 0, t); }, &reply, text);
    }
    char text[CR_ERROR_TEXT_SIZE] = {};
};

// The simulator answers the first request with code 12 and later ones with 00. The first must fail
// with a text, and the second proves that the failure did not leave the port open.
TEST_F(IccReader, EachRequestOpensAndClosesTheReaderAlsoWhenItsReplyFails) {
    CardReaderSim sim(inst.root(), {CardReaderSim::line("10", "100001", "12", {}, "once"),
                                    CardReaderSim::line("10", "100001", "00", {})});
    ASSERT_FALSE(sim.device().empty());
    setenv("QRX_COM1", sim.device().c_str(), 1);
    EXPECT_NE(info(text), 0);
    EXPECT_NE(text[0], '\0');
    // The port was closed: it opens again for the next request.
    EXPECT_EQ(info(text), 0) << text;
    // The third request shows the same for a request that succeeded.
    EXPECT_EQ(info(text), 0) << text;
}

// Runs the real dispatcher on a free port with the simulated reader behind it, then sends the
// request over TCP from a process whose own COM port leads nowhere.
TEST_F(IccReader, AReaderWithATcpPortIsReachedThroughTheServerWhateverItsComPort) {
    CardReaderSim sim(inst.root(), {CardReaderSim::line("10", "100001", "00", {})});
    ASSERT_FALSE(sim.device().empty());
    const std::string etc = inst.root() + "/etc", work = inst.root() + "/work";
    mkdir(etc.c_str(), 0755);
    mkdir(work.c_str(), 0755);
    const int port = freePort();
    // The service name links the two files: this one gives its port, the dispatcher's
    // configuration the server to start for it.
    std::ofstream(etc + "/services") << "qrxcrdr\t" << port << "/tcp\n";
    const std::string cfg = work + "/qrxinetd.cfg";
    std::ofstream(cfg) << "qrxcrdr stream tcp nowait root rdrsrv COM1\n";
    chmod(cfg.c_str(), 0644);
    // QRX_PATH must be set here, since a std::string cannot be built from a null pointer.
    const std::string netstrtr = std::string(std::getenv("QRX_PATH")) + "/bin/netstrtr";
    Child dispatcher("/bin/sh", {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\"", netstrtr, "/c"},
                     {"WORKDIR=" + work, "QRX_ETC_DIR=" + etc, "QRX_EVENTLOG_FILE=" + inst.root() + "/events",
                      "QRX_COM1=" + sim.device(), "QRX_RDRSRV_PEERS=127.0.0.1"});
    // The request may only follow once the dispatcher listens; an earlier connection would be
    // refused.
    ASSERT_TRUE(dispatcher.waitForOutput("Binding & listening to port " + std::to_string(port), std::chrono::seconds(10)))
        << dispatcher.output();
    // This process has no local reader at all.
    setenv("QRX_COM1", (inst.root() + "/no-such-port").c_str(), 1);
    iccChosenReader.tcp_port = static_cast<int16_t>(port);
    // Differs on purpose from the COM1 the server is configured with, so success shows that this
    // number does not decide which device is used.
    iccChosenReader.com_port = 3;
    std::memcpy(iccChosenReader.rdr_host, "127.0.0.1", 9);
    EXPECT_EQ(info(text), 0) << text;
    // A good result alone could come from elsewhere; the recorded command proves that the request
    // reached the simulator.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return !sim.commands().empty(); }, std::chrono::seconds(10)));
}

// The host field is filled to its last byte and has no terminator, so code that read it as a plain
// C string would run on into the next fields. The request has to fail in the ordinary way, with a
// code and a text.
TEST_F(IccReader, AHostNameThatFillsItsFieldIsTakenWithoutOverflow) {
    iccChosenReader.tcp_port = 1;
    std::memset(iccChosenReader.rdr_host, 'a', sizeof iccChosenReader.rdr_host);
    EXPECT_NE(info(text), 0);
    EXPECT_NE(text[0], '\0');
}

}  // namespace
