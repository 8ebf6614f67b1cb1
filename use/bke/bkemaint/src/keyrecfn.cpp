// The key record functions of bkemaint: the four-eyes approval of new
// pre-agreements with their distribution, the test which side starts a key
// exchange, the discontinuation of marked keys and the program's user log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkekeys.h"
#include "bkemain.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "preagdlg/preagdlg.h"
#include "usereqs/bkedisc.h"
#include "usereqs/bkequeue.h"

namespace {

char* label(const char* text) { return const_cast<char*>(text); }

// The check ends at a zero byte or after n characters, so it also works on fixed fields without a
// terminator. An empty field counts as blank.
bool blankField(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n && text[i] != '\0'; ++i)
        if (text[i] != ' ') return false;
    return true;
}

// "COR,OWN" of a record.
std::string pairText(const auth_sxxx& r) { return std::string(r.cor_dest) + "," + r.own_dest; }

void storeTrace(const char* function, const char* call, int32_t rc) {
    char text[64];
    std::snprintf(text, sizeof text, "%d from function %s", rc, call);
    FnPLogMessage(4005, 1, label("keyrecfn"), label(function), static_cast<short>(rc), static_cast<short>(vsqlerr),
                  text);
}

// The event carries only a pointer to a result that lives for one pass of the loop in FnApprove. A
// handler must copy what it wants to keep.
void result(GkWin dlg, approve_result_s* res) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = BKE_EV_RESULT;
    ev.userData = res;
    gk_dispatch_event(dlg, &ev);
}

}  // namespace

// The new pre-agreement becomes the approved one, stamped by the approver.
void FnApprovePreag(auth_sxxx& r) {
    // Changes the record in memory only; the caller stores it. The new values are copied before
    // their fields are cleared, and anything that compares new with approved values, such as
    // FnNeedDistribute, has to run earlier.
    std::memcpy(bkrec::approved(r), bkrec::unapproved(r), sizeof(bkrec::Preag));
    std::memset(bkrec::unapproved(r), 0, sizeof(bkrec::Preag));
    std::memcpy(r.kma_usr, r.kma_usr_ext, sizeof r.kma_usr);
    std::memcpy(r.kma_cor, r.kma_cor_ext, sizeof r.kma_cor);
    std::memset(r.kma_usr_ext, 0, sizeof r.kma_usr_ext);
    std::memset(r.kma_cor_ext, 0, sizeof r.kma_cor_ext);
    std::memcpy(r.kma_addr, r.kma_addr_new, sizeof r.kma_addr);
    std::memset(r.kma_addr_new, 0, sizeof r.kma_addr_new);
    // This drops bit 1, which marks a waiting pre-agreement. FnApprove tests that bit and reports
    // "Already approved" for such a record.
    r.preag_state = 2;
    bkrec::setUser(r, bkrec::kApprovedBy, zov_user_id());
    std::memset(r.upd_user, 0, sizeof r.upd_user);
    std::strcpy(r.upd_user, "TPZBKE");
    fGetUpdDateTime(r.upd_date, r.upd_time);
}

short FnWriteUserLog(int kind, const char* text) {
    // Callers write the log after the change itself has succeeded. When this fails the program is
    // ended, and FnApprove leaves its loop on the non-zero result.
    const int rc = userlog(kind, "TPZBKE", "", zov_user_id(), text);
    if (rc != 0) {
        // The change it records is stored already: say which one lacks it.
        QRXLog("TPZBKE", rc, kind, nullptr, 0, QRX_LOG_DIAG, 1, "keyrecfn", "FnWriteUserLog", "userlog", __FILE__,
               __LINE__, "user log record %d not written; the change of %s is stored without it", kind, text);
        // The text has an insert: name the record instead of showing "(null)".
        char what[160];
        std::snprintf(what, sizeof what, "user log record %d (%s)", kind, text);
        FnPopupMsg(TPZ_MSG_ERROR, 4308, what);
        gk_app_destroy();
    }
    return static_cast<short>(rc);
}

// Returns 0 when the own side starts and 2 otherwise. It reverses the low bit set by
// FnFillNewPreag: if the own KMA sorts lower, an even type means the own side, else an odd one
// does. Any other type character gives 2.
int FnCheckBkeStarter(const auth_sxxx* record) {
    const char type = static_cast<char>(record->val_pr[0]);
    const bool ownLower = std::memcmp(record->kma_usr, record->kma_cor, 11) < 0;
    if (ownLower) return type == '0' || type == '2' ? 0 : 2;
    return type == '1' || type == '3' ? 0 : 2;
}

// Gives 1 only if distribution is asked for, the dates or the exclusion change, and the record has
// at least one key. It reads the unapproved part, which FnApprovePreag clears.
int FnNeedDistribute(const auth_sxxx* record) {
    const bkrec::Preag* now = reinterpret_cast<const bkrec::Preag*>(record->new_pr);
    const bkrec::Preag* before = bkrec::approved(*record);
    if (now->distribute != 1) return 0;
    bool changed;
    // An own period of 0 is taken as no earlier pre-agreement. There is nothing to compare with
    // then, so any start or end date, or an exclusion other than 1, counts as a change.
    if (before->ownPeriod == 0)
        changed = !blankField(now->start, 8) || !blankField(now->end, 8) || now->exclusion != 1;
    else
        changed = std::memcmp(before->start, now->start, 8) != 0 || std::memcmp(before->end, now->end, 8) != 0 ||
                  before->exclusion != now->exclusion;
    if (!changed) return 0;
    // One used slot in either direction is enough; without keys there is nothing to distribute.
    for (int i = 0; i < 3; ++i)
        if (record->snd_keys[i].key_size != 0 || record->rcv_keys[i].key_size != 0) return 1;
    return 0;
}

// Fills only the fields of the waiting pre-agreement. The approved values stay in force until
// FnApprovePreag replaces them.
void FnFillNewPreag(auth_sxxx& r, const RelationDlgData* d) {
    std::snprintf(r.kma_usr_ext, sizeof r.kma_usr_ext, "%s", d->ownKma);
    std::snprintf(r.kma_cor_ext, sizeof r.kma_cor_ext, "%s", d->corKma);
    std::memset(r.kma_addr_new, 0, sizeof r.kma_addr_new);
    if (d->kmaAddress != nullptr)
        std::snprintf(reinterpret_cast<char*>(r.kma_addr_new), sizeof r.kma_addr_new, "%s", d->kmaAddress);
    bkrec::Preag* p = bkrec::unapproved(r);
    // Clearing first leaves zeros behind short texts. FnNeedDistribute compares the dates over 8
    // bytes, so leftovers would look like a change.
    std::memset(p, 0, sizeof *p);
    p->ownPeriod = d->ownRenewal;
    p->corPeriod = d->corRenewal;
    std::snprintf(p->start, sizeof p->start, "%s", d->startDate);
    std::snprintf(p->end, sizeof p->end, "%s", d->endDate);
    std::snprintf(p->date, sizeof p->date, "%s", d->validDate);
    std::snprintf(p->time, sizeof p->time, "%s", d->validTime);
    // The other bits are kept: an approved record in state 2 becomes 3, which means approved with
    // a new pre-agreement waiting.
    r.preag_state |= 1;
    // The low bit tells which side starts, by the order of the two KMAs, so
    // that both sides store the same character.
    const int order = std::strncmp(r.kma_usr_ext, r.kma_cor_ext, sizeof r.kma_usr_ext);
    const bool byOwn = (d->kind & PREAG_KIND_BY_OWN) != 0;
    // Example: uni-directional, own KMA sorts lower, own side starts. The order is negative, so
    // the type is '2'. At the correspondent the order is positive and the start is not by own,
    // which gives '2' as well.
    p->type = static_cast<char>((d->direction == PREAG_DIR_UNI ? '2' : '0') + ((byOwn ? order >= 0 : order <= 0) ? 1 : 0));
    // The character code is stored as a number, not the value 0 or 1.
    p->techno = static_cast<int16_t>('0' + ((d->options & PREAG_OPT_BKE) ? 1 : 0));
    p->mt960 = (d->options & PREAG_OPT_MT960) ? 1 : 0;
    p->distribute = (d->options & PREAG_OPT_DISTRIBUTE) ? 1 : 0;
    // Both choices are non-zero, so 0 is left only in a pre-agreement that was never filled.
    p->exclusion = (d->options & PREAG_OPT_EXCLUDE) ? 1 : 2;
    p->autoStart = (d->kind & PREAG_KIND_AUTO) ? 1 : 0;
}

int FnAddRelationRecord(RelationDlgData* d) {
    auth_sxxx r{};
    std::snprintf(r.own_dest, sizeof r.own_dest, "%s", d->ownDest);
    std::snprintf(r.cor_dest, sizeof r.cor_dest, "%s", d->corDest);
    // A new relationship gets its KMAs in the approved fields as well as in the new ones, although
    // the pre-agreement still waits for approval.
    std::snprintf(r.kma_usr, sizeof r.kma_usr, "%s", d->ownKma);
    std::snprintf(r.kma_cor, sizeof r.kma_cor, "%s", d->corKma);
    FnFillNewPreag(r, d);
    r.preag_state = 1;
    r.own_counter = 1;
    r.cor_counter = 1;
    // Two bytes are copied so that the terminating zero goes along with the letter.
    std::memcpy(r.deleted, "N", 2);
    std::memcpy(r.del_approved, "N", 2);
    std::memcpy(r.susp_approved, "N", 2);
    std::memcpy(r.suspended, "0", 2);
    // FnApprove compares this user with the approver, which is what makes the approval need a
    // second person.
    bkrec::setUser(r, bkrec::kUpdatedBy, zov_user_id());
    std::strcpy(r.upd_user, "TPZBKE");
    fGetUpdDateTime(r.upd_date, r.upd_time);
    const int rc = dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3);
    if (rc != 0) {
        char text[48];
        std::snprintf(text, sizeof text, "%d from function dbm_add", rc);
        // The user sees the error on the parent window of the dialog, and the caller gets the code
        // to tell that nothing was added.
        fncErrorDatabase(rc, vsqlerr, text, d->parent);
    }
    return rc;
}

short FnApprove(GkWin dlg, const bke_rel_s* list) {
    gk_vobj_set_title(gk_win_get_ctl(dlg, BKE_APPR_TEXT), "Approving records, please wait...");
    // The buttons are disabled for the run, so that it cannot be started again or closed from them
    // while records are being handled.
    for (int id : {BKE_APPR_OK, BKE_APPR_CANCEL, BKE_APPR_HELP}) gk_vobj_set_enabled(gk_win_get_ctl(dlg, id), false);
    gk_set_busy();
    const char* user = zov_user_id();
    bool errors = false;
    for (const bke_rel_s* n = list; n != nullptr && !gk_app_ending(); n = n->next) {
        approve_result_s res{};
        std::snprintf(res.own_dest, sizeof res.own_dest, "%s", n->own_dest);
        std::snprintf(res.cor_dest, sizeof res.cor_dest, "%s", n->cor_dest);
        // Only the two destinations are taken from the list. The record is read afresh, since
        // another user may have changed or approved it after the list was built.
        auth_sxxx r{};
        std::memcpy(r.own_dest, res.own_dest, sizeof r.own_dest);
        std::memcpy(r.cor_dest, res.cor_dest, sizeof r.cor_dest);
        const int32_t rc = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL);
        if (rc != 0) {
            std::strcpy(res.text, "Error approving record");
            storeTrace("FnApprove", "dbm_read", rc);
            errors = true;
        } else if ((r.preag_state & 1) == 0) {
            std::strcpy(res.text, "Already approved");
        } else if (std::strncmp(r.user_ids[bkrec::kUpdatedBy], user, 8) == 0 && !zov_right_held(1404)) {
            // A refused approval leaves the record as it was; the final text
            // says that not every record was approved.
            std::strcpy(res.text, "Error approving record");
            errors = true;
        } else {
            // This must come before FnApprovePreag, which overwrites the approved values and
            // clears the new ones that are compared here.
            const int distribute = FnNeedDistribute(&r);
            FnApprovePreag(r);
            const int32_t put = dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 3, 1);
            if (put != 0) {
                std::strcpy(res.text, "Error approving record");
                storeTrace("FnApprove", "dbm_put", put);
                errors = true;
            } else {
                const std::string text = pairText(r);
                if (FnWriteUserLog(135, text.c_str()) != 0) break;
                std::strcpy(res.text, "Record approved");
                if (distribute) {
                    // Distribution starts only after the approved record is stored and logged. If
                    // it fails, the failure is traced and the approval stands; log record 146 is
                    // written only on success.
                    const int16_t d = tpz_dist_bk(&r);
                    if (d != 0)
                        QRXProgTrace("     ", 1, "TPZBKE", "Appr - Dist", "", 12, d, __FILE__, __LINE__,
                                     "failure in distribute");
                    else if (FnWriteUserLog(146, text.c_str()) != 0)
                        break;
                }
            }
        }
        result(dlg, &res);
    }
    // When the program is ending, the window is left alone.
    if (gk_app_ending()) return 0;
    gk_vobj_set_title(gk_win_get_ctl(dlg, BKE_APPR_TEXT),
                      errors ? "Records approved, errors occured" : "Records approved, no errors occured");
    return 0;
}

int fncCheckAndDiscontinue(bk_work_s* state) {
    int marked = 0;
    // The first pass only counts, so that the array has exactly one entry for each marked line.
    for (bk_line_s* v : state->lines)
        if (v != nullptr && v->discontinue == 1) ++marked;
    if (marked == 0) return 0;
    auto* ids = static_cast<bk_id_s*>(std::calloc(marked, sizeof(bk_id_s)));
    if (ids == nullptr) {
        FnLogMessage(4002, 1, label("keyrecfn"), label("fncCheckAndDiscontinue"), 8, 0, nullptr);
        return 0;
    }
    const auth_sxxx& r = state->record;
    std::string text = pairText(r) + ":";
    int n = 0;
    for (bk_line_s* v : state->lines) {
        if (v == nullptr || v->discontinue != 1) continue;
        // The entry is cut from the BK-ID text. "B0240101 1A2B3C4D" gives the key id "B0", the
        // date 240101 from offset 2 and the check value from offset 9.
        bk_id_s& id = ids[n++];
        id.key_id[0] = 'B';
        id.key_id[1] = v->bk_id[1];
        std::memcpy(id.eff_date, v->bk_id + 2, 6);
        std::memcpy(id.kcv, v->bk_id + 9, 8);
        id.fill = '\0';
        text += std::string(v->bk_id) + ",";
    }
    const int rc = tpz_discontinue_key(r.own_dest, r.cor_dest, ids, static_cast<int16_t>(n));
    std::free(ids);
    // After a failed request no user log is written, and the caller gets the code.
    if (rc != 0) return rc;
    // Each BK-ID was added with a comma, so the last one is removed. At least one line was marked,
    // so the text does end in a comma: "COR,OWN:B0240101 1A2B3C4D".
    text.pop_back();
    FnWriteUserLog(141, text.c_str());
    return 0;
}
