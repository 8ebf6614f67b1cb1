// Message changes end to end: add, route, put, delete, free and clear, with
// the header checks by network type, the trace fields, the sequence number
// keys and the user log.
#include <string>

#include "apirun.h"
#include "../../../ctltables/ctltabls/tests/unrouted.h"

namespace {

using apirun::Api;
using apirun::Child;
using apirun::RunningInstance;
using apirun::waitUntil;
using qmgtrun::field;
using namespace std::chrono_literals;

// A queue of the API group that has no routing rules: the router refuses it.
const char* const kNoRouteQueue = "NOROUTE";

// The shared instance with that queue, on which apiuser holds the API right.
class ApiTest : public apirun::ApiTest {
protected:
    // The setup runs once the instance has been filled. An empty string means success: a reason
    // returned by the queue step goes straight back, so the users are not added for a queue that
    // could not be made.
    void moreOptions(zibol::test::RunningOptions& o) override {
        o.afterFill = [] {
            if (std::string why = ctltest::addQueueWithoutRouting(kNoRouteQueue, BT_PURPOSE_ZBASE, 0); !why.empty())
                return why;
            return addUsers({kNoRouteQueue});
        };
    }
};

// Picks one item out of a probe answer: "rnum rc=0 value=500" gives "500".
std::string value(const std::string& answer) { return field(" " + answer, "value"); }
// The probe adds mrn to its create answer only when both the create and the read of the number
// succeeded.
std::string mrnOf(const std::string& created) { return field(" " + created, "mrn"); }
// The diagnosis log writes each line end of a text as CR LF.
std::string flat(std::string s) {
    // With the CRs gone, an expected text can be written with plain line feeds.
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// The \\n is a backslash and an n for the probe, whose settext turns each pair into CR LF. The
// text must hold no blank, since settext takes a single token. After the replacement it has 29 +
// 21 + 16 = 66 characters, the length expected below.
const char* const kInput = "{1:F01BANKDEFFAXXX0000123456}{2:I103BANKUSNYXXXXN}{4:\\n:20:REF\\n-}";
// The same layout with an output header (O after "{2:"). Its sequence number 654321 has to land in
// the other key column.
const char* const kOutput =
    "{1:F01BANKDEFFAXXX0000654321}{2:O1031200261217BANKGB2LAXXX00000000002612171200N}{4:\\n:20:REF\\n-}";

// Walks one message through the refusals of add, then repairs its header until the add goes
// through. The order counts: each refusal must leave the created message current, or the next step
// would answer 202 or 203 instead of its own code.
TEST_F(ApiTest, AddChecksStateNetworkAndTelexHeaderAndKeepsTheMessageOnARefusal) {
    Api* a = attached("ADDER");
    EXPECT_EQ(a->rc("add API_IN"), "202") << "nothing created";
    const std::string mrn = mrnOf(a->run("create"));
    EXPECT_EQ(a->rc("add API_IN"), "117") << "network 0";
    EXPECT_EQ(a->rc("add USERIN"), "102");
    EXPECT_EQ(a->rc("add -"), "101");
    EXPECT_EQ(a->rc("wnum 2 3"), "0");
    EXPECT_EQ(a->rc("whead receiver_addr0=RECEIVER"), "0");
    EXPECT_EQ(a->rc("add TP2_SND"), "116");
    // The record names the message by its reference number and the first mandatory field left
    // empty. The sender is missing here because the header written above filled the receiver only.
    EXPECT_NE(flat(running.diagnosis())
                  .find("Error: " + mrn + " violates Telex rules;\nerror at TX_HEADER\nMandatory field sender_addr0 is empty"),
              std::string::npos)
        << running.diagnosis();
    EXPECT_EQ(value(a->run("rtext 0")), mrn) << "still the created message";
    // The receiver is given again because each whead sends a whole record, in which the fields not
    // named are empty.
    EXPECT_EQ(a->rc("whead sender_addr0=SENDER,receiver_addr0=RECEIVER,dial_up1=0049691234,type=N"), "0");
    ASSERT_EQ(a->rc("settext telex_text"), "0");
    EXPECT_EQ(a->rc("add TP2_SND"), "0") << running.diagnosis();
    EXPECT_EQ(a->rc("rtext 0"), "203") << "the message is gone from the session";
    EXPECT_EQ(column(mrn, "MSGQUEUE"), "TP2_SND");
    // The log record arrives some time after the add has answered, so the test polls before it
    // compares.
    EXPECT_TRUE(waitUntil([&] { return !messageLog("ADDER").empty(); }, 30s));
    // A telex record has blanks where a SWIFT record carries the bank address. Comparing the whole
    // vector also proves that the refused adds logged nothing.
    EXPECT_EQ(messageLog("ADDER"), std::vector<std::string>{mrn + "           TLX"});
}

// The call does not wait for its record; the program's end takes the reply,
// so a program that quits at once still leaves the record stored.
TEST_F(ApiTest, AProgramThatEndsRightAfterAChangeLeavesItsRecordStored) {
    const std::string kept = put("API_IN", "kept");
    Api* a = attached("QUITTER");
    ASSERT_EQ(a->rc("first API_IN 1"), "0");
    ASSERT_EQ(a->rc("delete"), "0");
    // The quit follows the delete at once, and the test then waits for the process to end, not for
    // the log. That is why the record is compared below without polling.
    a->send("quit");
    int status = -1;
    ASSERT_TRUE(a->child().wait(30s, &status));
    EXPECT_EQ(messageLog("QUITTER"), std::vector<std::string>{kept});
}

// Stores an input and an output message one after the other. The first claims a length shorter
// than its text, the second a longer one, which shows that the stored length is the larger of the
// two.
TEST_F(ApiTest, AddTakesTheSequenceNumberIntoItsKeyTheTextLengthAndTheTraceFields) {
    Api* a = attached("KEYER");
    const std::string in = mrnOf(a->run("create"));
    ASSERT_EQ(a->rc("wnum 2 2"), "0");
    // 5 is less than the 66 characters of the text, so the add has to raise it.
    ASSERT_EQ(a->rc("wnum 3 5"), "0");
    ASSERT_EQ(a->rc(std::string("settext ") + kInput), "0");
    ASSERT_EQ(a->rc("add API_IN"), "0") << running.diagnosis();
    // The key is the last six digits of the basic header: 0000123456 gives 123456.
    EXPECT_EQ(column(in, "SPEC_KEY1"), "123456");
    EXPECT_EQ(column(in, "length(MSGTEXTLG)"), "66") << "the text's length, not the shorter field";
    EXPECT_EQ(column(in, "MSGTRUID"), "apiuser");
    EXPECT_EQ(column(in, "MSGTRFUN"), "API_IN");
    // MSGSENT is the user padded to eight characters, followed by the date from position 9. The
    // two checks after this one rely on that split.
    EXPECT_EQ(column(in, "substr(MSGSENT, 1, 8)"), "apiuser ");
    EXPECT_EQ(column(in, "substr(MSGSENT, 9)"), column(in, "MSGTRDAT"));
    EXPECT_EQ(column(in, "length(MSGTRDAT)"), "8");
    EXPECT_EQ(column(in, "length(MSGTRTIM)"), "6");

    const std::string out = mrnOf(a->run("create"));
    ASSERT_EQ(a->rc("wnum 2 2"), "0");
    // The output text has 96 characters, so a claimed length of 500 is the larger value and must
    // survive the add.
    ASSERT_EQ(a->rc("wnum 3 500"), "0");
    ASSERT_EQ(a->rc(std::string("settext ") + kOutput), "0");
    ASSERT_EQ(a->rc("add API_IN"), "0") << running.diagnosis();
    EXPECT_EQ(column(out, "SPEC_KEY2"), "654321");
    EXPECT_EQ(column(out, "SPEC_KEY1"), "");
    // The add ended the message in the session, so it is read again by its reference number,
    // without a lock, to see the stored length.
    EXPECT_EQ(a->rc("keyread API_IN 1 " + out + " 0"), "0");
    EXPECT_EQ(value(a->run("rnum 3")), "500") << "a longer length stays";

    EXPECT_TRUE(waitUntil([&] { return messageLog("KEYER").size() == 2; }, 30s));
    // The address in the record leaves out the ninth character of the header's address:
    // BANKGB2LAXXX becomes BANKGB2LXXX. The message type 103 follows it.
    EXPECT_EQ(messageLog("KEYER"),
              (std::vector<std::string>{in + "BANKUSNYXXX103", out + "BANKGB2LXXX103"}));
}

// The message is stored through the queue connection under the user OPER1, so a trace field
// rewritten by the API session would show as a difference.
TEST_F(ApiTest, PutNeedsALockAndATypeUsrSessionKeepsTheTraceFieldsOfTheRead) {
    queue->run("req T1 9");
    queue->run("set queues API_IN");
    queue->run("set text first");
    queue->run("set truid OPER1");
    const std::string mrn = field(queue->run("send"), "mrn");
    // Taken before the API session touches the message and compared again after its put.
    const std::string sentBefore = column(mrn, "MSGSENT") + "|" + column(mrn, "MSGTRDAT") + "|" +
                                   column(mrn, "MSGTRTIM");

    // A bare probe is used here because the test has to choose the attach type USR itself.
    Api* usr = api();
    ASSERT_EQ(usr->rc("setappl USRPROG"), "0");
    ASSERT_EQ(usr->rc(std::string("attach apiuser ") + apirun::kApiPw + " USR"), "0");
    ASSERT_EQ(usr->rc("first API_IN 0"), "0");
    EXPECT_EQ(usr->rc("put"), "201") << "read without lock";
    // The same message is read again, now with lock 1, which is what put asks for.
    ASSERT_EQ(usr->rc("first API_IN 1"), "0");
    ASSERT_EQ(usr->rc("wnum 2 4"), "0");
    ASSERT_EQ(usr->rc("settext changed_by_usr"), "0");
    ASSERT_EQ(usr->rc("put"), "0") << apiTrace();
    EXPECT_EQ(column(mrn, "MSGTEXTLG"), "changed_by_usr");
    EXPECT_EQ(column(mrn, "MSGTRUID"), "OPER1");
    EXPECT_EQ(column(mrn, "MSGSENT") + "|" + column(mrn, "MSGTRDAT") + "|" + column(mrn, "MSGTRTIM"), sentBefore);
    EXPECT_EQ(column(mrn, "MSGTRFUN"), "API_IN");
    // The update ends the lock: another session takes the message while this one stays attached.
    std::string s = queue->request("T1", QMGT_STATUS, {{"queues", "API_IN"}});
    // The lock is looked up through the queue manager while the USR session is still attached, so
    // its end cannot be a result of a detach.
    EXPECT_EQ(field(s, "inuse"), "0") << s;
    EXPECT_EQ(usr->rc("put"), "201") << "the put ended the message's life in the session";

    // The counterpart: the same change from an ordinary session puts its own user into MSGTRUID
    // and MSGSENT.
    Api* a = attached("APIPROG");
    ASSERT_EQ(a->rc("first API_IN 1"), "0");
    ASSERT_EQ(a->rc("settext changed_by_api"), "0");
    ASSERT_EQ(a->rc("put"), "0");
    EXPECT_EQ(column(mrn, "MSGTRUID"), "apiuser");
    EXPECT_EQ(column(mrn, "substr(MSGSENT, 1, 8)"), "apiuser ");
}

TEST_F(ApiTest, FreeOfAMarkReleasedMeanwhileGives201AndEndsTheLock) {
    put("API_IN", "locked");
    Api* a = attached("FREER");
    ASSERT_EQ(a->rc("first API_IN 1"), "0");
    EXPECT_EQ(a->rc("free"), "0");
    EXPECT_EQ(a->rc("free"), "201") << "no lock any more";
    ASSERT_EQ(a->rc("first API_IN 1"), "0");
    // Takes the lock away in the table behind the session's back. The session still believes it
    // holds the message, so its free reaches a row that is no longer marked.
    alterMessages("UPDATE QRXQTAB1 SET INUSE = 0, INUSE_REQ = '', INUSE_WS = '', INUSE_TIME = NULL");
    EXPECT_EQ(a->rc("free"), "201");
    // A new read shows that the failed free has still ended the session's hold on the message.
    EXPECT_EQ(a->rc("first API_IN 0"), "0") << "the state ended";
}

TEST_F(ApiTest, DeleteOfAMessageDeletedMeanwhileGives302) {
    const std::string kept = put("API_IN", "kept");
    Api* a = attached("DELETER");
    ASSERT_EQ(a->rc("first API_IN 1"), "0");
    ASSERT_EQ(a->rc("delete"), "0");
    EXPECT_EQ(column(kept, "MSGQUEUE"), "<none>");
    EXPECT_TRUE(waitUntil([&] { return !messageLog("DELETER").empty(); }, 30s));

    put("API_IN", "gone");
    ASSERT_EQ(a->rc("first API_IN 1"), "0");
    // Empties the table after the locked read, so the delete finds no row and answers 302 instead
    // of 0.
    alterMessages("DELETE FROM QRXQTAB1");
    EXPECT_EQ(a->rc("delete"), "302");
}

// A message that was only read is refused with 202. A created one is dropped without reaching a
// queue, yet its reference number still goes to the user log.
TEST_F(ApiTest, ClearDiscardsOnlyACreatedMessage) {
    put("API_IN", "read");
    Api* a = attached("CLEARER");
    ASSERT_EQ(a->rc("first API_IN 0"), "0");
    EXPECT_EQ(a->rc("clear"), "202");
    const std::string mrn = mrnOf(a->run("create"));
    EXPECT_EQ(a->rc("clear"), "0");
    EXPECT_EQ(a->rc("rtext 0"), "203");
    EXPECT_EQ(column(mrn, "MSGQUEUE"), "<none>");
    EXPECT_TRUE(waitUntil([&] { return !messageLog("CLEARER").empty(); }, 30s));
    EXPECT_EQ(messageLog("CLEARER").front(), mrn);
}

TEST_F(ApiTest, RouteAddFollowsTheRoutingRulesAndARouterRefusalKeepsTheMessage) {
    Api* a = attached("ROUTER1");
    const std::string routed = mrnOf(a->run("create"));
    ASSERT_EQ(a->rc("wnum 2 4"), "0");
    ASSERT_EQ(a->rc("settext user_message"), "0");
    ASSERT_EQ(a->rc("routeadd API_IN"), "0") << apiTrace();
    // The queue handed to routeadd is where the routing rules start, not the target: the message
    // named API_IN and ends up in API_OUT.
    EXPECT_EQ(column(routed, "MSGQUEUE"), "API_OUT");
    EXPECT_TRUE(waitUntil([&] { return !messageLog("ROUTER1").empty(); }, 30s));
    EXPECT_EQ(messageLog("ROUTER1").front(), routed + "           USER");

    // No routing rules for the suite's own queue: the router refuses.
    const std::string refused = mrnOf(a->run("create"));
    ASSERT_EQ(a->rc("wnum 2 4"), "0");
    ASSERT_EQ(a->rc("settext no_rule"), "0");
    // The 8 comes from a router that has no rule for this queue. As with a refused add, the
    // message must stay current so that the program can still change or clear it.
    EXPECT_EQ(a->rc(std::string("routeadd ") + kNoRouteQueue), "8") << apiTrace();
    EXPECT_EQ(value(a->run("rtext 0")), refused) << "still the created message";
    EXPECT_EQ(a->rc("clear"), "0");
}

}  // namespace
