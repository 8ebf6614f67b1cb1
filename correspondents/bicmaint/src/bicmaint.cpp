// bicmaint: the correspondent maintenance. An operator lists the
// correspondents of the control database that match the active search, 1000
// lines at a time, deletes one, all of them or those of a literal group, keeps
// literal groups and the search, and gets a report of every bulk delete.
// Rights 301 (import), 302 (delete) and 303 (create); one suffices.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "basetool/settingms.h"
#include "bicmaint.h"
#include "daemnapi/daemnapi.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "literals.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "osfacet/setidguard.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "profilib/environ.h"
#include "sqlconct/sqlconct.h"
#include "ufmclnt/ufmclnt.h"
#include "usrclss/user.h"

// Runs the operator's windows as a chain of event handlers: main starts TaskHandler, which signs
// on and opens the main window, and startUp, called from MainHandler, prepares rights, environment
// and database before it creates the list window. Menu commands change the table and then either
// patch the loaded list, as Delete does, or set g.refreshPending, as the bulk deletes do. The
// timer branch of MainHandler picks that flag up and calls FillList, while scrolling and selecting
// fetch further pages through LoadMore. Closing runs endRun for the search, timer and database,
// and endSession for the registrations.
BicState g;

namespace {

constexpr char kProgram[] = "bicmaint";
constexpr char kTitle[] = "Correspondents Administration";
constexpr int kActionDelete = 97;
// The scroll bar has this fixed range whatever the list's length; setScrollBar scales line numbers
// to it and the thumb case of ListHandler scales back.
constexpr int kScrollRange = 30000;
enum : int { CTL_COUNT = 2, CTL_HEAD1 = 3, CTL_HEAD2 = 5, CTL_SCROLL = 1 };

UFMUserData session{};
// Each flag is set only after its step succeeded, so endSession undoes just what was reached when
// the start breaks off early.
bool signedOn = false, registered = false;

// bics and lines run in parallel: index i in both is the same row, so they must grow, shrink and
// be cleared together. They hold only the pages loaded so far, while matching counts the rows of
// the search and total those of the table. top is the index of the first visible line; selected is
// -1 when no line is selected.
struct ListState {
    std::vector<std::string> bics, lines;
    long total = 0, matching = 0;
    int top = 0, selected = -1;
    int lineHeight = 16, visible = 1;
    long font = 0;
} L;

std::string catalogueText(const char* catalogue, int number, va_list inserts) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessageArg(catalogue, text, number, inserts);
    return text;
}

}  // namespace

// The inserts are passed on unchecked, so their number and types must fit the catalogue message.
// Each variadic function here starts and ends its own va_list, because a list that was read cannot
// be used again.
std::string bicMessage(int number, ...) {
    va_list a;
    va_start(a, number);
    std::string t = catalogueText("msgcatmain", number, a);
    va_end(a);
    return t;
}

std::string logPlug(int number, ...) {
    va_list a;
    va_start(a, number);
    std::string t = catalogueText("msgcatplug", number, a);
    va_end(a);
    return t;
}

// The text goes into the message buffer before the box opens, for errors and notes alike.
void BicBox(bool error, const std::string& text) {
    qrx_SetMessageBuffer(text.c_str());
    if (error)
        gk_dm_error(text.c_str());
    else
        gk_dm_note(text.c_str());
}

void ErrorEvent(int number, ...) {
    va_list a;
    va_start(a, number);
    std::string t = catalogueText("msgcatmain", number, a);
    va_end(a);
    BicBox(true, t);
}

void InfoEvent(int number, ...) {
    va_list a;
    va_start(a, number);
    std::string t = catalogueText("msgcatmain", number, a);
    va_end(a);
    BicBox(false, t);
}

// The inserts begin after function, not after number, so va_start names function here. The text
// goes to the diagnostic log only; callers that want the operator to see something add ErrorEvent.
void trace_msg(int number, const char* function, ...) {
    va_list a;
    va_start(a, function);
    std::string t = catalogueText("msgcatmain", number, a);
    va_end(a);
    QRXDiagLog("qrxcbeu", function, t.c_str(), "     ", '.', '.');
}

// Callers take 0 as Yes, the first button, and anything else as a refusal. The finished text is
// passed through "%s", so a percent sign in it is not read as a format.
int ask_msg(int number, ...) {
    va_list a;
    va_start(a, number);
    std::string t = catalogueText("msgcatmain", number, a);
    va_end(a);
    qrx_SetMessageBuffer(t.c_str());
    return qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", t.c_str());
}

// Relies on g.home ending in a slash, which startUp adds: /home/op becomes /home/op/tpzcorpm.lit.
std::string LiteralsPath() { return g.home + "tpzcorpm.lit"; }

namespace {

// --- The list ---

void setMenus() {
    // Tests the rows that match, not those loaded. The delete items need right 302 as well, so
    // this must run again whenever matching changes.
    const bool any = L.matching > 0;
    gk_menu_set_enabled(g.main, CMD_DETAILS, any);
    for (long c : {long(CMD_DELETE_ALL), long(CMD_DELETE_SELECTIVE), long(CMD_DELETE)})
        gk_menu_set_enabled(g.main, c, g.mayDelete && any);
    gk_menu_update(g.main);
}

// Shows the second number only when the search leaves rows out, for example 1200 rows with 35
// matching.
void showCount() {
    char text[96];
    if (L.total == L.matching)
        std::snprintf(text, sizeof text, "%ld                         ", L.total);
    else
        std::snprintf(text, sizeof text, "%ld   Matching: %ld      ", L.total, L.matching);
    gk_vobj_set_title(gk_win_get_ctl(g.main, CTL_COUNT), text);
}

void setScrollBar() {
    GkWin bar = gk_win_get_ctl(g.list, CTL_SCROLL);
    const long loaded = static_cast<long>(L.lines.size());
    gk_sbar_set_range(bar, 0, kScrollRange);
    // The thumb's size is the visible share of the loaded lines: 25 visible of 1000 loaded gives
    // 25 * 30000 / 1000 = 750. An empty list gets a thumb over the full range, which also avoids a
    // division by zero.
    gk_sbar_set_thumb(bar, loaded > 0 ? static_cast<int>(std::min<long>(L.visible, loaded) * kScrollRange / loaded)
                                      : kScrollRange);
    // With 1000 lines loaded, top 100 gives position 3000. Loading another page makes loaded
    // larger, so the position has to be computed again.
    gk_sbar_set_pos(bar, loaded > 0 ? static_cast<int>(static_cast<long>(L.top) * kScrollRange / loaded) : 0);
}

// The list's state for the transcript of a scripted run.
void noteLoaded() {
    gk_transcript("bicmaint list %zu of %ld lines, first %s, last %s", L.lines.size(), L.matching,
                  L.bics.empty() ? "-" : L.bics.front().c_str(), L.bics.empty() ? "-" : L.bics.back().c_str());
    if (!L.lines.empty()) gk_transcript("bicmaint line 0 \"%s\"", L.lines.front().c_str());
}

std::string formatLine(const corr_record_s& r) {
    char line[201];
    // Each field is padded and cut to a fixed width, so the columns line up in the Courier font of
    // the list. The widths and gaps add up to 101 characters, well within the buffer.
    std::snprintf(line, sizeof line, "%-13.13s    %-35.35s    %-25.25s    %-4.4s    %-8.8s", r.sadd, r.fin_inst,
                  r.city, r.subtype, r.nickname);
    return line;
}

// Reads and appends the lines of returned BICs of list: false after a
// database error (shown).
bool appendLines(const char* list, int32_t returned) {
    for (int32_t i = 0; i < returned; ++i) {
        corr_record_s r{};
        // list is a run of slots of CORR_SLOT bytes, one BIC each, so entry i starts at i *
        // CORR_SLOT. The terminator is set by hand, so that a slot filled to its end still gives a
        // proper string.
        std::memcpy(r.sadd, list + i * CORR_SLOT, CORR_SLOT);
        r.sadd[CORR_SLOT - 1] = '\0';
        const int16_t rc = SqlReadBIC(&r);
        if (rc == RDX_SQL_NOT_FOUND) return true;
        if (rc != 0) {
            char insert[64];
            std::snprintf(insert, sizeof insert, "%d, function SqlReadBIC", rc);
            trace_msg(3520, "FillList", insert);
            ErrorEvent(3511);
            return false;
        }
        // Both vectors are extended only after the row was read, which keeps their indexes in step
        // even when a later row fails.
        L.bics.emplace_back(r.sadd);
        L.lines.push_back(formatLine(r));
    }
    return true;
}

// Returns 0 both when the window is switched off and when it can't be created; closeLoading
// accepts that, so callers need no test. The window is modeless, so the loading goes on while it
// is shown.
GkWin showLoading() {
    if (g.skipLoading) return 0;
    GkWin d = gk_dlg_create_res(GK_MODELESS, DLG_LOADING, [](GkWin, GkEvent*) -> long { return 0; }, 0);
    if (d == 0) ErrorEvent(4014);
    return d;
}

void closeLoading(GkWin d) {
    if (d != 0 && gk_vobj_exists(d)) gk_vobj_destroy(d);
}

// Gives -1 on any database error. Callers then keep the previous total instead of showing a wrong
// one.
long countAll() {
    rdx::Statement s("SELECT COUNT(*) FROM QRXCORRR");
    int32_t n = 0;
    if (s.open() != 0 || s.fetch() != 0 || s.column(1, &n) != 0) return -1;
    s.close();
    return n;
}

void computeView() {
    GkRect client;
    gk_win_get_client_rect(g.list, &client);
    int ascent = 12, descent = 3, leading = 1;
    gk_font_metrics(L.font, &ascent, &descent, &leading);
    // Both results are at least 1, since the line height is a divisor here and in the mouse
    // handling, and a page step of 0 would not move. A client area 410 high with lines of 16 gives
    // 25 visible lines.
    L.lineHeight = std::max(1, ascent + descent + leading);
    L.visible = std::max(1, (client.bottom - client.top) / L.lineHeight);
}

// Starts the list afresh with the first page, from the active search or from the whole table. The
// old lines are dropped only once the query has answered, so after a database error the previous
// list stays on the screen.
void FillList() {
    const long total = countAll();
    if (total >= 0) L.total = total;
    char* list = nullptr;
    int32_t matching = 0, returned = 0;
    // The query gets a copy, so whatever it does to the structure, g.search stays as the operator
    // set it.
    corr_search_s search = g.search;
    const int16_t rc = g.searchActive ? QRXFindFirstBIC(&search, &list, &matching, &returned, kPage)
                                      : SqlSelectAllBIC(&list, &matching, &returned, kPage);
    // No row found is a normal result: it empties the list and disables the menu items that need a
    // row.
    if (rc == 0 || rc == RDX_SQL_NOT_FOUND) {
        L.bics.clear();
        L.lines.clear();
        L.top = 0;
        L.selected = -1;
        L.matching = matching;
        GkWin loading = matching > 0 ? showLoading() : 0;
        if (matching > 0 && list != nullptr) appendLines(list, returned);
        // The query's buffer belongs to this function and must be freed on each way out, here and
        // on the error path below; free accepts a null pointer.
        std::free(list);
        showCount();
        setMenus();
        // Must come before setScrollBar, which takes the thumb's size from L.visible.
        computeView();
        setScrollBar();
        gk_win_invalidate(g.list);
        closeLoading(loading);
        noteLoaded();
        return;
    }
    std::free(list);
    if (rc == CORR_RC_NO_MEMORY) {
        trace_msg(4002, "FillList");
        ErrorEvent(4002);
        return;
    }
    char insert[64];
    std::snprintf(insert, sizeof insert, "%d, function QRXFindFirstBIC", rc);
    trace_msg(3520, "FillList", insert);
    ErrorEvent(3511);
}

// Appends the next page and leaves top and selected alone. It returns at once when everything
// counted is loaded, so scrollTo and selectLine may call it freely at the end of the list.
void LoadMore() {
    if (static_cast<long>(L.lines.size()) >= L.matching) return;
    GkWin loading = showLoading();
    char* list = nullptr;
    int32_t returned = 0;
    // No search is passed: the call goes on from a kept position, which Delete moves with
    // SetLastBIC after it has removed the last loaded line.
    const int16_t rc = QRXFindNextBIC(&list, &returned, kPage);
    if (rc == 0 || rc == RDX_SQL_NOT_FOUND) {
        appendLines(list, returned);
    } else {
        char insert[64];
        std::snprintf(insert, sizeof insert, "%d, function QRXFindNextBIC", rc);
        trace_msg(3520, "LoadMore", insert);
        ErrorEvent(3511);
    }
    std::free(list);
    // Fewer rows than counted (deleted meanwhile elsewhere): the list ends here.
    if (rc == RDX_SQL_NOT_FOUND && static_cast<long>(L.lines.size()) < L.matching) L.matching = static_cast<long>(L.lines.size());
    setScrollBar();
    gk_win_invalidate(g.list);
    closeLoading(loading);
    noteLoaded();
}

// Makes line the first visible one within the loaded lines, loading more when
// the view reaches the last loaded line.
void scrollTo(int top) {
    const int loaded = static_cast<int>(L.lines.size());
    // The upper limit is applied first and 0 last, so a list shorter than the window stays at the
    // top: 10 lines with 25 visible give -15, then 0.
    if (top > loaded - L.visible) top = loaded - L.visible;
    if (top < 0) top = 0;
    L.top = top;
    if (L.top + L.visible >= loaded) LoadMore();
    setScrollBar();
    gk_win_invalidate(g.list);
}

void selectLine(int line) {
    const int loaded = static_cast<int>(L.lines.size());
    // Moving down from the last loaded line asks for one that isn't there yet. After the load the
    // line is cut to the last one present; for an empty list that is -1, and nothing gets
    // selected.
    if (line >= loaded) {
        LoadMore();
        if (line >= static_cast<int>(L.lines.size())) line = static_cast<int>(L.lines.size()) - 1;
    }
    if (line < 0) return;
    L.selected = line;
    if (line < L.top) scrollTo(line);
    else if (line >= L.top + L.visible) scrollTo(line - L.visible + 1);
    else gk_win_invalidate(g.list);
    gk_transcript("bicmaint selected %d %s", L.selected, L.bics[L.selected].c_str());
}

void drawList(GkWin win) {
    gk_dw_clear(win, 0xFFFFFF);
    GkRect client;
    gk_win_get_client_rect(win, &client);
    int ascent = 12, descent = 3, leading = 1;
    gk_font_metrics(L.font, &ascent, &descent, &leading);
    // Draws one line more than fits completely, so that a partly visible line at the bottom is not
    // left blank.
    for (int i = 0; i < L.visible + 1 && L.top + i < static_cast<int>(L.lines.size()); ++i) {
        const int y = i * L.lineHeight;
        gk_dw_text(win, 4, y + ascent, L.lines[L.top + i].c_str(), L.font, 0x000000);
        if (L.top + i == L.selected) {
            GkRect frame{1, y, client.right - 22, y + L.lineHeight};
            gk_dw_rect(win, &frame, 0x000000, GK_COLOR_NONE);
        }
    }
}

// Reads the record again by its BIC, because the list line holds only some of the fields, cut to
// column width. The operator therefore sees the current row, or an error if it can't be read.
void Details() {
    if (L.selected < 0 || L.selected >= static_cast<int>(L.bics.size())) return;
    corr_record_s r{};
    std::snprintf(r.sadd, sizeof r.sadd, "%s", L.bics[L.selected].c_str());
    const int16_t rc = SqlReadBIC(&r);
    if (rc != 0) {
        char insert[64];
        std::snprintf(insert, sizeof insert, "%d, function SqlReadBIC", rc);
        trace_msg(3520, "Details", insert);
        ErrorEvent(3511);
        return;
    }
    DetailsWindow(&r);
}

// --- Deletes ---

void Delete() {
    if (L.selected < 0 || L.selected >= static_cast<int>(L.bics.size())) {
        InfoEvent(3550);
        return;
    }
    const std::string bic = L.bics[L.selected];
    if (ask_msg(3552, bic.c_str()) != 0) return;
    rdx::Statement del("DELETE FROM QRXCORRR WHERE SADD = ?");
    del.bindVarchar(1, bic);
    int32_t rc = rdx::current().beginWrite();
    if (rc == 0) rc = del.execute();
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        rdx::current().rollback();
        QRXDiagLog("qrxcbdb", "SqlDeleteBIC", bicMessage(3562, rc).c_str(), "     ", '.', '.');
        InfoEvent(3511);
        return;
    }
    if (int32_t c = rdx::current().commit(); c != 0) {
        QRXDiagLog("qrxcbdb", "SqlDeleteBIC", bicMessage(3563, c).c_str(), "     ", '.', '.');
        InfoEvent(3511);
        return;
    }
    const std::string text = logPlug(3540, bic.c_str());
    QRXProgTrace("     ", 1, kProgram, "bic_xvt_Delete", "", 0, 0, __FILE__, __LINE__, text.c_str());
    if (userlog(kActionDelete, "qrxcbeu", "bic_xvt_Delete", g.user.c_str(), text.c_str()) != 0) trace_msg(4304, "bic_xvt_Delete");
    // Must be determined before the erase, which changes both the size and what the index refers
    // to.
    const bool wasLast = L.selected == static_cast<int>(L.bics.size()) - 1;
    L.bics.erase(L.bics.begin() + L.selected);
    L.lines.erase(L.lines.begin() + L.selected);
    const long total = countAll();
    if (total >= 0) L.total = total;
    // The list is not queried again, so the count is corrected by hand. Otherwise LoadMore would
    // look for a row that no longer exists.
    if (L.matching > 0) --L.matching;
    L.selected = -1;
    // The continuation starts after the new last line, so no row is skipped.
    if (wasLast && !L.bics.empty()) SetLastBIC(L.bics.back().c_str());
    showCount();
    setMenus();
    // Calling it with the unchanged top applies the limits to the shortened list: with 25 visible
    // lines and 29 left of 30, top 5 becomes 4. It also loads the next page if the view now
    // reaches the end.
    scrollTo(L.top);
}

// Returns 0 or the error code. The bulk deletes stop on an error here, before the first row is
// deleted.
int openReport(long command) {
    if (int e = ReportOpen(&g.report, static_cast<int>(command), std::time(nullptr)); e != 0) {
        QRXDiagLog("qrxcb04", "open_protocol", bicMessage(4046, g.report.path.c_str(), e).c_str(), "     ", '.', '.');
        ErrorEvent(3536);
        return e;
    }
    return 0;
}

// A failed write is only logged and does not stop a running delete.
void flushReport() {
    if (int e = ReportFlush(&g.report); e != 0)
        QRXDiagLog("qrxcb04", "flush_protocol", bicMessage(3555, e).c_str(), "     ", '.', '.');
}

void closeReport(const ReportSummary& s) {
    if (int e = ReportClose(&g.report, s); e != 0) {
        QRXDiagLog("qrxcb04", "close_protocol", bicMessage(3537, e).c_str(), "     ", '.', '.');
        ErrorEvent(3537, e);
    }
}

void logDeleted(const char* module, const char* function, long count) {
    const std::string text = logPlug(3541, count);
    QRXProgTrace("     ", 1, kProgram, function, "", 0, 0, __FILE__, __LINE__, text.c_str());
    if (userlog(kActionDelete, module, function, g.user.c_str(), text.c_str()) != 0) ErrorEvent(4304);
}

// Deletes the rows whose BIC is LIKE pattern in BIC order, one unit of work
// per row. Each row is taken by a fresh query after the last one deleted, so
// that no scan runs over a table it changes. The rows' BIC and name go to
// onRow. 0, or the failing SQL code (logged with its number).
int32_t deleteRows(const char* function, const std::string& pattern, long* count,
                   void (*onRow)(const std::string& bic, const std::string& name)) {
    std::string last;
    for (;;) {
        // The inner block ends the query and its statement before the delete of the same row
        // begins.
        std::string bic, name;
        {
            rdx::Statement next("SELECT SADD, FIN_INST FROM QRXCORRR WHERE SADD LIKE ? AND SADD > ? ORDER BY SADD");
            next.bindVarchar(1, pattern);
            next.bindVarchar(2, last);
            int32_t rc = next.open();
            if (rc != 0) {
                trace_msg(3564, function, rc);
                return rc;
            }
            rc = next.fetch();
            if (rc == RDX_SQL_NOT_FOUND) return 0;
            if (rc != 0) {
                trace_msg(3565, function, rc);
                return rc;
            }
            next.columnText(1, &bic);
            next.columnText(2, &name);
            next.close();
        }
        rdx::Statement del("DELETE FROM QRXCORRR WHERE SADD = ?");
        del.bindVarchar(1, bic);
        int32_t rc = rdx::current().beginWrite();
        if (rc == 0) rc = del.execute();
        // The commit comes before onRow and the count, so the report and the total name only rows
        // that are really gone.
        if (rc == 0) rc = rdx::current().commit();
        if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
            rdx::current().rollback();
            trace_msg(3562, function, rc);
            return rc;
        }
        // A row that was removed elsewhere between the query and the delete gives
        // RDX_SQL_NOT_FOUND; it is neither reported nor counted.
        if (rc == 0) {
            if (onRow != nullptr) onRow(bic, name);
            ++*count;
        }
        // Set even when the delete found nothing. The next query asks for a greater BIC, so the
        // loop moves on and cannot meet the same row twice.
        last = bic;
    }
}

// A bulk delete would write into the report of the import that runs.
bool reportBusy() {
    if (!ImportRunning()) return false;
    gk_beep();
    return true;
}

void DeleteAll() {
    // The running import is tested first, so the operator isn't asked about a delete that can't
    // start.
    if (reportBusy() || ask_msg(3569) != 0) return;
    if (openReport(CMD_DELETE_ALL) != 0) return;
    long count = 0;
    // The pattern % takes every BIC. With no onRow the report gets no line for each row, only the
    // count in its summary.
    const int32_t rc = deleteRows("bic_DeleteSQLTable", "%", &count, nullptr);
    if (rc != 0)
        ErrorEvent(3511);
    else
        g.skipLoading = true;
    ReportSummary s;
    // count may be above 0 even after an error, since each row was committed by itself; the
    // summary and the log entry below state what was deleted up to then.
    s.deleted = count;
    closeReport(s);
    if (count > 0) logDeleted("qrxcbeu", "bic_xvt_Menu_DeleteAll", count);
    // The list is not filled here but at the next timer event in MainHandler, which also sets
    // skipLoading back.
    g.refreshPending = true;
}

// Counts the reported rows over all literals of one run, because onRow is a plain function pointer
// and can't carry state. DeleteSelective sets it to 0 before each run.
long selectiveCount = 0;

void reportDeleted(const std::string& bic, const std::string& name) {
    // The buffer is written every 79 lines.
    if (selectiveCount > 0 && selectiveCount % 79 == 0) flushReport();
    ReportLine(&g.report, "DELETED   ", bic.c_str(), name);
    ++selectiveCount;
}

void DeleteSelective() {
    if (reportBusy()) return;
    if (g.group == 0) {
        if (!SelectGroupDialog()) return;
        // The dialog can be confirmed without a group being chosen, so the group is tested again
        // before the question names it.
        if (g.group == 0) {
            InfoEvent(3584);
            return;
        }
    }
    if (qrx_xvt_dm_post_ask("Yes", "No", nullptr,
                            "Do you really want to delete the records matching\nthe literal(s) in literal group \"%s\"?",
                            g.groupName.c_str()) != 0)
        return;
    // LitSort works on a copy, which leaves the literals held in g.groupLiterals as they are.
    std::vector<std::string> literals = g.groupLiterals;
    LitSort(&literals);
    if (openReport(CMD_DELETE_SELECTIVE) != 0) return;
    long count = 0;
    selectiveCount = 0;
    int32_t rc = 0;
    // A short literal is a prefix: DEUT becomes DEUT%, while one of 11 characters must match the
    // whole BIC. If two literals overlap, as DEUT and DEUTDE do, the rows go with the first and
    // the second finds none, so no row is counted twice.
    for (const std::string& literal : literals) {
        // The literal holds letters and digits only, so it adds no wildcard.
        const std::string pattern = literal.size() < 11 ? literal + "%" : literal;
        long deleted = 0;
        rc = deleteRows("delete_selected", pattern, &deleted, reportDeleted);
        count += deleted;
        QRXProgTrace("     ", 1, kProgram, "delete_selected", "", rc, 0, __FILE__, __LINE__,
                     bicMessage(3564, rc).c_str());
        // The remaining literals are skipped after an error, but the rows already deleted stay
        // deleted, and the report and log below still record them.
        if (rc != 0) break;
    }
    if (rc != 0)
        ErrorEvent(3511);
    else
        InfoEvent(3585, count);
    flushReport();
    ReportSummary s;
    s.deleted = count;
    closeReport(s);
    if (count > 0) logDeleted("qrxcb05", "bic_xvt_Menu_DeleteSel", count);
    g.refreshPending = true;
}

// --- Windows ---

void switchOption(long command) {
    if (command == CMD_REPORT) g.report.on = !g.report.on;
    if (command == CMD_AUTODELETE) g.autodelete = !g.autodelete;
    gk_menu_set_checked(g.main, CMD_REPORT, g.report.on);
    gk_menu_set_checked(g.main, CMD_AUTODELETE, g.autodelete);
    gk_menu_update(g.main);
}

long ListHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
    case GK_E_CREATE:
        L.font = gk_font_create("01\\courier\\0\\10\\");
        gk_help_set_assoc(win, 1000, true);
        break;
    case GK_E_UPDATE: drawList(win); break;
    case GK_E_SIZE:
        // g.list is still 0 while the window is being created, so a size event from that time is
        // passed over; FillList computes the view later.
        if (g.list != 0) {
            computeView();
            setScrollBar();
        }
        break;
    case GK_E_CONTROL:
        if (ev->ctlId != CTL_SCROLL) break;
        switch (ev->action) {
        case GK_CA_LINE_UP: scrollTo(L.top - 1); break;
        case GK_CA_LINE_DOWN: scrollTo(L.top + 1); break;
        case GK_CA_PAGE_UP: scrollTo(L.top - L.visible); break;
        case GK_CA_PAGE_DOWN: scrollTo(L.top + L.visible); break;
        case GK_CA_THUMB:
            scrollTo(static_cast<int>(static_cast<long>(ev->position) * static_cast<long>(L.lines.size()) / kScrollRange));
            break;
        default: break;
        }
        break;
    case GK_E_MOUSE_DOWN:
    case GK_E_MOUSE_DBL: {
        const int line = L.top + ev->y / L.lineHeight;
        if (line >= static_cast<int>(L.lines.size())) break;
        if (ev->type == GK_E_MOUSE_DBL) {
            L.selected = line;
            gk_win_invalidate(win);
            Details();
        } else {
            // A single click on the selected line clears the selection; the double click above
            // sets it outright, because Details needs a selected line.
            L.selected = L.selected == line ? -1 : line;
            gk_win_invalidate(win);
        }
        break;
    }
    case GK_E_CHAR:
        switch (ev->key) {
        case GK_K_ENTER: if (L.selected >= 0) Details(); break;
        case ' ':
            if (L.selected >= 0) {
                L.selected = -1;
                gk_win_invalidate(win);
            } else if (!L.lines.empty()) {
                selectLine(L.top);
            }
            break;
        case GK_K_UP: if (L.selected > 0) selectLine(L.selected - 1); break;
        // With nothing selected this asks for line -1 + 1 = 0, so the first press selects the
        // first line.
        case GK_K_DOWN: selectLine(L.selected + 1); break;
        case GK_K_PGUP: scrollTo(L.top - L.visible); break;
        case GK_K_PGDN: scrollTo(L.top + L.visible); break;
        default: break;
        }
        break;
    case GK_E_DESTROY:
        if (L.font != 0) gk_font_destroy(L.font);
        L.font = 0;
        break;
    default: break;
    }
    return 0;
}

// Undoes the steps of the start in reverse order. Clearing the flags makes a second call do
// nothing.
void endSession() {
    if (registered) UFMQuit(&session);
    registered = false;
    if (signedOn && QRXDSignoff() != 0) gk_dm_error("Unable to deregistrate process");
    signedOn = false;
}

}  // namespace

// The program's second (the refresh timer, the steps of an import): 1000 ms,
// unless QRX_BICMAINT_SECOND_MS sets 10 to 1000 (test instances use it so that
// each start does not wait a second for its list, nor an import a second a step).
long BicSecondMs() { return SettingMs("QRX_BICMAINT_SECOND_MS", 10, 1000, 1000); }

namespace {

// The start of window 101: false ends the program.
bool startUp(GkWin win) {
    g.main = win;
    const char* bicpro = std::getenv("BICPRO");
    // Only the presence of the variable counts; its value is not looked at.
    g.report.append = bicpro != nullptr;
    QRXUUser user;
    g.user = user.id();
    g.home = user.homeDir();
    if (!g.home.empty() && g.home.back() != '/') g.home += '/';
    ReadSearchCriteria();
    char* catalogue = nullptr;
    // The catalogue is opened only to prove that it is there, and closed again. The message for a
    // failure must be fixed text, since it can't come from the catalogue.
    if (QRXOpenMessageCat("msgcatmain", &catalogue) != 0) {
        gk_dm_error("QRX0001P: Can not open the Message Catalog.");
        return false;
    }
    QRXCloseMessageCat(&catalogue);
    if (UFMNotifyUser(&session) != 0) {
        BicBox(true, QRXLogGetLastMsg(1));
        return false;
    }
    registered = true;
    UFMSetUserData(session);
    // UFMCheckRight gives 0 when the user holds the right. The flags are kept for the rest of the
    // run, and setMenus uses mayDelete later.
    g.mayImport = UFMCheckRight(301, &session) == 0;
    g.mayDelete = UFMCheckRight(302, &session) == 0;
    g.mayCreate = UFMCheckRight(303, &session) == 0;
    if (!g.mayImport && !g.mayDelete && !g.mayCreate) {
        ErrorEvent(4024);
        return false;
    }
    // Only the items that depend on a right alone are set here. The delete items also need
    // matching rows and are left to setMenus.
    gk_menu_set_enabled(win, CMD_NEW, g.mayCreate);
    gk_menu_set_enabled(win, CMD_IMPORT_ALL, g.mayImport);
    gk_menu_set_enabled(win, CMD_IMPORT_SELECTIVE, g.mayImport);
    const bool options = g.mayImport || g.mayDelete;
    for (long id : {long(MENU_OPTIONS), long(MENU_SETTINGS), long(CMD_REPORT), long(CMD_REPORT_FILE)})
        gk_menu_set_enabled(win, id, options);
    gk_menu_set_enabled(win, CMD_AUTODELETE, g.mayImport);
    gk_menu_update(win);
    // The instance's environment: its directory from the daemon, then its
    // database environment.
    const char* envDir = QRXDQueryText(QRXD_QU_ENV_DIRECTORY);
    if (envDir == nullptr || envDir[0] == '\0') {
        trace_msg(4041, "E_CREATE", static_cast<int>(qrxdapi_reason));
        ErrorEvent(3566);
        return false;
    }
    if (const int rc = qrx_Environment(); rc != 0) {
        const std::string code = "qrx_Environment() returned " + std::to_string(rc);
        trace_msg(4043, "E_CREATE", code.c_str());
        ErrorEvent(3566);
        return false;
    }
    g.report.path = user.homeDir()[0] != '\0' ? ReportDefaultPath(g.home) : std::string(".");
    if (long rc = SqlConnectToDBs("QRXCNTRL", nullptr); rc != 0) {
        // The temporary string lives until the call has returned, so the pointer taken from it
        // stays valid.
        ErrorEvent(4001, std::to_string(rc).c_str());
        return false;
    }
    // From here on endRun has to disconnect; without this flag it would also try after a start
    // that failed earlier.
    g.connected = true;
    gk_vobj_set_title(win, kTitle);
    long heading = gk_font_create("01\\courier\\0\\11\\");
    gk_ctl_set_font(gk_win_get_ctl(win, CTL_HEAD1), heading);
    gk_ctl_set_font(gk_win_get_ctl(win, CTL_HEAD2), heading);
    g.list = gk_win_create_res(WIN_LIST, win, ListHandler, 0);
    if (g.list == 0) {
        gk_dm_error("Can't open window");
        return false;
    }
    // The first fill goes through the same timer path as a later refresh, so the window is up
    // before the database is read.
    g.refreshPending = true;
    g.refreshTimer = gk_timer_create(win, BicSecondMs());
    return true;
}

void endRun() {
    // Also runs after a start that broke off, so each part tests for itself whether there is
    // something to save or release.
    if (g.searchPathKnown && !WriteSearchCriteria()) ErrorEvent(4311);
    if (g.refreshTimer != 0) gk_timer_kill(g.refreshTimer);
    g.refreshTimer = 0;
    if (g.connected) {
        // The cast is needed because a variadic argument keeps its own type: the message gets an
        // int, as with the other numeric codes.
        if (long rc = SqlDisconnectFromDBs("QRXCNTRL", nullptr); rc != 0) ErrorEvent(4081, static_cast<int>(rc));
        g.connected = false;
    }
}

long MainHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(win, 1000, true);
        const long topics[][2] = {{CMD_NEW, 1020}, {CMD_IMPORT_ALL, 1070}, {CMD_IMPORT_SELECTIVE, 1070},
                                  {CMD_DELETE_ALL, 1080}, {CMD_DELETE_SELECTIVE, 1080}, {CMD_DELETE, 1080},
                                  {CMD_DETAILS, 1010}, {CMD_FIND, 1030}, {CMD_LITERALS, 1040},
                                  {CMD_REPORT, 1050}, {CMD_AUTODELETE, 1050}, {CMD_REPORT_FILE, 1060}};
        for (const auto& t : topics) gk_help_set_menu_assoc(win, t[0], t[1]);
        if (!startUp(win)) gk_app_destroy();
        break;
    }
    case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); break;
    case GK_E_TIMER:
        if (g.refreshPending) {
            // Cleared before the fill, so a refresh requested while it runs is kept for the next
            // timer event.
            g.refreshPending = false;
            // The timer stands still while the list is filled and starts again afterwards, so no
            // event can come due during a slow query and start a second fill.
            gk_timer_kill(g.refreshTimer);
            FillList();
            if (!L.lines.empty()) selectLine(0);
            g.refreshTimer = gk_timer_create(win, BicSecondMs());
            g.skipLoading = false;
        }
        break;
    case GK_E_COMMAND:
        g.command = ev->command;
        switch (ev->command) {
        case CMD_DELETE: Delete(); break;
        case CMD_DELETE_ALL: DeleteAll(); break;
        case CMD_DELETE_SELECTIVE: DeleteSelective(); break;
        case CMD_DETAILS: if (L.selected >= 0) Details(); break;
        case CMD_FIND: FindDialog(); break;
        case CMD_LITERALS: SelectGroupDialog(); break;
        case CMD_REPORT:
        case CMD_AUTODELETE: switchOption(ev->command); break;
        case CMD_REPORT_FILE: ReportFileDialog(); break;
        case CMD_IMPORT_ALL:
        case CMD_IMPORT_SELECTIVE: ImportCommand(ev->command); break;
        case CMD_NEW: DetailsWindow(nullptr); break;
        default: break;
        }
        break;
    case GK_E_CLOSE:
        // Not while a correspondent's details are open.
        if (!DetailsOpen()) gk_app_destroy();
        break;
    case GK_E_DESTROY:
        endRun();
        g.main = g.list = 0;
        break;
    default: break;
    }
    return 0;
}

long TaskHandler(GkWin task, GkEvent* ev) {
    switch (ev->type) {
    case GK_E_CREATE:
        qrx_XVT_OpenHelpFile();
        // The sign-on comes first, since startUp asks the daemon for the environment directory;
        // without it no window is opened.
        if (QRXDOpen() != 0 || QRXDSignon(kProgram) != 0) {
            gk_dm_error(ucaQRXDErrorMessage);
            gk_app_destroy();
            break;
        }
        signedOn = true;
        // When startUp failed it has already shown its reason and ended the application, so this
        // message is left for a window that could not be created.
        if (gk_win_create_res(WIN_MAIN, task, MainHandler, 0) == 0 && !gk_app_ending()) {
            gk_dm_error("Can't open window");
            gk_app_destroy();
        }
        break;
    case GK_E_CLOSE: gk_app_destroy(); break;
    case GK_E_QUIT:
        // A query only asks whether the program may end and is always granted here; the actual
        // quit then destroys the application.
        if (ev->query)
            gk_app_allow_quit();
        else
            gk_app_destroy();
        break;
    case GK_E_DESTROY:
        gk_help_close_file(gk_get_attr(GK_ATTR_HELP_HANDLE));
        // Runs at the end of the task, whether the start succeeded or not; the flags decide what
        // is left to sign off.
        endSession();
        break;
    default: break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    GkAppConfig config;
    config.menuBarId = 1000;
    config.baseName = kProgram;
    config.appName = config.taskTitle = kTitle;
    config.resources = gk_program_resources;
    config.usage =
        "usage: bicmaint\n"
        "The correspondent maintenance: lists the correspondents of the control database,\n"
        "finds, deletes and keeps literal groups, and reports bulk deletes (default file\n"
        "bic.pro in the home directory; BICPRO set: reports are appended). Needs one of the\n"
        "rights 301, 302 and 303. Runs in a process of a ZIBOL instance and takes no\n"
        "arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen.\n";
    return gk_app_create(argc, argv, &config, TaskHandler, 0);
}
