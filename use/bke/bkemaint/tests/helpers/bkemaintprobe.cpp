// A probe of bkemaint's list functions, on the program's frame (signed on as
// "bkemaint", the catalogues, the rights, the control database): its menu
// refills the list (writing the status text shown while the list is read),
// asks FnGetSelected twice, FnGetLBData, fncErrorDatabase with a store code
// and shows the print options and settings in use; it opens the program's
// Start BKE dialog, writing each status record, a picture of the dialog at
// the first (BKEPROBE_SHOT) and pressing Stop there (BKEPROBE_STOP); it prints
// the relation list of every relationship into BKEPROBE_PRINT, pressing Stop
// at the first with BKEPROBE_STOP. What the
// calls give goes to the kit's transcript. Its dialog 199 holds the controls
// of the bilateral keys and approval dialogs: the key list of six views (of
// the record of the relationship selected in the main window, else of a fixed
// set of dates and states) and buttons that call the key list functions, the
// discontinuation and the approval of the selected relationships.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkekeys.h"
#include "bkemain.h"
#include "bkeprint.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "bkutilty/fields.h"
#include "preagdlg/preagdlg.h"
#include "usereqs/dates.h"
#include "keysdlg.h"

namespace {

// The probe posts this user event id to its own main window. mainHandler compares userId with both
// this id and BKE_EV_REFRESH, so the value has to stay different from the program's own event ids.
enum : long { kEvShowStatus = 4800 };

// Shared by the fill calls and by defaults. Its include pointer refers to a static object inside
// mainHandler, so both live as long as the process.
bke_state_s probeState;
// Set on the create event, before the first fill. menu and the dialog 199 handler use it because
// the list and its selection belong to the main window, not to the dialog that asks for them.
GkWin mainWin = 0;

// An empty list gives an empty string; callers print "null" themselves when the pointer is null.
// One selected pair comes out as "[BANKBEBB|CORRDEFF|CORRDEFFXXX]", which is the form the test
// compares.
std::string text(const bke_rel_s* list) {
    std::string out;
    for (const bke_rel_s* n = list; n; n = n->next)
        out += std::string("[") + n->own_dest + "|" + n->cor_dest + "|" + n->cor_kma + "]";
    return out;
}

void refresh(GkWin win) {
    // Runs while the fill lets pending events run, after it has set its text.
    GkEvent ev;
    // The event is queued before the fill starts. Queued afterwards, its handler would find the
    // status control as a finished fill leaves it, and the tests expect that to be empty.
    ev.type = GK_E_USER;
    ev.userId = kEvShowStatus;
    gk_post_event_from_thread(win, &ev);
    FnFillRecordsInit(&probeState, win);
}

// Fetches the selection twice before freeing either list. The second list is printed after the
// first is freed, so nodes shared between them would show up here. With nothing selected both are
// null, and "selected apart" still prints "yes".
void selectedTwice(GkWin win) {
    bke_rel_s* a = FnGetSelected(win);
    bke_rel_s* b = FnGetSelected(win);
    gk_transcript("selected a %s", a ? text(a).c_str() : "null");
    BKEFreeRelList(a);  // the second list must stand on its own
    gk_transcript("selected b %s", b ? text(b).c_str() : "null");
    gk_transcript("selected apart %s", a != nullptr && a == b ? "no" : "yes");
    BKEFreeRelList(b);
}

// The node is read through a const pointer and not freed here, unlike the lists FnGetSelected
// hands out. A null result stands for no selected line, which includes an empty list.
void listData(GkWin win) {
    const bke_list_s* n = FnGetLBData(win);
    if (n == nullptr)
        gk_transcript("lbdata null");
    else
        gk_transcript("lbdata [%s|%s|%s]", n->own_dest, n->cor_dest, n->cor_kma);
}

// Prints the values in a fixed order that the test matches as whole lines. "print 0 0 1 0 0 4 1"
// therefore means bk_details 1, sort_key 4 and order 1, with the other four 0. A field added or
// moved here changes the expected text.
void defaults() {
    const print_opts_s* o = BkePrintOpts;
    gk_transcript("print %d %d %d %d %d %d %d", o->rel_list_only, o->preag, o->bk_details, o->with_address, o->sort,
                  o->sort_key, o->order);
    gk_transcript("settings %d %d %d %d", BkeSettings.show_info, BkeSettings.warn_no_corr, BkeSettings.with_address,
                  BkeSettings.hide_end_date);
    gk_transcript("include kind %d", probeState.include->list_kind);
}

long mainHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            mainWin = win;
            // Static because probeState keeps its address and later refreshes read through it long
            // after this create event has returned.
            static bke_include_s include;
            include.list_kind = BKE_LIST_KIND_DEFAULT;
            if (FnReadInclude(&include) != 0) {
                // A failed read may have filled part of the structure, so it is cleared as a whole
                // and the list kind, lost with the rest, is set again.
                std::memset(&include, 0, sizeof include);
                include.list_kind = BKE_LIST_KIND_DEFAULT;
            }
            probeState.size = sizeof probeState;
            probeState.include = &include;
            probeState.lookAheadDays = 30;
            // Has to come last: the fill works from probeState, and the handlers it lets run rely
            // on mainWin.
            refresh(win);
            return 0;
        }
        case GK_E_USER:
            if (ev->userId == BKE_EV_REFRESH) FnFillRecordsInit(&probeState, win);
            if (ev->userId == kEvShowStatus) {
                char shown[80] = {};
                gk_vobj_get_title(gk_win_get_ctl(win, BKE_CTL_STATUS), shown, sizeof shown);
                gk_transcript("status while reading \"%s\"", shown);
            }
            // Written after the fill has returned, so the line stands for a completed refresh. The
            // test counts these lines: four calls of fncErrorDatabase give four.
            if (ev->userId == BKE_EV_REFRESH) gk_transcript("refreshed");
            return 0;
        default: zov_main_window_event(win, ev, BKE_CTL_LIST); return 0;
    }
}

// Dialog 107 with the program's handler, watched.
long startDialog(GkWin dlg, GkEvent* ev) {
    // Static because the handler is entered anew for each event. The create event sets it back to
    // 0, so a second opening of the dialog in the same process counts from the start.
    static int records = 0;
    if (ev->type == GK_E_CREATE) records = 0;
    if (ev->type == GK_E_USER && ev->userId == BKE_EV_RESULT) {
        // A null pointer marks the end of the run; otherwise the event carries one status record.
        // The transcript line is written before the program's handler gets the event.
        const auto* st = static_cast<const start_stat_s*>(ev->userData);
        if (st == nullptr) {
            gk_transcript("start end");
        } else {
            gk_transcript("start status %d rc %d <%s, %s>", st->status, st->rc, st->own_dest, st->cor_dest);
        }
        // The program's handler runs before the picture and the Stop press, so the picture shows
        // the dialog with the first record already taken in.
        const long r = FnStartBkeDlg(dlg, ev);
        // The null check comes first, so the end record is not counted. An empty selection sends
        // just that end record and thus gives neither a picture nor a press.
        if (st != nullptr && ++records == 1) {
            if (const char* shot = std::getenv("BKEPROBE_SHOT")) gk_screenshot(dlg, shot);
            if (std::getenv("BKEPROBE_STOP") != nullptr) gk_button_press(gk_win_get_ctl(dlg, 1));
        }
        return r;
    }
    return FnStartBkeDlg(dlg, ev);
}


// Dialog 102 with the program's delete handler, watched: Stop pressed at the
// first relationship done (BKEPROBE_STOP).
long deleteDialog(GkWin dlg, GkEvent* ev) {
    // Counts like the counter of startDialog, but the event data here is a text and not a status
    // record.
    static int records = 0;
    if (ev->type == GK_E_CREATE) records = 0;
    const long r = FnDeleteDlg(dlg, ev);
    if (ev->type == GK_E_USER && ev->userId == BKE_EV_RESULT) {
        if (ev->userData == nullptr) {
            gk_transcript("delete end");
        } else {
            gk_transcript("delete %s", static_cast<const char*>(ev->userData));
            if (++records == 1 && std::getenv("BKEPROBE_STOP") != nullptr) gk_button_press(gk_win_get_ctl(dlg, 1));
        }
    }
    return r;
}

// The request lies on the stack and the list is freed right after the dialog call, so the dialog
// must be modal: it works on both until it closes.
void deleteSelected(GkWin win) {
    bke_del_req_s job{};
    job.mode = BKE_DEL_MARK;
    job.main = win;
    job.list = FnGetSelected(win);
    gk_dlg_create_res(GK_MODAL, 102, deleteDialog, reinterpret_cast<long>(&job));
    BKEFreeRelList(job.list);
}

// Dialog 102 with the program's print handler, watched: Stop pressed at the
// first relationship printed (BKEPROBE_STOP).
long printDialog(GkWin dlg, GkEvent* ev) {
    static int records = 0;
    if (ev->type == GK_E_CREATE) records = 0;
    // Passes over null and empty texts, which go to the program's handler without a transcript
    // line and do not count as a printed relationship.
    if (ev->type == GK_E_USER && ev->userId == BKE_EV_RESULT && ev->userData != nullptr &&
        static_cast<const char*>(ev->userData)[0] != '\0') {
        const long r = FnPrintDlg(dlg, ev);
        gk_transcript("print %s", static_cast<const char*>(ev->userData));
        if (++records == 1 && std::getenv("BKEPROBE_STOP") != nullptr) gk_button_press(gk_win_get_ctl(dlg, 1));
        return r;
    }
    return FnPrintDlg(dlg, ev);
}

// Every relationship printed, relation list only, into BKEPROBE_PRINT.
void printAll() {
    // The holder gives the relationships to the options, and the list is released through the same
    // pointer at the end. The dialog call is modal, so the file is closed and the list freed after
    // the run is over.
    print_opts_s o{};
    bke_rel_holder_s holder{};
    RelAllList(&holder, "");
    o.relationships = holder.first;
    o.rel_list_only = 1;
    o.destination = 1;
    const char* path = std::getenv("BKEPROBE_PRINT");
    // The file stays null when the variable is unset or the path cannot be opened. The dialog is
    // still opened then, and the close below is skipped.
    o.file = path != nullptr ? std::fopen(path, "w") : nullptr;
    FnSetPrintLt("");
    gk_dlg_create_res(GK_MODAL, 102, printDialog, reinterpret_cast<long>(&o));
    if (o.file != nullptr) std::fclose(static_cast<std::FILE*>(o.file));
    BKEFreeRelList(static_cast<bke_rel_s*>(o.relationships));
}

// A new relationship of BKEPROBE_REL "own cor ownKma corKma direction kind
// options" through FnAddRelationRecord.
void addRelation() {
    // The widths 8 and 11 bound what sscanf writes, so the fields need room for 9 and 12 bytes
    // with the terminator. "BANKBEBB CORRNR01 AAAABEBBXXX CORRNR01XXX 1 4 0" gives the seven
    // conversions. Anything less returns without a transcript line, which the tests notice as a
    // missing "add relation".
    RelationDlgData d{};
    d.parent = mainWin;
    const char* relation = std::getenv("BKEPROBE_REL");
    int direction = 0, kind = 0, options = 0;
    if (relation == nullptr || std::sscanf(relation, "%8s %8s %11s %11s %d %d %d", d.ownDest, d.corDest, d.ownKma, d.corKma,
                                       &direction, &kind, &options) != 7)
        return;
    d.direction = static_cast<int16_t>(direction);
    d.kind = static_cast<int16_t>(kind);
    d.options = static_cast<int16_t>(options);
    d.ownRenewal = 6;
    d.corRenewal = 12;
    std::strcpy(d.validDate, "270101");
    std::strcpy(d.validTime, "1230");
    std::strcpy(d.startDate, "20270101");
    std::strcpy(d.endDate, "20280101");
    // kmaAddress points into this local array, so the array has to outlive the FnAddRelationRecord
    // call.
    char address[] = "KMA ADDRESS TEXT";
    d.kmaAddress = address;
    gk_transcript("add relation %d", FnAddRelationRecord(&d));
}

// --- The key list probe (dialog 199) ---

bk_work_s keys;
// Filled when dialog 199 is created. Expected transcripts can then use words such as "later" in
// place of dates that change from day to day.
std::string today, yesterday, tomorrow, nextYear, lastYear, later;

std::string shortDate(const char* from, int days) {
    char out[8] = {};
    fAddDate(from, days, out);
    return out;
}

// today, yesterday, ... or the date itself.
std::string named(const std::string& date) {
    const std::pair<const std::string*, const char*> names[] = {
        {&today, "today"}, {&yesterday, "yesterday"}, {&tomorrow, "tomorrow"}, {&nextYear, "nextyear"},
        {&lastYear, "lastyear"}, {&later, "later"}};
    for (auto [d, n] : names)
        if (*d == date) return n;
    return date;
}

// The view is zeroed first, so copy, link and discontinue start empty. Ids count from 1 while the
// index counts from 0, and pair -1 means linked to no other view. The caller owns the result and
// releases it with free.
bk_line_s* newView(int index, const char* direction, const std::string& from, const std::string& to, int code,
                     const char* id, const char* kcv) {
    auto* v = static_cast<bk_line_s*>(std::calloc(1, sizeof(bk_line_s)));
    v->id = index + 1;
    std::snprintf(v->direction, sizeof v->direction, "%s", direction);
    std::snprintf(v->valid_from, sizeof v->valid_from, "%s", from.c_str());
    std::snprintf(v->valid_to, sizeof v->valid_to, "%s", to.c_str());
    v->state = code;
    // Needs both dates in place, since the word depends on them: state 0 gives "Current" with a
    // start date of yesterday and "Future" with one of tomorrow, while state 6 gives
    // "Discontinued" and state 4 "Await MT967".
    FnKeyStateText(static_cast<short>(code), v->status, sizeof v->status, v->valid_from, v->valid_to);
    std::snprintf(v->bk_id, sizeof v->bk_id, "%s%s %s", id, from.c_str(), kcv);
    v->pair = -1;
    return v;
}

void fixedViews() {
    const int16_t months = 6;
    keys.record.val_pr[0] = '0';
    // The block is a packed byte area: type at 0, a two-byte month count at 1, six date digits at
    // 3. The count is copied bytewise because its offset is odd.
    std::memcpy(keys.record.val_pr + 1, &months, 2);
    std::memcpy(keys.record.val_pr + 3, later.c_str(), 6);
    std::strcpy(keys.record.trn_init_snd, "TRNINITSND000001");
    std::strcpy(keys.record.trn_init_rcv, "TRNINITRCV000002");
    std::strcpy(keys.record.trn_resp_snd, "TRNRESPSND000003");
    std::strcpy(keys.record.trn_resp_rcv, "TRNRESPRCV000004");
    keys.lines[0] = newView(0, "Snd/Rcv", yesterday, nextYear, 0, "B0", "AAAA0001");
    keys.lines[1] = newView(1, "Send", yesterday, nextYear, 6, "B0", "AAAA0002");
    keys.lines[2] = newView(2, "Send", tomorrow, nextYear, 0, "B0", "AAAA0003");
    keys.lines[3] = newView(3, "Receive", yesterday, nextYear, 0, "B0", "AAAA0001");
    keys.lines[4] = newView(4, "Receive", yesterday, nextYear, 4, "B0", "AAAA0004");
    keys.lines[5] = newView(5, "Receive", yesterday, nextYear, 0, "M0", "AAAA0005");
    // Views 0 and 3 are the two halves of one key, with the same check value. Each names the
    // other's index, so the pair appears as one "Snd/Rcv" line and six views give five list lines.
    keys.lines[0]->pair = 3;
    keys.lines[3]->pair = 0;
}

// The views of the record's key slots.
void recordViews() {
    for (int i = 0; i < 6; ++i) {
        // Views 0 to 2 come from the send slots and 3 to 5 from the receive slots. A slot with key
        // size 0 is empty and leaves its view null.
        const auth_key_slot& k = i < 3 ? keys.record.snd_keys[i] : keys.record.rcv_keys[i - 3];
        if (k.key_size == 0) continue;
        const char id[3] = {k.key_id[0], k.key_id[1], '\0'};
        // The check value may fill its eight bytes without a terminator, hence the bounded length.
        // The dates are cut to six characters for the same reason.
        const std::string kcv(k.kcv, strnlen(k.kcv, 8));
        keys.lines[i] = newView(i, i < 3 ? "Send" : "Receive", std::string(k.eff_date, 6), std::string(k.end_date, 6),
                                k.status, id, kcv.c_str());
    }
}

void dumpViews() {
    for (int i = 0; i < 6; ++i) {
        const bk_line_s* v = keys.lines[i];
        if (v == nullptr)
            gk_transcript("view %d none", i);
        else
            gk_transcript("view %d %s seq %d linked %d line %s word %s", i, v->direction, v->id, v->pair,
                          v->copy ? "yes" : "no", v->status);
    }
}

// Compares three counts that should agree: nodes in the key line chain, lines in the list control,
// and lines whose text leads back to a node. Five views shown give "5 5 5" in the transcript.
void dumpNodes(GkWin dlg) {
    GkWin list = gk_win_get_ctl(dlg, BKE_KEY_LIST);
    const int count = gk_list_count(list);
    int nodes = 0, found = 0;
    for (const bk_line_s* n = FnKeyLines(); n != nullptr; n = n->link) ++nodes;
    for (int i = 0; i < count; ++i) {
        char text[128] = {};
        gk_list_get_elt(list, i, text, sizeof text);
        if (FnFindKeyLine(text) != nullptr) ++found;
    }
    gk_transcript("key lines %d list lines %d found %d", nodes, count, found);
}

void selectionChanged(GkWin dlg) {
    GkWin list = gk_win_get_ctl(dlg, BKE_KEY_LIST);
    const int first = gk_list_get_first_sel(list);
    if (first < 0) {
        FnSetKeyButtons(&keys, dlg, nullptr);
        return;
    }
    char text[128] = {};
    gk_list_get_elt(list, first, text, sizeof text);
    const bk_line_s* n = FnFindKeyLine(text);
    // Goes from the selected text to its node and from the node to the view whose copy it is. When
    // no view matches, keys.selected keeps its earlier value.
    for (int k = 0; k < 6; ++k)
        if (n != nullptr && keys.lines[k] != nullptr && keys.lines[k]->copy == n) keys.selected = k;
    FnSetSelKeyButtons(&keys, dlg);
}

// Asks for the default date in two situations. With the pre-agreement date ten days ahead, the
// first key gets that date. With it a year back, the first key gets today, and index 2 gets the
// end date of view 1, or today once that end has passed.
void defaultFrom() {
    char out[8];
    std::memcpy(keys.record.val_pr + 3, later.c_str(), 6);
    FnDefaultValidFrom(out, &keys, 3);
    gk_transcript("from first %s", named(out).c_str());
    // The word is set wrong on purpose, so that the transcript shows the next call changing view 0
    // too: its end becomes "later" and its word "Current" again.
    std::strcpy(keys.lines[0]->status, "Previous");
    FnDefaultValidFrom(out, &keys, 1);
    gk_transcript("from later %s previous to %s word %s", named(out).c_str(), named(keys.lines[0]->valid_to).c_str(),
                  keys.lines[0]->status);
    std::memcpy(keys.record.val_pr + 3, lastYear.c_str(), 6);
    FnDefaultValidFrom(out, &keys, 0);
    gk_transcript("past first %s", named(out).c_str());
    FnDefaultValidFrom(out, &keys, 2);
    gk_transcript("past later %s", named(out).c_str());
    std::strcpy(keys.lines[1]->valid_to, yesterday.c_str());
    FnDefaultValidFrom(out, &keys, 2);
    gk_transcript("past later expired %s", named(out).c_str());
}

void approveResult(const approve_result_s* r) {
    gk_transcript("approve <%s, %s> %s", r->own_dest, r->cor_dest, r->text);
}

long keyDialog(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            char d[16] = {};
            get_gm_date13(d);
            today.assign(d, 6);
            yesterday = shortDate(today.c_str(), -1);
            tomorrow = shortDate(today.c_str(), 1);
            later = shortDate(today.c_str(), 10);
            nextYear = shortDate(today.c_str(), 365);
            lastYear = shortDate(today.c_str(), -365);
            // Clears the record and the line pointers before any view is built. selected then
            // becomes -1, because 0 is a valid view index.
            std::memset(&keys, 0, sizeof keys);
            keys.selected = -1;
            gk_transcript("user %s", zov_user_id());
            const bke_list_s* rel = FnGetLBData(mainWin);
            if (rel != nullptr) {
                std::strcpy(keys.record.own_dest, rel->own_dest);
                std::strcpy(keys.record.cor_dest, rel->cor_dest);
                gk_transcript("record read %d",
                              dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&keys.record), 1, DBM_EQUAL));
                recordViews();
            } else {
                fixedViews();
            }
            GkWin list = gk_win_get_ctl(dlg, BKE_KEY_LIST);
            // Leaves out the receive half of a linked pair, since the "Snd/Rcv" line already
            // stands for it. Views from a stored record have pair -1 and are all added.
            for (bk_line_s* v : keys.lines)
                if (v != nullptr && !(v->pair >= 0 && std::strcmp(v->direction, "Receive") == 0)) FnAddKeyLine(list, v);
            FnFillTrnList(dlg, &keys.record);
            FnSetKeyButtons(&keys, dlg, nullptr);
            return 0;
        }
        case GK_E_USER:
            if (ev->userId == BKE_EV_RESULT && ev->userData != nullptr)
                approveResult(static_cast<const approve_result_s*>(ev->userData));
            return 0;
        case GK_E_CONTROL: {
            GkWin list = gk_win_get_ctl(dlg, BKE_KEY_LIST);
            switch (ev->ctlId) {
                case BKE_KEY_LIST: selectionChanged(dlg); break;
                case 30:
                    FnShiftKeySlots(&keys, list, 0);
                    dumpViews();
                    dumpNodes(dlg);
                    break;
                case 31:
                    // Changes the word in the view alone; the correction that follows has to carry
                    // it into the list line, and the test expects 0 and the new line.
                    std::strcpy(keys.lines[4]->status, "Timeout MT967");
                    gk_transcript("correct %d", fncCheckCorrectKeyState(&keys, dlg));
                    dumpNodes(dlg);
                    break;
                case 32:
                    // The list node and the view now hold different words that the correction
                    // cannot bring together; the test expects 12.
                    std::strcpy(keys.lines[5]->copy->status, "Bogus");
                    std::strcpy(keys.lines[5]->status, "Disabled");
                    gk_transcript("correct %d", fncCheckCorrectKeyState(&keys, dlg));
                    break;
                case 33: defaultFrom(); break;
                case 34:
                    keys.record.val_pr[0] = '2';
                    FnSetKeyButtons(&keys, dlg, nullptr);
                    break;
                case 35: gk_transcript("discontinue check %d", FnCheckSelDiscontinue(dlg, &keys)); break;
                case 36:
                    xvt_list_clear(gk_win_get_ctl(dlg, BKE_KEY_TRN_LIST));
                    // An empty reference is left out when the list is filled again, so four lines
                    // become three.
                    std::memset(keys.record.trn_resp_snd, 0, sizeof keys.record.trn_resp_snd);
                    FnFillTrnList(dlg, &keys.record);
                    break;
                case 37: {
                    bke_rel_s* rels = FnGetSelected(mainWin);
                    FnFillApproveList(gk_win_get_ctl(dlg, BKE_APPR_LIST), rels, 2);
                    BKEFreeRelList(rels);
                    break;
                }
                case 38: {
                    bke_rel_s* rels = FnGetSelected(mainWin);
                    FnApprove(dlg, rels);
                    BKEFreeRelList(rels);
                    break;
                }
                case 39: {
                    // Marks the first and the last key of the record.
                    int first = -1, last = -1;
                    // With one key, first and last are the same view. Send slot 0 and receive slot
                    // 0 filled gives indexes 0 and 3, so one key of each direction is marked.
                    for (int k = 0; k < 6; ++k)
                        if (keys.lines[k] != nullptr) {
                            if (first < 0) first = k;
                            last = k;
                        }
                    const char* mode = std::getenv("BKEPROBE_MARK");
                    if (mode == nullptr || std::strcmp(mode, "none") != 0) {
                        if (first >= 0) keys.lines[first]->discontinue = 1;
                        if (last >= 0) keys.lines[last]->discontinue = 1;
                    }
                    gk_transcript("discontinue %d", fncCheckAndDiscontinue(&keys));
                    break;
                }
                case 1:
                case 2: gk_vobj_destroy(dlg); break;
                default: break;
            }
            return 0;
        }
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        case GK_E_DESTROY:
            // The key lines go first, while the views that point to them still exist. The view
            // pointers are then set to null as they are freed.
            FnFreeKeyLines();
            for (bk_line_s*& v : keys.lines) {
                std::free(v);
                v = nullptr;
            }
            return 0;
        default: return 0;
    }
}

// Dialog 109 on a key of date (YYMMDD).
void changeDate(const char* date) {
    // The dialog writes its result back into this local record, so the cancel flag and date are
    // read after the modal call returns.
    bk_chdate_s rec{};
    std::strcpy(rec.key_type, "Send");
    std::strcpy(rec.date, date);
    gk_dlg_create_res(GK_MODAL, 109, FnChangeDateDlgEvent, reinterpret_cast<long>(&rec));
    gk_transcript("change date cancelled %d date %s", rec.cancelled, rec.date);
}

// Ignores the window it is given and works on mainWin. The tests reach most of these commands by
// number, as in "menu 101 3", so a changed number breaks their scripts.
void menu(GkWin, long command) {
    GkWin win = mainWin;
    switch (command) {
        case 20:
        case 21: changeDate(command == 20 ? "950131" : "690101"); break;
        case 1016: refresh(win); break;
        case 2: selectedTwice(win); break;
        case 3: listData(win); break;
        // The four error calls differ by function number and database code. In the test -803 gives
        // message 3656 for both functions, 100 gives 3657 and -904 gives 4003.
        case 4: fncErrorDatabase(25, -803, "25 from function dbm_put", win); break;
        case 5: fncErrorDatabase(40, -803, "40 from function dbm_add", win); break;
        case 6: fncErrorDatabase(39, 100, "39 from function dbm_read", win); break;
        case 7: fncErrorDatabase(20, -904, "20 from function dbm_read", win); break;
        case 8: defaults(); break;
        case 9: zov_run_dialog(107, startDialog, win, sizeof(GkWin)); break;
        case 10: gk_dlg_create_res(GK_MODAL, 199, keyDialog, 0); break;
        case 11: deleteSelected(win); break;
        case 12: addRelation(); break;
        case 30: printAll(); break;
        default: break;
    }
}

void frameError(int number, void* insert) { FnPopupMsg(TPZ_MSG_ERROR, number, insert); }

// What is set up here is undone by shutdownExtras: the key database opened as 1 and the program
// defaults. When the defaults cannot be taken, the frame is told to open no window.
int extraSteps() {
    dbm_open(1, 'S', 1);
    return FnTakeProgramDefaults() == 0 ? ZOV_EXTRA_OK : ZOV_EXTRA_NO_WINDOW;
}

void shutdownExtras() {
    dbm_close(1);
    FnFreeProgramDefaults();
}

const ZovRight kRights[] = {{1401, false}};

const ZovProgram kProbe = {
    .name = "bkemaint",
    .title = "BKE probe",
    .usage = "usage: bkemaintprobe\n",
    .messages = {FnQRXOpenMessageCatalogs, FnQRXCloseMessageCatalogs, frameError, nullptr},
    .rights = kRights,
    .rightCount = 1,
    .alternatives = true,
    .sqlStep = ZOV_SQL_AFTER_RIGHTS,
    .extraSteps = extraSteps,
    .shutdownExtras = shutdownExtras,
    .extrasFirst = false,
    .closeCatalogsAlways = false,
    .mainWindow = mainHandler,
    .menu = menu,
    .taskHelp = nullptr,
    .taskHelpCount = 0,
};

}  // namespace

int main(int argc, char** argv) { return FnZovMain(argc, argv, &kProbe); }
