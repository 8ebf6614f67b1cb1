// The server functions of rights, queue lists, the LT, the logged-on users
// and the message types, called as the UFM process calls them, in a test's
// own control database with users entered in the logged-on user table: the
// three list layouts and their need, the component of the client programs,
// the queue list of the application interface with and without a password
// and from the menu session, the message-type texts, and the check values
// that reveal rows changed outside the user administration.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "ufmclnt/ufmproto.h"
#include "ufmsrvr/hashtab.h"
#include "ufmsrvr/umserver.h"
#include "ufmsrvr/userrec.h"
#include "userfix.h"

namespace {

using namespace std::chrono_literals;
using userfix::MsgType;
using userfix::User;

struct Answer {
    long rc = -9999;
    int lRc = -9999;
    int fkt = -9999;
    int size = -1;
    int items = -1;
    std::string data;  // all data bytes of the answer
};

using zibol::test::slurp;

std::string bytes(const char* text, std::size_t n) { return std::string(text, n); }

class Rights : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        cntrl.create();
        ASSERT_EQ(start_using_db("QRXCNTRL"), 0);
        sethashnull();
        session = static_cast<int32_t>(getpid());
        cntrl.add(User{.id = "lister",
                       .lt = "BANKBEBBXXXX",
                       .rights = {402, 101},
                       .queues = {{402, "QCCC"}, {402, "QA"}, {402, "QBB"}},
                       .msgTypes = {{"A1", "T1", "X1"}, {"A1", "T2", "X2"}, {"A2", "T3", "X3"}}});
        cntrl.add(User{.id = "client",
                       .rights = {401, 2801, 101},
                       .queues = {{2801, "C2"}, {401, "C1"}, {101, "API1"}, {401, "C0"}}});
        cntrl.add(User{.id = "comp", .rights = {3301}});
        cntrl.add(User{.id = "api", .rights = {101, 102}, .queues = {{101, "APIB"}, {101, "APIA"}, {102, "FULL"}}});
        cntrl.add(User{.id = "norights"});
        for (const char* user : {"lister", "client", "comp", "norights"})
            ASSERT_EQ(hashtabinsert(user, session, "ws1", UFM_LOGON_WORKSTATION), 0);
    }
    void TearDown() override {
        for (HashEntry*& head : HashTable)
            while (head) hashtabdelete(head->user);
        stop_using_db();
        cntrl.close();
    }

    Answer call(int fkt, const std::string& user, int lvar1 = 0, int lvar2 = 0, const std::string& var1 = "",
                int32_t lpid = 0) {
        umprcinp r{};
        r.lpid = lpid ? lpid : session;
        r.length = UFM_REQUEST_LENGTH;
        r.lfktindex = fkt;
        std::snprintf(r.pszUserId, sizeof r.pszUserId, "%s", user.c_str());
        r.lvar1 = lvar1;
        r.lvar2 = lvar2;
        std::memcpy(r.szvar1, var1.data(), std::min(var1.size(), sizeof r.szvar1 - 1));
        // The request as process lpid sends it (the UFM process learns that
        // from the kernel): the test's own, or a made-up one of no account.
        umSetSender(r.lpid, r.lpid == session ? getuid() : static_cast<uid_t>(-1));
        umprcout* a = nullptr;
        Answer out;
        out.rc = umCall(&r, &a);
        if (!a) return out;
        out.lRc = a->lRc;
        out.fkt = a->Fkt;
        out.size = a->Size;
        out.items = a->Items;
        out.data.assign(a->Data, static_cast<std::size_t>(a->length - UFM_ANSWER_LENGTH));
        EXPECT_EQ(a->lpid, r.lpid);
        std::free(a);
        return out;
    }
    void sqlite(const std::string& sql) {
        // On PostgreSQL the server's own command line does it.
        if (inst.pg()) {
            std::string out;
            ASSERT_TRUE(inst.pg()->psql("QRXCNTRL", sql, &out)) << sql << out;
            return;
        }
        zibol::test::Child c("/usr/bin/sqlite3", {cntrl.file(), sql});
        int status = -1;
        ASSERT_TRUE(c.wait(30s, &status));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sql << c.output();
    }
    std::string trace() { return slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"); }

    userfix::ControlDb cntrl;
    int32_t session = 0;
};

TEST_F(Rights, QueueListsAnswerTheirNeedWhenTheBufferIsOneByteShortAndTheNamesInTheirLayoutWhenItFits) {
    const std::string packed = bytes("QA\0QBB\0QCCC\0", 12) + std::string(15, '\0');
    const std::string slots = bytes("QA\0\0\0\0\0\0\0QBB\0\0\0\0\0\0QCCC\0\0\0\0\0", 27);
    struct Case {
        int fkt;
        int bufferVar;  // 1: lvar1 holds the buffer size, 2: lvar2
        int unit;
        std::string data;
    } cases[] = {
        {UFM_FKT_GET_QUEUE_LIST, 2, 9, packed},
        {UFM_FKT_GET_QUEUE_LIST_ASC, 2, 9, slots},
        {UFM_FKT_QUERY_RIGHT_QUEUES, 1, 13, slots + std::string(12, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fkt);
        const int need = 3 * c.unit;
        auto ask = [&](int buffer) {
            return c.bufferVar == 2 ? call(c.fkt, "lister", 402, buffer) : call(c.fkt, "lister", buffer, 402);
        };
        Answer small = ask(need - 1);
        EXPECT_EQ(small.rc, 0);
        EXPECT_EQ(small.lRc, UFM_RC_BUFFER_TOO_SMALL);
        EXPECT_EQ(small.size, need);
        EXPECT_EQ(small.items, 3);
        EXPECT_EQ(small.data, "");
        Answer fits = ask(need);
        EXPECT_EQ(fits.lRc, 0);
        EXPECT_EQ(fits.fkt, c.fkt);
        EXPECT_EQ(fits.size, need);
        EXPECT_EQ(fits.items, 3);
        EXPECT_EQ(fits.data, c.data);
    }
}

TEST_F(Rights, ClientQueuesComeAsQueueAndRightOfTheClientRightsOnly) {
    Answer small = call(UFM_FKT_QUERY_CLIENT_QUEUES, "client", 38);
    EXPECT_EQ(small.lRc, UFM_RC_BUFFER_TOO_SMALL);
    EXPECT_EQ(small.size, 39);
    EXPECT_EQ(small.items, 3);
    Answer a = call(UFM_FKT_QUERY_CLIENT_QUEUES, "client", 39);
    ASSERT_EQ(a.lRc, 0);
    ASSERT_EQ(a.data.size(), 39u);
    std::vector<std::pair<std::string, int32_t>> got;
    for (int i = 0; i < a.items; ++i) {
        UFMClientQueue q;
        std::memcpy(&q, a.data.data() + i * sizeof q, sizeof q);
        int32_t right = q.right;
        got.emplace_back(q.queue, right);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int32_t>>{{"C0", 401}, {"C1", 401}, {"C2", 2801}}));
}

TEST_F(Rights, TheLtComesIn13BytesAndAUserWithoutOneGets100) {
    Answer a = call(UFM_FKT_GET_LT, "lister");
    EXPECT_EQ(a.lRc, 0);
    EXPECT_EQ(a.size, UFM_LT_SIZE);
    EXPECT_EQ(a.data, bytes("BANKBEBBXXXX\0", 13));
    Answer none = call(UFM_FKT_GET_LT, "client");
    EXPECT_EQ(none.lRc, UFM_RC_NO_LT);
    EXPECT_EQ(none.size, UFM_LT_SIZE);
    EXPECT_EQ(none.data, "");
}

TEST_F(Rights, RightQueueAndComponentChecksAnswerHeldOrNot) {
    struct Case {
        int fkt;
        const char* user;
        int lvar1;
        const char* queue;
        int expected;
    } cases[] = {
        {UFM_FKT_CHECK_RIGHT, "lister", 402, "", 0},
        {UFM_FKT_CHECK_RIGHT, "lister", 401, "", 1},
        {UFM_FKT_CHECK_QUEUE, "lister", 402, "QBB", 0},
        {UFM_FKT_CHECK_QUEUE, "lister", 402, "QB", 1},
        {UFM_FKT_CHECK_QUEUE, "lister", 101, "QBB", 1},
        {UFM_FKT_CHECK_COMP_ID, "comp", 35, "", 0},   // 3301 is one of the client programs' rights
        {UFM_FKT_CHECK_COMP_ID, "comp", 33, "", 0},
        {UFM_FKT_CHECK_COMP_ID, "comp", 4, "", 1},
        {UFM_FKT_CHECK_COMP_ID, "client", 35, "", 0},
        {UFM_FKT_CHECK_COMP_ID, "norights", 35, "", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.fkt, c.user, c.lvar1, 0, c.queue).lRc, c.expected) << c.fkt << " " << c.user << " " << c.lvar1;
}

TEST_F(Rights, EveryFunctionButTheUserCountAndTheApiListNeedsTheUserLoggedOn) {
    for (int fkt : {UFM_FKT_GET_QUEUE_LIST, UFM_FKT_CHECK_RIGHT, UFM_FKT_GET_LT, UFM_FKT_CHECK_QUEUE,
                    UFM_FKT_CHECK_COMP_ID, UFM_FKT_GET_QUEUE_LIST_ASC, UFM_FKT_QUERY_CLIENT_QUEUES,
                    UFM_FKT_QUERY_MESSAGE_TYPES, UFM_FKT_QUERY_RIGHT_QUEUES, UFM_FKT_GET_USER_LIST})
        EXPECT_EQ(call(fkt, "api", 402, 1000).lRc, UFM_RC_REQUESTER_NOT_LOGGED_ON) << fkt;
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, "api", 100).lRc, UFM_RC_NO_ACCOUNT) << "the password check answers";
    EXPECT_EQ(call(UFM_FKT_GET_NUMBER_OF_USERS, "api").items, 4);
}

TEST_F(Rights, ApiQueueListWithoutPasswordLeavesOutTheFullRightAndTheMenuMarkerCountsOnlyFromTheSession) {
    // No password from a process that is neither of the user's session nor of
    // his account is a password check like any other (here: no account).
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, "api", 100).lRc, UFM_RC_NO_ACCOUNT);

    // The marker of a menu session: from a process outside the user's session,
    // or without a session, it is refused.
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, "api", 100, 0, UFM_MENU_SESSION_MARKER).lRc,
              UFM_RC_REQUESTER_NOT_LOGGED_ON);
    const int32_t menu = session + 100000, program = session + 100001;
    ASSERT_EQ(hashtabinsert("api", menu, "ws1", UFM_LOGON_WORKSTATION), 0);
    ASSERT_EQ(pidlistinsert("api", program), 0);
    Answer a = call(UFM_FKT_GET_API_QUEUE_LIST, "api", 100, 0, "", program);
    EXPECT_EQ(a.lRc, 0);
    EXPECT_EQ(a.items, 2);
    EXPECT_EQ(a.size, 18);
    EXPECT_EQ(a.data, bytes("APIA\0APIB\0", 10) + std::string(8, '\0'));
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, "api", 17, 0, "", program).lRc, UFM_RC_BUFFER_TOO_SMALL);
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, "api", 100, 0, UFM_MENU_SESSION_MARKER).lRc,
              UFM_RC_REQUESTER_NOT_LOGGED_ON);
    for (int32_t from : {menu, program}) {
        Answer m = call(UFM_FKT_GET_API_QUEUE_LIST, "api", 100, 0, UFM_MENU_SESSION_MARKER, from);
        EXPECT_EQ(m.lRc, 0) << from;
        EXPECT_EQ(m.items, 3) << "both rights";
        EXPECT_EQ(m.data.substr(0, 15), bytes("APIA\0APIB\0FULL\0", 15));
    }
}

TEST_F(Rights, ApiQueueListOfAUserWithoutEitherRightIsRefused) {
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, "norights", 100).lRc, UFM_RC_NO_API_RIGHT);
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, "comp", 100).lRc, UFM_RC_NO_API_RIGHT);
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, "ghost", 100).lRc, UFM_RC_NO_USER_RECORD);
}

TEST_F(Rights, MessageTypesComeAsTheFlatOrTheNestedTextWithTheirNeed) {
    struct Case {
        int format;
        std::string text;
        int need;
    } cases[] = {
        {0, "A1(T1(X1)T2(X2))A2(T3(X3))", 29},
        {1, "((A1((T1(X1))(T2(X2))))(A2((T3(X3)))))", 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Answer a = call(UFM_FKT_QUERY_MESSAGE_TYPES, "lister", 2000, c.format);
        EXPECT_EQ(a.lRc, 0);
        EXPECT_EQ(a.size, c.need);
        EXPECT_EQ(a.items, 0);
        EXPECT_EQ(std::string(a.data.c_str()), c.text);
        Answer small = call(UFM_FKT_QUERY_MESSAGE_TYPES, "lister", c.need - 1, c.format);
        EXPECT_EQ(small.lRc, UFM_RC_BUFFER_TOO_SMALL);
        EXPECT_EQ(small.size, c.need);
        EXPECT_EQ(call(UFM_FKT_QUERY_MESSAGE_TYPES, "lister", c.need, c.format).lRc, 0);
    }
    Answer flat = call(UFM_FKT_QUERY_MESSAGE_TYPES, "client", 2000, 0);
    EXPECT_EQ(flat.lRc, 0);
    EXPECT_EQ(flat.size, 0);
    EXPECT_EQ(flat.data, "");
    Answer nested = call(UFM_FKT_QUERY_MESSAGE_TYPES, "client", 2000, 1);
    EXPECT_EQ(nested.lRc, 0);
    EXPECT_EQ(nested.size, 3);
    EXPECT_EQ(std::string(nested.data.c_str()), "()");
    EXPECT_EQ(call(UFM_FKT_QUERY_MESSAGE_TYPES, "client", 2, 1).lRc, UFM_RC_BUFFER_TOO_SMALL);
}

TEST_F(Rights, AnLtChangedOutsideTheUserAdministrationFailsEveryCheckedQueryButTheComponentCheck) {
    sqlite("UPDATE QRXUSER SET LTID = 'BANKDEFFXXXX' WHERE USERID = 'lister  '");
    for (int fkt : {UFM_FKT_GET_QUEUE_LIST, UFM_FKT_CHECK_RIGHT, UFM_FKT_GET_LT, UFM_FKT_CHECK_QUEUE,
                    UFM_FKT_GET_API_QUEUE_LIST, UFM_FKT_GET_QUEUE_LIST_ASC, UFM_FKT_QUERY_CLIENT_QUEUES,
                    UFM_FKT_QUERY_MESSAGE_TYPES, UFM_FKT_QUERY_RIGHT_QUEUES})
        EXPECT_EQ(call(fkt, "lister", fkt == UFM_FKT_QUERY_RIGHT_QUEUES ? 1000 : 402, 1000).lRc,
                  UFM_RC_CRC_MISMATCH)
            << fkt;
    EXPECT_NE(trace().find("CRC QRX_ERROR ('1') detected by user 'lister'"), std::string::npos) << trace();
    EXPECT_EQ(call(UFM_FKT_CHECK_COMP_ID, "lister", 4).lRc, 0);
    EXPECT_EQ(call(UFM_FKT_CHECK_COMP_ID, "lister", 28).lRc, 1);
}

TEST_F(Rights, UserListGivesOneRecordPerLoggedOnUserAndNobodyLoggedOnGivesMinus402) {
    Answer small = call(UFM_FKT_GET_USER_LIST, "lister", 4 * 42 - 1);
    EXPECT_EQ(small.lRc, UFM_RC_BUFFER_TOO_SMALL);
    EXPECT_EQ(small.size, 4 * 42);
    EXPECT_EQ(small.items, 4);
    Answer a = call(UFM_FKT_GET_USER_LIST, "lister", 4 * 42);
    ASSERT_EQ(a.lRc, 0);
    ASSERT_EQ(a.data.size(), 4u * 42);
    std::vector<std::string> users;
    for (int i = 0; i < a.items; ++i) {
        UFMUserListEntry e;
        std::memcpy(&e, a.data.data() + i * sizeof e, sizeof e);
        int32_t kind = e.kind, ppid = e.ppid;
        EXPECT_EQ(kind, UFM_LOGON_WORKSTATION);
        EXPECT_EQ(ppid, session);
        users.push_back(e.user);
    }
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"client", "comp", "lister", "norights"}));

    for (HashEntry*& head : HashTable)
        while (head) hashtabdelete(head->user);
    EXPECT_EQ(call(UFM_FKT_GET_USER_LIST, "lister", 1000).lRc, UFM_RC_REQUESTER_NOT_LOGGED_ON);
    Answer none = call(UFM_FKT_GET_NUMBER_OF_USERS, "lister");
    EXPECT_EQ(none.lRc, 0);
    EXPECT_EQ(none.items, 0);
}

// Which user a process proved with his password is told to the services'
// account (here the test's own) alone, and only what a password check gave:
// a process that proved no one, or was checked without a password, has none.
TEST_F(Rights, AProvenUserIsToldOnlyToTheServicesAndOnlyAfterAPasswordCheck) {
    const int32_t uid = static_cast<int32_t>(getuid());
    EXPECT_EQ(call(UFM_FKT_GET_API_QUEUE_LIST, "api", 100).lRc, UFM_RC_NO_ACCOUNT) << "a failed check proves no one";
    EXPECT_EQ(call(UFM_FKT_QUERY_PROVEN_USER, "", session, uid).lRc, UFM_RC_NOT_LOGGED_ON);
    const int32_t program = session + 1;
    call(UFM_FKT_GET_API_QUEUE_LIST, "api", 100, 0, UFM_MENU_SESSION_MARKER, program);
    EXPECT_EQ(call(UFM_FKT_QUERY_PROVEN_USER, "", program, -1).lRc, UFM_RC_NOT_LOGGED_ON) << "the marker proves no one";
    // A sender of another account may not ask.
    EXPECT_EQ(call(UFM_FKT_QUERY_PROVEN_USER, "", session, uid, "", program).lRc, UFM_RC_NO_AUTHORITY);
}

TEST_F(Rights, AnIndexOutsideTheTableGetsAnErrorAnswerOfItsOwn) {
    for (int fkt : {int{UFM_FKT_COUNT}, -1, 1 << 30}) {
        Answer a = call(fkt, "lister");
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(a.lRc, UFM_RC_ERROR);
        EXPECT_EQ(a.fkt, fkt);
        EXPECT_EQ(a.data, "");
    }
}

}  // namespace
