// The engine's answer times of the associations, through slinkgpa and the
// simulated network of a running instance that the tests share (the file
// runs as one test).
#include <gtest/gtest.h>

#include <string>

#include "gpanetwork.h"

namespace {

using namespace gpatest;

// The network leaves associations without their confirmation: the engine's
// answer time runs out and is logged with its text (its catalogue has it).
class AnswerTimes : public GpaNetwork {
protected:
    // The engine's answer time of an association at 3 seconds instead of 10:
    // the tests see it pass, the network's answers of the login come at once.
    void startLinked() { GpaNetwork::startLinked({"QRX_ENGINE_ANSWER_SECONDS=3"}); }
    bool logged(const char* text) {
        return waitUntil([&] { return running.diagnosis().find(text) != std::string::npos; }, 60s);
    }
    void expectNoMissingText() {
        EXPECT_EQ(running.diagnosis().find("not found in catalog"), std::string::npos) << running.diagnosis();
    }
};

// The application control association of the LT opens after the login
// answer; without its confirmation it times out.
TEST_F(AnswerTimes, OfTheApplicationControlAssociation) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    sim.send("hold 2");
    command(GPA_CMD_LOGIN, "BANKDEFFA", {{GPA_OFF_LOGIN_SEQ, "0042"}, {GPA_OFF_LOGIN_KEY, wrapped}});
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "GOT 02 ") >= 1; }, 90s)) << sim.output();
    sim.send("key " + keyHex);
    sim.send("send 22");
    ASSERT_TRUE(sim.waitForOutput("HELD 1", 60s)) << sim.output();
    EXPECT_TRUE(logged("QRX5546W: The answer time of an application control association has passed."))
        << sim.output() << running.diagnosis();
    expectNoMissingText();
    terminate();
}

// The LT logs out: its associations close, and the close of the LT control
// association is left unconfirmed.
TEST_F(AnswerTimes, OfTheLtControlAssociation) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    login();
    command(GPA_CMD_LOGOUT, "BANKDEFFA");
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "GOT 06 ") >= 1; }, 90s))
        << describe(entries[0]) << sim.output() << running.diagnosis();
    sim.send("hold 2");
    sim.send("send 26");
    ASSERT_TRUE(sim.waitForOutput("HELD 4", 60s)) << sim.output();
    EXPECT_TRUE(logged("QRX5545W: The answer time of the LT control association has passed."))
        << sim.output() << running.diagnosis();
    expectNoMissingText();
    terminate();
}

// The FIN association opens for the first message after the select.
TEST_F(AnswerTimes, OfTheFinAssociation) {
    ASSERT_NO_FATAL_FAILURE(startLinked());
    login();
    int32_t window = 5;
    command(GPA_CMD_SELECT, "BANKDEFFA",
            {{GPA_OFF_SELECT_AP, "FIN"}, {GPA_OFF_SELECT_SEQ, "0043"},
             {GPA_OFF_SELECT_WINDOW, std::string(reinterpret_cast<char*>(&window), 4)},
             {GPA_OFF_SELECT_STATE, "YNY"}, {GPA_OFF_SELECT_KEY, wrapped}});
    ASSERT_TRUE(waitUntil([&] { return count(sim.output(), "GOT 03 ") >= 1; }, 90s)) << sim.output();
    sim.send("hold");
    sim.send("key " + keyHex);
    sim.send("send 23 isn333=000000 osn333=000000");
    ASSERT_TRUE(sim.waitForOutput("HELD 1", 60s)) << sim.output();
    EXPECT_TRUE(logged("QRX5547W: The answer time of a FIN association has passed."))
        << sim.output() << running.diagnosis();
    expectNoMissingText();
    terminate();
}

}  // namespace
