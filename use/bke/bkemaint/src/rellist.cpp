// The relationship list of the main window: one line per relationship of the
// include selection, the selection kept across a refill, the selected lines
// as relationship lists, and the common report of failed store calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bkemain.h"
#include "bkeslct/bkeslct.h"
#include "guicommon/tpzcbgui.h"
#include "loglibry/loglibry.h"

int BkeRelayout = 1;

namespace {

bke_list_s* listHead = nullptr;
int16_t listCount = 0;
bke_rel_s* savedSelection = nullptr;
// The layout the window has now: false without the name column (as made).
bool namesLaidOut = false;

constexpr int kLineSize = 121;  // 120 characters at most
constexpr int kWideBy = 1154 - 930;

const char kHead1[] = "Own          -- Correspondent -------      AP/     Suspend   Record      Record";
const char kHead2[] = "Destination  Destination  KMA          A/S SP  DP    date   start date  end date";
const char kHead1Names[] =
    "Own          -- Correspondent ----------------------------      AP/     Suspend   Record      Record";
const char kHead2Names[] =
    "Destination  Destination  KMA          Name                 A/S SP  DP    date   start date  end date";

char* label(const char* text) { return const_cast<char*>(text); }

GkWin list(GkWin win) { return gk_win_get_ctl(win, BKE_CTL_LIST); }

void status(GkWin win, const char* text) { gk_vobj_set_title(gk_win_get_ctl(win, BKE_CTL_STATUS), text); }

void move(GkWin win, int ctl, int left, int top, int right, int bottom) {
    GkRect r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    gk_vobj_move(gk_win_get_ctl(win, ctl), &r);
}

// The window widened or narrowed for the name column, the list and the
// headers placed for it, the header texts set.
void layOut(GkWin win) {
    const bool names = BkeSettings.with_address != 0;
    if (names != namesLaidOut) {
        GkRect w;
        gk_vobj_get_rect(win, &w);
        w.right += names ? kWideBy : -kWideBy;
        gk_vobj_move(win, &w);
        namesLaidOut = names;
    }
    GkRect l;
    gk_vobj_get_rect(list(win), &l);
    move(win, BKE_CTL_LIST, 24, 82, names ? 1090 : 862, l.bottom);
    move(win, BKE_CTL_HEAD1, 22, 42, names ? 1154 : 930, 60);
    move(win, BKE_CTL_HEAD2, 22, 62, names ? 1154 : 930, 80);
    gk_vobj_set_title(gk_win_get_ctl(win, BKE_CTL_HEAD1), names ? kHead1Names : kHead1);
    gk_vobj_set_title(gk_win_get_ctl(win, BKE_CTL_HEAD2), names ? kHead2Names : kHead2);
}

void line(const bke_list_s* n, char* out) {
    int at = std::snprintf(out, kLineSize, "%-8.8s     %-8.8s    %-11.11s", n->own_dest, n->cor_dest, n->cor_kma);
    if (BkeSettings.with_address)
        at += std::snprintf(out + at, kLineSize - at, "  %-20.20s", n->fin_inst ? n->fin_inst : "   ");
    std::snprintf(out + at, kLineSize - at, "   %-2.2s %-3.3s %-2.2s %-10.10s %-10.10s %-10.10s", n->as_text,
                  n->spap_text ? n->spap_text : "   ", n->dp_text ? n->dp_text : "   ", n->susp_date, n->start_date,
                  n->end_date);
}

// The own (columns 0 to 7), correspondent (13 to 20) and KMA (25 on) parts
// of a list line, blanks cut.
void fields(const char* text, char* own, char* cor, char* kma) {
    auto cut = [](const char* from, std::size_t n, char* to) {
        std::size_t len = strnlen(from, n);
        std::memcpy(to, from, len);
        while (len > 0 && to[len - 1] == ' ') --len;
        to[len] = '\0';
    };
    const std::size_t size = std::strlen(text);
    cut(size > 0 ? text : "", 8, own);
    cut(size > 13 ? text + 13 : "", 8, cor);
    cut(size > 25 ? text + 25 : "", 11, kma);
}

void controlEvent(GkWin win) {
    GkEvent ev;
    ev.type = GK_E_CONTROL;
    ev.ctlId = BKE_CTL_LIST;
    ev.ctl = list(win);
    ev.ctlType = GK_CTL_LISTBOX;
    ev.action = GK_CA_SELECT;
    gk_dispatch_event(win, &ev);
}

}  // namespace

extern "C" {

int FnFillRecordsInit(bke_state_s* state, GkWin win) {
    if (BkeRelayout) layOut(win);
    BkeRelayout = 0;
    BKEFreeRelList(savedSelection);
    savedSelection = nullptr;
    GkWin lb = list(win);
    if (gk_list_get_sel_count(lb) > 0) {
        savedSelection = FnGetSelected(win);
        if (savedSelection == nullptr) {
            FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
            FnLogMessage(4002, 1, label("rellist"), label("FnFillRecordsInit"), 8, 0, nullptr);
        }
    }
    gk_vobj_set_visible(win, true);
    xvt_list_clear(lb);
    gk_menu_set_enabled(win, 1001, false);
    BKEFreeList(listHead);
    BKEFindClose();
    listHead = nullptr;
    listCount = 0;
    status(win, "Reading, please wait...");
    gk_app_process_pending_events();
    gk_set_busy();

    unsigned char flag = 0;
    char* selection = GetIncludeStmt(state->lt, nullptr, &flag, state->lookAheadDays);
    const std::string text = selection ? selection : "";
    FreeIncludeStmt(selection);
    const int16_t kind = state->include ? state->include->list_kind : int16_t{BKE_LIST_KIND_DEFAULT};
    const int32_t rc = BKEFindFirst(text.c_str(), &listHead, BKE_LIST_LIMIT, &listCount, kind);
    if (rc != 0) {
        status(win, "");
        char insert[48];
        std::snprintf(insert, sizeof insert, "%d from function BKEFindFirst", rc);
        FnPLogMessage(4005, 1, label("rellist"), label("FnFillRecordsInit"), static_cast<short>(rc), 0, insert);
        std::snprintf(insert, sizeof insert, "%d ", rc);
        FnPopupMsg2(TPZ_MSG_ERROR, 4005, insert);
        BKEFreeList(listHead);
        listHead = nullptr;
        listCount = 0;
        return 0;
    }
    gk_list_suspend(lb);
    char text1[kLineSize];
    for (bke_list_s* n = listHead; n; n = n->next) {
        line(n, text1);
        xvt_list_add(lb, -1, text1);
    }
    gk_list_resume(lb);
    if (listCount == 0) {
        gk_set_focus(win);
    } else {
        gk_set_focus(lb);
        FnRestoreSelection(win, savedSelection);
    }
    BKEFreeRelList(savedSelection);
    savedSelection = nullptr;
    status(win, "");
    controlEvent(win);
    return 0;
}

bke_list_s* FnGetLBData(GkWin win) {
    if (listCount == 0 || listHead == nullptr) return nullptr;
    GkWin lb = list(win);
    const int first = gk_list_get_first_sel(lb);
    char text[kLineSize + 8] = {};
    if (first < 0 || gk_list_get_elt(lb, first, text, sizeof text) == nullptr) return nullptr;
    char own[9], cor[9], kma[12];
    fields(text, own, cor, kma);
    for (bke_list_s* n = listHead; n; n = n->next)
        if (std::strcmp(n->own_dest, own) == 0 && std::strcmp(n->cor_dest, cor) == 0) return n;
    FnLogMessage(4028, 1, label("rellist"), label("FnGetLBData"), 8, 0, label("internal LB data not found"));
    return nullptr;
}

bke_rel_s* FnGetSelected(GkWin win) {
    GkWin lb = list(win);
    const int count = gk_list_get_sel_count(lb);
    if (count <= 0) return nullptr;
    int* rows = static_cast<int*>(std::calloc(count, sizeof(int)));
    if (rows == nullptr) {
        FnLogMessage(4002, 1, label("rellist"), label("FnGetSelected"), 8, 0, nullptr);
        return nullptr;
    }
    const int got = gk_list_get_sel_indexes(lb, rows, count);
    bke_rel_s* head = nullptr;
    bke_rel_s* last = nullptr;
    for (int i = 0; i < got; ++i) {
        char text[kLineSize + 8] = {};
        if (gk_list_get_elt(lb, rows[i], text, sizeof text) == nullptr) continue;
        auto* n = static_cast<bke_rel_s*>(std::calloc(1, sizeof(bke_rel_s)));
        if (n == nullptr) {
            FnLogMessage(4002, 1, label("rellist"), label("FnGetSelected"), 8, 0, nullptr);
            BKEFreeRelList(head);
            std::free(rows);
            return nullptr;
        }
        fields(text, n->own_dest, n->cor_dest, n->cor_kma);
        n->prev = last;
        if (last)
            last->next = n;
        else
            head = n;
        last = n;
    }
    std::free(rows);
    return head;
}

void FnRestoreSelection(GkWin win, bke_rel_s* saved) {
    GkWin lb = list(win);
    bool any = false;
    const int count = gk_list_count(lb);
    for (int i = 0; i < count && saved; ++i) {
        char text[kLineSize + 8] = {};
        if (gk_list_get_elt(lb, i, text, sizeof text) == nullptr) continue;
        char own[9], cor[9], kma[12];
        fields(text, own, cor, kma);
        for (bke_rel_s* s = saved; s; s = s->next)
            if (std::strcmp(s->own_dest, own) == 0 && std::strcmp(s->cor_dest, cor) == 0 &&
                std::strcmp(s->cor_kma, kma) == 0) {
                gk_list_set_sel(lb, i, true);
                any = true;
                break;
            }
    }
    if (any) gk_menu_set_enabled(win, 1001, true);
}

void fncErrorDatabase(int32_t code, int32_t detail, const char* text, GkWin win) {
    if (code == 25 || code == 40) {
        QRXProgTrace("", 1, "TPZBKE", "Dupl Update", "", code, detail, "rellist", 0, text ? text : "");
        FnPopupMsg(TPZ_MSG_ERROR, 3656, nullptr);
    } else if (code == 39) {
        QRXProgTrace("", 1, "TPZBKE", "Con Delete", "", code, detail, "rellist", 0, text ? text : "");
        FnPopupMsg(TPZ_MSG_ERROR, 3657, nullptr);
    } else {
        FnPLogMessage(4005, 1, label("rellist"), label("fncErrorDatabase"), static_cast<short>(code),
                      static_cast<short>(detail), const_cast<char*>(text ? text : ""));
        FnPopupMsg(TPZ_MSG_ERROR, 4003, nullptr);
    }
    if (win != 0) {
        GkEvent ev;
        ev.type = GK_E_USER;
        ev.userId = BKE_EV_REFRESH;
        gk_dispatch_event(win, &ev);
    }
}

}  // extern "C"
