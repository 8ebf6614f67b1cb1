// The MT 999 command processing (cmd999.h) and the session key commands. The
// message is outside input: every position read lies within its text, and
// every move and write within the message area.
#include "usereqs/cmd999.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "basetool/fixedtext.h"
#include "bkecmds.h"
#include "comports/comports.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "usereqs/bkequeue.h"
#include "usereqs/catalog.h"
#include "usereqs/dates.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keys.h"
#include "usereqs/keysettings.h"
#include "usereqs/mt999key.h"
#include "usereqs/readercmds.h"
#include "usetabls/hexconv.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"

namespace {

constexpr char kCrLf[] = "\r\n";
constexpr char kDefaultHost[] = "ZIBOLWYBXXXX";
constexpr int kAnswer = 148;       // the session key answer
constexpr int kAnswerRoom = 161;
constexpr int kKeyLines = 102;
constexpr int kKeyLine = 46;

// Work areas of one command.
char messageText[150];
unsigned char workKey[16];
unsigned char workValue[8];

void wipe(void* p, size_t n) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

std::string num(const char* format, long v) {
    char t[24];
    std::snprintf(t, sizeof t, format, v);
    return t;
}

// The catalogue text into the message text buffer, logged.
void message(int number, std::initializer_list<std::string> inserts = {}) {
    const char* a[5] = {};
    int n = 0;
    for (const std::string& s : inserts)
        if (n < 5) a[n++] = s.c_str();
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, a, n, text);
    QRXDiagLog("USEBTCH", "", text, "     ", 46, 46);
    std::memset(messageText, 0, sizeof messageText);
    std::memcpy(messageText, text, strnlen(text, sizeof messageText - 1));
}

// The text of the message, each position checked against its length.
class Text {
public:
    explicit Text(apdu01tx_s* m) : m_(m) { resize(m->length - 4); }
    void resize(int n) { n_ = n < 0 ? 0 : (n > APDU_TEXT_SIZE ? APDU_TEXT_SIZE : n); }
    char at(int i) const { return i >= 0 && i < n_ ? m_->text[i] : '\0'; }
    bool equals(int i, std::string_view s) const {
        return i >= 0 && i + static_cast<int>(s.size()) <= n_ && std::memcmp(m_->text + i, s.data(), s.size()) == 0;
    }
    // n characters from i, NUL where the text ends.
    std::string part(int i, int n) const {
        std::string s;
        for (int k = 0; k < n; ++k) s += at(i + k);
        return s;
    }
    int size() const { return n_; }
    char* text() { return m_->text; }

private:
    apdu01tx_s* m_;
    int n_;
};

// --- The sender ---

// The host addresses of the setting, each of 12 characters.
std::vector<std::string> hostAddresses() {
    const char* setting = std::getenv("QRX_ZOV_HOST");
    const std::string list = setting && *setting ? setting : kDefaultHost;
    std::vector<std::string> addresses;
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find_first_of(" ,", at);
        const std::string address = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (address.size() == 12) addresses.push_back(address);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return addresses;
}

bool fromHost(const Text& t) {
    const std::string sender = t.part(6, 12);
    for (const std::string& address : hostAddresses())
        if (address == sender) return true;
    return false;
}

// Whether the link's origin of the message is the LT of a host address.
bool overHostLt(const char* originLt) {
    if (!originLt) return false;
    const std::string lt(originLt, strnlen(originLt, 9));
    for (const std::string& address : hostAddresses())
        if (lt.size() == 9 && address.compare(0, 9, lt) == 0) return true;
    return false;
}

std::string printable(const std::string& s) {
    std::string p = s;
    for (char& c : p)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return p;
}

// --- Session key preload ---

int number(const std::string& digits) {
    int v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return digits.empty() ? -1 : v;
}

void preload(const Text& t) {
    const char kind = t.at(15);
    const std::string lt = t.part(6, 9);
    lt_tab2_s key{};
    key.sk_kind = kind;
    std::memcpy(key.sk_lt_name, lt.data(), 9);
    key.sk_num_1 = static_cast<int16_t>(std::atoi(t.part(90, 2).c_str()));
    key.sk_num_2 = static_cast<int16_t>(std::atoi(t.part(93, 1).c_str()));
    key.sk_num_3 = static_cast<int16_t>(std::atoi(t.part(98, 2).c_str()));

    lt_tab2_s row = key;
    row.sk_seq = 0;
    long rc = get_lt2_GT(&row);
    term_lt2();
    int low = 0, high = 0, next = 1, below = 0;
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        message(9098, {num("%3.3d", rc)});
        return;
    }
    if (rc == 0) {
        low = row.sk_seq;
        row = key;
        row.sk_seq = 9999;
        rc = get_lt2_LT(&row);
        term_lt2_LT();
        if (rc != 0) {
            message(9098, {num("%3.3d", rc)});
            return;
        }
        high = row.sk_seq;
        below = low > 1 ? low - 1 : 0;
        next = high < 9999 ? high + 1 : 0;
    }
    wipe(&row, sizeof row);

    bool present = false, notAdjacent = false;
    int first = -1, last = -1;
    for (int line = 0; line < 34; ++line) {
        const int at = kKeyLines + kKeyLine * line;
        if (t.at(at + 1) == '}' || at + 44 > t.size()) break;
        const int n = number(t.part(at + 4, 4));
        unsigned char bytes[16];
        short written = 0;
        const bool hex = t.equals(at + 8, ":SK:") && trans_to_cbt(t.part(at + 12, 32).c_str(), 32, bytes, &written) == 0 &&
                         written == 16;
        if (n < 0 || !hex) {
            // A line that is not a key line is reported, never stored.
            notAdjacent = true;
        } else if (n >= low && n <= high) {
            present = true;
        } else {
            if (next == 0) next = n;
            if (n == below || n == next) {
                lt_tab2_s insert = key;
                insert.sk_seq = static_cast<int16_t>(n);
                std::memcpy(insert.sk_key, bytes, 16);
                rc = tpz_session_key_at_rest(&insert);
                if (rc == 0) rc = insert_lt2(&insert);
                wipe(&insert, sizeof insert);
                if (rc != 0) {
                    wipe(bytes, sizeof bytes);
                    message(9127, {num("%3.3d", rc), lt});
                    return;
                }
                if (first < 0) first = n;
                last = n;
                if (below > 1) --below;
                if (n == next && next < 9999) ++next;
            } else {
                notAdjacent = true;
            }
        }
        wipe(bytes, sizeof bytes);
    }
    const char* word = first >= 0 ? "Some" : "All";
    if (notAdjacent) message(9077, {lt, word});
    if (present) message(9076, {lt, word});
    if (first >= 0) {
        const std::string which = kind == 'G' ? "LSN" : "SSN";
        message(9078, {lt, which, std::to_string(first), std::to_string(last)});
        const std::string text = lt + "/ " + which + "/ from " + std::to_string(first) + " to " + std::to_string(last);
        userlog(144, "USEBTCH", "SESS KEYS", "dist", text.c_str());
    }
}

// --- Session key request ---

bool allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           std::strchr("/-?:().,'+", c) != nullptr;
}

void put(char* text, int at, std::string_view s) {
    for (size_t i = 0; i < s.size() && at + static_cast<int>(i) < APDU_TEXT_SIZE; ++i) text[at + static_cast<int>(i)] = s[i];
}

// The answer's end: "-}" after the RS line, or the message lines. The length
// of the text.
int answerEnd(char* text, bool error) {
    int at = kAnswer + 55;
    if (error) {
        put(text, kAnswer + 3 + 16 + 3 + 5 + 12 + 2 + 3, "08");
        std::string m(messageText, strnlen(messageText, sizeof messageText));
        for (char& c : m)
            if (!allowed(c)) c = ' ';
        put(text, at, "MSG:");
        at += 4;
        const std::string head = m.substr(0, 46);
        put(text, at, head);
        at += static_cast<int>(head.size());
        put(text, at, kCrLf);
        at += 2;
        if (m.size() > 46) {
            const std::string rest = m.substr(46, 50);
            put(text, at, rest);
            at += static_cast<int>(rest.size());
            put(text, at, kCrLf);
            at += 2;
        }
    }
    put(text, at, "-}");
    return at + 2;
}

std::string twoDigits(int v) { return num("%2.2d", v % 100); }

// The reader of the request's receiver, or of the LT: 0 with row, else 8
// (the message says why).
int readerOf(const std::string& name, const std::string& lt, rdr_tab1_s* row) {
    *row = rdr_tab1_s{};
    std::memcpy(row->rdr_name, name.data(), 8);
    long rc = get_rdr_1(row);
    if (rc == 0) return 0;
    if (rc != RDX_SQL_NOT_FOUND) {
        message(9092, {num("%3.3d", rc)});
        return 8;
    }
    lt_tab1_s ltRow{};
    std::memcpy(ltRow.lt_name, lt.data(), 9);
    rc = get_lt_1(&ltRow);
    term_lt();
    const std::string other(ltRow.lt_rdr_name, 8);
    *row = rdr_tab1_s{};
    std::memcpy(row->rdr_name, other.data(), 8);
    if (rc == 0) rc = get_rdr_1(row);
    if (rc == 0) return 0;
    if (rc == RDX_SQL_NOT_FOUND)
        message(9091, {printable(other)});
    else
        message(9092, {num("%3.3d", rc)});
    return 8;
}

// The key from the reader into text 114 to 145: 0, else 8 with the message.
int keyFromReader(Text& t, const std::string& lt) {
    char* text = t.text();
    rdr_tab1_s reader{};
    if (readerOf(t.part(36, 8), lt, &reader) != 0) return 8;
    message(9186, {lt, t.part(106, 4), t.part(93, 1), t.part(90, 2), t.part(98, 2)});
    const unsigned char params[4] = {reader.line_params[0], reader.line_params[1], reader.line_params[2], 0};
    const uint16_t port = static_cast<uint16_t>(reader.com_port);
    char crText[CR_ERROR_TEXT_SIZE] = {};
    const std::string host(reader.rdr_host, strnlen(reader.rdr_host, sizeof reader.rdr_host));
    if (init_cr(host.c_str(), static_cast<unsigned short>(reader.tcp_port), port,
                static_cast<unsigned short>(reader.line_speed), params, crText) != 0) {
        CopyFixedText(messageText, sizeof messageText, crText);
        close_cr(0, port, crText);
        return 8;
    }
    resp20_s reply{};
    std::memset(crText, 0, sizeof crText);
    int rc = gen_key(t.part(6, 9).c_str(), t.at(15) == 'G' ? '0' : '1', t.at(93), t.part(106, 4).c_str(), &reply, port, 0,
                     crText);
    if (rc > 4 && crText[0] == '\0') {
        message(3276, {t.part(106, 4)});
        rc = 8;
    } else if (rc > 4) {
        CopyFixedText(messageText, sizeof messageText, crText);
    }
    if (rc == 0) {
        rc = get_error(reinterpret_cast<const resp00_s*>(&reply), 0, crText);
        if (rc == 0) put(text, kAnswer + 4, std::string_view(reinterpret_cast<const char*>(&reply) + 16, 16));
        if (rc > 4) CopyFixedText(messageText, sizeof messageText, crText);
    }
    char ignored[CR_ERROR_TEXT_SIZE];
    close_cr(0, port, ignored);
    if (rc > 4) {
        wipe(&reply, sizeof reply);
        return 8;
    }
    const char* r = reinterpret_cast<const char*>(&reply);
    if (std::memcmp(r + 32, text + 90, 2) != 0) {
        message(9148, {std::string(r + 32, 2), std::string(text + 90, 2)});
        wipe(&reply, sizeof reply);
        return 8;
    }
    if (std::memcmp(r + 27, text + 98, 2) != 0) {
        message(9187, {std::string(r + 27, 2), std::string(text + 98, 2)});
        wipe(&reply, sizeof reply);
        return 8;
    }
    unsigned char key[16], transformed[16];
    short written = 0;
    char keyHex[33] = {};
    std::memcpy(keyHex, r + 39, 32);
    wipe(&reply, sizeof reply);
    if (trans_to_cbt(keyHex, 32, key, &written) != 0 || written != 16) {
        wipe(keyHex, sizeof keyHex);
        message(3276, {t.part(106, 4)});
        return 8;
    }
    fjkst1(workKey, workValue, key, transformed);
    trans_to_rdr(transformed, 16, keyHex, &written);
    put(text, 114, std::string_view(keyHex, 32));
    wipe(key, sizeof key);
    wipe(transformed, sizeof transformed);
    wipe(keyHex, sizeof keyHex);
    return 0;
}

// The answer of the request; the text's new length.
int request(Text& t) {
    char* text = t.text();
    // An empty parameter field is inserted: the rest of the text moves by 10,
    // within the message area.
    if (t.equals(90, kCrLf)) {
        int n = t.size() - 90;
        if (n > APDU_TEXT_SIZE - 100) n = APDU_TEXT_SIZE - 100;
        std::memmove(text + 100, text + 90, static_cast<size_t>(n));
        std::memset(text + 90, '?', 10);
        t.resize(t.size() + 10);
    } else if (t.at(90) == ' ') {
        std::memset(text + 90, '?', 10);
        if (t.size() < 100) t.resize(100);
    }
    if (t.size() < 110) t.resize(110);

    std::memset(text + kAnswer, ' ', kAnswerRoom);
    date_s_s d;
    time_s_s tm;
    get_gm_date(&d);
    get_gm_time(&tm);
    std::string a = "SCN:" + std::string(16, '?') + kCrLf;
    a += "TIME:" + std::string(reinterpret_cast<const char*>(&d), 6) + std::string(reinterpret_cast<const char*>(&tm), 6) +
         kCrLf;
    a += std::string("RC:00") + kCrLf + "RS:00" + kCrLf;
    put(text, kAnswer, a);

    const std::string lt = t.part(6, 9);
    lt_tab1_s row{};
    std::memcpy(row.lt_name, lt.data(), 9);
    long rc = get_lt_1(&row);
    term_lt();
    if (rc != 0) {
        message(9179, {num("%3.3d", rc)});
        return answerEnd(text, true);
    }
    if (text[93] == '?') {
        text[92] = '0';
        text[93] = static_cast<char>('0' + row.lt_num_2 % 10);
    }
    if (text[90] == '?') put(text, 90, twoDigits(row.lt_num_1));
    if (text[98] == '?') {
        put(text, 94, "0000");
        put(text, 98, twoDigits(row.lt_num_3));
    }

    lt_tab1_s upd{};
    std::memcpy(upd.lt_name, lt.data(), 9);
    rc = get_upd_lt(&upd);
    if (rc != 0) {
        term_upd_lt();
        message(9098, {num("%3.3d", rc)});
        return answerEnd(text, true);
    }
    upd.lt_num_1 = static_cast<int16_t>(std::atoi(t.part(90, 2).c_str()));
    upd.lt_num_2 = static_cast<int16_t>(std::atoi(t.part(93, 1).c_str()));
    upd.lt_num_3 = static_cast<int16_t>(std::atoi(t.part(98, 2).c_str()));
    std::memcpy(t.at(15) == 'G' ? upd.lt_seq_1 : upd.lt_seq_2, text + 106, 4);
    rc = upd_lt(&upd);
    term_upd_lt();
    if (rc != 0) {
        message(9179, {num("%3.3d", rc)});
        return answerEnd(text, true);
    }

    unsigned char key[16];
    char crText[CR_ERROR_TEXT_SIZE] = {};
    const std::string sequence = t.part(106, 4);
    // The numbers in the order of the key columns, as the preload stores them.
    if (get_key_disk(lt.c_str(), sequence.c_str(), t.at(15), t.part(90, 2).c_str(), t.part(93, 1).c_str(),
                     t.part(98, 2).c_str(), key, 0, crText) == 0) {
        char hex[33] = {};
        short written = 0;
        trans_to_rdr(key, 16, hex, &written);
        put(text, 114, std::string_view(hex, 32));
        wipe(key, sizeof key);
        wipe(hex, sizeof hex);
        return answerEnd(text, false);
    }
    std::memset(messageText, 0, sizeof messageText);
    return answerEnd(text, keyFromReader(t, lt) != 0);
}

}  // namespace

int16_t proc_cmd_999(apdu01tx_s* msg, const char* stkKcv, QMGTBUF* requestBuffer, const char* originLt) {
    Text t(msg);
    static const char* const kCommands[] = {"AUTH KEYS UPDATE", "BKE PREAGREEMENT", "BKE MANUAL START",
                                            "BKE DISCONTINUAT", "BKE DELETE RECOR", "BKE SUSPENSION R",
                                            "BKE DISTRIBUTE K", "SESS KEY PRELOAD", "SESS KEY REQUEST"};
    int command = -1;
    for (int i = 0; i < 9 && command < 0; ++i)
        if (t.equals(59, kCommands[i])) command = i;
    if (command < 0) return 8;

    std::memset(messageText, 0, sizeof messageText);
    if (!fromHost(t)) {
        message(9170, {printable(t.part(6, 12))});
        return 8;
    }
    // The text's sender field is whoever wrote the message: every command
    // needs the link's word that it came over the host's LT.
    if (!overHostLt(originLt)) {
        message(9170, {"LT " + (originLt ? printable(std::string(originLt, strnlen(originLt, 9))) : std::string("unknown"))});
        return 8;
    }
    // The work key and value with which the batch process prepares its
    // secure transmission key: the installation's storage key.
    std::memset(workKey, 0, sizeof workKey);
    if (tpz_storage_key(workValue) != TPZ_KEYS_OK) return 8;

    if (command == 0) {
        tpz_open_db();
        tpz_host_key_update(msg->text, t.size(), stkKcv);
    } else if (command <= 6) {
        // The answer area needs its room, within the message area.
        if (t.size() < BKE_ANSWER_SIZE) std::memset(msg->text + t.size(), 0, BKE_ANSWER_SIZE - t.size());
        tpz_lend_buffer(requestBuffer);
        int length = 0;
        tpz_bke_command(msg->text, t.size(), &length);
        tpz_lend_buffer(nullptr);
        msg->length = static_cast<int16_t>(length + 4);
    } else if (command == 7) {
        preload(t);
        msg->length = static_cast<int16_t>(t.size() + 4);
    } else {
        msg->length = static_cast<int16_t>(request(t) + 4);
    }
    wipe(workValue, sizeof workValue);
    return 0;
}
