// REXX procedures on the application API in a running instance: attach and
// its refusal, a SWIFT message created, filled and added, read back with its
// fields, semaphores, and the calls that are incorrect only with a session.
#include <string>

#include "apirun.h"
#include "testsupport/rexx.h"

namespace {

using apirun::ApiTest;
using apirun::kApiPw;
using namespace std::chrono_literals;

// A user whose system password is not his product password.
const char* const kRexxUser = "rexxuser";
// Goes into the system password file, while the next constant goes into the control database. The
// two must differ, or the attach that is expected to fail with 406 would succeed.
const char* const kRexxSystemPw = "Rexx-Pw1";
const char* const kRexxProductPw = "Other-Pw2";

// QRXInit is needed here because the procedure uses the constants it sets, such as FLD_MSGNET,
// KEY_MRN and ON.
const std::string kLoad =
    "call RxFuncAdd 'QRXLoadFuncs','REXXBNDG','QRXLoadFuncs'\n"
    "call QRXLoadFuncs\n"
    "call QRXInit\n";

class RexxSession : public ApiTest {
protected:
    // Adds the REXX user in two places: the account files under the instance root, opened for
    // appending so that existing accounts stay, and the control database, through the afterFill
    // hook. Each stream is a temporary that closes at the end of its statement, so the lines are
    // written before the method returns.
    void moreOptions(zibol::test::RunningOptions& o) override {
        const std::string r = inst.root();
        std::ofstream(r + "/passwd", std::ios::app) << kRexxUser << ":x:1024:1024::/home/rexxuser:/bin/sh\n";
        std::ofstream(r + "/passdb", std::ios::app) << kRexxUser << ":" << kRexxSystemPw << ":zibol\n";
        // The earlier hook is copied before o.afterFill is replaced, and captured by value because
        // this local is gone when the hook runs.
        auto before = o.afterFill;
        o.afterFill = [before] {
            // An empty string means success, any other text is the failure and ends the hook. The
            // test of before is needed because calling an empty std::function throws.
            if (std::string failed = before ? before() : ""; !failed.empty()) return failed;
            userfix::ControlDb db;
            if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return std::string("QRXCNTRL");
            db.add(userfix::User{
                .id = kRexxUser, .rights = {101}, .queues = {{101, "API_IN"}}, .password = kRexxProductPw});
            db.db.commit();
            db.close();
            // The add is judged by the test's failure state, which also reflects failures recorded
            // earlier in the same test.
            return std::string(::testing::Test::HasFailure() ? "the REXX user" : "");
        };
    }
    std::string run(const std::string& body) {
        zibol::test::RexxRun r = zibol::test::runRexx(inst.root(), "session", kLoad + body, accountEnv);
        EXPECT_TRUE(r.ended) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
    static bool has(const std::string& output, const std::string& line) { return zibol::test::saidLine(output, line); }
};

// The steps share one procedure because they build on each other: the attachment, the created
// message, the key in M and the semaphore handles are each used by later calls. Moving a step
// changes the expected codes; putting a text before QRXCreate, for instance, gives 202.
TEST_F(RexxSession, AttachAddReadAndSemaphoresFromAProcedure) {
    // The quotes inside end and reopen the REXX literal, so the procedure itself joins in each
    // line end as the two bytes 0D0A. The finished text has 67 characters: 29 and 21 for the first
    // two blocks, 3 for the opening of block 4, 2 for a line end, 8 for the field, 2 for a line
    // end and 2 for the close.
    const std::string message = "{1:F01BANKDEFFAXXX0000123456}{2:I103BANKUSNYXXXXN}{4:'||'0D0A'x||':20:REXX'||'0D0A'x||'-}";
    const std::string out = run(
        "call QRXSetAppl 'REXXAPI'\n"
        "r = QRXAttach('" + std::string(kRexxUser) + "', '" + kRexxSystemPw + "', 'API')\n"
        "say 'wrong' r QRXerrno\n"
        "r = QRXAttach('apiuser', '" + kApiPw + "', 'API')\n"
        "say 'attach' r QRXerrno\n"
        "call try 'early', \"call QRXPutMsgText 'text'\"\n"
        "say 'create' QRXCreate()\n"
        "msg = '" + message + "'\n"
        "say 'put' QRXPutMsgText(msg)\n"
        "say 'net' QRXWriteField(FLD_MSGNET, 2)\n"
        "drop T\n"
        "say 'txhead' QRXReadField(FLD_TXHEAD, 'T') symbol('T')\n"
        "say 'comment' QRXWriteField(FLD_MSGCMNT, 'from rexx')\n"
        "say 'add' QRXAdd('API_IN') QRXerrno\n"
        "r = QRXFirstEntry('API_IN', 0, 'TXT', 'N')\n"
        "say 'first' r N (TXT == msg)\n"
        "say 'len' QRXReadField(FLD_MSGLEN, 'L') L\n"
        "say 'cmnt' QRXReadField(FLD_MSGCMNT, 'C') C\n"
        "say 'mrn' QRXReadField(FLD_MRN, 'M') length(M)\n"
        "say 'where' QRXWhereIs(KEY_MRN, M, 'LOC') LOC\n"
        "say 'keyread' QRXKeyRead('API_IN', KEY_MRN, M, 0, 'T2', 'N2') N2 (T2 == msg)\n"
        "say 'untraced' QRXWriteTrace('from rexx') QRXerrno\n"
        "say 'traced' QRXTrace(ON) QRXWriteTrace('from rexx')\n"
        "say 'log' QRXWriteLog('logged from rexx', CON_ID_INFO, INT_NOT_REQ)\n"
        "say 'free' QRXFree()\n"
        "say 'count' QRXQueryQueue('API_IN', 'CNT') CNT\n"
        "say 'sem1' QRXCreateSem('H1', 'REXXONE')\n"
        "say 'sem2' QRXCreateSem('H2', 'REXXTWO')\n"
        "call QRXSetSem H1\n"
        "call QRXSetSem H2\n"
        "call QRXClearSem H2\n"
        "say 'wait' QRXWaitSemList('I', 1000, H1, H2, 0) I\n"
        "call try 'nofinal0', \"call QRXWaitSemList 'I', 1000, H1, H2\"\n"
        "call try 'handles11', \"call QRXWaitSemList 'I', 1000, H1, H2, H1, H2, H1, H2, H1, H2, H1, H2, H1, 0\"\n"
        "call try 'long', \"call QRXPutMsgText copies('x', 28001)\"\n"
        "say 'close' QRXCloseSem(H1) QRXCloseSem(H2)\n"
        "say 'detach' QRXDetach()\n"
        "say 'after' QRXPutMsgText('x') QRXerrno\n");
    // The password given is the user's system password, so 406 shows that the product password is
    // the one compared.
    EXPECT_TRUE(has(out, "wrong 406 ERR_WRONG_PASSWD")) << out << apiTrace();
    EXPECT_TRUE(has(out, "attach 0 NO_ERROR")) << out << apiTrace();
    EXPECT_TRUE(has(out, "early valid 202")) << "no message created yet\n" << out;
    EXPECT_TRUE(has(out, "create 0")) << out;
    EXPECT_TRUE(has(out, "put 0")) << out;
    EXPECT_TRUE(has(out, "net 0")) << out;
    // The read succeeds but sets nothing. The drop before it ensures that T has no value, so LIT
    // can only mean that the call left it alone.
    EXPECT_TRUE(has(out, "txhead 0 LIT")) << "the telex header has no REXX form\n" << out;
    EXPECT_TRUE(has(out, "add 0 NO_ERROR")) << out << running.diagnosis();
    // Return value, length in N, and the result of the strict comparison ==, which unlike = does
    // not ignore leading or trailing blanks.
    EXPECT_TRUE(has(out, "first 0 67 1")) << out;
    EXPECT_TRUE(has(out, "len 0 67")) << out;
    EXPECT_TRUE(has(out, "cmnt 0 from rexx")) << out;
    EXPECT_TRUE(has(out, "mrn 0 16")) << out;
    EXPECT_TRUE(has(out, "keyread 0 67 1")) << out;
    // Tracing is off until QRXTrace(ON), so the first write is refused with 111 and the second
    // gives 0.
    EXPECT_TRUE(has(out, "untraced 111 ERR_TRACE_OFF")) << out;
    EXPECT_TRUE(has(out, "traced 0 0")) << out;
    EXPECT_NE(apiTrace().find("from rexx"), std::string::npos) << apiTrace();
    EXPECT_TRUE(has(out, "log 0")) << out;
    EXPECT_NE(running.diagnosis().find("logged from rexx"), std::string::npos) << running.diagnosis();
    // Counted after QRXFree: freeing the message that was read leaves it in the queue.
    EXPECT_TRUE(has(out, "count 0 1")) << out;
    EXPECT_TRUE(has(out, "sem1 0")) << out;
    EXPECT_TRUE(has(out, "sem2 0")) << out;
    EXPECT_TRUE(has(out, "wait 0 1") || has(out, "wait 0 2")) << out;
    EXPECT_TRUE(has(out, "nofinal0 error 40")) << out;
    EXPECT_TRUE(has(out, "handles11 error 40")) << out;
    // The refused calls leave the session usable: the close and detach that follow still return 0.
    EXPECT_TRUE(has(out, "long error 40")) << out;
    EXPECT_TRUE(has(out, "close 0 0")) << out;
    EXPECT_TRUE(has(out, "detach 0")) << out;
    EXPECT_TRUE(has(out, "after 202 ERR_NO_MSG_CREATED")) << "the text area went with the session\n" << out;

    // The message is in the queue as the procedure built it.
    rdx::Connection c;
    // ASSERT, because the statements below need an open connection. Reading the table directly
    // checks the stored message without going through the API that wrote it.
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
    rdx::Statement s(c, "SELECT MSGQUEUE, MSGNETW, MSGTEXTLG FROM QRXQTAB1 WHERE MSGQUEUE = ?");
    s.bindVarchar(1, "API_IN");
    ASSERT_EQ(s.selectRow(), 0);
    std::string queueName, text;
    int32_t network = 0;
    s.columnText(1, &queueName);
    s.column(2, &network);
    s.columnText(3, &text);
    EXPECT_EQ(queueName, "API_IN");
    EXPECT_EQ(network, 2);
    // The same 67 characters as the REXX text, with each 0D0A written as \r\n.
    EXPECT_EQ(text, "{1:F01BANKDEFFAXXX0000123456}{2:I103BANKUSNYXXXXN}{4:\r\n:20:REXX\r\n-}");
    c.close();
}

}  // namespace
