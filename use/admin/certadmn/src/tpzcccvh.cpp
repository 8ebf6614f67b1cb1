// The certificate handling's main window 101: the list of certificates with
// its filter, the entry table the dialogs read, and the menu.
#include "tpzcccvh.h"

#include <cstdio>
#include <cstring>

#include "certprint.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "usereqs/keycheck.h"
#include "usereqs/readercmds.h"
#include "usetabls/certs.h"
#include "usetabls/readers.h"

// Reads the certificate rows into a table of entries and shows those the filter lets through as
// fixed-column list lines. FnRefreshLB drives this: it counts, allocates, walks the rows and adds
// entry and line together. Dialogs take selected lines back and find the entry again by cutting
// the line at its columns, so the line layout is an interface between them. A refresh can free the
// table, so CvEntry pointers must not be kept across one. Menu commands start the dialogs on the
// remembered main window.
CvFilter cvFilter = CV_FILTER_OWN;

namespace {

const char kSource[] = "tpzcccvh";
constexpr int kList = 1;
constexpr long kSelectedMenu = 1001;
constexpr long kPrintList = 1003;

CvEntry* table = nullptr;
short counted = 0;  // entries of the table
short listed = 0;   // lines of the list

bool listedByFilter(const cv_tab2_s& row) {
    switch (cvFilter) {
        case CV_FILTER_OWN: return std::strncmp(row.cv_req_ref, "remote", 6) != 0;
        case CV_FILTER_BLACKLISTED: return row.cv_status == 9;
        default: return true;
    }
}

void text(char* to, const char* from, size_t n) {
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The reader name of a certificate's reader ID, blank when it has none.
void readerName(const cv_tab2_s& row, char name[9]) {
    // Blanks come first, so that a reader not found or a failed read still leaves a name of 8
    // characters.
    std::memset(name, ' ', 8);
    name[8] = '\0';
    rdr_tab1_s reader{};
    std::memcpy(reader.rdr_no, row.cv_rdr_no, 6);
    const long sql = get_rdr_no_1(&reader);
    if (sql == RDX_SQL_NOT_FOUND) {
        cvMessage(TPZ_MSG_ERROR, 3125);
    } else if (sql != 0) {
        cvMessage(TPZ_MSG_ERROR2, 4003);
        cvTraceSql("FnRefreshLB", sql, "get_rdr_no_1");
    } else {
        text(name, reader.rdr_name, 8);
    }
    term_rdr();
}

}  // namespace

void cvMessage(int kind, int number, void* insert) { FnPopupMsg(kind, number, insert); }

void cvTrace(int number, const char* function, short reason, const char* insert) {
    FnPLogMessage(number, 1, const_cast<char*>(kSource), const_cast<char*>(function), 12, reason,
                  const_cast<char*>(insert));
}

void cvTraceSql(const char* function, long sql, const char* call) {
    char insert[96];
    std::snprintf(insert, sizeof insert, "%ld, function '%s'", sql, call);
    cvTrace(3050, function, static_cast<short>(sql), insert);
}

const char* cvStatusWord(int16_t code) {
    static const char* const kWords[] = {"valid",     "in error",    "archived", "expired",
                                         "requested", "revoking",    "blacklisted", "time-out"};
    // The words start at code 3, so code 9 gives kWords[6], "blacklisted". Codes outside 3 to 10
    // would index outside the table.
    if (code >= 3 && code <= 10) return kWords[code - 3];
    return "...........";
}

void cvFillEntry(CvEntry* e, const cv_tab2_s& row, const char* name) {
    *e = CvEntry{};
    text(e->dest, row.cv_dest, 8);
    // The row keeps the expiry as YYMM, so the halves change places: 2503 becomes 03.25.
    std::snprintf(e->expiry, sizeof e->expiry, "%.2s.%.2s", row.cv_id_1 + 2, row.cv_id_1);
    text(e->number, row.cv_id_2, 4);
    const bool own = row.cv_req_ref[0] == 'l';
    std::snprintf(e->origin, sizeof e->origin, "%s", own ? "local" : "remote");
    // The full word "local" stands for version 000; otherwise the three characters after the l are
    // the version, so l012 gives 012. A remote certificate keeps the empty version from the reset
    // above.
    if (std::strncmp(row.cv_req_ref, "local", 5) == 0) std::snprintf(e->version, sizeof e->version, "000");
    else if (own) text(e->version, row.cv_req_ref + 1, 3);
    std::snprintf(e->status, sizeof e->status, "%s", cvStatusWord(row.cv_status));
    // The date is YYMMDD with a possible blank in the month's first place: "25 307" becomes
    // 07.03.25.
    char month = row.cv_date[2] == ' ' ? '0' : row.cv_date[2];
    std::snprintf(e->date, sizeof e->date, "%.2s.%c%c.%.2s", row.cv_date + 4, month, row.cv_date[3], row.cv_date);
    std::snprintf(e->readerName, sizeof e->readerName, "%.8s", name);
    text(e->readerId, row.cv_rdr_no, 6);
    std::memcpy(e->statusText, row.cv_status_text, sizeof e->statusText);
}

// The columns are fixed: destination at offset 0, month at 13, year at 16, number at 23.
// cvEntryOfLine and the revoke dialog cut at these offsets, so a changed width breaks both. An
// empty version still takes its three blanks.
void cvListLine(const CvEntry& e, char* line, size_t size) {
    std::snprintf(line, size, "%8.8s     %2.2s.%2.2s     %4.4s      %3.3s      %-11.11s   %8.8s       %6.6s", e.dest,
                  e.expiry, e.expiry + 3, e.number, e.version, e.status, e.readerName, e.readerId);
}

short FnRefreshLB(GkWin win) {
    QRXFuncTrace ft("", "FnRefreshLB", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(win, kList);
    short count = 0;
    if (const long sql = get_cv_count(&count); sql != 0) {
        cvTraceSql("FnRefreshLB", sql, "get_cv_count");
        return 4;
    }
    if (count <= 0) {
        xvt_list_clear(list);
        listed = 0;
        gk_menu_set_enabled(win, kPrintList, false);
        gk_menu_set_enabled(win, kSelectedMenu, false);
        gk_menu_update(win);
        return 0;
    }
    gk_menu_set_enabled(win, kPrintList, true);
    int remembered = -1;
    if (table != nullptr) {
        FnFreeCVTable();
        remembered = gk_list_get_first_sel(list);
    }
    // Sized for all counted rows whatever the filter. Entries left unused stay zeroed, and their
    // empty number matches no real one in FnGetCVPtr.
    table = static_cast<CvEntry*>(gk_mem_zalloc(sizeof(CvEntry) * static_cast<size_t>(count)));
    if (table == nullptr) {
        FnLogMessage(4002, 1, const_cast<char*>(kSource), const_cast<char*>("FnRefreshLB"), 12, 12, nullptr);
        return 8;
    }
    counted = count;
    listed = 0;
    if (!xvt_list_clear(list)) return 12;
    cv_tab2_s row{};
    row.cv_dest[0] = '0';
    long sql = get_cv_GT(&row);
    if (sql != 0) {
        term_cv();
        cvTraceSql("FnRefreshLB", sql, "get_cv_GT");
        return 4;
    }
    gk_list_suspend(list);
    // The table holds the rows counted: rows that another workstation
    // inserts between the count and the walk are listed at the next refresh.
    for (; sql == 0 && listed < counted; sql = getnext_cv(&row)) {
        // A skipped row uses no entry, so the index of an entry equals the index of its list line.
        if (!listedByFilter(row)) continue;
        char name[9];
        readerName(row, name);
        CvEntry& e = table[listed];
        cvFillEntry(&e, row, name);
        char line[128];
        cvListLine(e, line, sizeof line);
        // A way out after gk_list_suspend must both end the walk and resume the list.
        if (!xvt_list_add(list, -1, line)) {
            term_cv();
            gk_list_resume(list);
            return 12;
        }
        ++listed;
    }
    short rc = 0;
    // Not found is the normal end, and 0 means the table is full. After another code the lines
    // read so far stay in the list and 4 is returned.
    if (sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        cvMessage(TPZ_MSG_ERROR2, 4003);
        cvTraceSql("FnRefreshLB", sql, "getnext_cv");
        rc = 4;
    }
    term_cv();
    gk_list_resume(list);
    if (listed > 0) {
        // Restores the position, not the certificate: with 5 lines now, a remembered 7 falls back
        // to 0.
        gk_list_set_sel(list, remembered >= 0 && remembered < listed ? remembered : 0, true);
        gk_menu_set_enabled(win, kSelectedMenu, true);
    } else {
        gk_menu_set_enabled(win, kSelectedMenu, false);
    }
    gk_menu_update(win);
    return rc;
}

short FnRefreshShown(GkWin win, void* insert) {
    const short rc = FnRefreshLB(win);
    if (rc == 4) cvMessage(TPZ_MSG_ERROR2, 4003, insert);
    else if (rc == 8) cvMessage(TPZ_MSG_ERROR2, 4002, insert);
    else if (rc == 12) cvMessage(TPZ_MSG_ERROR2, 4000, insert);
    return rc;
}

void FnFreeCVTable() {
    if (table != nullptr) gk_mem_free(table);
    table = nullptr;
    counted = 0;
}

// Returns the first entry with this number and destination; the expiry is not compared. The
// pointer leads into the table itself, not to a copy.
CvEntry* FnGetCVPtr(const char* number, const char* destination) {
    QRXFuncTrace ft("", "FnGetCVPtr", kSource, __LINE__);
    for (short i = 0; table != nullptr && i < counted; ++i)
        if (std::strncmp(table[i].number, number, 4) == 0 && std::strncmp(table[i].dest, destination, 8) == 0)
            return &table[i];
    cvTrace(3081, "FnGetCVPtr", 12, "");
    return nullptr;
}

std::vector<std::string> cvSelectedLines(GkWin main) {
    std::vector<std::string> lines;
    GkWin list = gk_win_get_ctl(main, kList);
    const int n = gk_list_get_sel_count(list);
    if (n <= 0) return lines;
    std::vector<int> indexes(static_cast<size_t>(n));
    const int got = gk_list_get_sel_indexes(list, indexes.data(), n);
    for (int i = 0; i < got; ++i) {
        char line[128] = {};
        if (gk_list_get_elt(list, indexes[static_cast<size_t>(i)], line, sizeof line) != nullptr) lines.push_back(line);
    }
    return lines;
}

CvEntry* cvEntryOfLine(const std::string& line) {
    // The blanks make even an empty line long enough for substr(23, 4), which throws when its
    // start lies beyond the end.
    const std::string l = line + std::string(27, ' ');
    return FnGetCVPtr(l.substr(23, 4).c_str(), l.substr(0, 8).c_str());
}

std::string cvIdOf(const CvEntry& e) {
    // Turns 03.25 back into 2503, the order of the database row, so the CV-ID is 8 + 4 + 4
    // characters.
    return std::string(e.dest, 8) + std::string(e.expiry + 3, 2) + std::string(e.expiry, 2) + std::string(e.number, 4);
}

std::string cvCheckValue(const std::string& cvId) {
    char check[8] = {};
    gen_chk2(reinterpret_cast<const unsigned char*>(cvId.data()), check);
    return std::string(check, 4);
}

void cvRefreshAfterDialog(GkWin main) {
    switch (FnRefreshLB(main)) {
        case 4: gk_dm_error("Database access error"); break;
        case 8: gk_dm_error("Memory allocation error"); break;
        case 12: gk_dm_error("Internal error"); break;
        default: break;
    }
}

void cvTraceCode(int number, const char* function, short rc) {
    char code[16];
    std::snprintf(code, sizeof code, "%d", rc);
    cvTrace(number, function, rc, code);
}

short CvReader::openIt(char* errorText) {
    open = true;  // close_cr follows every init_cr, also a failed one
    return init_cr_row(row, errorText);
}

void CvReader::closeIt() {
    if (!open) return;
    // Cleared before the call, so the destructor does nothing after an explicit close.
    open = false;
    char ignored[CR_ERROR_TEXT_SIZE];
    // The text of the close goes to a scrap buffer and cannot overwrite the error of the operation
    // itself.
    close_cr(0, port(), ignored);
}

CvBusy::CvBusy(GkWin d) : dlg(d) {
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
}

// Uses the dialog handle again, so the dialog must outlive this object; FnRevokeDlg destroys it
// after FnDoRevoke has returned.
CvBusy::~CvBusy() { gk_vobj_set_enabled(dlg, true); }

namespace {

void setFilter(GkWin win, CvFilter filter) {
    cvFilter = filter;
    const long items[] = {1013, 1014, 1015};
    // The items stand in the order of CvFilter, so index 1, the blacklisted filter, checks item
    // 1014.
    for (int i = 0; i < 3; ++i) gk_menu_set_checked(win, items[i], i == filter);
    gk_menu_update(win);
    cvRefreshAfterDialog(win);
}

// Set on create and zeroed on destroy; FnCertMenu works on this window and ignores the one passed
// to it.
GkWin mainWin = 0;

// The menu items that a right unlocks.
struct RightItems {
    int32_t right;
    long items[4];
};
// Unused places are filled with 0, which the create event skips.
const RightItems kRightItems[] = {{1301, {1004, 1005, 1006, 1007}}, {1302, {1010}}, {1303, {1011}}};

}  // namespace

void FnCertMenu(GkWin, long command) {
    QRXFuncTrace ft("", "FnCertMenu", kSource, __LINE__);
    GkWin win = mainWin;
    if (win == 0) return;
    switch (command) {
        case 1003: cvOpenPrintDialog(win, 1); break;
        case 1008: zov_run_dialog(108, FnCertDetailsDlg, win, sizeof(CvDialogData)); break;
        case 1009: cvOpenPrintDialog(win, 2); break;
        case 1004: zov_run_dialog(103, FnRequestDlg, win, sizeof(CvDialogData)); break;
        case 1005: zov_run_dialog(104, FnBlacklistDlg, win, sizeof(CvDialogData)); break;
        case 1006: zov_run_dialog(106, FnEnterBlacklistedDlg, win, sizeof(CvDialogData)); break;
        case 1007: zov_run_dialog(107, FnReadDlg, win, sizeof(CvDialogData)); break;
        case 1010: zov_run_dialog(109, FnRevokeDlg, win, sizeof(CvDialogData)); break;
        case 1011: zov_run_dialog(110, FnDeleteDlg, win, sizeof(CvDialogData)); break;
        case 1013: setFilter(win, CV_FILTER_OWN); return;
        case 1014: setFilter(win, CV_FILTER_BLACKLISTED); return;
        case 1015: setFilter(win, CV_FILTER_ALL); return;
        case 1016: FnRefreshShown(win); return;
        default: return;
    }
    gk_set_focus(gk_win_get_ctl(win, kList));
}

long FnCertMainWin(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            mainWin = win;
            zov_main_window_create(win, 12000, "Certificate Handling - Help", "certadmn.hlp");
            for (const RightItems& r : kRightItems)
                if (!zov_right_held(r.right))
                    for (long item : r.items)
                        if (item != 0) gk_menu_set_enabled(win, item, false);
            gk_menu_update(win);
            FnRefreshShown(win);
            return 0;
        case GK_E_DESTROY: mainWin = 0; break;
        case GK_E_CONTROL:
            if (ev->ctlId == kList) {
                GkWin list = gk_win_get_ctl(win, kList);
                gk_menu_set_enabled(win, kSelectedMenu, gk_list_get_sel_count(list) > 0);
                gk_menu_update(win);
                if (ev->action == GK_CA_DBLCLICK) FnCertMenu(win, 1008);
            }
            return 0;
        default: break;
    }
    // Create and control events have returned by now; destroy and the rest go on to the common
    // handling.
    zov_main_window_event(win, ev, kList);
    return 0;
}
