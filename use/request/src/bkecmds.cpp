// The bilateral key exchange commands of the host (bkecmds.h). The command is
// outside input: every position read is checked against its length, and the
// answer is built in its own area of fixed size and copied over the command.
#include "bkecmds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "authkydb/authkydb.h"
#include "keyrec/auth_sxxx.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "usereqs/bkedisc.h"
#include "usereqs/bkequeue.h"
#include "usereqs/bkestart.h"
#include "usereqs/catalog.h"
#include "usereqs/dates.h"
#include "usereqs/keys.h"
#include "usereqs/keyslots.h"
#include "usereqs/keystore.h"
#include "usetabls/bkeys.h"

namespace {

constexpr char kCrLf[] = "\r\n";

// The labelled lines of the answer, in the order of the template.
enum Label : int {
    OWN_DEST, OWN_KMA, COR_DEST, COR_KMA, KEY_IS, BKE, AUTOMATIC, STARTED_BY, PREAG_960, DISTRIBUTE,
    FROM_DATE, FROM_TIME, MONTHS, MONTHS_COR, START_REC, END_REC, SUSPEND, START_SUSP, EXCLUSION, LABELS
};

struct LabelLine {
    int position;
    const char* label;
    int width;
};

constexpr LabelLine kLines[LABELS] = {
    {103, "OWN DESTINATION   :", 8},  {132, "OWN KMA           :", 11}, {164, "COR DESTINATION   :", 8},
    {193, "CORRESPONDENT KMA :", 11}, {225, "KEY IS            :", 15}, {261, "BKE               :", 3},
    {285, "AUTOMATIC         :", 3},  {309, "STARTED BY        :", 15}, {345, "PRE-AG MT 960     :", 3},
    {369, "DISTRIBUTE        :", 3},  {393, "VALID FROM DATE   :", 6},  {420, "VALID FROM TIME   :", 4},
    {445, "VALID FOR MONTHS  :", 2},  {468, "VALID FOR (COR)   :", 2},  {491, "START DATE (REC)  :", 8},
    {520, "END DATE (RECORD) :", 8},  {549, "SUSPEND           :", 3},  {573, "START DATE (SUSP) :", 8},
    {602, "EXCLUSION         :", 3},
};
constexpr int kLabelWidth = 19;
constexpr int kReturnCode = 626;
constexpr int kBlocks = 649;
constexpr int kTime = 1249;
constexpr int kMessage = 1282;

enum class Command { Preagreement, ManualStart, Discontinue, Delete, Suspension, Distribute };

// The command text, each position checked against its length.
class Text {
public:
    Text(const char* p, int n) : p_(p), n_(n < 0 ? 0 : n) {}
    char at(int i) const { return i >= 0 && i < n_ ? p_[i] : '\0'; }
    bool equals(int i, std::string_view s) const {
        return i >= 0 && i + static_cast<int>(s.size()) <= n_ && std::memcmp(p_ + i, s.data(), s.size()) == 0;
    }
    bool crlf(int i) const { return equals(i, kCrLf); }
    int size() const { return n_; }
    const char* ptr(int i) const { return p_ + i; }

private:
    const char* p_;
    int n_;
};

// The work area of one command.
char answer[BKE_ANSWER_SIZE];
char messageText[150];
std::string own, cor, userText;

void put(int at, std::string_view s, int width = -1) {
    const int n = width < 0 ? static_cast<int>(s.size()) : width;
    for (int i = 0; i < n && at + i < BKE_ANSWER_SIZE; ++i)
        answer[at + i] = i < static_cast<int>(s.size()) ? s[static_cast<size_t>(i)] : ' ';
}

std::string value(Label l) {
    std::string v(answer + kLines[l].position + kLabelWidth, static_cast<size_t>(kLines[l].width));
    return v;
}

void setValue(Label l, std::string_view v) { put(kLines[l].position + kLabelWidth, v, kLines[l].width); }

bool blankFirst(Label l) { return answer[kLines[l].position + kLabelWidth] == ' '; }

std::string num(const char* format, long v) {
    char t[24];
    std::snprintf(t, sizeof t, format, v);
    return t;
}

// The message of the answer: the catalogue text, logged.
void message(int number, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr) {
    const char* inserts[3] = {a, b, c};
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, inserts, c ? 3 : (b ? 2 : (a ? 1 : 0)), text);
    QRXDiagLog("USEBTCH", "", text, "     ", 46, 46);
    std::memset(messageText, 0, sizeof messageText);
    std::memcpy(messageText, text, strnlen(text, sizeof messageText - 1));
}

void returnCode08() { put(kReturnCode + kLabelWidth, "08"); }

// The store failure reports: 9405 with the SQL code first when it is set.
void storeFailure(int number, long result, const char* format) {
    if (vsqlerr != 0) message(9405, num("%d", vsqlerr).c_str());
    message(number, own.c_str(), cor.c_str(), num(format, result).c_str());
}

void prepare() {
    std::memset(answer, ' ', sizeof answer);
    put(0, "{1:F01ZIBOLXXXXGPA0000000000}{2:I999ZIBOLWYBXXXXS}{4:");
    put(53, kCrLf);
    put(55, ":20:BKE PREAGREEMENT");
    put(75, kCrLf);
    put(77, ":21:XXXXXXXXXXXXXXXX");
    put(97, kCrLf);
    put(99, ":79:");
    for (const LabelLine& l : kLines) {
        put(l.position, l.label);
        put(l.position + kLabelWidth + l.width, kCrLf);
    }
    put(kReturnCode, "RETURN CODE       :00");
    put(kReturnCode + kLabelWidth + 2, kCrLf);
    for (int k = 0; k < 6; ++k) {
        const int b = kBlocks + 100 * k;
        put(b, "STATUS OR ACTION  :NONE");
        put(b + 48, kCrLf);
        put(b + 50, "KEY INFORMATION   :NONE");
        put(b + 98, kCrLf);
    }
    date_s_s d;
    time_s_s t;
    get_gm_date(&d);
    get_gm_time(&t);
    put(kTime, "PROCESSING TIME   :");
    put(kTime + kLabelWidth, std::string_view(reinterpret_cast<const char*>(&d), 6));
    put(kTime + kLabelWidth + 6, std::string_view(reinterpret_cast<const char*>(&t), 6));
    put(kTime + kLabelWidth + 12, kCrLf);
    put(kMessage, "MSG:");
}

bool allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           std::strchr("'()+,-./:?", c) != nullptr;
}

// The message lines behind "MSG:", "-}" and NUL to the end: the answer's length.
int finish() {
    std::string m(messageText, strnlen(messageText, 149));
    if (m.size() < 2)
        m = kCrLf;
    else if (m.compare(m.size() - 2, 2, kCrLf) != 0)
        m += kCrLf;
    for (char& c : m) {
        if (c == '*') c = '.';
        if (!allowed(c)) c = ' ';
    }
    int at = kMessage + 4;
    const size_t first = m.size() <= 46 ? m.size() : 46;
    put(at, m.substr(0, first));
    at += static_cast<int>(first);
    put(at, kCrLf);
    at += 2;
    if (m.size() > 46) {
        const std::string rest = m.substr(46, 50);
        put(at, rest);
        at += static_cast<int>(rest.size());
        put(at, kCrLf);
        at += 2;
    }
    put(at, "-}");
    at += 2;
    std::memset(answer + at, 0, static_cast<size_t>(BKE_ANSWER_SIZE - at));
    return at;
}

// --- Reading the command ---

bool suspend = false;
char suspensionDate[8];
bool hasSuspensionDate = false;

// The suspension line of a suspension command: false when it is invalid.
bool suspensionPrecheck(const Text& t) {
    hasSuspensionDate = false;
    if (!t.equals(103, "SUSPENSION        :")) return false;
    int next = 0;
    if (t.equals(122, "ON")) {
        suspend = true;
        next = 122 + 2 + 2;
    } else if (t.equals(122, "OFF")) {
        suspend = false;
        next = 122 + 3 + 2;
    } else {
        return false;
    }
    if (t.equals(next, "START SUSPENSION  :") && t.at(next + kLabelWidth) != '\r' && t.at(next + kLabelWidth) != '\0') {
        const int v = next + kLabelWidth;
        if (t.at(v) != '.' && v + 8 <= t.size()) {
            std::memcpy(suspensionDate, t.ptr(v), 8);
            hasSuspensionDate = true;
        }
    }
    return true;
}

bool headerValid(const Text& t) {
    if (!t.equals(32, "I999") || !t.equals(55, ":20:") || !t.equals(77, ":21:")) return false;
    for (int i = 81; i < 97; ++i)
        if (t.crlf(i) || i >= t.size()) return false;
    return t.crlf(97);
}

// The labelled values into the answer: false when a value is invalid.
bool scanValues(const Text& t, bool* ownMissing) {
    *ownMissing = true;
    const int end = t.size() < BKE_ANSWER_SIZE ? t.size() : BKE_ANSWER_SIZE;
    for (int at = 97; at < end; ++at) {
        if (t.equals(at, "-}")) break;
        for (int l = 0; l < LABELS; ++l) {
            if (!t.equals(at, kLines[l].label)) continue;
            const int v = at + kLabelWidth;
            int length = -1;
            for (int i = 0; i < 20; ++i)
                if (t.crlf(v + i)) {
                    length = i;
                    break;
                }
            if (length < 0) return false;
            for (int k = 0; k < 2 && length > 0 && t.at(v + length - 1) == ' '; ++k) --length;
            if (length > kLines[l].width) return false;
            if (length > 0) {
                setValue(static_cast<Label>(l), std::string_view(t.ptr(v), static_cast<size_t>(length)));
                if (l == OWN_DEST) *ownMissing = false;
            }
            at = v + length - 1;
            break;
        }
    }
    return true;
}

bool complete(bool ownMissing) {
    if (ownMissing || blankFirst(OWN_DEST)) return false;
    const Label needed[] = {OWN_KMA,   COR_DEST,  COR_KMA, KEY_IS,     BKE,     AUTOMATIC, STARTED_BY, PREAG_960,
                            DISTRIBUTE, FROM_DATE, FROM_TIME, MONTHS, MONTHS_COR, SUSPEND, EXCLUSION};
    for (Label l : needed)
        if (blankFirst(l)) return false;
    return true;
}

bool is(Label l, std::string_view s) {
    std::string padded(s);
    padded.resize(static_cast<size_t>(kLines[l].width), ' ');
    return value(l) == padded;
}

bool yesNo(Label l) { return is(l, "YES") || is(l, "NO"); }

bool valid() {
    if (!is(KEY_IS, "UNI-DIRECTIONAL") && !is(KEY_IS, "BI-DIRECTIONAL")) return false;
    if (!yesNo(BKE) || !yesNo(AUTOMATIC) || !yesNo(PREAG_960) || !yesNo(DISTRIBUTE)) return false;
    if (!is(STARTED_BY, "CORRESPONDENT") && !is(STARTED_BY, "OWN DESTINATION")) return false;
    const std::string d = value(FROM_DATE);
    if (d[2] != '0' && d[2] != '1') return false;
    if (d[4] < '0' || d[4] > '3') return false;
    if (d[4] == '3' && d[5] != '0' && d[5] != '1') return false;
    const char h = value(FROM_TIME)[0];
    return h >= '0' && h <= '2';
}

// --- The record ---

std::string destination(Label l) {
    std::string d = value(l);
    for (char& c : d)
        if (c == '.') c = '*';
    return d;
}

void setKey(char* field, const std::string& d) {
    size_t n = d.size() < 8 ? d.size() : 8;
    while (n > 0 && d[n - 1] == ' ') --n;
    std::memset(field, 0, 9);
    std::memcpy(field, d.data(), n);
}

bool readAgain(auth_sxxx* r) {
    auth_sxxx again{};
    setKey(again.own_dest, own);
    setKey(again.cor_dest, cor);
    if (dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&again), 1, DBM_EQUAL) != 0) {
        storeFailure(9120, vsqlerr, "%d");
        return false;
    }
    *r = again;
    return true;
}

int16_t flag(const char* p) {
    int16_t v = 0;
    std::memcpy(&v, p, 2);
    return v;
}

void setFlag(void* p, int16_t v) { std::memcpy(p, &v, 2); }

bool digit(char c) { return c >= '0' && c <= '9'; }

// The 11 characters of a KMA value, trailing blanks as NUL.
void setKma(char* field, const std::string& v) {
    std::memset(field, 0, 12);
    size_t n = v.size() < 11 ? v.size() : 11;
    while (n > 0 && v[n - 1] == ' ') --n;
    std::memcpy(field, v.data(), n);
}

void setDate(char* field, Label l, size_t width) {
    const std::string v = value(l);
    std::memset(field, 0, width);
    if (digit(v[0])) std::memcpy(field, v.data(), 8);
}

void applyPreagreement(auth_sxxx* r) {
    setKma(r->kma_usr, value(OWN_KMA));
    setKma(r->kma_cor, value(COR_KMA));
    const int order = std::memcmp(r->kma_usr, r->kma_cor, 8);
    const bool byOwn = value(STARTED_BY).compare(0, 3, "OWN") == 0;
    const bool byCor = value(STARTED_BY).compare(0, 3, "COR") == 0;
    char type;
    if (is(KEY_IS, "UNI-DIRECTIONAL"))
        type = order < 0 ? '2' : '3';
    else if (byOwn)
        type = order < 0 ? '0' : '1';
    else
        type = order > 0 ? '0' : '1';
    r->val_pr[0] = static_cast<unsigned char>(type);
    const bool bi = type == '0' || type == '1';

    if (!digit(value(MONTHS)[0])) setValue(MONTHS, "06");
    const int16_t months = static_cast<int16_t>(std::atoi(value(MONTHS).c_str()));
    if (bi && byOwn) {
        setFlag(r->val_pr + 1, months);
        r->keys_cor_valid_val = months;
    } else if (!bi) {
        setFlag(r->val_pr + 1, months);
    }
    if (!digit(value(MONTHS_COR)[0])) setValue(MONTHS_COR, value(MONTHS));
    const int16_t corMonths = static_cast<int16_t>(std::atoi(value(MONTHS_COR).c_str()));
    if (bi && byCor) {
        r->keys_cor_valid_val = corMonths;
        setFlag(r->val_pr + 1, corMonths);
    } else if (!bi) {
        r->keys_cor_valid_val = corMonths;
    }

    setDate(r->start_date_val, START_REC, sizeof r->start_date_val);
    setDate(r->end_date_val, END_REC, sizeof r->end_date_val);
    setDate(r->susp_date_2, START_SUSP, sizeof r->susp_date_2);
    std::memcpy(r->susp_approved, is(SUSPEND, "OFF") ? "N" : "S", 2);
    std::memset(r->exclusion_val, 0, sizeof r->exclusion_val);
    r->exclusion_val[0] = is(EXCLUSION, "ON") ? 1 : 2;

    std::memset(r->val_pr + 3, 0, 7);
    std::memcpy(r->val_pr + 3, value(FROM_DATE).data(), 6);
    std::memset(r->val_pr + 10, 0, 5);
    std::memcpy(r->val_pr + 10, value(FROM_TIME).data(), 4);
    std::memcpy(r->tech_val, is(BKE, "YES") ? "1" : "0", 2);
    setFlag(r->val_pr + 15, is(AUTOMATIC, "YES") ? 1 : 0);
    setFlag(r->send_preag_val, is(PREAG_960, "YES") ? 1 : 0);
    setFlag(r->distribute_val, is(DISTRIBUTE, "YES") ? 1 : 0);
}

std::string shown(const char* p, size_t n, char star) {
    std::string s(p, n);
    for (char& c : s) {
        if (c == '\0') c = ' ';
        if (c == '*') c = star;
    }
    return s;
}

const char* statusText(const auth_key_slot& s) {
    static const char* const texts[] = {nullptr,
                                        "AWAIT MT 961    ",
                                        "AWAIT MT 962    ",
                                        "AWAIT MT 963    ",
                                        "AWAIT MT 967    ",
                                        nullptr,
                                        "DISCONTINUED    ",
                                        "TIMEOUT AWAIT967",
                                        "TIMEOUT AWAIT961",
                                        "TIMEOUT AWAIT962",
                                        "TIMEOUT AWAIT963",
                                        "CBT DETECTED ERR",
                                        "COR DETECTED ERR",
                                        "DISCONTINUE ERR "};
    if (s.status == 0) {
        char today[7];
        get_gm_date13(today);
        if (chk_date6(s.eff_date, today) > 0) return "FUTURE          ";
        if (chk_date6(s.end_date, today) < 0) return "PREVIOUS        ";
        return "CURRENT         ";
    }
    if (s.status < 0 || s.status > 13) return nullptr;
    return texts[s.status];
}

bool empty(const auth_key_slot& s) { return s.key_size == 0 && (s.key_id[0] == '\0' || s.key_id[0] == ' '); }

void keyBlock(int block, int pair, const char* label, const auth_key_slot& s) {
    const int b = kBlocks + 100 * block;
    put(b + 50, std::to_string(pair));
    put(b + 51, label);
    std::string v = "NONE";
    if (!empty(s)) {
        if (s.key_id[0] == 'M') {
            v = "MANUALLY ENTERED KEY";
        } else {
            if (const char* text = statusText(s)) put(b + kLabelWidth, text, 16);
            const int16_t st = s.status;
            if (st == 0 || st == 3 || st == 4 || st == 6 || st == 7 || st == 10 || st == 13)
                v = shown(s.key_id, 16, '*');
        }
    }
    put(b + 50 + kLabelWidth, v, 29);
}

void fillFromRecord(const auth_sxxx& r) {
    setValue(OWN_DEST, shown(r.own_dest, strnlen(r.own_dest, 8), '.'));
    setValue(COR_DEST, shown(r.cor_dest, strnlen(r.cor_dest, 8), '.'));
    setValue(OWN_KMA, shown(r.kma_usr, 11, '*'));
    setValue(COR_KMA, shown(r.kma_cor, 11, '*'));
    const char type = static_cast<char>(r.val_pr[0]);
    const bool bi = type == '0' || type == '1';
    setValue(KEY_IS, bi ? "BI-DIRECTIONAL" : "UNI-DIRECTIONAL");
    const bool lower = std::memcmp(r.kma_usr, r.kma_cor, 8) < 0;
    const bool byOwn = ((type == '0' || type == '2') && lower) || ((type == '1' || type == '3') && !lower);
    setValue(STARTED_BY, byOwn ? "OWN DESTINATION" : "CORRESPONDENT");
    setValue(MONTHS, num("%2.2d", flag(reinterpret_cast<const char*>(r.val_pr + 1)) % 100));
    setValue(MONTHS_COR, num("%2.2d", r.keys_cor_valid_val % 100));
    auto date = [](const char* p) {
        return p[0] == '\0' || p[0] == ' ' ? std::string("........") : shown(p, 8, '*');
    };
    setValue(START_REC, date(r.start_date_val));
    setValue(END_REC, date(r.end_date_val));
    setValue(START_SUSP, date(r.susp_date_2));
    setValue(SUSPEND, r.susp_approved[0] == 'S' ? "ON" : "OFF");
    setValue(EXCLUSION, r.exclusion_val[0] == 1 ? "ON" : "OFF");
    setValue(FROM_DATE, shown(reinterpret_cast<const char*>(r.val_pr + 3), 6, '*'));
    setValue(FROM_TIME, shown(reinterpret_cast<const char*>(r.val_pr + 10), 4, '*'));
    setValue(BKE, r.tech_val[0] == '1' ? "YES" : "NO");
    setValue(AUTOMATIC, flag(reinterpret_cast<const char*>(r.val_pr + 15)) == 1 ? "YES" : "NO");
    setValue(PREAG_960, flag(r.send_preag_val) == 1 ? "YES" : "NO");
    setValue(DISTRIBUTE, flag(r.distribute_val) == 1 ? "YES" : "NO");

    int block = 0;
    for (int n = 0; n < 3 && block < 6; ++n) {
        const auth_key_slot& send = r.snd_keys[n];
        if ((!empty(send) && send.key_id[1] < '2') || (empty(send) && bi)) {
            keyBlock(block++, n + 1, ". SND/RCV KEY    :", send);
        } else {
            keyBlock(block++, n + 1, ". SEND KEY       :", send);
            keyBlock(block++, n + 1, ". RECEIVE KEY    :", r.rcv_keys[n]);
        }
    }
}

// The key identifications that the command lists and the record holds.
int16_t listedKeys(const Text& t, const auth_sxxx& r, bk_id_s* ids) {
    bool taken[6] = {};
    int16_t count = 0;
    for (int at = 445; at < 445 + 1002 && count < 6; ++at) {
        if (!t.equals(at, "DISCONTINUE") || t.equals(at, "DISCONTINUED")) continue;
        int id = -1;
        if (t.crlf(at + 11)) {
            id = at + 32;
        } else {
            for (int i = at + 11; i < t.size(); ++i)
                if (t.crlf(i)) {
                    id = i + 21;
                    break;
                }
        }
        if (id < 0 || id + 16 > t.size()) continue;
        const auth_key_slot* slots[6] = {&r.snd_keys[0], &r.snd_keys[1], &r.snd_keys[2],
                                         &r.rcv_keys[0], &r.rcv_keys[1], &r.rcv_keys[2]};
        for (int s = 0; s < 6; ++s) {
            if (taken[s] || empty(*slots[s]) || std::memcmp(slots[s]->key_id, t.ptr(id), 16) != 0) continue;
            taken[s] = true;
            ids[count] = bk_id_s{};
            std::memcpy(&ids[count], t.ptr(id), 16);
            ++count;
            break;
        }
    }
    return count;
}

// The key report of the record, when its distribute flag is set (or always).
void report(auth_sxxx r, bool always) {
    if (always || flag(r.distribute_val) == 1) tpz_dist_bk(&r);
}

int16_t notFound(Command c, bool isComplete) {
    term_autk();
    if (c == Command::Preagreement) {
        if (!isComplete) {
            message(9194);
            returnCode08();
            return 8;
        }
        auth_sxxx r{};
        setKey(r.own_dest, own);
        setKey(r.cor_dest, cor);
        applyPreagreement(&r);
        tpz_fresh_record(&r);
        const int rc = dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 1);
        if (rc != 0) {
            storeFailure(9122, rc, "%3.3d");
            returnCode08();
            return 8;
        }
        userlog(134, "USEBTCH", "ADD PRE", "host", userText.c_str());
        message(9197, own.c_str(), cor.c_str());
        if (flag(r.distribute_val) == 1) report(r, true);
        readAgain(&r);
        return 0;
    }
    const int number = c == Command::ManualStart   ? 9198
                       : c == Command::Discontinue ? 9199
                       : c == Command::Distribute  ? 9191
                       : c == Command::Suspension  ? 9067
                                                   : 9190;
    message(number, own.c_str(), cor.c_str());
    returnCode08();
    return 8;
}

int16_t found(Command c, bool isComplete, const Text& t, auth_sxxx& r) {
    switch (c) {
        case Command::ManualStart: {
            message(9070, own.c_str(), cor.c_str());
            userlog(143, "USEBTCH", "START BK", "host", userText.c_str());
            term_autk();
            tpz_note_message("");
            const int16_t rc = tpz_start_bke_host(own.c_str(), cor.c_str());
            if (rc > 1) returnCode08();
            if (tpz_noted_message()[0] != '\0') std::snprintf(messageText, sizeof messageText, "%s", tpz_noted_message());
            if (!readAgain(&r)) {
                returnCode08();
                return 8;
            }
            fillFromRecord(r);
            return 0;
        }
        case Command::Discontinue: {
            if (!isComplete) {
                term_autk();
                message(9189);
                fillFromRecord(r);
                return 0;
            }
            message(9071, own.c_str(), cor.c_str());
            userlog(141, "USEBTCH", "DISC BK", "host", userText.c_str());
            term_autk();
            bk_id_s ids[6];
            const int16_t count = listedKeys(t, r, ids);
            bool failed = false;
            if (count == 0) {
                message(9188);
            } else {
                tpz_note_message("");
                failed = tpz_discontinue_key_host(own.c_str(), cor.c_str(), ids, count) != 0;
                if (tpz_noted_message()[0] != '\0')
                    std::snprintf(messageText, sizeof messageText, "%s", tpz_noted_message());
            }
            if (!readAgain(&r)) {
                returnCode08();
                return 8;
            }
            if (failed) returnCode08();
            report(r, false);
            fillFromRecord(r);
            return 0;
        }
        case Command::Distribute:
            message(9074, own.c_str(), cor.c_str());
            userlog(149, "USEBTCH", "DISTR BK", "host", userText.c_str());
            term_autk();
            report(r, true);
            if (!readAgain(&r)) {
                returnCode08();
                return 8;
            }
            fillFromRecord(r);
            return 0;
        case Command::Delete: {
            message(9074, own.c_str(), cor.c_str());
            userlog(136, "USEBTCH", "DELET BK", "host", userText.c_str());
            term_autk();
            if (flag(r.distribute_val) == 1) tpz_del_cor(&r);
            if (!readAgain(&r)) {
                returnCode08();
                return 8;
            }
            const int rc = dbm_delete(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1780);
            if (rc == 0) {
                message(9118, own.c_str(), cor.c_str());
            } else {
                message(9119, own.c_str(), cor.c_str(), num("%d", rc).c_str());
                message(9405, num("%d", vsqlerr).c_str());
            }
            fillFromRecord(r);
            return 0;
        }
        case Command::Suspension: {
            message(9068, own.c_str(), cor.c_str());
            userlog(159, "USEBTCH", "SUSP BK", "host", userText.c_str());
            auth_sxxx changed = r;
            std::memcpy(changed.susp_approved, suspend ? "S" : "N", 2);
            std::memset(changed.susp_date_2, 0, sizeof changed.susp_date_2);
            if (suspend && hasSuspensionDate) std::memcpy(changed.susp_date_2, suspensionDate, 8);
            const long rc = upd_autk(&changed);
            if (rc != 0) {
                storeFailure(9121, rc, "%3.3d");
            } else {
                userlog(159, "USEBTCH", "SUSP BK", "dist", userText.c_str());
                message(9068, own.c_str(), cor.c_str());
                report(changed, false);
            }
            term_autk();
            put(59, "BKE PREAGREEMENT");
            if (!readAgain(&r)) {
                returnCode08();
                return 8;
            }
            fillFromRecord(r);
            return 0;
        }
        case Command::Preagreement: {
            if (!isComplete) {
                term_autk();
                fillFromRecord(r);
                message(9189);
                return 0;
            }
            const auth_sxxx before = r;
            applyPreagreement(&r);
            fillFromRecord(r);
            const bool same = std::memcmp(before.kma_usr, r.kma_usr, sizeof r.kma_usr) == 0 &&
                              std::memcmp(before.kma_cor, r.kma_cor, sizeof r.kma_cor) == 0 &&
                              std::memcmp(before.susp_date_2, r.susp_date_2, sizeof r.susp_date_2) == 0 &&
                              std::memcmp(before.susp_approved, r.susp_approved, sizeof r.susp_approved) == 0 &&
                              std::memcmp(reinterpret_cast<const char*>(&before) + 605,
                                          reinterpret_cast<const char*>(&r) + 605, 61) == 0;
            if (same) {
                message(9195);
                term_autk();
                return 0;
            }
            const long rc = upd_autk(&r);
            if (rc != 0) {
                storeFailure(9121, rc, "%3.3d");
                returnCode08();
                term_autk();
                return 8;
            }
            userlog(137, "USEBTCH", "UPD PRE", "host", userText.c_str());
            message(9196);
            term_autk();
            report(r, false);
            readAgain(&r);
            return 0;
        }
    }
    return 0;
}

bool commandOf(const Text& t, Command* c) {
    static const struct {
        const char* field;
        Command command;
    } kCommands[] = {{"BKE PREAGREEMENT", Command::Preagreement}, {"BKE MANUAL START", Command::ManualStart},
                     {"BKE DISCONTINUAT", Command::Discontinue},  {"BKE DELETE RECOR", Command::Delete},
                     {"BKE SUSPENSION R", Command::Suspension},   {"BKE DISTRIBUTE K", Command::Distribute}};
    for (const auto& k : kCommands)
        if (t.equals(59, k.field)) {
            *c = k.command;
            return true;
        }
    return false;
}

int16_t carryOut(const Text& t, Command c) {
    prepare();
    std::memset(messageText, 0, sizeof messageText);
    const bool suspensionValid = c != Command::Suspension || suspensionPrecheck(t);
    if (!suspensionValid || !headerValid(t)) {
        message(suspensionValid ? 9188 : 9144);
        returnCode08();
        return 8;
    }
    std::memcpy(answer, t.ptr(0), 97);
    bool ownMissing = true;
    if (!scanValues(t, &ownMissing)) {
        message(9188);
        returnCode08();
        return 8;
    }
    const bool isComplete = complete(ownMissing);
    if (isComplete && !valid()) {
        message(9188);
        returnCode08();
        return 8;
    }

    own = destination(OWN_DEST);
    cor = destination(COR_DEST);
    userText = own + "/ " + cor;
    tpz_open_db();
    auth_sxxx r{};
    setKey(r.own_dest, own);
    setKey(r.cor_dest, cor);
    const long read = get_upd_autk(&r);
    if (read == RDX_SQL_NOT_FOUND) return notFound(c, isComplete);
    if (read != 0) {
        storeFailure(9120, read, "%d");
        returnCode08();
        term_autk();
        return 8;
    }
    return found(c, isComplete, t, r);
}

}  // namespace

int16_t tpz_bke_command(char* text, int length, int* answerLength) {
    const Text t(text, length);
    Command c = Command::Preagreement;
    commandOf(t, &c);
    const int16_t rc = carryOut(t, c);
    *answerLength = finish();
    std::memcpy(text, answer, BKE_ANSWER_SIZE);
    return rc;
}
