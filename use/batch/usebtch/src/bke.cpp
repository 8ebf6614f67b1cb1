// The bilateral key exchange messages of the message queue: what every
// handler shares (route on, key record reads and their reports, the key
// report) and the handlers of MT 960 and of MT 964 and MT 965 (batch.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "batch.h"
#include "bkemsg.h"
#include "daemnapi/daemnapi.h"
#include "qmanager/qmgtbuf.h"
#include "usereqs/defrows.h"
#include "usereqs/keyslots.h"
#include "usereqs/mt999key.h"
#include "usetabls/bkeys.h"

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

// MT 960: a correspondent asks for a key exchange in which this side
// responds.
void handleMt960() {
    Batch& b = batch();
    bke_fields_s f;
    bke_parse(b.msg.text, b.msg.length, &f);
    if (!f.hasReceiver || !f.hasOriginator) {
        routeOn();
        return;
    }
    const long rc = readRecord(f.receiver, f.originator);
    const auth_sxxx& r = b.record;
    if (rc == 100 || (rc == 0 && (r.tech_val[0] != '1' || r.exclusion_val[0] == 1))) {
        if (rc == 0) term_autk();
        diagnose("mt960", 9069, {f.receiver, f.originator});
        routeOn();
        return;
    }
    if (rc != 0) {
        readErrorReport("mt960", rc, f.receiver, f.originator);
        diagnose("mt960", 9164, f.receiver);
        routeOn();
        return;
    }
    // The responder's steps that answer with an MT 961 come with the card
    // reader work of the exchange; until then the request is routed on for
    // the operator.
    term_autk();
    routeOn();
}

}  // namespace usebtch
