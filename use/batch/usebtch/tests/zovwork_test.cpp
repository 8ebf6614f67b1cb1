// The batch process's work beside the key exchange, each in a running
// instance: refused messages of the error queue, the network's certificate
// messages, and the daily work under a clock the test moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bkefixture.h"
#include "usereqs/csmbuild.h"
#include "usereqs/dates.h"
#include "usereqs/keyslots.h"
#include "usetabls/certs.h"
#include "usetabls/params.h"

namespace {

using namespace batchtest;

// The queue that holds the message with the MRN, or "".
std::string queueOf(const std::string& mrn) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXQMSGC", &c) != 0) return "";
    std::string queue;
    {
        rdx::Statement s(c, "SELECT MSGQUEUE FROM QRXQTAB1 WHERE PRIM_KEY LIKE ?");
        s.bindVarchar(1, mrn + "%");
        if (s.open() == 0 && s.fetch() == 0) s.columnText(1, &queue);
        s.close();
    }
    c.close();
    return queue.substr(0, queue.find_last_not_of(' ') + 1);
}

cv_tab2_s certificate(const char* owner, const char* id1, const char* id2, int16_t status, const char* text) {
    cv_tab2_s cv{};
    std::memcpy(cv.cv_dest, owner, 8);
    std::memcpy(cv.cv_id_1, id1, 4);
    std::memcpy(cv.cv_id_2, id2, 4);
    std::memcpy(cv.cv_req_ref, "l001  ", 6);
    std::memcpy(cv.cv_rdr_no, "000001", 6);
    std::memcpy(cv.cv_date, "261201", 6);
    cv.cv_status = status;
    std::strcpy(cv.cv_status_text, text);
    return cv;
}

// The certificate row, or one with an empty owner when there is none.
cv_tab2_s stored(const char* owner, const char* id1, const char* id2) {
    cv_tab2_s cv{};
    std::memcpy(cv.cv_dest, owner, 8);
    std::memcpy(cv.cv_id_1, id1, 4);
    std::memcpy(cv.cv_id_2, id2, 4);
    if (get_cv_1(&cv) != 0) std::memset(cv.cv_dest, 0, sizeof cv.cv_dest);
    return cv;
}

class Refused : public Bke {
protected:
    // The error queue is ROUTER here, whose messages the routing sends on to
    // REPAIR; the message queue HOLDQ stays empty.
    static void swapQueues() {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        c.beginWrite();
        rdx::Statement s(c, "UPDATE QRXUSEPROCESS SET QRCVMSG = 'HOLDQ', QNAKMSG = 'ROUTER' WHERE WKSTNAME = 'USEBTCH '");
        ASSERT_EQ(s.execute(), 0);
        c.commit();
        c.close();
    }
    // Puts the texts into the error queue and waits until each left it: the
    // MRNs.
    std::vector<std::string> refused(const std::vector<std::string>& texts) {
        std::vector<std::string> mrns;
        for (const std::string& t : texts) mrns.push_back(put("ROUTER", t));
        EXPECT_TRUE(waitUntil([&] { return queueRows("ROUTER").empty(); }, 60s)) << running.diagnosis();
        return mrns;
    }
};

// Refused key exchange steps mark the slots that waited on them, a refused
// certificate request its pending row; a refused MT 964 changes nothing, one
// without "ORG/" is only reported. Every one leaves the error queue, and the
// key record read for it is free again for the next.
TEST_F(Refused, StepsAndRequests) {
    ASSERT_NO_FATAL_FAILURE(startBatch({}, swapQueues));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB51", [](auth_sxxx& r) {
        r.snd_keys[0].status = BK_AWAIT_961;
        r.snd_keys[0].key_size = 32;
        std::memcpy(r.snd_keys[0].key_id, "B0", 2);
        r.rcv_keys[0] = r.snd_keys[0];
        std::memcpy(r.curr_date_init, "261218", 6);
    }));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB52", [](auth_sxxx& r) {
        r.val_pr[0] = '2';
        r.rcv_keys[0].status = BK_AWAIT_962;
        r.rcv_keys[0].key_size = 32;
        std::memcpy(r.rcv_keys[0].key_id, "B3", 2);
        std::memcpy(r.curr_date_resp, "261218", 6);
    }));
    ASSERT_NO_FATAL_FAILURE(storeRecord("BANKGB53", [](auth_sxxx& r) {
        r.snd_keys[0].status = BK_AWAIT_961;
        std::memcpy(r.curr_date_init, "261218", 6);
    }));
    cv_tab2_s pending = certificate("BANKGB55", "2712", "???1", 7, "AWAIT MT087");
    ASSERT_EQ(insert_cv(&pending), 0);

    auto sent = [&](const char* cor, const char* type, const std::function<void(apdu01tx_s&)>& body) {
        return fromCorrespondent(kOwn, type, (std::string("OUR") + type + cor).c_str(), "", body,
                                 (std::string(cor) + "XXXX").c_str());
    };
    const std::string mt960 = sent("BANKGB51", "960", [](apdu01tx_s& a) { build_960(kOwn, "BANKGB51", &a); });
    const std::string mt962 = sent("BANKGB51", "962", [](apdu01tx_s& a) {
        static resp53_s blocks;
        std::memset(&blocks, ' ', sizeof blocks);
        char cert[289];
        std::memset(cert, 'B', 288);
        cert[288] = '\0';
        bk_id_s id{};
        std::memcpy(&id, "B0270101KCVNEW01", 16);
        build_962(kOwn, "BANKGB51", &id, cert, &blocks, "00000000000005", "", &a);
    });
    const std::string mt961 = sent("BANKGB52", "961", [](apdu01tx_s& a) {
        char cert[289];
        std::memset(cert, ' ', 288);
        std::memset(cert, 'A', 160);
        cert[288] = '\0';
        build_961(kOwn, "BANKGB52", cert, &a);
    });
    const std::string mt964 = sent("BANKGB53", "964", [](apdu01tx_s& a) {
        bk_id_s none{};
        char letters[4] = "H";
        char information[129] = {};
        build_964(kOwn, "BANKGB53", &none, letters, &a, "", information);
    });
    std::string noOrigin = sent("BANKGB54", "963", [](apdu01tx_s& a) { build_963(kOwn, "BANKGB54", &a); });
    noOrigin.replace(noOrigin.find("ORG/"), 4, "XRG/");
    const std::string mt075 = fromCorrespondent(kOwn, "075", "OUR075", "", [](apdu01tx_s& a) {
        const std::string csm = ":91A:CSM(MCL/RFC RCV/BANKGB55 ORG/BANKDEFF EXP/2712)\r\n-}";
        std::memcpy(a.text + a.length - 4, csm.data(), csm.size());
        a.length = static_cast<int16_t>(a.length + csm.size());
    }, "SWHQBECAXCKC");

    const std::vector<std::string> mrns = refused({mt960, mt962, mt961, mt964, noOrigin, mt075});
    const std::string diag = running.diagnosis();
    for (const std::string& mrn : mrns) EXPECT_EQ(queueOf(mrn), "REPAIR") << mrn << ": routed on";

    const auth_sxxx initiator = record("BANKGB51");
    EXPECT_EQ(initiator.snd_keys[0].status, BK_ERROR_OWN);
    EXPECT_EQ(initiator.rcv_keys[0].status, BK_ERROR_OWN) << "both slots of a two-way key";
    EXPECT_EQ(initiator.curr_date_init[0], '\0');
    EXPECT_NE(diag.find("QRX9157E: The network refused the MT 960 from BANKDEFF to BANKGB51 (MRN " + mrns[0] + ")."),
              std::string::npos)
        << diag;
    // The refused MT 962 found the record free again and no slot waiting on it.
    EXPECT_NE(diag.find("QRX9158W: The refused MT 962 from BANKDEFF to BANKGB51"), std::string::npos);

    const auth_sxxx responder = record("BANKGB52");
    EXPECT_EQ(responder.rcv_keys[0].status, BK_ERROR_OWN);
    EXPECT_EQ(responder.curr_date_resp[0], '\0');
    EXPECT_EQ(responder.snd_keys[0].status, 0);

    const auth_sxxx untouched = record("BANKGB53");
    EXPECT_EQ(untouched.snd_keys[0].status, BK_AWAIT_961);
    EXPECT_EQ(std::string(untouched.curr_date_init, 6), "261218");
    EXPECT_NE(diag.find("QRX9157E: The network refused the MT 964 from BANKDEFF to BANKGB53"), std::string::npos);
    EXPECT_NE(diag.find("QRX9155E: The refused MT 963 names no receiver or no originator"), std::string::npos);

    const cv_tab2_s nak = stored("BANKGB55", "2712", "???1");
    EXPECT_EQ(nak.cv_status, 4);
    EXPECT_STREQ(nak.cv_status_text, "request nak'ed");
    EXPECT_NE(diag.find("QRX9159E: The network refused the certificate request for BANKGB55"), std::string::npos);
    EXPECT_TRUE(answers("{2:I").empty()) << "nothing is answered";
}

}  // namespace
