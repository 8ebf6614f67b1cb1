// The generic entries of the keyed record store: their argument checks in
// order and the reason codes they answer, and the opening of the control
// database (share and exclusive mode, a failed connect, the restart).
#include <gtest/gtest.h>

#include <cstdlib>

#include "loglibry/loglibry.h"
#include "rdx/fault.h"
#include "rdx/sqlcode.h"
#include "store_fixture.h"

TEST_F(Store, OpenAndCloseAnswerTheirReasons) {
    EXPECT_EQ(dbm_open(1, 'S', 1), 0);
    EXPECT_EQ(dbm_open(1, 'S', 1), DBM_RC_ALREADY_OPEN);
    EXPECT_EQ(dbm_open(2, 'S', 1), DBM_RC_BAD_DB_ID);
    EXPECT_EQ(dbm_open(1, 's', 1), DBM_RC_BAD_MODE);
    EXPECT_EQ(dbm_close(2), DBM_RC_BAD_DB_ID);
    EXPECT_EQ(dbm_close(1), 0);
    EXPECT_EQ(dbm_close(1), DBM_RC_NOT_OPEN);
    // init prepares without recording the database as open.
    EXPECT_EQ(dbm_init(2), DBM_RC_BAD_DB_ID);
    EXPECT_EQ(dbm_init(1), 0);
    EXPECT_EQ(vsqlerr, 0);
    EXPECT_EQ(dbm_close(1), DBM_RC_NOT_OPEN);
}

TEST_F(Store, SelectorsAndArgumentsAreCheckedInOrder) {
    ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    struct Case {
        const char* what;
        int (*call)(char* record);
        int reason;
        int detail;  // vsqlerr afterwards; 12345 when the call did not reach the table
    };
    const Case cases[] = {
        {"read table 2, key path 1", [](char* p) { return dbm_read(1089, p, 1, DBM_EQUAL); }, 19, 12345},
        {"add to table 2", [](char* p) { return dbm_add(65, p, 1); }, 11, 12345},
        {"read table 0", [](char* p) { return dbm_read(1025, p, 1, DBM_EQUAL); }, 11, 12345},
        {"read table 12", [](char* p) { return dbm_read(1025 + 12 * 32, p, 1, DBM_EQUAL); }, 11, 12345},
        {"read without key path", [](char* p) { return dbm_read(33, p, 1, DBM_EQUAL); }, 19, 12345},
        {"read with key path 2", [](char* p) { return dbm_read(2081, p, 1, DBM_EQUAL); }, 19, 12345},
        {"read with access 0", [](char* p) { return dbm_read(1057, p, 0, DBM_EQUAL); }, 16, 12345},
        {"add with options 0", [](char* p) { return dbm_add(33, p, 0); }, 16, 12345},
        {"put with options 0", [](char* p) { return dbm_put(1057, p, 0, 1); }, 16, 12345},
        {"put to table 2", [](char* p) { return dbm_put(1089, p, 1, 1); }, 19, 12345},
        {"delete with mode 0", [](char* p) { return dbm_delete(1057, p, 0); }, 16, 12345},
        {"delete without key path", [](char* p) { return dbm_delete(33, p, 1); }, 19, 12345},
        {"import", [](char* p) { return dbm_import(33, p, 1); }, 35, 21},
        {"export", [](char* p) { return dbm_export(1057, p, 0); }, 36, 21},
        {"import to table 3", [](char* p) { return dbm_import(97, p, 1); }, 11, 12345},
        {"put with flag 0", [](char* p) { return dbm_put(1057, p, 1, 0); }, 25, 21},
        {"read with function 0x0405", [](char* p) { return dbm_read(1057, p, 1, 0x0405); }, 20, 41},
        {"read with function 0x0800", [](char* p) { return dbm_read(1057, p, 1, 0x0800); }, 20, 21},
        {"read with key length 17", [](char* p) { return dbm_read(1057, p, 1, 0x0111); }, 20, 21},
        {"read of a missing record", [](char* p) { return dbm_read(1057, p, 1, DBM_EQUAL); }, 39, 100},
    };
    for (const Case& c : cases) {
        vsqlerr = 12345;
        EXPECT_EQ(c.call(bytes(r)), c.reason) << c.what;
        EXPECT_EQ(vsqlerr, c.detail) << c.what;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXXAUTK"), 0);
}

TEST_F(Store, SelectorOfAnotherDatabaseIsToldOnStandardOutput) {
    ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    for (int (*call)(char*) : {+[](char* p) { return dbm_read(1058, p, 1, DBM_EQUAL); },
                               +[](char* p) { return dbm_add(34, p, 1); },
                               +[](char* p) { return dbm_put(1058, p, 1, 1); },
                               +[](char* p) { return dbm_delete(1058, p, 1); },
                               +[](char* p) { return dbm_import(34, p, 1); },
                               +[](char* p) { return dbm_export(34, p, 1); }}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(call(bytes(r)), DBM_RC_ONLY_QRXCNTRL);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), " Only qrxcntrl db will be supported ");
    }
}

TEST_F(Store, FailedConnectGives8AndALaterOpenSucceeds) {
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Connect, RDX_SQL_MANAGER_NOT_STARTED, 1), 0);
    EXPECT_EQ(dbm_open(1, 'S', 1), DBM_RC_CONNECT_FAILED);
    EXPECT_EQ(vsqlerr, RDX_SQL_MANAGER_NOT_STARTED);
    EXPECT_STREQ(QRXLogGetLastMsg(2), "Error by function CONNECT TO, rc=-1032");
    EXPECT_EQ(dbm_open(1, 'S', 1), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    EXPECT_EQ(read(r, 1, DBM_EQUAL), DBM_RC_NOT_FOUND);
}

TEST_F(Store, DatabaseThatNeedsARestartIsRestartedAtOpen) {
    ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    ASSERT_EQ(rdx::fault::setRestartNeeded("QRXCNTRL", true), 0);
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Restart, RDX_SQL_SYSTEM_ERROR, 1), 0);
    EXPECT_EQ(dbm_open(1, 'S', 1), DBM_RC_CONNECT_FAILED);
    EXPECT_EQ(vsqlerr, RDX_SQL_SYSTEM_ERROR);
    EXPECT_STREQ(QRXLogGetLastMsg(2), "Error by function sqlerstd, rc=-902");

    EXPECT_EQ(dbm_open(1, 'S', 1), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    EXPECT_EQ(read(r, 1, DBM_EQUAL), 0);
    // The restart's own connection of the process was not left behind.
    EXPECT_FALSE(rdx::connection("QRXCNTRL").valid());
}

TEST_F(Store, ExclusiveModeKeepsOtherConnectionsOut) {
    ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    ASSERT_EQ(direct.close(), 0);
    setenv("RDX_BUSY_TIMEOUT", "200", 1);
    EXPECT_EQ(dbm_open(1, 'X', 1), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    EXPECT_EQ(read(r, 1, DBM_EQUAL), 0);
    rdx::Connection other;
    EXPECT_EQ(rdx::Connection::open("QRXCNTRL", &other), RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_EQ(dbm_close(1), 0);
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &other), 0);
    rdx::Statement st(other, "SELECT COUNT(*) FROM QRXXAUTK");
    EXPECT_EQ(st.selectRow(), 0);
    unsetenv("RDX_BUSY_TIMEOUT");
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &direct), 0);
}

TEST_F(Store, StoreOpenedWithState0RefusesReadsAndRewrites) {
    ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    ASSERT_EQ(dbm_open(1, 'S', 0), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    EXPECT_EQ(read(r, 1, DBM_EQUAL), DBM_RC_READ_FAILED);
    EXPECT_EQ(vsqlerr, DBM_AUTK_READ_NOT_OPEN);
    EXPECT_EQ(dbm_put(DBM_SEL_AUTK, bytes(r), 1, 1), DBM_RC_PUT_FAILED);
    EXPECT_EQ(vsqlerr, DBM_AUTK_PUT_NOT_OPEN);
}

TEST_F(Store, InitWorksOnTheProcessConnection) {
    ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    ASSERT_EQ(dbm_init(1), 0);
    auth_sxxx r = key("BANKBEBB", "CORRDEFF");
    EXPECT_EQ(read(r, 1, DBM_EQUAL), 0);
    EXPECT_STREQ(r.kma_usr, "BANKBEBBXXX");
}
