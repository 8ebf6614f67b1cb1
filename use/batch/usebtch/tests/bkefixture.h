// The fixture of the tests of the message queue's handlers: one running
// instance, one run of the batch process, the own destination BANKDEFF with
// its reader SCR1, key records and messages of correspondents made with the
// request library's builders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "batchfixture.h"
#include "keyrec/auth_sxxx.h"
#include "usereqs/bkequeue.h"
#include "usereqs/codepage.h"
#include "usereqs/csmbuild.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keys.h"
#include "usetabls/certs.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"

namespace batchtest {

constexpr char kOwn[] = "BANKDEFF";

// A message of the correspondent cor to this side (or to the LT to): the
// header and the builder's CSM.
inline std::string fromCorrespondent(const char* cor, const char* type, const char* reference, const char* related,
                                     const std::function<void(apdu01tx_s&)>& body, const char* to = "BANKDEFFXXXX") {
    dest_tab1_s row{};
    std::memcpy(row.dest, cor, 8);
    std::memcpy(row.dest_2, cor, 8);
    std::memcpy(row.emitting_lt, (std::string(cor) + "AXXX").c_str(), 12);
    row.priority = 'N';
    row.deliv_notif = '2';
    std::memcpy(row.obsol_period, "020", 3);
    static apdu01tx_s area;
    std::memset(&area, 0, sizeof area);
    build_hdr(&row, to, type, reference, related, &area);
    body(area);
    return std::string(area.text, static_cast<size_t>(area.length - 4));
}

// The output message that the network delivers for the input message text:
// the basic header names the receiving LT, the application header the
// sending LT behind the input time and date.
inline std::string toOutput(const std::string& input) {
    const size_t body = input.find("}{4:");
    if (input.compare(0, 6, "{1:F01") != 0 || body == std::string::npos || input.size() < 48) return input;
    const std::string sender = input.substr(6, 12), receiver = input.substr(36, 12), type = input.substr(33, 3);
    return "{1:F01" + receiver + "0000000000}{2:O" + type + "1200261219" + sender + "0000000000" + "2612191200N" +
           input.substr(body);
}

// The message queue's handlers on an instance that Bke owns or that the
// tests of a program share (SharedBke).
class BkeCore : public BatchCore {
protected:
    using BatchCore::BatchCore;
    // Starts the instance the test runs on (or readies the shared one for it).
    virtual void startInstance() { ASSERT_EQ(running.start(options(false)), ""); }
    void startBatch(const std::vector<std::string>& env = {}, const std::function<void()>& rows = {}) {
        ASSERT_NO_FATAL_FAILURE(startInstance());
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
        // The destination row of the own KMA, from which the answers leave.
        dest_tab1_s dest{};
        std::memcpy(dest.dest, kOwn, 8);
        std::memcpy(dest.dest_2, kOwn, 8);
        std::memcpy(dest.emitting_lt, "BANKDEFFAXXX", 12);
        std::memcpy(dest.rdr_nick, "SCR1    ", 8);
        dest.priority = 'N';
        dest.deliv_notif = '2';
        std::memcpy(dest.obsol_period, "020", 3);
        ASSERT_EQ(insert_dest(&dest), 0);
        if (rows) rows();
        batch = std::make_unique<Child>(RunningInstance::program("usebtch"), std::vector<std::string>{}, env);
        ASSERT_TRUE(waitUntil([&] { return traceFile().find("start10") != std::string::npos; }, 60s)) << logs();
    }
    void TearDown() override {
        if (batch) {
            std::string out;
            EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
            EXPECT_EQ(exitOf(*batch), 0) << diagnosis();
            EXPECT_EQ(diagnosis().find("Abend code"), std::string::npos) << diagnosis();
        }
        dbm_close(1);
        term_use_sql();
        BatchCore::TearDown();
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
    // A bilateral key slot whose key is clear, stored as the key records hold
    // it (enciphered under the working key with its check value).
    static auth_key_slot slotWith(const unsigned char* clear, const char* id, const char* effective, const char* kcv,
                                  int16_t status) {
        auth_key_slot s{};
        unsigned char working[16];
        char stkKcv[8];
        EXPECT_EQ(tpz_working_key(working, stkKcv), 0);
        unsigned char kcvEbcdic[8];
        mematoe(kcvEbcdic, kcv, 8);
        fjkst1(working, kcvEbcdic, clear, s.key);
        s.key_size = 32;
        std::memcpy(s.key_id, id, 2);
        std::memcpy(s.eff_date, effective, 6);
        std::memcpy(s.kcv, kcv, 8);
        std::memcpy(s.end_date, "991231", 6);
        s.status = status;
        return s;
    }
    // The answers in the send queue's target whose text holds what.
    std::vector<Stored> answers(const std::string& what) {
        std::vector<Stored> out;
        for (const Stored& m : queueRows("API_OUT"))
            if (m.text.find(what) != std::string::npos) out.push_back(m);
        return out;
    }
    std::unique_ptr<Child> batch;
};

// An instance of the test's own.
class Bke : protected OwnInstance, public BkeCore {
protected:
    Bke() : BkeCore(ownInst, ownRunning) {}
};

class SharedBke : public BkeCore {
protected:
    SharedBke() : BkeCore(*sharedRun().inst, *sharedRun().running) {}
    static void TearDownTestSuite() { stopSharedRun(); }
    void startInstance() override { readyShared(); }
    // The card reader folders of the test before go before the test makes its own.
    void SetUp() override {
        BkeCore::SetUp();
        for (const char* folder : {"/scr1", "/scr2"}) std::filesystem::remove_all(inst.root() + folder);
    }
    void TearDown() override {
        BkeCore::TearDown();
        unsetenv("QRX_COM1");
        unsetenv("QRX_COM2");
    }
};


// The hexadecimal text of the stored form of a key.
inline std::string storedHex(const auth_key_slot& slot) {
    std::string key;
    for (unsigned char c : slot.key) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", c);
        key += h;
    }
    return key;
}

// The queue that holds the message with the MRN, or "".
inline std::string queueOf(const std::string& mrn) {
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

inline cv_tab2_s certificate(const char* owner, const char* id1, const char* id2, int16_t status, const char* text) {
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
inline cv_tab2_s stored(const char* owner, const char* id1, const char* id2) {
    cv_tab2_s cv{};
    std::memcpy(cv.cv_dest, owner, 8);
    std::memcpy(cv.cv_id_1, id1, 4);
    std::memcpy(cv.cv_id_2, id2, 4);
    if (get_cv_1(&cv) != 0) std::memset(cv.cv_dest, 0, sizeof cv.cv_dest);
    return cv;
}

// The user log records of the batch process's actions above 80: user, action
// code and text of each.
inline std::vector<std::string> userLog() {
    std::vector<std::string> rows;
    rdx::Connection c;
    if (rdx::Connection::open("QRXLOGDB", &c) != 0) return rows;
    {
        rdx::Statement s(c, "SELECT USERID || ' ' || ACTION || ' ' || TEXT FROM QRXUALOF");
        if (s.open() == 0) {
            std::string t;
            while (s.fetch() == 0) rows.push_back((s.columnText(1, &t), t));
            s.close();
        }
    }
    c.close();
    return rows;
}

}  // namespace batchtest
