// The card reader calls on a local serial port, against the simulated reader on
// a pseudo-terminal that QRX_COM1 names: records collected over several reads up
// to ETX, the read time-out, the line settings, and the port serialised between
// processes, also when its holder is killed.
#include <signal.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "osfacet/serialport.h"
#include "readrapi/readrapi.h"
#include "testsupport/cardreader.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using zibol::test::CardReaderSim;
using zibol::test::Child;
using zibol::test::helperPath;

const unsigned char kLine[4] = {8, 0, 0, 0};

class LocalReader : public zibol::test::InstanceTest {
protected:
    void start(const std::vector<std::string>& table) {
        sim = std::make_unique<CardReaderSim>(inst.root(), table);
        ASSERT_FALSE(sim->device().empty());
        setenv("QRX_COM1", sim->device().c_str(), 1);
    }
    void TearDown() override { unsetenv("QRX_COM1"); }

    // The port's settings as it keeps them after its user closed it.
    QRXOSComSettings settingsAfterClose() {
        QRXOSSerialPort port;
        QRXOSComSettings s;
        EXPECT_EQ(port.open("COM1"), 0);
        EXPECT_EQ(port.getSettings(s), 0);
        return s;
    }

    std::unique_ptr<CardReaderSim> sim;
    char text[CR_ERROR_TEXT_SIZE] = {};
};

TEST_F(LocalReader, AnswerInThreePiecesIsReadWholeAndEtxInsideAPieceDoesNotEndIt) {
    // The first piece holds an ETX followed by another byte.
    ASSERT_NO_FATAL_FAILURE(start({"02A1B203 02410342|4344|4503 300"}));
    ASSERT_EQ(init_cr("", 0, 1, 9600, kLine, text), 0) << text;
    char command[] = {0x02, static_cast<char>(0xA1), static_cast<char>(0xB2), 0x03};
    short n = sizeof command;
    ASSERT_EQ(write_cr(0, 1, command, &n, text), 0) << text;
    EXPECT_EQ(n, 4);
    char buffer[CR_READ_MAX];
    short length = 0;
    ASSERT_EQ(read_cr(0, 1, buffer, &length, 10, text), 0) << text;
    ASSERT_EQ(length, 8);
    EXPECT_EQ(std::string(buffer, 8), std::string("\x02\x41\x03\x42\x43\x44\x45\x03", 8));
    EXPECT_TRUE(sim->received("02A1B203"));
    EXPECT_EQ(close_cr(0, 1, text), 0) << text;
}

TEST_F(LocalReader, ZeroAttemptsGiveEightAtOnceWithTheNoRecordMessage) {
    ASSERT_NO_FATAL_FAILURE(start({"* 0203"}));
    ASSERT_EQ(init_cr("", 0, 1, 9600, kLine, text), 0) << text;
    char buffer[CR_READ_MAX];
    short length = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(read_cr(0, 1, buffer, &length, 0, text), 8);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_NE(std::strstr(text, "QRX9066E"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "unknown"), nullptr) << text;
    EXPECT_EQ(length, 0);
    EXPECT_EQ(close_cr(0, 1, text), 0);
}

TEST_F(LocalReader, NoAnswerWithinTheAttemptsGivesEight) {
    ASSERT_NO_FATAL_FAILURE(start({"* -"}));
    ASSERT_EQ(init_cr("", 0, 1, 9600, kLine, text), 0) << text;
    char command[] = {0x02, 0x03};
    short n = 2;
    ASSERT_EQ(write_cr(0, 1, command, &n, text), 0);
    char buffer[CR_READ_MAX];
    short length = 0;
    EXPECT_EQ(read_cr(0, 1, buffer, &length, 2, text), 8);
    EXPECT_NE(std::strstr(text, "QRX9066E"), nullptr) << text;
    EXPECT_EQ(close_cr(0, 1, text), 0);
}

TEST_F(LocalReader, LineParametersOutsideTheirValuesKeepThePortsSetting) {
    // What the port is given shows in the layer's trace: a pseudo-terminal
    // itself always reports 8 data bits and no parity, and keeps speed and stop
    // bits, which are checked on the port as well.
    ASSERT_NO_FATAL_FAILURE(start({"* 0203"}));
    const struct {
        const char* speed;
        const char* params[3];
        const char* written;
        uint8_t stopBitsAfter;
    } cases[] = {
        {"4800", {"7", "1", "2"}, "speed 4800, data bits 7, parity 1, stop bits 2", QRX_COM_TWOSTOPBITS},
        {"9600", {"5", "4", "3"}, "speed 9600, data bits 8, parity 0, stop bits 2", QRX_COM_TWOSTOPBITS},
        {"6900", {"6", "3", "0"}, "speed 6900, data bits 6, parity 3, stop bits 0", QRX_COM_ONESTOPBIT},
        {"19200", {"9", "2", "1"}, "speed 19200, data bits 8, parity 2, stop bits 1", QRX_COM_ONESTOPBIT},
        {"9600", {"8", "0", "0"}, "speed 9600, data bits 8, parity 0, stop bits 0", QRX_COM_ONESTOPBIT},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string trace = inst.root() + "/os" + std::to_string(n++) + ".trc";
        Child holder(helperPath("cr_holder"), {c.speed, c.params[0], c.params[1], c.params[2]},
                     {"QRX_OS_TRACE=" + trace});
        ASSERT_TRUE(holder.waitForOutput("opened 0", std::chrono::seconds(10))) << holder.output();
        holder.send("close");
        ASSERT_TRUE(holder.waitForOutput("closed 0", std::chrono::seconds(10)));
        ASSERT_TRUE(holder.wait(std::chrono::seconds(10)));
        std::ifstream in(trace);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(all.find(std::string("Port settings written: ") + c.written), std::string::npos)
            << c.written << "\n" << all;
        QRXOSComSettings s = settingsAfterClose();
        EXPECT_EQ(s.speed, static_cast<uint32_t>(std::atoi(c.speed)));
        EXPECT_EQ(s.stopBits, c.stopBitsAfter) << c.written;
    }
}

TEST_F(LocalReader, CloseReleasesThePort) {
    ASSERT_NO_FATAL_FAILURE(start({"* 0203"}));
    ASSERT_EQ(init_cr("", 0, 1, 9600, kLine, text), 0) << text;
    {
        QRXOSSerialPort other;
        EXPECT_EQ(other.open("COM1"), QRX_COM_ERROR_SHARING_VIOLATION);
    }
    ASSERT_EQ(close_cr(0, 1, text), 0);
    {
        QRXOSSerialPort other;
        EXPECT_EQ(other.open("COM1"), 0);
    }
    // The port semaphore is free again: a new open does not wait.
    ASSERT_EQ(init_cr("", 0, 1, 9600, kLine, text), 0) << text;
    EXPECT_EQ(close_cr(0, 1, text), 0);
}

TEST_F(LocalReader, MissingDeviceFailsTheOpenAndCloseStillReleases) {
    setenv("QRX_COM1", (inst.root() + "/no-such-port").c_str(), 1);
    EXPECT_EQ(init_cr("", 0, 1, 9600, kLine, text), 2);
    EXPECT_NE(std::strstr(text, "QRX9060E"), nullptr) << text;
    EXPECT_EQ(close_cr(0, 1, text), 0);
    EXPECT_NE(std::strstr(text, "QRX9062E"), nullptr) << text;
    // Nobody holds the port semaphore: the next open goes straight to the device.
    EXPECT_EQ(init_cr("", 0, 1, 9600, kLine, text), 2);
    EXPECT_EQ(close_cr(0, 1, text), 0);
}

// Whether the process sleeps in the kernel on a futex: its system call, or
// where it waits where that cannot be read.
bool asleepOnAFutex(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream call(proc + "/syscall");
    long number = -1;
    if (call >> number) return number == SYS_futex;
    std::ifstream wchan(proc + "/wchan");
    std::string where;
    return wchan >> where && where.find("futex") != std::string::npos;
}

// The second holder has not opened the port and sleeps in the kernel on a
// futex: the port semaphore's wait, the only one of its open before the port
// itself is opened. False when that did not come within ten seconds.
bool waitsForThePort(Child& holder) {
    return zibol::test::waitUntil([&] { return asleepOnAFutex(holder.pid()); }, std::chrono::seconds(10)) &&
           holder.output().find("opened") == std::string::npos;
}

class TwoProcesses : public LocalReader {};

TEST_F(TwoProcesses, SecondOpenWaitsForTheFirstClose) {
    ASSERT_NO_FATAL_FAILURE(start({"* 0203"}));
    Child first(helperPath("cr_holder"), {});
    ASSERT_TRUE(first.waitForOutput("opened 0", std::chrono::seconds(10))) << first.output();
    Child second(helperPath("cr_holder"), {});
    EXPECT_TRUE(waitsForThePort(second)) << second.output();
    first.send("close");
    ASSERT_TRUE(first.waitForOutput("closed 0", std::chrono::seconds(10))) << first.output();
    EXPECT_TRUE(second.waitForOutput("opened 0", std::chrono::seconds(10))) << second.output();
    second.send("close");
    EXPECT_TRUE(second.waitForOutput("closed 0", std::chrono::seconds(10)));
}

TEST_F(TwoProcesses, KilledHolderLeavesThePortToTheNext) {
    ASSERT_NO_FATAL_FAILURE(start({"* 0203"}));
    Child first(helperPath("cr_holder"), {});
    ASSERT_TRUE(first.waitForOutput("opened 0", std::chrono::seconds(10))) << first.output();
    Child second(helperPath("cr_holder"), {});
    EXPECT_TRUE(waitsForThePort(second)) << second.output();
    first.kill(SIGKILL);
    ASSERT_TRUE(first.wait(std::chrono::seconds(10)));
    EXPECT_TRUE(second.waitForOutput("opened 0", std::chrono::seconds(10))) << second.output();
    second.send("close");
    EXPECT_TRUE(second.waitForOutput("closed 0", std::chrono::seconds(10)));
}

}  // namespace
