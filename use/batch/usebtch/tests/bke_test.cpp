// The bilateral key exchange messages of the message queue, in one running
// instance and one run of the batch process: messages made with the request
// library's builders go into the message queue against key record fixtures,
// one correspondent per case.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "bkefixture.h"
#include "keyrec/auth_sxxx.h"
#include "testsupport/mtcheck.h"
#include "testsupport/pgcluster.h"
#include "usereqs/bkedecision.h"
#include "usereqs/codepage.h"
#include "usereqs/csmbuild.h"
#include "usereqs/dates.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keys.h"
#include "usereqs/keyslots.h"
#include "usetabls/certs.h"
#include "usetabls/readers.h"

namespace {

using namespace batchtest;

// The tests of this file share one running instance.
class Bke : public SharedBke {};

// The key held in the slots of the acknowledgement and discontinuation records. A message whose
// MAC is made with it passes the check there, so a refusal in such a case has to come from
// something else.
const unsigned char kKeyA[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// No key record is ever given this key, so a MAC made with it is wrong for whichever correspondent
// sends it. Cases that need a MAC failure, and no other fault, use it.
const unsigned char kOtherKey[16] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                                     0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};

// The CSM of the area with its MAC under key.
void withMac(apdu01tx_s& area, const unsigned char* key) {
    // The builder has to fill the area first, because the MAC covers the text as it stands and is
    // appended at its end. area.length counts four bytes more than the text: at a length of 204
    // the text ends at offset 200. A null return stops only this helper, so the caller goes on
    // with the length unchanged, though the test is already marked as failed.
    char* end = gen_csm_mac(area.text, area.text + (area.length - 4), key);
    ASSERT_NE(end, nullptr);
    // The four bytes are added back, or the next user of the length would cut off the end of the
    // MAC. If the text grew from 200 to 215 characters, the length goes from 204 to 219.
    area.length = static_cast<int16_t>(end - area.text + 4);
}

// MT 964 and MT 965: the slots of the exchange the related reference names are
// reset, one that names none changes nothing, and without a key record the
// message is only routed on; none of them is answered.
TEST_F(Bke, ErrorReports) {
    // A fatal assertion inside a called function ends only that function. The wrapper makes the
    // test itself stop when the instance did not come up, instead of failing later in every wait.
    ASSERT_NO_FATAL_FAILURE(startBatch());
    // The state after an own MT 960 has left: the send slot waits for the MT 961 and trn_init_snd
    // holds the reference the error report has to quote. The date is filled in only so that the
    // later check can tell a cleared stamp from one that was never set.
    auto inProgress = [](auth_sxxx& r) {
        r.snd_keys[0].status = BK_AWAIT_961;
        std::memcpy(r.snd_keys[0].key_id, "B0", 2);
        std::memcpy(r.trn_init_snd, "REFINIT000000001", 16);
        std::memcpy(r.curr_date_init, "261201", 6);
    };
    // Only the receive slot is filled here, so the report has to find its key on that side. The
    // key id, date and check value together give the 16 characters that the case passes as IDA/:
    // "B0" + "200101" + "KCV00001".
    auto active = [](auth_sxxx& r) {
        auth_key_slot& s = r.rcv_keys[0];
        s.status = BK_ACTIVE;
        s.key_size = 32;
        std::memcpy(s.key_id, "B0", 2);
        std::memcpy(s.eff_date, "200101", 6);
        std::memcpy(s.kcv, "KCV00001", 8);
        std::memcpy(r.trn_resp_snd, "REFRESP000000001", 16);
    };
    // Both expected statuses are checked in each case that has a record, so a reset of the wrong
    // side shows up as well. A slot the fixture leaves alone is expected to stay 0.
    struct Case {
        const char* name;
        const char* cor;  // null: no key record
        std::function<void(auth_sxxx&)> fixture;
        const char* type;
        const char* related;
        const char* ida;  // "": none
        int sendStatus, receiveStatus;
        const char* message;  // in the diagnosis records of the case
    } cases[] = {
        {"in progress, named by trn init send", "BANKGB01", inProgress, "964", "REFINIT000000001", "", BK_ERROR_CORRESPONDENT,
         0, "QRX9085W: The correspondent reports the error X"},
        {"active key named by IDA/ and trn resp send", "BANKGB02", active, "965", "REFRESP000000001",
         "B0200101KCV00001", 0, BK_DISCONTINUED, "QRX9086I: The message concerns the key record of BANKDEFF and BANKGB02"},
        {"another exchange", "BANKGB03", inProgress, "964", "SOMEOTHERREF0001", "", BK_AWAIT_961, 0,
         "QRX9169W: The error report names no exchange of the key record of BANKDEFF and BANKGB03"},
        {"no key record", nullptr, {}, "964", "REFINIT000000001", "", 0, 0,
         "QRX9114E: There is no bilateral key record of BANKDEFF and BANKGB04"},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        // The case without a key record still needs a sender. BANKGB04 gets no record in this test
        // and is the name the expected 9114 message carries.
        const char* cor = c.cor ? c.cor : "BANKGB04";
        if (c.cor) {
            ASSERT_NO_FATAL_FAILURE(storeRecord(c.cor, c.fixture));
        }
        texts.push_back(fromCorrespondent(cor, c.type, "THEIRREF", c.related, [&](apdu01tx_s& area) {
            bk_id_s id{};
            // The id starts as zeros and strlen decides how much is filled: all 16 characters for
            // "B0200101KCV00001", nothing for "". The builder therefore gets an all-zero id in the
            // cases that name no key.
            std::memcpy(&id, c.ida, std::strlen(c.ida));
            char letters[8] = "X";
            char information[129] = {};
            if (std::strcmp(c.type, "964") == 0)
                build_964(cor, kOwn, &id, letters, &area, "", information);
            else
                build_965(cor, kOwn, &id, letters, "0000000000000A", "", &area, "", information);
        }));
        // The message made for the test is checked before it is sent, so a malformed input is not
        // mistaken for a fault in the handling.
        EXPECT_EQ(zibol::test::mt::problems(texts.back()), "") << c.name;
    }
    // The results are used by index: routed[i] has to belong to texts[i], and both to cases[i]. A
    // case that pushed no text, or two, would shift all later comparisons.
    const std::vector<Stored> routed = handled(texts);
    // One log is read for all the cases together. Three of the four expected messages name the
    // correspondent, which ties them to their case; the first can be told only by its number and
    // the letter X.
    const std::string diag = diagnosis();
    for (size_t i = 0; i < texts.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(routed[i].text, texts[i]) << c.name << ": routed on unchanged";
        EXPECT_NE(diag.find(c.message), std::string::npos) << c.name << diag;
        // The last message's text travels in ack.
        EXPECT_EQ(routed[i].ack.substr(0, 3), "QRX") << c.name << routed[i].ack;
        // Without a key record there is nothing to read back; for that case the routed text, the
        // log and ack are the whole result.
        if (c.cor) {
            const auth_sxxx r = record(c.cor);
            EXPECT_EQ(r.snd_keys[0].status, c.sendStatus) << c.name;
            EXPECT_EQ(r.rcv_keys[0].status, c.receiveStatus) << c.name;
            // A reset clears the time stamp of the step that failed.
            if (c.sendStatus == BK_ERROR_CORRESPONDENT) {
                EXPECT_EQ(r.curr_date_init[0], '\0') << c.name;
            }
            // The counterpart of the check above: a report that names another exchange must leave
            // the time stamp alone as well as the status, or the running exchange would lose its
            // start date.
            if (c.sendStatus == BK_AWAIT_961) {
                EXPECT_EQ(std::string(r.curr_date_init, 6), "261201") << c.name;
            }
        }
    }
    // Nothing was answered.
    EXPECT_TRUE(queueRows("API_OUT").empty());
}

// MT 960 that no exchange can follow: without "ORG/" it is only routed on;
// without a key record, with a technical flag other than "1" or an exclusion
// message 9069 travels in ack; none is answered and no record changes.
TEST_F(Bke, KeyServiceRequestsRefused) {
    ASSERT_NO_FATAL_FAILURE(startBatch());
    // The record is stored with the fixture's own values, so the missing "ORG/" is the only reason
    // why BANKGB11 gets no exchange.
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB11", [](auth_sxxx&) {}));
    // Two bytes are copied, the digit and its terminating null, because the field holds a short
    // string. The other records that take part in an exchange have "1" here.
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB12", [](auth_sxxx& r) { std::memcpy(r.tech_val, "0", 2); }));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB13", [](auth_sxxx& r) { r.exclusion_val[0] = 1; }));
    // Taken after the store and read back from the database, so that before and after have both
    // gone through the same read and can be compared byte by byte.
    const auth_sxxx before = record("BANKGB11");
    struct Case {
        const char* name;
        const char* cor;
        bool withOrigin;
        // Tells the two kinds of refusal apart: a request that is not recognised as one for a key
        // exchange leaves ack empty, one that is recognised but cannot be served carries the 9069
        // warning.
        bool note9069;
    } cases[] = {
        {"without ORG/", "BANKGB11", false, false},
        {"no key record", "BANKGB10", true, true},
        {"technical flag not 1", "BANKGB12", true, true},
        {"exclusion", "BANKGB13", true, true},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        std::string text = fromCorrespondent(c.cor, "960", "REQ960", "", [&](apdu01tx_s& area) {
            build_960(c.cor, kOwn, &area);
        });
        // The tag is overwritten with one of the same length, so only the tag disappears and no
        // offset or length in the message moves. The assertion on the position keeps the case from
        // silently running with a text that was never changed.
        if (!c.withOrigin) {
            const size_t at = text.find("ORG/");
            ASSERT_NE(at, std::string::npos);
            text.replace(at, 4, "XXX/");
        }
        texts.push_back(text);
    }
    const std::vector<Stored> routed = handled(texts);
    for (size_t i = 0; i < texts.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(routed[i].text, texts[i]) << c.name;
        if (c.note9069) {
            EXPECT_EQ(routed[i].ack.substr(0, 8), "QRX9069W") << c.name << routed[i].ack;
        } else {
            EXPECT_EQ(routed[i].ack, "") << c.name;
        }
    }
    // BANKGB11 is the record compared in full. The slots show that no exchange was begun, and the
    // update date is checked besides because a rewrite with equal slots would not show in them.
    const auth_sxxx after = record("BANKGB11");
    EXPECT_EQ(std::memcmp(&before.snd_keys, &after.snd_keys, sizeof before.snd_keys), 0);
    EXPECT_EQ(std::string(after.upd_date, 6), std::string(before.upd_date, 6));
    // This looks at the whole output queue and not at one reference, so it holds only while no
    // answers of another test of the shared instance are left in API_OUT.
    EXPECT_TRUE(queueRows("API_OUT").empty());
}

// MT 963: with the right MAC the key waiting for it becomes active in both
// slots of a two-way key; with a wrong one the send slot is marked 11 and the
// correspondent gets an MT 964 with letter "M".
TEST_F(Bke, KeyAcknowledgements) {
    ASSERT_NO_FATAL_FAILURE(startBatch());
    // Three equal records, so the different outcomes can come only from the messages: a right MAC,
    // a wrong one and one cut off.
    for (const char* cor : {"BANKGB21", "BANKGB22", "BANKGB23"})
        ASSERT_NO_FATAL_FAILURE(storeRecord(cor, [&](auth_sxxx& r) {
            // Send and receive slot are made identical, which is how a two-way key is stored. The
            // start date is set so that the success case can show it being cleared.
            r.snd_keys[0] = slotWith(kKeyA, "B0", "261220", "KCV00021", BK_AWAIT_963);
            r.rcv_keys[0] = r.snd_keys[0];
            std::memcpy(r.curr_date_init, "261219", 6);
        }));
    std::vector<std::string> texts;
    // The pairs decide the outcome: BANKGB21 signs with the key in its record, BANKGB22 with one
    // the record does not hold. The reference "ACK" plus the correspondent is what the test later
    // searches the answers for.
    for (const auto& [cor, key] : {std::pair{"BANKGB21", kKeyA}, std::pair{"BANKGB22", kOtherKey}})
        texts.push_back(fromCorrespondent(cor, "963", (std::string("ACK") + cor).c_str(), "", [&](apdu01tx_s& area) {
            build_963(cor, kOwn, &area);
            withMac(area, key);
        }));
    // Bad input: a text that ends right after "MAC/".
    std::string cut = fromCorrespondent("BANKGB23", "963", "ACKBANKGB23", "", [&](apdu01tx_s& area) {
        // Built with the right key on purpose. The cut below is then the only fault of this
        // message.
        build_963("BANKGB23", kOwn, &area);
        withMac(area, kKeyA);
    });
    // find gives the position of "M" and the four added characters keep "MAC/" itself, so the text
    // stops where the value should begin. A reader of the field must not run past the end of the
    // text here.
    cut.resize(cut.find("MAC/") + 4);
    texts.push_back(cut);
    const std::vector<Stored> routed = handled(texts);
    // Being routed on does not mean that the answer has been written yet, so both expected error
    // answers are polled for, up to 30 seconds. BANKGB21 is not waited for, since a correct
    // acknowledgement gets no answer.
    ASSERT_TRUE(waitUntil([&] { return !answers("ACKBANKGB22").empty() && !answers("ACKBANKGB23").empty(); }, 30s))
        << diagnosis();
    EXPECT_EQ(routed[2].text, cut);
    EXPECT_TRUE(waitUntil([&] { return record("BANKGB23").snd_keys[0].status == BK_ERROR_OWN; }, 30s));
    // A missing MAC value is reported with the same letter as a wrong one, and the record goes to
    // the same status.
    EXPECT_NE(answers("ACKBANKGB23")[0].text.find("ERF/M)"), std::string::npos);

    // This is read without a wait and so relies on the messages being handled in the order they
    // were given: the two whose answers have been seen came after this one.
    const auth_sxxx good = record("BANKGB21");
    EXPECT_EQ(good.snd_keys[0].status, BK_ACTIVE);
    EXPECT_EQ(good.rcv_keys[0].status, BK_ACTIVE);
    // A finished exchange has no start date any more. The fixture had set 261219, so an empty
    // field here proves that the handler cleared it.
    EXPECT_EQ(good.curr_date_init[0], '\0');
    EXPECT_TRUE(answers("ACKBANKGB21").empty());

    // The record is written after the answer left.
    EXPECT_TRUE(waitUntil([&] { return record("BANKGB22").snd_keys[0].status == BK_ERROR_OWN; }, 30s));
    const auth_sxxx bad = record("BANKGB22");
    const std::vector<Stored> mt964 = answers("ACKBANKGB22");
    // Fatal, because the lines below index the first element. The count also shows that one wrong
    // MAC is not reported twice.
    ASSERT_EQ(mt964.size(), 1u);
    const std::string& t = mt964[0].text;
    EXPECT_NE(t.find("{2:I964BANKGB22XXXX"), std::string::npos) << t;
    EXPECT_NE(t.find(":79: INCORRECT MT 963 MAC - WE WILL \r\nRESTART A NEW EXCHANGE \r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("ERF/M)"), std::string::npos) << t;
    EXPECT_EQ(zibol::test::mt::problems(t), "");
    // The reference in the record has to be that of the MT 964 itself, so that a later message
    // which quotes the MT 964 can be matched to this exchange.
    EXPECT_EQ(std::string(bad.trn_init_snd, 16), mt964[0].mrn) << "the answer's MRN is the exchange's reference";
    EXPECT_NE(diagnosis().find("QRX9160E: The MAC of the MT 963 from BANKDEFF to BANKGB22 is wrong"),
              std::string::npos);
    // The working key never reaches the trace file.
    unsigned char working[16];
    char kcv[8];
    // The working key is fetched first because its bytes, too, must be missing from the trace. The
    // two searches below pass an explicit length of 16, since a key may contain a zero byte at
    // which a plain C string would end.
    ASSERT_EQ(tpz_working_key(working, kcv), 0);
    EXPECT_EQ(traceFile().find(std::string(reinterpret_cast<char*>(working), 16)), std::string::npos);
    EXPECT_EQ(traceFile().find(std::string(reinterpret_cast<const char*>(kKeyA), 16)), std::string::npos);
}

// MT 966 and MT 967. A request is annotated for the operator the first time;
// back with the operator's decision recorded for its MRN it is answered with
// an MT 967 (or refused with an MT 964 when ok says "CANCEL"); back with the
// mark but without a decision it is only annotated again. An MT 967 with a
// wrong MAC is answered with an MT 964 and its keys are marked 13.
TEST_F(Bke, Discontinuations) {
    ASSERT_NO_FATAL_FAILURE(startBatch());
    // Three equal active two-way keys for the three ways a request can go on: accepted, cancelled
    // and left undecided.
    for (const char* cor : {"BANKGB31", "BANKGB32", "BANKGB33"})
        ASSERT_NO_FATAL_FAILURE(storeRecord(cor, [&](auth_sxxx& r) {
            r.snd_keys[0] = slotWith(kKeyA, "B0", "260101", "KCV00031", BK_ACTIVE);
            r.rcv_keys[0] = r.snd_keys[0];
        }));
    // This one is on the other side of the procedure. Its own request has left already, so both
    // slots wait for the MT 967 and the discontinuation date is set.
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB34", [&](auth_sxxx& r) {
        r.snd_keys[0] = slotWith(kKeyA, "B0", "260101", "KCV00034", BK_AWAIT_967);
        r.rcv_keys[0] = r.snd_keys[0];
        std::memcpy(r.disc_curr_date, "261218", 6);
    }));
    auto request = [&](const char* cor) {
        return fromCorrespondent(cor, "966", (std::string("REQ") + cor).c_str(), "", [&](apdu01tx_s& area) {
            bk_id_s id{};
            // The id has to match the stored slot in all its parts: "B0", "260101" and "KCV00031"
            // make up the 16 characters. A request for a key the record does not hold would be a
            // different case.
            std::memcpy(&id, "B0260101KCV00031", 16);
            // build_dsm writes at the end of the header text, which is four bytes before the
            // counted length, and returns the new end. It takes the key itself, so no separate MAC
            // step follows here, unlike with the MT 962 and MT 963.
            char* end = build_dsm(cor, kOwn, &id, 1, id, kKeyA, area.text + (area.length - 4));
            area.length = static_cast<int16_t>(end - area.text + 4);
        });
    };
    std::vector<std::string> first = {request("BANKGB31"), request("BANKGB32"), request("BANKGB33")};
    first.push_back(fromCorrespondent("BANKGB34", "967", "ACKBANKGB34", "", [&](apdu01tx_s& area) {
        bk_id_s id{};
        std::memcpy(&id, "B0260101KCV00034", 16);
        // The id names exactly the key stored for BANKGB34, so the foreign key is the only thing
        // that can make this acknowledgement fail.
        char* end = build_rsm_dsm("BANKGB34", kOwn, &id, 1, id, kOtherKey, area.text + (area.length - 4));
        area.length = static_cast<int16_t>(end - area.text + 4);
    }));
    for (const std::string& t : first) EXPECT_EQ(zibol::test::mt::problems(t), "");
    const std::vector<Stored> annotated = handled(first);
    // Only the first three are requests. The fourth element is the MT 967, which is answered at
    // once and needs no operator.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(annotated[i].ack.substr(0, 7), "TPZ9193") << i << annotated[i].ack;
    // The first pass must have no effect beyond the annotation. An answer or a changed status at
    // this point would mean that a key was given up before the operator had a say.
    for (const char* cor : {"BANKGB31", "BANKGB32", "BANKGB33"}) {
        EXPECT_TRUE(answers(std::string("REQ") + cor).empty()) << cor;
        EXPECT_EQ(record(cor).snd_keys[0].status, BK_ACTIVE) << cor;
    }
    // The MT 967 with the wrong MAC.
    ASSERT_TRUE(waitUntil([&] { return !answers("ACKBANKGB34").empty(); }, 30s)) << diagnosis();
    EXPECT_NE(answers("ACKBANKGB34")[0].text.find("{2:I964BANKGB34"), std::string::npos);
    // Polled, as the status can be written after the answer has left. Both slots are expected to
    // change, because the key is a two-way one.
    EXPECT_TRUE(waitUntil([&] { return record("BANKGB34").snd_keys[0].status == BK_DISCONTINUATION_ERROR; }, 30s));
    const auth_sxxx refusedAck = record("BANKGB34");
    EXPECT_EQ(refusedAck.snd_keys[0].status, BK_DISCONTINUATION_ERROR) << diagnosis();
    EXPECT_EQ(refusedAck.rcv_keys[0].status, BK_DISCONTINUATION_ERROR);

    // The operator decides on the first two; the third comes back without a
    // decision.
    ASSERT_EQ(tpz_set_disc_decision(annotated[0].mrn.c_str(), BKE_DECISION_ACCEPT, "oper1"), 0);
    // The same decision is recorded as for the first request. What turns this one into a refusal
    // is the "CANCEL" added when it is put back, so the case also shows which of the two counts.
    ASSERT_EQ(tpz_set_disc_decision(annotated[1].mrn.c_str(), BKE_DECISION_ACCEPT, "oper1"), 0);
    // A second decision for the same MRN is turned down with the SQL code for a duplicate key, and
    // the read below shows that the first one stands: still the accepting decision, still by
    // "oper1".
    EXPECT_EQ(tpz_set_disc_decision(annotated[1].mrn.c_str(), BKE_DECISION_REFUSE, "oper2"), -803);
    char decision = ' ';
    char user[9];
    ASSERT_EQ(tpz_get_disc_decision(annotated[1].mrn.c_str(), &decision, user), 0);
    EXPECT_EQ(decision, BKE_DECISION_ACCEPT);
    EXPECT_STREQ(user, "oper1");
    std::vector<std::string> mrns;
    for (int i = 0; i < 3; ++i) {
        // The message goes back with the MRN and the annotation of its first pass. The MRN leads
        // to the recorded decision and the mark in ack shows that the operator has seen it. At
        // most 100 characters of ack are passed on.
        std::vector<std::pair<std::string, std::string>> more = {{"mrn", annotated[i].mrn},
                                                                 {"ack", annotated[i].ack.substr(0, 100)}};
        if (i == 1) more.push_back({"ok", "CANCEL"});
        mrns.push_back(put("ROUTER", first[static_cast<size_t>(i)], -1, more));
        // put has to keep the MRN it is given. With a new one the recorded decisions would not be
        // found and all three requests would be annotated again.
        EXPECT_EQ(mrns.back(), annotated[i].mrn);
    }
    ASSERT_TRUE(waitUntil([&] { return !answers("REQBANKGB31").empty() && !answers("REQBANKGB32").empty(); }, 30s))
        << diagnosis();
    // The undecided request gives no answer to wait for. An empty input queue is the sign that it
    // has been taken as well, and only then do the checks for BANKGB33 mean something.
    ASSERT_TRUE(waitUntil([&] { return queueRows("ROUTER").empty(); }, 30s));
    const std::vector<Stored> accepted = answers("REQBANKGB31");
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_NE(accepted[0].text.find("{2:I967BANKGB31"), std::string::npos) << accepted[0].text;
    EXPECT_EQ(zibol::test::mt::problems(accepted[0].text), "");
    const auth_sxxx discontinued = record("BANKGB31");
    date_s_s today{};
    get_cur_date(&today);
    // The record keeps six characters of the date, so only the first six of the current date are
    // compared.
    EXPECT_EQ(std::string(discontinued.disc_curr_date, 6), std::string(reinterpret_cast<char*>(&today), 6));
    EXPECT_EQ(std::string(discontinued.trn_resp_snd, 16), accepted[0].mrn);

    const std::vector<Stored> refused = answers("REQBANKGB32");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].text.find("{2:I964BANKGB32"), std::string::npos);
    EXPECT_NE(refused[0].text.find("Discontinuation request rejected by us\r\n"), std::string::npos) << refused[0].text;
    EXPECT_NE(refused[0].text.find("ERF/H)"), std::string::npos) << refused[0].text;
    // Refusing a discontinuation leaves the key in use: the slot has to stay active although an MT
    // 964 went out.
    EXPECT_EQ(record("BANKGB32").snd_keys[0].status, BK_ACTIVE);

    // Without a decision: annotated again and nothing else.
    EXPECT_TRUE(answers("REQBANKGB33").empty());
    const auth_sxxx undecided = record("BANKGB33");
    EXPECT_EQ(undecided.snd_keys[0].status, BK_ACTIVE);
    EXPECT_EQ(undecided.disc_curr_date[0], '\0');
    // The first pass and the second each leave a row in REPAIR with the same MRN. A count of one
    // would mean that the second pass did not annotate, three that the message was handled once
    // too often.
    size_t marks = 0;
    for (const Stored& m : queueRows("REPAIR"))
        if (m.mrn == annotated[2].mrn && m.ack.rfind("TPZ9193", 0) == 0) ++marks;
    EXPECT_EQ(marks, 2u);
}

// MT 960 answered: the reader SCR1 of the own destination holds its
// certificate; an MT 961 with it answers, both slots of a two-way key wait
// for the MT 962; a repeat marked as a possible duplicate is not answered
// again; a request from the side that should have waited is refused.
TEST_F(Bke, KeyServiceRequestAnswered) {
    // The simulator works in this directory, so it has to exist before the simulator is created.
    // The simulator in turn must exist before the batch starts, as its device path goes into the
    // environment of the process.
    std::filesystem::create_directories(inst.root() + "/scr1");
    const std::string certificate = std::string(160, 'C');
    std::vector<std::string> table =
        readerTable("000001", cvList({"BANKDEFF6912CERT0001", "BANKDEFF2001CERT0000"}), "3J");
    // The reply has a head of 16 characters, the certificate of 160 and 128 blanks, so the
    // certificate field is 288 wide. The check of the MT 961 expects "CV/", the 160 characters and
    // a closing bracket: the blanks must not be sent.
    table.push_back("cmd=52 bin:" + hex("CV52ID..00   123" + certificate + std::string(128, ' ')));
    // The key of a relationship with itself, as the reader generates it.
    std::string r53 = "BKGEN1..00   " + std::string(19, ' ') + std::string(512, 'E') +
                      std::string(32, 'A') + "KCVSELF1" + "ABCDEF01" + "270101" + "BANKDEFF" + "261201";
    // The reply is padded to its fixed size of 880. Its parts take 13 + 19 + 512 + 32 + 8 + 8 + 6
    // + 8 + 6 = 612 characters, so 268 blanks follow. A changed length of one part moves all the
    // fields behind it.
    table.push_back("cmd=53 bin:" + hex(r53 + std::string(880 - r53.size(), ' ')));
    zibol::test::CardReaderSim scr1(inst.root() + "/scr1", table);
    ASSERT_FALSE(scr1.device().empty());
    // The callback writes the reader's row as part of the start. com_port 1 goes with the variable
    // QRX_COM1, and the number "000001" is the one the simulator's table was made for; if either
    // differed, the batch would not find its reader.
    ASSERT_NO_FATAL_FAILURE(startBatch({"QRX_COM1=" + scr1.device()}, [] {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, "SCR1    ", 8);
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, "000001", 6);
        r.com_port = 1;
        r.line_speed = 9600;
        r.line_params[0] = 8;
        std::memset(r.rdr_cv_data, ' ', sizeof r.rdr_cv_data);
        ASSERT_EQ(insert_rdr(&r), 0);
    }));
    // BANKGB41 and BANKGB42 differ only in this first character of val_pr. With '1' the request is
    // answered, with '0' the correspondent is told that it should not have begun the exchange.
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB41", [](auth_sxxx& r) { r.val_pr[0] = '1'; }));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB42", [](auth_sxxx& r) { r.val_pr[0] = '0'; }));
    // A record whose own and correspondent destination are both BANKDEFF. The reader's reply above
    // names BANKDEFF as the owner for this relationship.
    ASSERT_NO_FATAL_FAILURE(storeRecord(kOwn, [](auth_sxxx& r) { r.val_pr[0] = '0'; }));
    auto request = [&](const char* cor) {
        return fromCorrespondent(cor, "960", (std::string("REQ") + cor).c_str(), "",
                                 [&](apdu01tx_s& area) { build_960(cor, kOwn, &area); });
    };
    const std::vector<Stored> routed = handled({request("BANKGB41"), request("BANKGB42"), request(kOwn)});
    // Only two of the three requests are waited for. The one to itself produces no message at all,
    // and its effect is looked for in the record further down.
    ASSERT_TRUE(waitUntil([&] { return !answers("REQBANKGB41").empty() && !answers("REQBANKGB42").empty(); }, 30s))
        << diagnosis();
    const std::vector<Stored> mt961 = answers("REQBANKGB41");
    ASSERT_EQ(mt961.size(), 1u);
    const std::string& t = mt961[0].text;
    EXPECT_NE(t.find("{2:I961BANKGB41XXXX"), std::string::npos) << t;
    EXPECT_NE(t.find(":21:REQBANKGB41\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("CV/" + certificate + ")"), std::string::npos) << t;
    EXPECT_EQ(zibol::test::mt::problems(t), "");
    const auth_sxxx r = record("BANKGB41");
    EXPECT_EQ(r.snd_keys[0].status, BK_AWAIT_962);
    // Comparing the whole slot covers the status, id, dates and key in one go, so the receive slot
    // needs no checks of its own.
    EXPECT_EQ(std::memcmp(&r.snd_keys[0], &r.rcv_keys[0], sizeof r.snd_keys[0]), 0);
    // The second character is the '1' that was stored in val_pr for this correspondent.
    EXPECT_EQ(std::string(r.snd_keys[0].key_id, 2), "B1");
    // Compared up to its null because "REQBANKGB41" has only 11 characters. The own reference in
    // the next line fills its 16 characters, so it is compared by length instead.
    EXPECT_EQ(std::string(r.trn_resp_rcv), "REQBANKGB41");
    EXPECT_EQ(std::string(r.trn_resp_snd, 16), mt961[0].mrn);
    date_s_s today{};
    get_cur_date(&today);
    EXPECT_EQ(std::string(r.curr_date_resp, 6), std::string(reinterpret_cast<char*>(&today), 6));

    const std::vector<Stored> refused = answers("REQBANKGB42");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].text.find("{2:I964BANKGB42"), std::string::npos);
    EXPECT_NE(refused[0].text.find("INCORRECT BKE INITIATIOR"), std::string::npos) << refused[0].text;
    EXPECT_NE(refused[0].text.find("ERF/H)"), std::string::npos);
    // Status 0 is also that of an active key and would not prove much alone. A key size of 0 shows
    // that no key was put into the slot.
    EXPECT_EQ(record("BANKGB42").snd_keys[0].status, 0);
    EXPECT_EQ(record("BANKGB42").snd_keys[0].key_size, 0);

    // With itself: the key at once, active in both slots, no MT 961.
    // The slot is active (0) before as well: the wait is for its key.
    EXPECT_TRUE(waitUntil([&] { return std::string(record(kOwn).snd_keys[0].kcv, 8) == "KCVSELF1"; }, 30s))
        << diagnosis();
    const auth_sxxx self = record(kOwn);
    EXPECT_EQ(std::string(self.snd_keys[0].kcv, 8), "KCVSELF1");
    EXPECT_EQ(std::string(self.snd_keys[0].eff_date, 6), "270101");
    // With itself there is no other side to agree with, so both slots have to carry the same
    // generated key.
    EXPECT_EQ(std::memcmp(&self.snd_keys[0], &self.rcv_keys[0], sizeof self.snd_keys[0]), 0);
    EXPECT_EQ(self.curr_date_init[0], '\0');
    EXPECT_TRUE(answers("REQBANKDEFF").empty());

    // The repeat, marked as a possible duplicate.
    const std::vector<Stored> again = handled({request("BANKGB41") + "{5:{PDE:}}"});
    // Still one answer after the repeat. A second MT 961 would leave the correspondent with two
    // replies to one request.
    EXPECT_EQ(answers("REQBANKGB41").size(), 1u);
    // The first 29 characters of a message are its basic header block: 6 for "{1:F01", 12 for the
    // terminal address, 4 for the session, 6 for the sequence number and the closing brace.
    // Finding them in ack shows which message the repeat was matched to.
    EXPECT_EQ(again[0].ack.substr(0, 29), request("BANKGB41").substr(0, 29)) << again[0].ack;
    EXPECT_EQ(record("BANKGB41").snd_keys[0].status, BK_AWAIT_962);
}

// A whole exchange between the two key records of the instance: BANKDEFF
// (reader SCR1) has sent its MT 960 to BANKGB2L (reader SCR2); each answer
// that leaves is what the network delivers next. Afterwards both records hold
// the new key, active, in both slots of their two-way key.
TEST_F(Bke, WholeExchange) {
    // The one key that both simulated readers hand out, as the generated key at SCR1 and as the
    // received key at SCR2. The exchange can only end well if both sides store this same value.
    const unsigned char kNew[16] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                                    0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
    std::filesystem::create_directories(inst.root() + "/scr1");
    std::filesystem::create_directories(inst.root() + "/scr2");
    // The readers' replies need the stored form of the new key: the working
    // key comes from ZOV table 1, written before the readers start.
    std::unique_ptr<zibol::test::CardReaderSim> scr1, scr2;
    // Run by startBatch while the instance is being set up, because the replies contain the key in
    // its stored form and that needs the working key of the instance. The simulators are held
    // outside the lambda so that they live until the test ends.
    auto readers = [&] {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        r.line_speed = 9600;
        r.line_params[0] = 8;
        std::memset(r.rdr_cv_data, ' ', sizeof r.rdr_cv_data);
        std::memcpy(r.rdr_name, "SCR1    ", 8);
        std::memcpy(r.rdr_no, "000001", 6);
        r.com_port = 1;
        ASSERT_EQ(insert_rdr(&r), 0);
        std::memcpy(r.rdr_name, "SCR2    ", 8);
        std::memcpy(r.rdr_no, "000002", 6);
        r.com_port = 2;
        ASSERT_EQ(insert_rdr(&r), 0);
        // The correspondent is made a destination of this same instance with its own reader. That
        // way the batch plays both sides and each answer can be fed back to it.
        dest_tab1_s dest{};
        std::memcpy(dest.dest, "BANKGB2L", 8);
        std::memcpy(dest.dest_2, "BANKGB2L", 8);
        std::memcpy(dest.emitting_lt, "BANKGB2LAXXX", 12);
        std::memcpy(dest.rdr_nick, "SCR2    ", 8);
        dest.priority = 'N';
        dest.deliv_notif = '2';
        std::memcpy(dest.obsol_period, "020", 3);
        ASSERT_EQ(insert_dest(&dest), 0);
        // The correspondent of the one-directional exchange, at SCR2 too.
        std::memcpy(dest.dest, "BANKGB3L", 8);
        std::memcpy(dest.dest_2, "BANKGB3L", 8);
        std::memcpy(dest.emitting_lt, "BANKGB3LAXXX", 12);
        ASSERT_EQ(insert_dest(&dest), 0);

        const auth_key_slot stored = slotWith(kNew, "B0", "270101", "KCVNEW01", 0);
        std::string key;
        // Each key byte becomes two hexadecimal digits, so 16 bytes give the 32 characters the
        // replies have room for. The buffer of three holds the two digits and the null.
        for (unsigned char c : stored.key) {
            char h[3];
            std::snprintf(h, sizeof h, "%02X", c);
            key += h;
        }
        // The key generations of the two exchanges, in turn: the reply names
        // the owner of the correspondent's certificate.
        auto r53 = [&](const char* owner) {
            // The parts add up to 13 + 19 + 256 + 256 + 32 + 8 + 8 + 6 + 8 + 6 = 612 and are
            // padded to 880. The mark "once" uses up the reply with its first use, so that the
            // next key generation gets the next one.
            std::string t = "BKGEN1..00   " + std::string(19, ' ') + std::string(256, 'E') + std::string(256, 'S') +
                            key + "KCVNEW01" + "ABCDEF01" + "270101" + owner + "261201";
            return "cmd=53 bin:" + hex(t + std::string(880 - t.size(), ' ')) + " once";
        };
        std::string r54 = "BKRCP1..00   " + std::string(3, ' ') + key + "KCVNEW01" + "ABCDEF01";
        // 13 + 3 + 32 + 8 + 8 make 64 characters, and 16 blanks fill the reply to 80.
        r54 += std::string(80 - r54.size(), ' ');
        std::vector<std::string> t1 = readerTable("000001", cvList({"BANKDEFF6912CERT0001"}), "3J");
        t1.push_back("cmd=52 bin:" + hex("CV52ID..00   123" + std::string(160, 'A') + std::string(128, ' ')));
        // The order has to be that of the two exchanges below. Swapped, the first MT 961 would
        // meet a reply that names the other correspondent as the owner.
        t1.push_back(r53("BANKGB2L"));
        t1.push_back(r53("BANKGB3L"));
        std::vector<std::string> t2 =
            readerTable("000002", cvList({"BANKGB2L6912CERT0002", "BANKGB3L6912CERT0003"}), "3J");
        t2.push_back("cmd=52 bin:" + hex("CV52ID..00   123" + std::string(160, 'B') + std::string(128, ' ')));
        // No "once" here: the same key is received in both exchanges, so the reply may serve
        // twice.
        t2.push_back("cmd=54 bin:" + hex(r54));
        scr1 = std::make_unique<zibol::test::CardReaderSim>(inst.root() + "/scr1", t1);
        scr2 = std::make_unique<zibol::test::CardReaderSim>(inst.root() + "/scr2", t2);
        ASSERT_FALSE(scr1->device().empty());
        ASSERT_FALSE(scr2->device().empty());
        // The device paths are known only now, after the simulators have been created, so they
        // cannot be in the list given to startBatch. They go into the environment of the test,
        // from which the batch process inherits them.
        setenv("QRX_COM1", scr1->device().c_str(), 1);
        setenv("QRX_COM2", scr2->device().c_str(), 1);
    };
    ASSERT_NO_FATAL_FAILURE(startBatch({}, readers));
    // The process has its copy by now. Left in place, the variables would pass on to the batch
    // runs of later tests and name devices that no longer exist.
    unsetenv("QRX_COM1");
    unsetenv("QRX_COM2");
    const int16_t months = 6;
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB2L", [&](auth_sxxx& r) {
        // The two-byte period starts behind the one-character type, at offset 1. It is copied as
        // bytes because an int16_t cannot be counted on to be aligned there.
        std::memcpy(r.val_pr + 1, &months, 2);
        r.snd_keys[0].status = BK_AWAIT_961;
        r.snd_keys[0].key_size = 32;
        std::memcpy(r.snd_keys[0].key_id, "B0", 2);
        r.rcv_keys[0] = r.snd_keys[0];
        // The same reference as that of the MT 960 built below. The MT 961 quotes it, and by it
        // the initiator's record recognises the answer as belonging to its request.
        std::memcpy(r.trn_init_snd, "A960TRN000000001", 16);
    }));
    {
        // The correspondent's record of the same relationship.
        auth_sxxx r{};
        // Written directly, because here the roles are reversed: BANKGB2L is the own side and
        // BANKDEFF the correspondent. The flags that would otherwise stop an exchange are set by
        // hand, tech_val to "1" and deleted to "N".
        std::strcpy(r.own_dest, "BANKGB2L");
        std::strcpy(r.cor_dest, kOwn);
        std::strcpy(r.kma_usr, "BANKGB2L");
        std::strcpy(r.kma_cor, kOwn);
        r.val_pr[0] = '0';
        std::memcpy(r.val_pr + 1, &months, 2);
        std::memcpy(r.tech_val, "1", 2);
        std::memcpy(r.deleted, "N", 2);
        std::memcpy(r.del_approved, "N", 2);
        // Both sides start with their counters at 1, which is what the checks after the exchange
        // compare with.
        r.own_counter = 1;
        r.cor_counter = 1;
        ASSERT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 1), 0) << vsqlerr;
    }
    auto own = [&] {
        auth_sxxx r{};
        std::strcpy(r.own_dest, "BANKGB2L");
        std::strcpy(r.cor_dest, kOwn);
        EXPECT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL), 0);
        return r;
    };
    // The next answer of the type: its text, once it left.
    auto next = [&](const char* type) {
        std::string text;
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::vector<Stored> a = answers(std::string("{2:I") + type);
                if (a.empty()) return false;
                // The latest answer of the type is taken. When none comes within 60 seconds the
                // expectation fails without ending the test, and an empty text is returned.
                text = a.back().text;
                return true;
            },
            60s))
            << type << diagnosis();
        return text;
    };
    // Each message arrives as the network delivers it, an output message.
    handled({toOutput(fromCorrespondent(kOwn, "960", "A960TRN000000001", "",
                                        [&](apdu01tx_s& area) { build_960(kOwn, "BANKGB2L", &area); }, "BANKGB2LXXXX"))});
    const std::string mt961 = next("961");
    EXPECT_EQ(own().snd_keys[0].status, BK_AWAIT_962);
    handled({toOutput(mt961)});
    const std::string mt962 = next("962");
    EXPECT_EQ(zibol::test::mt::problems(mt962), "");
    // The answer leaves before the record is written. The MT 962 is delivered only after the
    // initiator's record waits for the MT 963, otherwise the acknowledgement could meet a record
    // still in its former state.
    EXPECT_TRUE(waitUntil([&] { return record("BANKGB2L").snd_keys[0].status == BK_AWAIT_963; }, 30s))
        << diagnosis();
    handled({toOutput(mt962)});
    const std::string mt963 = next("963");
    handled({toOutput(mt963)});
    EXPECT_TRUE(waitUntil([&] { return record("BANKGB2L").snd_keys[0].status == BK_ACTIVE; }, 30s))
        << diagnosis();

    const auth_sxxx a = record("BANKGB2L"), b = own();
    // Both ends of the relationship have to agree, so the same checks run over the initiator's
    // record and the responder's.
    for (const auth_sxxx* r : {&a, &b}) {
        EXPECT_EQ(r->snd_keys[0].status, BK_ACTIVE);
        EXPECT_EQ(std::memcmp(&r->snd_keys[0], &r->rcv_keys[0], sizeof r->snd_keys[0]), 0);
        EXPECT_EQ(std::string(r->snd_keys[0].kcv, 8), "KCVNEW01");
    }
    // Both records are encrypted under the same working key, so equal keys show up as equal stored
    // bytes.
    EXPECT_EQ(std::memcmp(a.snd_keys[0].key, b.snd_keys[0].key, 16), 0);
    EXPECT_EQ(std::string(b.snd_keys[0].eff_date, 6), "270101");
    char end[7] = {};
    // The expected end date is worked out with the library's own date function, from the
    // activation date and the same 6 months that were put into the records.
    get_new_date("270101", 6, end);
    EXPECT_EQ(std::string(b.snd_keys[0].end_date, 6), std::string(end, 6));
    // The responder had 1 stored for its correspondent and got 1 in the MT 962. An equal counter
    // is accepted and the next one expected is 2; the initiator has counted its own up in the same
    // way.
    EXPECT_EQ(b.cor_counter, 2) << "the counter of the MT 962 plus one";
    EXPECT_EQ(a.own_counter, 2);
    // The whole queue is searched for error answers, so that an exchange that succeeded only after
    // a refusal does not pass.
    EXPECT_TRUE(answers("{2:I964").empty()) << diagnosis();
    EXPECT_TRUE(answers("{2:I965").empty()) << diagnosis();

    // A one-directional exchange: BANKDEFF sends with type "2", BANKGB3L
    // receives with type "3". Only the send slot of the initiator and the
    // receive slot of the responder change; the key id in the MT 962's ND/
    // carries the initiator's type.
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB3L", [&](auth_sxxx& r) {
        r.val_pr[0] = '2';
        std::memcpy(r.val_pr + 1, &months, 2);
        r.snd_keys[0].status = BK_AWAIT_961;
        // Only the send slot is filled. A key for one direction needs no receive slot at the
        // initiator, and the check at the end makes sure that none is written.
        r.snd_keys[0].key_size = 32;
        std::memcpy(r.snd_keys[0].key_id, "B2", 2);
        std::memcpy(r.trn_init_snd, "A960TRN000000002", 16);
    }));
    {
        auth_sxxx r{};
        std::strcpy(r.own_dest, "BANKGB3L");
        std::strcpy(r.cor_dest, kOwn);
        std::strcpy(r.kma_usr, "BANKGB3L");
        std::strcpy(r.kma_cor, kOwn);
        r.val_pr[0] = '3';
        // The period stands in the field for the correspondent's keys here, not behind the type in
        // val_pr, because this side only receives.
        r.keys_cor_valid_val = months;
        std::memcpy(r.tech_val, "1", 2);
        std::memcpy(r.deleted, "N", 2);
        std::memcpy(r.del_approved, "N", 2);
        r.own_counter = 1;
        r.cor_counter = 1;
        ASSERT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 1), 0) << vsqlerr;
    }
    auto responder = [&] {
        auth_sxxx r{};
        std::strcpy(r.own_dest, "BANKGB3L");
        std::strcpy(r.cor_dest, kOwn);
        EXPECT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL), 0);
        return r;
    };
    // The next answer of the type to or from BANKGB3L.
    auto nextOf = [&](const char* type, const char* address) {
        std::string text;
        EXPECT_TRUE(waitUntil(
            [&] {
                // The answers of the first exchange are still in the queue, so the type alone
                // would not do. The address picks out those of BANKGB3L, and if several match, the
                // last one is kept.
                for (const Stored& m : answers(std::string("{2:I") + type))
                    if (m.text.find(address) != std::string::npos) text = m.text;
                return !text.empty();
            },
            60s))
            << type << diagnosis();
        return text;
    };
    handled({toOutput(fromCorrespondent(kOwn, "960", "A960TRN000000002", "",
                                        [&](apdu01tx_s& area) { build_960(kOwn, "BANKGB3L", &area); }, "BANKGB3LXXXX"))});
    handled({toOutput(nextOf("961", "ORG/BANKGB3L"))});
    const std::string uni962 = nextOf("962", "RCV/BANKGB3L");
    // The digit in the middle is the type of the receiving side, while the key id ends in the
    // initiator's 2. The receiver has to store the id as it came, which the check for "B2" in its
    // slot confirms.
    EXPECT_NE(uni962.find("ND/.3.B2"), std::string::npos) << uni962;
    handled({toOutput(uni962)});
    handled({toOutput(nextOf("963", "ORG/BANKGB3L"))});
    EXPECT_TRUE(waitUntil([&] { return record("BANKGB3L").snd_keys[0].status == BK_ACTIVE; }, 30s))
        << diagnosis();
    const auth_sxxx sender = record("BANKGB3L"), receiver = responder();
    EXPECT_EQ(std::string(sender.snd_keys[0].kcv, 8), "KCVNEW01");
    EXPECT_EQ(std::string(receiver.rcv_keys[0].kcv, 8), "KCVNEW01");
    EXPECT_EQ(receiver.rcv_keys[0].status, BK_ACTIVE);
    EXPECT_EQ(std::string(receiver.rcv_keys[0].key_id, 2), "B2");
    // A key size of 0 means that the slot was never filled. The status could not tell this, as 0
    // is also the value of an active key.
    EXPECT_EQ(sender.rcv_keys[0].key_size, 0) << "the initiator's receive slots stay";
    EXPECT_EQ(receiver.snd_keys[0].key_size, 0) << "the responder's send slots stay";
    EXPECT_TRUE(answers("{2:I964").empty()) << diagnosis();
    EXPECT_TRUE(answers("{2:I965").empty()) << diagnosis();
}

// Refused key transfers, one correspondent each. MT 961: a second one for an
// exchange already acknowledged, an invalidated certificate, another secure
// transmission key in the reader, a certificate of another owner. MT 962: a
// counter below the stored one, an equal one with a wrong MAC, an activation
// date before the key it replaces, activation dates that differ.
TEST_F(Bke, RefusedKeyTransfers) {
    const unsigned char kNew[16] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                                    0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
    std::filesystem::create_directories(inst.root() + "/scr1");
    std::unique_ptr<zibol::test::CardReaderSim> scr1;
    ASSERT_NO_FATAL_FAILURE(startBatch({}, [&] {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        r.line_speed = 9600;
        r.line_params[0] = 8;
        std::memset(r.rdr_cv_data, ' ', sizeof r.rdr_cv_data);
        std::memcpy(r.rdr_name, "SCR1    ", 8);
        std::memcpy(r.rdr_no, "000001", 6);
        r.com_port = 1;
        ASSERT_EQ(insert_rdr(&r), 0);
        const std::string key = storedHex(slotWith(kNew, "B0", "270101", "KCVNEW01", 0));
        // Each refusal is produced by changing one part of an otherwise good reply: the status,
        // the check value of the transmission key, or the owner. The length stays the same, as the
        // values used have equal lengths.
        auto r53 = [&](const std::string& status, const std::string& stkKcv, const std::string& owner) {
            std::string t = "BKGEN1.." + status + "   " + std::string(19, ' ') + std::string(256, 'E') +
                            std::string(256, 'S') + key + "KCVNEW01" + stkKcv + "270101" + owner + "261201";
            return "cmd=53 bin:" + hex(t + std::string(880 - t.size(), ' ')) + " once";
        };
        std::string r54 = "BKRCP1..00   " + std::string(3, ' ') + key + "KCVNEW01" + "ABCDEF01";
        std::vector<std::string> t = readerTable("000001", cvList({"BANKDEFF6912CERT0001"}), "3J");
        t.push_back("cmd=52 bin:" + hex("CV52ID..00   123" + std::string(160, 'A') + std::string(128, ' ')));
        // Used up one at a time, so their order must be that of BANKGB62, BANKGB63 and BANKGB64 in
        // the case table. BANKGB61 has no reply of its own: its message has to be refused without
        // a key generation, or the three after it would each get the wrong reply.
        t.push_back(r53("31", "ABCDEF01", "BANKGB62"));
        t.push_back(r53("00", "FEDCBA10", "BANKGB63"));
        t.push_back(r53("00", "ABCDEF01", "OTHERBNK"));
        t.push_back("cmd=54 bin:" + hex(r54 + std::string(80 - r54.size(), ' ')));
        scr1 = std::make_unique<zibol::test::CardReaderSim>(inst.root() + "/scr1", t);
        ASSERT_FALSE(scr1->device().empty());
        setenv("QRX_COM1", scr1->device().c_str(), 1);
    }));
    unsetenv("QRX_COM1");
    auto awaiting = [](int16_t status) {
        // The status is captured by value, since the returned lambda is used after awaiting has
        // returned.
        return [status](auth_sxxx& r) {
            r.snd_keys[0].status = status;
            r.snd_keys[0].key_size = 32;
            std::memcpy(r.snd_keys[0].key_id, "B0", 2);
            r.rcv_keys[0] = r.snd_keys[0];
            // The stored counter the MT 962 cases are measured against: 3 lies below it and 5 is
            // equal.
            r.cor_counter = 5;
        };
    };
    // This exchange is one step further than an MT 961 may find it: the key has been sent and its
    // acknowledgement is due. That makes the message a duplicate.
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB61", awaiting(BK_AWAIT_963)));
    for (const char* cor : {"BANKGB62", "BANKGB63", "BANKGB64"})
        ASSERT_NO_FATAL_FAILURE(storeRecord(cor, awaiting(BK_AWAIT_961)));
    for (const char* cor : {"BANKGB71", "BANKGB72", "BANKGB74"})
        ASSERT_NO_FATAL_FAILURE(storeRecord(cor, awaiting(BK_AWAIT_962)));
    // Two slots are needed here. Slot 0 holds the key in use, active from 270601, and slot 1 waits
    // for its successor. The new key comes with 270101, five months before the key it should
    // replace.
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB73", [&](auth_sxxx& r) {
        r.snd_keys[0] = slotWith(kNew, "B0", "270601", "KCVOLD01", BK_ACTIVE);
        r.rcv_keys[0] = r.snd_keys[0];
        r.snd_keys[1].status = BK_AWAIT_962;
        r.snd_keys[1].key_size = 32;
        std::memcpy(r.snd_keys[1].key_id, "B0", 2);
        r.rcv_keys[1] = r.snd_keys[1];
        r.cor_counter = 5;
    }));
    auto mt961 = [&](const char* cor) {
        return fromCorrespondent(cor, "961", (std::string("KEY") + cor).c_str(), "", [&](apdu01tx_s& area) {
            char cert[289];
            // 160 characters of certificate, blanks up to 288 and a null at the end, because the
            // builder gets it as a string.
            std::memset(cert, ' ', 288);
            std::memset(cert, 'B', 160);
            cert[288] = '\0';
            build_961(cor, kOwn, cert, &area);
        });
    };
    auto mt962 = [&](const char* cor, const char* counter, const unsigned char* macKey) {
        return fromCorrespondent(cor, "962", (std::string("KEY") + cor).c_str(), "", [&](apdu01tx_s& area) {
            char cert[289];
            std::memset(cert, ' ', 288);
            std::memset(cert, 'B', 160);
            static resp53_s blocks;
            std::memset(&blocks, ' ', sizeof blocks);
            // The first block starts at offset 32 and the second at 32 + 256 = 288, the same
            // places as in the replies of the simulated reader. The structure is static and is
            // blanked before each use, so nothing remains from the message before.
            std::memset(reinterpret_cast<char*>(&blocks) + 32, 'E', 256);
            std::memset(reinterpret_cast<char*>(&blocks) + 288, 'S', 256);
            bk_id_s id{};
            std::memcpy(&id, "B0270101KCVNEW01", 16);
            build_962(cor, kOwn, &id, cert, &blocks, counter, "", &area);
            // The MAC comes last because it covers the finished text, counter and key blocks
            // included.
            withMac(area, macKey);
        });
    };
    std::string otherDate = mt962("BANKGB74", "00000000000005", kNew);
    // The date in EDK/ becomes 270102 while the key id still says 270101. The change is made after
    // the MAC, yet the expected letter is F and not M: the dates have to be compared before a
    // wrong MAC is reported.
    otherDate.replace(otherDate.find("EDK/") + 4, 6, "270102");
    struct Case {
        const char* cor;
        std::string text;
        const char* answer;   // the answer's type
        const char* letter;   // its error letters
        const char* message;  // in the diagnosis log, or null
    } cases[] = {
        {"BANKGB61", mt961("BANKGB61"), "964", "ERF/R)", "QRX9154E"},
        {"BANKGB62", mt961("BANKGB62"), "964", "ERF/L)", nullptr},
        {"BANKGB63", mt961("BANKGB63"), "964", "ERF/E)", "QRX9087E"},
        {"BANKGB64", mt961("BANKGB64"), "964", "ERF/F)", "QRX9168E"},
        {"BANKGB71", mt962("BANKGB71", "00000000000003", kNew), "965", "ERF/P)", nullptr},
        {"BANKGB72", mt962("BANKGB72", "00000000000005", kOtherKey), "965", "ERF/M)", "QRX9160E: The MAC of the MT 962"},
        {"BANKGB73", mt962("BANKGB73", "00000000000005", kNew), "965", "ERF/D)", "QRX9145E"},
        {"BANKGB74", otherDate, "965", "ERF/F)", "QRX9177E"},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) texts.push_back(c.text);
    handled(texts);
    for (const Case& c : cases) {
        // The line end belongs to the search text, so that the reference is matched as a whole and
        // not as the start of a longer one.
        const std::string ref = std::string(":21:KEY") + c.cor + "\r\n";
        ASSERT_TRUE(waitUntil([&] { return !answers(ref).empty(); }, 60s)) << c.cor << diagnosis();
        const std::vector<Stored> a = answers(ref);
        ASSERT_EQ(a.size(), 1u) << c.cor;
        EXPECT_NE(a[0].text.find(std::string("{2:I") + c.answer), std::string::npos) << c.cor << a[0].text;
        EXPECT_NE(a[0].text.find(c.letter), std::string::npos) << c.cor << a[0].text;
        // A null stands for cases where only the answer is checked; no entry in the log is asked
        // for.
        if (c.message) {
            EXPECT_NE(diagnosis().find(c.message), std::string::npos) << c.cor;
        }
    }
    const std::string duplicate = answers(":21:KEYBANKGB61")[0].text;
    EXPECT_NE(duplicate.find(":79: PROTOCOL ERROR:DUPLICATE MESSAGE, PLEASE\r\nCONTACT US FOR FURTHER INFORMATION\r\n"),
              std::string::npos)
        << duplicate;
    // The counter: a lower one stays refused, an equal one is taken plus one
    // though the MAC then fails.
    EXPECT_TRUE(waitUntil([&] { return record("BANKGB72").snd_keys[0].status == BK_ERROR_OWN; }, 30s));
    // Counter 3 came in against a stored 5. The refusal must not touch the record: taking over the
    // lower value would let old messages be accepted again.
    EXPECT_EQ(record("BANKGB71").cor_counter, 5);
    EXPECT_EQ(record("BANKGB72").cor_counter, 6);
    // The duplicate is refused but the exchange it repeats goes on. Were the slot reset here, the
    // MT 963 still due would find no key waiting.
    EXPECT_EQ(record("BANKGB61").snd_keys[0].status, BK_AWAIT_963);
}

// Runs the statements on the control database: empty, or what failed.
std::string onControl(const std::vector<std::string>& statements) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXCNTRL", &c) != 0) return "QRXCNTRL";
    c.beginWrite();
    for (const std::string& sql : statements)
        if (int32_t rc = rdx::Statement(c, sql).execute(); rc != 0 && rc != 100) return sql + ": " + std::to_string(rc);
    c.commit();
    c.close();
    return "";
}

// Key records that fail their record check when read (one byte of the stored
// KMA changed past the store), one per handler, and two whose rewrite the
// database refuses after the reader made or took in the key: each message is
// routed on and the correspondent gets exactly one error answer with the
// letter of its step. An MT 963 without the own destination row leaves its
// record as it was, the exchange still waiting for the daily time-out.
TEST_F(Bke, UnreadableAndUnwritableKeyRecords) {
    const unsigned char kNew[16] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                                    0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
    std::filesystem::create_directories(inst.root() + "/scr1");
    std::unique_ptr<zibol::test::CardReaderSim> scr1;
    ASSERT_NO_FATAL_FAILURE(startBatch({}, [&] {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        r.line_speed = 9600;
        r.line_params[0] = 8;
        std::memset(r.rdr_cv_data, ' ', sizeof r.rdr_cv_data);
        std::memcpy(r.rdr_name, "SCR1    ", 8);
        std::memcpy(r.rdr_no, "000001", 6);
        r.com_port = 1;
        ASSERT_EQ(insert_rdr(&r), 0);
        const std::string key = storedHex(slotWith(kNew, "B0", "270101", "KCVNEW01", 0));
        std::string r53 = "BKGEN1..00   " + std::string(19, ' ') + std::string(256, 'E') + std::string(256, 'S') + key +
                          "KCVNEW01" + "ABCDEF01" + "270101" + "BANKGB86" + "261201";
        std::string r54 = "BKRCP1..00   " + std::string(3, ' ') + key + "KCVNEW01" + "ABCDEF01";
        std::vector<std::string> t = readerTable("000001", cvList({"BANKDEFF6912CERT0001"}), "3J");
        t.push_back("cmd=52 bin:" + hex("CV52ID..00   123" + std::string(160, 'A') + std::string(128, ' ')));
        // No "once" mark is needed, as BANKGB86 is the only correspondent whose message gets as
        // far as a key generation. The reply names it as the owner for that reason.
        t.push_back("cmd=53 bin:" + hex(r53 + std::string(880 - r53.size(), ' ')));
        t.push_back("cmd=54 bin:" + hex(r54 + std::string(80 - r54.size(), ' ')));
        scr1 = std::make_unique<zibol::test::CardReaderSim>(inst.root() + "/scr1", t);
        ASSERT_FALSE(scr1->device().empty());
        setenv("QRX_COM1", scr1->device().c_str(), 1);
    }));
    unsetenv("QRX_COM1");
    // The date is set here besides the status, so that for BANKGB90 the test can show that the
    // running exchange kept it.
    auto awaiting = [](int16_t status) {
        return [status](auth_sxxx& r) {
            r.snd_keys[0].status = status;
            r.snd_keys[0].key_size = 32;
            std::memcpy(r.snd_keys[0].key_id, "B0", 2);
            r.rcv_keys[0] = r.snd_keys[0];
            r.cor_counter = 5;
            std::memcpy(r.curr_date_init, "261201", 6);
        };
    };
    // The status hardly matters for these five: their records will not pass the check on reading,
    // so the handlers never get to look at it.
    for (const char* cor : {"BANKGB81", "BANKGB82", "BANKGB83", "BANKGB84", "BANKGB85"})
        ASSERT_NO_FATAL_FAILURE(storeRecord(cor, awaiting(BK_AWAIT_961)));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB86", awaiting(BK_AWAIT_961)));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB87", awaiting(BK_AWAIT_962)));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB90", [&](auth_sxxx& r) {
        // The common state first, then the one difference: a KMA for which there is no destination
        // row. The MAC and the status of this MT 963 are in order.
        awaiting(BK_AWAIT_963)(r);
        std::strcpy(r.kma_usr, "BANKNODS");  // no destination row
    }));
    // Kept for its row stamp, which changes when the record is written and so shows later whether
    // it was.
    const auth_sxxx waiting = record("BANKGB90");
    {
        // The stored KMA of the first five changed past the store; the
        // rewrite of the next two refused.
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        c.beginWrite();
        for (const char* cor : {"BANKGB81", "BANKGB82", "BANKGB83", "BANKGB84", "BANKGB85"}) {
            std::string bytes;
            {
                // The block ends the reading statement before the update of the same row is
                // prepared.
                rdx::Statement get(c, std::string("SELECT KMA_ADDR FROM QRXXAUTK WHERE BK_USER_SPEC_COR = '") + cor + "'");
                ASSERT_EQ(get.selectRow(), 0) << cor;
                ASSERT_EQ(get.columnBlob(1, &bytes), 0) << cor;
            }
            ASSERT_FALSE(bytes.empty());
            // Flipping one bit is sure to change the byte, whatever it was. The plain SQL update
            // leaves the record check as it was, so the two no longer agree.
            bytes[0] = static_cast<char>(bytes[0] ^ 0x01);
            rdx::Statement set(c, std::string("UPDATE QRXXAUTK SET KMA_ADDR = ? WHERE BK_USER_SPEC_COR = '") + cor + "'");
            ASSERT_EQ(set.bindBlob(1, bytes).execute(), 0) << cor;
        }
        // The batch process has its own connection and sees the changed rows only once they are
        // committed, so this must come before the first message is put.
        c.commit();
        c.close();
    }
    // Created after the fixtures are stored, and limited to two correspondents, so that only the
    // batch's rewrite of these rows is hit. PostgreSQL needs a function for the trigger to call,
    // while SQLite raises the error in the trigger itself.
    ASSERT_EQ(onControl(zibol::test::usePostgres()
                            ? std::vector<std::string>{"CREATE FUNCTION keepautk() RETURNS trigger LANGUAGE plpgsql AS "
                                                       "'BEGIN IF OLD.BK_USER_SPEC_COR IN (''BANKGB86'', ''BANKGB87'') "
                                                       "THEN RAISE EXCEPTION ''injected''; END IF; RETURN NEW; END'",
                                                       "CREATE TRIGGER keepautk BEFORE UPDATE ON QRXXAUTK FOR EACH ROW "
                                                       "EXECUTE FUNCTION keepautk()"}
                            : std::vector<std::string>{"CREATE TRIGGER keepautk BEFORE UPDATE ON QRXXAUTK WHEN "
                                                       "OLD.BK_USER_SPEC_COR IN ('BANKGB86', 'BANKGB87') "
                                                       "BEGIN SELECT RAISE(ABORT, 'injected'); END"}),
              "");
    auto message = [&](const char* cor, const char* type) {
        return fromCorrespondent(cor, type, (std::string("KEY") + cor).c_str(), "", [&](apdu01tx_s& area) {
            char cert[289];
            std::memset(cert, ' ', 288);
            std::memset(cert, 'B', 160);
            cert[288] = '\0';
            if (std::strcmp(type, "960") == 0) {
                build_960(cor, kOwn, &area);
            } else if (std::strcmp(type, "961") == 0) {
                build_961(cor, kOwn, cert, &area);
            } else if (std::strcmp(type, "962") == 0) {
                static resp53_s blocks;
                std::memset(&blocks, ' ', sizeof blocks);
                std::memset(reinterpret_cast<char*>(&blocks) + 32, 'E', 256);
                std::memset(reinterpret_cast<char*>(&blocks) + 288, 'S', 256);
                bk_id_s id{};
                std::memcpy(&id, "B0270101KCVNEW01", 16);
                build_962(cor, kOwn, &id, cert, &blocks, "00000000000005", "", &area);
                withMac(area, kNew);
            } else {
                // Both "963" and "966" end up here, so the MT 966 of BANKGB85 has the body of an
                // MT 963. Its case is about the record that cannot be read, for which the type and
                // the sender are enough.
                build_963(cor, kOwn, &area);
                withMac(area, kNew);
            }
        });
    };
    // The same unreadable record gives different letters, H, E or I, according to the type of the
    // message. An MT 962 is answered with an MT 965, the other types with an MT 964.
    struct Case {
        const char* cor;
        const char* type;     // of the incoming message
        const char* answer;   // the answer's type
        const char* letter;   // its error letters
    } cases[] = {
        {"BANKGB81", "960", "964", "ERF/H)"}, {"BANKGB82", "961", "964", "ERF/E)"},
        {"BANKGB83", "962", "965", "ERF/E)"}, {"BANKGB84", "963", "964", "ERF/E)"},
        {"BANKGB85", "966", "964", "ERF/I)"}, {"BANKGB86", "961", "964", "ERF/C)"},
        {"BANKGB87", "962", "965", "ERF/F)"},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) texts.push_back(message(c.cor, c.type));
    // Added after the others and not part of the table, since no answer is expected to it. Its
    // routed copy is still compared, because that loop runs over texts and not over cases.
    texts.push_back(message("BANKGB90", "963"));
    const std::vector<Stored> routed = handled(texts);
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(routed[i].text, texts[i]) << i << ": routed on";
    for (const Case& c : cases) {
        const std::string ref = std::string(":21:KEY") + c.cor + "\r\n";
        ASSERT_TRUE(waitUntil([&] { return !answers(ref).empty(); }, 60s)) << c.cor << diagnosis();
        const std::vector<Stored> a = answers(ref);
        ASSERT_EQ(a.size(), 1u) << c.cor;
        EXPECT_NE(a[0].text.find(std::string("{2:I") + c.answer + c.cor), std::string::npos) << c.cor << a[0].text;
        EXPECT_NE(a[0].text.find(c.letter), std::string::npos) << c.cor << a[0].text;
    }
    // BANKGB86's key was generated before the rewrite failed. Had the MT 962 left all the same,
    // the correspondent would hold a key that the own record does not know.
    EXPECT_EQ(answers("{2:I962").size(), 0u) << "no key leaves that is not recorded";
    EXPECT_EQ(answers("{2:I963").size(), 0u);
    const std::string diag = diagnosis();
    // The name stops before its last digit, so one search text covers BANKGB81 to BANKGB85 and has
    // to be found five times.
    EXPECT_EQ(count(diag, "QRX9120E: The bilateral key record of BANKDEFF and BANKGB8"), 5u) << diag;
    EXPECT_EQ(count(diag, "QRX9121E"), 2u) << diag;
    EXPECT_EQ(count(diag, "QRX9164E"), 1u) << "only BANKGB90 has no destination row" << diag;
    // The reports of the process's steps carry no message id and the codes
    // "..".
    size_t steps = 0;
    // Heads that begin with a blank are left out of the check. The others must end in six blanks,
    // where a message id would stand, and the two dots.
    for (const std::string& h : batchDiagHeads(diag))
        if (h[0] != ' ') {
            ++steps;
            EXPECT_EQ(h.substr(h.size() - 8), "      ..") << h;
        }
    // A lower bound keeps the loop above from passing on an empty list of heads.
    EXPECT_GE(steps, 10u) << diag;
    EXPECT_TRUE(answers(":21:KEYBANKGB90").empty());
    const auth_sxxx after = record("BANKGB90");
    EXPECT_EQ(after.snd_keys[0].status, BK_AWAIT_963);
    EXPECT_EQ(std::string(after.curr_date_init, 6), "261201");
    // An equal row stamp is stronger than equal fields: it also rules out a rewrite with the same
    // contents.
    EXPECT_EQ(std::string(after.row_stamp, 26), std::string(waiting.row_stamp, 26)) << "not written";
    // The instance is shared, so a trigger left behind would go on refusing updates in later
    // tests. PostgreSQL wants the table named when a trigger is dropped.
    ASSERT_EQ(onControl({zibol::test::usePostgres() ? "DROP TRIGGER keepautk ON QRXXAUTK" : "DROP TRIGGER keepautk"}),
              "");
    if (zibol::test::usePostgres()) {
        // Only after the trigger is gone, because PostgreSQL does not drop a function that a
        // trigger still depends on.
        ASSERT_EQ(onControl({"DROP FUNCTION keepautk()"}), "");
    }
}

// Checks of the addresses, of an operator's cancel, of the key type in ND/
// and of the certificate table, one correspondent each, in output messages
// as the network delivers them: a receiving LT or a sender other than the
// KMAs of the record (9173), an MT 960 that an operator cancelled (with and
// without key record), an MT 962 whose key id in ND/ names the other
// direction (9178), an MT 961 whose certificate the table blacklists under a
// "??" mask or accepts under an older "????" row, and one whose key
// generation the reader answers with "3H": one more try with the other
// certificate.
TEST_F(Bke, MessageChecks) {
    const unsigned char kNew[16] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                                    0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
    std::filesystem::create_directories(inst.root() + "/scr1");
    std::unique_ptr<zibol::test::CardReaderSim> scr1;
    ASSERT_NO_FATAL_FAILURE(startBatch({}, [&] {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        r.line_speed = 9600;
        r.line_params[0] = 8;
        std::memset(r.rdr_cv_data, ' ', sizeof r.rdr_cv_data);
        std::memcpy(r.rdr_name, "SCR1    ", 8);
        std::memcpy(r.rdr_no, "000001", 6);
        r.com_port = 1;
        ASSERT_EQ(insert_rdr(&r), 0);
        const std::string key = storedHex(slotWith(kNew, "B0", "270101", "KCVNEW01", 0));
        auto r53 = [&](const std::string& status, const std::string& owner) {
            std::string t = "BKGEN1.." + status + "   " + std::string(19, ' ') + std::string(256, 'E') +
                            std::string(256, 'S') + key + "KCVNEW01" + "ABCDEF01" + "270101" + owner + "261201";
            return "cmd=53 bin:" + hex(t + std::string(880 - t.size(), ' ')) + " once";
        };
        std::vector<std::string> t =
            readerTable("000001", cvList({"BANKDEFF6912CERT0001"}), cvList({"BANKDEFF6912CERT0002"}));
        t.push_back("cmd=52 bin:" + hex("CV52ID..00   123" + std::string(160, 'A') + std::string(128, ' ')));
        // The replies are used up in this order, which is that of the last cases in the table.
        // BANKGB81's is used although its certificate is blacklisted; if the table were looked up
        // before the key generation, BANKFR82 would get a reply with the wrong owner. BANKIT83
        // takes two, the "3H" and the good one.
        t.push_back(r53("00", "BANKGB81"));
        t.push_back(r53("00", "BANKFR82"));
        t.push_back(r53("3H", "BANKIT83"));
        t.push_back(r53("00", "BANKIT83"));
        scr1 = std::make_unique<zibol::test::CardReaderSim>(inst.root() + "/scr1", t);
        ASSERT_FALSE(scr1->device().empty());
        setenv("QRX_COM1", scr1->device().c_str(), 1);
    }));
    unsetenv("QRX_COM1");
    // The certificate table: a "??" row of BANKGB81's bank and place not
    // older than its certificate, an old "????" row of BANKFR82's bank.
    for (const auto& [owner, date] : {std::pair{"BANKGB??", "20270101"}, std::pair{"BANK????", "20200101"}}) {
        // A new, zeroed row for each owner, so nothing of the first is carried into the second.
        // Both have the same id and the same text; only the mask and the date tell them apart.
        cv_tab2_s cv{};
        std::memcpy(cv.cv_dest, owner, 8);
        std::memcpy(cv.cv_id_1, "CERT", 4);
        std::memcpy(cv.cv_id_2, "0009", 4);
        std::memcpy(cv.cv_data_8, date, 8);
        std::memcpy(cv.cv_req_ref, "remote", 6);
        std::strcpy(cv.cv_status_text, "blacklisted");
        ASSERT_EQ(insert_cv(&cv), 0) << owner;
    }
    auto awaiting = [](int16_t status) {
        return [status](auth_sxxx& r) {
            r.snd_keys[0].status = status;
            r.snd_keys[0].key_size = 32;
            std::memcpy(r.snd_keys[0].key_id, "B0", 2);
            r.rcv_keys[0] = r.snd_keys[0];
            r.cor_counter = 5;
        };
    };
    // No exchange is under way for these. An MT 960 starts one, so the record needs no waiting
    // slot.
    for (const char* cor : {"BANKGB91", "BANKGB92", "BANKGB95"})
        ASSERT_NO_FATAL_FAILURE(storeRecord(cor, [](auth_sxxx&) {}));
    for (const char* cor : {"BANKGB93", "BANKGB81", "BANKFR82", "BANKIT83"})
        ASSERT_NO_FATAL_FAILURE(storeRecord(cor, awaiting(BK_AWAIT_961)));
    for (const char* cor : {"BANKGB94", "BANKGB97"}) ASSERT_NO_FATAL_FAILURE(storeRecord(cor, awaiting(BK_AWAIT_962)));
    // The slot holds the key the MT 963 is signed with, and it waits for exactly this message. The
    // changed receiver is then the only thing left to refuse.
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB98", [&](auth_sxxx& r) {
        r.snd_keys[0] = slotWith(kNew, "B0", "270101", "KCVNEW01", BK_AWAIT_963);
        r.rcv_keys[0] = r.snd_keys[0];
    }));

    auto mt960 = [&](const char* cor) {
        return toOutput(fromCorrespondent(cor, "960", (std::string("KEY") + cor).c_str(), "",
                                          [&](apdu01tx_s& area) { build_960(cor, kOwn, &area); }));
    };
    auto mt961 = [&](const char* cor, int length) {
        return toOutput(fromCorrespondent(cor, "961", (std::string("KEY") + cor).c_str(), "", [&](apdu01tx_s& area) {
            char cert[289];
            std::memset(cert, ' ', 288);
            // The length says how much of the 288 is certificate. 160 leaves 128 blanks behind it,
            // 288 fills the field to the end, so BANKIT83 also covers a certificate without
            // padding.
            std::memset(cert, 'B', static_cast<size_t>(length));
            cert[288] = '\0';
            build_961(cor, kOwn, cert, &area);
        }));
    };
    auto mt962 = [&](const char* cor, const char* keyId) {
        return toOutput(fromCorrespondent(cor, "962", (std::string("KEY") + cor).c_str(), "", [&](apdu01tx_s& area) {
            char cert[289];
            std::memset(cert, ' ', 288);
            std::memset(cert, 'B', 160);
            static resp53_s blocks;
            std::memset(&blocks, ' ', sizeof blocks);
            std::memset(reinterpret_cast<char*>(&blocks) + 32, 'E', 256);
            std::memset(reinterpret_cast<char*>(&blocks) + 288, 'S', 256);
            bk_id_s id{};
            // The 16 characters are the id, the activation date and the check value.
            // "B3270101KCVNEW01" differs from the good one in the second character alone, the type
            // of the key.
            std::memcpy(&id, keyId, 16);
            build_962(cor, kOwn, &id, cert, &blocks, "00000000000005", "", &area);
            withMac(area, kNew);
        }));
    };
    auto mt963 = [&](const char* cor) {
        return toOutput(fromCorrespondent(cor, "963", (std::string("KEY") + cor).c_str(), "", [&](apdu01tx_s& area) {
            build_963(cor, kOwn, &area);
            withMac(area, kNew);
        }));
    };
    // Another receiving LT, or another sender, in the output message.
    auto at = [](std::string text, size_t position, const char* bic) {
        // Eight characters are replaced by eight, so nothing behind them moves. Position 6 is the
        // receiver, just after "{1:F01". Position 46 is the sender in an output message: 29 for
        // the first block, 11 for "{2:O", the type and the time, and 6 for the date.
        text.replace(position, 8, bic);
        return text;
    };
    struct Case {
        const char* cor;
        std::string text;
        const char* ok;       // the message's ok field
        const char* answer;   // the answer's type
        const char* letter;   // its error letters
        const char* line;     // a line of its narrative, or null
        const char* message;  // in the diagnosis log, or null
    } cases[] = {
        {"BANKGB91", at(mt960("BANKGB91"), 6, "BANKXXFF"), "", "964", "ERF/F)", "RECEIVING DESTINATION OF MT 960 NOT",
         "QRX9173E"},
        {"BANKGB92", at(mt960("BANKGB92"), 46, "OTHERBNK"), "", "964", "ERF/F)", "SENDING DESTINATION OF MT 960 NOT",
         "QRX9173E"},
        {"BANKGB93", at(mt961("BANKGB93", 160), 6, "BANKXXFF"), "", "964", "ERF/F)", "RECEIVING DESTINATION OF MT 961",
         "QRX9173E"},
        {"BANKGB94", at(mt962("BANKGB94", "B0270101KCVNEW01"), 6, "BANKXXFF"), "", "965", "ERF/H)",
         "RECEIVING DESTINATION OF MT 962", "QRX9173E"},
        {"BANKGB98", at(mt963("BANKGB98"), 6, "BANKXXFF"), "", "964", "ERF/F)", nullptr, "QRX9173E"},
        {"BANKGB95", mt960("BANKGB95"), "CANCEL", "964", "ERF/H)", "PROPOSED PRE-AGREEMENT TERMS IN", nullptr},
        {"BANKGB96", mt960("BANKGB96"), "CANCEL", "964", "ERF/H)", "FIELD 79 ARE NOT ACCEPTABLE - PLEASE", nullptr},
        {"BANKGB97", mt962("BANKGB97", "B3270101KCVNEW01"), "", "965", "ERF/F)", "INCONSISTENCY ERROR - TYPE OF KEY",
         nullptr},
        {"BANKGB81", mt961("BANKGB81", 160), "", "964", "ERF/L)", "CERTIFICATE IN MT 961 IS BLACKLISTED -", nullptr},
        {"BANKFR82", mt961("BANKFR82", 160), "", "962", "", nullptr, nullptr},
        {"BANKIT83", mt961("BANKIT83", 288), "", "962", "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> more;
        // The field is set only where the case has a value, so the other messages come in without
        // an ok field of their own.
        if (c.ok[0] != '\0') more.push_back({"ok", c.ok});
        // Put one by one and not through handled, because the cases need the ok field of the row,
        // which the list of texts has no place for.
        put("ROUTER", c.text, -1, more);
    }
    // An empty input queue alone is not enough, as the last message may still be at the reader.
    // BANKIT83 is the last case and needs two key generations, so its answer is waited for as
    // well.
    ASSERT_TRUE(waitUntil([&] { return queueRows("ROUTER").empty() && answers(":21:KEYBANKIT83").size() == 1; }, 60s))
        << diagnosis();
    const std::string diag = diagnosis();
    for (const Case& c : cases) {
        const std::string ref = std::string(":21:KEY") + c.cor + "\r\n";
        ASSERT_TRUE(waitUntil([&] { return !answers(ref).empty(); }, 30s)) << c.cor << diagnosis();
        const std::vector<Stored> a = answers(ref);
        ASSERT_EQ(a.size(), 1u) << c.cor;
        const std::string& t = a[0].text;
        EXPECT_NE(t.find(std::string("{2:I") + c.answer + c.cor), std::string::npos) << c.cor << t;
        // The two cases that succeed have no error letter; for them the MT 962 with their
        // reference is the proof.
        if (c.letter[0] != '\0') {
            EXPECT_NE(t.find(c.letter), std::string::npos) << c.cor << t;
        }
        if (c.line) {
            // The line end is part of the search, so the text has to close its line in the
            // narrative and not merely occur somewhere in it.
            EXPECT_NE(t.find(std::string(c.line) + "\r\n"), std::string::npos) << c.cor << t;
        }
        if (c.message) {
            // The log holds several 9173 entries. The full sentence with the correspondent's name
            // makes sure that each case finds its own.
            EXPECT_NE(diag.find(std::string(c.message) + ": The message for BANKDEFF comes from a destination other "
                                "than the KMA of the key record with " + c.cor + "."),
                      std::string::npos)
                << c.cor;
        }
        EXPECT_EQ(zibol::test::mt::problems(t), "") << c.cor;
    }
    EXPECT_NE(diag.find("QRX9173E"), std::string::npos);
    EXPECT_NE(diag.find("QRX9178E: The key type of the key id in ND/ of the MT 962 for BANKDEFF from BANKGB97"),
              std::string::npos);
    // The operator's cancel leaves the record as it was.
    EXPECT_EQ(record("BANKGB95").snd_keys[0].status, 0);
    // "3H": one more key generation, with the certificate of list 1 after
    // that of list 2. The reader answers each generation once, in order: the
    // exchange goes on only with the reply to the second try.
    EXPECT_EQ(record("BANKIT83").snd_keys[0].status, BK_AWAIT_963);
    // The old row matches BANKFR82 by its mask but does not stop the certificate. The key has been
    // sent and its acknowledgement is due.
    EXPECT_EQ(record("BANKFR82").snd_keys[0].status, BK_AWAIT_963);
    // A blacklisted certificate ends the exchange on the own side as well, so the slot no longer
    // waits for an MT 961.
    EXPECT_EQ(record("BANKGB81").snd_keys[0].status, BK_ERROR_OWN);
}

}  // namespace
