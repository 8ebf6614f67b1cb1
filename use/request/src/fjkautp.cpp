// fjkautp: locating the message (an embedded one for FIN Copy and retrieved
// messages), the trailer block, the FIN Copy rules and the key choice.
//
// Every read and write stays inside the text and the caller's buffer: the
// positions are checked against the text length, and an insertion that would
// not fit the buffer size the caller gives is refused like one that exceeds
// the type's maximum length. The MAC is computed over an EBCDIC copy of the
// text, so the message itself is never converted (the code pages do not give
// back "|" and a few control characters).
#include "usereqs/fjkautp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basetool/wipe.h"
#include "fincpyqr/fincpyqr.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "usereqs/catalog.h"
#include "usereqs/codepage.h"
#include "usereqs/dates.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keys.h"
#include "usereqs/keysettings.h"
#include "usereqs/keystore.h"
#include "usereqs/trace.h"

namespace {

// Half 0 takes the message about the MAC, or about the only value computed. Half 1 takes the one
// about the PAC.
constexpr int kHalf = AUTP_MESSAGE_AREA / 2;

// --- Per-process state ---

bool prepared = false;
unsigned char stk[16];
CSID* definitions = nullptr;

// Loads the storage key and the FIN Copy definitions once per process. The flag is set before the
// work, so a failed load is not repeated until tpz_autp_reset clears it.
void prepare() {
    if (prepared) return;
    prepared = true;
    tpz_open_db();
    char kcv[8] = {};
    std::memset(stk, 0, sizeof stk);
    // When the first check character is a blank or 0xF0, stk stays as get_stk delivered it.
    // Otherwise it is converted in place under the storage key.
    if (get_stk(stk, kcv) == 0 && kcv[0] != ' ' && static_cast<unsigned char>(kcv[0]) != 0xF0) {
        const unsigned char zeros[16] = {};
        unsigned char storage[8];
        tpz_storage_key(storage);
        fjkst1(zeros, storage, stk, stk);
        std::memset(storage, 0, sizeof storage);
    }
    CSID* list = nullptr;
    const int32_t rc = QRXQueryAllFinCopyDef(&list);
    if (rc != 0) {
        // After a failed query the definitions stay null. The lookups then find no service, and
        // MAC processing goes on without FIN Copy.
        QRXFreeFinCopyDef(list);
        list = nullptr;
        char code[24];
        std::snprintf(code, sizeof code, "%d", rc);
        const char* inserts[1] = {code};
        char text[QRX_MSG_BUFFER_SIZE];
        get_msg9(9192, inserts, 1, text);
        QRXDiagLog("FJKAUTP", " ", text, "     ", 46, 46);
    }
    definitions = list;
}

// --- The state of one call ---

struct Call {
    // The positions in this structure are indexes into text, with -1 for not found. insert() keeps
    // the later ones valid when the text grows.
    char* text = nullptr;
    int len = 0;
    // Capacity of the caller's buffer, which is never taken as less than the current length.
    int room = 0;
    int16_t status = AUTP_DONE;
    uint16_t mode = 0;
    char* messages = nullptr;

    int base = 0;             // start of the message authenticated
    bool embedded = false;
    bool copy = false;        // inside an MT 096
    char copyOwn[9] = {};
    char mt[4] = {};
    int maxLen = 10000;
    char dir = 0;
    // True when a value is to be written, false when existing values are to be verified.
    bool compute = false;
    char own[9] = {};
    char cor[9] = {};
    char inputDate[7] = {};

    int block4 = -1;          // "{4:"
    int textStart = -1;       // first character of the authenticated text
    int textEnd = -1;         // behind its "\r\n-" (the closing "}" is there)
    int macAt = -1;           // the 8 characters of the MAC value
    int pacAt = -1;           // the 8 characters of the PAC value
    bool pacEmpty = false;

    bool pacMode = false;     // a CLS copy: the value goes into the PAC trailer
    const CSID* def = nullptr;
    const CSIDMSGTYPE* defType = nullptr;
};

// One instance serves the whole process and the helpers read it directly, so calls of fjkautp must
// not overlap.
Call call;

// A negative position or one too near the end gives false, so callers can probe fixed offsets
// without checking the length first.
bool has(int at, const char* s) {
    const int n = static_cast<int>(std::strlen(s));
    return at >= 0 && at + n <= call.len && std::memcmp(call.text + at, s, static_cast<std::size_t>(n)) == 0;
}

// The match must end at or before both to and the text length. Searching 0 to 10 for a
// three-character string tries starts 0 to 7.
int find(int from, int to, const char* s) {
    const int n = static_cast<int>(std::strlen(s));
    for (int i = std::max(from, 0); i + n <= std::min(to, call.len); ++i)
        if (std::memcmp(call.text + i, s, static_cast<std::size_t>(n)) == 0) return i;
    return -1;
}

// Needs n + 1 bytes in out. Places behind the end of the text become blanks.
void copyField(char* out, int at, int n) {
    for (int i = 0; i < n; ++i) out[i] = at + i < call.len ? call.text[at + i] : ' ';
    out[n] = '\0';
}

int16_t fail(int16_t status) {
    call.status = status;
    return status;
}

// A catalogue message into one half of the message area.
void message(int half, int number, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr,
             const char* d = nullptr) {
    const char* inserts[4] = {a ? a : "", b ? b : "", c ? c : "", d ? d : ""};
    // The first missing insert ends the count, so inserts must be passed without gaps.
    const int count = d ? 4 : c ? 3 : b ? 2 : a ? 1 : 0;
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, inserts, count, text);
    char* area = call.messages + half * kHalf;
    std::memset(area, ' ', kHalf);
    std::memcpy(area, text, std::min<std::size_t>(std::strlen(text), kHalf));
}

// A position equal to at moves too, because its character is pushed back. The -1 of an unset
// position stays below any insertion point.
void shift(int& position, int at, int n) {
    if (position >= at) position += n;
}

// Inserts s at position at: false with status 2 when the new length would
// exceed the type's maximum or the caller's buffer.
bool insert(int at, const std::string& s) {
    const int n = static_cast<int>(s.size());
    if (call.len + n > call.maxLen || call.len + n > call.room) {
        call.status = AUTP_TOO_LONG;
        return false;
    }
    // The tail moves first, with memmove because source and target overlap. The base needs no
    // shift, since insertions lie behind the start of the message.
    std::memmove(call.text + at + n, call.text + at, static_cast<std::size_t>(call.len - at));
    std::memcpy(call.text + at, s.data(), static_cast<std::size_t>(n));
    call.len += n;
    shift(call.block4, at, n);
    shift(call.textStart, at, n);
    shift(call.textEnd, at, n);
    shift(call.macAt, at, n);
    shift(call.pacAt, at, n);
    return true;
}

void trace(const char* label, const void* data, int length) {
    fjkntrac("AUTP", "INF", '1', 1, 0, label, data, static_cast<uint16_t>(std::max(length, 0)));
}

// --- FIN Copy definitions ---

const CSIDMSGTYPE* entryFor(const CSID* def, const CSIDMSGTYPE* after = nullptr) {
    // With after given, the search goes on behind that entry, which lets contentMatch visit
    // several entries of the same message type.
    for (const CSIDMSGTYPE* t = after ? after->next : def->firstMsgType; t; t = t->next)
        if (std::strncmp(t->msgType, call.mt, 3) == 0) return t;
    return nullptr;
}

// Every line "\r\n:" tag ":" of the text shows value within window characters
// (from the line's start, or from behind the prefix); at least one such line.
bool linesShow(const char* tag, const char* value, int window, bool fromPrefix) {
    const std::string prefix = std::string("\r\n:") + tag + ":";
    const int valueLength = static_cast<int>(strnlen(value, 8));
    if (valueLength == 0) return false;
    bool any = false;
    for (int at = find(call.textStart - 2, call.textEnd, prefix.c_str()); at >= 0;
         at = find(at + 1, call.textEnd, prefix.c_str())) {
        any = true;
        // The window counts the prefix or not. With tag "53A" the prefix has 7 characters, so a
        // window of 50 from the line's start leaves 43 behind it. The value must end inside the
        // window.
        const int from = fromPrefix ? at + static_cast<int>(prefix.size()) : at;
        if (find(from, std::min(from + window, call.textEnd), std::string(value, valueLength).c_str()) < 0)
            return false;
    }
    return any;
}

bool branchIs(int at, const char* branch) { return has(at, branch); }

bool contentMatch(const CSID* def, const CSIDMSGTYPE** type) {
    // The offsets are the branch codes of sender and receiver in an input message: three
    // characters at 15 in block 1 and at 45 in block 2. The type may come back null here, because
    // a CAM match does not depend on a listed message type.
    if (std::strncmp(def->serviceId, "CAM", 3) == 0 && call.dir == 'I' && branchIs(call.base + 15, "CAM") &&
        branchIs(call.base + 45, "CAM")) {
        *type = entryFor(def);
        return true;
    }
    for (const CSIDMSGTYPE* t = entryFor(def); t; t = entryFor(def, t)) {
        // An entry without a first tag cannot match by content. The second tag is checked only
        // when the text contains it, so its absence does not rule the entry out.
        if (t->text3[0] == '\0') continue;
        if (!linesShow(t->text3, def->text8, 50, false)) continue;
        if (t->text2[0] != '\0' && find(call.textStart - 2, call.textEnd, (std::string("\r\n:") + t->text2 + ":").c_str()) >= 0 &&
            !linesShow(t->text2, def->code3, 32, true))
            continue;
        *type = t;
        return true;
    }
    return false;
}

// The first definition in list order that matches is taken. call.def and call.defType stay
// unchanged when none does.
bool byContent() {
    for (const CSID* d = definitions; d; d = d->next) {
        trace("check defs ", d->serviceId, 3);
        const CSIDMSGTYPE* t = nullptr;
        if (contentMatch(d, &t)) {
            call.def = d;
            call.defType = t;
            return true;
        }
    }
    return false;
}

// The block 3 of the message, or -1.
int block3() {
    // The search stops at the text block, so a "{3:" inside the text is not mistaken for the
    // header block.
    const int end = call.block4 >= 0 ? call.block4 : call.len;
    return find(call.base + 29, end, "{3:");
}

bool byServiceCode() {
    const int b3 = block3();
    if (b3 < 0) return false;
    const int at = find(b3, call.block4 >= 0 ? call.block4 : call.len, "{103:");
    // "{103:" takes 5 characters and the code 3, so 8 must be present before the code is compared.
    if (at < 0 || at + 8 > call.len) return false;
    trace("pcsid ", call.text + at + 5, 3);
    for (const CSID* d = definitions; d; d = d->next) {
        if (std::strncmp(d->serviceId, call.text + at + 5, 3) != 0) continue;
        // A matching service code is not enough: the definition must also list this message type,
        // otherwise the search goes on.
        if (const CSIDMSGTYPE* t = entryFor(d)) {
            call.def = d;
            call.defType = t;
            return true;
        }
    }
    return false;
}

bool isCls(const CSID* d) { return d && std::strncmp(d->serviceId, "CLS", 3) == 0; }

// The PAC text of the definition: the listed fields of the text block (copy
// mode 2 without the whole-text flag) or the whole text block; false when no
// listed field occurs.
bool pacText(std::string* out) {
    // The block runs from behind "{4:" up to and including the final "\r\n-", without the closing
    // brace.
    const std::string block(call.text + call.textStart, static_cast<std::size_t>(call.textEnd - call.textStart));
    if (call.def->number1 != 2 || call.def->flag2 == 'Y') {
        *out = block;
        return true;
    }
    const int last = static_cast<int>(block.size()) - 3;  // the final "\r\n-"
    std::vector<int> starts;
    for (std::size_t at = block.find("\r\n:"); at != std::string::npos && static_cast<int>(at) < last;
         at = block.find("\r\n:", at + 1))
        starts.push_back(static_cast<int>(at));
    // Whatever stands before the first field is kept. Without any field that is everything up to
    // the final "\r\n-".
    std::string kept = block.substr(0, starts.empty() ? static_cast<std::size_t>(last) : static_cast<std::size_t>(starts[0]));
    bool any = false;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const int from = starts[i];
        // A field reaches to the next "\r\n:" and so carries its continuation lines with it.
        const int to = i + 1 < starts.size() ? starts[i + 1] : last;
        bool listed = false;
        for (const CSIDFIELD* f = call.defType ? call.defType->firstField : nullptr; f && !listed; f = f->next) {
            // The colon belongs to the comparison, so a listed "32" does not match a field "32A".
            // The 3 added below skips the "\r\n:" before the tag.
            const std::string tag = std::string(f->fieldTag) + ":";
            listed = block.compare(static_cast<std::size_t>(from) + 3, tag.size(), tag) == 0;
        }
        if (listed) {
            kept += block.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
            any = true;
        }
    }
    // This also happens when no message type entry is known, because then there is no field list
    // to match. The callers choose their own fallback.
    if (!any) return false;
    *out = kept + block.substr(static_cast<std::size_t>(last));
    return true;
}

// --- Keys and values ---

std::string keyName(const auth_key_slot& slot, int number, bool send) {
    // An id that starts with M is shown by its slot number, such as "2. send key". Others show
    // their 16 id characters.
    if (slot.key_id[0] == 'M') {
        char text[24];
        std::snprintf(text, sizeof text, send ? "%1.1d. send key" : "%1.1d. rcv key", number);
        return text;
    }
    return std::string(slot.key_id, 16);
}

void prepareKey(const auth_key_slot& slot, unsigned char (&key)[16]) {
    const int32_t lengthIn = slot.key_size;
    trace("keyin", &lengthIn, sizeof lengthIn);
    trace("keyin kcv", slot.kcv, sizeof slot.kcv);
    std::memcpy(key, slot.key, 16);
    // The id's first letter decides how the key is recovered. For B the modifier is its check
    // value in EBCDIC, otherwise it is the key file key.
    if (slot.key_id[0] == 'B') {
        unsigned char kcv[8];
        mematoe(kcv, slot.kcv, 8);
        fjkst1(stk, kcv, key, key);
    } else {
        // With size 16 only the first 8 bytes hold key material. The second half is cleared before
        // the conversion and filled by key_padding only after it, since it depends on the
        // recovered first half.
        if (slot.key_size == 16) std::memset(key + 8, 0, 8);
        // A manually entered key is kept under the STK with the key file
        // protection key as modifier, as key files carry it.
        unsigned char modifier[8];
        tpz_keyfile_key(modifier);
        fjkst1(stk, modifier, key, key);
        std::memset(modifier, 0, sizeof modifier);
        if (slot.key_size == 16) key_padding(key, 8);
    }
    const int32_t lengthOut = 16;
    trace("key_out", &lengthOut, sizeof lengthOut);
}

// The 8 ASCII characters of the MAC of an ASCII text under the key.
void macOf(const unsigned char (&key)[16], const std::string& text, char* out) {
    // At least 32 bytes are allocated, so the work buffer exists even for an empty text.
    std::vector<char> work(std::max<std::size_t>(text.size(), 32));
    mematoe(work.data(), text.data(), text.size());
    fjkmac(reinterpret_cast<const char*>(key), 16, work.data(), static_cast<int>(text.size()), out);
    memetoa(out, out, 8);
}

// Returns a copy, so later insertions and values written into the trailers do not change what is
// authenticated.
std::string authText() {
    return std::string(call.text + call.textStart, static_cast<std::size_t>(call.textEnd - call.textStart));
}

// A slot of size 0 is empty. Sending needs status 0, while receiving also accepts 4, 6, 7 and 13.
bool slotUsable(const auth_key_slot& slot, bool receiving) {
    if (slot.key_size == 0) return false;
    if (!receiving) return slot.status == 0;
    return slot.status == 0 || slot.status == 4 || slot.status == 6 || slot.status == 7 || slot.status == 13;
}

// Set at the start of each fjkautp call, and compared with the effective dates of the send keys.
char today6[7];

// Computes over text with the current send key of own and partner into the 8
// characters at position at; message into half. 0 or 8.
int computeInto(const char* partner, const std::string& text, int at, int half) {
    auth_sxxx record{};
    std::memcpy(record.own_dest, call.own, 8);
    std::memcpy(record.cor_dest, partner, 8);
    int slotNo = -1;
    if (tpz_get_key_i(&record) == TPZ_KEY_FOUND) {
        // Goes from the highest slot down and takes the first usable one already in effect. If
        // slot 2 starts tomorrow and slot 1 started yesterday, slot 1 is used.
        for (int i = 2; i >= 0 && slotNo < 0; --i) {
            const auth_key_slot& s = record.snd_keys[i];
            if (slotUsable(s, false) && chk_date6(s.eff_date, today6) <= 0) slotNo = i;
        }
    }
    if (slotNo < 0) {
        call.status = AUTP_NO_KEY;
        message(half, 9979, call.own, partner);
        return 8;
    }
    unsigned char key[16];
    prepareKey(record.snd_keys[slotNo], key);
    char value[8];
    macOf(key, text, value);
    wipeSecret(key, sizeof key);
    // Overwrites eight existing characters and changes no length, so trailers() or the caller must
    // have made the places beforehand.
    std::memcpy(call.text + at, value, 8);
    message(half, 9131, call.own, partner, keyName(record.snd_keys[slotNo], slotNo + 1, true).c_str());
    return 0;
}

// Verifies the 8 characters expected over text with the receive keys of own
// and partner; status and message into half. 0 or 8.
int verify(const char* partner, const std::string& text, const char* expected, int half) {
    auth_sxxx record{};
    std::memcpy(record.own_dest, call.own, 8);
    std::memcpy(record.cor_dest, partner, 8);
    const int32_t found = tpz_get_key_o(&record);
    // Verification still runs for a suspended or excluded relation. A match then returns 0, but
    // with a message of its own.
    if (found != TPZ_KEY_FOUND && found != TPZ_KEY_SUSPENDED && found != TPZ_KEY_EXCLUDED) {
        call.status = AUTP_NO_KEY;
        message(half, 9979, call.own, partner);
        return 8;
    }
    const bool restricted = found != TPZ_KEY_FOUND;
    int verified = -1;
    bool firstPass = false;
    bool tried = false;
    auto matches = [&](int i) {
        unsigned char key[16];
        prepareKey(record.rcv_keys[i], key);
        char value[8];
        macOf(key, text, value);
        wipeSecret(key, sizeof key);
        // Records that at least one key was compared, which later separates a mismatch from having
        // no usable key.
        tried = true;
        return std::memcmp(value, expected, 8) == 0;
    };
    // The first pass tries just one key: the highest usable slot in effect on the input date of
    // the message. The break keeps older slots for the second pass.
    for (int i = 2; i >= 0; --i) {
        const auth_key_slot& s = record.rcv_keys[i];
        if (!slotUsable(s, true) || chk_date6(s.eff_date, call.inputDate) > 0) continue;
        if (matches(i)) {
            verified = i;
            firstPass = true;
        }
        break;
    }
    // The second pass ignores the effective dates and tries the usable slots in turn. A match
    // found only here is reported with the distance in days.
    for (int i = 2; i >= 0 && verified < 0; --i)
        if (slotUsable(record.rcv_keys[i], true) && matches(i)) verified = i;
    if (verified < 0) {
        call.status = tried ? AUTP_MISMATCH : AUTP_NO_KEY;
        if (tried)
            message(half, 9985, call.own, partner);
        else
            message(half, 9979, call.own, partner);
        return 8;
    }
    const auth_key_slot& s = record.rcv_keys[verified];
    const std::string name = keyName(s, verified + 1, false);
    // The order matters: a slot status other than 0 decides the message before a restricted
    // relation does, and both come before the question which pass matched.
    if (s.status != 0) {
        message(half, 9129, call.own, partner, name.c_str());
    } else if (restricted) {
        message(half, 9981, call.own, partner, name.c_str());
    } else if (firstPass) {
        message(half, 9131, call.own, partner, name.c_str());
    } else {
        char days[24];
        std::snprintf(days, sizeof days, "%d", static_cast<int>(tpz_get_day(call.inputDate) - tpz_get_day(s.eff_date)));
        message(half, 9130, call.own, partner, name.c_str(), days);
    }
    call.status = AUTP_DONE;
    return 0;
}

// --- Locating the message ---

int16_t locate() {
    // More than 36 characters are needed because block 1 takes 29 and the start of block 2 up to
    // the message type takes 7, as in "{1:...}{2:I103".
    if (call.len <= 36 || !has(0, "{1:")) return fail(AUTP_NOT_FIN);
    // Steps from a carrier, an MT 096 or a retrieved message 021, to the message inside it. Each
    // new base lies at least 36 characters further on, so the loop ends.
    for (;;) {
        const int b = call.base;
        if (!(has(b + 3, "F") && has(b + 4, "01"))) return fail(AUTP_NO_AUTH);
        if (b + 36 > call.len) return fail(AUTP_NOT_FIN);
        std::memcpy(call.mt, call.text + b + 33, 3);
        if (std::strcmp(call.mt, "097") == 0) return fail(AUTP_NO_AUTH);
        const bool isCopy = std::strcmp(call.mt, "096") == 0;
        if (isCopy) {
            call.copy = true;
            // Kept from the outer header, because it becomes the own side when an embedded input
            // message is processed below.
            copyField(call.copyOwn, b + 6, 8);
        }
        if (!has(b + 29, "{2:")) return fail(AUTP_NOT_FIN);
        if (!isCopy && !has(b + 29, "{2:O021")) break;
        const int next = find(b + 36, call.len, "{1:");
        const int retrieved = find(b + 36, call.len, "421:");
        // A "421:" before the next header means there is no embedded message to authenticate.
        if (retrieved >= 0 && (next < 0 || retrieved < next)) return fail(AUTP_NO_AUTH);
        if (next < 0) return fail(AUTP_NOT_FIN);
        call.base = next;
        call.embedded = true;
    }
    if (call.mt[0] == '0' && !call.embedded) return fail(AUTP_NO_AUTH);
    // Has to be set before trailers() and serviceCode(), since insert() checks against it.
    call.maxLen = tpz_set_max_len(call.mt);
    const int b = call.base;
    call.dir = call.text[b + 32];
    if (call.dir == 'I') {
        if (call.len - b < 44) return fail(AUTP_NOT_FIN);
        copyField(call.own, b + 6, 8);
        copyField(call.cor, b + 36, 8);
        // Inside an MT 096 the receiver of the copy is the own side, and the sender of the inner
        // message becomes the partner.
        if (call.embedded && call.copy) {
            std::memcpy(call.own, call.copyOwn, 9);
            copyField(call.cor, b + 6, 8);
        }
        call.compute = true;
    } else if (call.dir == 'O') {
        // In an output message the input date stands at 40 to 45 and the sender's address at 46,
        // so 46 + 8 = 54 characters are needed.
        if (call.len - b < 54) return fail(AUTP_NOT_FIN);
        copyField(call.own, b + 6, 8);
        copyField(call.cor, b + 46, 8);
        copyField(call.inputDate, b + 40, 6);
        call.compute = call.mode == 2;
        // Mode 2 computes the value for an output message. The names are swapped so that the send
        // key is looked up from the original sender's side.
        if (call.compute) {
            char swap[9];
            std::memcpy(swap, call.own, 9);
            std::memcpy(call.own, call.cor, 9);
            std::memcpy(call.cor, swap, 9);
        }
    } else {
        return fail(AUTP_NOT_FIN);
    }
    trace("aft hp", call.text + b, std::min(60, call.len - b));

    call.block4 = find(b, call.len, "{4:");
    if (call.block4 < 0) return fail(AUTP_NOT_FIN);
    call.textStart = call.block4 + 3;
    // Searches backwards, so the last "\r\n-}" ends the text and an earlier one inside it does not
    // cut it short.
    for (int i = call.len - 4; i >= call.textStart; --i) {
        if (has(i, "\r\n-}")) {
            call.textEnd = i + 3;
            break;
        }
    }
    if (call.textEnd < 0) return fail(call.embedded ? AUTP_NO_COPY_END : AUTP_NOT_FIN);
    return AUTP_DONE;
}

// The trailer block behind the text block: positions found, and what is
// missing inserted.
int16_t trailers() {
    // textEnd points at the closing brace of the text block, so the trailer block can only start
    // one character later.
    const int t = call.textEnd + 1;
    if (has(t, "{5:")) {
        const int q = t + 3;
        int next = q;
        // With q at the brace of "{MAC:", the value takes q + 5 to q + 12, the closing brace is at
        // q + 13 and the next trailer starts at q + 14.
        if (has(q, "{MAC:")) {
            if (has(q + 5, "}") && !insert(q + 5, "00000000")) return call.status;
            if (!has(q + 13, "}")) return fail(AUTP_NOT_FIN);
            call.macAt = q + 5;
            next = q + 14;
        }
        if (has(next, "{PAC:")) {
            // On verification an empty PAC is left as it is, and idauthen reports it instead of
            // comparing.
            call.pacEmpty = has(next + 5, "}");
            // An empty PAC that is computed gets its eight places first.
            if (call.pacEmpty && call.compute) {
                if (!insert(next + 5, "00000000")) return call.status;
                call.pacEmpty = false;
            }
            call.pacAt = next + 5;
            if (!call.pacEmpty && !has(next + 13, "}")) return fail(AUTP_NOT_FIN);
        }
        // In PAC mode an existing MAC trailer is turned into a PAC trailer by changing one letter.
        // The length and the value's position stay the same.
        if (call.pacMode && call.macAt >= 0 && call.pacAt < 0) {
            call.text[q + 1] = 'P';
            call.pacAt = call.macAt;
            call.macAt = -1;
        }
    } else {
        if (!call.compute || call.embedded) return fail(AUTP_NO_AUTH);
        // The value starts 8 characters on, behind "{5:{MAC:" or "{5:{PAC:". The position is set
        // after the insertion, so insert() does not shift it again.
        if (!insert(t, call.pacMode ? "{5:{PAC:00000000}}" : "{5:{MAC:00000000}}")) return call.status;
        (call.pacMode ? call.pacAt : call.macAt) = t + 8;
    }
    if (call.compute && call.macAt < 0 && !(call.pacMode && call.pacAt >= 0)) {
        if (call.copy) return fail(AUTP_NO_AUTH);
        // The new trailer goes first in the block. A PAC already found moves back by its 14
        // characters, from t + 8 to t + 22.
        if (!insert(t + 3, call.pacMode ? "{PAC:00000000}" : "{MAC:00000000}")) return call.status;
        (call.pacMode ? call.pacAt : call.macAt) = t + 8;
        if (call.pacMode) call.pacEmpty = false;
    }
    if (!call.compute && call.macAt < 0 && call.pacAt < 0) return fail(AUTP_NO_AUTH);
    return AUTP_DONE;
}

// The service code field {103:} of the definition's service.
int16_t serviceCode() {
    const std::string id(call.def->serviceId, strnlen(call.def->serviceId, 3));
    const int b3 = block3();
    if (b3 >= 0) {
        const int at = find(b3, call.block4, "{103:");
        if (at >= 0 && at + 8 <= call.len) {
            // An existing code is overwritten in place, so nothing shifts.
            std::memcpy(call.text + at + 5, id.data(), std::min<std::size_t>(id.size(), 3));
        } else if (!insert(b3 + 3, "{103:" + id + "}")) {
            return call.status;
        }
    } else if (!insert(call.block4, "{3:{103:" + id + "}}")) {
        return call.status;
    }
    if (id == "CLS") call.pacMode = true;
    return AUTP_DONE;
}

// Turns a status into the return code: 4 when nothing can be authenticated or the embedded text
// has no end, 8 for the other failures.
int resultOf(int16_t status) {
    switch (status) {
        case AUTP_DONE: return 0;
        case AUTP_NO_AUTH:
        case AUTP_NO_COPY_END: return 4;
        default: return 8;
    }
}

// The whole call: its result (0, 4 or 8), the status in call.status.
int run() {
    // The order is fixed. locate() sets the positions and partners, the definition decides between
    // MAC and PAC, trailers() makes the places, and only then is a value computed or verified.
    if (locate() != AUTP_DONE) return resultOf(call.status);
    if (call.compute) {
        // The check may itself set the definition and PAC mode for types 300 and 392, so it has to
        // come before trailers().
        if (!tpz_check_auth(call.mt)) return resultOf(fail(AUTP_NO_AUTH));
        if (call.mode == 2 && call.pacMode) return resultOf(fail(AUTP_NO_AUTH));
    }
    if (call.compute && call.mode == 0 && !call.copy && !call.def) {
        // The content is tried first and the service code only if that fails. tpz_check_auth looks
        // the other way round.
        if (byContent() || byServiceCode()) {
            trace("fincopy ", call.def->serviceId, 3);
            if (isCls(call.def)) call.pacMode = true;
        }
    }
    if (trailers() != AUTP_DONE) return resultOf(call.status);
    if (call.compute && call.mode == 0 && !call.copy && call.def && call.def->number2 != 0 &&
        serviceCode() != AUTP_DONE)
        return resultOf(call.status);
    return call.compute ? iauthen() : idauthen();
}


// Message types limited to 2000 characters. Types not listed here may have 10000.
const char* const kShortTypes[] = {
    "100", "105", "110", "111", "112", "190", "191", "192", "195", "196", "199", "200", "201", "202", "203", "204",
    "205", "210", "290", "291", "292", "295", "296", "299", "305", "362", "390", "391", "392", "395", "396", "399",
    "400", "410", "412", "420", "422", "430", "450", "455", "456", "490", "491", "492", "495", "496", "499", "512",
    "516", "520", "521", "522", "523", "526", "530", "531", "532", "533", "534", "539", "550", "551", "552", "553",
    "554", "555", "556", "557", "559", "560", "561", "562", "563", "579", "580", "581", "582", "583", "590", "591",
    "592", "595", "596", "599", "600", "601", "604", "605", "606", "607", "608", "609", "643", "644", "645", "646",
    "649", "690", "691", "692", "695", "696", "699", "705", "707", "730", "732", "734", "740", "742", "747", "750",
    "752", "754", "756", "768", "769", "790", "791", "792", "795", "796", "799", "800", "801", "802", "810", "812",
    "813", "820", "821", "822", "823", "824", "890", "891", "892", "895", "896", "899", "900", "910", "920", "935",
    "940", "941", "942", "950", "960", "961", "962", "963", "964", "965", "966", "967", "970", "971", "972", "973",
    "985", "986", "990", "991", "992", "995", "996", "999",
};

}  // namespace

int tpz_set_max_len(const char* messageType) {
    for (const char* t : kShortTypes)
        if (std::strncmp(t, messageType, 3) == 0) return 2000;
    return 10000;
}

// Returns 1 when the type carries authentication. For 300 and 392 that depends on a CLS
// definition, and without one they end at the group 3 rule, which accepts only 304.
int tpz_check_auth(const char* mt) {
    if (mt[0] == '9' || mt[0] == '0') return 0;
    if (std::strncmp(mt, "300", 3) == 0 || std::strncmp(mt, "392", 3) == 0) {
        // Only within a call: the lookups read its message.
        if (call.text && call.textStart >= 0 && !call.def && (byServiceCode() || byContent()) && isCls(call.def)) {
            call.pacMode = true;
            return 1;
        }
        if (isCls(call.def)) {
            call.pacMode = true;
            return 1;
        }
    }
    if (mt[0] == '6') {
        static const char* const kinds[] = {"604", "643", "644", "645", "646", "649"};
        for (const char* k : kinds)
            if (std::strncmp(mt, k, 3) == 0) return 1;
        // In group 6, besides the listed types, those with 9 as second digit count, such as 695.
        return mt[1] == '9' ? 1 : 0;
    }
    if (mt[0] == '3') return std::strncmp(mt, "304", 3) == 0 ? 1 : 0;
    return 1;
}

int iauthen() {
    // PAC mode is set only together with a CLS definition, so call.def is present here. Its text8
    // then replaces the receiver as key partner.
    const char* partner = call.pacMode ? call.def->text8 : call.cor;
    const std::string text = authText();
    if (computeInto(partner, text, call.pacMode ? call.pacAt : call.macAt, 0) != 0) return 8;
    call.status = AUTP_DONE;
    // A second value follows only in copy mode 2 and when the message has no PAC place yet.
    // Otherwise the call ends with the one value.
    if (call.pacMode || !call.def || call.def->number1 != 2 || call.pacAt >= 0) return 0;
    std::string pac;
    if (!pacText(&pac)) return 0;
    const int at = call.macAt + 9;  // behind "{MAC:hhhhhhhh}"
    if (!insert(at, "{PAC:00000000}")) return resultOf(call.status);
    call.pacAt = at + 5;
    // The PAC covers the copied fields followed by the fresh MAC, so the MAC must be written
    // first. The insertion lies behind it and leaves macAt valid.
    pac.append(call.text + call.macAt, 8);
    if (computeInto(call.def->text8, pac, call.pacAt, 1) != 0) return 8;
    call.status = AUTP_DONE;
    return 0;
}

// Verifies the MAC, then the PAC if there is one. The MAC result is kept apart, because verify()
// overwrites call.status for the PAC.
int idauthen() {
    const std::string text = authText();
    int macResult = 0;
    int16_t macStatus = AUTP_DONE;
    if (call.macAt >= 0) {
        macResult = verify(call.cor, text, call.text + call.macAt, 0);
        macStatus = call.status;
    }
    if (call.pacAt < 0) return macResult;
    if (call.pacEmpty) {
        message(1, 9133, call.own, call.cor, call.mt);
        call.status = macResult != 0 ? macStatus : static_cast<int16_t>(AUTP_PAC_EMPTY);
        return macResult;
    }
    // Without a definition the partner for the PAC key is unknown. The result is 8, but the status
    // of a failed MAC is kept.
    if (!call.def && !byServiceCode() && !byContent()) {
        message(1, 9134, call.own, call.cor);
        call.status = macResult != 0 ? macStatus : static_cast<int16_t>(AUTP_PAC_NO_COPY);
        return 8;
    }
    std::string pac;
    if (call.macAt >= 0) {
        // When no listed field occurs, the whole text is used. The MAC is appended as in iauthen.
        if (!pacText(&pac)) pac = text;
        pac.append(call.text + call.macAt, 8);
    } else {
        pac = text;
    }
    const int b3 = block3();
    const int f115 = b3 >= 0 ? find(b3, call.block4, "{115:") : -1;
    if (f115 >= 0) {
        // Takes the contents of field 115 up to its closing brace, at most 32 characters and not
        // beyond the text block. They go in front of the PAC text.
        int end = f115 + 5;
        while (end < call.block4 && end < f115 + 5 + 32 && call.text[end] != '}') ++end;
        pac.insert(0, call.text + f115 + 5, static_cast<std::size_t>(end - f115 - 5));
    }
    const int pacResult = verify(call.def->text8, pac, call.text + call.pacAt, 1);
    // A failed MAC outranks the PAC outcome, so its status and result are restored even if the PAC
    // matched.
    if (macResult != 0) {
        call.status = macStatus;
        return macResult;
    }
    return pacResult;
}

// Resets the call state, runs the processing and hands back the new length and status. The length
// may have grown by the inserted trailers and service code, so the caller must use the returned
// one.
int16_t fjkautp(uint16_t* bufferSize, uint16_t* textLength, char* text, int16_t* status, uint16_t mode,
                char* messages) {
    std::memset(messages, ' ', AUTP_MESSAGE_AREA);
    prepare();
    call = Call{};
    call.text = text;
    call.len = *textLength;
    // If the stated size is smaller than the text, room equals the length, and any insertion is
    // then refused as too long.
    call.room = std::max<int>(*bufferSize, call.len);
    call.mode = mode;
    call.messages = messages;
    get_gm_date13(today6);
    today6[6] = '\0';
    if (call.len + 50 < 28000) {
        // Clears up to 50 bytes behind the text, but only inside the buffer. With a length of 500
        // and room for 520, it clears 20.
        const int clear = std::min(50, call.room - call.len);
        if (clear > 0) std::memset(text + call.len, 0, static_cast<std::size_t>(clear));
    }
    const int result = run();
    // Fills half 0 for the statuses set before any key lookup. Missing keys and mismatches already
    // have their message from computeInto or verify.
    if (call.status == AUTP_NOT_FIN) message(0, 9983, call.own);
    else if (call.status == AUTP_TOO_LONG) message(0, 9986, call.mt);
    else if (call.status == AUTP_NO_AUTH) message(0, 9982, call.own, call.cor);
    else if (call.status == AUTP_NO_COPY_END) message(0, 9984, call.own);
    *textLength = static_cast<uint16_t>(call.len);
    *status = call.status;
    // Marks the end of the call, so tpz_check_auth no longer searches the caller's text.
    call.text = nullptr;
    return static_cast<int16_t>(result);
}

// Releases the definitions and clears the storage key. The next fjkautp call then loads both again
// through prepare().
void tpz_autp_reset() {
    QRXFreeFinCopyDef(definitions);
    definitions = nullptr;
    std::memset(stk, 0, sizeof stk);
    prepared = false;
}
