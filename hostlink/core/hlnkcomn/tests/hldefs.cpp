// The host link definitions in the control database: what each operation
// stores and gives back, the cut of over-long texts, the stored form of the
// partner password and the hold rule of the ASPs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "hlnkcomn/hldefs.h"
#include "loglibry/loglibry.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

void set(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}
#define SET(field, value) set(field, sizeof field, value)

class HostLinkDefinitions : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(start_using_db("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::current().runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
    }
    void TearDown() override {
        while (rdx::connectReset() == 0) {
        }
    }
    static int32_t column(const char* sql, const char* key) {
        rdx::Statement st(sql);
        EXPECT_EQ(st.bindChar(1, key, 8).selectRow(), 0) << sql;
        int32_t v = -1;
        st.column(1, &v);
        return v;
    }
    static std::string text(const char* sql, const char* key) {
        rdx::Statement st(sql);
        EXPECT_EQ(st.bindChar(1, key, 8).selectRow(), 0) << sql;
        std::string v;
        st.columnText(1, &v);
        return v;
    }
};

TEST_F(HostLinkDefinitions, NodesStoreTheirPasswordScrambledAndCutLongNames) {
    struct Row {
        const char* node;
        const char* password;
        const char* tpName;  // up to 9 characters: one too many
        int storedState;
        const char* storedTp;
    };
    const Row rows[] = {
        {"NODEB", "SECRET77", "HLTP", 1, "HLTP"},
        {"NODEC", "", "HLTPNAME9", 0, "HLTPNAME"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.node);
        ACT_ISC_ENTRY isc{};
        SET(isc.partnerNode, r.node);
        SET(isc.csi[0].userId, "HLUSER");
        std::memcpy(isc.csi[0].password, r.password, std::strlen(r.password));
        SET(isc.hostName, "partner.example");
        std::memcpy(isc.tpName, r.tpName, std::strlen(r.tpName));  // 9 fill the field without terminator
        isc.msgPort = 5001;
        isc.pwMethod = 1;
        ASSERT_EQ(AddNodeDef(&isc), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(isc.csi[0].password), 8), "XXXXXXXX");
        EXPECT_EQ(isc.csi[0].state, r.storedState);
        EXPECT_EQ(column("SELECT CSISTATE FROM QRXMLISC WHERE NODENAME = ?", r.node), r.storedState);
        EXPECT_EQ(text("SELECT TPNAME FROM QRXMLISC WHERE NODENAME = ?", r.node), r.storedTp);
        if (std::strlen(r.tpName) > 8) {
            EXPECT_STREQ(QRXLogGetLastMsg(2), "ERROR: length greater than 8");
        }

        ACT_ISC_ENTRY back{};
        ASSERT_EQ(GetNodeDef(&back, r.node), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.csi[0].password), strnlen(reinterpret_cast<char*>(back.csi[0].password), 8)),
                  r.password);
        EXPECT_EQ(back.msgPort, 5001);
        EXPECT_STREQ(back.hostName, "partner.example");
    }
    // The stored password is not the clear one.
    rdx::Statement st("SELECT CSIPASSWORD FROM QRXMLISC WHERE NODENAME = ?");
    ASSERT_EQ(st.bindChar(1, "NODEB", 8).selectRow(), 0);
    std::string stored;
    ASSERT_EQ(st.columnBlob(1, &stored), 0);
    EXPECT_EQ(stored.size(), 8u);
    EXPECT_NE(stored, "SECRET77");

    // A state that is neither 0 nor 1 gives 4 and an empty password.
    rdx::Statement bad("UPDATE QRXMLISC SET CSISTATE = 2 WHERE NODENAME = ?");
    ASSERT_EQ(bad.bindChar(1, "NODEB", 8).execute(), 0);
    ACT_ISC_ENTRY list[2];
    int32_t sqlcode = -1;
    EXPECT_EQ(GetListofNodes(list, &sqlcode), 4);
    EXPECT_EQ(sqlcode, 0);
    EXPECT_STREQ(list[0].partnerNode, "NODEB");
    EXPECT_EQ(list[0].csi[0].password[0], 0);
    int32_t count = 0;
    ASSERT_EQ(CountNodeDefs(&count), 0);
    EXPECT_EQ(count, 2);

    // The slot alone, emptied: state and method 0.
    ACT_ISC_ENTRY csi{};
    SET(csi.partnerNode, "NODEC");
    SET(csi.csi[0].userId, "OTHER");
    ASSERT_EQ(UpdateNodeDefForCsi(&csi), 0);
    EXPECT_EQ(column("SELECT PWMETHOD FROM QRXMLISC WHERE NODENAME = ?", "NODEC"), 0);
    EXPECT_EQ(text("SELECT CSIUSER FROM QRXMLISC WHERE NODENAME = ?", "NODEC"), "OTHER");
    ASSERT_EQ(DeleteNodeDef(&csi), 0);
    EXPECT_EQ(GetNodeDef(&csi, "NODEC"), 100);
}

TEST_F(HostLinkDefinitions, LocalNodeIntervalsAreSetOnInsertAndKeptOnUpdate) {
    s_localdef def{};
    EXPECT_EQ(GetLocalDef(&def), 100);
    std::strcpy(def.nodeName, "NODEA");
    std::strcpy(def.traceDirectory, "/var/log/hl");
    def.tpiTraceLevel = 2;
    ASSERT_EQ(PutLocalDef(&def), 0);
    EXPECT_EQ(def.sleepInterval, 60);
    EXPECT_EQ(def.retryInterval, 300);

    // Changed intervals survive the next PutLocalDef.
    def.sleepInterval = 15;
    def.retryInterval = 45;
    std::strcpy(def.msgAccessList, "MSGUSER");
    ASSERT_EQ(SaveInboundTrace(&def), 0);
    s_localdef again{};
    std::strcpy(again.nodeName, "NODEA");
    std::memset(again.traceDirectory, 'd', sizeof again.traceDirectory);  // 65 characters: one too many
    ASSERT_EQ(PutLocalDef(&again), 0);
    EXPECT_STREQ(QRXLogGetLastMsg(2), "ERROR: length greater than 64");
    s_localdef read{};
    ASSERT_EQ(GetLocalDef(&read), 0);
    EXPECT_EQ(read.sleepInterval, 15);
    EXPECT_EQ(read.retryInterval, 45);
    EXPECT_EQ(std::string(read.traceDirectory), std::string(64, 'd'));
    EXPECT_STREQ(read.msgAccessList, "MSGUSER");
    EXPECT_STREQ(read.nodeName, "NODEA");
}

TEST_F(HostLinkDefinitions, AspsHoldWithoutAutomaticStartAndKeepTheirAccessLists) {
    for (unsigned char autoStart : {0, 1}) {
        ACT_ASP_ENTRY a{};
        SET(a.localAsp, autoStart ? "ASPAUTO" : "ASPHOLD");
        a.autoStart = autoStart;
        SET(a.sendQueue[0], "HLSQ1");
        SET(a.msgAccessList, autoStart ? "U1,U2" : "");
        SET(a.cmdAccessList, "ADMIN");
        std::memcpy(a.securityExit, "SECEXIT99", 9);  // 9 characters
        a.transferFormat = 'N';
        ASSERT_EQ(AddASPDef(&a), 0);
        EXPECT_EQ(a.inHold, autoStart ? 0 : 1);
    }
    EXPECT_STREQ(QRXLogGetLastMsg(2), "ERROR: length greater than 8");
    int32_t count = 0;
    ASSERT_EQ(CountASPDefs(&count), 0);
    ASSERT_EQ(count, 2);
    ACT_ASP_ENTRY list[2];
    ASSERT_EQ(GetListofASPs(list), 0);
    EXPECT_STREQ(list[0].localAsp, "ASPAUTO");
    EXPECT_EQ(list[0].inHold, 0);
    EXPECT_STREQ(list[0].msgAccessList, "U1,U2");
    EXPECT_STREQ(list[0].cmdAccessList, "ADMIN");
    EXPECT_STREQ(list[0].securityExit, "SECEXIT9");
    EXPECT_STREQ(list[0].sendDiag, "      ");
    EXPECT_EQ(list[0].transferFormat, 'N');
    EXPECT_STREQ(list[1].localAsp, "ASPHOLD");
    EXPECT_EQ(list[1].inHold, 1);
    EXPECT_STREQ(list[1].msgAccessList, "");

    // An update follows the same hold rule; the status saved is read back.
    list[1].autoStart = 1;
    ASSERT_EQ(UpdateASPDef(&list[1]), 0);
    list[1].sendStatus = 7;
    list[1].lastDelivered = 12;
    ASSERT_EQ(SaveASPStatus(&list[1]), 0);
    ACT_ASP_ENTRY one{};
    SET(one.localAsp, "ASPHOLD");
    ASSERT_EQ(GetASPDef(&one), 0);
    EXPECT_EQ(one.inHold, 0);
    EXPECT_EQ(one.sendStatus, 7);
    EXPECT_EQ(one.lastDelivered, 12);
    EXPECT_STREQ(one.msgAccessList, "") << "GetASPDef does not read the access lists";
    int32_t sqlcode = 0;
    EXPECT_EQ(CalculateSizeofACT(&sqlcode), 2048 + 2 * 512);
    ASSERT_EQ(DeleteASPDef(&one), 0);
    EXPECT_EQ(GetASPDef(&one), 100);
}

}  // namespace
