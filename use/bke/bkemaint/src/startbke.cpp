// The start of key exchanges for the selected relationships (command 1011):
// dialog 107 "Start BKE" runs FnStartBKE while it is created, shows the
// relationship in hand and lists the refusals and failures, which it also
// writes to the diagnosis log. The run reports each relationship with user
// event 4711 (a null record ends it) and lets pending events run between
// relationships, so that "Stop" is seen.
#include <cstdio>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkekeys.h"
#include "bkemain.h"
#include "bkutilty/bkrecord.h"
#include "guicommon/tpzcbgui.h"
#include "loglibry/loglibry.h"
#include "usereqs/bkequeue.h"
#include "usereqs/bkestart.h"

// The run hands one start_stat_s at a time to the dialog: startOne fills in the status, report
// sends it, and FnStartBkeDlg shows it and passes the bad ones to addLine. Because FnStartBKE is
// called from the dialog's own create event, the handler is entered again while that event is
// still being handled. BkeStopRequested is the state shared between the two: the button sets it
// during the pending events, and the loop reads it right after them. The title of the Stop button
// also carries state, since "Close" means that the run is over.
bool BkeStopRequested = false;

namespace {

enum : int { kStop = 1, kHidden = 2, kOwn = 5, kCor = 8, kGroupErrors = 9, kErrors = 10 };

char* label(const char* text) { return const_cast<char*>(text); }

// The record lives in the caller's loop, so a handler must use it during the event and not keep
// the pointer.
void report(GkWin dlg, start_stat_s* record) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = BKE_EV_RESULT;
    ev.userData = record;
    gk_dispatch_event(dlg, &ev);
}

// The status of one relationship; false when the run must end (the user log
// of a started exchange failed and the program ends).
bool startOne(const bke_rel_s* n, start_stat_s* st) {
    // Only the two key fields are set in the zeroed record; the read then fills it by that key.
    auth_sxxx r{};
    std::memcpy(r.own_dest, st->own_dest, sizeof r.own_dest);
    std::memcpy(r.cor_dest, st->cor_dest, sizeof r.cor_dest);
    const int32_t rc = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL);
    // Any read error gives the status "deleted", not just a missing row. It returns true, so the
    // run goes on with the next relationship.
    if (rc != 0) {
        st->status = BKE_START_DELETED;
        char text[48];
        std::snprintf(text, sizeof text, "%d from function FnStartBKE", rc);
        FnPLogMessage(4005, 1, label("startbke"), label("FnStartBKE"), static_cast<short>(rc), 0, text);
        std::snprintf(text, sizeof text, "%d ", rc);
        FnPopupMsg2(TPZ_MSG_ERROR, 4005, text);
        return true;
    }
    const bkrec::Preag* p = bkrec::approved(r);
    // The generation is the low byte of techno taken as a character: 0x0131 gives 0x31, which is
    // '1'.
    const char generation = static_cast<char>(p->techno & 0xff);
    if (p->ownPeriod != 0 && generation == '1') {
        // The order decides which refusal is shown: a relationship that is excluded and must also
        // be started by the correspondent is reported as the latter.
        if (FnCheckBkeStarter(&r) != 0) {
            st->status = BKE_START_BY_CORR;
        } else if (p->exclusion == 1) {
            st->status = BKE_START_EXCLUDED;
        } else {
            const int16_t started = tpz_start_bke(n->own_dest, n->cor_dest);
            if (started != 0) {
                char text[64];
                std::snprintf(text, sizeof text, "own destination:%s, correspondent:%s", n->own_dest, n->cor_dest);
                FnPLogMessage(3202, 1, label("startbke"), label("FnStartBKE"), started, 0, text);
                st->status = BKE_START_FAILED;
                // The code is kept for the default branch of addLine, which prints it as RC.
                st->rc = started;
            } else {
                // The status is set before the user log is written, so an exchange that did start
                // is still reported as started when the log fails and ends the run.
                st->status = BKE_START_OK;
                const std::string text = std::string(n->cor_dest) + "," + n->own_dest;
                if (FnWriteUserLog(143, text.c_str()) != 0) return false;
            }
        }
    } else {
        // Manual needs both a period and generation '0'. With ownPeriod 0 the answer is "not
        // approved", whatever the generation.
        st->status = p->ownPeriod != 0 && generation == '0' ? BKE_START_MANUAL : BKE_START_NOT_APPROVED;
    }
    return true;
}

void addLine(GkWin dlg, const start_stat_s* st) {
    char line[160];
    const char* own = st->own_dest;
    const char* cor = st->cor_dest;
    switch (st->status) {
        case BKE_START_BY_CORR:
            std::snprintf(line, sizeof line, "BKE must be started by correspondent, <%s, %s>", own, cor);
            break;
        case BKE_START_NOT_APPROVED:
            std::snprintf(line, sizeof line, "Pre-agreement not approved, <%s, %s>", own, cor);
            break;
        case BKE_START_MANUAL:
            std::snprintf(line, sizeof line, "Attempt to start BKE for manual key, <%s, %s>", own, cor);
            break;
        case BKE_START_DELETED:
            std::snprintf(line, sizeof line, "Relationship has been deleted, <%s, %s>", own, cor);
            break;
        case BKE_START_EXCLUDED:
            std::snprintf(line, sizeof line, "Relationship is Exclusion, <%s, %s>", own, cor);
            break;
        // BKE_START_FAILED ends up here; it is the one status for which startOne sets rc.
        default:
            std::snprintf(line, sizeof line, "Error processing BKE start request (RC %ld), <%s, %s>",
                          static_cast<long>(st->rc), own, cor);
            break;
    }
    xvt_list_add(gk_win_get_ctl(dlg, kErrors), -1, line);
    QRXLog("ZUSYS", 4, 0, nullptr, 0, QRX_LOG_DIAG, 3, "startbke", "FnStartBkeDlg", "", __FILE__, __LINE__, "%s",
           line);
}

}  // namespace

int FnStartBKE(GkWin main, GkWin dlg) {
    gk_set_busy();
    bke_rel_s* list = FnGetSelected(main);
    if (list != nullptr) {
        for (const bke_rel_s* n = list; n != nullptr; n = n->next) {
            start_stat_s st{};
            std::snprintf(st.own_dest, sizeof st.own_dest, "%s", n->own_dest);
            std::snprintf(st.cor_dest, sizeof st.cor_dest, "%s", n->cor_dest);
            const bool goOn = startOne(n, &st);
            // Once the program is ending the dialog is no longer touched, here and before the
            // final null record.
            if (gk_app_ending()) break;
            // The report comes before the test of goOn, so the relationship that ends the run is
            // still shown.
            report(dlg, &st);
            if (!goOn) break;
            gk_app_process_pending_events();
            // Stop takes effect between relationships; the exchange in hand is always finished and
            // reported first.
            if (BkeStopRequested || gk_app_ending()) break;
        }
        // All breaks out of the loop come through here, so the queue is detached once per run and
        // not once per relationship.
        tpz_detach_q();
    }
    BKEFreeRelList(list);
    // This is also sent when nothing was selected, as otherwise the button would never turn to
    // "Close".
    if (!gk_app_ending()) report(dlg, nullptr);
    return 0;
}

long FnStartBkeDlg(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 19550, false);
            for (int id : {kStop, kHidden, kGroupErrors, kErrors}) gk_help_set_assoc(gk_win_get_ctl(dlg, id), 19550);
            // The flag is global and may still be set from an earlier run, so it must be cleared
            // before the loop starts.
            BkeStopRequested = false;
            // The dialog data is the address of the main window's handle, not the handle itself.
            const GkWin main = *reinterpret_cast<GkWin*>(gk_vobj_get_data(dlg));
            FnStartBKE(main, dlg);
            return 0;
        }
        case GK_E_USER:
            if (ev->userId == BKE_EV_RESULT) {
                const auto* st = static_cast<const start_stat_s*>(ev->userData);
                if (st == nullptr) {
                    gk_vobj_set_title(gk_win_get_ctl(dlg, kStop), "Close");
                    return 0;
                }
                gk_vobj_set_title(gk_win_get_ctl(dlg, kOwn), st->own_dest);
                gk_vobj_set_title(gk_win_get_ctl(dlg, kCor), st->cor_dest);
                // A successful start appears in the two destination fields but adds no line to the
                // list.
                if (st->status != BKE_START_OK) addLine(dlg, st);
            }
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == kStop) {
                char title[16] = {};
                gk_vobj_get_title(gk_win_get_ctl(dlg, kStop), title, sizeof title);
                // The comparison must match the title set at the end of the run; if one text
                // changes alone, the button can no longer close the dialog.
                if (std::strcmp(title, "Close") == 0)
                    gk_vobj_destroy(dlg);
                else
                    BkeStopRequested = true;
            } else if (ev->ctlId == kHidden) {
                gk_vobj_destroy(dlg);
            }
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        default: return 0;
    }
}
