// The MT 999 commands of the host on the ZOV database: the sender check, the
// session key preload and request (preloaded keys and the simulated reader),
// and the key exchange commands that write no message (pre-agreement,
// suspension, a discontinuation of keys the record lacks) with their answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "comports/comports.h"
#include "keyrec/auth_sxxx.h"
#include "mt999text.h"
#include "readrapi/readrapi.h"
#include "testsupport/cardreader.h"
#include "usereqs/cmd999.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keys.h"
#include "usereqs/keysettings.h"
#include "usetabls/hexconv.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"
#include "zovdb.h"

namespace {

const std::string kKeyA = "00112233445566778899AABBCCDDEEFF";
const std::string kLt = "BANKDEFFA";
const std::string kLtAddress = "BANKDEFFAGXX";

class Commands : public zovdb::ZovDb {
protected:
    void SetUp() override {
        zovdb::ZovDb::SetUp();
        setenv("QRX_ZOV_HOST", ("ZIBOLWYBXXXX," + kLtAddress).c_str(), 1);
        ASSERT_EQ(tpz_open_db(), 0);
    }
    void TearDown() override {
        if (sim) close_cr(0, 1, crText);
        unsetenv("QRX_COM1");
        unsetenv("QRX_ZOV_HOST");
        zovdb::ZovDb::TearDown();
    }
    // Runs the command: its result, the message holding the answer.
    // The message arrives over the LT origin (the host's LT by default).
    int16_t run(const std::string& text, apdu01tx_s* out = nullptr, const char* origin = kLt.c_str()) {
        apdu01tx_s m = mt999::message(text);
        const int16_t rc = proc_cmd_999(&m, "        ", nullptr, origin);
        if (out) *out = m;
        return rc;
    }
    std::string answer(const std::string& text, int16_t* rc = nullptr) {
        apdu01tx_s m{};
        const int16_t r = run(text, &m);
        if (rc) *rc = r;
        return mt999::textOf(m);
    }
    void insertLt(int16_t first, int16_t second, int16_t third) {
        lt_tab1_s lt{};
        std::memcpy(lt.lt_name, kLt.data(), 9);
        std::memcpy(lt.lt_rdr_name, "READERA ", 8);
        std::memcpy(lt.lt_seq_1, "0001", 4);
        std::memcpy(lt.lt_seq_2, "0001", 4);
        lt.lt_num_1 = first;
        lt.lt_num_2 = second;
        lt.lt_num_3 = third;
        ASSERT_EQ(insert_lt(&lt), 0);
    }
    std::vector<int> keysStored(char kind = 'G', int16_t first = 12, int16_t second = 3, int16_t third = 45) {
        std::vector<int> numbers;
        lt_tab2_s row{};
        row.sk_kind = kind;
        std::memcpy(row.sk_lt_name, kLt.data(), 9);
        row.sk_num_1 = first;
        row.sk_num_2 = second;
        row.sk_num_3 = third;
        row.sk_seq = 0;
        for (long rc = get_lt2_GT(&row); rc == 0; rc = getnext_lt2(&row)) numbers.push_back(row.sk_seq);
        term_lt2();
        return numbers;
    }
    std::string preload(const std::vector<int>& numbers) {
        std::vector<std::string> lines;
        for (int n : numbers) lines.push_back(mt999::keyLine("LSN", n, kKeyA));
        return mt999::session(kLt, 'G', "SESS KEY PRELOAD", "1203000045", lines);
    }
    std::string request(const std::string& parameters, int number = 7) {
        return mt999::session(kLt, 'G', "SESS KEY REQUEST", parameters,
                              {mt999::keyLine("LSN", number, std::string(32, '0'))});
    }
    void startReader(const std::vector<std::string>& table) {
        sim = std::make_unique<zibol::test::CardReaderSim>(inst.root(), table);
        ASSERT_FALSE(sim->device().empty());
        setenv("QRX_COM1", sim->device().c_str(), 1);
        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, "READERA ", 8);
        std::memcpy(r.rdr_type, "SCR", 3);
        r.com_port = 1;
        r.line_speed = 9600;
        r.line_params[0] = 8;
        ASSERT_EQ(insert_rdr(&r), 0);
    }
    // A reply of "20": SCN at bytes 17 to 32 (1-based) holding the third
    // parameter at 28 and 29, the first parameter at 33 and 34, the key at 40.
    static std::string keyReply(const std::string& first, const std::string& third, const std::string& key) {
        std::string r = "GENKEY..00" + std::string(6, 'x');
        std::string scn = "SCN01234567" + third + "XYZ";
        r += scn + first + "12345" + key;
        return r;
    }
    auth_sxxx stored(const char* own = "BANKDEFF", const char* cor = "CORRUS33") {
        auth_sxxx r{};
        std::strcpy(r.own_dest, own);
        std::strcpy(r.cor_dest, cor);
        last = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL);
        return r;
    }

    std::unique_ptr<zibol::test::CardReaderSim> sim;
    char crText[CR_ERROR_TEXT_SIZE] = {};
    int last = 0;
};

TEST_F(Commands, UnknownCommandIsEightAndTheMessageUntouched) {
    const std::string text = mt999::bke("BKE SOMETHING EL", mt999::preagreement());
    apdu01tx_s before = mt999::message(text);
    apdu01tx_s after = before;
    EXPECT_EQ(proc_cmd_999(&after, "        ", nullptr), 8);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// Every kind of command from a sender that is not the host: refused, nothing
// changed; the same command from the host is carried out.
TEST_F(Commands, SenderThatIsNotTheHostIsRefused) {
    insertLt(12, 3, 45);
    const auth_sxxx record = keyrectest::makeRecord("BANKDEFF", "CORRUS33");
    ASSERT_EQ(storeRow(record), 0);
    const std::string other = "EVILDEFFAXXX";
    const std::vector<std::string> texts = {
        mt999::bke("BKE PREAGREEMENT", mt999::preagreement(), "REF0000000000001", other),
        mt999::bke("BKE DELETE RECOR", mt999::preagreement(), "REF0000000000001", other),
        mt999::bke("BKE DISTRIBUTE K", mt999::preagreement(), "REF0000000000001", other),
        mt999::bke("BKE MANUAL START", mt999::preagreement(), "REF0000000000001", other),
        mt999::bke("BKE DISCONTINUAT", mt999::preagreement(), "REF0000000000001", other),
        mt999::bke("BKE SUSPENSION R", {{"OWN DESTINATION", "BANKDEFF"}, {"COR DESTINATION", "CORRUS33"}},
                   "REF0000000000001", other, "SUSPENSION        :ON\r\n"),
        mt999::header(other, "AUTH KEYS UPDATE") + ":21:BANKDEFFCORRUS33\r\n:79:HOMEID        :BANKDEFF\r\n"
                                                   "CORR ID       :CORRUS33\r\nCOMMAND       :DEL-RECORD\r\n-}",
        mt999::session("EVILDEFFA", 'G', "SESS KEY PRELOAD", "1203000045", {mt999::keyLine("LSN", 1, kKeyA)}),
        mt999::session("EVILDEFFA", 'G', "SESS KEY REQUEST", "1203000045", {mt999::keyLine("LSN", 1, kKeyA)}),
        request("1203000045"),
    };
    unsetenv("QRX_ZOV_HOST");  // the default host address only
    for (size_t i = 0; i < texts.size(); ++i) {
        apdu01tx_s before = mt999::message(texts[i]);
        apdu01tx_s after = before;
        EXPECT_EQ(proc_cmd_999(&after, "        ", nullptr), 8) << i;
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << i;
    }
    EXPECT_NE(diag().find("QRX9170E"), std::string::npos);
    const auth_sxxx now = stored();
    EXPECT_EQ(last, 0);
    EXPECT_EQ(std::memcmp(now.snd_keys, record.snd_keys, sizeof record.snd_keys), 0);
    EXPECT_EQ(std::memcmp(now.val_pr, record.val_pr, sizeof record.val_pr), 0);
    EXPECT_TRUE(keysStored().empty());
    lt_tab1_s lt{};
    std::memcpy(lt.lt_name, kLt.data(), 9);
    ASSERT_EQ(get_lt_1(&lt), 0);
    term_lt();
    EXPECT_EQ(std::string(lt.lt_seq_1, 4), "0001");

    // The same deletion from the host's address, over the host's LT, is
    // carried out; put in by a program and no link, it is not.
    std::string fromHost = texts[6];
    fromHost.replace(6, 12, "ZIBOLWYBXXXX");
    EXPECT_EQ(run(fromHost, nullptr, nullptr), 8);
    EXPECT_EQ(run(fromHost, nullptr, "EVILDEFFA"), 8);
    stored();
    EXPECT_EQ(last, 0) << "not deleted";
    EXPECT_EQ(run(fromHost, nullptr, "ZIBOLWYBX"), 0);
    stored();
    EXPECT_EQ(last, DBM_RC_NOT_FOUND);
    // And the preload from an LT address that the setting names.
    setenv("QRX_ZOV_HOST", ("ZIBOLWYBXXXX " + kLtAddress).c_str(), 1);
    EXPECT_EQ(run(preload({1})), 0);
    EXPECT_EQ(keysStored(), std::vector<int>{1});
}

TEST_F(Commands, PreloadIntoAnEmptyTableStoresTheAdjacentLines) {
    EXPECT_EQ(run(preload({1, 2, 3, 9})), 0);
    EXPECT_EQ(keysStored(), (std::vector<int>{1, 2, 3}));
    const std::string log = diag();
    EXPECT_NE(log.find("QRX9078I: Session keys stored for the LT BANKDEFFA: LSN 1 to 3."), std::string::npos) << log;
    EXPECT_NE(log.find("QRX9077W: Session key preload for the LT BANKDEFFA: Some"), std::string::npos) << log;

    // All inside the present range: nothing stored, "All".
    EXPECT_EQ(run(preload({2, 3})), 0);
    EXPECT_NE(diag().find("QRX9076W: Session key preload for the LT BANKDEFFA: All"), std::string::npos);
    EXPECT_EQ(keysStored(), (std::vector<int>{1, 2, 3}));
    // A line that does not follow the range: nothing stored, "All".
    EXPECT_EQ(run(preload({7})), 0);
    EXPECT_NE(diag().find("QRX9077W: Session key preload for the LT BANKDEFFA: All"), std::string::npos);
    // The next numbers go on; a select key is kept apart.
    EXPECT_EQ(run(preload({4, 5})), 0);
    EXPECT_EQ(keysStored(), (std::vector<int>{1, 2, 3, 4, 5}));
}

// The key of a preloaded line rests enciphered under the storage key, each
// row under its own keystream; the reader's transform gives the key back.
TEST_F(Commands, PreloadedKeyRestsEnciphered) {
    ASSERT_EQ(run(preload({1, 2})), 0);
    unsigned char clear[16];
    short written = 0;
    ASSERT_EQ(trans_to_cbt(kKeyA.c_str(), 32, clear, &written), 0);
    lt_tab2_s rows[2] = {};
    for (int i = 0; i < 2; ++i) {
        rows[i].sk_kind = 'G';
        std::memcpy(rows[i].sk_lt_name, kLt.data(), 9);
        rows[i].sk_num_1 = 12;
        rows[i].sk_num_2 = 3;
        rows[i].sk_num_3 = 45;
        rows[i].sk_seq = static_cast<int16_t>(i + 1);
        ASSERT_EQ(get_lt2_1_LT(&rows[i]), 0);
        EXPECT_NE(std::memcmp(rows[i].sk_key, clear, 16), 0) << "no key bytes in the clear at rest";
    }
    EXPECT_NE(std::memcmp(rows[0].sk_key, rows[1].sk_key, 16), 0) << "the same key rests differently in two rows";
    for (lt_tab2_s& row : rows) {
        tpz_session_key_at_rest(&row);
        EXPECT_EQ(std::memcmp(row.sk_key, clear, 16), 0);
    }
}

TEST_F(Commands, PreloadReadsAtMost34Lines) {
    std::vector<int> numbers;
    for (int i = 1; i <= 40; ++i) numbers.push_back(i);
    const std::string text = preload(numbers);
    apdu01tx_s m{};
    ASSERT_EQ(run(text, &m), 0);
    EXPECT_EQ(mt999::textOf(m), text) << "the text and its length stay";
    const std::vector<int> stored = keysStored();
    ASSERT_EQ(stored.size(), 34u);
    EXPECT_EQ(stored.back(), 34);
}

TEST_F(Commands, RequestWithAPreloadedKeyOpensNoReader) {
    insertLt(12, 3, 45);
    ASSERT_EQ(run(preload({1, 2, 3, 4, 5, 6, 7})), 0);
    const std::string a = answer(request("1203000045"));
    EXPECT_EQ(a.substr(114, 32), kKeyA) << diag();
    EXPECT_EQ(a.substr(148, 4), "SCN:");
    EXPECT_EQ(a.substr(148, 22), "SCN:????????????????\r\n");
    EXPECT_EQ(a.substr(189, 7), "RC:00\r\n");
    EXPECT_EQ(a.substr(196, 7), "RS:00\r\n");
    EXPECT_EQ(a.substr(203), "-}") << "the length ends after \"-}\"";
    lt_tab1_s lt{};
    std::memcpy(lt.lt_name, kLt.data(), 9);
    ASSERT_EQ(get_lt_1(&lt), 0);
    term_lt();
    EXPECT_EQ(std::string(lt.lt_seq_1, 4), "0007");
}

// A request whose text names the host but that did not arrive over the
// host's LT gets no key: refused, message and LT row untouched.
TEST_F(Commands, ForgedRequestOffTheHostsLtGetsNoKey) {
    insertLt(12, 3, 45);
    ASSERT_EQ(run(preload({1, 2, 3, 4, 5, 6, 7})), 0);
    const std::string text = request("1203000045");
    for (const char* origin : {static_cast<const char*>(nullptr), "EVILDEFFA", "BANKDEFF "}) {
        apdu01tx_s before = mt999::message(text);
        apdu01tx_s after = before;
        EXPECT_EQ(proc_cmd_999(&after, "        ", nullptr, origin), 8) << (origin ? origin : "none");
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(mt999::textOf(after).find(kKeyA), std::string::npos);
    }
    EXPECT_NE(diag().find("QRX9170E"), std::string::npos);
    lt_tab1_s lt{};
    std::memcpy(lt.lt_name, kLt.data(), 9);
    ASSERT_EQ(get_lt_1(&lt), 0);
    term_lt();
    EXPECT_EQ(std::string(lt.lt_seq_1, 4), "0001") << "the refused requests changed no session number";
    // Over the host's LT the same text is answered.
    EXPECT_EQ(answer(text).substr(114, 32), kKeyA);
}

TEST_F(Commands, EmptyParameterFieldIsInsertedAndFilledFromTheLt) {
    insertLt(12, 3, 45);
    ASSERT_EQ(run(preload({1, 2, 3, 4, 5, 6, 7})), 0);
    const std::string text = mt999::session(kLt, 'G', "SESS KEY REQUEST", "", {mt999::keyLine("LSN", 7, std::string(32, '0'))});
    ASSERT_EQ(text.substr(90, 2), "\r\n");
    const std::string a = answer(text);
    EXPECT_EQ(a.substr(81, 21), "ICCPARMS:1203000045\r\n");
    EXPECT_EQ(a.substr(102, 12), "LSN:0007:SK:");
    EXPECT_EQ(a.substr(114, 32), kKeyA);
    EXPECT_EQ(a.substr(189, 5), "RC:00");
}

TEST_F(Commands, KeyFromTheSimulatedReaderIsTransformed) {
    insertLt(12, 3, 45);
    const std::string readerKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
    ASSERT_NO_FATAL_FAILURE(startReader({"cmd=20 text:" + mt999::hex(keyReply("12", "45", readerKey))}));
    const std::string a = answer(request("1203000045"));
    EXPECT_EQ(a.substr(148, 20), "SCN:SCN0123456745XYZ");
    EXPECT_EQ(a.substr(189, 5), "RC:00") << a.substr(148);
    unsigned char key[16], out[16], work[16] = {}, value[8];
    short written = 0;
    ASSERT_EQ(trans_to_cbt(readerKey.c_str(), 32, key, &written), 0);
    tpz_storage_key(value);
    fjkst1(work, value, key, out);
    char expected[33] = {};
    trans_to_rdr(out, 16, expected, &written);
    EXPECT_EQ(a.substr(114, 32), std::string(expected, 32));
    EXPECT_NE(a.substr(114, 32), readerKey);
}

TEST_F(Commands, ReaderValuesThatDifferFromTheRequestAreRefused) {
    insertLt(12, 3, 45);
    const std::string key = std::string(32, 'A');
    ASSERT_NO_FATAL_FAILURE(startReader({"cmd=20 text:" + mt999::hex(keyReply("99", "45", key))}));
    std::string a = answer(request("1203000045"));
    EXPECT_EQ(a.substr(189, 5), "RC:08");
    EXPECT_NE(diag().find("QRX9148E"), std::string::npos);
    EXPECT_EQ(a.substr(203, 4), "MSG:");
    EXPECT_EQ(a.substr(a.size() - 2), "-}");
    close_cr(0, 1, crText);
    sim.reset();
    rdr_tab1_s r{};
    std::memcpy(r.rdr_name, "READERA ", 8);
    delete_rdr(&r);
    ASSERT_NO_FATAL_FAILURE(startReader({"cmd=20 text:" + mt999::hex(keyReply("12", "77", key))}));
    a = answer(request("1203000045"));
    EXPECT_EQ(a.substr(189, 5), "RC:08");
    EXPECT_NE(diag().find("QRX9187E"), std::string::npos);
}

TEST_F(Commands, LongErrorTextIsCutTo46And50) {
    // No LT row: message 9179, longer than 96 characters.
    const std::string a = answer(request("1203000045"));
    EXPECT_EQ(a.substr(189, 5), "RC:08");
    ASSERT_GE(a.size(), 203u + 4 + 46 + 2 + 50 + 2 + 2);
    EXPECT_EQ(a.substr(203, 4), "MSG:");
    EXPECT_EQ(a.substr(207, 46), std::string("QRX9179E: The LT row of the session key request cannot").substr(0, 46));
    EXPECT_EQ(a.substr(253, 2), "\r\n");
    EXPECT_EQ(a.substr(305, 2), "\r\n");
    EXPECT_EQ(a.substr(307), "-}");
}

// --- The key exchange commands ---

std::string at(const std::string& a, size_t position, size_t n) { return a.size() >= position + n ? a.substr(position, n) : "<short>"; }

TEST_F(Commands, Field21OfOtherLengthKeepsTheTemplateHeader) {
    for (const std::string& related : {std::string(15, 'R'), std::string(17, 'R')}) {
        int16_t rc = -1;
        const std::string a = answer(mt999::bke("BKE PREAGREEMENT", mt999::preagreement(), related), &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(at(a, 0, 53), "{1:F01ZIBOLXXXXGPA0000000000}{2:I999ZIBOLWYBXXXXS}{4:");
        EXPECT_EQ(at(a, 77, 20), ":21:XXXXXXXXXXXXXXXX");
        EXPECT_EQ(at(a, 626, 21), "RETURN CODE       :08");
        EXPECT_EQ(at(a, 1286, 8), "QRX9188E");
    }
    stored();
    EXPECT_EQ(last, DBM_RC_NOT_FOUND);
}

TEST_F(Commands, NewPreagreementIsInsertedAndAnsweredInTheLayout) {
    mt999::Values v = mt999::preagreement();
    std::swap(v[0], v[18]);  // labels in any order
    std::swap(v[3], v[10]);
    int16_t rc = -1;
    const std::string a = answer(mt999::bke("BKE PREAGREEMENT", v), &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_GT(a.size(), 1286u);
    ASSERT_LE(a.size(), 1494u);
    EXPECT_EQ(at(a, 0, 18), "{1:F01ZIBOLWYBXXXX") << "the command's header";
    EXPECT_EQ(at(a, 103, 27), "OWN DESTINATION   :BANKDEFF");
    EXPECT_EQ(at(a, 393, 25), "VALID FROM DATE   :270131");
    EXPECT_EQ(at(a, 626, 21), "RETURN CODE       :00");
    EXPECT_EQ(at(a, 649, 23), "STATUS OR ACTION  :NONE");
    EXPECT_EQ(at(a, 1249, 19), "PROCESSING TIME   :");
    EXPECT_EQ(at(a, 1282, 12), "MSG:QRX9197I");
    EXPECT_EQ(a.substr(a.size() - 2), "-}");
    {
        // The whole area of 1494 characters is copied: NUL behind "-}".
        apdu01tx_s m{};
        run(mt999::bke("BKE PREAGREEMENT", mt999::preagreement(), "REF0000000000002"), &m);
        const std::string area(m.text, 1494);
        EXPECT_EQ(area.find_first_not_of('\0', static_cast<size_t>(m.length - 4)), std::string::npos);
    }
    const auth_sxxx r = stored();
    ASSERT_EQ(last, 0);
    EXPECT_EQ(r.val_pr[0], '2');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.val_pr + 3), 6), "270131");
    EXPECT_STREQ(r.kma_cor, "CORRUS33");
    EXPECT_EQ(r.tech_val[0], '1');

    // The same pre-agreement again: unchanged, nothing written.
    const std::string stamp(r.row_stamp, sizeof r.row_stamp);
    const std::string again = answer(mt999::bke("BKE PREAGREEMENT", mt999::preagreement()));
    EXPECT_EQ(at(again, 1282, 12), "MSG:QRX9195I") << again.substr(1282);
    EXPECT_EQ(at(again, 626, 21), "RETURN CODE       :00");
    EXPECT_EQ(at(again, 225, 34), "KEY IS            :UNI-DIRECTIONAL");
    EXPECT_EQ(at(again, 309, 34), "STARTED BY        :OWN DESTINATION");
    EXPECT_EQ(at(again, 491, 27), "START DATE (REC)  :........");
    EXPECT_EQ(std::string(stored().row_stamp, sizeof r.row_stamp), stamp);

    // A changed one is written.
    mt999::Values changed = mt999::preagreement();
    mt999::set(changed, "VALID FOR MONTHS", "12");
    EXPECT_EQ(at(answer(mt999::bke("BKE PREAGREEMENT", changed)), 1282, 12), "MSG:QRX9196I");
    int16_t months = 0;
    const auth_sxxx after = stored();
    std::memcpy(&months, after.val_pr + 1, 2);
    EXPECT_EQ(months, 12);
}

TEST_F(Commands, IncompleteAndInvalidPreagreements) {
    mt999::Values missing = mt999::preagreement();
    missing.erase(missing.begin() + 5);  // no BKE line
    std::string a = answer(mt999::bke("BKE PREAGREEMENT", missing));
    EXPECT_EQ(at(a, 1282, 12), "MSG:QRX9194E");
    EXPECT_EQ(at(a, 626, 21), "RETURN CODE       :08");

    struct Case {
        const char* label;
        const char* value;
        bool accepted;
    } cases[] = {{"VALID FROM DATE", "270132", false}, {"VALID FROM DATE", "272131", false},
                 {"VALID FROM TIME", "3000", false},   {"KEY IS", "SIDEWAYS", false},
                 {"DISTRIBUTE", "MAYBE", false},        {"OWN KMA", "BANKDEFFXXXX", false},
                 {"VALID FROM DATE", "271231", true}};
    for (const Case& c : cases) {
        mt999::Values v = mt999::preagreement();
        mt999::set(v, c.label, c.value);
        a = answer(mt999::bke("BKE PREAGREEMENT", v));
        EXPECT_EQ(at(a, 626, 21), c.accepted ? "RETURN CODE       :00" : "RETURN CODE       :08") << c.label << c.value;
        stored();
        EXPECT_EQ(last, c.accepted ? 0 : DBM_RC_NOT_FOUND) << c.label << c.value;
        if (!c.accepted) {
            EXPECT_EQ(at(a, 1282, 12), "MSG:QRX9188E") << c.label << c.value;
        }
    }
}

TEST_F(Commands, SuspensionNeitherOnNorOffIsRefused) {
    ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKDEFF", "CORRUS33")), 0);
    const mt999::Values v = {{"OWN DESTINATION", "BANKDEFF"}, {"COR DESTINATION", "CORRUS33"}};
    std::string a = answer(mt999::bke("BKE SUSPENSION R", v, "REF0000000000001", "ZIBOLWYBXXXX",
                                      "SUSPENSION        :MAYBE\r\n"));
    EXPECT_EQ(at(a, 1282, 12), "MSG:QRX9144E");
    EXPECT_EQ(at(a, 626, 21), "RETURN CODE       :08");
    EXPECT_EQ(stored().susp_approved[0], 'N');

    a = answer(mt999::bke("BKE SUSPENSION R", v, "REF0000000000001", "ZIBOLWYBXXXX",
                          "SUSPENSION        :ON\r\nSTART SUSPENSION  :20270101\r\n"));
    EXPECT_EQ(at(a, 626, 21), "RETURN CODE       :00") << a.substr(1282);
    EXPECT_EQ(at(a, 55, 20), ":20:BKE PREAGREEMENT");
    EXPECT_EQ(at(a, 549, 21), "SUSPEND           :ON");
    const auth_sxxx r = stored();
    EXPECT_EQ(r.susp_approved[0], 'S');
    EXPECT_EQ(std::string(r.susp_date_2, 8), "20270101");
}

TEST_F(Commands, DiscontinuationOfAKeyTheRecordLacksIsIgnored) {
    const auth_sxxx record = keyrectest::makeRecord("BANKDEFF", "CORRUS33");
    ASSERT_EQ(storeRow(record), 0);
    const std::string keys = "STATUS OR ACTION  :DISCONTINUE\r\n1. SEND KEY       :B9990101ZZZZZZZZ\r\n";
    std::string text = mt999::bke("BKE DISCONTINUAT", mt999::preagreement());
    text.insert(text.size() - 2, keys);
    const std::string a = answer(text);
    EXPECT_EQ(at(a, 626, 21), "RETURN CODE       :00");
    EXPECT_EQ(at(a, 1282, 12), "MSG:QRX9188E") << a.substr(1282);
    const auth_sxxx now = stored();
    EXPECT_EQ(std::memcmp(now.snd_keys, record.snd_keys, sizeof record.snd_keys), 0);
    // The answer shows the record's keys: an await MT 963 send key.
    EXPECT_EQ(at(a, 649, 35), "STATUS OR ACTION  :AWAIT MT 963    ");
    EXPECT_EQ(at(a, 699, 35), "1. SND/RCV KEY    :B124030112345678");
}

TEST_F(Commands, CommandsOfAMissingRecordAnswer08) {
    const struct {
        const char* command;
        const char* id;
    } cases[] = {{"BKE MANUAL START", "QRX9198E"}, {"BKE DISCONTINUAT", "QRX9199E"}, {"BKE DISTRIBUTE K", "QRX9191E"},
                 {"BKE DELETE RECOR", "QRX9190E"}};
    for (const auto& c : cases) {
        const std::string a = answer(mt999::bke(c.command, mt999::preagreement()));
        EXPECT_EQ(at(a, 626, 21), "RETURN CODE       :08") << c.command;
        EXPECT_EQ(at(a, 1286, 8), c.id) << c.command;
    }
    // A wildcard destination: "." in the command, "*" in the key, and the
    // message shows it as "." again.
    mt999::Values v = mt999::preagreement();
    mt999::set(v, "COR DESTINATION", "CORR....");
    const std::string a = answer(mt999::bke("BKE DELETE RECOR", v));
    EXPECT_NE(a.find("BANKDEFF and CORR...."), std::string::npos) << a.substr(1282);
    EXPECT_NE(diag().find("BANKDEFF and CORR****"), std::string::npos);
}

}  // namespace
