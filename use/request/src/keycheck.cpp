// Check values, the secure transmission key from its parts, key check values,
// the ASCII MAC, the counter texts and the pregenerated session keys
// (keycheck.h). No key or key part is written to a log or trace here.
#include "usereqs/keycheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comports/comports.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "usereqs/catalog.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keysettings.h"
#include "usetabls/hexconv.h"
#include "usetabls/lts.h"
#include "usetabls/usetabls.h"

// Set by get_key_disk() when it succeeds: the highest sequence number less the one just taken.
// After a failed call the previous count may still stand here.
int16_t sNumLeftSKs = 0;


namespace {

void wipe(void* area, std::size_t n) {
    // The volatile pointer keeps the compiler from dropping these writes when the area is not read
    // again.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(area);
    while (n--) *p++ = 0;
}

// XORs the bytes at even places into the first check byte and those at odd places into the second.
// A key of 01 02 03 04 followed by twelve zero bytes gives 02 06.
void checkBytes(const unsigned char* key, unsigned char (&value)[2]) {
    value[0] = value[1] = 0;
    for (int i = 0; i < 16; i += 2) {
        value[0] ^= key[i];
        value[1] ^= key[i + 1];
    }
}

// The key of a 32-character text; a text that is not all hexadecimal gives
// what was decoded before the first bad character (the rest zero). The
// position of that character, or 0.
long decodeKey(const char* keyText, unsigned char (&key)[16]) {
    std::memset(key, 0, sizeof key);
    short written = 0;
    return trans_to_cbt(keyText, 32, key, &written);
}

bool keysWithoutCheckValueAllowed() {
    const char* v = std::getenv("QRX_ZOV_KEYS_WITHOUT_CV");
    // The first character alone decides, so "yes" and "1" both allow it. The setting is looked up
    // again at each call.
    return v && (v[0] == 'Y' || v[0] == 'y' || v[0] == '1');
}

// A catalogue message into the caller's buffer and the diagnosis log.
void report(const char* module, int number, const char* insert, char* message) {
    // A null insert stands for none and gives a count of 0.
    const char* inserts[1] = {insert};
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, inserts, insert ? 1 : 0, text);
    if (message) {
        // The caller's buffer needs CR_ERROR_TEXT_SIZE bytes. A longer text is cut there with a
        // terminator, while the log below gets it uncut.
        const size_t n = strnlen(text, CR_ERROR_TEXT_SIZE - 1);
        std::memcpy(message, text, n);
        message[n] = '\0';
    }
    QRXDiagLog(module, "", text, "     ", 46, 46);
}

}  // namespace

int16_t gen_chk2(const unsigned char* key, char* checkValue) {
    unsigned char value[2];
    checkBytes(key, value);
    short written = 0;
    // The two bytes become four hexadecimal characters. Callers should count on four characters
    // and no terminator.
    trans_to_rdr(value, 2, checkValue, &written);
    return 0;
}

int16_t gen_chk(const char* keyText, char* checkValue) {
    unsigned char key[16];
    // The position of a bad character is not passed on here; the value is then that of the part
    // that was decoded. check_sessionkey() is the one that reports it.
    decodeKey(keyText, key);
    gen_chk2(key, checkValue);
    wipe(key, sizeof key);
    return 0;
}

int16_t chk_stk(const char* keyText, const char* checkValue) {
    char computed[4];
    gen_chk(keyText, computed);
    // Compared as text, so the given value must use the same letter case that trans_to_rdr()
    // writes.
    return std::memcmp(computed, checkValue, 4) == 0 ? 0 : 8;
}

// Returns 0 for a match, 8 for a wrong check value, and otherwise the position of the bad
// character in the key text or, if that was right, in the check value.
int16_t check_sessionkey(const char* keyText, const char* checkValue) {
    // Without the setting, 0000 is compared like any other check value.
    if (std::memcmp(checkValue, "0000", 4) == 0 && keysWithoutCheckValueAllowed()) {
        QRXDiagLog("USEREQS", "",
                   "Warning: a key was taken without a check value (0000), as the setting "
                   "QRX_ZOV_KEYS_WITHOUT_CV allows.",
                   "     ", 4, 4);
        return 0;
    }
    unsigned char key[16];
    const long bad = decodeKey(keyText, key);
    if (bad != 0) {
        // The decoded part is wiped on this path as on the other ways out below, so the key does
        // not stay on the stack.
        wipe(key, sizeof key);
        return static_cast<int16_t>(bad);
    }
    unsigned char given[2];
    short written = 0;
    const long badValue = trans_to_cbt(checkValue, 4, given, &written);
    if (badValue != 0) {
        wipe(key, sizeof key);
        return static_cast<int16_t>(badValue);
    }
    unsigned char value[2];
    checkBytes(key, value);
    wipe(key, sizeof key);
    return value[0] == given[0] && value[1] == given[1] ? 0 : 8;
}

// MAC over an ASCII text with an ASCII result. The text is converted in place and back again, so
// it must be writable even though the caller gets it back.
int16_t fjkmaca(const char* key, int keyLength, char* text, int textLength, char* mac) {
    const std::size_t n = textLength > 0 ? static_cast<std::size_t>(textLength) : 0;
    mematoe(text, text, n);
    if (textLength < 32) {
        // The keyed MAC extends a short text in place to 32 bytes.
        char work[36] = {};
        // Working on a copy means that the caller's area needs only textLength bytes and does not
        // receive the filling.
        std::memcpy(work, text, n);
        fjkmac(key, keyLength, work, textLength, mac);
    } else {
        fjkmac(key, keyLength, text, textLength, mac);
    }
    memetoa(text, text, n);
    memetoa(mac, mac, 8);
    return 0;
}

// The key is the XOR of its two parts, so neither part alone gives it. The key check value is the
// MAC of the key's own 32 hexadecimal characters, made under that key.
int16_t gen_stk(const char* part1, const char* part2, unsigned char* key, char* keyCheckValue) {
    unsigned char a[16], b[16];
    decodeKey(part1, a);
    decodeKey(part2, b);
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(a[i] ^ b[i]);
    char text[32];
    short written = 0;
    trans_to_rdr(key, 16, text, &written);
    // At 32 characters the text is long enough for fjkmaca() to use it directly, with no
    // extension.
    fjkmaca(reinterpret_cast<const char*>(key), 16, text, 32, keyCheckValue);
    wipe(a, sizeof a);
    wipe(b, sizeof b);
    wipe(text, sizeof text);
    return 0;
}

int16_t gen_bk_kcv(const char* keyText, int16_t length, char* keyCheckValue) {
    // The length counts hexadecimal digits and is held between 0 and 32, the size of the local
    // text. Key bytes beyond the decoded digits stay zero.
    const int n = length < 0 ? 0 : (length > 32 ? 32 : length);
    unsigned char key[16] = {};
    short written = 0;
    trans_to_cbt(keyText, static_cast<short>(n), key, &written);
    char text[32] = {};
    std::memcpy(text, keyText, static_cast<std::size_t>(n));
    fjkmaca(reinterpret_cast<const char*>(key), length, text, n, keyCheckValue);
    wipe(key, sizeof key);
    wipe(text, sizeof text);
    return 0;
}

int32_t trans_ctp_to_char(uint32_t counter, char* text) {
    char out[15];
    // A counter of 255 gives 000000000000FF. The caller's area gets 14 characters and no
    // terminator.
    std::snprintf(out, sizeof out, "000000%08X", counter);
    std::memcpy(text, out, 14);
    return 0;
}

int32_t trans_ctp_to_bin(const char* text, uint32_t* counter) {
    unsigned char bytes[7] = {};
    short written = 0;
    // The 14 characters are 7 bytes, of which the last four form the counter, highest first:
    // 00000000000100 gives 256. The three leading bytes are ignored.
    trans_to_cbt(text, 14, bytes, &written);
    *counter = static_cast<uint32_t>(bytes[3]) << 24 | static_cast<uint32_t>(bytes[4]) << 16 |
               static_cast<uint32_t>(bytes[5]) << 8 | bytes[6];
    return 0;
}

// Enciphers or deciphers the row's key in place, as fjkst1() undoes itself.
int16_t tpz_session_key_at_rest(lt_tab2_s* row) {
    unsigned char seed[16] = {}, storage[8];
    // The seed is built from what identifies the row, so the same key under another name or number
    // is stored differently. These fields must be complete before the call, and changing one
    // afterwards makes the stored key unreadable.
    std::memcpy(seed, row->sk_lt_name, sizeof row->sk_lt_name);
    seed[9] = static_cast<unsigned char>(row->sk_kind);
    seed[10] = static_cast<unsigned char>(row->sk_num_1);
    seed[11] = static_cast<unsigned char>(row->sk_num_2);
    seed[12] = static_cast<unsigned char>(row->sk_num_3);
    // Low byte first: a sequence number of 300 gives 2C here and 01 in the next byte.
    seed[13] = static_cast<unsigned char>(row->sk_seq & 0xFF);
    seed[14] = static_cast<unsigned char>((row->sk_seq >> 8) & 0xFF);
    seed[15] = 'K';
    if (tpz_storage_key(storage) != TPZ_KEYS_OK) {
        // Without a storage key the field is cleared, so that the caller cannot take bytes still
        // enciphered for a key.
        wipe(row->sk_key, sizeof row->sk_key);
        return TPZ_KEYS_NO_STORAGE_KEY;
    }
    fjkst1(seed, storage, row->sk_key, row->sk_key);
    wipe(storage, sizeof storage);
    return 0;
}

// The same XOR for a key that has no row: the seed is the operand from the settings, the same for
// all keys. out is written in either case, so look at the return code before using it.
int16_t tpz_session_key_transform(const unsigned char* in, unsigned char* out) {
    unsigned char storage[8], operand[16];
    const int16_t rc = tpz_storage_key(storage) == TPZ_KEYS_OK ? 0 : TPZ_KEYS_NO_STORAGE_KEY;
    tpz_key_transform_operand(operand);
    fjkst1(operand, storage, in, out);
    wipe(storage, sizeof storage);
    wipe(operand, sizeof operand);
    return rc;
}

int16_t get_key_disk(const char* ltName, const char* sequence, char kind, const char* first, const char* second,
                     const char* third, unsigned char* key, uint16_t, char* message) {
    init_use_sql();
    lt_tab2_s row{};
    std::memcpy(row.sk_lt_name, ltName, sizeof row.sk_lt_name);
    row.sk_kind = kind;
    row.sk_num_1 = static_cast<int16_t>(std::atoi(first));
    row.sk_num_2 = static_cast<int16_t>(std::atoi(second));
    row.sk_num_3 = static_cast<int16_t>(std::atoi(third));
    const int16_t wanted = static_cast<int16_t>(std::atoi(sequence));
    // The walk upward starts at the number given itself.
    row.sk_seq = wanted;
    long rc = get_lt2_GT(&row);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        term_lt2();
        char code[24];
        std::snprintf(code, sizeof code, "%3.3ld", rc);
        report("TPZCSUB1", 9098, code, message);
        return 16;
    }
    // The query can land on a higher number when the wanted one is missing. Such a row is refused,
    // not taken in its place.
    if (rc == RDX_SQL_NOT_FOUND || row.sk_seq != wanted) {
        term_lt2();
        report("QRXTLILO", 9082, nullptr, message);
        wipe(&row, sizeof row);
        return 16;
    }
    if (tpz_session_key_at_rest(&row) != 0) {
        term_lt2();
        return 16;
    }
    // Copied out now because the second query below uses the same row.
    std::memcpy(key, row.sk_key, sizeof row.sk_key);
    term_lt2();
    // Asks for the row below 10000 to learn the last stored number. With 120 as the last and 100
    // wanted, 20 keys are left.
    row.sk_seq = 10000;
    rc = get_lt2_LT(&row);
    term_lt2_LT();
    // The second read brought in a key as well, so the row is wiped after it.
    wipe(row.sk_key, sizeof row.sk_key);
    if (rc != 0) {
        char code[24];
        std::snprintf(code, sizeof code, "%3.3ld", rc);
        report("TPZCSUB1", 9098, code, message);
        return 16;
    }
    sNumLeftSKs = static_cast<int16_t>(row.sk_seq - wanted);
    char left[24];
    // Left-justified in four places, so 20 is shown with two blanks behind it. On success too the
    // message buffer is filled, with this count.
    std::snprintf(left, sizeof left, "%-4.1d", sNumLeftSKs);
    report("TPZCSUB1", 9083, left, message);
    return 0;
}
