// The batch process's work beside the key exchange, each in a running
// instance: refused messages of the error queue, the network's certificate
// messages, and the daily work under a clock the test moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bkefixture.h"
#include "ctltabls/btrecords.h"
#include "usereqs/csmbuild.h"
#include "usereqs/dates.h"
#include "usereqs/keyslots.h"
#include "usetabls/certs.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"

namespace {

using namespace batchtest;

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

// A message of the network: the header and the text lines.
std::string fromNetwork(const char* type, const char* reference, const std::string& lines) {
    return fromCorrespondent("SWHQBECA", type, reference, "", [&](apdu01tx_s& a) {
        std::memcpy(a.text + a.length - 4, lines.data(), lines.size());
        a.length = static_cast<int16_t>(a.length + lines.size());
    });
}

std::string mt087(const char* owner, const char* version, const char* reader) {
    std::string t = std::string("RCV/") + owner + " ";
    if (version) t += std::string("VER/") + version + " ";
    t += std::string("EXP/2912 SCR/") + reader + "\r\n:602:" + std::string(300, 'R') + "MAC/ABCD1234\r\n-}";
    return fromNetwork("087", (std::string("NET087") + owner).c_str(), t);
}

class CertMessages : public Bke {};

// MT 087, 076, 092 and 094: certificate responses verified by the reader and
// completed in the certificate table (the lowest version staying in list 1),
// refused requests, blacklists and revocation lists.
TEST_F(CertMessages, ResponsesErrorsAndBlacklists) {
    std::filesystem::create_directories(inst.root() + "/scr1");
    std::unique_ptr<zibol::test::CardReaderSim> scr1;
    auto reply72 = [](const char* entry) {
        return "cmd=72 bin:" + hex("CVID72..00  " + cvList({entry}) + "    ") + " once";
    };
    auto reply7x = [](const char* code, const char* returned) {
        std::string t = std::string("VRTC") + code + "..00   " + returned;
        return std::string("cmd=") + code + " bin:" + hex(t + std::string(36 - t.size(), ' ')) + " once";
    };
    ASSERT_NO_FATAL_FAILURE(startBatch({}, [&] {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        r.line_speed = 9600;
        r.line_params[0] = 8;
        std::memset(r.rdr_cv_data, ' ', sizeof r.rdr_cv_data);
        std::memcpy(r.rdr_cv_data + 320, "001", 3);
        std::memcpy(r.rdr_cv_data + 643, "003", 3);
        std::memcpy(r.rdr_name, "SCR1    ", 8);
        std::memcpy(r.rdr_no, "000001", 6);
        r.com_port = 1;
        ASSERT_EQ(insert_rdr(&r), 0);
        dest_tab1_s own{};
        std::memcpy(own.dest, "OWNBDEFF", 8);
        std::memcpy(own.dest_2, "OWNBDEFF", 8);
        std::memcpy(own.rdr_nick, "SCR1    ", 8);
        ASSERT_EQ(insert_dest(&own), 0);
        std::vector<std::string> t =
            readerTable("000001", cvList({"BANKDEFF6912CERT0001"}), cvList({"BANKDEFF6912CERT0003"}));
        // MT 087 for BANKDEFG, version 001: verified, its list, the reader
        // processing again.
        t.push_back(reply7x("71", "BANKDEFG2912OLD1"));
        t.push_back(reply72("BANKDEFF6912CERT0001"));
        t.push_back(reply72("BANKDEFF6912CERT0001"));
        t.push_back(reply72("BANKDEFF6912CERT0003"));
        // MT 087 for BANKDEFF, version 002, between the lists' versions.
        t.push_back(reply7x("71", "BANKDEFF2912NEW1"));
        t.push_back(reply72("BANKDEFF6912CERT0002"));
        t.push_back(reply72("BANKDEFF6912CERT0001"));
        t.push_back(reply72("BANKDEFF6912CERT0002"));
        // Then, without version: command 51, the list of command 56, the
        // reader processing again.
        t.push_back(reply7x("51", "BANKDEFH2912NEW3"));
        t.push_back("cmd=56 bin:" + hex("CVID56..00  " + cvList({"BANKDEFF6912CERT0000"}) + "    ") + " once");
        t.push_back(reply72("BANKDEFF6912CERT0000"));
        t.push_back(reply72("BANKDEFF6912CERT0001"));
        // MT 087 for BANKDEFJ, version 001, without a pending row.
        t.push_back(reply7x("71", "BANKDEFJ2912ROW1"));
        for (int i = 0; i < 3; ++i) t.push_back(reply72("BANKDEFF6912CERT0001"));
        scr1 = std::make_unique<zibol::test::CardReaderSim>(inst.root() + "/scr1", t);
        ASSERT_FALSE(scr1->device().empty());
        setenv("QRX_COM1", scr1->device().c_str(), 1);
    }));
    unsetenv("QRX_COM1");
    for (cv_tab2_s cv : {certificate("BANKGB56", "2912", "???1", 7, "AWAIT MT087"),
                         certificate("BANKGB56", "2912", "???2", 7, "AWAIT MT087"),
                         certificate("BANKDEFG", "2912", "???1", 7, "AWAIT MT087"),
                         certificate("BANKDEFG", "2912", "???2", 7, "AWAIT MT087"),
                         certificate("BANKDEFG", "2912", "OLD1", 3, "valid"),
                         certificate("BANKDEFF", "2912", "???1", 7, "AWAIT MT087"),
                         certificate("BANKGB57", "2912", "???1", 7, "AWAIT MT087"),
                         certificate("BANKDEFH", "2912", "???1", 7, "AWAIT MT087"),
                         certificate("OWNBDEFF", "2812", "C001", 3, "valid"),
                         certificate("OWNBGB2L", "2812", "C002", 3, "valid"),
                         certificate("OWNBDEFF", "3012", "C003", 3, "valid"),
                         certificate("OWNBDEFF", "2712", "C004", 9, "kept")})
        ASSERT_EQ(insert_cv(&cv), 0) << std::string(cv.cv_dest, 8);
    cv_tab2_s other = certificate("BANKDEFJ", "2912", "ROW1", 7, "AWAIT MT087");
    std::memcpy(other.cv_req_ref, "r003  ", 6);
    ASSERT_EQ(insert_cv(&other), 0);

    const std::string mt092 = fromNetwork(
        "092", "NET092",
        ":202:0042\r\n:203:0007\r\n:311:/CERTIFICATE BLACKLIST DISTRIBUTION/\r\n/TOTAL CV-IDS/5\r\n/NR CV-IDS/5\r\n"
        "OWNB????2912ABCD 2912\r\nREMOTUS3270112AB 2701\r\nREMOTUS3270112AB 2701\r\nBADENTRY2701ABCDX\r\n"
        "AFTERBAD27011234 2701\r\n-}");
    const std::string revoked = fromNetwork(
        "094", "NET094A",
        ":130:/20/REVOKED CERTIFICATES\r\n:312:THE FOLLOWING CERTIFICATES HAVE BEEN REVOKED:\r\n"
        "    REVOKDUS27015678  2701\r\nPLEASE UPDATE YOUR CERTIFICATE BLACKLIST AT THE\r\n-}");
    const std::string withoutHeader = fromNetwork(
        "094", "NET094B",
        ":312:THE FOLLOWING CERTIFICATES HAVE BEEN REVOKED:\r\n    NOTTAKEN27015678  2701\r\n-}");
    std::string cut = fromNetwork("094", "NET094C",
                                  ":130:/40/REVOKED CERTIFICATES\r\n:312:THE FOLLOWING CERTIFICATES:\r\n    CUTOFFUS2701");
    const std::vector<Stored> routed =
        handled({mt087("BANKGB56", "001", "999999"), mt087("BANKDEFG", "001", "000001"),
                 mt087("BANKDEFF", "002", "000001"),
                 fromNetwork("076", "NET076", "RCV/BANKGB57 EXP/2912 ERF/X12)\r\n-}"), mt092, revoked, withoutHeader, cut});
    const std::string diag = running.diagnosis();

    // An unknown reader: both pending rows go, the message carries the text.
    EXPECT_EQ(stored("BANKGB56", "2912", "???1").cv_dest[0], '\0');
    EXPECT_EQ(stored("BANKGB56", "2912", "???2").cv_dest[0], '\0');
    EXPECT_EQ(routed[0].ack.substr(0, 8), "QRX9106E") << routed[0].ack;
    EXPECT_NE(diag.find("QRX9104E"), std::string::npos);
    // A certificate that exists already: the pending rows go, it stays.
    EXPECT_EQ(stored("BANKDEFG", "2912", "???1").cv_dest[0], '\0');
    EXPECT_EQ(stored("BANKDEFG", "2912", "???2").cv_dest[0], '\0');
    EXPECT_EQ(stored("BANKDEFG", "2912", "OLD1").cv_status, 3);
    // A verified response completes the pending row.
    EXPECT_EQ(stored("BANKDEFF", "2912", "???1").cv_dest[0], '\0');
    const cv_tab2_s done = stored("BANKDEFF", "2912", "NEW1");
    ASSERT_EQ(std::string(done.cv_dest, 8), "BANKDEFF");
    EXPECT_STREQ(done.cv_status_text, "valid");
    EXPECT_EQ(std::string(done.cv_req_ref, 4), "l002");
    char today[7] = {};
    get_gm_date13(today);
    EXPECT_EQ(std::string(done.cv_date, 6), today);
    // Version 002 lies between the lists' 001 and 003: list 1 keeps its own.
    rdr_tab1_s row{};
    std::memcpy(row.rdr_name, "SCR1    ", 8);
    ASSERT_EQ(get_rdr_1(&row), 0);
    EXPECT_EQ(std::string(row.rdr_cv_data + 320, 3), "001");
    EXPECT_EQ(std::string(row.rdr_cv_data, 20), "BANKDEFF6912CERT0001");
    EXPECT_EQ(std::string(row.rdr_cv_data + 643, 3), "002");
    EXPECT_EQ(std::string(row.rdr_cv_data + 323, 20), "BANKDEFF6912CERT0002");

    // Without "VER/" the reader verifies with command 51 and the list of
    // version 000 becomes list 1.
    handled({mt087("BANKDEFH", nullptr, "000001")});
    const cv_tab2_s plain = stored("BANKDEFH", "2912", "NEW3");
    EXPECT_STREQ(plain.cv_status_text, "valid") << running.diagnosis();
    EXPECT_EQ(std::string(plain.cv_req_ref, 4), "l000");
    ASSERT_EQ(get_rdr_1(&row), 0);
    EXPECT_EQ(std::string(row.rdr_cv_data + 320, 3), "000");
    EXPECT_EQ(std::string(row.rdr_cv_data, 20), "BANKDEFF6912CERT0000");

    // Without a pending row (9149) the row of the identification the reader
    // returned becomes valid, local and of the message's version.
    handled({mt087("BANKDEFJ", "001", "000001")});
    const cv_tab2_s returned = stored("BANKDEFJ", "2912", "ROW1");
    EXPECT_STREQ(returned.cv_status_text, "valid") << running.diagnosis();
    EXPECT_EQ(std::string(returned.cv_req_ref, 4), "l001");
    EXPECT_NE(running.diagnosis().find("QRX9149"), std::string::npos);

    // MT 076: the pending row failed, with the network's code.
    const cv_tab2_s failed = stored("BANKGB57", "2912", "???1");
    EXPECT_EQ(failed.cv_status, 4);
    EXPECT_STREQ(failed.cv_status_text, "ERROR CODE FROM SWIFT: ERF/X see TPZ9111E ");
    EXPECT_NE(diag.find("QRX9111E: The network refused the certificate request for BANKGB57 with the error code X."),
              std::string::npos);
    EXPECT_EQ(routed[3].ack.substr(0, 8), "QRX9111E");

    // MT 092: the own bank's certificates at or below the entry, except
    // status 9; another bank's certificate once; the list stops at the entry
    // without its blank.
    EXPECT_STREQ(stored("OWNBDEFF", "2812", "C001").cv_status_text, "blacklisted");
    EXPECT_STREQ(stored("OWNBGB2L", "2812", "C002").cv_status_text, "blacklisted");
    EXPECT_STREQ(stored("OWNBDEFF", "3012", "C003").cv_status_text, "valid");
    EXPECT_STREQ(stored("OWNBDEFF", "2712", "C004").cv_status_text, "kept");
    const cv_tab2_s remote = stored("REMOTUS3", "2701", "12AB");
    EXPECT_STREQ(remote.cv_status_text, "blacklisted");
    EXPECT_EQ(std::string(remote.cv_req_ref, 6), "remote");
    EXPECT_EQ(count(diag, "QRX9174I: The blacklisted certificate REMOTUS3"), 1u);
    EXPECT_EQ(count(diag, "QRX9175I: The blacklisted certificate REMOTUS3"), 1u);
    EXPECT_EQ(stored("AFTERBAD", "2701", "1234").cv_dest[0], '\0');
    use_tab1_s tab1{};
    ASSERT_EQ(get_tab1_1(&tab1), 0);
    EXPECT_EQ(std::string(tab1.blacklist_val_1, 4), "0007");
    EXPECT_EQ(std::string(tab1.blacklist_val_2, 4), "0042");
    EXPECT_EQ(std::string(tab1.blacklist_date, 8), std::string("20") + today);
    // MT 094: the revoked certificate; none without the header line or from
    // an entry the text cuts off.
    EXPECT_STREQ(stored("REVOKDUS", "2701", "5678").cv_status_text, "blacklisted");
    EXPECT_EQ(stored("NOTTAKEN", "2701", "5678").cv_dest[0], '\0');
    EXPECT_EQ(routed[7].text, cut);
    for (const Stored& m : routed) EXPECT_EQ(m.route.substr(0, 8), "QRXCUSE ");
    EXPECT_TRUE(waitUntil(
        [&] {
            size_t n = 0;
            for (const std::string& t : userLog()) n += t.find("CV blacklist processed (MT 092)") != std::string::npos;
            return n == 3;
        },
        30s))
        << "one for the MT 092 and one for each MT 094 that held a list " << userLog().size();
}

// The queue lists of the terminals of the sample: the FIN terminals
// JUXZIBOLXXXX, BANKDEFFAXXX and BANKDEFFCXXX get the queues the background
// work needs; BANKDEFFC's application reads the send queue USESEND first and
// has a sixth queue of three characters, BANKDEFFA's one of eight.
std::string backgroundQueues(rdx::Connection& c) {
    std::string record;
    int32_t row = 0;
    {
        rdx::Statement read(c, "SELECT ROWNO, RECORD FROM PRODUCTS ORDER BY ROWNO");
        if (read.open() != 0) return "PRODUCTS";
        while (read.fetch() == 0) {
            std::string r;
            int32_t n = 0;
            if (read.column(1, &n) != 0 || read.columnBlob(2, &r) != 0) return "PRODUCTS row";
            if (r.size() > offsetof(BTProductRec, purposeName) + 10 &&
                r.compare(offsetof(BTProductRec, purposeName), std::strlen(BT_PURPOSE_ZBASE), BT_PURPOSE_ZBASE) == 0) {
                record = r;
                row = n;
            }
        }
        read.close();
    }
    if (record.size() < offsetof(BTProductRec, area) + 4 * sizeof(bstr_tidq)) return "no base record";
    auto set = [&](int tid, int position, const char* name) {
        char* q = record.data() + offsetof(BTProductRec, area) + tid * sizeof(bstr_tidq) + position * 9;
        std::memset(q, 0, 9);
        std::memcpy(q, name, std::strlen(name));
    };
    for (int tid : {0, 1, 3}) {
        set(tid, 7, "LTOUT");
        set(tid, 10, "LTERR");
    }
    set(3, 1, "USESEND");
    set(3, 4, "BGA");
    set(1, 4, "BGQUEUE8");
    rdx::Statement write(c, "UPDATE PRODUCTS SET RECORD = ? WHERE ROWNO = ?");
    write.bindBlob(1, record);
    write.bindInt32(2, row);
    if (int32_t rc = write.execute(); rc != 0) return "PRODUCTS " + std::to_string(rc);
    return "";
}

class BackgroundAuth : public Bke {
protected:
    void SetUp() override {
        Bke::SetUp();
        fillMore = backgroundQueues;
    }
};

// The LTs of TPZ_AUTH_BACKGROUND: the messages of their FIN application's
// queues get their MAC trailer and go on; one whose authentication fails
// stays in its queue with the answer in ack; a type that is not
// authenticated goes on as it is. An LT without FIN application is passed
// over; the sixth queue is read with its X; with every queue empty a round
// makes one pass.
TEST_F(BackgroundAuth, MessagesOfTheLtsQueues) {
    const unsigned char key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    ASSERT_NO_FATAL_FAILURE(startBatch({"TPZ_AUTH_BACKGROUND=BANKDEFFA,BANKDEFFB,BANKDEFFC"}, [&] {
        storeRecord("BANKGB2L", [&](auth_sxxx& r) {
            r.snd_keys[0] = slotWith(key, "B0", "200101", "KCVBG001", BK_ACTIVE);
            r.rcv_keys[0] = r.snd_keys[0];
        });
    }));
    auto fin = [](const char* type, const char* to, const char* reference) {
        return std::string("{1:F01BANKDEFFCXXX0000000000}{2:I") + type + to + "XXXXN}{4:\r\n:20:" + reference +
               "\r\n:32A:261219EUR100,\r\n-}";
    };
    const std::string good = put("USESEND", fin("202", "BANKGB2L", "BGAUTH1"));
    const std::string noKey = put("USESEND", fin("202", "BANKGB99", "BGAUTH2"));
    const std::string plain = put("USESEND", fin("950", "BANKGB2L", "BGAUTH3"));
    ASSERT_TRUE(waitUntil([&] { return queueRows("API_OUT").size() == 2; }, 60s)) << running.diagnosis();
    std::string authenticated, untouched;
    for (const Stored& m : queueRows("API_OUT")) {
        if (m.mrn == good) authenticated = m.text;
        if (m.mrn == plain) untouched = m.text;
    }
    EXPECT_NE(authenticated.find("{MAC:"), std::string::npos) << authenticated << running.diagnosis();
    EXPECT_EQ(untouched, fin("950", "BANKGB2L", "BGAUTH3"));
    // The failed one waits in its queue, not in use, with the answer.
    const std::vector<Stored> kept = queueRows("USESEND");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].mrn, noKey);
    EXPECT_EQ(kept[0].text, fin("202", "BANKGB99", "BGAUTH2"));
    EXPECT_NE(kept[0].ack.find_first_not_of(' '), std::string::npos) << "the answer in ack";
    EXPECT_NE(running.diagnosis().find("QRX9165E: The background authentication of the message " + noKey +
                                       " in the queue USESEND failed"),
              std::string::npos);
    // The sixth queues, and one pass per idle round.
    const size_t seen = count(traceFile(), "round");
    ASSERT_TRUE(waitUntil([&] { return count(traceFile(), "round") >= seen + 3; }, 30s)) << logs();
    EXPECT_FALSE(reads("BGQUEUEX").empty());
    EXPECT_FALSE(reads("BGAX").empty());
    const std::vector<TraceEntry> all = traceEntries(traceFile());
    std::vector<size_t> rounds;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].bytes.find("round") != std::string::npos) rounds.push_back(i);
    ASSERT_GE(rounds.size(), 3u);
    size_t passes = 0;
    for (size_t i = rounds[rounds.size() - 3]; i < rounds[rounds.size() - 2]; ++i)
        passes += all[i].bytes.find("getnext") != std::string::npos && all[i].bytes.find("BGAX ") != std::string::npos;
    EXPECT_EQ(passes, 1u);

    // A backlog: six messages and the failed one, which a new run reads
    // again, waiting when the process starts: four passes of one message
    // each in the first round, three and one that finds none in the second,
    // one in the idle round after.
    std::string out;
    ASSERT_EQ(running.run("usebstop", {}, &out), 0) << out;
    ASSERT_EQ(exitOf(*batch), 0);
    for (int i = 0; i < 6; ++i) put("USESEND", fin("950", "BANKGB2L", ("BGMORE" + std::to_string(i)).c_str()));
    std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
    batch = std::make_unique<Child>(RunningInstance::program("usebtch"), std::vector<std::string>{},
                                    std::vector<std::string>{"TPZ_AUTH_BACKGROUND=BANKDEFFA,BANKDEFFB,BANKDEFFC"});
    ASSERT_TRUE(waitUntil([&] { return queueRows("API_OUT").size() == 8; }, 60s)) << running.diagnosis();
    ASSERT_TRUE(waitUntil([&] { return count(traceFile(), "round") >= 4; }, 30s));
    const std::vector<TraceEntry> second = traceEntries(traceFile());
    std::vector<size_t> perRound;
    for (const TraceEntry& e : second) {
        if (e.bytes.find("round") != std::string::npos) perRound.push_back(0);
        if (!perRound.empty() && e.bytes.find("getnext") != std::string::npos &&
            e.bytes.find("BGAX ") != std::string::npos)
            ++perRound.back();
    }
    ASSERT_GE(perRound.size(), 3u);
    EXPECT_EQ(perRound[0], 4u);
    EXPECT_EQ(perRound[1], 4u);
    EXPECT_EQ(perRound[2], 1u);
    EXPECT_EQ(queueRows("USESEND").size(), 1u) << "the failed one stays";
}

}  // namespace
