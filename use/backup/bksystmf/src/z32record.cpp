// Own-system records field by field. Text fields shorter than their space end
// with a NUL and leave the rest of the space blank; numbers are decimal text;
// keys stay as the store keeps them, re-protected only when the restoring
// installation's STK differs from the writing one's.
#include "z32record.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basetool/wipe.h"
#include "bkutilty/bkkeys.h"
#include "bkutilty/bklog.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"
#include "usereqs/dates.h"

namespace bksys {

namespace {

using bkrec::Preag;

constexpr int kSlotSize = 42;
constexpr int32_t kSlotFailed = 309;

void putText(unsigned char* out, const char* field, size_t width) {
    const size_t n = strnlen(field, width);
    std::memcpy(out, field, n);
    if (n < width) out[n] = '\0';
}

// A text of the file into a field of size bytes: up to its NUL, at most width characters.
void getText(char* field, size_t size, const unsigned char* in, size_t width) {
    std::memset(field, 0, size);
    const size_t n = strnlen(reinterpret_cast<const char*>(in), width);
    std::memcpy(field, in, n < size ? n : size);
}

// A date or time of the file: blanks become zero bytes.
void getDate(char* field, size_t size, const unsigned char* in, size_t width) {
    getText(field, size, in, width);
    bool blank = true;
    for (size_t i = 0; i < width && i < size; ++i) blank = blank && (field[i] == ' ' || field[i] == '\0');
    if (blank) std::memset(field, 0, size);
}

bool digits(unsigned char* out, int width, int32_t value) {
    return value >= 0 && fNumber2String(value, 10, width, reinterpret_cast<char*>(out)) == 0;
}

bool number(const unsigned char* in, int width, uint32_t maximum, uint32_t* value) {
    return fString2Number(reinterpret_cast<const char*>(in), width, 10, maximum, value) == 0;
}

bool usable(int16_t status) {
    switch (status) {
        case 0: case 4: case 6: case 7: case 13: return true;
        default: return false;
    }
}

bool withoutDate(int16_t status) { return status == 2 || status == 9 || status == 11 || status == 12; }

void putSlot(unsigned char* out, const auth_key_slot& s, const unsigned char* stk, const char* direction, int n,
             const char* prefix, BACK_RESP_FN resp) {
    std::memcpy(out, s.key, 16);
    if (!digits(out + 16, 2, s.key_size)) fLogWriteMsg(resp, 6012, BACK_ERROR, 0, prefix, direction, n);
    if (s.status < 0 || s.status > 99) {
        fLogWriteMsg(resp, 6013, BACK_ERROR, 0, prefix, direction, n);
        return;
    }
    out[18] = static_cast<unsigned char>(s.key_id[0]);
    out[19] = static_cast<unsigned char>(s.key_id[1]);
    std::memcpy(out + 20, s.eff_date, 6);
    std::memcpy(out + 26, s.kcv, 8);
    const bool manual = s.key_id[0] == 'M';
    if (s.status != 0 || s.key_size == 0 || fCheckKey(manual ? 1 : 0, stk, s.kcv, s.key) == 1)
        std::memcpy(out + 34, s.end_date, 6);
    else
        fLogWriteMsg(resp, 6159, BACK_WARNING, 0, prefix, std::string(s.kcv, 8).c_str(), direction, n);
    if (s.status < 10) {
        out[40] = static_cast<unsigned char>('0' + s.status);
        out[41] = '\0';
    } else {
        digits(out + 40, 2, s.status);
    }
}

bool putDigit(unsigned char* out, int16_t value, uint32_t message, const char* prefix, BACK_RESP_FN resp) {
    if (value >= 0 && value <= 9) {
        *out = static_cast<unsigned char>('0' + value);
        return true;
    }
    fLogWriteMsg(resp, message, BACK_ERROR, 0, prefix);
    *out = '0';
    return false;
}

bool putPreag(unsigned char* out, const Preag& p, const char* prefix, BACK_RESP_FN resp) {
    out[0] = static_cast<unsigned char>(p.type);
    if (!digits(out + 1, 5, p.ownPeriod)) {
        fLogWriteMsg(resp, 6014, BACK_ERROR, 0, prefix);
        std::memcpy(out + 1, "00000", 5);
    }
    std::memcpy(out + 6, p.date, 6);
    std::memcpy(out + 12, p.time, 4);
    putDigit(out + 16, p.autoStart, 6016, prefix, resp);
    out[17] = static_cast<unsigned char>(p.techno);
    putDigit(out + 18, p.mt960, 6017, prefix, resp);
    const bool distribute = putDigit(out + 19, p.distribute, 6018, prefix, resp);
    out[20] = static_cast<unsigned char>(p.exclusion);
    if (!digits(out + 21, 5, p.corPeriod)) {
        fLogWriteMsg(resp, 6015, BACK_ERROR, 0, prefix);
        std::memcpy(out + 21, "00000", 5);
    }
    std::memcpy(out + 26, p.start, 8);
    std::memcpy(out + 34, p.end, 8);
    return distribute;
}

void putCounter(unsigned char* out, int32_t value, const char* name, const char* prefix, BACK_RESP_FN resp) {
    if (digits(out, 6, value)) return;
    fLogWriteMsg(resp, 6010, BACK_ERROR, 0, prefix, name);
    std::memcpy(out, "000000", 6);
}

// A KMA of the file: 11 characters, or the 8 after a leading blank; no trailing blanks.
void getKma(char* field, const unsigned char* in) {
    std::memset(field, 0, 12);
    if (in[0] == ' ') std::memcpy(field, in + 3, 8);
    else std::memcpy(field, in, 11);
    for (int i = 10; i >= 0 && (field[i] == ' ' || field[i] == '\0'); --i) field[i] = '\0';
}

void checkKma(char* kma, const char* address, const char* name, uint32_t invalid, uint32_t bank, const char* prefix,
              BACK_RESP_FN resp) {
    char copy[12];
    std::memcpy(copy, kma, 12);
    if (fCheckKMA(copy) != 1) fLogWriteMsg(resp, invalid, BACK_ERROR, 0, prefix, name, kma);
    else if (std::strncmp(kma, address, 4) != 0) fLogWriteMsg(resp, bank, BACK_ERROR, 0, prefix, kma, address);
}

void getPreag(Preag& p, const unsigned char* in, const char* prefix, BACK_RESP_FN resp) {
    std::memset(&p, 0, sizeof p);
    p.type = static_cast<char>(in[0]);
    uint32_t v = 0;
    if (!number(in + 1, 5, 100, &v)) {
        fLogWriteMsg(resp, 6045, BACK_ERROR, 0, prefix);
        v = 6;
    }
    p.ownPeriod = static_cast<int16_t>(v);
    getDate(p.date, sizeof p.date, in + 6, 6);
    if (p.date[0] != '\0' && fCheckDate(p.date) != 1) fLogWriteMsg(resp, 6044, BACK_ERROR, 0, prefix, p.date);
    getDate(p.time, sizeof p.time, in + 12, 4);
    auto flag = [&](unsigned char c, uint32_t message) -> int16_t {
        if (c == '0' || c == '1') return static_cast<int16_t>(c - '0');
        fLogWriteMsg(resp, message, BACK_ERROR, 0, prefix);
        return 0;
    };
    p.autoStart = flag(in[16], 6047);
    p.techno = static_cast<int16_t>(in[17]);
    p.mt960 = flag(in[18], 6048);
    p.distribute = flag(in[19], 6049);
    p.exclusion = static_cast<int16_t>(in[20]);
    if (!number(in + 21, 5, 100, &v)) {
        fLogWriteMsg(resp, 6046, BACK_ERROR, 0, prefix);
        v = 6;
    }
    p.corPeriod = static_cast<int16_t>(v);
    getDate(p.start, sizeof p.start, in + 26, 8);
    getDate(p.end, sizeof p.end, in + 34, 8);
}

// One slot of the file into s; 0 or kSlotFailed.
int32_t getSlot(const unsigned char* f, auth_key_slot& s, const KeyContext& keys, const char* direction, int n,
                int months, const char* prefix, BACK_RESP_FN resp) {
    std::memset(&s, 0, sizeof s);
    if (f[16] == '0' && f[17] == '0') return 0;
    uint32_t length = 0;
    if (!number(f + 16, 2, 32, &length) || (length != 16 && length != 32)) {
        fLogWriteMsg(resp, 6053, BACK_ERROR, 0, prefix, direction, n);
        return kSlotFailed;
    }
    uint32_t status = 0;
    if (!number(f + 40, f[41] == '\0' ? 1 : 2, 99, &status)) {
        fLogWriteMsg(resp, 6054, BACK_ERROR, 0, prefix, direction, n);
        return kSlotFailed;
    }
    s.status = static_cast<int16_t>(status);
    const char origin = static_cast<char>(f[18]), keyDirection = static_cast<char>(f[19]);
    const std::string eff(reinterpret_cast<const char*>(f + 20), 6), kcv(reinterpret_cast<const char*>(f + 26), 8);
    uint32_t failure = 0;
    if (origin != 'B' && origin != 'M') failure = 6057;
    else if (keyDirection < '0' || keyDirection > '3') failure = 6058;
    else if (!withoutDate(s.status) && fCheckDate(eff.c_str()) != 1) failure = 6059;
    else if (const int32_t kcvRc = fCheckKCV(kcv.c_str()); kcvRc != 0 && !(origin == 'M' && kcvRc == BK_RC_NOT_HEX))
        failure = 6060;  // a manual key may carry a blank check value, as its entry leaves it: it is never tested
    if (failure != 0) {
        fLogWriteMsg(resp, failure, BACK_ERROR, 0, prefix, direction, n);
        std::memset(&s, 0, sizeof s);
        return kSlotFailed;
    }
    s.key_size = static_cast<int16_t>(length);
    s.key_id[0] = origin;
    s.key_id[1] = keyDirection;
    std::memcpy(s.eff_date, eff.data(), 6);
    std::memcpy(s.kcv, kcv.data(), 8);
    std::memcpy(s.key, f, 16);
    const int32_t mode = origin == 'M' ? 1 : 0;
    if (origin == 'M' && keys.carried) {
        fCipherKey(0, keys.fileStk, kManualCarrier, s.key);
        fCipherKey(1, keys.stk, nullptr, s.key);
    } else if (keys.stkDiffers && usable(s.status)) {
        fCipherKey(mode, keys.fileStk, kcv.c_str(), s.key);
        fCipherKey(mode, keys.stk, kcv.c_str(), s.key);
    }
    if (s.status == 0 && (keys.stkDiffers || origin == 'B') && fCheckKey(mode, keys.stk, s.kcv, s.key) != 1) {
        fLogWriteMsg(resp, 6055, BACK_ERROR, 0, prefix, kcv.c_str(), direction, n);
        return kSlotFailed;
    }
    getDate(s.end_date, sizeof s.end_date, f + 34, 6);
    if (fCheckDate(std::string(s.end_date, 6).c_str()) != 1 && !withoutDate(s.status)) {
        const std::string bad(s.end_date, strnlen(s.end_date, 6));
        char end[7] = {};
        get_new_date(eff.c_str(), months, end);
        std::memcpy(s.end_date, end, 6);
        fLogWriteMsg(resp, 6056, BACK_ERROR, 0, prefix, direction, n, bad.c_str());
    }
    return 0;
}

int32_t getSlots(const unsigned char* f, auth_key_slot* slots, int direction, const KeyContext& keys, int months,
                 const char* prefix, BACK_RESP_FN resp) {
    const char* name = direction == 1 ? "send" : "receive";
    for (int i = 0; i < 3; ++i)
        if (getSlot(f + i * kSlotSize, slots[i], keys, name, i + 1, months, prefix, resp) != 0) return kSlotFailed;
    fCheckKeyDates(prefix, direction, &slots[0], &slots[1], &slots[2], resp);
    return fCheck4FutureKeys(prefix, direction, &slots[0], &slots[1], &slots[2], resp);
}

// The pre-agreement state from the two pre-agreements (each checked against
// the order of its KMAs), and the key slots of both directions with the
// renewal periods they give.
void preagStateAndKeys(const unsigned char* send, const unsigned char* receive, const KeyContext& keys,
                       bool newKmas, const char* prefix, auth_sxxx& r, BACK_RESP_FN resp) {
    Preag& valid = *bkrec::approved(r);
    Preag& fresh = *bkrec::unapproved(r);
    int16_t state = 0;
    auto correct = [&](Preag& p, const char* usr, const char* corKma, const char* name) {
        const int32_t rc = fCheckPreag(usr, corKma, &p.type);
        if (rc == BK_RC_SELF_RELATION) fLogWriteMsg(resp, 6117, BACK_INFO, 0, prefix);
        else if (rc != 0) fLogWriteMsg(resp, 6116, BACK_INFO, 0, prefix, name);
    };
    if (fresh.ownPeriod != 0) {
        state = 1;
        const bool ext = newKmas && r.kma_usr_ext[0] && r.kma_cor_ext[0];
        correct(fresh, ext ? r.kma_usr_ext : r.kma_usr, ext ? r.kma_cor_ext : r.kma_cor, "unapproved");
    }
    if (valid.ownPeriod != 0) {
        state = static_cast<int16_t>(state + 2);
        correct(valid, r.kma_usr, r.kma_cor, "approved");
    }
    r.preag_state = state;
    int sendMonths = 6, receiveMonths = 6;
    if (state == 0) {
        fLogWriteMsg(resp, 6043, BACK_ERROR, 0, prefix);
    } else {
        const Preag& p = valid.ownPeriod != 0 ? valid : fresh;
        sendMonths = p.ownPeriod;
        receiveMonths = p.type == '2' || p.type == '3' ? p.corPeriod : p.ownPeriod;
    }
    // A slot that fails drops the record's keys; the record is kept.
    if (getSlots(send, r.snd_keys, 1, keys, sendMonths, prefix, resp) != 0 ||
        getSlots(receive, r.rcv_keys, 2, keys, receiveMonths, prefix, resp) != 0) {
        std::memset(r.snd_keys, 0, sizeof r.snd_keys);
        std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    }
}

// The 20-byte pre-agreement of releases 1 and 2 (no correspondent period).
void getOldPreag(Preag& p, const unsigned char* in, const char* prefix, BACK_RESP_FN resp) {
    unsigned char full[42];
    std::memset(full, ' ', sizeof full);
    std::memcpy(full, in, 20);
    full[20] = 2;                    // not excluded
    std::memcpy(full + 21, "00000", 5);
    getPreag(p, full, prefix, resp);
}

}  // namespace

KeyContext::~KeyContext() {
    wipeSecret(fileStk, sizeof fileStk);
    wipeSecret(stk, sizeof stk);
}

bool buildRecord(const auth_sxxx& r, const unsigned char* stk, unsigned char* out, const char* prefix,
                 BACK_RESP_FN resp) {
    std::memset(out, ' ', kRecordSize);
    putText(out, r.own_dest, 8);
    putText(out + 8, r.cor_dest, 8);
    out[16] = static_cast<unsigned char>(r.version_flag);
    putText(out + 17, r.upd_user, 8);
    putText(out + 25, r.upd_date, 6);
    putText(out + 31, r.upd_time, 4);
    if (r.del_approved[0] == 'N') {
        for (int i = 0; i < 3; ++i) {
            putSlot(out + 35 + i * kSlotSize, r.snd_keys[i], stk, "send", i + 1, prefix, resp);
            putSlot(out + 161 + i * kSlotSize, r.rcv_keys[i], stk, "receive", i + 1, prefix, resp);
        }
        putCounter(out + 287, r.own_counter, "own", prefix, resp);
        std::memcpy(out + 293, "000000", 6);
        putCounter(out + 299, r.cor_counter, "corr", prefix, resp);
        std::memcpy(out + 305, "000000", 6);
        std::memcpy(out + 465, r.ref_ext, 16);
    }
    putText(out + 311, r.curr_date_init, 6);
    putText(out + 317, r.curr_date_resp, 6);
    const char* refs[] = {r.trn_init_snd, r.trn_init_rcv, r.trn_resp_snd, r.trn_resp_rcv,
                          r.trn_ext[0],   r.trn_ext[1],   r.trn_ext[2],   r.trn_ext[3]};
    for (int i = 0; i < 8; ++i) putText(out + 323 + 16 * i, refs[i], 16);
    putText(out + 451, r.disc_curr_date, 6);
    std::memcpy(out + 457, r.disc_curr_date_resp, 8);
    out[481] = out[482] = '\0';
    putText(out + 483, r.kma_usr, 11);
    putText(out + 494, r.kma_cor, 11);
    putText(out + 505, r.kma_usr_ext, 11);
    putText(out + 516, r.kma_cor_ext, 11);
    const Preag& valid = *bkrec::approved(r);
    const Preag& fresh = *reinterpret_cast<const Preag*>(r.new_pr);
    int16_t state = r.preag_state;
    if (state < 0 || state > 9) state = static_cast<int16_t>((fresh.ownPeriod != 0 ? 1 : 0) + (valid.ownPeriod != 0 ? 2 : 0));
    out[527] = static_cast<unsigned char>('0' + state);
    putPreag(out + 528, valid, prefix, resp);
    const bool converted = putPreag(out + 588, fresh, prefix, resp);
    out[648] = static_cast<unsigned char>(r.deleted[0]);
    out[649] = static_cast<unsigned char>(r.del_approved[0]);
    putText(out + 650, r.del_date_ext, 8);
    out[658] = static_cast<unsigned char>(r.suspended[0]);
    out[659] = static_cast<unsigned char>(r.susp_approved[0]);
    putText(out + 660, r.susp_date_1, 8);
    putText(out + 668, r.susp_date_2, 8);
    out[676] = static_cast<unsigned char>(r.flag_ext[0]);
    for (int i = 0; i < 6; ++i) putText(out + 945 + 8 * i, r.user_ids[i], 8);
    putText(out + 993, reinterpret_cast<const char*>(r.kma_addr_new), 200);
    putText(out + 1193, reinterpret_cast<const char*>(r.kma_addr), 200);
    putText(out + 1393, reinterpret_cast<const char*>(r.error_info), 250);
    std::memcpy(out + kCheckTextAt, kCheckText, 13);
    return converted;
}

void carryManualKeys(unsigned char* out, const unsigned char* stk) {
    for (int i = 0; i < 6; ++i) {
        unsigned char* slot = out + (i < 3 ? 35 : 161) + (i % 3) * kSlotSize;
        if (slot[18] != 'M' || (slot[16] == '0' && slot[17] == '0')) continue;
        fCipherKey(1, stk, nullptr, slot);
        fCipherKey(0, stk, kManualCarrier, slot);
    }
}

void convertRecord(const unsigned char* rec, const KeyContext& keys, const char* prefix, auth_sxxx* out,
                   BACK_RESP_FN resp) {
    auth_sxxx& r = *out;
    std::memset(&r, 0, sizeof r);
    char own[12] = {}, cor[12] = {};
    std::memcpy(own, rec, 8);
    std::memcpy(cor, rec + 8, 8);
    std::memcpy(r.own_dest, own, 8);
    std::memcpy(r.cor_dest, cor, 8);
    if (fCheckDestAddr(own) != 1) fLogWriteMsg(resp, 6037, BACK_ERROR, 0, prefix, "own", r.own_dest);
    if (fCheckDestAddr(cor) != 1) fLogWriteMsg(resp, 6037, BACK_ERROR, 0, prefix, "correspondent", r.cor_dest);
    r.deleted[0] = static_cast<char>(rec[648]);
    r.del_approved[0] = static_cast<char>(rec[649]);
    getDate(r.del_date_ext, sizeof r.del_date_ext, rec + 650, 8);
    r.suspended[0] = static_cast<char>(rec[658]);
    r.susp_approved[0] = static_cast<char>(rec[659]);
    r.flag_ext[0] = static_cast<char>(rec[676]);
    if (r.del_approved[0] != 'N') {
        r.del_approved[0] = 'D';
        fLogWriteMsg(resp, 6151, BACK_INFO, 0, prefix);
    } else {
        r.version_flag = static_cast<char>(rec[16]);
        getDate(r.curr_date_init, sizeof r.curr_date_init, rec + 311, 6);
        getDate(r.curr_date_resp, sizeof r.curr_date_resp, rec + 317, 6);
        char* refs[] = {r.trn_init_snd, r.trn_init_rcv, r.trn_resp_snd, r.trn_resp_rcv,
                        r.trn_ext[0],   r.trn_ext[1],   r.trn_ext[2],   r.trn_ext[3]};
        for (int i = 0; i < 8; ++i) getText(refs[i], 17, rec + 323 + 16 * i, 16);
        getDate(r.disc_curr_date, sizeof r.disc_curr_date, rec + 451, 6);
        std::memcpy(r.disc_curr_date_resp, rec + 457, 8);
        // The key identifier: origin, direction, date and check value, as a slot's.
        const unsigned char* id = rec + 465;
        const bool idSet = id[0] != ' ' && id[0] != '\0';
        if (idSet && (id[0] == 'B' || id[0] == 'M') && id[1] >= '0' && id[1] <= '3' &&
            fCheckDate(std::string(reinterpret_cast<const char*>(id + 2), 6).c_str()) == 1 &&
            fCheckKCV(reinterpret_cast<const char*>(id + 8)) == 0)
            std::memcpy(r.ref_ext, id, 16);
        getKma(r.kma_usr, rec + 483);
        getKma(r.kma_cor, rec + 494);
        getKma(r.kma_usr_ext, rec + 505);
        getKma(r.kma_cor_ext, rec + 516);
        checkKma(r.kma_usr, r.own_dest, "own", 6039, 6038, prefix, resp);
        checkKma(r.kma_cor, r.cor_dest, "correspondent", 6039, 6038, prefix, resp);
        if (r.kma_usr_ext[0]) checkKma(r.kma_usr_ext, r.own_dest, "own", 6041, 6040, prefix, resp);
        if (r.kma_cor_ext[0]) checkKma(r.kma_cor_ext, r.cor_dest, "correspondent", 6041, 6040, prefix, resp);
        getDate(r.susp_date_1, sizeof r.susp_date_1, rec + 660, 8);
        getDate(r.susp_date_2, sizeof r.susp_date_2, rec + 668, 8);
        for (int i = 0; i < 6; ++i) getText(r.user_ids[i], sizeof r.user_ids[i], rec + 945 + 8 * i, 8);
        getText(reinterpret_cast<char*>(r.kma_addr_new), sizeof r.kma_addr_new, rec + 993, 200);
        getText(reinterpret_cast<char*>(r.kma_addr), sizeof r.kma_addr, rec + 1193, 200);
        getText(reinterpret_cast<char*>(r.error_info), sizeof r.error_info, rec + 1393, 250);
        const struct {
            int at;
            bool own;
            const char* name;
        } counters[] = {{287, true, "own"}, {299, false, "correspondent"}};
        for (const auto& c : counters) {
            uint32_t v = 0;
            if (!number(rec + c.at, 6, 999999, &v)) {
                fLogWriteMsg(resp, 6042, BACK_ERROR, 0, prefix, c.name);
                v = 1;
            }
            if (c.own) r.own_counter = static_cast<int32_t>(v);
            else r.cor_counter = static_cast<int32_t>(v);
        }
        Preag& valid = *bkrec::approved(r);
        Preag& fresh = *bkrec::unapproved(r);
        getPreag(valid, rec + 528, prefix, resp);
        getPreag(fresh, rec + 588, prefix, resp);
        preagStateAndKeys(rec + 35, rec + 161, keys, true, prefix, r, resp);
        if (fCheckTTDest(r.own_dest, r.cor_dest, r.kma_usr, r.kma_cor) != 0)
            fLogWriteMsg(resp, 6113, BACK_ERROR, 0, prefix);
    }
    std::memcpy(r.upd_user, "Restore ", 8);
    fGetUpdDateTime(r.upd_date, r.upd_time);
}

void convertOldRecord(const unsigned char* rec, const KeyContext& keys, const char* prefix, auth_sxxx* out,
                      BACK_RESP_FN resp) {
    auth_sxxx& r = *out;
    std::memset(&r, 0, sizeof r);
    char own[12] = {}, cor[12] = {};
    std::memcpy(own, rec, 8);
    std::memcpy(cor, rec + 8, 8);
    std::memcpy(r.own_dest, own, 8);
    std::memcpy(r.cor_dest, cor, 8);
    if (fCheckDestAddr(own) != 1) fLogWriteMsg(resp, 6037, BACK_ERROR, 0, prefix, "own", r.own_dest);
    if (fCheckDestAddr(cor) != 1) fLogWriteMsg(resp, 6037, BACK_ERROR, 0, prefix, "correspondent", r.cor_dest);
    getDate(r.curr_date_init, sizeof r.curr_date_init, rec + 298, 6);
    getDate(r.curr_date_resp, sizeof r.curr_date_resp, rec + 304, 6);
    char* refs[] = {r.trn_init_snd, r.trn_init_rcv, r.trn_resp_snd, r.trn_resp_rcv};
    for (int i = 0; i < 4; ++i) getDate(refs[i], 17, rec + 310 + 16 * i, 16);
    getDate(r.disc_curr_date, sizeof r.disc_curr_date, rec + 374, 6);
    const unsigned char* id = rec + 380;
    if ((id[0] == 'B' || id[0] == 'M') && id[1] >= '0' && id[1] <= '3' &&
        fCheckDate(std::string(reinterpret_cast<const char*>(id + 2), 6).c_str()) == 1 &&
        fCheckKCV(reinterpret_cast<const char*>(id + 8)) == 0)
        std::memcpy(r.ref_ext, id, 16);
    r.num_ext = 0;
    getKma(r.kma_usr, rec + 398);
    getKma(r.kma_cor, rec + 409);
    checkKma(r.kma_usr, r.own_dest, "own", 6039, 6038, prefix, resp);
    checkKma(r.kma_cor, r.cor_dest, "correspondent", 6039, 6038, prefix, resp);
    getText(reinterpret_cast<char*>(r.kma_addr), sizeof r.kma_addr, rec + 461, 200);
    const struct {
        int at;
        bool own;
        const char* name;
    } counters[] = {{286, true, "own"}, {292, false, "correspondent"}};
    for (const auto& c : counters) {
        uint32_t v = 0;
        if (!number(rec + c.at, 6, 999999, &v)) {
            fLogWriteMsg(resp, 6042, BACK_ERROR, 0, prefix, c.name);
            v = 1;
        }
        if (c.own) r.own_counter = static_cast<int32_t>(v);
        else r.cor_counter = static_cast<int32_t>(v);
    }
    getOldPreag(*bkrec::approved(r), rec + 421, prefix, resp);
    getOldPreag(*bkrec::unapproved(r), rec + 441, prefix, resp);
    preagStateAndKeys(rec + 34, rec + 160, keys, false, prefix, r, resp);
    bkrec::newRecordDefaults(r);
    for (Preag* p : {bkrec::approved(r), bkrec::unapproved(r)}) {
        if (p->ownPeriod == 0) p->corPeriod = 0;
        else if (p->type == '0' || p->type == '1') p->corPeriod = 6;
        else p->corPeriod = p->ownPeriod;
    }
    if (fCheckTTDest(r.own_dest, r.cor_dest, r.kma_usr, r.kma_cor) != 0) fLogWriteMsg(resp, 6113, BACK_ERROR, 0, prefix);
    std::memcpy(r.upd_user, "Restore ", 8);
    fGetUpdDateTime(r.upd_date, r.upd_time);
}

}  // namespace bksys
