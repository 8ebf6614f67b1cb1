// Key entries, the STK and the record scrambler. The installation keeps its STK
// under its own storage key; key files carry it under the key file protection
// key, a setting that is the same in every installation that names no other,
// so that a file restores wherever that key is the same. The scrambler's
// rotation is this system's own and fixed for good (files written with it must
// stay readable).
#include "bkutilty/bkkeys.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "bkutilty/bklog.h"
#include "bkutilty/fields.h"
#include "usereqs/dates.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keysettings.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"

namespace {

constexpr unsigned kScrambleRotation = 11;
// A stored check value beginning so says that no STK was ever entered.
constexpr unsigned char kNoStkMark = 0xF0;
// Stands in for an effective date that is not known. fCheckKeyDates later replaces it with the end
// date of the entry before, where there is one.
constexpr char kUnknownDate[] = "700101";

// Writing through volatile keeps the compiler from dropping the stores to a buffer that is not
// read again.
void wipe(void* p, size_t n) {
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}

const char* directionText(int32_t direction) { return direction == 1 ? "send" : "receive"; }

// An entry needs a key as well as one of these statuses; without a key the status does not matter.
bool usable(const bk_data_s& e) {
    if (e.key_size == 0) return false;
    switch (e.status) {
        case 0: case 4: case 6: case 7: case 13: return true;
        default: return false;
    }
}

// Leaves zero bytes, which emptyDate accepts as no date.
void clearDates(bk_data_s& e) {
    std::memset(e.eff_date, 0, sizeof e.eff_date);
    std::memset(e.end_date, 0, sizeof e.end_date);
}

// Date fields hold 6 characters without a terminator, so they are copied to a string before a %s
// may print them.
std::string date6(const char* d) { return std::string(d, strnlen(d, 6)); }

void setDate(char* field, const char* value) { std::memcpy(field, value, 6); }

// Ei sorts after Ej: later effective date, or the same and a later end date.
bool later(const bk_data_s& a, const bk_data_s& b) {
    const int32_t eff = fCmpDate(a.eff_date, b.eff_date);
    return eff > 0 || (eff == 0 && fCmpDate(a.end_date, b.end_date) > 0);
}

bool emptyDate(const char* d) {
    for (int i = 0; i < 6; ++i)
        if (d[i] != ' ' && d[i] != '\0') return false;
    return true;
}

bool noStk(const char* kcv) {
    return kcv[0] == ' ' || static_cast<unsigned char>(kcv[0]) == kNoStkMark;
}

// Built byte by byte with the highest first, so records scrambled on machines of different byte
// order are the same.
uint32_t readBig(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void writeBig(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
// n must lie between 1 and 31, because a shift by 32 is undefined.
uint32_t rotr(uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }
uint32_t rotl(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

}  // namespace

// Exchanges the contents and not the pointers, so the caller's e1, e2 and e3 keep their places and
// the entries move between them.
void fSwapKeys(bk_data_s* a, bk_data_s* b) {
    const bk_data_s t = *a;
    *a = *b;
    *b = t;
}

// Brings the three entries into an order in which the dates join without gaps. The repair of
// single entries comes first because the sort compares their dates, and the joining comes last
// because it needs neighbours in time order.
void fCheckKeyDates(const char* prefix, int32_t direction, bk_data_s* e1, bk_data_s* e2, bk_data_s* e3,
                    BACK_RESP_FN resp) {
    bk_data_s* e[3] = {e1, e2, e3};
    const char* dir = directionText(direction);
    // Usable entries to the front; n of them.
    int p = 0, r = 3;
    while (p < r) {
        bk_data_s& ep = *e[p];
        if (usable(ep)) {
            ++p;
            continue;
        }
        if (ep.status == 9 || ep.status == 11 || ep.status == 12 || (ep.status == 2 && ep.key_size != 0))
            clearDates(ep);
        --r;
        if (e[r]->key_size != 0) {
            fSwapKeys(e[p], e[r]);
            ++p;
        }
    }
    const int n = r;
    // Behind the counted entries, a third one that still has a key moves into an empty place
    // before it.
    for (int k = n; k < 2; ++k)
        if (e[k]->key_size == 0 && e[2]->key_size != 0) fSwapKeys(e[k], e[2]);
    for (int k = 0; k < n; ++k) {
        bk_data_s& ek = *e[k];
        // Handles an entry that ends before it begins. With the dates 240601 to 240101 the end
        // becomes 240601; if the key_id starts with 'M', the beginning becomes 700101 and the end
        // is kept.
        if (fCmpDate(ek.end_date, ek.eff_date) >= 0) continue;
        if (ek.key_id[0] == 'M') {
            setDate(ek.eff_date, kUnknownDate);
            fLogWriteMsg(resp, 6064, BACK_INFO, 0, prefix, dir, k + 1, kUnknownDate);
        } else {
            setDate(ek.end_date, ek.eff_date);
            fLogWriteMsg(resp, 6063, BACK_INFO, 0, prefix, dir, k + 1, date6(ek.end_date).c_str());
        }
    }
    // Exchanging pairs is enough for three entries at most. The positions in the log lines count
    // from 1.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (later(*e[i], *e[j])) {
                fSwapKeys(e[i], e[j]);
                fLogWriteMsg(resp, 6065, BACK_INFO, 0, prefix, dir, i + 1, j + 1);
            }
    // Makes each entry end on the day the next one begins. An end of 240301 before a beginning of
    // 240401 becomes 240401; if the beginning is 700101 instead, it is the beginning that becomes
    // 240301.
    for (int k = 1; k < n; ++k) {
        bk_data_s& before = *e[k - 1];
        bk_data_s& ek = *e[k];
        if (std::memcmp(before.end_date, ek.eff_date, 6) == 0) continue;
        if (std::memcmp(ek.eff_date, kUnknownDate, 6) == 0) {
            setDate(ek.eff_date, before.end_date);
            fLogWriteMsg(resp, 6064, BACK_INFO, 0, prefix, dir, k + 1, date6(ek.eff_date).c_str());
        } else {
            setDate(before.end_date, ek.eff_date);
            fLogWriteMsg(resp, 6063, BACK_INFO, 0, prefix, dir, k, date6(before.end_date).c_str());
        }
    }
}

// Reduces the entries when more than one lies in the future. It looks at the second entry first,
// so it expects the time order that fCheckKeyDates leaves. If the date cannot be read, the entries
// stay untouched.
int32_t fCheck4FutureKeys(const char* prefix, int32_t direction, bk_data_s* e1, bk_data_s* e2, bk_data_s* e3,
                          BACK_RESP_FN resp) {
    char today[7] = {};
    if (get_gm_date13(today) != 0) {
        if (resp) resp(BK_NO_CLOCK, 0);
        fLogWriteMsg(resp, 6109, BACK_ERROR, 1, nullptr);
        return BK_NO_CLOCK;
    }
    bk_data_s* e[3] = {e1, e2, e3};
    const char* dir = directionText(direction);
    auto future = [&](const bk_data_s& x) {
        // An entry with a nonzero status and no effective date also counts as future. That is the
        // state in which clearDates leaves entries of status 9, 11 or 12.
        return (x.key_size != 0 && fCmpDate(x.eff_date, today) > 0) || (x.status != 0 && emptyDate(x.eff_date));
    };
    if (!future(*e2)) return 0;
    const bool f3 = future(*e3);
    const bool allAhead = f3 && future(*e1);
    int m = 1;
    bool moved = false;
    if (!future(*e1)) {
        if (!f3) return 0;
        fLogWriteMsg(resp, 6066, BACK_ERROR, 0, prefix, dir, 2, 3);
        m = 2;
    } else if (!f3) {
        fLogWriteMsg(resp, 6066, BACK_ERROR, 0, prefix, dir, 1, 2);
    } else {
        fLogWriteMsg(resp, 6067, BACK_ERROR, 0, prefix, dir);
        // All three lie ahead: a third entry of status 0 replaces the first at once and the second
        // is cleared. Otherwise the first two are settled below, and then the third.
        if (e3->status == 0) {
            *e1 = *e3;
            std::memset(e2, 0, sizeof *e2);
            moved = true;
        }
    }
    if (!moved) {
        bk_data_s& em = *e[m - 1];
        bk_data_s& next = *e[m];
        // The later entry takes the place of the earlier one, unless the earlier has status 0 and
        // the later has not.
        if (next.status == 0 || em.status != 0) {
            em = next;
            std::memset(&next, 0, sizeof next);
        }
    }
    if (allAhead && e3->key_size != 0) {
        if (e1->status != 0) *e1 = *e3;
        std::memset(e3, 0, sizeof *e3);
    }
    // The key in use now has to last until the remaining future key begins, whose date may have
    // just changed.
    if (m == 2) setDate(e1->end_date, e2->eff_date);
    const bk_data_s& em = *e[m - 1];
    char text[40];
    // The precisions bound the reading of fields that need not be terminated. The text takes at
    // most 25 characters, well within the buffer.
    std::snprintf(text, sizeof text, "%.2s %.6s %.8s %.6s", em.key_id, em.eff_date, em.kcv, em.end_date);
    fLogWriteMsg(resp, 6068, BACK_INFO, 0, prefix, dir, text);
    return 0;
}

// The order of the two names decides, so two partners with the same default, each naming itself as
// own, get different codes. With default 1 the greater name gets '3' and the other '2'. Default 3
// and the remaining values assign '0' and '1' the opposite way round. Names equal in the first 8
// characters get '1' whatever the default.
void fGetDefKeyDirection(int32_t defaultDirection, const char* ownKma, const char* corKma, const char* prefix,
                         bk_preag_s* preag, BACK_RESP_FN resp) {
    if (std::strncmp(ownKma, corKma, 8) == 0) {
        preag->key_direction = '1';
        fLogWriteMsg(resp, 6061, BACK_INFO, 0, prefix);
        return;
    }
    const bool above = std::strncmp(ownKma, corKma, 11) > 0;
    const char* text;
    if (defaultDirection == 1) {
        preag->key_direction = above ? '3' : '2';
        text = "uni-directional";
    } else if (defaultDirection == 3) {
        preag->key_direction = above ? '0' : '1';
        text = "bi-directional, correspondent";
    } else {
        preag->key_direction = above ? '1' : '0';
        text = "bi-directional, own";
    }
    fLogWriteMsg(resp, 6073, BACK_INFO, 0, prefix, text);
}

// Looks for an exact entry, then takes a destination without '*' as its own KMA, and only then
// tries the group entries. "ABCD*" can therefore find "ABCD****", while "ABCDEFGH" without an
// exact entry returns itself. The result is 1 when kma was filled and 0 otherwise. kma needs 12
// bytes, of which the last stays zero as the terminator.
int32_t fGetKMA(int32_t count, const tbl_dest_kma_s* table, const char* destination, char* kma) {
    std::memset(kma, 0, 12);
    auto take = [&](const tbl_dest_kma_s& entry) {
        std::memcpy(kma, entry.kma, 11);
        // After a name of 8 characters the following bytes of the table may hold anything, so they
        // are cleared.
        if (entry.kma[8] == '\0') std::memset(kma + 8, 0, 3);
        return 1;
    };
    for (int32_t i = 0; i < count; ++i)
        if (std::strncmp(table[i].dest, destination, 8) == 0 && strnlen(table[i].dest, 9) >= 8) return take(table[i]);
    if (!std::memchr(destination, '*', strnlen(destination, 11))) {
        std::memcpy(kma, destination, strnlen(destination, 11));
        return 1;
    }
    for (int32_t i = 0; i < count; ++i)
        if (std::strncmp(table[i].dest, destination, 4) == 0 && std::memcmp(table[i].dest + 4, "****", 4) == 0)
            return take(table[i]);
    return 0;
}

namespace {

// The cipher of the STK under a protecting key of zeros and the given modifier:
// the same call enciphers and deciphers. Without the modifier (no storage key)
// nothing is ciphered and out is zeros.
int stkCipher(int (*modifierOf)(unsigned char*), const unsigned char* in, unsigned char* out) {
    const unsigned char zeros[16] = {};
    unsigned char modifier[8];
    if (const int rc = modifierOf(modifier); rc != 0) {
        // Wiped on this path too, as the failed call may have filled part of it.
        wipe(modifier, sizeof modifier);
        std::memset(out, 0, 16);
        return rc;
    }
    const int rc = fjkst1(zeros, modifier, in, out);
    wipe(modifier, sizeof modifier);
    return rc;
}

}  // namespace

// A check value that says there is no STK gives zeros and the result 0, so a caller that has to
// tell the cases apart must look at kcv itself.
int32_t fDecipherSTK(const unsigned char* stkEnciphered, const char* kcv, unsigned char* stk) {
    if (noStk(kcv)) {
        std::memset(stk, 0, 16);
        return 0;
    }
    return stkCipher(tpz_keyfile_key, stkEnciphered, stk);
}

// Computes the check value anew from the hexadecimal text of the STK. The comparison is exact, so
// upper and lower case differ here, unlike in fCheckKey. The copies of the key are wiped before
// it.
bool fStkFitsKcv(const unsigned char* stk, const char* kcv) {
    char hex[33] = {}, zeros[33];
    short written = 0;
    trans_to_rdr(stk, 16, hex, &written);
    std::memset(zeros, '0', 32);
    zeros[32] = '\0';
    unsigned char again[16];
    char computed[8];
    gen_stk(hex, zeros, again, computed);
    wipe(hex, sizeof hex);
    wipe(again, sizeof again);
    return std::memcmp(computed, kcv, 8) == 0;
}

// Moves the STK from the storage key to the key file key: the stored form is deciphered into stk,
// which is then the input for stkEnciphered. A row that cannot be read and a row without an STK
// both end with BK_NO_STK, a blank kcv and zeros. stk holds the clear key after success, and
// wiping it is left to the caller.
int32_t fGetStkKcv(unsigned char* stk, unsigned char* stkEnciphered, char* kcv) {
    use_tab1_s row{};
    const long rc = get_tab1_1(&row);
    if (rc == 0 && !noStk(row.stk_kcv)) {
        if (const int rc = stkCipher(tpz_storage_key, row.stk, stk); rc != 0) {
            wipe(row.stk, sizeof row.stk);
            std::memset(kcv, ' ', 8);
            std::memset(stkEnciphered, 0, 16);
            return rc;
        }
        std::memcpy(kcv, row.stk_kcv, 8);
        stkCipher(tpz_keyfile_key, stk, stkEnciphered);
        wipe(row.stk, sizeof row.stk);
        return 0;
    }
    wipe(row.stk, sizeof row.stk);
    std::memset(kcv, ' ', 8);
    std::memset(stk, 0, 16);
    std::memset(stkEnciphered, 0, 16);
    return BK_NO_STK;
}

// Ciphers the 16 bytes of key in place. Mode 1 takes the modifier of the key file and ignores
// keyText; other modes build it from the first 8 characters of keyText, converted in a local copy
// so that the caller's text is unchanged.
int32_t fCipherKey(int32_t mode, const unsigned char* protectingKey, const char* keyText, unsigned char* key) {
    unsigned char modifier[8];
    if (mode == 1) {
        tpz_keyfile_key(modifier);
    } else {
        std::memcpy(modifier, keyText, 8);
        fAscii2Ebcdic(reinterpret_cast<char*>(modifier), 8);
    }
    const int rc = fjkst1(protectingKey, modifier, key, key);
    wipe(modifier, sizeof modifier);
    return rc;
}

int32_t fKeyPadding(unsigned char* key, int32_t length) {
    key_padding(key, length);
    return 0;
}

// Accepts 8 hexadecimal digits or 8 zero bytes. 8 blanks give BK_RC_NOT_HEX and a mixture
// BK_BAD_KCV: "12AB34CD" passes, "12AB" followed by four blanks does not.
int32_t fCheckKCV(const char* kcv) {
    bool hex = true, nul = true, blank = true;
    for (int i = 0; i < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(kcv[i]);
        hex = hex && std::isxdigit(c);
        nul = nul && c == 0;
        blank = blank && c == ' ';
    }
    if (hex || nul) return 0;
    return blank ? BK_RC_NOT_HEX : static_cast<int32_t>(BK_BAD_KCV);
}

// Deciphers a copy of the key with the check value as modifier, computes the check value of the
// result and compares the two without regard to case. This fits keys that fCipherKey enciphered
// with the check value as keyText. Mode 1 is answered with 1 without a test.
int32_t fCheckKey(int32_t mode, const unsigned char* protectingKey, const char* kcv, const unsigned char* key) {
    if (mode == 1) return 1;
    unsigned char clear[16];
    char modifier[8];
    std::memcpy(clear, key, 16);
    std::memcpy(modifier, kcv, 8);
    fAscii2Ebcdic(modifier, 8);
    fjkst1(protectingKey, reinterpret_cast<unsigned char*>(modifier), clear, clear);
    char hex[33] = {};
    short written = 0;
    trans_to_rdr(clear, 16, hex, &written);
    char computed[9] = {};
    gen_bk_kcv(hex, 32, computed);
    wipe(clear, sizeof clear);
    wipe(hex, sizeof hex);
    return strncasecmp(computed, kcv, 8) == 0 ? 1 : 0;
}

// Adds the two halves of the 8 characters as 32-bit numbers, dropping a carry. They are converted
// to EBCDIC first, and text must have 8 readable bytes.
uint32_t fScramble(const char* text) {
    unsigned char b[8];
    std::memcpy(b, text, 8);
    fAscii2Ebcdic(reinterpret_cast<char*>(b), 8);
    return readBig(b) + readBig(b + 4);
}

// Undoes fEncodeRecord, so its steps run in reverse: first the exclusive or, then the rotation to
// the right.
void fDecodeRecord(const char* text, int32_t length, unsigned char* buffer) {
    const uint32_t word = fScramble(text);
    for (int32_t at = 0; at + 4 <= length; at += 4) writeBig(buffer + at, rotr(readBig(buffer + at) ^ word, kScrambleRotation));
}

// With the word 0x10, the value 1 is rotated to 0x800 and becomes 0x810; decoding gives 0x800 and
// then 1 again. Whole groups of 4 bytes are changed, so with a length of 10 the last 2 bytes stay
// as they are, here and in fDecodeRecord.
void fEncodeRecord(const char* text, int32_t length, unsigned char* buffer) {
    const uint32_t word = fScramble(text);
    for (int32_t at = 0; at + 4 <= length; at += 4) writeBig(buffer + at, rotl(readBig(buffer + at), kScrambleRotation) ^ word);
}
