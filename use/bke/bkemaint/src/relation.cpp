// The relationship dialog of the main window: a new relationship (1003), a
// pre-agreement opened for change (1008) and the approval of one
// pre-agreement, and what the dialog's closing events 4713, 4714 and 4715
// store. The dialog is modal: its closing event comes while it is being
// destroyed, before FnOpenPreagDlg returns. A record read when the dialog
// opens is read again before it is written (3656 when another user wrote it
// meanwhile), and each closing event checks its right again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkekeys.h"
#include "bkemain.h"
#include "bkutilty/bkrecord.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "loglibry/loglibry.h"
#include "preagdlg/preagdlg.h"

namespace {

constexpr std::size_t kTextSize = 202;  // up to 200 characters of address text

// The record the dialog was opened with (modes 2 and 4); one dialog at a time.
auth_sxxx openRecord;

void refresh(GkWin main) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = BKE_EV_REFRESH;
    gk_dispatch_event(main, &ev);
}

void info(int number) {
    if (BkeSettings.show_info) FnPopupMsg(TPZ_MSG_NOTE, number, nullptr);
}

std::string comma(const auth_sxxx& r) { return std::string(r.cor_dest) + "," + r.own_dest; }

template <std::size_t N>
void copyField(char (&to)[N], const char* from, std::size_t most) {
    std::snprintf(to, N, "%.*s", static_cast<int>(strnlen(from, most)), from);
}

// A zeroed record with its text buffer for the dialog, or null (4002 shown
// and logged with the label of the command).
RelationDlgData* newData(GkWin main, int32_t mode, const char* title, const char* label) {
    auto* d = static_cast<RelationDlgData*>(std::calloc(1, sizeof(RelationDlgData)));
    char* text = static_cast<char*>(std::calloc(1, kTextSize));
    if (d == nullptr || text == nullptr) {
        std::free(d);
        std::free(text);
        FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
        FnLogMessage(4002, 1, const_cast<char*>("bkemaint"), const_cast<char*>(label), 8, 0, nullptr);
        return nullptr;
    }
    d->parent = main;
    d->mode = mode;
    d->kmaAddress = text;
    std::snprintf(d->title, sizeof d->title, "%s", title);
    return d;
}

// The pre-agreement block of a record into the dialog's fields.
void fromBlock(RelationDlgData* d, const bkrec::Preag& p, const char* ownKma, const char* corKma) {
    copyField(d->ownKma, ownKma, 11);
    copyField(d->corKma, corKma, 11);
    const bool uni = p.type == '2' || p.type == '3';
    d->direction = uni ? PREAG_DIR_UNI : PREAG_DIR_BI;
    d->kind = p.autoStart == 1 ? PREAG_KIND_AUTO : 0;
    if (!uni) {
        // The low bit is set when the side whose KMA sorts equal or higher starts.
        const bool ownHigher = std::strncmp(d->ownKma, d->corKma, 11) >= 0;
        const bool ownStarts = ((p.type & 1) != 0) == ownHigher;
        d->kind = static_cast<int16_t>(d->kind | (ownStarts ? PREAG_KIND_BY_OWN : PREAG_KIND_BY_CORR));
    } else if ((d->mode & PREAG_MODE_MASK) == PREAG_MODE_CHANGE) {
        d->kind = static_cast<int16_t>(d->kind | PREAG_KIND_BY_OWN);
    }
    d->options = static_cast<int16_t>((p.techno == '1' ? PREAG_OPT_BKE : 0) | (p.mt960 == 1 ? PREAG_OPT_MT960 : 0) |
                                      (p.distribute == 1 ? PREAG_OPT_DISTRIBUTE : 0) |
                                      (p.exclusion == 1 ? PREAG_OPT_EXCLUDE : 0));
    copyField(d->validDate, p.date, 6);
    copyField(d->validTime, p.time, 4);
    d->ownRenewal = p.ownPeriod;
    d->corRenewal = p.corPeriod;
    copyField(d->startDate, p.start, 8);
    copyField(d->endDate, p.end, 8);
}

// The approved block as the dialog's view shows it.
void approvedView(RelationDlgData* d, const bkrec::Preag& p) {
    PreagBlock& v = d->approvedPreag;
    v.type = p.type;
    v.ownRenewal = p.ownPeriod;
    copyField(v.date, p.date, 6);
    copyField(v.time, p.time, 4);
    v.automatic = static_cast<char>(p.autoStart);
    v.technique = static_cast<char>(p.techno);
    v.sendMt960 = static_cast<char>(p.mt960);
    v.distribute = static_cast<char>(p.distribute);
    v.exclusion = static_cast<char>(p.exclusion);
    v.corRenewal = p.corPeriod;
    copyField(v.startDate, p.start, 8);
    copyField(v.endDate, p.end, 8);
}

void setText(RelationDlgData* d, const unsigned char* text, std::size_t size) {
    std::snprintf(d->kmaAddress, kTextSize, "%.*s",
                  static_cast<int>(strnlen(reinterpret_cast<const char*>(text), size)),
                  reinterpret_cast<const char*>(text));
}

// Opens the dialog; when it cannot be made no closing event comes and the
// record is freed here.
void open(GkWin main, RelationDlgData* d) {
    if (!FnOpenPreagDlg(d)) {
        FnFreeRelationDlgData(d);
        gk_dm_error("Can't open dialog");
    }
    gk_set_focus(gk_win_get_ctl(main, BKE_CTL_LIST));
}

// 4713: the new relationship.
void added(GkWin main, RelationDlgData* d) {
    if (!zov_right_held(1401)) return;
    if (FnAddRelationRecord(d) != 0) return;
    refresh(main);
    char text[32];
    std::snprintf(text, sizeof text, "%s, %s", d->corDest, d->ownDest);
    FnWriteUserLog(134, text);
}

// 4714: the changed pre-agreement, on the record as it was read at the open.
void changed(GkWin main, RelationDlgData* d) {
    if (!zov_right_held(1401)) return;
    auth_sxxx r = openRecord;
    const bool noApproved = bkrec::approved(r)->ownPeriod == 0;
    FnFillNewPreag(r, d);
    if (noApproved) {
        copyField(r.kma_usr, d->ownKma, 11);
        copyField(r.kma_cor, d->corKma, 11);
    }
    if ((d->result & PREAG_RESULT_NEW_PAIR) != 0) {
        // Other destinations: a relationship of its own, without the keys
        // and states of the one it was opened from.
        if (FnAddRelationRecord(d) != 0) return;
        copyField(r.own_dest, d->ownDest, 8);
        copyField(r.cor_dest, d->corDest, 8);
        refresh(main);
    } else {
        if (!FnWriteReadRecord(main, r, bkrec::kUpdatedBy)) return;
        refresh(main);
        info(3612);
    }
    FnWriteUserLog(137, comma(r).c_str());
}

// 4715: the approval of the pre-agreement read at the open.
void approvedOne(GkWin main) {
    if (!zov_right_held(1402)) return;
    auth_sxxx r = openRecord;
    if ((r.preag_state & 1) == 0) {
        FnPopupMsg(TPZ_MSG_NOTE, 3602, nullptr);
        return;
    }
    if (!zov_right_held(1404) && std::strncmp(r.user_ids[bkrec::kUpdatedBy], zov_user_id(), 8) == 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3655, nullptr);
        return;
    }
    const int distribute = FnNeedDistribute(&r);
    FnApprovePreag(r);
    if (!FnWriteReadRecord(main, r, bkrec::kApprovedBy)) return;
    info(3611);
    if (FnWriteUserLog(135, comma(r).c_str()) != 0) return;
    if (distribute) {
        bke_rel_s* list = FnGetSelected(main);
        if (list == nullptr || gk_dlg_create_res(GK_MODAL, 102, FnDistributeDlg, reinterpret_cast<long>(list)) == 0)
            gk_dm_error("Can't open distribute dialog");
        BKEFreeRelList(list);
    }
    refresh(main);
}

}  // namespace

void FnNewRelationRequest(GkWin main, const char* lt) {
    if (!zov_right_held(1401)) return;
    RelationDlgData* d = newData(main, PREAG_MODE_NEW, "New Relationship", "ITEM_NEW_RELATION");
    if (d == nullptr) return;
    if (lt[0] != '\0') {
        // The own KMA of a 12-character terminal leaves out its ninth character.
        d->dlgFlags |= PREAG_FLAG_OWN_KMA;
        std::snprintf(d->ownKma, sizeof d->ownKma, "%.8s%s", lt, std::strlen(lt) == 12 ? lt + 9 : "");
    }
    if (BkeSettings.warn_no_corr) d->dlgFlags |= PREAG_FLAG_ASK_CORR;
    open(main, d);
}

void FnOpenPreagRequest(GkWin main, const char* lt) {
    if (!zov_right_held(1401)) return;
    auth_sxxx r;
    if (!FnReadSelectedRecord(main, &r)) return;
    RelationDlgData* d = newData(main, PREAG_MODE_CHANGE, "Open as Pre-agreement", "ITEM_OPEN_PREAG");
    if (d == nullptr) return;
    openRecord = r;
    if (lt[0] != '\0') d->dlgFlags |= PREAG_FLAG_OWN_KMA;
    copyField(d->corDest, r.cor_dest, 8);
    copyField(d->ownDest, r.own_dest, 8);
    copyField(d->apprOwnKma, r.kma_usr, 11);
    copyField(d->apprCorKma, r.kma_cor, 11);
    if ((r.preag_state & 1) != 0) {
        fromBlock(d, *bkrec::unapproved(r), r.kma_usr_ext, r.kma_cor_ext);
        approvedView(d, *bkrec::approved(r));
        d->approved = 0;
    } else {
        fromBlock(d, *bkrec::approved(r), r.kma_usr, r.kma_cor);
        d->approved = 1;
    }
    const bool newText = (r.preag_state & 1) != 0 && r.kma_addr_new[0] != '\0';
    if (newText)
        setText(d, r.kma_addr_new, sizeof r.kma_addr_new);
    else
        setText(d, r.kma_addr, sizeof r.kma_addr);
    open(main, d);
}

void FnApproveOnePreag(GkWin main, const auth_sxxx& r) {
    RelationDlgData* d = newData(main, PREAG_MODE_APPROVE, "Approve Pre-agreement", "ITEM_APPROVE");
    if (d == nullptr) return;
    openRecord = r;
    copyField(d->corDest, r.cor_dest, 8);
    copyField(d->ownDest, r.own_dest, 8);
    copyField(d->apprOwnKma, r.kma_usr, 11);
    copyField(d->apprCorKma, r.kma_cor, 11);
    fromBlock(d, *bkrec::unapproved(openRecord), r.kma_usr_ext, r.kma_cor_ext);
    approvedView(d, *bkrec::approved(r));
    setText(d, r.kma_addr_new, sizeof r.kma_addr_new);
    open(main, d);
}

void FnRelationDlgClosed(GkWin main, long id, RelationDlgData* d) {
    if (d == nullptr) return;
    if (!d->cancelled) {
        if (id == PREAG_EV_NEW)
            added(main, d);
        else if (id == PREAG_EV_CHANGE)
            changed(main, d);
        else if (id == PREAG_EV_APPROVE)
            approvedOne(main);
    }
    FnFreeRelationDlgData(d);
}
