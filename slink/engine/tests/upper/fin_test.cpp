// The FIN layer under a recording association layer and application select
// machine: opening with an authentication block, the quit, suspension with
// held messages and their resumption, the checks of the authentication
// blocks the partner sends, and records for applications it does not know.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjkupper.h"
#include "testsupport/instance.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"
#include "usereqs/trace.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the fakes saw.
struct AiRequest {
    std::string primitive;
    std::string nameA;
    Bytes params;
    Bytes userData;
};
// The fakes are free functions with no access to the fixture, so what they record sits in globals.
// SetUp empties them before each test, and open() and suspend() empty them again so that a test
// sees just the traffic after the preparation.
std::vector<AiRequest> aiRequests;
std::vector<std::string> selectEvents;
uint8_t selectRc = 0;
bool refuseNext = false, refuseFatal = false;

// Reads a fixed-width field that may be blank padded, ended by a NUL or filled to its last byte.
// strnlen stops at n, then the trailing blanks go: the 12 bytes "AIDT-REQ    " become "AIDT-REQ".
std::string trimmed(const char* p, size_t n) {
    std::string s(p, strnlen(p, n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

const char kLt[9] = {'\xC2', '\xC1', '\xD5', '\xD2', '\xC4', '\xC5', '\xC6', '\xC6', '\xC1'};
// Neither array has a terminating NUL, so both are copied with explicit lengths of 9 and 16. The
// bytes of the key are all different, which makes the run recognisable when a trace is searched
// for it.
const char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// EBCDIC of an ASCII text.
std::string e(const std::string& ascii) {
    std::string out(ascii.size(), 0);
    mematoe(out.data(), ascii.data(), ascii.size());
    return out;
}

class Fin : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        aiRequests.clear();
        selectEvents.clear();
        selectRc = 0;
        refuseNext = refuseFatal = false;
        // Path, size and level are set before fjkxopen is called. traceText() later reads the file
        // back from the same path.
        tracePath = inst.root() + "/SLENGINE.DAT";
        std::snprintf(gpTRA->path, sizeof gpTRA->path, "%s", tracePath.c_str());
        gpTRA->max_size = 4194304;
        log_level = 3;
        fjkxopen();
        params.assoc_timer_seconds = 10;
        params.lt_abort_ack_seconds = 300;
        params.assoc_work_size = 11020;
        std::memset(&msg, 0, sizeof msg);
        msg.buf_len = FJK_DINT_SIZE;
        cbt.layer_params = &params;
        // Both buffer pointers lead to the one record msg, which every message() call overwrites.
        // A request held from an earlier call can therefore survive only as a copy outside this
        // buffer.
        cbt.msg_buffer = cbt.msg_buffer2 = &msg;
        cbt.assoc_request = &req;
        cbt.assoc_indication = &ind;
        cbt.network_ready = 1;
        // A global pointer to a member of the fixture, so TearDown resets it before the fixture is
        // destroyed.
        qrxcbt = &cbt;
        std::memcpy(lt.lt_id, kLt, 9);
        cbt.appl_list = &lt;
        block = newBlock('F', "FINASSOC", false);
    }
    // The loop ends because fjkFreeFinBlock takes the freed block off lt.fin_list, so the head
    // moves on until the list is empty.
    void TearDown() override {
        while (lt.fin_list) fjkFreeFinBlock(&lt, lt.fin_list);
        qrxcbt = nullptr;
    }

    // The FIN block of a select record for application id.
    FJKFINCB* newBlock(char appl, const std::string& name, bool withValue) {
        // The offsets are those of a select text such as
        // "{1:A03BANKDEFFAXXX0001000001}{4:{101:F}{501:...": the LT id starts after the 6
        // characters "{1:A03", the application id follows 37 characters, and the value of tag 501
        // starts at 44. The first 8 characters of that value come back as the start of the
        // authentication block.
        fjkdint_s r{};
        r.buf_len = FJK_DINT_SIZE;
        std::memcpy(r.data + 6, kLt, 9);
        r.data[37] = e(std::string(1, appl))[0];
        std::memcpy(r.data + 44, e("REF12345").data(), 8);
        std::memcpy(r.session_key, kKey, 16);
        if (withValue) std::memcpy(r.seq_rec, "00420001", 8);
        std::memset(r.name2, ' ', 20);
        std::memcpy(r.name2, name.data(), name.size());
        return fjkNewFinBlock(&lt, &r);
    }

    std::string session(const FJKFINCB* b) const { return std::string(b->lt_id, 10); }
    std::string state(const FJKFINCB* b = nullptr) const {
        b = b ? b : block;
        return trimmed(b->assoc_state, sizeof b->assoc_state);
    }

    // The application select machine's call.
    void fromSelect(const std::string& event, const FJKFINCB* b = nullptr) {
        b = b ? b : block;
        FJKFINPL c{};
        c.cbt = &cbt;
        std::memcpy(c.caller, "FJKNAPCA", 8);
        fjkSetText(c.event, 12, event.c_str());
        std::memcpy(c.session_id, b->lt_id, 10);
        // FJKNFIN is the single entry to the layer. The helpers differ in the caller they name:
        // FJKNAPCA for the select machine, FJKNAIST for the association layer and FJKNAEVC for the
        // main loop. The return code is in the parameter block as soon as the call is back.
        FJKNFIN(&c);
        lastRc = c.rc;
    }
    // An indication of the association layer for the block.
    void fromAi(const std::string& event, const Bytes& auth = Bytes(64, 0x40), const std::string& pdu = "",
                const FJKFINCB* b = nullptr) {
        b = b ? b : block;
        // ind.user_data is a bare pointer into this string. Being static, the string outlives the
        // call, so the indication stays readable during later passes, until the next fromAi()
        // replaces it.
        static std::string data;
        data = pdu;
        std::memset(&ind, 0, sizeof ind);
        fjkSetText(ind.indication, 12, event.c_str());
        std::memcpy(ind.name_a, b->assoc_name, 20);
        std::memcpy(ind.params, auth.data(), 64);
        // An empty pdu is passed as a null pointer with length 0, the form of an indication
        // without user data.
        ind.user_data = data.empty() ? nullptr : reinterpret_cast<uint8_t*>(data.data());
        ind.user_data_len = static_cast<uint16_t>(data.size());
        FJKFINPL c{};
        c.cbt = &cbt;
        std::memcpy(c.caller, "FJKNAIST", 8);
        std::memcpy(c.event, ind.indication, 12);
        FJKNFIN(&c);
        lastRc = c.rc;
    }
    // One pass of the main loop for the FIN layer: the status it reported.
    int16_t pass() {
        FJKFINPL c{};
        c.cbt = &cbt;
        std::memcpy(c.caller, "FJKNAEVC", 8);
        // A blank event stands for a plain pass: the call brings nothing new and lets the layer
        // continue with work it has noted as pending.
        std::memset(c.event, ' ', 12);
        FJKNFIN(&c);
        return cbt.status_code;
    }
    // Passes until the FIN layer has no pending work: the statuses reported.
    std::vector<int16_t> drain() {
        std::vector<int16_t> statuses;
        // The limit of 50 passes ends the loop even if the pending flag is never cleared. Statuses
        // of 0 are left out, so an empty result means that nothing was reported.
        for (int i = 0; i < 50 && cbt.fin_send_pending; ++i)
            if (int16_t s = pass()) statuses.push_back(s);
        return statuses;
    }
    // A record of the message process, dispatched as the main loop does.
    void message(const std::string& text, const std::string& name = "FINASSOC") {
        std::memset(msg.data, 0, 64);
        const std::string ebcdic = e(text);
        std::memcpy(msg.data, ebcdic.data(), ebcdic.size());
        // Both lengths are derived from the text: the 29 characters of
        // "{1:F05BANKDEFFAXXX0001000002}" give a data_len of 33 and a used_len of 156.
        msg.data_len = static_cast<int16_t>(ebcdic.size() + 4);
        msg.used_len = static_cast<int16_t>(msg.data_len + 123);
        std::memset(msg.name2, ' ', 20);
        std::memcpy(msg.name2, name.data(), name.size());
        // A key pattern different from the block's own kKey, so that the trace test can look for
        // each of them separately.
        std::memset(msg.session_key, 0x5A, 16);
        FJKFINPL c{};
        c.cbt = &cbt;
        std::memcpy(c.caller, "FJKNAEVC", 8);
        // No session id is given with a SEND. The association name in the record has to lead to
        // the block, which is why a different name is enough to get a record dropped.
        fjkSetText(c.event, 12, "SEND");
        FJKNFIN(&c);
    }
    // The partner's authentication block for the block's key: its MAC over
    // the first 32 bytes, right or wrong.
    Bytes peerBlock(const std::string& counters, bool right = true) {
        // Layout of the 64 bytes: the reference at 0, the counters at 8, EBCDIC blanks from 16,
        // the MAC at 32 and blanks again from 40. The MAC covers bytes 0 to 31, so the reference
        // and counters must be in place before it is computed.
        Bytes b(64, 0x40);
        std::memcpy(b.data(), block->auth_ref, 8);
        std::memcpy(b.data() + 8, e(counters).data(), 8);
        char text[32];
        std::memcpy(text, b.data(), 32);
        char mac[8];
        fjkmac(block->session_key, block->key_length, text, 32, mac);
        // Changes one byte to a value it surely did not have: F1 becomes F2, anything else becomes
        // F1. The rest of the block stays correct, so a rejection can come from the MAC alone.
        if (!right) mac[0] = mac[0] == '\xF1' ? '\xF2' : '\xF1';
        std::memcpy(b.data() + 32, mac, 8);
        return b;
    }
    // Returns the names and forgets the requests, so a second call lists only what was sent since
    // the first. Read params or userData before calling it.
    std::vector<std::string> primitives() {
        std::vector<std::string> p;
        for (const AiRequest& r : aiRequests) p.push_back(r.primitive);
        aiRequests.clear();
        return p;
    }
    std::string traceText() {
        std::ifstream in(tracePath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void open() {
        // The confirmation alone leaves the block in WFAC; the passes made by drain() bring it to
        // OPEN. The ASSERT leaves this helper but not the calling test, which runs on after a
        // failure.
        fromSelect("CREATE-FIN");
        fromAi("AIAS-CONF", peerBlock("00000000"));
        drain();
        ASSERT_EQ(state(), "OPEN");
        aiRequests.clear();
        selectEvents.clear();
    }
    void suspend() {
        // Needs an open association. As with opening, the state is checked after drain(), when the
        // work following the confirmation is done.
        fromSelect("FIN-SUS-DEM");
        fromAi("AISUS-CONF");
        drain();
        ASSERT_EQ(state(), "SUSPEND");
        aiRequests.clear();
        selectEvents.clear();
    }

    std::string tracePath;
    fjklayerparams_s params{};
    fjkdint_s msg;
    FJKNAIB req{}, ind{};
    fjkcbtcb_s cbt{};
    FJKAPCCB lt{};
    // Belongs to lt.fin_list and is freed with it in TearDown.
    FJKFINCB* block = nullptr;
    uint8_t lastRc = 0;
};

TEST_F(Fin, CreateSendsAnAssociationRequestWithItsAuthenticationBlockAndStartsTheTimer) {
    fromSelect("CREATE-FIN");
    ASSERT_EQ(aiRequests.size(), 1u);
    EXPECT_EQ(aiRequests[0].primitive, "AIAS-REQ");
    EXPECT_EQ(aiRequests[0].nameA, std::string("FINASSOC") + std::string(12, ' '));
    const Bytes& auth = aiRequests[0].params;
    EXPECT_EQ(std::string(auth.begin(), auth.begin() + 8), e("REF12345"));
    // The MAC sent at offset 32 is also kept in the block. The 24 blanks checked after it fill the
    // area to 64 bytes (40 + 24).
    EXPECT_EQ(std::memcmp(auth.data() + 32, block->last_mac, 8), 0);
    EXPECT_EQ(Bytes(auth.begin() + 40, auth.end()), Bytes(24, 0x40));
    EXPECT_EQ(state(), "WFAC");
    // A first byte of 0xFF marks a timer that is not running; the time-out test expects that value
    // once the timer has expired.
    EXPECT_NE(static_cast<uint8_t>(block->assoc_timer[0]), 0xFF);
}

TEST_F(Fin, AWrongMacInTheAssociationConfirmationLeavesWfacAndReportsStatus6) {
    fromSelect("CREATE-FIN");
    fromAi("AIAS-CONF", peerBlock("00000000", false));
    EXPECT_EQ(state(), "WFAC");
    // The failed check is noted during the indication and reported by the next pass, so the state
    // is tested both before and after that pass.
    EXPECT_EQ(pass(), FJKUL_ST_AUTH_ASSOC);
    EXPECT_EQ(std::string(cbt.status_name, 8), "FINASSOC");
    EXPECT_EQ(state(), "WFAC");
    EXPECT_NE(traceText().find("mac err"), std::string::npos);
}

TEST_F(Fin, AWrongMacInAResumeIndicationReportsStatus7AndInAResumeConfirmation8) {
    open();
    suspend();
    fromAi("AIRES-IND", peerBlock("00000001", false));
    EXPECT_EQ(drain(), std::vector<int16_t>{FJKUL_ST_AUTH_RES_IND});
    EXPECT_EQ(state(), "SUSPEND");

    // The rejected resume left the block suspended, so the test can continue from there. Holding a
    // message moves it to RWRA, where RES-FIN is allowed and leads to RWRC.
    message("{1:F01BANKDEFFAXXX0001000001}{4:\r\n:20:X\r\n-}");
    fromSelect("RES-FIN");
    EXPECT_EQ(state(), "RWRC");
    fromAi("AIRES-CONF", peerBlock("00010000", false));
    EXPECT_EQ(pass(), FJKUL_ST_AUTH_OTHER);
    EXPECT_EQ(state(), "RWRC");
}

TEST_F(Fin, AQuitMovesToWfqakMessagesStillGoOutAndAnAckThereAbortsWithStatus1) {
    open();
    message("{1:F05BANKDEFFAXXX0001000002}{4:{173:171012}}");
    EXPECT_EQ(primitives(), std::vector<std::string>{"AIDT-REQ"});
    EXPECT_EQ(state(), "WFQAK");
    message("{1:F01BANKDEFFAXXX0001000003}{4:\r\n:20:X\r\n-}");
    ASSERT_EQ(aiRequests.size(), 1u);
    EXPECT_EQ(aiRequests[0].primitive, "AIDT-REQ");
    EXPECT_EQ(std::string(aiRequests[0].userData.begin(), aiRequests[0].userData.begin() + 6), e("{1:F01"));
    aiRequests.clear();
    EXPECT_EQ(state(), "WFQAK");
    // An F21 acknowledgement is refused once the quit is out. The return code shows this at once,
    // while the status takes a pass to appear.
    fromAi("AIDT-IND", Bytes(64, 0x40), e("{1:F21BANKDEFFAXXX0001000003}{4:{177:2612171012}{451:0}}"));
    EXPECT_EQ(lastRc, FJKUL_RC_ABORTED);
    EXPECT_EQ(drain(), std::vector<int16_t>{FJKUL_ST_PROTOCOL});
}

TEST_F(Fin, TheQuitAcknowledgementDisconnects) {
    open();
    message("{1:F05BANKDEFFAXXX0001000002}");
    aiRequests.clear();
    fromAi("AIDT-IND", Bytes(64, 0x40), e("{1:F25BANKDEFFAXXX0001000002}"));
    drain();
    EXPECT_EQ(primitives(), std::vector<std::string>{"AIDIS-REQ"});
    EXPECT_EQ(state(), "CLOSING-WD");
    fromAi("AIDIS-CONF");
    // No pass is made after the disconnect confirmation, so AP-TERM must have been sent from
    // within that call itself.
    EXPECT_EQ(selectEvents, std::vector<std::string>{"AP-TERM"});
}

TEST_F(Fin, AMessageWhileSuspendedIsHeldAndSentAfterTheResumption) {
    open();
    suspend();
    message("{1:F01BANKDEFFAXXX0001000004}{4:\r\n:20:HELD\r\n-}");
    EXPECT_TRUE(aiRequests.empty());
    EXPECT_EQ(selectEvents, std::vector<std::string>{"AP-RAD"});
    EXPECT_EQ(state(), "RWRA");
    std::memset(msg.data, 0, 64);  // the buffer is used for other records meanwhile

    fromSelect("RES-FIN");
    ASSERT_EQ(aiRequests.size(), 1u);
    EXPECT_EQ(aiRequests[0].primitive, "AIRES-REQ");
    // The first resumption raises the block's own counter from 0000 to 0001. The partner's
    // confirmation below repeats that value in its first four digits.
    EXPECT_EQ(std::string(block->own_count, 4), e("0001"));
    aiRequests.clear();
    EXPECT_EQ(state(), "RWRC");
    fromAi("AIRES-CONF", peerBlock("00010001"));
    // The confirmation sends nothing. One pass completes the resumption and the following one
    // sends the held message, so each pass does one step of work.
    EXPECT_TRUE(aiRequests.empty());
    pass();  // resumed
    EXPECT_EQ(state(), "OPEN");
    EXPECT_EQ(lt.active_count, 1);
    EXPECT_TRUE(aiRequests.empty());
    pass();  // the held message
    ASSERT_EQ(aiRequests.size(), 1u);
    EXPECT_EQ(aiRequests[0].primitive, "AIDT-REQ");
    const std::string sent(aiRequests[0].userData.begin(), aiRequests[0].userData.end());
    EXPECT_NE(sent.find(e(":20:HELD")), std::string::npos);
}

TEST_F(Fin, MessagesArrivingWhileOneIsHeldAreHeldTooAndGoOutInOrder) {
    open();
    suspend();
    message("{1:F01BANKDEFFAXXX0001000005}{4:\r\n:20:FIRST\r\n-}");
    message("{1:F01BANKDEFFAXXX0001000006}{4:\r\n:20:SECOND\r\n-}");
    // The quit is held like a message and must not overtake the two before it. A single AP-RAD
    // covers all three requests, since the first has already asked for the resumption.
    message("{1:F05BANKDEFFAXXX0001000007}");
    EXPECT_EQ(state(), "RWRA");
    EXPECT_EQ(selectEvents, std::vector<std::string>{"AP-RAD"});
    fromSelect("RES-FIN");
    fromAi("AIRES-CONF", peerBlock("00010001"));
    aiRequests.clear();
    drain();
    ASSERT_EQ(aiRequests.size(), 3u);
    const char* const expected[] = {":20:FIRST", ":20:SECOND", "{1:F05"};
    for (int i = 0; i < 3; ++i) {
        const std::string sent(aiRequests[i].userData.begin(), aiRequests[i].userData.end());
        EXPECT_NE(sent.find(e(expected[i])), std::string::npos) << i;
    }
    // The state comes from the last request replayed, the quit. The empty saved_record shows that
    // nothing is left to be sent a second time.
    EXPECT_EQ(state(), "WFQAK");
    EXPECT_EQ(block->saved_record, nullptr);
}

TEST_F(Fin, ThePartnersResumeOfAHeldRequestSendsIt) {
    open();
    suspend();
    message("{1:F01BANKDEFFAXXX0001000008}{4:\r\n:20:PEER\r\n-}");
    fromAi("AIRES-IND", peerBlock("00000001"));
    // The last four digits of the partner's counters, 0001 here, become peer_count.
    EXPECT_EQ(std::string(block->peer_count, 4), e("0001"));
    drain();
    const auto p = primitives();
    ASSERT_EQ(p.size(), 2u);
    // The response has to go out before the held data, because the association is not resumed
    // until the partner's request is answered.
    EXPECT_EQ(p[0], "AIRES-RESP");
    EXPECT_EQ(p[1], "AIDT-REQ");
    EXPECT_EQ(state(), "OPEN");
}

TEST_F(Fin, ASuspendDemandDuringWfacSuspendsRightAfterTheConfirmation) {
    fromSelect("CREATE-FIN");
    aiRequests.clear();
    // The demand comes too early to be carried out and is remembered: nothing is sent and the
    // state stays. It takes effect in the passes after the confirmation, so the block goes on to
    // WFSC.
    fromSelect("FIN-SUS-DEM");
    EXPECT_TRUE(aiRequests.empty());
    EXPECT_EQ(state(), "WFAC");
    fromAi("AIAS-CONF", peerBlock("00000000"));
    EXPECT_EQ(state(), "WFAC");
    drain();
    EXPECT_EQ(primitives(), std::vector<std::string>{"AISUS-REQ"});
    EXPECT_EQ(state(), "WFSC");
    fromAi("AISUS-CONF");
    drain();
    EXPECT_EQ(state(), "SUSPEND");
    EXPECT_EQ(selectEvents, std::vector<std::string>{"AP-SC"});
}

// The message process may send as soon as it has the select answer, which
// reaches it while the association is still being confirmed.
TEST_F(Fin, RequestsWhileTheAssociationIsBeingOpenedAreHeldAndGoOutInOrderOnceItIsOpen) {
    fromSelect("CREATE-FIN");
    aiRequests.clear();
    message("{1:F01BANKDEFFAXXX0001000002}{4:\r\n:20:EARLY\r\n-}");
    message("{1:F05BANKDEFFAXXX0001000003}");
    EXPECT_TRUE(aiRequests.empty());
    EXPECT_EQ(state(), "WFAC");
    fromAi("AIAS-CONF", peerBlock("00000000"));
    // Holding requests during the opening is normal operation, so no status may be reported while
    // they are replayed.
    EXPECT_TRUE(drain().empty());
    ASSERT_EQ(aiRequests.size(), 2u);
    const char* const expected[] = {":20:EARLY", "{1:F05"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(aiRequests[i].primitive, "AIDT-REQ");
        const std::string sent(aiRequests[i].userData.begin(), aiRequests[i].userData.end());
        EXPECT_NE(sent.find(e(expected[i])), std::string::npos) << i;
    }
    EXPECT_EQ(state(), "WFQAK");
    EXPECT_EQ(block->saved_record, nullptr);
}

TEST_F(Fin, ARecordForAnApplicationWithoutABlockIsDropped) {
    open();
    message("{1:F01BANKDEFFAXXX0001000009}", "NOSUCHASSOC");
    EXPECT_TRUE(aiRequests.empty());
    EXPECT_EQ(cbt.status_code, 0);
    EXPECT_EQ(state(), "OPEN");
}

TEST_F(Fin, AnUnacceptedServiceIdentifierOrAShortPduIsAProtocolError) {
    // The first PDU has a complete header with the service identifier 99; the second ends after 4
    // characters, before any service identifier could be read.
    for (const std::string& pdu : {e("{1:F99BANKDEFFAXXX}"), e("{1:F")}) {
        open();
        fromAi("AIDT-IND", Bytes(64, 0x40), pdu);
        EXPECT_EQ(lastRc, FJKUL_RC_ABORTED);
        EXPECT_EQ(drain(), std::vector<int16_t>{FJKUL_ST_PROTOCOL});
        // Brings the aborted block back to CLOSED, from where open() can create the association
        // again for the second PDU.
        fromSelect("CLOSE-FIN");
        EXPECT_EQ(state(), "CLOSED");
    }
}

TEST_F(Fin, ANetworkAbortReportsStatus3AndATimeOutStatus2) {
    fromSelect("CREATE-FIN");
    fromAi("AIAB-IND");
    EXPECT_EQ(drain(), std::vector<int16_t>{FJKUL_ST_NETWORK_ABORT});
    // The time-out is built by hand because pass() sends a blank event. It carries the session id,
    // as a timer belongs to one particular block.
    FJKFINPL c{};
    c.cbt = &cbt;
    std::memcpy(c.caller, "FJKNAEVC", 8);
    fjkSetText(c.event, 12, "TIME-OUT");
    std::memcpy(c.session_id, block->lt_id, 10);
    FJKNFIN(&c);
    EXPECT_EQ(cbt.status_code, FJKUL_ST_TIMER);
    EXPECT_EQ(static_cast<uint8_t>(block->assoc_timer[0]), 0xFF);
}

TEST_F(Fin, AnEventNotAllowedInItsStateEndsTheEngineWith213) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program and
    // the block here stays unchanged. The trace file is shared through its path, which lets the
    // parent read the code the child wrote.
    EXPECT_EXIT(fromSelect("RES-FIN"), testing::ExitedWithCode(12), "");
    EXPECT_NE(traceText().find("213 - "), std::string::npos);
}

TEST_F(Fin, TracesHoldNoSessionKey) {
    open();
    message("{1:F01BANKDEFFAXXX0001000010}");
    const std::string t = traceText();
    // Two keys were in play: the block's, used for the MACs, and the one message() puts into its
    // record.
    EXPECT_EQ(t.find(std::string(kKey, 16)), std::string::npos);
    EXPECT_EQ(t.find(std::string(16, '\x5A')), std::string::npos);
}

}  // namespace

// ---- the fake neighbours ---------------------------------------------------

int FJKNAI00(FJKNAIPA* p) {
    auto* r = static_cast<FJKNAIB*>(p->cbt->assoc_request);
    // Copies everything, as the layer reuses the same request block for its next primitive. The
    // name keeps its 20 bytes with padding; only the primitive is trimmed.
    AiRequest a{trimmed(r->primitive, 12), std::string(r->name_a, 20), Bytes(r->params, r->params + 64), {}};
    if (r->user_data && r->user_data_len) a.userData.assign(r->user_data, r->user_data + r->user_data_len);
    aiRequests.push_back(std::move(a));
    if (refuseNext) {
        r->error1 |= 1;
        if (refuseFatal) r->error2 |= 1;
        refuseNext = false;
    }
    return 0;
}

// Records the event and returns without calling back into the FIN layer. The tests therefore play
// the select machine's next step themselves with fromSelect().
int FJKNAPCA(FJKAAPL* a) {
    const std::string event = trimmed(a->event, 12);
    selectEvents.push_back(event);
    std::memcpy(a->answerer, "FJKNAPCA", 8);
    a->rc = selectRc;
    return 0;
}
