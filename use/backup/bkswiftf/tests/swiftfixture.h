// What the tests of SWIFT key data files share: a fresh control database with
// an STK and the test's key records, keys as the store keeps them, the files
// read back, and the run driven through the router with a recording callback.
// Included once by each test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "authkydb/authkydb.h"
#include "bkrouter/bkrouter.h"
#include "bkswiftf/bkswiftf.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bkkeys.h"
#include "keyrec_testing.h"
#include "recorder.h"
#include "usereqs/dates.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keysettings.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"

// The user log entries of the run, taken in place of the log server's queue
// (this definition comes before the log library's for every caller).
std::vector<std::pair<int, std::string>> userLogEntries;
int userlog(int actionIndex, const char*, const char*, const char*, const char* text) {
    userLogEntries.emplace_back(actionIndex, text);
    return 0;
}

namespace swifttest {

namespace fs = std::filesystem;
using Codes = std::vector<uint32_t>;

const unsigned char kStk[16] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                0x31, 0x75, 0xB9, 0xFD, 0x20, 0x64, 0xA8, 0xEC};

std::string hexOf(const unsigned char* key) {
    char hex[33] = {};
    short n = 0;
    trans_to_rdr(key, 16, hex, &n);
    return hex;
}

std::string kcvOf(const unsigned char* clear) {
    char kcv[9] = {};
    gen_bk_kcv(hexOf(clear).c_str(), 32, kcv);
    return std::string(kcv, 8);
}

// A key exchanged by the key exchange protocol, stored as the store keeps it.
void bkeSlot(auth_key_slot* s, unsigned char seed, const char* eff, int16_t status, char direction = '1') {
    std::memset(s, 0, sizeof *s);
    unsigned char clear[16];
    for (int i = 0; i < 16; ++i) clear[i] = static_cast<unsigned char>(seed + 11 * i);
    const std::string kcv = kcvOf(clear);
    std::memcpy(s->key, clear, 16);
    fCipherKey(0, kStk, kcv.c_str(), s->key);
    s->key_size = 32;
    s->key_id[0] = 'B';
    s->key_id[1] = direction;
    std::memcpy(s->eff_date, eff, 6);
    std::memcpy(s->kcv, kcv.data(), 8);
    std::memcpy(s->end_date, "991231", 6);
    s->status = status;
}

// A manually entered key: kept under the storage key; single length with a zero second half.
void manualSlot(auth_key_slot* s, const unsigned char* clear, int16_t keySize, const char* eff) {
    std::memset(s, 0, sizeof *s);
    std::memcpy(s->key, clear, 16);
    fCipherKey(1, kStk, nullptr, s->key);
    s->key_size = keySize;
    s->key_id[0] = 'M';
    s->key_id[1] = '2';
    std::memcpy(s->eff_date, eff, 6);
    std::memcpy(s->kcv, "        ", 8);
    std::memcpy(s->end_date, "991231", 6);
}

// A record of the KMA without keys and without an approved pre-agreement.
auth_sxxx bare(const char* own, const char* cor, const char* kma) {
    auth_sxxx r = keyrectest::makeRecord(own, cor);
    std::memset(r.snd_keys, 0, sizeof r.snd_keys);
    std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    std::memset(r.kma_usr, 0, sizeof r.kma_usr);
    std::strcpy(r.kma_usr, kma);
    r.preag_state = 0;
    std::memset(r.val_pr, 0, sizeof r.val_pr);
    std::memset(r.exclusion_val, 0, sizeof r.exclusion_val);
    r.exclusion_val[0] = 2;
    std::memset(r.start_date_val, 0, sizeof r.start_date_val);
    std::memset(r.end_date_val, 0, sizeof r.end_date_val);
    return r;
}

// An approved pre-agreement of 12 months with the time 1230.
void approve(auth_sxxx* r) {
    r->preag_state = 2;
    std::memcpy(r->val_pr, "1\x0C\x00" "240315\x00" "1230\x00\x01\x00", 17);
}

struct Volume {
    std::string bytes;
    std::string at(size_t from, size_t n) const { return bytes.substr(from, n); }
    size_t records() const { return bytes.size() / 412; }
    std::string record(size_t i) const { return bytes.substr(412 * i, 412); }
};

Volume readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Volume{std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

// The MAC of the data records (all records after each volume's header).
std::string macOf(const std::vector<Volume>& volumes) {
    fjkmacBreak();
    fjkmacInit(reinterpret_cast<const char*>(kStk), 16);
    for (const Volume& v : volumes)
        for (size_t i = 1; i < v.records(); ++i) fjkmacNext(v.record(i).data(), 412);
    char mac[8];
    if (fjkmacEnd(mac) != 0) return "none";
    return std::string(mac, 8);
}

class SwiftStore : public keyrectest::Database {
protected:
    void SetUp() override {
        keyrectest::Database::SetUp();
        ASSERT_EQ(init_use_sql(), 0);
        ASSERT_EQ(dbm_init(1), 0);
        bktest::reset();
        userLogEntries.clear();
        dir = inst.root() + "/backup";
        fs::create_directories(dir);
        log = inst.root() + "/tpzbare.log";
    }
    void TearDown() override {
        unsetenv("QRX_REMOVABLE_MEDIA");
        term_use_sql();
        keyrectest::Database::TearDown();
    }

    void storeStk() {
        use_tab1_s row{};
        const unsigned char zeros[16] = {};
        unsigned char storage[8];
        tpz_storage_key(storage);
        fjkst1(zeros, storage, kStk, row.stk);
        std::memcpy(row.stk_kcv, "89ABCDEF", 8);
        ASSERT_EQ(insert_tab1(&row), 0);
    }
    void add(auth_sxxx r) { ASSERT_EQ(dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1), 0) << r.own_dest << r.cor_dest; }

    uint32_t backup(BACKFORMAT format, const char* kma, int complete, const std::string& file,
                    BACK_RESP_FN resp = bktest::respond) {
        back_bswift_aut_s selection{};
        std::strcpy(selection.kma, kma);
        selection.complete = complete;
        return Backup(format, file.c_str(), log.c_str(), "operator", bktest::logLine, resp, &selection, "msgcatmain");
    }
    // The options of a restore: migrate, approved, 6 and 6 months, bi-directional by the own bank.
    static back_rswift_aut_s migrateOptions() {
        back_rswift_aut_s o{};
        o.preag.approved = 1;
        o.key_direction = '2';
        o.own_period = 6;
        o.cor_period = 6;
        o.mode = 1;
        return o;
    }
    uint32_t restore(const std::string& file, void* options, RESTFORMAT type = REST_SWAUT2,
                     BACK_RESP_FN resp = bktest::respond) {
        return Restore(file.c_str(), log.c_str(), "restorer", &type, bktest::logLine, resp, options, nullptr,
                       "msgcatmain");
    }
    // The stored record of the pair; version_flag 0 when there is none.
    auth_sxxx stored(const char* own, const char* cor) {
        auth_sxxx r{};
        std::memcpy(r.own_dest, own, 8);
        std::memcpy(r.cor_dest, cor, 8);
        if (dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 2, DBM_EQUAL) != 0) r = auth_sxxx{};
        return r;
    }
    int64_t records() { return count("SELECT COUNT(*) FROM QRXXAUTK"); }
    bool logged(const std::string& part) {
        for (const auto& l : bktest::logged())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    uint32_t dataOf(uint32_t code) {
        for (const auto& s : bktest::sent())
            if (s.code == code) return static_cast<uint32_t>(s.data);
        return 0xFFFFFFFF;
    }
    // The data record of the pair in the file (empty when it is not there).
    static std::string recordOf(const Volume& v, const std::string& pair) {
        for (size_t i = 1; i < v.records(); ++i)
            if (v.record(i).substr(0, 16) == pair) return v.record(i);
        return "";
    }

    std::string dir, log;
};

}  // namespace swifttest
