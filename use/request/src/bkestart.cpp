// Start and reset of a bilateral key exchange (bkestart.h).
#include "usereqs/bkestart.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "keyrec/auth_sxxx.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "usereqs/bkequeue.h"
#include "usereqs/catalog.h"
#include "usereqs/csmbuild.h"
#include "usereqs/dates.h"
#include "usereqs/defrows.h"
#include "usereqs/keys.h"
#include "usereqs/keyslots.h"
#include "usereqs/mt999key.h"
#include "usetabls/bkeys.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"

namespace {

bool firstReadDone = false;

// Offsets inside the approved pre-agreement block.
constexpr int kKeyType = 0;
constexpr int kRenewal = 1;
constexpr int kActivationDate = 3;
constexpr int kActivationTime = 10;

void diag(int number, const char* a, const char* b = nullptr, const char* c = nullptr) {
    const char* inserts[3] = {a, b, c};
    const int count = c ? 3 : (b ? 2 : 1);
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, inserts, count, text);
    QRXDiagLog("TPZCBKE", "", text, "     ", 46, 46);
    tpz_note_message(text);
}

std::string num(const char* format, long v) {
    char t[24];
    std::snprintf(t, sizeof t, format, v);
    return t;
}

std::string text(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// The key of a record from a destination of 8 characters: up to 8, without
// the trailing blanks.
void setKey(char* field, const char* destination) {
    size_t n = strnlen(destination, 8);
    while (n > 0 && destination[n - 1] == ' ') --n;
    std::memset(field, 0, 9);
    std::memcpy(field, destination, n);
}

bool hasBranch(const char* kma) {
    for (int i = 8; i < 11; ++i)
        if (kma[i] != '\0' && kma[i] != ' ') return true;
    return false;
}

// The receiver of a message to the correspondent: its KMA, "X" and its branch or "XXX".
std::string receiver(const auth_sxxx& r) {
    std::string s(r.kma_cor, 8);
    for (char& c : s)
        if (c == '\0') c = 'X';
    return s + "X" + (hasBranch(r.kma_cor) ? std::string(r.kma_cor + 8, 3) : std::string("XXX"));
}

std::string yymmdd(const date_s_s& d) { return std::string(reinterpret_cast<const char*>(&d), 6); }

// -1, 0, 1 of two YYMMDD texts.
int compare(const std::string& a, const std::string& b) { return chk_date6(a.c_str(), b.c_str()); }

std::string later(const std::string& a, const std::string& b) { return compare(a, b) >= 0 ? a : b; }

// The certificate class of the own KMA from the reader's lists: "" when none
// is valid this month.
bool certificateClass(const rdr_tab1_s& reader, const char* kma, const std::string& today, std::string* cls) {
    const char* area = reader.rdr_cv_data;
    const int lists[2] = {323, 0};
    for (int list : lists) {
        const char* first = area + list;
        if (list == 323 && (first[0] == ' ' || first[0] == '\0')) continue;
        for (int e = 0; e < 16; ++e) {
            const char* entry = first + 20 * e;
            if (entry[0] == ' ' || entry[0] == '\0') break;
            if (std::memcmp(entry, kma, 8) != 0) continue;
            if (chk_date4(today.c_str(), entry + 8) > 0) continue;
            const char* c = first + 320;
            *cls = (c[0] == ' ' || c[0] == '\0') ? std::string("000") : std::string(c, 3);
            return true;
        }
    }
    return false;
}

std::string upToStar(const char* d) {
    size_t n = 0;
    while (n < 8 && d[n] != '\0' && d[n] != '*') ++n;
    return std::string(d, n);
}

std::string kmaText(const char* kma) {
    std::string s = text(kma, 8);
    if (hasBranch(kma)) s += std::string(kma + 8, 3);
    return s;
}

void appendTerms(apdu01tx_s* a, const auth_sxxx& r, const std::string& cls, const auth_key_slot& slot) {
    std::string t = ":79:/BKEVERSION/" + cls + "/\r\n";
    int16_t sendPreag = 0;
    std::memcpy(&sendPreag, r.send_preag_val, 2);
    if (sendPreag != 0) {
        t += "/PROPOSED BKE TERMS/\r\n.\r\nI PROPOSE TO  INITIATE A BILATERAL KEY  EXCHANGE\r\n"
             "WITH YOU, BASED ON THE FOLLOWING TERMS:\r\n.\r\n";
        const char type = static_cast<char>(r.val_pr[kKeyType]);
        int16_t months = 0;
        std::memcpy(&months, r.val_pr + kRenewal, 2);
        const std::string eff(slot.eff_date, 6);
        const char* time = reinterpret_cast<const char*>(r.val_pr + kActivationTime);
        char renewal[8];
        std::snprintf(renewal, sizeof renewal, "%2.2d", months % 100);
        t += "1 MY KMA IDENTITY                  " + kmaText(r.kma_usr) + "\r\n";
        t += "2 MY BK USER SPECIFICATION         " + upToStar(r.own_dest) + "\r\n";
        t += "3 YOUR KMA IDENTITY                " + kmaText(r.kma_cor) + "\r\n";
        t += "4 YOUR BK USER SPECIFICATION       " + upToStar(r.cor_dest) + "\r\n";
        t += std::string("5 TYPE OF KEY                      ") + (type > '1' ? "UNI-DIRECTIONAL" : "BI-DIRECTIONAL") +
             "\r\n";
        t += "6 KEY ACTIVATION DATE              " + eff.substr(4, 2) + "/" + eff.substr(2, 2) + "/" +
             eff.substr(0, 2) + "\r\n";
        t += "7 KEY ACTIVATION TIME              " + std::string(time, 2) + ":" + std::string(time + 2, 2) +
             "  GMT\r\n";
        t += std::string("8 RENEWAL PERIOD                   ") + renewal + " MONTHS\r\n";
        if (r.start_date_val[0] != '\0' && r.start_date_val[0] != ' ')
            t += "9 BK RECORD START DATE - YYYYMMDD  " + std::string(r.start_date_val, 8) + "\r\n";
        if (r.end_date_val[0] != '\0' && r.end_date_val[0] != ' ')
            t += "10 BK RECORD END DATE - YYYYMMDD   " + std::string(r.end_date_val, 8) + "\r\n";
    }
    const int used = a->length - 4;
    const size_t room = static_cast<size_t>(APDU_TEXT_SIZE - used);
    const size_t n = t.size() < room ? t.size() : room;
    std::memcpy(a->text + used, t.data(), n);
    a->length = static_cast<int16_t>(a->length + static_cast<int>(n));
}

// Refusal: the message, the update ended, 16.
int16_t refuse(int number, const char* a, const char* b = nullptr) {
    diag(number, a, b);
    term_autk();
    return 16;
}

}  // namespace

void tpz_first_store_read() {
    if (firstReadDone) return;
    firstReadDone = true;
    tpz_open_db();
    auth_sxxx dummy{};
    std::strcpy(dummy.own_dest, "DUMMY   ");
    std::strcpy(dummy.cor_dest, "DUMMY   ");
    dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&dummy), 1, DBM_EQUAL);
}

namespace {

// host: a command of the host, whose messages go through the buffer that the
// batch process lent (tpz_lend_buffer); a failed route is reported and the
// start counts as made.
int16_t start(const char* own, const char* correspondent, bool host) {
    date_s_s todayDate;
    get_gm_date(&todayDate);
    const std::string today = yymmdd(todayDate);
    if (!host) tpz_first_store_read();

    auth_sxxx r{};
    setKey(r.own_dest, own);
    setKey(r.cor_dest, correspondent);
    const std::string ownText = text(r.own_dest, 8), corText = text(r.cor_dest, 8);
    const long read = get_upd_autk(&r);
    if (read == RDX_SQL_NOT_FOUND) return refuse(9114, ownText.c_str(), corText.c_str());
    if (read != 0) return refuse(9152, num("%d", read).c_str());

    use_tab1_s tab1{};
    const long t1 = get_tab1_1(&tab1);
    if (t1 != 0 && t1 != RDX_SQL_NOT_FOUND) return refuse(9116, num("%3.3d", t1).c_str());

    dest_tab1_s dest{};
    std::memcpy(dest.dest, r.kma_usr, 8);
    const long d = get_dest_1(&dest);
    const std::string kma = text(r.kma_usr, 8);
    if (d == RDX_SQL_NOT_FOUND) return refuse(9151, kma.c_str());
    if (d != 0) return refuse(9100, num("%3.3d", d).c_str(), kma.c_str());
    if (hasBranch(r.kma_usr)) std::memcpy(dest.emitting_lt + 9, r.kma_usr + 8, 3);

    rdr_tab1_s reader{};
    std::memcpy(reader.rdr_name, dest.rdr_nick, 8);
    const long rd = get_rdr_1(&reader);
    const std::string nick(dest.rdr_nick, 8);
    if (rd == RDX_SQL_NOT_FOUND) return refuse(9091, nick.c_str());
    if (rd != 0) return refuse(9092, num("%d", rd).c_str());

    std::string cls;
    if (!certificateClass(reader, r.kma_usr, today, &cls)) return refuse(9093, kma.c_str());

    const char type = static_cast<char>(r.val_pr[kKeyType]);
    const int order = std::memcmp(r.kma_usr, r.kma_cor, 8);
    const bool mayStart = (type == '1' || type == '3') ? order >= 0 : order <= 0;
    if (!mayStart) return refuse(9084, kma.c_str(), text(r.kma_cor, 8).c_str());

    const bool bi = type == '0' || type == '1';
    int16_t k = 0, kr = 0;
    bool completed = look_for_key(&r, &k) == 1;
    if (bi && look_for_key_rcv(&r, &kr) == 1) completed = true;

    int16_t months = 0;
    std::memcpy(&months, r.val_pr + kRenewal, 2);
    const std::string activation(reinterpret_cast<const char*>(r.val_pr + kActivationDate), 6);
    auth_key_slot& slot = r.snd_keys[k];
    std::string eff;
    if (k == 0) {
        eff = compare(activation, today) < 0 ? today : activation;
    } else {
        auth_key_slot& previous = r.snd_keys[k - 1];
        const int16_t s = previous.status;
        const std::string prevEff(previous.eff_date, 6), prevEnd(previous.end_date, 6);
        if (s == BK_AWAIT_967 || s == BK_DISCONTINUED || s == BK_TIMEOUT_967 || s == BK_DISCONTINUATION_ERROR) {
            eff = today;
        } else if (compare(activation, prevEff) > 0) {
            eff = later(activation, today);
        } else if (compare(prevEnd, today) < 0) {
            eff = today;
        } else {
            char renewal[7] = {};
            get_new_date(prevEff.c_str(), months, renewal);
            eff = compare(renewal, today) < 0 ? today : std::string(renewal, 6);
            std::memset(slot.kcv, 0, sizeof slot.kcv + 1);
            std::memcpy(previous.end_date, eff.data(), 6);
        }
    }
    std::memcpy(slot.eff_date, eff.data(), 6);
    char end[7] = {};
    get_new_date(eff.c_str(), months, end);
    std::memcpy(slot.end_date, end, 6);
    std::memset(r.curr_date_init, 0, sizeof r.curr_date_init);
    std::memcpy(r.curr_date_init, today.data(), 6);
    slot.status = BK_AWAIT_961;
    slot.key_id[0] = 'B';
    slot.key_id[1] = type;
    upd_bke_rec(&r);

    const int16_t attach = tpz_attach_q();
    if (attach != 0) {
        term_autk();
        return attach == 32 ? 12 : 32;
    }
    char mrn[17] = {};
    if (tpz_get_mrn(mrn) != 0) {
        term_autk();
        return 16;
    }
    std::memset(r.trn_init_snd, 0, sizeof r.trn_init_snd);
    std::memcpy(r.trn_init_snd, mrn, 16);
    slot.key_size = 32;

    apdu01tx_s* a = tpz_msg_area();
    std::memset(a, 0, sizeof *a);
    build_hdr(&dest, receiver(r).c_str(), "960", mrn, "", a);
    appendTerms(a, r, cls, slot);
    std::memset(r.send_preag_val, 0, sizeof r.send_preag_val);
    build_960(r.own_dest, r.cor_dest, a);

    if (bi) {
        r.rcv_keys[kr] = slot;
        if (kr != 0) std::memcpy(r.rcv_keys[kr - 1].end_date, eff.data(), 6);
    }
    const long written = upd_autk(&r);
    if (written != 0) {
        // The exchange the message would start is not in the stored record:
        // an answer to it could not be matched, so it is not sent.
        diag(9121, ownText.c_str(), corText.c_str(), num("%d", written).c_str());
        return 16;
    }
    char* info = tpz_msg_info();
    std::memset(info, 0, 128);
    if (std::strcmp(r.own_dest, r.cor_dest) == 0) {
        const char* inserts[1] = {ownText.c_str()};
        char message[QRX_MSG_BUFFER_SIZE];
        get_msg9(9073, inserts, 1, message);
        std::memcpy(info, message, strnlen(message, 128));
    }
    int16_t routed = tpz_route_msg(queue_snd_m);
    if (routed != 0 && host) {
        diag(9102, num("%d", routed).c_str());
        routed = 0;
    }
    int16_t distribute = 0;
    std::memcpy(&distribute, r.distribute_val, 2);
    if (completed && distribute != 0) tpz_dist_bk(&r);
    return routed;
}

}  // namespace

int16_t tpz_start_bke(const char* own, const char* correspondent) { return start(own, correspondent, false); }

int16_t tpz_start_bke_host(const char* own, const char* correspondent) { return start(own, correspondent, true); }

int16_t tpz_reset_bke(const char* own, const char* correspondent) {
    tpz_first_store_read();
    auth_sxxx r{};
    setKey(r.own_dest, own);
    setKey(r.cor_dest, correspondent);
    const std::string ownText = text(r.own_dest, 8), corText = text(r.cor_dest, 8);
    long read = get_upd_autk(&r);
    if (read == RDX_SQL_NOT_FOUND) {
        term_autk();
        gen_bke_rec(ownText.c_str(), corText.c_str(), &r);
        std::memset(&r, 0, sizeof r);
        setKey(r.own_dest, own);
        setKey(r.cor_dest, correspondent);
        read = get_upd_autk(&r);
    }
    if (read != 0) {
        diag(9120, ownText.c_str(), corText.c_str(), num("%d", read).c_str());
        term_autk();
        return 0;
    }
    std::memset(r.snd_keys, 0, sizeof r.snd_keys);
    std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    const long written = upd_autk(&r);
    if (written != 0) diag(9121, ownText.c_str(), corText.c_str(), num("%d", written).c_str());
    return 0;
}
