// The ZOV error queue: messages that the network refused. A refused step of
// a key exchange marks the slots that waited on it as failed (11), a refused
// certificate request its pending certificate row; every refused message is
// routed on, so the queue never blocks (batch.h).
#include <cstring>
#include <string>

#include "batch.h"
#include "bkemsg.h"
#include "qmanager/qmgtbuf.h"
#include "rdx/sqlcode.h"
#include "usereqs/bkequeue.h"
#include "usereqs/dates.h"
#include "usereqs/defrows.h"
#include "usereqs/mt999key.h"
#include "usereqs/keyslots.h"
#include "usetabls/bkeys.h"
#include "usetabls/certs.h"

namespace usebtch {

namespace {

int16_t flag(const char* field) {
    int16_t v = 0;
    std::memcpy(&v, field, sizeof v);
    return v;
}

bool biDirectional(const auth_sxxx& r) { return r.val_pr[0] == '0' || r.val_pr[0] == '1'; }

// The newest slot of the three that holds a key, or -1.
int newestWithKey(const auth_key_slot* slots) {
    for (int i = 2; i >= 0; --i)
        if (slots[i].key_size != 0) return i;
    return -1;
}

// The refused MT 960 to MT 963 of an exchange this side took part in: the
// slots that waited on it become 11. True when the key report became due.
bool refusedExchangeStep(const bke_fields_s& f, const char* type, const char* mrn) {
    Batch& b = batch();
    // This side sent the message: its originator is the own destination.
    const long rc = readRecord(f.originator, f.receiver);
    if (rc != 0) {
        if (rc != RDX_SQL_NOT_FOUND) readErrorReport("errq", rc, f.originator, f.receiver);
        diagnose("errq", 9158, {type, f.originator, f.receiver});
        return false;
    }
    auth_sxxx& r = b.record;
    const bool bi = biDirectional(r);
    int send = -1, receive = -1;
    bool receiveSide = false, reportDue = false;
    int16_t slot = 9;
    if (std::strcmp(type, "960") == 0 || std::strcmp(type, "962") == 0) {
        const int16_t status = type[2] == '0' ? BK_AWAIT_961 : BK_AWAIT_963;
        if (look_for_key_c(status, &r, &slot) == 0) send = slot;
        if (bi && look_for_key_rcv_c(status, &r, &slot) == 0) receive = slot;
    } else if (std::strcmp(type, "961") == 0) {
        receiveSide = true;
        if (bi) {
            if (look_for_key_c(BK_AWAIT_962, &r, &slot) == 0) send = slot;
            if (look_for_key_rcv_c(BK_AWAIT_962, &r, &slot) == 0) receive = slot;
        } else {
            look_for_key_rcv(&r, &slot);
            // Only a slot that awaits the MT 962 this MT 961 asked for: the
            // current slot may hold an active key, which stays.
            if (slot < 3 && r.rcv_keys[slot].status == BK_AWAIT_962) receive = slot;
        }
    } else {
        send = newestWithKey(r.snd_keys);
        if (bi) receive = newestWithKey(r.rcv_keys);
        reportDue = send >= 0 && flag(r.distribute_val) == 1;
    }
    if (receiveSide ? receive < 0 : send < 0) {
        term_autk();
        diagnose("errq", 9158, {type, f.originator, f.receiver});
        return false;
    }
    if (receiveSide) {
        std::memset(r.curr_date_resp, 0, sizeof r.curr_date_resp);
        r.rcv_keys[receive].status = BK_ERROR_OWN;
        // A two-way key keeps its two slots alike.
        if (bi && send >= 0) r.snd_keys[send].status = BK_ERROR_OWN;
    } else {
        std::memset(r.curr_date_init, 0, sizeof r.curr_date_init);
        r.snd_keys[send].status = BK_ERROR_OWN;
        if (bi && receive >= 0) r.rcv_keys[receive].status = BK_ERROR_OWN;
    }
    diagnose("errq", 9157, {type, f.originator, f.receiver, mrn});
    upd_bke_rec(&r);
    if (const long u = upd_autk(&r); u != 0) {
        updateErrorReport("errq", u, f);
        return false;
    }
    return reportDue;
}

// The pending row of a refused certificate request: "???1", else "???2".
void refusedCertificateRequest(const char* owner) {
    for (const char* pending : {"???1", "???2"}) {
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, owner, strnlen(owner, 8));
        long rc = get_cv(&row);
        while (rc == 0 && std::memcmp(row.cv_id_2, pending, 4) != 0) rc = getnext_cv(&row);
        term_cv();
        if (rc == RDX_SQL_NOT_FOUND) continue;
        if (rc == 0) rc = get_upd_cv(&row);
        if (rc == 0) {
            row.cv_status = 4;
            std::memset(row.cv_status_text, 0, sizeof row.cv_status_text);
            std::strcpy(row.cv_status_text, "request nak'ed");
            get_gm_date13(row.cv_date);
            rc = upd_cv(&row);
        }
        term_upd_cv();
        if (rc != 0) {
            const std::string c = std::to_string(rc);
            diagnose("errq", 9103, c.c_str());
            diagnose("errq", 9158, {"075", owner, ""});
            return;
        }
        diagnose("errq", 9159, owner);
        return;
    }
    diagnose("errq", 9158, {"075", owner, ""});
}

}  // namespace

void handleRefused() {
    Batch& b = batch();
    char type[4];
    useb_message_type(&b.msg, type);
    char mrn[17];
    std::memcpy(mrn, b.buffer->mrn, 16);
    mrn[16] = '\0';
    bke_fields_s f;
    bke_parse(b.msg.text, b.msg.length, &f);
    bool reportDue = false;
    if (!f.hasReceiver || !f.hasOriginator) {
        diagnose("errq", 9155, type);
    } else if (std::strcmp(type, "960") == 0 || std::strcmp(type, "961") == 0 || std::strcmp(type, "962") == 0 ||
               std::strcmp(type, "963") == 0) {
        reportDue = refusedExchangeStep(f, type, mrn);
    } else if (std::strcmp(type, "964") == 0 || std::strcmp(type, "966") == 0 || std::strcmp(type, "967") == 0) {
        diagnose("errq", 9157, {type, f.originator, f.receiver, mrn});
    } else if (std::strcmp(type, "075") == 0) {
        if (f.expiry[0] != '\0')
            refusedCertificateRequest(f.receiver);
        else
            diagnose("errq", 9158, {type, f.originator, f.receiver});
    }
    // Every path above has released the record it read for update.
    const auth_sxxx report = b.record;
    b.routingOn = true;
    std::memcpy(b.queue, queue_rcv_e, sizeof b.queue);
    route();
    if (reportDue) keyReport(report);
}

}  // namespace usebtch
