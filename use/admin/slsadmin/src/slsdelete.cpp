// Dialog 108 of the SLS administration: the deletion of a range of stored
// login and select keys of an LT, cut from the lower or the upper end of the
// stored keys (or all of them), so that the keys that stay have no gap.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "rdx/sqlcode.h"
#include "slspregen.h"
#include "tpzcssls.h"
#include "usetabls/lts.h"

namespace {

// Deletes stored login and select keys of one LT, each kind by its own range. The dialog takes the
// LT from its parent's selection, reads the stored ranges into SlsPregenData through refreshRanges
// and offers them in full for deletion. On OK the ranges must pass ruleHolds and the operator must
// agree before FnDeleteSessionKeys removes the rows. SlsPregenData is shared by all steps: its
// ranges must match what the fields show, so adjust changes both after a deletion.
const char kSource[] = "slsdelete";

// The fields from 16 to 20 show the stored ranges, those from 24 to 29 take the ranges to delete.
// In both, 0 to 0 stands for no keys.
enum : int {
    kOk = 1, kCancel = 2, kHelp = 3, kLtName = 5, kKernel = 7, kWhite = 9, kIccSet = 11,
    kLsnFrom = 16, kLsnTo = 17, kSsnFrom = 19, kSsnTo = 20,
    kDelLsnFrom = 24, kDelLsnTo = 25, kDelSsnFrom = 28, kDelSsnTo = 29,
};

void error(int number, void* insert = nullptr) { FnPopupMsg(TPZ_MSG_ERROR2, number, insert); }

SlsPregenData* dataOf(GkWin dlg) { return reinterpret_cast<SlsPregenData*>(gk_vobj_get_data(dlg)); }

// Reads kernel, whitelist and ICC set from the fields, so these must be filled before the call.
// What was typed into the delete fields is replaced.
void refreshRanges(GkWin dlg) {
    SlsPregenData* d = dataOf(dlg);
    d->tmpl.sk_num_1 = static_cast<int16_t>(FnFieldNumber(dlg, kWhite));
    d->tmpl.sk_num_2 = static_cast<int16_t>(FnFieldNumber(dlg, kKernel));
    d->tmpl.sk_num_3 = static_cast<int16_t>(FnFieldNumber(dlg, kIccSet));
    // The range functions put their result into the row they get; with two copies the kinds do not
    // mix and tmpl keeps only the selection.
    lt_tab2_s login = d->tmpl, select = d->tmpl;
    FnGetLSNRange(&login);
    FnGetSSNRange(&select);
    d->lsnFrom = login.sk_seq_from;
    d->lsnTo = login.sk_seq_to;
    d->ssnFrom = select.sk_seq_from;
    d->ssnTo = select.sk_seq_to;
    // The delete fields start with the whole stored range, so OK without a change asks for the
    // deletion of all keys.
    const int fields[][2] = {{kLsnFrom, d->lsnFrom},    {kLsnTo, d->lsnTo}, {kDelLsnFrom, d->lsnFrom},
                             {kDelLsnTo, d->lsnTo},     {kSsnFrom, d->ssnFrom}, {kSsnTo, d->ssnTo},
                             {kDelSsnFrom, d->ssnFrom}, {kDelSsnTo, d->ssnTo}};
    for (const auto& f : fields) FnSetField(dlg, f[0], "%d", f[1]);
}

// A delete range may cut the stored keys from their lower or upper end.
bool ruleHolds(int from, int to, int availFrom, int availTo) {
    // 0 to 0 leaves this kind alone. With 10 to 50 stored, 10 to 20 and 40 to 50 are accepted, but
    // 20 to 30 is refused because it would leave a gap.
    if (from == 0 && to == 0) return true;
    return (from == availFrom && to <= availTo && to >= from) || (from >= availFrom && to == availTo && from <= to);
}

// Weaker than ruleHolds: with 10 to 50 stored, 20 to 30 passes here. The dialog must have applied
// ruleHolds before, as adjust relies on a cut from one end.
bool inside(int from, int to, int availFrom, int availTo) {
    if (from == 0 && to == 0) return true;
    return availFrom <= from && from <= to && to <= availTo;
}

// Stores the text that the dialog shows with message 3270 and returns the failure code, so a
// caller can return the call itself.
int fail(SlsPregenData* d, const char* text) {
    std::snprintf(d->error, sizeof d->error, "%s", text);
    return 12;
}

// The fields of a kind after its range was deleted.
void adjust(GkWin dlg, int from, int to, int& availFrom, int& availTo, int ctlFrom, int ctlTo, int delFrom,
            int delTo) {
    // With 10 to 50 stored, deleting 10 to 20 leaves 21 to 50, deleting 40 to 50 leaves 10 to 39,
    // and deleting everything leaves 0 to 0. The last branch takes it for granted that the range
    // reached the upper end.
    if (from == availFrom && to == availTo) {
        availFrom = availTo = 0;
    } else if (from == availFrom) {
        availFrom = to + 1;
    } else {
        availTo = from - 1;
    }
    // Shown and offered ranges both move to what is left, so a further click on OK starts from
    // valid bounds.
    FnSetField(dlg, ctlFrom, "%d", availFrom);
    FnSetField(dlg, ctlTo, "%d", availTo);
    FnSetField(dlg, delFrom, "%d", availFrom);
    FnSetField(dlg, delTo, "%d", availTo);
}

void rangeNote(int number, int from, int to) {
    char insert[32], text[TPZ_MSG_TEXT_SIZE];
    std::snprintf(insert, sizeof insert, "from %d to %d", from, to);
    FnGetMessage(number, text, insert);
    gk_dm_note(text);
}

}  // namespace

int FnDeleteSessionKeys(GkWin dlg, SlsPregenData* d) {
    QRXFuncTrace ft("", "FnDeleteSessionKeys", kSource, __LINE__);
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    // Enables the dialog again on each return, the failures included.
    struct Enable {
        GkWin dlg;
        ~Enable() { gk_vobj_set_enabled(dlg, true); }
    } enable{dlg};
    const int lf = FnFieldNumber(dlg, kDelLsnFrom), lt = FnFieldNumber(dlg, kDelLsnTo);
    const int sf = FnFieldNumber(dlg, kDelSsnFrom), st = FnFieldNumber(dlg, kDelSsnTo);
    // Both kinds are checked before the first deletion, so a wrong SSN range cannot leave the
    // login keys already removed.
    if (!inside(lf, lt, d->lsnFrom, d->lsnTo) || !inside(sf, st, d->ssnFrom, d->ssnTo))
        return fail(d, "Incorrect boundaries (from/to) specified");
    lt_tab2_s row = d->tmpl;
    // Kind G holds the login keys, counted by LSN; kind F below holds the select keys, counted by
    // SSN. The same row serves both, with kind and range replaced.
    row.sk_kind = 'G';
    row.sk_seq_from = static_cast<int16_t>(lf);
    row.sk_seq_to = static_cast<int16_t>(lt);
    long sql = delete_lt2(&row);
    if (sql == 0) {
        rangeNote(3285, lf, lt);
        adjust(dlg, lf, lt, d->lsnFrom, d->lsnTo, kLsnFrom, kLsnTo, kDelLsnFrom, kDelLsnTo);
    } else if (sql != RDX_SQL_NOT_FOUND) {
        return fail(d, "Database access error");
    }
    row.sk_kind = 'F';
    row.sk_seq_from = static_cast<int16_t>(sf);
    row.sk_seq_to = static_cast<int16_t>(st);
    sql = delete_lt2(&row);
    if (sql == 0) {
        rangeNote(3286, sf, st);
        adjust(dlg, sf, st, d->ssnFrom, d->ssnTo, kSsnFrom, kSsnTo, kDelSsnFrom, kDelSsnTo);
        return 0;
    }
    // With SSN 0 to 0 no select keys were chosen, and not found then counts as done.
    if (sql == RDX_SQL_NOT_FOUND && sf == st) return 0;
    return fail(d, sql == RDX_SQL_NOT_FOUND ? "No LSN/SSN in database, no records deleted" : "Database access error");
}

long FnDeleteKeysDlg(GkWin dlg, GkEvent* ev) {
    SlsPregenData* d = dataOf(dlg);
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 14070, true);
            char name[10];
            // The name comes from the selection in the parent window, and FnGetLTPtr looks up its
            // entry; without one the dialog cannot work and closes.
            FnSelectedLTName(d->parent, name);
            const SlsLtEntry* lt = FnGetLTPtr(name);
            if (lt == nullptr) {
                error(4000);
                gk_vobj_destroy(dlg);
                break;
            }
            std::snprintf(d->ltName, sizeof d->ltName, "%s", lt->name);
            gk_vobj_set_title(gk_win_get_ctl(dlg, kLtName), lt->name);
            std::memcpy(d->lt.lt_name, lt->name, 9);
            if (get_lt_1(&d->lt) != 0) {
                error(4003);
                std::memcpy(d->lt.lt_name, "XXXXXXXXX", 9);
            }
            std::memcpy(d->tmpl.sk_lt_name, lt->name, 9);
            // An unset kernel or ICC set, 0 or less, is shown as 1; a whitelist of 5 is shown as
            // 05. These values apply only if no stored series replaces them below.
            FnSetField(dlg, kKernel, "%1.1d", lt->kernel <= 0 ? 1 : lt->kernel);
            FnSetField(dlg, kWhite, "%2.2d", lt->whitelist);
            FnSetField(dlg, kIccSet, "%2.2d", lt->iccSet <= 0 ? 1 : lt->iccSet);
            // The keys stored are those the dialog can delete.
            if (lt_tab2_s series = d->tmpl; FnStoredSeries(&series)) {
                FnSetField(dlg, kKernel, "%d", series.sk_num_2);
                FnSetField(dlg, kWhite, "%d", series.sk_num_1);
                FnSetField(dlg, kIccSet, "%d", series.sk_num_3);
            }
            // Comes last, because it takes the series from the fields just set and the LT name
            // from tmpl.
            refreshRanges(dlg);
            break;
        }
        case GK_E_CONTROL:
            if (ev->action == GK_CA_CHANGE) {
                if (ev->ctlId == kLtName) break;
                // Digits allowed: 1 for the kernel, 2 for whitelist and ICC set, 4 for the range
                // fields.
                const int max = ev->ctlId == kKernel ? 1 : ev->ctlId == kWhite || ev->ctlId == kIccSet ? 2 : 4;
                // Only a change of kernel, whitelist or ICC set selects other keys. A refresh
                // after typing in a delete field would overwrite the entry with the full range.
                if (FnDigitsChanged(ev->ctl, max) && (ev->ctlId == kKernel || ev->ctlId == kWhite || ev->ctlId == kIccSet))
                    refreshRanges(dlg);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == kOk) {
                char t[16];
                for (int c : {kDelLsnFrom, kDelLsnTo, kDelSsnFrom, kDelSsnTo}) {
                    t[0] = '\0';
                    gk_vobj_get_title(gk_win_get_ctl(dlg, c), t, sizeof t);
                    if (t[0] == '\0') {
                        error(3267);
                        // Returns from the procedure, as a break would only leave the loop and go
                        // on with an empty field.
                        return 0;
                    }
                }
                const int lf = FnFieldNumber(dlg, kDelLsnFrom), lt = FnFieldNumber(dlg, kDelLsnTo);
                const int sf = FnFieldNumber(dlg, kDelSsnFrom), st = FnFieldNumber(dlg, kDelSsnTo);
                // Both ranges must hold before the question is asked; otherwise the dialog stays
                // open for a correction.
                if (!ruleHolds(lf, lt, d->lsnFrom, d->lsnTo) || !ruleHolds(sf, st, d->ssnFrom, d->ssnTo)) {
                    error(3268);
                    break;
                }
                char insert[96], text[TPZ_MSG_TEXT_SIZE];
                std::snprintf(insert, sizeof insert, "LSN %d to %d\nand SSN %d to %d?", lf, lt, sf, st);
                FnGetMessage(3269, text, insert);
                // Yes is the second button and answers 1; another answer leaves keys and dialog as
                // they are.
                if (qrx_xvt_dm_post_ask("No", "Yes", nullptr, "%s", text) != 1) break;
                if (FnDeleteSessionKeys(dlg, d) != 0) {
                    error(3270, d->error);
                    break;
                }
                // Hidden first, so that the closing note does not stand over a dialog that is
                // already done.
                gk_vobj_set_visible(dlg, false);
                FnPopupMsg(TPZ_MSG_NOTE, 3271, nullptr);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == kCancel) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == kHelp) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        // Drops what the field helpers keep for this dialog once its window goes.
        case GK_E_DESTROY: FnForgetFields(dlg); break;
        default: break;
    }
    return 0;
}
