// The alarm definitions through alarmdb: the lists the customizer reads, the
// name checks, the registration of a written alarm's event semaphore with the
// daemon (present or absent), and the next free host link alarm number.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alarmdb/alarmdb.h"
#include "daemnapi/daemnapi.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

// The name registrations the daemon was asked for, answered in this process.
struct Registration {
    // Copies of the message's texts, since the message belongs to the caller of answer.
    std::string alias, appendix;
    uint16_t flags;
};
// Filled by answer and never emptied, so the count the registration test checks covers the whole
// test process.
std::vector<Registration> registrations;

// Plays the daemon's command handler. The reply repeats the sender's process id and message
// counter from the request. Other commands get the same zeroed reply without being recorded.
int answer(const QrxdMsg* msg, QrxdReply* reply) {
    std::memset(reply, 0, sizeof *reply);
    reply->lMsgType = msg->lPid;
    reply->lLength = QRXD_REPLY_LENGTH;
    reply->usMsgCounter = msg->usMsgCounter;
    if (msg->usCommand == QRXD_CMD_REGR) {
        registrations.push_back({msg->szAlias, msg->szAppendix, msg->usRegFlags});
        // For the appendix "QRXP0003" the returned name is "t_QRXP0003".
        std::snprintf(reply->szReturnString, sizeof reply->szReturnString, "t_%s", msg->szAppendix);
    }
    return 0;
}

// Puts a handle for this very process into the daemon API's global pointer, with answer as its
// command handler, so requests are answered without a daemon running. The handle is static because
// the pointer outlives this call.
void installDaemon() {
    static QrxdPrcHandle handle;
    std::memset(&handle, 0, sizeof handle);
    std::strcpy(handle.szProcessName, QRXD_DAEMON_PROCESS_NAME);
    handle.lPid = static_cast<int32_t>(getpid());
    handle.pfnCmdHandler = answer;
    handle.pNext = nullptr;
    GlobalQRXDpPrcHandle = &handle;
}

// The value-initialised struct leaves the receiver, directory and other texts empty. strcpy does
// not check lengths, so the arguments must fit their fields: 9 characters for the name, 11 for the
// program and 63 for the event.
adt definition(const char* name, const char* program, const char* event) {
    adt d{};
    std::strcpy(d.alarmName, name);
    d.enabled = 1;
    d.secondSwitch = 1;
    std::strcpy(d.programField, program);
    std::strcpy(d.eventName, event);
    d.flag = 'F';
    // These 32 characters and the terminating zero fill the 33 bytes of furtherLongText exactly,
    // so the write test covers the longest text the field holds.
    std::strcpy(d.furtherLongText, "thirty-two characters long text!");
    return d;
}

class AlarmDb : public zibol::test::InstanceTest {
protected:
    // Each test starts with its own database, connection, schema and empty list. The order
    // matters: the script runs on the current connection, which connect has to set up first.
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::current().runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
        list = xvt_slist_create();
    }
    void TearDown() override {
        // The records must go before the list, because their addresses are reachable only through
        // its elements. It also serves a list of queue events, as the last test leaves one.
        FnFreeSlistADT(list);
        xvt_slist_destroy(list);
        // Repeats until the reset reports something other than 0, so no connection is carried over
        // into the next test.
        while (rdx::connectReset() == 0) {
        }
    }
    // Rows written directly, as an earlier customization left them.
    static void alarm(const char* name, const char* program = "0", const char* event = "EV") {
        // Bypasses SqlWriteADT, so no daemon is needed and nothing is added to registrations. The
        // columns are given by position: the three markers are the name, the program field and the
        // event name.
        rdx::Statement st("INSERT INTO QRXOADT VALUES (?, 1, 1, '', 0, ?, '', 'x', ?, '', '', '')");
        ASSERT_EQ(st.bindChar(1, name, 8).bindVarchar(2, program).bindVarchar(3, event).execute(), 0);
    }
    static int64_t rows(const char* table) {
        rdx::Statement st(std::string("SELECT COUNT(*) FROM ") + table);
        EXPECT_EQ(st.selectRow(), 0);
        int64_t n = 0;
        st.column(1, &n);
        return n;
    }
    // The element strings in list order, so one comparison checks content, count and sorting.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (int i = 0; i < xvt_slist_count(list); ++i) out.push_back(xvt_slist_get_elt(list, i, nullptr));
        return out;
    }
    template <typename Record>
    Record* data(int index) const {
        // Stays 0 when there is no such element, which makes the result a null pointer. The caller
        // must name the record type that the list was filled with.
        long d = 0;
        xvt_slist_get_elt(list, index, &d);
        return reinterpret_cast<Record*>(d);
    }
    GkSList* list = nullptr;
};

}  // namespace

// The cases cover an empty table, a gap in the middle, no gap, a gap before the first number, and
// names outside the range. With 0002 and 0003 the first row already differs from "OZWS0001", so 1
// is free.
TEST_F(AlarmDb, NextHostLinkNumberIsTheFirstGapOrFollowsTheLast) {
    struct Case {
        std::vector<const char*> names;
        int16_t next;
    };
    const Case cases[] = {
        {{}, 1},
        {{"OZWS0001", "OZWS0002", "OZWS0004"}, 3},
        {{"OZWS0001", "OZWS0002"}, 3},
        {{"OZWS0002", "OZWS0003"}, 1},
        {{"QRXP0001", "OZWA0001", "OZWT0001"}, 1},
    };
    for (const Case& c : cases) {
        // The first pass finds the table empty, and a delete without a row returns 100, so any
        // code that is not negative is accepted.
        ASSERT_GE(rdx::Statement("DELETE FROM QRXOADT").execute(), 0);
        for (const char* n : c.names) alarm(n);
        int16_t next = -1;
        EXPECT_EQ(SqlGetZlinkAlarmNext(&next), 0);
        // The number of names is printed on failure to help tell which case it was.
        EXPECT_EQ(next, c.next) << c.names.size();
    }
    // The last case's QRXP, OZWA and OZWT rows are still in the table, so a count of 1 shows that
    // the range leaves them out.
    alarm("OZWS0001");
    int16_t count = -1;
    EXPECT_EQ(SqlGetZlinkAlarmCount(&count), 0);
    EXPECT_EQ(count, 1) << "only OZWS names are host link alarms";
}

TEST_F(AlarmDb, NamesLongerThanEightCharactersAreRefusedBeforeAnyStatement) {
    alarm("ALARM001");
    // Nine characters, one above the limit. Were the name cut to 8 instead of refused, it would
    // match "ALARM001" and delete that row; the row count shows that it did not.
    EXPECT_EQ(SqlDeleteADT("ALARM0011"), 8);
    EXPECT_EQ(rows("QRXOADT"), 1);
    EXPECT_EQ(SqlWriteQEDT("ALARM0011", "QUEUE"), 8);
    EXPECT_EQ(SqlWriteQEDT("ALARM001", "QUEUE0001"), 8);
    EXPECT_EQ(SqlDeleteQEDT("ALARM001", "QUEUE0001"), 8);
    EXPECT_EQ(rows("QRXOQEDT"), 0);
    // Both names have exactly 8 characters, the longest that is accepted.
    EXPECT_EQ(SqlWriteQEDT("ALARM001", "QUEUE001"), 0);
    EXPECT_EQ(SqlDeleteQEDT("ALARM001", "QUEUE001"), 0);
    EXPECT_EQ(SqlDeleteADT("ALARM001"), 0);
    // The first delete removed the row, so the second finds none and reports 100, not an error.
    EXPECT_EQ(SqlDeleteADT("ALARM001"), RDX_SQL_NOT_FOUND);
}

TEST_F(AlarmDb, WriteWithoutTheDaemonKeepsTheRowAndReturnsTheApiResult) {
    adt d = definition("OZWS0001", "hlalarm", "ZLALARM");
    // No handle is installed here, so the insert succeeds and only the registration fails.
    int32_t rc = SqlWriteADT(&d);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(rc, 12) << "the daemon API is not opened";
    // The row is still there because SqlWriteADT does not undo its insert when the daemon call
    // fails.
    EXPECT_EQ(rows("QRXOADT"), 1);
    rdx::Statement st("SELECT PRGFIELD, EVENTNAME, FLAG, TEXT32 FROM QRXOADT WHERE ALARMNAME = ?");
    ASSERT_EQ(st.bindChar(1, "OZWS0001", 8).selectRow(), 0);
    std::string program, event, flag, text;
    st.columnText(1, &program);
    st.columnText(2, &event);
    st.columnText(3, &flag);
    st.columnText(4, &text);
    EXPECT_EQ(program, "hlalarm");
    EXPECT_EQ(event, "ZLALARM");
    EXPECT_EQ(flag, "F");
    EXPECT_EQ(text, "thirty-two characters long text!");
}

TEST_F(AlarmDb, WriteAndUpdateRegisterTheEventSemaphoreWithTheDaemon) {
    installDaemon();
    adt d = definition("QRXP0003", "1", "PRINTER3");
    EXPECT_EQ(SqlWriteADT(&d), 0);
    // Only the event name changes. The second registration still uses the alarm name as its
    // appendix, since registerAlarm does not pass the event name.
    std::strcpy(d.eventName, "PRINTER4");
    EXPECT_EQ(SqlUpdateADT(&d), 0);
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[0].alias, "ALARM_SEMA");
    EXPECT_EQ(registrations[0].appendix, "QRXP0003");
    EXPECT_EQ(registrations[0].flags, 4);

    adt missing = definition("QRXP0009", "1", "X");
    // The update matches no row and returns before registerAlarm, so the count below stays at 2.
    EXPECT_EQ(SqlUpdateADT(&missing), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(registrations.size(), 2u) << "no registration for a row that is not there";
    // Takes the handle out again, so that a test running later in this process finds no daemon.
    GlobalQRXDpPrcHandle = nullptr;
}

TEST_F(AlarmDb, ReadListsCutTheNamesAndTakeTheProgramFieldAsANumberWhereItIsOne) {
    // An empty table opens normally and the first fetch returns 100, the same code as after a full
    // read.
    EXPECT_EQ(SqlReadADT(list), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(xvt_slist_count(list), 0);

    alarm("ALARM1", "myprog", "SEMA1");
    alarm("QRXP0001", "1", "QRXFILE");
    alarm("QRXP0002", "0", "LPT2");
    alarm("ALARM2", "1234", "SEMA2");
    ASSERT_EQ(SqlWriteQEDT("QRXP0001", "SLPRINT1"), 0);
    ASSERT_EQ(SqlWriteQEDT("ALARM1", "INQ"), 0);

    EXPECT_EQ(SqlReadADT(list), RDX_SQL_NOT_FOUND);
    // Sorted by name, not in the order of insertion: ALARM2 was added last but comes second.
    EXPECT_EQ(texts(), (std::vector<std::string>{"ALARM1", "ALARM2", "QRXP0001", "QRXP0002"}));
    EXPECT_STREQ(data<ADTELEMENT>(0)->eventName, "SEMA1");
    EXPECT_EQ(data<ADTELEMENT>(0)->state, ALARMDB_STATE_READ);
    EXPECT_EQ(data<ADTELEMENT>(0)->programValue, 0) << "a program name gives no number";
    EXPECT_EQ(data<ADTELEMENT>(1)->programValue, 1234);
    EXPECT_EQ(data<ADTELEMENT>(2)->programValue, 1);
    FnFreeSlistADT(list);
    xvt_slist_destroy(list);

    // The read functions append, so each read gets a new list; otherwise the earlier elements
    // would show up in texts().
    list = xvt_slist_create();
    EXPECT_EQ(SqlReadPrtADT(list), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(texts(), (std::vector<std::string>{"QRXP0001", "QRXP0002"}));
    FnFreeSlistADT(list);
    xvt_slist_destroy(list);

    list = xvt_slist_create();
    EXPECT_EQ(SqlReadQEDT(list), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ALARM1", "QRXP0001"}));
    EXPECT_STREQ(data<QEDTELEMENT>(0)->queueName, "INQ") << "the blank-padded name is cut at its first blank";
    EXPECT_EQ(data<QEDTELEMENT>(1)->state, ALARMDB_STATE_READ);
    FnFreeSlistQEDT(list);
    xvt_slist_destroy(list);

    list = xvt_slist_create();
    EXPECT_EQ(SqlReadPrtQEDT(list), RDX_SQL_NOT_FOUND);
    // This list is left for TearDown to free and destroy.
    EXPECT_EQ(texts(), (std::vector<std::string>{"QRXP0001"}));
}
