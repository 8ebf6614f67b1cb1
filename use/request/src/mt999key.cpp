// The MT 999 key reports and the key update of the host (mt999key.h). The key
// update reads a text that arrived from outside: every position it looks at is
// checked against the text's length, and a text that does not follow the
// layout leaves the stored record as it was.
#include "usereqs/mt999key.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "authkydb/authkydb.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "usereqs/catalog.h"
#include "usereqs/dates.h"
#include "usereqs/keystore.h"
#include "usetabls/bkeys.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"

char queue_rcv_m[9] = "TPZCRCVM";
char queue_rcv_e[9] = "TPZCRCVE";
char queue_rcv_p[9] = "TPZCRCVP";
char queue_rcv_c[9] = "TPZCRCVC";
char queue_snd_m[9] = "USESEND";
char queue_snd_c[9] = "USESEND";

namespace {

constexpr char kCrLf[] = "\r\n";

// Appends within the work area.
class Report {
public:
    explicit Report(fjkmt999k_s* area) : p_(area->text) {}
    void at(int position) { at_ = position; }
    Report& put(std::string_view s) {
        const int room = MT999K_SIZE - at_;
        const int n = static_cast<int>(s.size()) < room ? static_cast<int>(s.size()) : room;
        if (n > 0) std::memcpy(p_ + at_, s.data(), static_cast<size_t>(n));
        at_ += n > 0 ? n : 0;
        return *this;
    }
    Report& line(std::string_view s) { return put(s).put(kCrLf); }

private:
    char* p_;
    int at_ = 0;
};

// A destination of 8 characters as the report shows it: "*" as ".".
std::string shown(const char* d) {
    std::string s(d, strnlen(d, 8));
    s.resize(8, ' ');
    for (char& c : s)
        if (c == '*') c = '.';
    return s;
}

// The sender of the report: "QRX_USEPC" when it holds 12 characters of which
// the first six are letters.
std::string sender() {
    const char* v = std::getenv("QRX_USEPC");
    if (v && std::strlen(v) == 12) {
        bool letters = true;
        for (int i = 0; i < 6; ++i)
            if (!((v[i] >= 'A' && v[i] <= 'Z') || (v[i] >= 'a' && v[i] <= 'z'))) letters = false;
        if (letters) return v;
    }
    return "ZIBOLUSEXXXX";
}

void head(Report& r, const auth_sxxx& record, const char* command) {
    r.put("{1:F01").put(sender()).put("0000000000}{2:").put("I999").put("ZIBOLWYBXXXX").put("N}{4:").put(kCrLf);
    r.line(":20:AUTH KEYS UPDATE");
    r.line(":21:" + shown(record.own_dest) + shown(record.cor_dest));
    r.line(":79:HOMEID        :" + shown(record.own_dest));
    r.line("CORR ID       :" + shown(record.cor_dest));
    r.line(std::string("COMMAND       :") + command);
}

bool reported(const auth_key_slot& s) {
    return s.key_size != 0 &&
           (s.status == 0 || s.status == 4 || s.status == 6 || s.status == 7 || s.status == 13);
}

std::string text(const char* p, size_t n) { return std::string(p, n); }

void keyLines(Report& r, auth_key_slot& s, int number, bool send) {
    const std::string digit(1, static_cast<char>('0' + number));
    const bool on = reported(s);
    if (!on) s.key_size = 0;
    std::string key;
    if (on) {
        char hex[32];
        short written = 0;
        trans_to_rdr(s.key, 16, hex, &written);
        key.assign(hex, 32);
    }
    r.line(digit + (send ? " SEND KEY    :" : " RECEIVE KEY :") + key);
    const bool kcvSet = s.kcv[0] != '\0' && s.kcv[0] != ' ';
    r.line(digit + " BK ID       :" + (on && kcvSet ? text(s.key_id, 2) + text(s.kcv, 8) : ""));
    r.line(digit + " FROM/TO DATE:" +
           (on ? text(s.eff_date, 6) + ":0001/" + text(s.end_date, 6) + ":0001" : std::string()));
    std::string status;
    if (on) status = s.key_size == 16 ? "SMALL" : (s.status == 0 ? "LARGE" : "DISCONTINUED");
    r.line(digit + " KEY STATUS  :" + status);
}

// --- Messages of the key update ---

void logged(int number, const char* a, const char* b = nullptr, const char* c = nullptr) {
    const char* inserts[3] = {a, b, c};
    const int count = c ? 3 : (b ? 2 : 1);
    char message[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, inserts, count, message);
    QRXDiagLog("USEBTCH", "", message, "     ", 46, 46);
}

std::string number(const char* format, long value) {
    char t[24];
    std::snprintf(t, sizeof t, format, value);
    return t;
}

// The store failure reports: 9405 with the SQL code first when it is set.
void storeFailure(int message, const std::string& own, const std::string& cor, long result, const char* format) {
    if (vsqlerr != 0) logged(9405, number("%d", vsqlerr).c_str());
    logged(message, own.c_str(), cor.c_str(), number(format, result).c_str());
}

// The text of the host, every position checked against its length.
class Text {
public:
    Text(const char* p, int n) : p_(p), n_(n < 0 ? 0 : n) {}
    char at(int i) const { return i >= 0 && i < n_ ? p_[i] : '\0'; }
    bool has(int i, int count) const { return i >= 0 && count >= 0 && i + count <= n_; }
    bool equals(int i, std::string_view s) const {
        return has(i, static_cast<int>(s.size())) && std::memcmp(p_ + i, s.data(), s.size()) == 0;
    }
    const char* ptr(int i) const { return p_ + i; }
    int size() const { return n_; }
    // The position of s in [from, from + within), or -1.
    int find(std::string_view s, int from, int within) const {
        for (int i = from; i < from + within && has(i, static_cast<int>(s.size())); ++i)
            if (equals(i, s)) return i;
        return -1;
    }

private:
    const char* p_;
    int n_;
};

constexpr int kLinesFrom = 205;
constexpr int kValue = 15;  // a line's value behind its label

// The start positions of the lines from 205 on.
int indexLines(const Text& t, int (&starts)[25]) {
    int count = 0;
    int at = kLinesFrom;
    while (count < 25 && at < t.size() && at - kLinesFrom <= 900) {
        if (t.at(at) == '}' || t.equals(at, "START DATE")) break;
        starts[count++] = at;
        int cr = at;
        while (cr < t.size() && t.at(cr) != '\r') ++cr;
        if (cr >= t.size()) break;
        at = cr + 2;
    }
    return count;
}

// Hexadecimal characters of the text into bytes; false when one is not.
bool hexAt(const Text& t, int at, int chars, unsigned char* out) {
    if (!t.has(at, chars)) return false;
    short written = 0;
    return trans_to_cbt(t.ptr(at), static_cast<short>(chars), out, &written) == 0;
}

void copyAt(const Text& t, int at, int n, char* out) {
    for (int i = 0; i < n; ++i) out[i] = t.at(at + i);
}

// Reads the key lines and the record lines into record. False when the text
// does not follow the layout (record then half changed: callers discard it).
bool readKeyUpdate(const Text& t, auth_sxxx* r) {
    int starts[25];
    const int lines = indexLines(t, starts);
    if (lines < 24) return false;
    std::memset(r->snd_keys, 0, sizeof r->snd_keys);
    std::memset(r->rcv_keys, 0, sizeof r->rcv_keys);
    std::memset(reinterpret_cast<char*>(r) + 520, 0, 16);
    std::memset(reinterpret_cast<char*>(r) + 370, 0, 14);
    for (int slot = 0; slot < 6; ++slot) {
        auth_key_slot& s = slot < 3 ? r->snd_keys[slot] : r->rcv_keys[slot - 3];
        const int key = starts[4 * slot] + kValue, id = starts[4 * slot + 1] + kValue,
                  dates = starts[4 * slot + 2] + kValue, status = starts[4 * slot + 3] + kValue;
        if (!t.has(status, 1)) return false;
        enum { None, Small, Large, Discontinued } kind;
        if (t.at(status) == '\r')
            kind = None;
        else if (t.equals(status, "SMALL"))
            kind = Small;
        else if (t.equals(status, "LARGE"))
            kind = Large;
        else if (t.equals(status, "DISCONTINUED"))
            kind = Discontinued;
        else
            return false;
        if (kind == None) continue;
        if (!t.has(dates, 18)) return false;
        copyAt(t, dates, 6, s.eff_date);
        copyAt(t, dates + 12, 6, s.end_date);
        const bool fromExchange = t.at(id) == 'B';
        switch (kind) {
            case Small:
                if (!hexAt(t, key, 16, s.key)) return false;
                s.key_size = 16;
                std::memcpy(s.key_id, "M2", 2);
                break;
            case Large:
                if (!hexAt(t, key, 32, s.key)) return false;
                s.key_size = 32;
                if (fromExchange && t.has(id, 10)) {
                    copyAt(t, id, 2, s.key_id);
                    copyAt(t, id + 2, 8, s.kcv);
                } else {
                    std::memcpy(s.key_id, "M2", 2);
                }
                break;
            case Discontinued:
                if (t.at(key) == '\r') break;
                if (!hexAt(t, key, 32, s.key)) return false;
                if (fromExchange && t.has(id, 10)) {
                    s.key_size = 32;
                    s.status = 6;
                    copyAt(t, id, 2, s.key_id);
                    copyAt(t, id + 2, 8, s.kcv);
                } else {
                    std::memcpy(s.key_id, "M2", 2);
                }
                break;
            case None: break;
        }
    }
    const int lastDates = starts[22] + kValue;
    int at = t.find("START DATE    :", lastDates, 100);
    if (at < 0) {
        std::memset(r->start_date_val, 0, sizeof r->start_date_val);
        std::memset(r->end_date_val, 0, sizeof r->end_date_val);
        std::memset(r->start_date_new, 0, sizeof r->start_date_new);
        std::memset(r->end_date_new, 0, sizeof r->end_date_new);
        std::memset(r->susp_date_2, 0, sizeof r->susp_date_2);
        std::memcpy(r->susp_approved, "N", 2);
        r->suspended[0] = '0';
        std::memset(r->susp_date_1, 0, 8);
        return true;
    }
    // A line value: empty at CR LF, else width characters; at moves to the next line.
    auto value = [&](int& line, int width, char* out) {
        const int v = line + kValue;
        if (!t.has(v, 2)) return false;
        if (t.at(v) == '\r') {
            line = v + 2;
            return true;
        }
        if (!t.has(v, width + 2)) return false;
        if (out) copyAt(t, v, width, out);
        line = v + width + 2;
        return true;
    };
    char start[8] = {}, end[8] = {}, suspend[8] = {};
    if (!value(at, 8, start)) return false;
    if (!t.equals(at, "END DATE      :") || !value(at, 8, end)) return false;
    if (!t.equals(at, "SUSPENSION    :")) return false;
    const bool on = t.equals(at + kValue, "ON");
    int next = at + kValue;
    while (next < t.size() && t.at(next) != '\r') ++next;
    if (!t.has(next, 2)) return false;
    at = next + 2;
    if (!t.equals(at, "SUSPEND START :") || !value(at, 8, suspend)) return false;
    const bool exclusion = t.equals(at, "EXCLUSION     :") && t.equals(at + kValue, "ON");

    std::memset(r->start_date_val, 0, sizeof r->start_date_val);
    std::memcpy(r->start_date_val, start, 8);
    std::memcpy(r->start_date_new, r->start_date_val, sizeof r->start_date_new);
    std::memset(r->end_date_val, 0, sizeof r->end_date_val);
    std::memcpy(r->end_date_val, end, 8);
    std::memcpy(r->end_date_new, r->end_date_val, sizeof r->end_date_new);
    r->suspended[0] = '0';
    std::memcpy(r->susp_approved, on ? "S" : "N", 2);
    std::memset(r->susp_date_1, 0, 8);
    std::memset(r->susp_date_2, 0, sizeof r->susp_date_2);
    std::memcpy(r->susp_date_2, suspend, 8);
    r->exclusion_val[0] = exclusion ? 1 : 2;
    r->exclusion_new[0] = r->exclusion_val[0];
    return true;
}

bool unset(const char* kcv) {
    return kcv[0] == ' ' || static_cast<unsigned char>(kcv[0]) == 0xF0;
}

void stamp(auth_sxxx* r) {
    std::memset(r->upd_user, 0, sizeof r->upd_user);
    std::memcpy(r->upd_user, "USEBTCH", 7);
    date_s_s date;
    time_s_s time;
    get_gm_date(&date);
    get_gm_time(&time);
    std::memset(r->upd_date, 0, sizeof r->upd_date);
    std::memcpy(r->upd_date, &date, 6);
    std::memset(r->upd_time, 0, sizeof r->upd_time);
    std::memcpy(r->upd_time, &time, 4);
}

}  // namespace

int16_t gen_mt999k(fjkmt999k_s* area, auth_sxxx* record, const char* stkKcv) {
    std::memset(area->text, ' ', sizeof area->text);
    Report r(area);
    head(r, *record, "KEY-UPDATE");
    r.line("STK KCV       :" + (unset(stkKcv) ? std::string("MANUAL  ") : std::string(stkKcv, 8)));
    for (int i = 0; i < 3; ++i) keyLines(r, record->snd_keys[i], i + 1, true);
    for (int i = 0; i < 3; ++i) keyLines(r, record->rcv_keys[i], i + 1, false);
    const bool startSet = record->start_date_val[0] != '\0' && record->start_date_val[0] != ' ';
    const bool endSet = record->end_date_val[0] != '\0' && record->end_date_val[0] != ' ';
    const bool suspendSet = record->susp_date_2[0] != '\0' && record->susp_date_2[0] != ' ';
    r.line("START DATE    :" + (startSet ? text(record->start_date_val, 8) : ""));
    r.line("END DATE      :" + (endSet ? text(record->end_date_val, 8) : ""));
    r.line(std::string("SUSPENSION    :") + (record->susp_approved[0] == 'S' ? "ON" : "OFF"));
    r.line("SUSPEND START :" + (suspendSet ? text(record->susp_date_2, 8) : ""));
    r.line(std::string("EXCLUSION     :") + (record->exclusion_val[0] == 1 ? "ON" : "OFF"));
    r.put("-}").put(std::string_view("\0\0\0\0", 4));
    return 0;
}

int16_t gen_mt999del(fjkmt999k_s* area, const auth_sxxx* record) {
    std::memset(area->text, 0, sizeof area->text);
    Report r(area);
    head(r, *record, "DEL-RECORD");
    r.put("-}");
    return 0;
}

int tpz_mt999_length(const fjkmt999k_s* area) {
    for (int i = 0; i + 1 < MT999K_SIZE; ++i)
        if (area->text[i] == '-' && area->text[i + 1] == '}') return i + 2;
    return MT999K_SIZE;
}

int16_t tpz_host_key_update(const char* textIn, int length, const char* stkKcv) {
    const Text t(textIn, length);
    std::string own(8, ' '), cor(8, ' ');
    for (int i = 0; i < 8; ++i) {
        own[static_cast<size_t>(i)] = t.at(118 + i) == '.' ? '*' : t.at(118 + i);
        cor[static_cast<size_t>(i)] = t.at(143 + i) == '.' ? '*' : t.at(143 + i);
    }
    const std::string logText = own + "/ " + cor;
    if (!t.has(168, 10)) {
        logged(9184, own.c_str(), cor.c_str());
        return 16;
    }
    // The record's key holds the destinations without their trailing blanks.
    auto trimmed = [](const std::string& d) { return d.substr(0, d.find_last_not_of(' ') + 1); };
    auth_sxxx record{};
    std::memcpy(record.own_dest, trimmed(own).data(), trimmed(own).size());
    std::memcpy(record.cor_dest, trimmed(cor).data(), trimmed(cor).size());

    if (t.equals(168, "DEL-RECORD")) {
        const int rc = dbm_delete(DBM_SEL_AUTK, reinterpret_cast<char*>(&record), 1780);
        if (rc == 0) {
            userlog(136, "USEBTCH", "DEL BK", "dist", logText.c_str());
            logged(9118, own.c_str(), cor.c_str());
        } else if (vsqlerr == RDX_SQL_NOT_FOUND) {
            logged(9135, own.c_str(), cor.c_str());
        } else {
            logged(9119, own.c_str(), cor.c_str(), number("%d", rc).c_str());
            logged(9405, number("%d", vsqlerr).c_str());
        }
        return 0;
    }

    if (!t.has(kLinesFrom, 0)) {
        logged(9184, own.c_str(), cor.c_str());
        return 16;
    }
    char given[8];
    std::memcpy(given, stkKcv, 8);
    const bool same = t.has(195, 8) && std::memcmp(t.ptr(195), given, 8) == 0;
    if (!same && !(unset(given) && t.equals(195, "MANUAL  "))) {
        logged(9185, own.c_str(), cor.c_str());
        return 16;
    }

    const long read = get_upd_autk(&record);
    if (read != 0 && read != RDX_SQL_NOT_FOUND) {
        storeFailure(9120, own, cor, read, "%d");
        term_autk();
        return 16;
    }
    if (read == RDX_SQL_NOT_FOUND) {
        term_autk();
        auth_sxxx fresh{};
        std::memcpy(fresh.own_dest, trimmed(own).data(), trimmed(own).size());
        std::memcpy(fresh.cor_dest, trimmed(cor).data(), trimmed(cor).size());
        stamp(&fresh);
        std::memcpy(fresh.kma_usr, own.data(), 8);
        std::memcpy(fresh.kma_cor, cor.data(), 8);
        fresh.new_pr[0] = '2';
        date_s_s today;
        get_gm_date(&today);
        std::memcpy(fresh.new_pr + 3, &today, 6);
        std::memcpy(fresh.new_pr + 10, "0001", 4);
        std::memcpy(fresh.tech_new, "1", 2);
        tpz_fresh_record(&fresh);
        if (!readKeyUpdate(t, &fresh)) {
            logged(9184, own.c_str(), cor.c_str());
            return 16;
        }
        const int16_t months = 6;
        std::memcpy(fresh.new_pr + 1, &months, 2);
        fresh.keys_cor_valid_new = 6;
        fresh.preag_state = 1;
        std::memcpy(fresh.kma_usr_ext, own.data(), 8);
        std::memcpy(fresh.kma_cor_ext, cor.data(), 8);
        const int rc = dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&fresh), 1);
        if (rc != 0) {
            storeFailure(9122, own, cor, rc, "%3.3d");
            return 0;
        }
        userlog(140, "USEBTCH", "ADD BK", "dist", logText.c_str());
        logged(9138, own.c_str(), cor.c_str());
        return 0;
    }
    auth_sxxx changed = record;
    stamp(&changed);
    if (!readKeyUpdate(t, &changed)) {
        logged(9184, own.c_str(), cor.c_str());
        term_autk();
        return 16;
    }
    const long rc = upd_autk(&changed);
    if (rc != 0) {
        storeFailure(9121, own, cor, rc, "%3.3d");
        return 0;
    }
    userlog(140, "USEBTCH", "UPD BK", "dist", logText.c_str());
    logged(9137, own.c_str(), cor.c_str());
    return 0;
}

int16_t tpz_get_queues(const char* key) {
    use_wrk_s row{};
    std::memcpy(row.key.text, key, 8);
    row.key.length = static_cast<int16_t>(strnlen(key, 8));
    const long rc = get_wrk_GT(&row);
    if (rc == 0) {
        const use_wrk_entry_s* entries[4] = {&row.queue_rcv_m, &row.queue_rcv_e, &row.unused, &row.queue_rcv_c};
        char* names[4] = {queue_rcv_m, queue_rcv_e, queue_rcv_p, queue_rcv_c};
        for (int i = 0; i < 4; ++i) {
            std::memset(names[i], 0, 9);
            std::memcpy(names[i], entries[i]->text, 8);
        }
    }
    term_wrk();
    return static_cast<int16_t>(rc);
}
