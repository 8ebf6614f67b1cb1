// The user exit interface: which field each exit function may read and
// write, the forms of the fields, the report data calls and their checks, and
// the default module hluxsmpl at its calling points.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"
#include "hlnksvc/hlnksvc.h"
#include "hlnkuxit/hlnkuxit.h"
#include "qmanager/qmgtbuf.h"
#include "testsupport/instance.h"

namespace {

// Holds the message, the ASP entry and one P2 area of each type, and lends them to the exit
// interface by pointer. in() chooses the exit function and the area a test runs with.
class UserExitFields : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        msg = std::make_unique<QMGTBUF>();
        // Eight characters of name part and then the 16 that FLD_IAM returns.
        std::strcpy(msg->key3, "ASPB1bbb0A1B2C3D12345678");
        std::strcpy(msg->mrn, "MRN0000000000001");
        std::strcpy(msg->sent, "oper1 x");
        std::strcpy(asp.localAsp, "ASPA1");
        // The type is what the interface goes by when it decides between heading and status
        // report, so both areas need it before use.
        mh.type = 0x0120;
        sr.type = 0x0112;
        query_or_set_usrxfcn(USRXFCN_CALLER_SENDER);
    }
    // The exit context is static and outlives a test. It is reset while the members still exist,
    // so that the next test does not begin with a running function or with pointers into a
    // destroyed fixture.
    void TearDown() override {
        query_or_set_usrxfcn(USRXFCN_NONE);
        init_user_exit_data_pointer(nullptr, nullptr, nullptr, nullptr, nullptr);
        // The elements were allocated by QRXPutStatusRepData or by the default report and belong
        // to the area; unused slots are null, which free accepts.
        for (auto* e : sr.reportData) std::free(e);
        InstanceTest::TearDown();
    }
    void in(int function, void* p2) {
        query_or_set_usrxfcn(function);
        init_user_exit_data_pointer(msg.get(), p2, nullptr, &asp, nullptr);
    }
    // The buffer is filled with 0x01, so bytes the call did not write do not look like
    // terminators, and the result is cut by the returned count. A refusal also yields an empty
    // string; tests that must tell the two apart pass rc.
    std::string get(FIELDTYPE f, int* rc = nullptr, int size = 300) {
        std::string buf(static_cast<size_t>(size), '\x01');
        int n = -1;
        const int r = QRXGetField(f, buf.data(), size, &n);
        if (rc) *rc = r;
        return r == 0 ? buf.substr(0, static_cast<size_t>(n)) : "";
    }
    std::unique_ptr<QMGTBUF> msg;
    ACT_ASP_ENTRY asp{};
    P2_MH_PRM_AREA mh{};
    P2_SR_PRM_AREA sr{};
};

// Moves through the exit functions in turn. The same field changes from refused to readable to
// writable as the function changes, while the message stays the same.
TEST_F(UserExitFields, RightsByExitFunction) {
    int rc = 0;
    // No exit function running: nothing.
    query_or_set_usrxfcn(USRXFCN_NONE);
    get(FLD_MRN, &rc);
    EXPECT_EQ(rc, -100);

    in(USRXFCN_READYTOSEND, nullptr);
    EXPECT_EQ(get(FLD_IAM), "0A1B2C3D12345678");
    EXPECT_EQ(get(FLD_MRN), "MRN0000000000001");
    EXPECT_EQ(get(FLD_MSGUSER), "oper1") << "cut at the first blank";
    EXPECT_EQ(get(FLD_LASP), "ASPA1");
    EXPECT_EQ(QRXPutField(FLD_BUCKSLIP, "x", 1), -100);
    EXPECT_EQ(QRXPutField(FLD_MRN, "x", 1), -100);
    EXPECT_EQ(QRXPutField(FLD_IAM, "x", 1), -100);
    EXPECT_EQ(QRXPutField(static_cast<FIELDTYPE>(18), "x", 1), -100);
    get(static_cast<FIELDTYPE>(18), &rc);
    EXPECT_EQ(rc, -100);
    EXPECT_EQ(QRXPutField(FLD_MSGOK, "AUTH_OK", 7), 0);
    EXPECT_STREQ(msg->ok, "AUTH_OK");
    // Ten bytes against a maximum of nine: the text is refused and not shortened.
    EXPECT_EQ(QRXPutField(FLD_MSGOK, "0123456789", 10), -20);

    in(USRXFCN_CONFIRMED, &mh);
    get(FLD_BUCKSLIP, &rc);
    EXPECT_EQ(rc, -100) << "the buckslip is not for Confirmed";

    in(USRXFCN_OUTGOING, &mh);
    // The leading 0xFF is plain data to the field access and comes back unchanged; the default
    // module uses it as a mark.
    EXPECT_EQ(QRXPutField(FLD_BUCKSLIP, "\xFFslip", 5), 0);
    EXPECT_EQ(get(FLD_BUCKSLIP), "\xFFslip");
    EXPECT_EQ(QRXPutField(FLD_MSGTYPE, "MT103", 5), 0);
    EXPECT_STREQ(mh.messageType, "MT103");

    in(USRXFCN_INCOMINGAM, &mh);
    EXPECT_EQ(get(FLD_MSGTYPE), "MT103");
    EXPECT_EQ(QRXPutField(FLD_BUCKSLIP, "x", 1), -100) << "read only in IncomingAM";
    // The function may read the field, so the refusal here comes from the type of the area and is
    // -1, not -100.
    in(USRXFCN_GENERATESR, &sr);
    get(FLD_MSGTYPE, &rc);
    EXPECT_EQ(rc, -1) << "a status report has no message type";
}

// Covers fields whose outer form differs from their storage: the fixed MAC and PAC areas, the
// network code, the counted text and the flags.
TEST_F(UserExitFields, FormsOfTheFields) {
    in(USRXFCN_OUTGOING, &mh);
    int rc = 0;
    // The application MAC: 127 bytes without zero, or 128 with it.
    EXPECT_EQ(QRXPutField(FLD_APPLMAC, "MAC1", 4), 0);
    EXPECT_EQ(static_cast<unsigned char>(msg->txt5[4]), 0xFF) << "the rest of the area is X'FF'";
    // The zero behind both areas, at 2 * 127.
    EXPECT_EQ(msg->txt5[254], 0);
    char buf[200];
    int n = 0;
    // The three sizes around the limit: 127 fits without a zero, 128 adds and counts it, 126 is
    // refused although the value has just 4 characters, because the filler is returned too.
    EXPECT_EQ(QRXGetField(FLD_APPLMAC, buf, 127, &n), 0);
    EXPECT_EQ(n, 127);
    EXPECT_EQ(QRXGetField(FLD_APPLMAC, buf, 128, &n), 0);
    EXPECT_EQ(n, 128);
    EXPECT_EQ(buf[127], 0);
    EXPECT_EQ(QRXGetField(FLD_APPLMAC, buf, 126, &n), -20);
    EXPECT_EQ(QRXPutField(FLD_APPLPAC, "PAC", 3), 0);
    EXPECT_EQ(get(FLD_APPLPAC).substr(0, 3), "PAC");
    EXPECT_EQ(std::string(msg->txt5, 4), "MAC1") << "the MAC stays";

    // The network code in both forms: the number 2 reads as "2", while a letter is kept in the
    // high byte.
    msg->netw = 2;
    EXPECT_EQ(get(FLD_MSGNET), "2");
    EXPECT_EQ(QRXPutField(FLD_MSGNET, "T", 1), 0);
    EXPECT_EQ(msg->netw, static_cast<int16_t>('T' << 8));
    EXPECT_EQ(get(FLD_MSGNET), "T");
    EXPECT_EQ(QRXPutField(FLD_MSGTEXT, "new text", 8), 0);
    EXPECT_EQ(msg->length, 8);
    EXPECT_EQ(get(FLD_MSGTEXT), "new text");
    get(FLD_MSGTEXT, &rc, 4);
    EXPECT_EQ(rc, -20) << "buffer too small";
    EXPECT_EQ(get(FLD_MSGTEXT, &rc, 8), "new text") << "exactly the length: no zero";
    asp.userExitFlag2 = 1;
    EXPECT_EQ(get(FLD_UEXITFLAG1), "0");
    EXPECT_EQ(get(FLD_UEXITFLAG2), "1");
    std::strcpy(msg->key3, "ASPB1bbb");
    EXPECT_EQ(get(FLD_IAM), "") << "a key3 of 8 characters has no identifier";
}

// The first three puts show the order of the checks: the wrong function, then no area, then an
// area of the wrong type.
TEST_F(UserExitFields, ReportDataCallsAndTheirChecks) {
    in(USRXFCN_OUTGOING, &mh);
    EXPECT_EQ(QRXPutStatusRepData(1, 0x9503, "x", 1), -100) << "only in IncomingSR and GenerateSR";
    in(USRXFCN_GENERATESR, nullptr);
    EXPECT_EQ(QRXPutStatusRepData(1, 0x9503, "x", 1), -1000) << "no P2 area";
    in(USRXFCN_GENERATESR, &mh);
    EXPECT_EQ(QRXPutStatusRepData(1, 0x9503, "x", 1), -100) << "a heading";
    in(USRXFCN_GENERATESR, &sr);
    EXPECT_EQ(QRXPutStatusRepData(1, 0x9503, "first", 5), 0);
    EXPECT_EQ(QRXPutStatusRepData(3, 0x9503, "third", 5), -4000) << "element 2 is missing";
    EXPECT_EQ(QRXPutStatusRepData(9, 0x9503, "x", 1), -4000);
    EXPECT_EQ(QRXPutStatusRepData(2, 0x9503, "second", 6), 0);
    // A put on an existing index replaces the element and leaves the count at 2, so element 3 is
    // still missing afterwards.
    EXPECT_EQ(QRXPutStatusRepData(1, 0x9503, "FIRST!", 6), 0) << "replaces element 1";
    EXPECT_EQ(QRXIsStatusRepDataValid(2), 1);
    EXPECT_EQ(QRXIsStatusRepDataValid(3), 0);
    char buf[16];
    uint16_t id = 0;
    int n = 0;
    EXPECT_EQ(QRXGetStatusRepData(1, &id, buf, sizeof buf, &n), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "FIRST!");
    EXPECT_EQ(id, 0x9503);
    // The element holds 6 bytes and the buffer is said to have 3.
    EXPECT_EQ(QRXGetStatusRepData(1, &id, buf, 3, &n), -20);
    EXPECT_EQ(QRXGetStatusRepData(3, &id, buf, sizeof buf, &n), -4000);

    STR_RECEIPT_HEADER h{};
    std::strcpy(h.time, "261219093000");
    std::strcpy(h.rc, "08");
    std::strcpy(h.diag, "H50");
    EXPECT_EQ(QRXPutStatusRepHeader(&h), 0);
    EXPECT_EQ(QRXPutStatusRepHeader(nullptr), 0);
    STR_RECEIPT_HEADER back{};
    EXPECT_EQ(QRXGetStatusRepHeader(&back), 0);
    EXPECT_STREQ(back.rc, "08");
    EXPECT_STREQ(back.diag, "H50");
    // The count that was put was 0; the 2 comes from the elements present.
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(QRXCorrelateDefaultStatusReport(), -100) << "only in IncomingSR";

    // The default report of a SWIFT message: the verdict and the SWIFT data.
    msg->netw = 2;
    // The 1 behind 451 shows up as return code 08. In the last test a 0 there gives 00.
    std::strcpy(msg->ack, "{1:F21X}{4:{451:1}}");
    const char* text = "{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n-}";
    std::strcpy(msg->text, text);
    msg->length = static_cast<uint16_t>(std::strlen(text));
    EXPECT_EQ(QRXGenerateDefaultStatusReport(), 0);
    EXPECT_STREQ(sr.receiptRc, "08");
    EXPECT_STREQ(sr.receiptDiag, "{1:F21");
    EXPECT_EQ(std::strlen(sr.receiptTime), 12u);
    // The default report leaves exactly three elements, although two had been put before the call.
    EXPECT_EQ(QRXIsStatusRepDataValid(3), 1);
    EXPECT_EQ(QRXIsStatusRepDataValid(4), 0);
}

// The default module, loaded as the sender and the AS interface load it.
class DefaultExit : public UserExitFields {
protected:
    void SetUp() override {
        UserExitFields::SetUp();
        // RTLD_NOW resolves the symbols at load time, so an unresolved function fails here and not
        // in the middle of a test.
        lib = dlopen(HLUXSMPL_PATH, RTLD_NOW);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto init = reinterpret_cast<QRXInitUserExitFcn>(dlsym(lib, "QRXInitUserExit"));
        ASSERT_NE(init, nullptr);
        // The module fills the table with its entry points, which stay usable until dlclose in
        // TearDown.
        ASSERT_EQ(init(&table), 0);
    }
    // lib is null when loading failed in SetUp, since TearDown still runs after a failed assertion
    // there.
    void TearDown() override {
        if (lib) dlclose(lib);
        UserExitFields::TearDown();
    }
    // The length is set together with the text because the field access goes by it and not by the
    // zero.
    void text(const char* t, int16_t netw) {
        std::strcpy(msg->text, t);
        msg->length = static_cast<uint16_t>(std::strlen(t));
        msg->netw = netw;
    }
    void* lib = nullptr;
    USRXFCN_TABLE table{};
};

TEST_F(DefaultExit, OutgoingChoosesAStatusReportForAcknowledgedSwiftInputAndTelex) {
    // The rows vary one condition at a time. A result of 1 needs an acknowledgement together with
    // flag1 for SWIFT input or flag2 for telex; an O in block 2, an empty acknowledgement or the
    // wrong flag gives 0.
    struct Row {
        const char* text;
        int16_t netw;
        const char* ack;
        unsigned char flag1, flag2;
        int result;
    } rows[] = {
        {"{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n-}", 2, "{451:0}", 1, 0, 1},
        {"{1:A01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}", 2, "ack", 1, 0, 1},
        {"{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}", 2, "{451:0}", 0, 0, 0},
        {"{1:F01BANKBEBBAXXX0000123456}{2:O103BANKDEFFXXXXN}", 2, "{451:0}", 1, 0, 0},
        {"{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}", 2, "", 1, 0, 0},
        {"a telex", 3, "answerback", 0, 1, 1},
        {"a telex", 3, "answerback", 1, 0, 0},
    };
    for (const Row& r : rows) {
        // A fresh area for each row, so that a buckslip written by an earlier row cannot satisfy
        // the check below.
        mh = P2_MH_PRM_AREA{};
        mh.type = 0x0120;
        text(r.text, r.netw);
        std::strcpy(msg->ack, r.ack);
        asp.userExitFlag1 = r.flag1;
        asp.userExitFlag2 = r.flag2;
        in(USRXFCN_OUTGOING, &mh);
        EXPECT_EQ(table.Outgoing(), r.result) << r.text << " " << r.ack;
        // Where no status report is chosen, the acknowledgement must travel in the buckslip behind
        // the 0xFF mark. The row without one has nothing to compare.
        if (r.result == 0 && r.ack[0] != 0) {
            EXPECT_EQ(std::string(mh.buckslip), std::string("\xFF") + r.ack) << r.text;
        }
    }
}

// Three cases in order: an acknowledgement already present is kept, an empty one is filled from
// the buckslip without its mark, and a buckslip without the mark is taken whole.
TEST_F(DefaultExit, IncomingAmTakesTheAcknowledgementFromTheBuckslip) {
    std::strcpy(msg->ack, "kept");
    // The literal is split because the f of "from" is a hex digit and would otherwise become part
    // of the escape.
    std::strcpy(mh.buckslip, "\xFF" "from partner");
    in(USRXFCN_INCOMINGAM, &mh);
    EXPECT_EQ(table.IncomingAM(), 0);
    EXPECT_STREQ(msg->ack, "kept");
    msg->ack[0] = 0;
    EXPECT_EQ(table.IncomingAM(), 0);
    EXPECT_STREQ(msg->ack, "from partner");
    msg->ack[0] = 0;
    std::strcpy(mh.buckslip, "no mark");
    EXPECT_EQ(table.IncomingAM(), 0);
    EXPECT_STREQ(msg->ack, "no mark") << "the whole buckslip";
    EXPECT_EQ(table.ReadyToSend(), 0);

    // GenerateSR fills the report of an acknowledged SWIFT message.
    text("{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n-}", 2);
    std::strcpy(msg->ack, "{1:F21X}{4:{177:2612190930}{451:0}}");
    in(USRXFCN_GENERATESR, &sr);
    EXPECT_EQ(table.GenerateSR(), 0);
    EXPECT_STREQ(sr.receiptRc, "00");
    EXPECT_EQ(QRXIsStatusRepDataValid(3), 1);
}

}  // namespace
