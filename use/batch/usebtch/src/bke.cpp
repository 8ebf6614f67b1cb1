// The bilateral key exchange messages of the message queue: what every
// handler shares (route on, key record reads and their reports, the key
// report) and the handlers of MT 960 and of MT 964 and MT 965 (batch.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <initializer_list>

#include "basetool/wipe.h"
#include "batch.h"
#include "bkemsg.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "qmanager/qmgtbuf.h"
#include "usereqs/bkedecision.h"
#include "usereqs/bkedisc.h"
#include "usereqs/bkequeue.h"
#include "usereqs/codepage.h"
#include "usereqs/csmbuild.h"
#include "usereqs/dates.h"
#include "usereqs/defrows.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keyslots.h"
#include "usereqs/mt999key.h"
#include "usetabls/bkeys.h"
#include "usetabls/readers.h"
#include "certlists.h"
#include "readrapi/readrapi.h"
#include "usereqs/readercmds.h"

namespace usebtch {

namespace {

int16_t flag(const char* field) {
    int16_t v = 0;
    std::memcpy(&v, field, sizeof v);
    return v;
}

std::string code(long rc) { return std::to_string(rc); }

// Reads the key record of own and correspondent destination for update into
// the batch's record: the SQL code (the update read ended unless 0).
long readRecord(const char* own, const char* correspondent) {
    auth_sxxx& r = batch().record;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.own_dest, own, strnlen(own, 8));
    std::memcpy(r.cor_dest, correspondent, strnlen(correspondent, 8));
    const long rc = get_upd_autk(&r);
    if (rc != 0) term_autk();
    return rc;
}

void readErrorReport(const char* function, long rc, const char* own, const char* correspondent) {
    const std::string c = code(rc);
    diagnose(function, 9405, c.c_str());
    diagnose(function, 9120, {own, correspondent, c.c_str()});
}

void updateErrorReport(const char* function, long rc, const bke_fields_s& f) {
    const auth_sxxx& r = batch().record;
    const bool fromRecord = r.own_dest[0] != '\0';
    char own[9] = {}, correspondent[9] = {};
    std::memcpy(own, fromRecord ? r.own_dest : f.receiver, 8);
    std::memcpy(correspondent, fromRecord ? r.cor_dest : f.originator, 8);
    const std::string c = code(rc);
    diagnose(function, 9405, c.c_str());
    diagnose(function, 9121, {own, correspondent, c.c_str()});
}

// The work on one message of an exchange: its fields, the error letters of
// the answer, and what the steps found.
struct Step {
    bke_fields_s f{};
    char letters[16] = "";
    bool rejected = false;
    bool destFound = false;  // the destination row of the own KMA
    dest_tab1_s dest{};
};

void narrate(std::initializer_list<const char*> lines) {
    char* n = batch().narrative;
    for (const char* line : lines) {
        const size_t used = std::strlen(n), add = std::strlen(line);
        if (used + add + 2 >= sizeof batch().narrative) return;
        std::memcpy(n + used, line, add);
        std::memcpy(n + used + add, "\r\n", 3);
    }
}

// A failed check: its letter (each once) and its narrative lines.
void reject(Step& s, char letter, std::initializer_list<const char*> lines = {}) {
    if (letter != '\0' && std::strchr(s.letters, letter) == nullptr) {
        const size_t n = std::strlen(s.letters);
        if (n + 1 < sizeof s.letters) s.letters[n] = letter;
    }
    narrate(lines);
    s.rejected = true;
}

// The destination row of the own KMA: 0, 100 not found (9151), else the
// code (9100).
long findDestination(Step& s, const char* function) {
    const auth_sxxx& r = batch().record;
    std::memset(&s.dest, 0, sizeof s.dest);
    std::memcpy(s.dest.dest, r.kma_usr[0] ? r.kma_usr : s.f.receiver, 8);
    const long rc = get_dest_1(&s.dest);
    s.destFound = rc == 0;
    const std::string kma(s.dest.dest, strnlen(s.dest.dest, 8));
    if (rc == 100) diagnose(function, 9151, kma.c_str());
    if (rc != 0 && rc != 100) {
        const std::string c = code(rc);
        diagnose(function, 9100, {c.c_str(), kma.c_str()});
    }
    return rc;
}

// The correspondent KMA's BIC8, "X" and its branch ("XXX" when blank).
void answerDestination(char out[13]) {
    const auth_sxxx& r = batch().record;
    std::memset(out, 0, 13);
    std::memcpy(out, r.kma_cor, 8);
    for (int i = 0; i < 8; ++i)
        if (out[i] == '\0') out[i] = 'X';
    out[8] = 'X';
    const bool branch = r.kma_cor[8] != '\0' && r.kma_cor[8] != ' ';
    std::memcpy(out + 9, branch ? r.kma_cor + 8 : "XXX", 3);
}

void drawMrn() {
    if (batch().newMrn[0] == '\0') getMrn();
}

// The message record as a new message from queue_snd_m with the New MRN.
void sendArea(const apdu01tx_s& area) {
    Batch& b = batch();
    int n = area.length - 4;
    if (n < 0) n = 0;
    if (n > USEB_TEXT_SIZE) n = USEB_TEXT_SIZE;
    std::memcpy(b.msg.text, area.text, static_cast<size_t>(n));
    b.msg.text[n] = '\0';
    b.msg.length = n;
    b.msg.whole = true;
    std::memcpy(b.buffer->mrn, b.newMrn, 16);
    b.routingOn = false;
    std::memcpy(b.queue, queue_snd_m, sizeof b.queue);
    route();
}

apdu01tx_s& answerHeader(const Step& s, const char* type) {
    static apdu01tx_s area;
    std::memset(&area, 0, sizeof area);
    char to[13];
    answerDestination(to);
    drawMrn();
    build_hdr(&s.dest, to, type, batch().newMrn, s.f.trn, &area);
    return area;
}

// The error answer MT 964 of the rejected message.
void answer964(Step& s, const bk_id_s* keyId) {
    apdu01tx_s& area = answerHeader(s, "964");
    static const bk_id_s none{};
    char information[129] = {};
    build_964(s.f.receiver, s.f.originator, keyId ? keyId : &none, s.letters, &area, batch().narrative, information);
    sendArea(area);
}

bk_id_s idOf(const auth_key_slot& slot) {
    bk_id_s id{};
    std::memcpy(&id, slot.key_id, 16);
    return id;
}

// The message's MAC against the one computed over its CSM under the key
// (16 bytes, in clear): true when they agree. A message without CSM or MAC
// never agrees.
bool macAgrees(const Step& s, const unsigned char* key) {
    const Batch& b = batch();
    if (s.f.csm < 0 || s.f.mac < 0 || s.f.macValue[0] == '\0') return false;
    std::string covered(b.msg.text + s.f.csm + 4, b.msg.text + s.f.mac);
    char mac[9] = {};
    fjkmaca(reinterpret_cast<const char*>(key), 16, covered.data(), static_cast<int>(covered.size()), mac);
    // The message shows the MAC as two groups of four.
    char shown[10] = {};
    std::memcpy(shown, mac, 4);
    shown[4] = ' ';
    std::memcpy(shown + 5, mac + 4, 4);
    const std::string stated(b.msg.text + s.f.mac + 4,
                             std::min<size_t>(9, static_cast<size_t>(b.msg.length - s.f.mac - 4)));
    return stated == shown;
}

// The bilateral key (enciphered as stored) in clear into key: deciphered under
// the working key with its check value in EBCDIC. False without working key.
bool clearKey(const unsigned char* stored, const char* kcv, unsigned char* key) {
    unsigned char working[16];
    char stkKcv[8];
    if (tpz_working_key(working, stkKcv) != 0) {
        wipeSecret(working, sizeof working);
        return false;
    }
    unsigned char kcvEbcdic[8];
    mematoe(kcvEbcdic, kcv, 8);
    fjkst1(working, kcvEbcdic, stored, key);
    wipeSecret(working, sizeof working);
    return true;
}

bool biDirectional(const auth_sxxx& r) { return r.val_pr[0] == '0' || r.val_pr[0] == '1'; }

void diagText(const char* function, const char* text) {
    std::memcpy(batch().lastText, text, std::strlen(text) + 1);
    QRXDiagLog("USEBTCH", function, text, "ZUSYS", 'R', 'I');
}

}  // namespace

void routeOn() {
    Batch& b = batch();
    if (b.routed) return;
    b.routed = true;
    b.routingOn = true;
    std::memcpy(b.queue, queue_rcv_m, sizeof b.queue);
    std::memcpy(b.buffer->mrn, b.inputMrn, 16);
    if (b.lastText[0] != '\0') {
        std::memset(b.msg.ack, 0, sizeof b.msg.ack);
        std::memcpy(b.msg.ack, b.lastText, strnlen(b.lastText, sizeof b.msg.ack));
    }
    route();
}

void keyReport(const auth_sxxx& record) {
    Batch& b = batch();
    // The report marks the slots it leaves out in its own copy.
    static auth_sxxx copy;
    copy = record;
    static fjkmt999k_s area;
    gen_mt999k(&area, &copy, b.stkKcv);
    const int n = tpz_mt999_length(&area);
    std::memcpy(b.msg.text, area.text, static_cast<size_t>(n));
    b.msg.text[n] = '\0';
    b.msg.length = n;
    b.msg.whole = true;
    char saved[17];
    std::memcpy(saved, b.newMrn, sizeof saved);
    b.routingOn = false;
    std::memcpy(b.queue, queue_snd_c, sizeof b.queue);
    getMrn();
    route();
    std::memcpy(b.newMrn, saved, sizeof saved);
}

// MT 964 and MT 965: the correspondent reports an error of an exchange.
void handleMt964() {
    Batch& b = batch();
    bke_fields_s f;
    bke_parse(b.msg.text, b.msg.length, &f);
    diagnose("mt964", 9085, f.erf);
    diagnose("mt964", 9086, {f.receiver, f.originator});
    const long rc = readRecord(f.receiver, f.originator);
    if (rc == 100) {
        diagnose("mt964", 9114, {f.receiver, f.originator});
        routeOn();
        return;
    }
    if (rc != 0) {
        readErrorReport("mt964", rc, f.receiver, f.originator);
        routeOn();
        return;
    }
    auth_sxxx& r = b.record;
    const int16_t reset = reset_key_status(f.ida, f.related, &r);
    if (reset > 4) {
        diagnose("mt964", 9169, {f.receiver, f.originator});
        char line[128];
        std::snprintf(line, sizeof line, "BkRec_init_snd = %.16s  BkRec_resp_snd = %.16s  mrn = %.16s", r.trn_init_snd,
                      r.trn_resp_snd, f.related);
        progTrace(line);
    }
    upd_bke_rec(&r);
    if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt964", u, f);
    routeOn();
    if (reset == 4 && flag(r.distribute_val) == 1) keyReport(r);
}

namespace {

// The own certificate of an MT 960 in the reader row: the qualifying entry
// (owner the own KMA, not expired this month) with the latest expiry of the
// list that carries the message's version (else the second list, whose
// version is then taken over), falling back to the first list. False when
// none qualifies.
bool ownCertificate(const rdr_tab1_s& row, const char* kma, char* version, char id[17]) {
    date_s_s today{};
    get_gm_date(&today);
    const char* month = reinterpret_cast<const char*>(&today);
    auto latest = [&](int list) -> const char* {
        const char* best = nullptr;
        for (int i = 0; i < CV_ENTRIES; ++i) {
            const char* e = cvList(row, list) + i * CV_ENTRY;
            if (cvEntryEmpty(e)) break;
            if (std::memcmp(e, kma, 8) != 0 || chk_date4(e + 8, month) < 0) continue;
            if (best == nullptr || chk_date4(e + 8, best + 8) > 0) best = e;
        }
        return best;
    };
    const bool first = std::memcmp(cvVersion(row, 0), version, 3) == 0;
    const char* e = latest(first ? 0 : 1);
    if (e != nullptr && !first) std::memcpy(version, cvVersion(row, 1), 3);
    if (e == nullptr) e = latest(0);
    if (e == nullptr) return false;
    std::memcpy(id, e, 16);
    id[16] = '\0';
    return true;
}

// The reader of the destination row for one command: its row, opened. 0,
// else 8 (the reader closed again).
int openDestinationReader(const Step& s, const char* function, rdr_tab1_s* row, char* message) {
    if (readerCheck(s.dest.rdr_nick, s.dest.dest) != 0) return 8;
    std::memset(row, 0, sizeof *row);
    std::memcpy(row->rdr_name, s.dest.rdr_nick, 8);
    const long rc = get_rdr_1(row);
    const std::string name(s.dest.rdr_nick, strnlen(s.dest.rdr_nick, 8));
    if (rc == 100) {
        diagnose(function, 9091, name.c_str());
        return 8;
    }
    if (rc != 0) {
        const std::string c = code(rc);
        diagnose(function, 9099, {name.c_str(), c.c_str()});
        return 8;
    }
    unsigned char line[4] = {row->line_params[0], row->line_params[1], row->line_params[2], 0};
    if (init_cr(row->rdr_host, static_cast<unsigned short>(row->tcp_port), static_cast<unsigned short>(row->com_port),
                static_cast<unsigned short>(row->line_speed), line, message) != 0) {
        close_cr(0, static_cast<unsigned short>(row->com_port), message);
        const std::string number(row->rdr_no, strnlen(row->rdr_no, 6));
        diagnose(function, 9066, "init_cr");
        diagnose(function, 9065, {name.c_str(), number.c_str()});
        return 8;
    }
    return 0;
}

}  // namespace

// MT 960: a correspondent asks for a key exchange in which this side
// responds.
void handleMt960() {
    Batch& b = batch();
    Step s;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    if (!s.f.hasReceiver || !s.f.hasOriginator) {
        routeOn();
        return;
    }
    const long rc = readRecord(s.f.receiver, s.f.originator);
    auth_sxxx& r = b.record;
    if (rc == 100 || (rc == 0 && (r.tech_val[0] != '1' || r.exclusion_val[0] == 1))) {
        if (rc == 0) term_autk();
        diagnose("mt960", 9069, {s.f.receiver, s.f.originator});
        routeOn();
        return;
    }
    if (rc != 0) {
        readErrorReport("mt960", rc, s.f.receiver, s.f.originator);
        diagnose("mt960", 9164, s.f.receiver);
        routeOn();
        return;
    }
    const char type = static_cast<char>(r.val_pr[0]);
    const bool bi = type == '0' || type == '1';
    // An output message: from the correspondent KMA to the own KMA.
    if (b.msg.length > 53 && b.msg.text[32] == 'O') {
        if (std::memcmp(b.msg.text + 6, r.kma_usr, 8) != 0) {
            diagnose("mt960", 9173, {s.f.receiver, s.f.originator});
            reject(s, 'F', {"RECEIVING DESTINATION OF MT 960 NOT", "FOUND IN PRE-AGREEMENT"});
        } else if (std::memcmp(b.msg.text + 46, r.kma_cor, 8) != 0) {
            diagnose("mt960", 9173, {s.f.receiver, s.f.originator});
            reject(s, 'F', {"SENDING DESTINATION OF MT 960 NOT", "FOUND IN PRE-AGREEMENT"});
        }
    }
    const char* const kInternal[] = {"UNABLE TO PROCESS MT 960 DUE TO", "INTERNAL PROBLEM - AS SOON AS THE",
                                     "PROBLEM IS CLEARED WE WILL CONTACT", "YOU TO RESTART A NEW EXCHANGE"};
    const char* const kReader[] = {"PROBLEM WITH SECURE CARD READER - AS", "SOON AS THE PROBLEM IS CLEARED WE",
                                   "WILL CONTACT YOU TO RESTART A NEW", "EXCHANGE"};
    if (findDestination(s, "mt960") != 0) reject(s, 'E', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});

    static char certificate[289];
    std::memset(certificate, ' ', 288);
    certificate[288] = '\0';
    if (!s.rejected) {
        static rdr_tab1_s row;
        char message[CR_ERROR_TEXT_SIZE] = {};
        if (openDestinationReader(s, "mt960", &row, message) != 0) {
            reject(s, 'F', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
        } else {
            const auto port = static_cast<uint16_t>(row.com_port);
            static resp15_s extended;
            std::memset(&extended, 0, sizeof extended);
            if (req_rdr_inf2(&extended, port, 0, message) != 0 || extended.head.status_class != '0')
                std::memcpy(s.f.version, "000", 4);
            char id[17];
            static resp52_s reply;
            std::memset(&reply, 0, sizeof reply);
            if (!ownCertificate(row, r.kma_usr, s.f.version, id)) {
                diagnose("mt960", 9093, std::string(r.kma_usr, strnlen(r.kma_usr, 8)).c_str());
                reject(s, 'W', {"CERTIFICATE NOT AVAILABLE, AS SOON AS", "AVAILABLE, WE WILL CONTACT YOU",
                                "TO RESTART A NEW EXCHANGE."});
            } else {
                const int16_t c = retrieve_cv(id, &reply, port, 0, message);
                if (c == 0 && reply.head.status_class == '3' && reply.head.status_detail == '0') {
                    diagnose("mt960", 9093, std::string(r.kma_usr, strnlen(r.kma_usr, 8)).c_str());
                    reject(s, 'W', {"CERTIFICATE NOT AVAILABLE, AS SOON AS", "AVAILABLE, WE WILL CONTACT YOU",
                                    "TO RESTART A NEW EXCHANGE."});
                } else if (c != 0 || get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message) > 4) {
                    const std::string name(row.rdr_name, 8), number(row.rdr_no, 6), cc = code(c);
                    diagnose("mt960", 9066, cc.c_str());
                    diagnose("mt960", 9065, {name.c_str(), number.c_str()});
                    reject(s, 'E', {kReader[0], kReader[1], kReader[2], kReader[3]});
                } else {
                    // The certificate follows the reply's head.
                    std::memcpy(certificate, reinterpret_cast<const char*>(&reply) + 16, 288);
                    for (int i = 0; i < 288; ++i)
                        if (certificate[i] == '\0') certificate[i] = ' ';
                }
            }
            close_cr(0, port, message);
        }
    }
    int16_t send = 9, receive = 9, sendFound = 0, receiveFound = 0;
    if (!s.rejected) {
        drawMrn();
        std::memcpy(r.trn_resp_snd, b.newMrn, 16);
        const int order = std::memcmp(r.kma_usr, r.kma_cor, 8);
        if ((type == '0' && order < 0) || (type == '1' && order > 0)) {
            diagnose("mt960", 9153, {s.f.receiver, s.f.originator});
            reject(s, 'H', {"INCORRECT BKE INITIATIOR - PLEASE", "CONTACT US FOR FURTHER INFORMATION"});
        }
    }
    if (!s.rejected) {
        if (bi) sendFound = look_for_key(&r, &send);
        receiveFound = look_for_key_rcv(&r, &receive);
        auth_key_slot& slot = bi ? r.snd_keys[send] : r.rcv_keys[receive];
        if (slot.status == BK_AWAIT_962 && s.f.duplicate && std::strncmp(r.trn_resp_rcv, s.f.trn, 16) == 0) {
            term_autk();
            diagnose("mt960", 9166);
            std::memset(b.msg.ack, 0, sizeof b.msg.ack);
            std::memcpy(b.msg.ack, b.msg.text, std::min<size_t>(sizeof b.msg.ack, static_cast<size_t>(b.msg.length)));
            b.lastText[0] = '\0';
            routeOn();
            return;
        }
        upd_bke_rec(&r);
        std::memcpy(r.trn_resp_rcv, s.f.trn, sizeof r.trn_resp_rcv);
        if (bi) {
            std::memset(slot.eff_date, 0, sizeof slot.eff_date);
            std::memset(slot.kcv, 0, sizeof slot.kcv);
            slot.key_id[0] = 'B';
            slot.key_id[1] = type;
            slot.key_size = 32;
            slot.status = BK_AWAIT_962;
            r.rcv_keys[receive] = slot;
        } else {
            slot.key_id[0] = 'B';
            slot.key_id[1] = type == '2' ? '3' : '2';
            slot.key_size = 32;
            slot.status = BK_AWAIT_962;
        }
        date_s_s today{};
        get_cur_date(&today);
        std::memcpy(r.curr_date_resp, &today, 6);
        if (const long u = upd_autk(&r); u != 0) {
            updateErrorReport("mt960", u, s.f);
            reject(s, 'C', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
        } else {
            routeOn();
            if (flag(r.distribute_val) == 1 && (sendFound == 1 || receiveFound == 1)) keyReport(r);
            apdu01tx_s& area = answerHeader(s, "961");
            build_961(s.f.receiver, s.f.originator, certificate, &area);
            sendArea(area);
            return;
        }
    } else {
        term_autk();
    }
    routeOn();
    if (!s.destFound) {
        diagnose("mt960", 9164, s.f.receiver);
        return;
    }
    answer964(s, nullptr);
}

// MT 963: the responder acknowledges the key this side sent; the key becomes
// active here.
void handleMt963() {
    Batch& b = batch();
    Step s;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    const long rc = readRecord(s.f.receiver, s.f.originator);
    if (rc == 100) {
        diagnose("mt963", 9086, {s.f.receiver, s.f.originator});
        routeOn();
        return;
    }
    if (rc != 0) {
        readErrorReport("mt963", rc, s.f.receiver, s.f.originator);
        routeOn();
        return;
    }
    auth_sxxx& r = b.record;
    const bool bi = biDirectional(r);
    // An output message comes from the receiving LT of the own KMA.
    if (b.msg.length > 13 && b.msg.text[32] == 'O' && std::memcmp(b.msg.text + 6, r.kma_usr, 8) != 0) {
        diagnose("mt963", 9173, {s.f.receiver, s.f.originator});
        reject(s, 'F', {"RECEIVING DESTINATION OF MT 961", "DIFFERENT FROM KMA DESTINATION"});
    }
    int16_t slot = 9, rslot = 9;
    const int16_t found = look_for_key_c(BK_AWAIT_963, &r, &slot);
    if (bi) look_for_key_rcv_c(BK_AWAIT_963, &r, &rslot);
    if (found != 0) {
        if (s.f.duplicate && std::strncmp(s.f.trn, r.trn_init_rcv, 16) == 0) {
            term_autk();
            diagnose("mt963", 9166);
            routeOn();
            return;
        }
        reject(s, 'H', {"PROTOCOL ERROR:UNEXPECTED MESSAGE, PLEASE", "CONTACT US FOR FURTHER INFORMATION"});
        diagnose("mt963", 9154, {s.f.receiver, s.f.originator});
    }
    upd_bke_rec(&r);
    if (findDestination(s, "mt963") != 0)
        reject(s, 'F', {"UNABLE TO PROCESS MT 963 DUE TO ", "INTERNAL PROBLEM - WE WILL RESTART A ", "NEW EXCHANGE "});
    auth_key_slot* send = slot < 3 ? &r.snd_keys[slot] : nullptr;
    if (!s.rejected && send != nullptr) {
        std::memcpy(r.trn_init_rcv, s.f.trn, sizeof r.trn_init_rcv);
        send->status = BK_ACTIVE;
        if (bi && rslot < 3) r.rcv_keys[rslot] = *send;
        unsigned char key[16];
        const bool agrees = clearKey(send->key, send->kcv, key) && macAgrees(s, key);
        wipeSecret(key, sizeof key);
        if (!agrees) {
            diagnose("mt963", 9160, {"963", s.f.receiver, s.f.originator});
            reject(s, 'M', {"INCORRECT MT 963 MAC - WE WILL ", "RESTART A NEW EXCHANGE "});
        }
    }
    routeOn();
    // The key before the new one ends where the new one begins; a key that
    // failed its acknowledgement ends none.
    if (!s.rejected && send != nullptr && slot > 0) {
        std::memcpy(r.snd_keys[slot - 1].end_date, send->eff_date, 6);
        if (bi && rslot < 3) {
            r.rcv_keys[rslot] = *send;
            if (rslot > 0) std::memcpy(r.rcv_keys[rslot - 1].end_date, send->eff_date, 6);
        }
    }
    if (s.rejected) {
        if (!s.destFound) {
            diagnose("mt963", 9164, s.f.receiver);
        } else {
            drawMrn();
            if (send != nullptr) send->status = BK_ERROR_OWN;
            std::memcpy(r.trn_init_snd, b.newMrn, 16);
            const bk_id_s id = send != nullptr ? idOf(*send) : bk_id_s{};
            answer964(s, &id);
        }
    }
    if (bi && send != nullptr && rslot < 3) r.rcv_keys[rslot] = *send;
    std::memset(r.curr_date_init, 0, sizeof r.curr_date_init);
    if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt963", u, s.f);
    else if (!s.rejected && flag(r.distribute_val) == 1) keyReport(r);
}

// MT 966: the correspondent asks to discontinue keys. The first time it is
// only annotated for the operator; it is answered once the operator's decision
// on it is recorded.
void handleMt966() {
    Batch& b = batch();
    Step s;
    const bool marked = std::strncmp(b.msg.ack, "TPZ9193", 7) == 0;
    std::memset(b.msg.ack, 0, sizeof b.msg.ack);
    char decision = ' ';
    const bool decided = marked && tpz_get_disc_decision(b.inputMrn, &decision, nullptr) == 0;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    auth_sxxx& r = b.record;
    const long rc = readRecord(s.f.receiver, s.f.originator);
    bool held = rc == 0;
    if (rc == 100) diagnose("mt966", 9114, {s.f.receiver, s.f.originator});
    if (rc != 0 && rc != 100) readErrorReport("mt966", rc, s.f.receiver, s.f.originator);
    if (rc != 0) {
        reject(s, 'I', {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                        "SUPPLIER"});
    } else {
        const long d = findDestination(s, "mt966");
        if (d == 100) reject(s, 'F', {"internal problem detected"});
        if (d != 0 && d != 100)
            reject(s, 'F', {"PROBLEM WITH SECURE CARD READER - AS", "SOON AS THE PROBLEM IS CLEARED WE",
                            "WILL CONTACT YOU TO RESTART A NEW", "EXCHANGE"});
        bk_id_s ida{};
        std::memcpy(&ida, s.f.ida, 16);
        bk_id_s ids[BKE_MAX_IDD] = {};
        for (int i = 0; i < s.f.iddCount; ++i) std::memcpy(&ids[i], s.f.idd[i], 16);
        unsigned char stored[16] = {};
        const int16_t checked = s.f.iddAll ? tpz_chk_all_disc(&r, &ida, stored)
                                           : tpz_chk_disc(&r, ids, static_cast<int16_t>(s.f.iddCount), &ida, stored);
        if (checked != 0) {
            reject(s, 'I', {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                            "SUPPLIER"});
        } else {
            unsigned char key[16];
            const bool agrees = clearKey(stored, ida.kcv, key) && macAgrees(s, key);
            wipeSecret(key, sizeof key);
            if (!agrees) {
                diagnose("mt966", 9160, {"966", s.f.receiver, s.f.originator});
                reject(s, 'M', {"INCORRECT MT 966 MAC - PLEASE CONTACT", "YOUR INTERFACE SUPPLIER AND RESTART A",
                                "NEW EXCHANGE"});
            } else if (s.rejected) {
                // Answered below with the letters found so far.
            } else if (!decided) {
                // For the operator: the mark, then the message.
                term_autk();
                held = false;
                diagnose("mt966", 9193, {s.f.receiver, s.f.originator});
                char mark[sizeof b.lastText];
                std::snprintf(mark, sizeof mark, "TPZ9193 %.790s", b.lastText);
                std::memcpy(b.lastText, mark, sizeof mark);
                routeOn();
                return;
            } else if (decision == BKE_DECISION_ACCEPT && std::strncmp(b.buffer->ok, "CANCEL", 6) != 0) {
                b.lastText[0] = '\0';
                routeOn();
                if (flag(r.distribute_val) == 1) keyReport(r);
                drawMrn();
                std::memcpy(r.trn_resp_snd, b.newMrn, 16);
                date_s_s today{};
                get_cur_date(&today);
                std::memcpy(r.disc_curr_date, &today, 6);
                if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt966", u, s.f);
                held = false;
                apdu01tx_s& area = answerHeader(s, "967");
                clearKey(stored, ida.kcv, key);
                char* end = build_rsm_dsm(s.f.receiver, s.f.originator, ids, static_cast<int16_t>(s.f.iddCount), ida,
                                          key, area.text + (area.length - 4));
                wipeSecret(key, sizeof key);
                area.length = static_cast<int16_t>(end - area.text + 4);
                sendArea(area);
                return;
            } else {
                reject(s, 'H');
                narrate({"Discontinuation request rejected by us"});
            }
        }
    }
    if (held) term_autk();
    routeOn();
    if (!s.destFound) {
        diagnose("mt966", 9164, s.f.receiver);
        return;
    }
    answer964(s, nullptr);
}

// MT 967: the correspondent acknowledges the discontinuation this side asked
// for.
void handleMt967() {
    Batch& b = batch();
    Step s;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    auth_sxxx& r = b.record;
    const long rc = readRecord(s.f.receiver, s.f.originator);
    if (rc != 0) {
        if (rc == 100)
            diagnose("mt967", 9114, {s.f.receiver, s.f.originator});
        else
            readErrorReport("mt967", rc, s.f.receiver, s.f.originator);
        reject(s, '\0', {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                         "SUPPLIER"});
        routeOn();
        findDestination(s, "mt967");
        if (s.destFound) {
            drawMrn();
            answer964(s, nullptr);
        }
        return;
    }
    const long d = findDestination(s, "mt967");
    if (d == 100)
        reject(s, 'I', {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                        "SUPPLIER"});
    if (d != 0 && d != 100)
        reject(s, 'F', {"UNABLE TO PROCESS MT 961 DUE TO", "INTERNAL PROBLEM - AS SOON AS THE",
                        "PROBLEM IS CLEARED WE WILL RESTART A", "NEW EXCHANGE"});
    // The key that authenticates the acknowledgement.
    const auth_key_slot* key = nullptr;
    bk_id_s ids[BKE_MAX_IDD] = {};
    for (int i = 0; i < s.f.iddCount; ++i) std::memcpy(&ids[i], s.f.idd[i], 16);
    for (int pair = 0; pair < 3; ++pair)
        for (const auth_key_slot* slot : {&r.snd_keys[pair], &r.rcv_keys[pair]}) {
            if (s.f.iddAll) {
                if (slot->status == BK_AWAIT_967 && slot->key_id[0] == 'B' && slot->key_size != 0) key = slot;
            } else {
                for (int i = 0; i < s.f.iddCount; ++i)
                    if (std::memcmp(slot->key_id, s.f.idd[i], 16) == 0) key = slot;
            }
        }
    // The discontinuation is checked on a copy: it takes effect only when the
    // acknowledgement proves to come from the correspondent.
    static auth_sxxx checked;
    checked = r;
    unsigned char stored[16] = {};
    bool found = key != nullptr;
    if (!found) {
        diagText("mt967", s.f.iddAll ? "get key all failed " : "chk disc  failed ");
    } else {
        const bk_id_s id = idOf(*key);
        const int16_t c = s.f.iddAll ? tpz_chk_all_disc(&checked, &id, stored)
                                     : tpz_chk_disc(&checked, ids, static_cast<int16_t>(s.f.iddCount), &id, stored);
        if (c != 0) {
            found = false;
            diagText("mt967", s.f.iddAll ? "chk key all failed " : "chk disc  failed ");
        }
    }
    bool macDue = false;
    if (!found) {
        reject(s, 'I', {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                        "SUPPLIER"});
    } else {
        unsigned char clear[16];
        const bool agrees = clearKey(stored, key->kcv, clear) && macAgrees(s, clear);
        wipeSecret(clear, sizeof clear);
        if (!agrees) {
            diagnose("mt967", 9160, {"967", s.f.receiver, s.f.originator});
            reject(s, 'M', {"INCORRECT MT 967 MAC - PLEASE CONTACT", "YOUR INTERFACE SUPPLIER AND RESTART A",
                            "NEW EXCHANGE"});
            macDue = true;
        }
    }
    routeOn();
    if (macDue && s.destFound) {
        drawMrn();
        std::memcpy(r.trn_init_snd, b.newMrn, 16);
        answer964(s, nullptr);
    }
    if (s.rejected) {
        diagnose("mt967", 9172, {s.f.receiver, s.f.originator});
        for (auth_key_slot* slot : {&r.snd_keys[0], &r.snd_keys[1], &r.snd_keys[2], &r.rcv_keys[0], &r.rcv_keys[1],
                                    &r.rcv_keys[2]})
            if (slot->status == BK_AWAIT_967) slot->status = BK_DISCONTINUATION_ERROR;
    } else {
        r = checked;
    }
    std::memset(r.disc_curr_date, 0, sizeof r.disc_curr_date);
    if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt967", u, s.f);
}

}  // namespace usebtch
