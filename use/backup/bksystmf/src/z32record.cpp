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

// Callers test only for a result other than 0, so the number itself matters just in that it is not
// 0.
constexpr int32_t kSlotFailed = 309;

// The bytes behind the NUL are not touched, so the space must hold blanks beforehand: "ABC" in a
// space of 8 becomes ABC, a NUL and four blanks. A text of the full width has no NUL.
void putText(unsigned char* out, const char* field, size_t width) {
    const size_t n = strnlen(field, width);
    std::memcpy(out, field, n);
    if (n < width) out[n] = '\0';
}

// A text of the file into a field of size bytes: up to its NUL, at most width characters.
void getText(char* field, size_t size, const unsigned char* in, size_t width) {
    // Clearing first gives the field its closing NUL whenever the text is shorter than the field.
    // A text that fills the field completely is left without one.
    std::memset(field, 0, size);
    const size_t n = strnlen(reinterpret_cast<const char*>(in), width);
    std::memcpy(field, in, n < size ? n : size);
}

// A date or time of the file: blanks become zero bytes.
void getDate(char* field, size_t size, const unsigned char* in, size_t width) {
    getText(field, size, in, width);
    // Only a field made up wholly of blanks and NULs is cleared; a date that is partly blank stays
    // as it is, for the checks to report.
    bool blank = true;
    for (size_t i = 0; i < width && i < size; ++i) blank = blank && (field[i] == ' ' || field[i] == '\0');
    if (blank) std::memset(field, 0, size);
}

// False for a negative number as well as for one that fNumber2String cannot write in the width.
// Callers then put in a replacement of their own or log the field.
bool digits(unsigned char* out, int width, int32_t value) {
    return value >= 0 && fNumber2String(value, 10, width, reinterpret_cast<char*>(out)) == 0;
}

bool number(const unsigned char* in, int width, uint32_t maximum, uint32_t* value) {
    return fString2Number(reinterpret_cast<const char*>(in), width, 10, maximum, value) == 0;
}

// The statuses whose keys getSlot moves to this installation's STK. Keys of another status keep
// the protection they came with, except manual keys under the carrier, which are always converted.
bool usable(int16_t status) {
    switch (status) {
        case 0: case 4: case 6: case 7: case 13: return true;
        default: return false;
    }
}

// The statuses for which getSlot accepts a slot without valid effective and end dates.
bool withoutDate(int16_t status) { return status == 2 || status == 9 || status == 11 || status == 12; }

void putSlot(Z32Slot& out, const auth_key_slot& s, const unsigned char* stk, const char* direction, int n,
             const char* prefix, BACK_RESP_FN resp) {
    std::memcpy(out.key, s.key, sizeof out.key);
    if (!digits(out.keySize, sizeof out.keySize, s.key_size)) fLogWriteMsg(resp, 6012, BACK_ERROR, 0, prefix, direction, n);
    // A status that does not fit in two digits ends the slot here. The fields not yet written keep
    // the blanks buildRecord put there.
    if (s.status < 0 || s.status > 99) {
        fLogWriteMsg(resp, 6013, BACK_ERROR, 0, prefix, direction, n);
        return;
    }
    out.origin = static_cast<unsigned char>(s.key_id[0]);
    out.direction = static_cast<unsigned char>(s.key_id[1]);
    std::memcpy(out.effDate, s.eff_date, sizeof out.effDate);
    std::memcpy(out.kcv, s.kcv, sizeof out.kcv);
    const bool manual = s.key_id[0] == 'M';
    // A key of status 0 with a length is tested against its check value. If it fails, the slot is
    // still written but its end date stays blank, and 6159 is logged. The first argument is 1 for
    // manual keys, as in getSlot.
    if (s.status != 0 || s.key_size == 0 || fCheckKey(manual ? 1 : 0, stk, s.kcv, s.key) == 1)
        std::memcpy(out.endDate, s.end_date, sizeof out.endDate);
    else
        fLogWriteMsg(resp, 6159, BACK_WARNING, 0, prefix, std::string(s.kcv, 8).c_str(), direction, n);
    // A one-digit status is ended with a NUL, and getSlot takes its width from that: 7 is written
    // as '7' and NUL and read with width 1, 12 is written as "12" and read with width 2.
    if (s.status < 10) {
        out.status[0] = static_cast<unsigned char>('0' + s.status);
        out.status[1] = '\0';
    } else {
        digits(out.status, sizeof out.status, s.status);
    }
}

// A value outside 0-9 is logged under the given message and written as '0'. The caller decides
// whether false matters.
bool putDigit(unsigned char* out, int16_t value, uint32_t message, const char* prefix, BACK_RESP_FN resp) {
    if (value >= 0 && value <= 9) {
        *out = static_cast<unsigned char>('0' + value);
        return true;
    }
    fLogWriteMsg(resp, message, BACK_ERROR, 0, prefix);
    *out = '0';
    return false;
}

// Returns false only when the distribute value is no digit. Other values that cannot be written
// are logged and replaced, and do not change the result.
bool putPreag(Z32Preag& out, const Preag& p, const char* prefix, BACK_RESP_FN resp) {
    out.type = static_cast<unsigned char>(p.type);
    if (!digits(out.ownPeriod, sizeof out.ownPeriod, p.ownPeriod)) {
        fLogWriteMsg(resp, 6014, BACK_ERROR, 0, prefix);
        // A period of zero reads back as no pre-agreement at all, since preagStateAndKeys goes by
        // ownPeriod.
        std::memcpy(out.ownPeriod, "00000", sizeof out.ownPeriod);
    }
    std::memcpy(out.date, p.date, sizeof out.date);
    std::memcpy(out.time, p.time, sizeof out.time);
    putDigit(&out.autoStart, p.autoStart, 6016, prefix, resp);
    out.techno = static_cast<unsigned char>(p.techno);
    putDigit(&out.mt960, p.mt960, 6017, prefix, resp);
    const bool distribute = putDigit(&out.distribute, p.distribute, 6018, prefix, resp);
    out.exclusion = static_cast<unsigned char>(p.exclusion);
    if (!digits(out.corPeriod, sizeof out.corPeriod, p.corPeriod)) {
        fLogWriteMsg(resp, 6015, BACK_ERROR, 0, prefix);
        std::memcpy(out.corPeriod, "00000", sizeof out.corPeriod);
    }
    std::memcpy(out.start, p.start, sizeof out.start);
    std::memcpy(out.end, p.end, sizeof out.end);
    return distribute;
}

// Only six digits fit. A counter that cannot be written, such as -1, is logged by name and stored
// as zeros, so the record itself is still backed up.
void putCounter(unsigned char (&out)[6], int32_t value, const char* name, const char* prefix, BACK_RESP_FN resp) {
    if (digits(out, sizeof out, value)) return;
    fLogWriteMsg(resp, 6010, BACK_ERROR, 0, prefix, name);
    std::memcpy(out, "000000", sizeof out);
}

// A counter of the file: 1 (logged) when it is no number.
int32_t getCounter(const unsigned char (&in)[6], const char* name, const char* prefix, BACK_RESP_FN resp) {
    uint32_t v = 0;
    if (!number(in, sizeof in, 999999, &v)) {
        fLogWriteMsg(resp, 6042, BACK_ERROR, 0, prefix, name);
        // The replacement is 1, while a counter of "000000" is a valid number and stays 0.
        v = 1;
    }
    return static_cast<int32_t>(v);
}

// The key identifier of the file, kept only when it reads as a slot's
// origin, direction, date and check value.
void getKeyReference(char* field, const unsigned char (&id)[16]) {
    // The 16 bytes are the origin, the direction, six of date and eight of check value. If one
    // part does not fit, field is not written and keeps the zeros of the caller's memset.
    if ((id[0] == 'B' || id[0] == 'M') && id[1] >= '0' && id[1] <= '3' &&
        fCheckDate(std::string(reinterpret_cast<const char*>(id + 2), 6).c_str()) == 1 &&
        fCheckKCV(reinterpret_cast<const char*>(id + 8)) == 0)
        std::memcpy(field, id, sizeof id);
}

// The own and correspondent addresses of the file, each checked.
void getDestinations(auth_sxxx& r, const unsigned char (&ownDest)[8], const unsigned char (&corDest)[8],
                     const char* prefix, BACK_RESP_FN resp) {
    // The file's addresses fill their 8 bytes without a NUL; the larger zeroed copies give
    // fCheckDestAddr an ended text. A bad address is only logged, and the record is still
    // restored.
    char own[12] = {}, cor[12] = {};
    std::memcpy(own, ownDest, sizeof ownDest);
    std::memcpy(cor, corDest, sizeof corDest);
    std::memcpy(r.own_dest, own, sizeof ownDest);
    std::memcpy(r.cor_dest, cor, sizeof corDest);
    if (fCheckDestAddr(own) != 1) fLogWriteMsg(resp, 6037, BACK_ERROR, 0, prefix, "own", r.own_dest);
    if (fCheckDestAddr(cor) != 1) fLogWriteMsg(resp, 6037, BACK_ERROR, 0, prefix, "correspondent", r.cor_dest);
}

// A KMA of the file: 11 characters, or the 8 after a leading blank; no trailing blanks.
void getKma(char* field, const unsigned char (&in)[11]) {
    std::memset(field, 0, 12);
    // The KMA is taken from the fourth byte, so three blanks followed by ABCDEFGH give ABCDEFGH.
    // The 12th byte of the field always stays NUL.
    if (in[0] == ' ') std::memcpy(field, in + 3, 8);
    else std::memcpy(field, in, 11);
    for (int i = 10; i >= 0 && (field[i] == ' ' || field[i] == '\0'); --i) field[i] = '\0';
}

// Tests the form first and, only if that is right, whether the first four characters agree with
// those of the address. Both findings are only logged. The check gets a copy, so the field stays
// as it was read.
void checkKma(char* kma, const char* address, const char* name, uint32_t invalid, uint32_t bank, const char* prefix,
              BACK_RESP_FN resp) {
    char copy[12];
    std::memcpy(copy, kma, 12);
    if (fCheckKMA(copy) != 1) fLogWriteMsg(resp, invalid, BACK_ERROR, 0, prefix, name, kma);
    else if (std::strncmp(kma, address, 4) != 0) fLogWriteMsg(resp, bank, BACK_ERROR, 0, prefix, kma, address);
}

void getPreag(Preag& p, const Z32Preag& in, const char* prefix, BACK_RESP_FN resp) {
    std::memset(&p, 0, sizeof p);
    p.type = static_cast<char>(in.type);
    uint32_t v = 0;
    // Periods above 100 are refused like text that is no number, and 6 takes their place. A period
    // of 0 is accepted and means that this pre-agreement does not exist.
    if (!number(in.ownPeriod, sizeof in.ownPeriod, 100, &v)) {
        fLogWriteMsg(resp, 6045, BACK_ERROR, 0, prefix);
        v = 6;
    }
    p.ownPeriod = static_cast<int16_t>(v);
    getDate(p.date, sizeof p.date, in.date, sizeof in.date);
    // An invalid date is reported but kept in the record; an empty one is not reported.
    if (p.date[0] != '\0' && fCheckDate(p.date) != 1) fLogWriteMsg(resp, 6044, BACK_ERROR, 0, prefix, p.date);
    getDate(p.time, sizeof p.time, in.time, sizeof in.time);
    // The file may hold any digit here, but only 0 and 1 are taken over. Everything else is logged
    // and becomes 0.
    auto flag = [&](unsigned char c, uint32_t message) -> int16_t {
        if (c == '0' || c == '1') return static_cast<int16_t>(c - '0');
        fLogWriteMsg(resp, message, BACK_ERROR, 0, prefix);
        return 0;
    };
    p.autoStart = flag(in.autoStart, 6047);
    p.techno = static_cast<int16_t>(in.techno);
    p.mt960 = flag(in.mt960, 6048);
    p.distribute = flag(in.distribute, 6049);
    // The exclusion and the techno value are carried as raw bytes and not as digits, so the number
    // 2 stands in the file as the byte 2, not as the character '2'.
    p.exclusion = static_cast<int16_t>(in.exclusion);
    if (!number(in.corPeriod, sizeof in.corPeriod, 100, &v)) {
        fLogWriteMsg(resp, 6046, BACK_ERROR, 0, prefix);
        v = 6;
    }
    p.corPeriod = static_cast<int16_t>(v);
    getDate(p.start, sizeof p.start, in.start, sizeof in.start);
    getDate(p.end, sizeof p.end, in.end, sizeof in.end);
}

// One slot of the file into s; 0 or kSlotFailed.
int32_t getSlot(const Z32Slot& f, auth_key_slot& s, const KeyContext& keys, const char* direction, int n,
                int months, const char* prefix, BACK_RESP_FN resp) {
    // Cleared first, so that an empty slot, whose size is "00", comes back all zero and counts as
    // success.
    std::memset(&s, 0, sizeof s);
    if (f.keySize[0] == '0' && f.keySize[1] == '0') return 0;
    uint32_t length = 0;
    // The length must be exactly 16 or 32; a number in between, such as 24, fails the slot.
    if (!number(f.keySize, sizeof f.keySize, 32, &length) || (length != 16 && length != 32)) {
        fLogWriteMsg(resp, 6053, BACK_ERROR, 0, prefix, direction, n);
        return kSlotFailed;
    }
    uint32_t status = 0;
    if (!number(f.status, f.status[1] == '\0' ? 1 : 2, 99, &status)) {
        fLogWriteMsg(resp, 6054, BACK_ERROR, 0, prefix, direction, n);
        return kSlotFailed;
    }
    s.status = static_cast<int16_t>(status);
    const char origin = static_cast<char>(f.origin), keyDirection = static_cast<char>(f.direction);
    const std::string eff(reinterpret_cast<const char*>(f.effDate), sizeof f.effDate),
        kcv(reinterpret_cast<const char*>(f.kcv), sizeof f.kcv);
    // The tests run in order and stop at the first that fails, so one slot gives one message. The
    // date is tested only for statuses that need one.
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
    std::memcpy(s.key, f.key, sizeof f.key);
    const int32_t mode = origin == 'M' ? 1 : 0;
    // Undoes carryManualKeys in reverse order: the carrier comes off with the file's STK, then the
    // form of the store goes on with this installation's STK. This is needed even when both STKs
    // are equal, because in the file the key is under the carrier either way.
    if (origin == 'M' && keys.carried) {
        fCipherKey(0, keys.fileStk, kManualCarrier, s.key);
        fCipherKey(1, keys.stk, nullptr, s.key);
    } else if (keys.stkDiffers && usable(s.status)) {
        // The first call takes the key from under the writing installation's STK, the second puts
        // it under this one's. Both need the same mode and check value.
        fCipherKey(mode, keys.fileStk, kcv.c_str(), s.key);
        fCipherKey(mode, keys.stk, kcv.c_str(), s.key);
    }
    // Tested after the change of STK because the test uses keys.stk; before it, a good key from
    // another installation would fail. Keys of another status are not tested.
    if (s.status == 0 && (keys.stkDiffers || origin == 'B') && fCheckKey(mode, keys.stk, s.kcv, s.key) != 1) {
        fLogWriteMsg(resp, 6055, BACK_ERROR, 0, prefix, kcv.c_str(), direction, n);
        // The slot is already partly filled here. The caller has to clear it, which
        // preagStateAndKeys does for the whole record.
        return kSlotFailed;
    }
    getDate(s.end_date, sizeof s.end_date, f.endDate, sizeof f.endDate);
    if (fCheckDate(std::string(s.end_date, 6).c_str()) != 1 && !withoutDate(s.status)) {
        // Saved before the field is overwritten, since the message quotes the date that was
        // refused.
        const std::string bad(s.end_date, strnlen(s.end_date, 6));
        char end[7] = {};
        // A missing or invalid end date is computed from the effective date and the renewal
        // period, and the slot is kept. This also fills the blank end date that putSlot leaves for
        // a key that failed its test.
        get_new_date(eff.c_str(), months, end);
        std::memcpy(s.end_date, end, 6);
        fLogWriteMsg(resp, 6056, BACK_ERROR, 0, prefix, direction, n, bad.c_str());
    }
    return 0;
}

// Reads the three slots of one direction, 1 for send and 2 for receive, and stops at the first
// that fails. Only when all three are read are they compared with one another; a result other than
// 0 from fCheck4FutureKeys also makes the caller drop the keys.
int32_t getSlots(const Z32Slot (&f)[3], auth_key_slot* slots, int direction, const KeyContext& keys, int months,
                 const char* prefix, BACK_RESP_FN resp) {
    const char* name = direction == 1 ? "send" : "receive";
    for (int i = 0; i < 3; ++i)
        if (getSlot(f[i], slots[i], keys, name, i + 1, months, prefix, resp) != 0) return kSlotFailed;
    fCheckKeyDates(prefix, direction, &slots[0], &slots[1], &slots[2], resp);
    return fCheck4FutureKeys(prefix, direction, &slots[0], &slots[1], &slots[2], resp);
}

// The pre-agreement state from the two pre-agreements (each checked against
// the order of its KMAs), and the key slots of both directions with the
// renewal periods they give.
void preagStateAndKeys(const Z32Slot (&send)[3], const Z32Slot (&receive)[3], const KeyContext& keys,
                       bool newKmas, const char* prefix, auth_sxxx& r, BACK_RESP_FN resp) {
    Preag& valid = *bkrec::approved(r);
    Preag& fresh = *bkrec::unapproved(r);
    // The state is a sum: 1 for an unapproved pre-agreement, 2 for an approved one, 3 for both. It
    // is worked out anew here, and the digit stored in the file is not used.
    int16_t state = 0;
    auto correct = [&](Preag& p, const char* usr, const char* corKma, const char* name) {
        const int32_t rc = fCheckPreag(usr, corKma, &p.type);
        if (rc == BK_RC_SELF_RELATION) fLogWriteMsg(resp, 6117, BACK_INFO, 0, prefix);
        else if (rc != 0) fLogWriteMsg(resp, 6116, BACK_INFO, 0, prefix, name);
    };
    if (fresh.ownPeriod != 0) {
        state = 1;
        // The new KMAs replace the current ones in this check only when both are present; with
        // just one of them, the current pair is used.
        const bool ext = newKmas && r.kma_usr_ext[0] && r.kma_cor_ext[0];
        correct(fresh, ext ? r.kma_usr_ext : r.kma_usr, ext ? r.kma_cor_ext : r.kma_cor, "unapproved");
    }
    if (valid.ownPeriod != 0) {
        state = static_cast<int16_t>(state + 2);
        correct(valid, r.kma_usr, r.kma_cor, "approved");
    }
    r.preag_state = state;
    // Used when there is no pre-agreement: the keys are still read, and six months serve for an
    // end date that has to be computed.
    int sendMonths = 6, receiveMonths = 6;
    if (state == 0) {
        fLogWriteMsg(resp, 6043, BACK_ERROR, 0, prefix);
    } else {
        // The approved pre-agreement has precedence, the unapproved one counts only without it.
        // With type '2', an own period of 6 and a correspondent period of 12, send keys get 6
        // months and receive keys 12; with type '1' both get 6.
        const Preag& p = valid.ownPeriod != 0 ? valid : fresh;
        sendMonths = p.ownPeriod;
        receiveMonths = p.type == '2' || p.type == '3' ? p.corPeriod : p.ownPeriod;
    }
    // A slot that fails drops the record's keys; the record is kept.
    if (getSlots(send, r.snd_keys, 1, keys, sendMonths, prefix, resp) != 0 ||
        getSlots(receive, r.rcv_keys, 2, keys, receiveMonths, prefix, resp) != 0) {
        // Both directions are cleared together, even if only one slot was bad. When the send side
        // fails, the receive side is not read at all.
        std::memset(r.snd_keys, 0, sizeof r.snd_keys);
        std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    }
}

// The 20-byte pre-agreement of releases 1 and 2 (no correspondent period).
void getOldPreag(Preag& p, const unsigned char (&in)[kOldPreagSize], const char* prefix, BACK_RESP_FN resp) {
    Z32Preag full;
    std::memset(&full, ' ', sizeof full);
    // The old form must match the beginning of Z32Preag byte for byte, because it is laid over it.
    // The two fields set below are the ones the old form lacks.
    std::memcpy(&full, in, sizeof in);
    // The number 2 and not a digit, because getPreag takes this byte over as it stands.
    full.exclusion = 2;  // not excluded
    std::memcpy(full.corPeriod, "00000", sizeof full.corPeriod);
    getPreag(p, full, prefix, resp);
}

}  // namespace

KeyContext::~KeyContext() {
    wipeSecret(fileStk, sizeof fileStk);
    wipeSecret(stk, sizeof stk);
}

// Builds the record in a local structure and copies it to out at the end, even when the result is
// false. It is false only when the distribute value of the unapproved pre-agreement is no digit,
// and Backup::run then passes over the record.
bool buildRecord(const auth_sxxx& r, const unsigned char* stk, unsigned char* out, const char* prefix,
                 BACK_RESP_FN resp) {
    Z32Record f;
    // The blanks are relied on later: putText leaves the space behind a NUL alone, and the parts
    // left out for a deleted record stay blank.
    std::memset(&f, ' ', sizeof f);
    putText(f.ownDest, r.own_dest, sizeof f.ownDest);
    putText(f.corDest, r.cor_dest, sizeof f.corDest);
    f.versionFlag = static_cast<unsigned char>(r.version_flag);
    putText(f.updUser, r.upd_user, sizeof f.updUser);
    putText(f.updDate, r.upd_date, sizeof f.updDate);
    putText(f.updTime, r.upd_time, sizeof f.updTime);
    // Key slots, counters and key reference are written only for a record with 'N' here.
    // convertRecord uses the same test and does not read them otherwise.
    if (r.del_approved[0] == 'N') {
        for (int i = 0; i < 3; ++i) {
            putSlot(f.sendSlots[i], r.snd_keys[i], stk, "send", i + 1, prefix, resp);
            putSlot(f.receiveSlots[i], r.rcv_keys[i], stk, "receive", i + 1, prefix, resp);
        }
        putCounter(f.ownCounter, r.own_counter, "own", prefix, resp);
        std::memcpy(f.ownCounterZeros, "000000", sizeof f.ownCounterZeros);
        putCounter(f.corCounter, r.cor_counter, "corr", prefix, resp);
        std::memcpy(f.corCounterZeros, "000000", sizeof f.corCounterZeros);
        std::memcpy(f.keyReference, r.ref_ext, sizeof f.keyReference);
    }
    putText(f.currDateInit, r.curr_date_init, sizeof f.currDateInit);
    putText(f.currDateResp, r.curr_date_resp, sizeof f.currDateResp);
    // The order must be the same as in the refs list of convertRecord, since the file tells the
    // eight references apart only by their position.
    const char* refs[] = {r.trn_init_snd, r.trn_init_rcv, r.trn_resp_snd, r.trn_resp_rcv,
                          r.trn_ext[0],   r.trn_ext[1],   r.trn_ext[2],   r.trn_ext[3]};
    for (int i = 0; i < 8; ++i) putText(f.references[i], refs[i], sizeof f.references[i]);
    putText(f.discCurrDate, r.disc_curr_date, sizeof f.discCurrDate);
    std::memcpy(f.discCurrDateResp, r.disc_curr_date_resp, sizeof f.discCurrDateResp);
    std::memset(f.zeros, 0, sizeof f.zeros);
    putText(f.kmaUsr, r.kma_usr, sizeof f.kmaUsr);
    putText(f.kmaCor, r.kma_cor, sizeof f.kmaCor);
    putText(f.kmaUsrExt, r.kma_usr_ext, sizeof f.kmaUsrExt);
    putText(f.kmaCorExt, r.kma_cor_ext, sizeof f.kmaCorExt);
    const Preag& valid = *bkrec::approved(r);
    const Preag& fresh = *reinterpret_cast<const Preag*>(r.new_pr);
    int16_t state = r.preag_state;
    // A stored state that is no single digit is replaced by the sum preagStateAndKeys uses: with
    // only an approved pre-agreement it becomes 2.
    if (state < 0 || state > 9) state = static_cast<int16_t>((fresh.ownPeriod != 0 ? 1 : 0) + (valid.ownPeriod != 0 ? 2 : 0));
    f.preagState = static_cast<unsigned char>('0' + state);
    putPreag(f.approved, valid, prefix, resp);
    const bool converted = putPreag(f.unapproved, fresh, prefix, resp);
    f.deleted = static_cast<unsigned char>(r.deleted[0]);
    f.delApproved = static_cast<unsigned char>(r.del_approved[0]);
    putText(f.delDate, r.del_date_ext, sizeof f.delDate);
    f.suspended = static_cast<unsigned char>(r.suspended[0]);
    f.suspApproved = static_cast<unsigned char>(r.susp_approved[0]);
    putText(f.suspDate1, r.susp_date_1, sizeof f.suspDate1);
    putText(f.suspDate2, r.susp_date_2, sizeof f.suspDate2);
    f.flagExt = static_cast<unsigned char>(r.flag_ext[0]);
    for (int i = 0; i < 6; ++i) putText(f.userIds[i], r.user_ids[i], sizeof f.userIds[i]);
    putText(f.kmaAddrNew, reinterpret_cast<const char*>(r.kma_addr_new), sizeof f.kmaAddrNew);
    putText(f.kmaAddr, reinterpret_cast<const char*>(r.kma_addr), sizeof f.kmaAddr);
    putText(f.errorInfo, reinterpret_cast<const char*>(r.error_info), sizeof f.errorInfo);
    // Restore::unprotect recognises a right password by this text. It looks only at the first
    // record of a file, but any record can be the first, so all carry it.
    std::memcpy(f.checkText, kCheckText, sizeof f.checkText);
    std::memcpy(out, &f, sizeof f);
    return converted;
}

// Moves the manual keys of a finished record from the store's protection to the carrier that
// getSlot expects when carried is set. Other keys stay as they are. It must run exactly once for
// each record, before the record is enciphered.
void carryManualKeys(unsigned char* out, const unsigned char* stk) {
    Z32Record f;
    std::memcpy(&f, out, sizeof f);
    for (Z32Slot* slots : {f.sendSlots, f.receiveSlots})
        for (int i = 0; i < 3; ++i) {
            Z32Slot& slot = slots[i];
            // Empty slots, size "00", hold no key to convert, and getSlot does not look at their
            // key bytes either.
            if (slot.origin != 'M' || (slot.keySize[0] == '0' && slot.keySize[1] == '0')) continue;
            fCipherKey(1, stk, nullptr, slot.key);
            fCipherKey(0, stk, kManualCarrier, slot.key);
        }
    std::memcpy(out, &f, sizeof f);
}

// Turns a deciphered record of the current format into a store record. Faulty fields are logged
// and kept, replaced or dropped, but the conversion itself has no failure result: the caller
// always gets a record to store.
void convertRecord(const unsigned char* rec, const KeyContext& keys, const char* prefix, auth_sxxx* out,
                   BACK_RESP_FN resp) {
    Z32Record f;
    std::memcpy(&f, rec, sizeof f);
    auth_sxxx& r = *out;
    // Fields the file does not supply stay zero, and helpers such as getKeyReference leave them so
    // when they refuse a value.
    std::memset(&r, 0, sizeof r);
    getDestinations(r, f.ownDest, f.corDest, prefix, resp);
    r.deleted[0] = static_cast<char>(f.deleted);
    r.del_approved[0] = static_cast<char>(f.delApproved);
    getDate(r.del_date_ext, sizeof r.del_date_ext, f.delDate, sizeof f.delDate);
    r.suspended[0] = static_cast<char>(f.suspended);
    r.susp_approved[0] = static_cast<char>(f.suspApproved);
    r.flag_ext[0] = static_cast<char>(f.flagExt);
    if (r.del_approved[0] != 'N') {
        // Whatever stood here other than 'N' is stored as 'D'. Such a record keeps its addresses,
        // the deletion and suspension marks and the deletion date, while keys, KMAs and
        // pre-agreements stay empty.
        r.del_approved[0] = 'D';
        fLogWriteMsg(resp, 6151, BACK_INFO, 0, prefix);
    } else {
        r.version_flag = static_cast<char>(f.versionFlag);
        getDate(r.curr_date_init, sizeof r.curr_date_init, f.currDateInit, sizeof f.currDateInit);
        getDate(r.curr_date_resp, sizeof r.curr_date_resp, f.currDateResp, sizeof f.currDateResp);
        char* refs[] = {r.trn_init_snd, r.trn_init_rcv, r.trn_resp_snd, r.trn_resp_rcv,
                        r.trn_ext[0],   r.trn_ext[1],   r.trn_ext[2],   r.trn_ext[3]};
        for (int i = 0; i < 8; ++i) getText(refs[i], 17, f.references[i], sizeof f.references[i]);
        getDate(r.disc_curr_date, sizeof r.disc_curr_date, f.discCurrDate, sizeof f.discCurrDate);
        std::memcpy(r.disc_curr_date_resp, f.discCurrDateResp, sizeof f.discCurrDateResp);
        getKeyReference(r.ref_ext, f.keyReference);
        getKma(r.kma_usr, f.kmaUsr);
        getKma(r.kma_cor, f.kmaCor);
        getKma(r.kma_usr_ext, f.kmaUsrExt);
        getKma(r.kma_cor_ext, f.kmaCorExt);
        // Needs the addresses that getDestinations has set, because the first four characters are
        // compared with them. The new KMAs below are optional and are checked only when filled.
        checkKma(r.kma_usr, r.own_dest, "own", 6039, 6038, prefix, resp);
        checkKma(r.kma_cor, r.cor_dest, "correspondent", 6039, 6038, prefix, resp);
        if (r.kma_usr_ext[0]) checkKma(r.kma_usr_ext, r.own_dest, "own", 6041, 6040, prefix, resp);
        if (r.kma_cor_ext[0]) checkKma(r.kma_cor_ext, r.cor_dest, "correspondent", 6041, 6040, prefix, resp);
        getDate(r.susp_date_1, sizeof r.susp_date_1, f.suspDate1, sizeof f.suspDate1);
        getDate(r.susp_date_2, sizeof r.susp_date_2, f.suspDate2, sizeof f.suspDate2);
        for (int i = 0; i < 6; ++i) getText(r.user_ids[i], sizeof r.user_ids[i], f.userIds[i], sizeof f.userIds[i]);
        getText(reinterpret_cast<char*>(r.kma_addr_new), sizeof r.kma_addr_new, f.kmaAddrNew, sizeof f.kmaAddrNew);
        getText(reinterpret_cast<char*>(r.kma_addr), sizeof r.kma_addr, f.kmaAddr, sizeof f.kmaAddr);
        getText(reinterpret_cast<char*>(r.error_info), sizeof r.error_info, f.errorInfo, sizeof f.errorInfo);
        r.own_counter = getCounter(f.ownCounter, "own", prefix, resp);
        r.cor_counter = getCounter(f.corCounter, "correspondent", prefix, resp);
        getPreag(*bkrec::approved(r), f.approved, prefix, resp);
        getPreag(*bkrec::unapproved(r), f.unapproved, prefix, resp);
        // Has to follow the KMAs and both pre-agreements, as it reads them from r to check the
        // agreements and to find the renewal periods for the keys.
        preagStateAndKeys(f.sendSlots, f.receiveSlots, keys, true, prefix, r, resp);
        if (fCheckTTDest(r.own_dest, r.cor_dest, r.kma_usr, r.kma_cor) != 0)
            fLogWriteMsg(resp, 6113, BACK_ERROR, 0, prefix);
    }
    // The user, date and time of the last change are those of this restore; the ones in the file
    // are not taken over.
    std::memcpy(r.upd_user, "Restore ", 8);
    fGetUpdDateTime(r.upd_date, r.upd_time);
}

// Serves releases 1 and 2 alike, since the fields used here are at the same places in both. The
// result has the same form as that of convertRecord, with the parts these releases lack filled in.
void convertOldRecord(const unsigned char* rec, const KeyContext& keys, const char* prefix, auth_sxxx* out,
                      BACK_RESP_FN resp) {
    Z31Record f;
    std::memcpy(&f, rec, sizeof f);
    auth_sxxx& r = *out;
    std::memset(&r, 0, sizeof r);
    getDestinations(r, f.ownDest, f.corDest, prefix, resp);
    getDate(r.curr_date_init, sizeof r.curr_date_init, f.currDateInit, sizeof f.currDateInit);
    getDate(r.curr_date_resp, sizeof r.curr_date_resp, f.currDateResp, sizeof f.currDateResp);
    char* refs[] = {r.trn_init_snd, r.trn_init_rcv, r.trn_resp_snd, r.trn_resp_rcv};
    // Four references only, read with getDate so that one left blank becomes empty instead of a
    // row of blanks.
    for (int i = 0; i < 4; ++i) getDate(refs[i], 17, f.references[i], sizeof f.references[i]);
    getDate(r.disc_curr_date, sizeof r.disc_curr_date, f.discCurrDate, sizeof f.discCurrDate);
    getKeyReference(r.ref_ext, f.keyReference);
    r.num_ext = 0;
    getKma(r.kma_usr, f.kmaUsr);
    getKma(r.kma_cor, f.kmaCor);
    checkKma(r.kma_usr, r.own_dest, "own", 6039, 6038, prefix, resp);
    checkKma(r.kma_cor, r.cor_dest, "correspondent", 6039, 6038, prefix, resp);
    getText(reinterpret_cast<char*>(r.kma_addr), sizeof r.kma_addr, f.kmaAddr, sizeof f.kmaAddr);
    r.own_counter = getCounter(f.ownCounter, "own", prefix, resp);
    r.cor_counter = getCounter(f.corCounter, "correspondent", prefix, resp);
    getOldPreag(*bkrec::approved(r), f.approved, prefix, resp);
    getOldPreag(*bkrec::unapproved(r), f.unapproved, prefix, resp);
    // The false says that there are no new KMAs, so both pre-agreements are checked against the
    // current ones.
    preagStateAndKeys(f.sendSlots, f.receiveSlots, keys, false, prefix, r, resp);
    bkrec::newRecordDefaults(r);
    for (Preag* p : {bkrec::approved(r), bkrec::unapproved(r)}) {
        // Supplies the correspondent period the old format lacks. With an own period of 12, type
        // '1' gets 6 and type '2' gets 12; without a pre-agreement it is 0.
        if (p->ownPeriod == 0) p->corPeriod = 0;
        else if (p->type == '0' || p->type == '1') p->corPeriod = 6;
        else p->corPeriod = p->ownPeriod;
    }
    if (fCheckTTDest(r.own_dest, r.cor_dest, r.kma_usr, r.kma_cor) != 0) fLogWriteMsg(resp, 6113, BACK_ERROR, 0, prefix);
    std::memcpy(r.upd_user, "Restore ", 8);
    fGetUpdDateTime(r.upd_date, r.upd_time);
}

}  // namespace bksys
