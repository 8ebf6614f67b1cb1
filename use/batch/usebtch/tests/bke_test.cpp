// The bilateral key exchange messages of the message queue, in one running
// instance and one run of the batch process: messages made with the request
// library's builders go into the message queue against key record fixtures,
// one correspondent per case.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "batchfixture.h"
#include "keyrec/auth_sxxx.h"
#include "testsupport/mtcheck.h"
#include "usereqs/csmbuild.h"
#include "usereqs/keys.h"
#include "usereqs/keyslots.h"

namespace {

using namespace batchtest;

constexpr char kOwn[] = "BANKDEFF";

// A message of the correspondent cor to this side: the header and the builder's CSM.
std::string fromCorrespondent(const char* cor, const char* type, const char* reference, const char* related,
                              const std::function<void(apdu01tx_s&)>& body) {
    dest_tab1_s row{};
    std::memcpy(row.dest, cor, 8);
    std::memcpy(row.dest_2, cor, 8);
    std::memcpy(row.emitting_lt, (std::string(cor) + "AXXX").c_str(), 12);
    row.priority = 'N';
    row.deliv_notif = '2';
    std::memcpy(row.obsol_period, "020", 3);
    static apdu01tx_s area;
    std::memset(&area, 0, sizeof area);
    build_hdr(&row, "BANKDEFFXXXX", type, reference, related, &area);
    body(area);
    return std::string(area.text, static_cast<size_t>(area.length - 4));
}

class Bke : public Batch {
protected:
    void startBatch() {
        ASSERT_EQ(running.start(options(false)), "");
        ASSERT_EQ(init_use_sql(), 0);
        ASSERT_EQ(tpz_open_db(), 0);
        // A secure transmission key: the message queue is read.
        use_tab1_s row{};
        std::memset(&row, ' ', sizeof row);
        for (int i = 0; i < 16; ++i) row.stk[i] = static_cast<unsigned char>(0x31 + 7 * i);
        std::memcpy(row.stk_kcv, "ABCDEF01", 8);
        row.param_text.length = 0;
        row.autostart_state.length = 0;
        ASSERT_EQ(insert_tab1(&row), 0);
        batch = std::make_unique<Child>(RunningInstance::program("usebtch"), std::vector<std::string>{});
        ASSERT_TRUE(waitUntil([&] { return traceFile().find("start10") != std::string::npos; }, 60s)) << logs();
    }
    void TearDown() override {
        if (batch) {
            std::string out;
            EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
            EXPECT_EQ(exitOf(*batch), 0) << running.diagnosis();
            EXPECT_EQ(running.diagnosis().find("Abend code"), std::string::npos) << running.diagnosis();
        }
        dbm_close(1);
        term_use_sql();
        Batch::TearDown();
    }
    void storeRecord(const char* cor, const std::function<void(auth_sxxx&)>& more) {
        auth_sxxx r{};
        std::strcpy(r.own_dest, kOwn);
        std::strcpy(r.cor_dest, cor);
        std::strcpy(r.kma_usr, kOwn);
        std::strcpy(r.kma_cor, cor);
        r.val_pr[0] = '0';
        std::memcpy(r.tech_val, "1", 2);
        std::memcpy(r.deleted, "N", 2);
        std::memcpy(r.del_approved, "N", 2);
        r.own_counter = 1;
        r.cor_counter = 1;
        more(r);
        ASSERT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 1), 0) << vsqlerr;
    }
    auth_sxxx record(const char* cor) {
        auth_sxxx r{};
        std::strcpy(r.own_dest, kOwn);
        std::strcpy(r.cor_dest, cor);
        EXPECT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL), 0) << cor;
        return r;
    }
    // Puts the texts into the message queue one after the other and waits
    // until each is routed on (a backlog is served without the rounds'
    // pause): the routed messages, in order.
    std::vector<Stored> handled(const std::vector<std::string>& texts) {
        std::vector<std::string> mrns;
        for (const std::string& t : texts) mrns.push_back(put("ROUTER", t));
        std::vector<Stored> found(texts.size());
        EXPECT_TRUE(waitUntil(
            [&] {
                size_t n = 0;
                for (const Stored& m : queueRows("REPAIR"))
                    for (size_t i = 0; i < mrns.size(); ++i)
                        if (m.mrn == mrns[i]) {
                            found[i] = m;
                            ++n;
                        }
                return n == mrns.size();
            },
            60s))
            << logs();
        return found;
    }
    std::unique_ptr<Child> batch;
};

// MT 964 and MT 965: the slots of the exchange the related reference names are
// reset, one that names none changes nothing, and without a key record the
// message is only routed on; none of them is answered.
TEST_F(Bke, ErrorReports) {
    ASSERT_NO_FATAL_FAILURE(startBatch());
    auto inProgress = [](auth_sxxx& r) {
        r.snd_keys[0].status = BK_AWAIT_961;
        std::memcpy(r.snd_keys[0].key_id, "B0", 2);
        std::memcpy(r.trn_init_snd, "REFINIT000000001", 16);
        std::memcpy(r.curr_date_init, "261201", 6);
    };
    auto active = [](auth_sxxx& r) {
        auth_key_slot& s = r.rcv_keys[0];
        s.status = BK_ACTIVE;
        s.key_size = 32;
        std::memcpy(s.key_id, "B0", 2);
        std::memcpy(s.eff_date, "200101", 6);
        std::memcpy(s.kcv, "KCV00001", 8);
        std::memcpy(r.trn_resp_snd, "REFRESP000000001", 16);
    };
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
        const char* cor = c.cor ? c.cor : "BANKGB04";
        if (c.cor) ASSERT_NO_FATAL_FAILURE(storeRecord(c.cor, c.fixture));
        texts.push_back(fromCorrespondent(cor, c.type, "THEIRREF", c.related, [&](apdu01tx_s& area) {
            bk_id_s id{};
            std::memcpy(&id, c.ida, std::strlen(c.ida));
            char letters[8] = "X";
            char information[129] = {};
            if (std::strcmp(c.type, "964") == 0)
                build_964(cor, kOwn, &id, letters, &area, "", information);
            else
                build_965(cor, kOwn, &id, letters, "0000000000000A", "", &area, "", information);
        }));
        EXPECT_EQ(zibol::test::mt::problems(texts.back()), "") << c.name;
    }
    const std::vector<Stored> routed = handled(texts);
    const std::string diag = running.diagnosis();
    for (size_t i = 0; i < texts.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(routed[i].text, texts[i]) << c.name << ": routed on unchanged";
        EXPECT_NE(diag.find(c.message), std::string::npos) << c.name << diag;
        // The last message's text travels in ack.
        EXPECT_EQ(routed[i].ack.substr(0, 3), "QRX") << c.name << routed[i].ack;
        if (c.cor) {
            const auth_sxxx r = record(c.cor);
            EXPECT_EQ(r.snd_keys[0].status, c.sendStatus) << c.name;
            EXPECT_EQ(r.rcv_keys[0].status, c.receiveStatus) << c.name;
            // A reset clears the time stamp of the step that failed.
            if (c.sendStatus == BK_ERROR_CORRESPONDENT) EXPECT_EQ(r.curr_date_init[0], '\0') << c.name;
            if (c.sendStatus == BK_AWAIT_961) EXPECT_EQ(std::string(r.curr_date_init, 6), "261201") << c.name;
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
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB11", [](auth_sxxx&) {}));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB12", [](auth_sxxx& r) { std::memcpy(r.tech_val, "0", 2); }));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB13", [](auth_sxxx& r) { r.exclusion_val[0] = 1; }));
    const auth_sxxx before = record("BANKGB11");
    struct Case {
        const char* name;
        const char* cor;
        bool withOrigin;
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
        if (c.note9069)
            EXPECT_EQ(routed[i].ack.substr(0, 8), "QRX9069W") << c.name << routed[i].ack;
        else
            EXPECT_EQ(routed[i].ack, "") << c.name;
    }
    const auth_sxxx after = record("BANKGB11");
    EXPECT_EQ(std::memcmp(&before.snd_keys, &after.snd_keys, sizeof before.snd_keys), 0);
    EXPECT_EQ(std::string(after.upd_date, 6), std::string(before.upd_date, 6));
    EXPECT_TRUE(queueRows("API_OUT").empty());
}

}  // namespace
