// The details window of one correspondent (117) with its address (118) and
// post office (120) windows and its telex (121) and extra information (113)
// dialogs: a new correspondent ("New") or a change of one ("Details"),
// written with the date, time and user of the change and a user log record.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bicmaint.h"
#include "ctltabls/btrecords.h"
#include "ctltabls/ctltabls.h"
#include "fnctrace/fnctrace.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

// Keeps one correspondent record in memory while it is edited and writes it to QRXCORRR when the
// user saves. DetailsWindow fills the shared state D and creates the main window, whose handler
// opens the sub-windows; their OK buttons copy fields into D.copy without touching the database.
// save then adds the main window's own fields, checks them and inserts or updates the row. Typed
// changes in these windows go through fieldChanged, which holds them against kRules. D must be
// filled before the window is created, and it is reset when the window is destroyed.
enum : int { WIN_DETAILS = 117, WIN_ADDRESS = 118, WIN_POB = 120, DLG_TELEX = 121, DLG_EXTRA = 113 };
enum : int {
    D_SAVE = 1, D_CANCEL = 2, D_HELP = 3, D_BIC = 6, D_NICK = 8, D_NAME1 = 10, D_CITY = 14, D_BRANCH1 = 16,
    D_SUBTYPE = 19, D_DATE = 21, D_USER = 22, D_ADDRESS = 23, D_POB = 24, D_TELEX = 25, D_EXTRA = 26,
};
// Multi-line columns hold their lines end to end in slots of this width, so the third line starts
// at offset 70. Another width would shift the lines of records already stored.
constexpr int kLine = 35;
constexpr int kActionCorrespondent = 87;
constexpr long kDetailsTopic = 1010;

// The last entry, four blanks, stands for no subtype: fillDetails selects it first, and save trims
// it to an empty string.
const char* const kSubtypes[] = {"BANK", "BEID", "BROK", "COOP", "CRES", "CSDS", "CUST", "DOME", "ETCP",
                                 "EXCH", "IMIS", "MONE", "NSFI", "NSWB", "PRXY", "PSPA", "REGI", "REPO",
                                 "SSPA", "SUPP", "TESP", "TRAD", "TRAV", "TRCO", "TRUS", "ZZZZ", "    "};

// What an edit field takes: its length and kind ('b' BIC, 'w' letters and
// digits upper-cased, 'd' digits, 'u' any text upper-cased, 't' any text).
struct Rule {
    // Control ids repeat between windows (10 is a name line in window 117, an address line in 118
    // and an answerback in 121), so a rule is identified by both numbers.
    int window, id, length;
    char kind;
};
// An edit control without an entry here is not checked at all, because fieldChanged returns when
// ruleOf finds nothing.
const Rule kRules[] = {
    {WIN_DETAILS, D_BIC, 11, 'b'}, {WIN_DETAILS, D_NICK, 8, 'w'}, {WIN_DETAILS, 10, kLine, 't'},
    {WIN_DETAILS, 11, kLine, 't'}, {WIN_DETAILS, 12, kLine, 't'}, {WIN_DETAILS, D_CITY, kLine, 't'},
    {WIN_DETAILS, 16, kLine, 't'}, {WIN_DETAILS, 17, kLine, 't'},
    {WIN_ADDRESS, 7, kLine, 't'}, {WIN_ADDRESS, 8, kLine, 't'}, {WIN_ADDRESS, 9, kLine, 't'},
    {WIN_ADDRESS, 10, kLine, 't'}, {WIN_ADDRESS, 11, kLine, 't'}, {WIN_ADDRESS, 12, kLine, 't'},
    {WIN_ADDRESS, 13, kLine, 't'}, {WIN_ADDRESS, 14, kLine, 't'}, {WIN_ADDRESS, 15, kLine, 't'},
    {WIN_POB, 7, kLine, 't'}, {WIN_POB, 8, kLine, 't'}, {WIN_POB, 9, kLine, 't'}, {WIN_POB, 10, kLine, 't'},
    {WIN_POB, 11, kLine, 't'}, {WIN_POB, 12, kLine, 't'},
    {DLG_TELEX, 9, 20, 'd'}, {DLG_TELEX, 10, 20, 'u'}, {DLG_TELEX, 11, 20, 'd'}, {DLG_TELEX, 12, 20, 'u'},
    {DLG_TELEX, 16, 2, 'd'},
    {DLG_EXTRA, 6, 60, 't'}, {DLG_EXTRA, 7, kLine, 't'},
};

// The single instance D serves the main window and its sub-windows. DetailsWindow and the destroy
// event both replace it with a fresh one, so no value carries over from one correspondent to the
// next.
struct Details {
    // Zero means that no details window is open; DetailsOpen and DetailsWindow rely on it.
    GkWin win = 0;
    bool update = false;
    bool subOpen = false;
    // The working copy: sub-windows read it when created and write it on OK, and save passes it to
    // the SQL functions. It starts zeroed for a new correspondent.
    corr_record_s copy{};
    // The last valid text of each field (window id * 1000 + control id).
    std::map<int, std::string> last;
    bool setting = false;
} D;

std::string text(GkWin win, int id) {
    char t[256] = {};
    gk_vobj_get_title(gk_win_get_ctl(win, id), t, sizeof t);
    return t;
}

void setText(GkWin win, int id, const std::string& t) {
    // fieldChanged returns while this flag is set, so a change event raised by the title call
    // itself is not checked as if the user had typed it.
    D.setting = true;
    gk_vobj_set_title(gk_win_get_ctl(win, id), t.c_str());
    D.setting = false;
    // The text set here also becomes the one to fall back to. Window 117 with control 10 gives key
    // 117010 and window 118 gives 118010, so equal control ids do not collide.
    D.last[gk_vobj_get_id(win) * 1000 + id] = t;
}

std::string rtrim(std::string s) {
    // For a string of blanks only, find_last_not_of returns npos; adding 1 wraps to 0 and the
    // whole string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void copy(char* to, size_t size, const std::string& from) {
    // Clearing the whole field first leaves no remains of a longer old value, and copying at most
    // size - 1 characters keeps the terminating zero. Longer text is cut without notice.
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(from.size(), size - 1));
}

// Line i of a field of 35-character lines, without trailing blanks.
std::string lineOf(const char* field, int i) {
    const std::string f = field;
    return static_cast<size_t>(i * kLine) < f.size() ? rtrim(f.substr(static_cast<size_t>(i * kLine), kLine)) : "";
}

// Shows the lines of a field: those after the first only when the first holds text.
void showLines(GkWin win, int first, int count, const char* field) {
    const bool any = !lineOf(field, 0).empty();
    for (int i = 0; i < count; ++i) setText(win, first + i, any || i == 0 ? lineOf(field, i) : "");
}

// The lines joined, each padded to 35; empty when all are.
std::string joinLines(GkWin win, int first, int count) {
    std::string out;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        std::string l = text(win, first + i);
        any = any || !l.empty();
        l.resize(kLine, ' ');
        out += l;
    }
    return any ? out : "";
}

const Rule* ruleOf(GkWin win, int id) {
    const int window = gk_vobj_get_id(win);
    for (const Rule& r : kRules)
        if (r.window == window && r.id == id) return &r;
    return nullptr;
}

bool follows(const Rule& r, const std::string& t) {
    // An empty text passes for each kind, so a field can always be cleared. Kinds 'u' and 't' are
    // limited by length alone.
    if (static_cast<int>(t.size()) > r.length) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        // The first six characters must be letters and the rest letters or digits: "BANKDE2"
        // passes, "BANK1" is refused at its fifth character. The test works on incomplete input,
        // since it runs on each change; save checks the full length.
        if (r.kind == 'b' && !(i < 6 ? std::isalpha(c) : std::isalnum(c))) return false;
        if (r.kind == 'w' && !std::isalnum(c)) return false;
        if (r.kind == 'd' && !std::isdigit(c)) return false;
    }
    return true;
}

// Each change of an edit field is checked at once; a change that breaks the
// field's rule beeps and puts the last valid text back.
void fieldChanged(GkWin win, int id) {
    const Rule* r = ruleOf(win, id);
    if (D.setting || r == nullptr) return;
    const int key = gk_vobj_get_id(win) * 1000 + id;
    std::string t = text(win, id);
    if (!follows(*r, t)) {
        gk_beep();
        // A field that was never set has no entry yet; the map then creates an empty string, so a
        // refused first change clears the field.
        setText(win, id, D.last[key]);
        return;
    }
    if (r->kind == 'b' || r->kind == 'w' || r->kind == 'u') {
        std::string up = t;
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (up != t) {
            // setText stores the upper-cased text as the last valid one itself, so the assignment
            // at the end is not needed on this path.
            setText(win, id, up);
            return;
        }
    }
    D.last[key] = t;
}

void showTopic(GkWin win, long topic) {
    // Help buttons arrive as control events, so the help event that qrx_KVFX_DisplayTopic takes is
    // built here by hand.
    GkEvent ev;
    ev.type = GK_E_HELP;
    ev.helpObj = win;
    ev.helpTopic = topic;
    qrx_KVFX_DisplayTopic(win, &ev);
}

// "dd.mm.yyyy hh:mm" in the customization's date format of the 12 digits
// of a last change.
std::string changeText(const std::string& stamp) {
    if (stamp.size() < 12) return "";
    // These values stay in force when the system data can't be read, so the date then appears as
    // mm/dd/yyyy and the window still opens.
    char format = 'A', separator = '/';
    BTSysData sys{};
    RCODES rc{};
    const uint16_t record = 1;
    if (BTAccess(TID_SYSDATA, &sys, 0, &record, &rc) == 0) {
        format = sys.dateFormat;
        separator = sys.dateSeparator;
    } else {
        QRXProgTrace("", 2, "bicmaint", "changeText", "", 0, 0, "bicdetl", __LINE__, "Unable to get date format from BT");
    }
    const std::string yy = stamp.substr(0, 2), mm = stamp.substr(2, 2), dd = stamp.substr(4, 2);
    // Two-digit years from 80 on belong to the 1900s, the others to the 2000s. With format 'E' and
    // separator '.', "261219143005" becomes "19.12.2026 14:30"; the seconds are not shown.
    const std::string year = (std::atoi(yy.c_str()) >= 80 ? "19" : "20") + yy;
    const std::string s(1, separator);
    std::string date = format == 'E' ? dd + s + mm + s + year : format == 'S' ? year + s + mm + s + dd
                                                                               : mm + s + dd + s + year;
    return date + " " + stamp.substr(6, 2) + ":" + stamp.substr(8, 2);
}

void fillDetails(GkWin win) {
    const corr_record_s& r = D.copy;
    GkWin subtype = gk_win_get_ctl(win, D_SUBTYPE);
    for (const char* s : kSubtypes) xvt_list_add(subtype, -1, s);
    gk_list_set_sel_text(subtype, "    ", 4);
    // A new correspondent needs only the button text and the focus, since its fields are still
    // empty.
    if (!D.update) {
        gk_vobj_set_title(gk_win_get_ctl(win, D_SAVE), "Save");
        gk_set_focus(gk_win_get_ctl(win, D_BIC));
        return;
    }
    gk_vobj_set_title(gk_win_get_ctl(win, D_SAVE), "Update");
    setText(win, D_BIC, r.sadd);
    // The BIC is the key in the WHERE clause of the update, so it can't be changed for an existing
    // record.
    gk_vobj_set_enabled(gk_win_get_ctl(win, D_BIC), false);
    setText(win, D_NICK, r.nickname);
    showLines(win, D_NAME1, 3, r.fin_inst);
    showLines(win, D_BRANCH1, 2, r.branchinfo);
    setText(win, D_CITY, rtrim(r.city));
    if (r.subtype[0] != '\0') gk_list_set_sel_text(subtype, r.subtype, 4);
    const std::string stamp = r.last_update;
    gk_vobj_set_title(gk_win_get_ctl(win, D_DATE), changeText(stamp).c_str());
    // The user follows the 12 digits of the time, in up to 8 characters, which is how save builds
    // the value. A stamp without that part shows no user.
    gk_vobj_set_title(gk_win_get_ctl(win, D_USER), stamp.size() > 12 ? rtrim(stamp.substr(12, 8)).c_str() : "");
    gk_set_focus(gk_win_get_ctl(win, D_NICK));
}

// The BIC's characters: 1 to 4 letters; then "****" alone, or two letters and
// five letters, digits or '*'.
bool validBic(const std::string& bic) {
    // The indexes up to 5 are read without a length check, so the caller must pass a full BIC;
    // save does so after bringing it to 11 characters.
    for (int i = 0; i < 4; ++i)
        if (bic[i] < 'A' || bic[i] > 'Z') return false;
    // The rule for typed text in follows refuses '*', so such a BIC comes from a loaded record,
    // for example "BANK****XXX". Only positions 4 to 7 are compared; what follows them is not
    // examined.
    if (bic[4] == '*') return bic.compare(4, 4, "****") == 0;
    for (int i = 4; i < 6; ++i)
        if (!std::isalpha(static_cast<unsigned char>(bic[i]))) return false;
    for (size_t i = 6; i < bic.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(bic[i])) && bic[i] != '*') return false;
    return true;
}

// The BIC that carries the nickname: 0 found, 100 none, else the SQL code.
int32_t SqlCheckNickname(const std::string& nickname, std::string* bic) {
    rdx::Statement s("SELECT SADD FROM QRXCORRR WHERE NICKNAME = ?");
    s.bindVarchar(1, nickname);
    int32_t rc = s.open();
    if (rc != 0) {
        trace_msg(3564, "SqlCheckNickname", static_cast<int>(rc));
        return rc;
    }
    // One row is enough: save needs to know whether the nickname belongs to another BIC. Finding
    // no row is a normal answer and is not traced.
    rc = s.fetch();
    if (rc == 0) s.columnText(1, bic);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) trace_msg(3565, "SqlCheckNickname", static_cast<int>(rc));
    s.close();
    return rc;
}

// The order of these 19 columns, of the values in bindValues and of the column list in SqlAddBIC
// must stay the same. Values are bound by position, so a column moved in one place alone would
// receive another column's data.
const char kColumns[] = "NICKNAME = ?, FIN_INST = ?, BRANCHINFO = ?, CITY = ?, SUBTYPE = ?, VALUE_ADDED = ?, "
                        "EXTRA_INFO = ?, ADDRESS = ?, LOCATION = ?, COUNTRY = ?, POB_NUMBER = ?, POB_LOCATION = ?, "
                        "POB_COUNTRY = ?, TELEX_NO = ?, ANSWERBACK = ?, ALT_TELEX_NO = ?, ALT_ANSWERBACK = ?, "
                        "LAST_UPDATE = ?, TESTKEY_LINE = ?";

// The 19 values after SADD, from position first on.
void bindValues(rdx::Statement& s, int first, const corr_record_s& r) {
    // One column holds the test key flag and the two line characters together: flag 'Y' with line
    // "12" is stored as "Y12". A zero byte ends the value early, so an unset flag gives an empty
    // string.
    const char testkey[4] = {r.testkey, r.line[0], r.line[1], '\0'};
    const char* values[] = {r.nickname, r.fin_inst, r.branchinfo, r.city, r.subtype, r.value_added,
                            r.extra_info, r.address, r.location, r.country, r.pob_number, r.pob_location,
                            r.pob_country, r.telex_no, r.answerback, r.alt_telex_no, r.alt_answerback,
                            r.last_update, testkey};
    for (const char* v : values) s.bindVarchar(first++, v);
}

int32_t SqlUpdateBIC(const corr_record_s& r) {
    rdx::Statement s(std::string("UPDATE QRXCORRR SET ") + kColumns + " WHERE SADD = ?");
    bindValues(s, 1, r);
    // The 19 values take positions 1 to 19, which leaves 20 for the key. A further column in
    // kColumns moves this number.
    s.bindVarchar(20, r.sadd);
    int32_t rc = s.execute();
    if (rc != 0) {
        trace_msg(3560, "SqlUpdateBIC", static_cast<int>(rc));
        // Ends the transaction before the error is returned, so that save can leave the window
        // open for another try.
        rdx::current().rollback();
        return rc;
    }
    if ((rc = rdx::current().commit()) != 0) trace_msg(3563, "SqlUpdateBIC", static_cast<int>(rc));
    return rc;
}

int32_t SqlAddBIC(const corr_record_s& r) {
    rdx::Statement s("INSERT INTO QRXCORRR (SADD, NICKNAME, FIN_INST, BRANCHINFO, CITY, SUBTYPE, VALUE_ADDED, "
                     "EXTRA_INFO, ADDRESS, LOCATION, COUNTRY, POB_NUMBER, POB_LOCATION, POB_COUNTRY, TELEX_NO, "
                     "ANSWERBACK, ALT_TELEX_NO, ALT_ANSWERBACK, LAST_UPDATE, TESTKEY_LINE) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bindVarchar(1, r.sadd);
    bindValues(s, 2, r);
    int32_t rc = s.execute();
    // When the key already exists, the record is written as an update instead. SqlUpdateBIC
    // commits or rolls back itself, so its result is returned directly.
    if (rc == RDX_SQL_DUPLICATE_KEY) return SqlUpdateBIC(r);
    if (rc != 0) {
        trace_msg(3561, "SqlAddBIC", static_cast<int>(rc));
        rdx::current().rollback();
        return rc;
    }
    if ((rc = rdx::current().commit()) != 0) trace_msg(3563, "SqlAddBIC", static_cast<int>(rc));
    return rc;
}

void focus(GkWin win, int id) { gk_set_focus(gk_win_get_ctl(win, id)); }

void save(GkWin win) {
    QRXFuncTrace ft("", "bic_xvt_Save", "bicdetl", __LINE__);
    // Refers to D.copy, so the fields are taken over even if a check below fails. The window then
    // stays open, and the next save reads its controls again.
    corr_record_s& r = D.copy;
    std::string bic = text(win, D_BIC);
    copy(r.nickname, sizeof r.nickname, text(win, D_NICK));
    copy(r.city, sizeof r.city, text(win, D_CITY));
    char subtype[16] = "";
    gk_list_get_sel_text(gk_win_get_ctl(win, D_SUBTYPE), subtype, sizeof subtype);
    copy(r.subtype, sizeof r.subtype, rtrim(subtype));
    std::string name = joinLines(win, D_NAME1, 3);
    // A one-line name is stored without padding, "BANK A" as 6 characters instead of 105. With a
    // second or third line the padding has to stay, because it fixes where those lines begin.
    if (text(win, D_NAME1 + 1).empty() && text(win, D_NAME1 + 2).empty()) name = rtrim(name);
    copy(r.fin_inst, sizeof r.fin_inst, name);
    copy(r.branchinfo, sizeof r.branchinfo, joinLines(win, D_BRANCH1, 2));
    // An 8-character BIC means the head office, which is stored with branch "XXX": "BANKDEFF"
    // becomes "BANKDEFFXXX". After this step, a length other than 11 is an error.
    if (bic.size() == 8) bic += "XXX";
    if (bic.size() != 11) {
        ErrorEvent(3574);
        focus(win, D_BIC);
        return;
    }
    if (!validBic(bic)) {
        ErrorEvent(3575);
        focus(win, D_BIC);
        return;
    }
    copy(r.sadd, sizeof r.sadd, bic);
    if (!D.update) {
        // The lookup uses a separate record, so a row that it finds can't overwrite what the user
        // has entered in D.copy.
        corr_record_s existing{};
        copy(existing.sadd, sizeof existing.sadd, bic);
        const int16_t rc = SqlReadBIC(&existing);
        if (rc == 0) {
            ErrorEvent(3586);
            focus(win, D_BIC);
            return;
        }
        if (rc != RDX_SQL_NOT_FOUND) {
            ErrorEvent(3511);
            return;
        }
    }
    // The nickname is optional. An empty one is not looked up, since other records without a
    // nickname would otherwise count as a conflict.
    if (r.nickname[0] != '\0') {
        std::string holder;
        const int32_t rc = SqlCheckNickname(r.nickname, &holder);
        if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
            ErrorEvent(3511);
            return;
        }
        // Finding the nickname on this same BIC is no conflict; without the comparison, an
        // existing correspondent could not be saved with its nickname unchanged.
        if (rc == 0 && rtrim(holder) != bic) {
            ErrorEvent(3573);
            focus(win, D_NICK);
            return;
        }
    }
    if (r.city[0] == '\0') {
        ErrorEvent(3576, "City");
        focus(win, D_CITY);
        return;
    }
    if (r.fin_inst[0] == '\0') {
        ErrorEvent(3576, "Bank name");
        focus(win, D_NAME1);
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[64];
    // Twelve digits, yymmddhhmmss, and then at most 8 characters of the user. changeText and
    // fillDetails cut the value at these fixed offsets.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d%.8s", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, g.user.c_str());
    copy(r.last_update, sizeof r.last_update, stamp);
    const int32_t rc = D.update ? SqlUpdateBIC(r) : SqlAddBIC(r);
    if (rc != 0) {
        ErrorEvent(3511);
        return;
    }
    const std::string log = std::string(D.update ? "UPD CORR: Updated Correspondent record. "
                                                 : "ADD CORR: Added correspondent record. ") + "BIC: " + bic;
    // The record is already committed here, so a failure to write the user log is traced and does
    // not stop the save.
    if (userlog(kActionCorrespondent, "bicmaint", D.update ? "SqlUpdateBIC" : "SqlAddBIC", g.user.c_str(),
                log.c_str()) != 0)
        trace_msg(4304, D.update ? "SqlUpdateBIC" : "SqlAddBIC");
    g.refreshPending = true;
    // Destroying the window comes last: its destroy event resets D, and with it the record that r
    // refers to.
    gk_vobj_destroy(win);
}

// --- The sub-windows ----------------------------------------------------------

void subOpened() {
    // The main window is disabled as long as a sub-window is open, so that save can't run while
    // the user is still editing part of the record.
    D.subOpen = true;
    gk_vobj_set_enabled(D.win, false);
}

void subClosed() {
    D.subOpen = false;
    // The main window may be gone already, in which case D has been reset and win is 0; enabling
    // it is then skipped.
    if (D.win != 0 && gk_vobj_exists(D.win)) {
        gk_vobj_set_enabled(D.win, true);
        gk_set_focus(D.win);
    }
}

long AddressHandler(GkWin win, GkEvent* ev) {
    corr_record_s& r = D.copy;
    // One handler serves both windows, which differ in their controls and record fields. Each
    // group of lines starts at the id passed to showLines, and the same id and count must be used
    // with joinLines on OK.
    const bool pob = gk_vobj_get_id(win) == WIN_POB;
    switch (ev->type) {
        case GK_E_CREATE:
            if (pob) {
                setText(win, 7, rtrim(r.pob_number));
                showLines(win, 8, 3, r.pob_location);
                showLines(win, 11, 2, r.pob_country);
            } else {
                showLines(win, 7, 4, r.address);
                showLines(win, 11, 3, r.location);
                showLines(win, 14, 2, r.country);
            }
            focus(win, 7);
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlType == GK_CTL_EDIT && ev->action == GK_CA_CHANGE) fieldChanged(win, ev->ctlId);
            if (ev->ctlId == 1) {
                if (pob) {
                    // OK changes only the copy in memory. The database follows when the main
                    // window is saved, and cancelling that window drops these changes too.
                    copy(r.pob_number, sizeof r.pob_number, text(win, 7));
                    copy(r.pob_location, sizeof r.pob_location, joinLines(win, 8, 3));
                    copy(r.pob_country, sizeof r.pob_country, joinLines(win, 11, 2));
                } else {
                    copy(r.address, sizeof r.address, joinLines(win, 7, 4));
                    copy(r.location, sizeof r.location, joinLines(win, 11, 3));
                    copy(r.country, sizeof r.country, joinLines(win, 14, 2));
                }
                gk_vobj_destroy(win);
            }
            if (ev->ctlId == 2) gk_vobj_destroy(win);
            if (ev->ctlId == 3) showTopic(win, kDetailsTopic);
            return 0;
        case GK_E_CHAR:
            if (ev->key == GK_K_ESC) gk_vobj_destroy(win);
            if (ev->key == GK_K_ENTER) {
                // Enter is sent on as a click on control 1, so that both ways of confirming run
                // the same code.
                GkEvent ok;
                ok.type = GK_E_CONTROL;
                ok.ctlId = 1;
                ok.ctlType = GK_CTL_BUTTON;
                gk_dispatch_event(win, &ok);
            }
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(win); return 0;
        // Each way of closing ends here, so OK, Cancel, Esc and the close box all enable the main
        // window again.
        case GK_E_DESTROY: subClosed(); return 0;
        default: return 0;
    }
}

// An answerback with a '*' is that one '*' and blanks: false for any other use.
bool answerbackOk(char* field, size_t size) {
    const std::string t = field;
    if (t.find('*') == std::string::npos) return true;
    // "*  " is accepted and shortened to "*", while "A*" and "**" are refused. A text without '*'
    // has already been accepted unchanged above.
    if (t.find_first_not_of("* ") != std::string::npos || t.find('*') != t.rfind('*')) return false;
    copy(field, size, "*");
    return true;
}

long TelexHandler(GkWin dlg, GkEvent* ev) {
    corr_record_s& r = D.copy;
    switch (ev->type) {
        case GK_E_CREATE: {
            setText(dlg, 9, r.telex_no);
            setText(dlg, 10, r.answerback);
            setText(dlg, 11, r.alt_telex_no);
            setText(dlg, 12, r.alt_answerback);
            // The length is bounded to 2 explicitly, so reading does not depend on a terminating
            // zero within those two characters.
            setText(dlg, 16, std::string(r.line, strnlen(r.line, 2)));
            const GkWin group[] = {gk_win_get_ctl(dlg, 13), gk_win_get_ctl(dlg, 14)};
            // A flag other than 'Y', including the zero of a new record, selects the second
            // button.
            gk_ctl_check_radio(group[r.testkey == 'Y' ? 0 : 1], group, 2);
            return 0;
        }
        case GK_E_CONTROL:
            if (ev->ctlType == GK_CTL_EDIT && ev->action == GK_CA_CHANGE) fieldChanged(dlg, ev->ctlId);
            if (ev->ctlId == 13 || ev->ctlId == 14) {
                const GkWin group[] = {gk_win_get_ctl(dlg, 13), gk_win_get_ctl(dlg, 14)};
                gk_ctl_check_radio(gk_win_get_ctl(dlg, ev->ctlId), group, 2);
            }
            if (ev->ctlId == 1) {
                copy(r.telex_no, sizeof r.telex_no, text(dlg, 9));
                copy(r.answerback, sizeof r.answerback, text(dlg, 10));
                copy(r.alt_telex_no, sizeof r.alt_telex_no, text(dlg, 11));
                copy(r.alt_answerback, sizeof r.alt_answerback, text(dlg, 12));
                r.testkey = gk_ctl_is_checked(gk_win_get_ctl(dlg, 13)) ? 'Y' : 'N';
                copy(r.line, sizeof r.line, text(dlg, 16));
                if (!answerbackOk(r.answerback, sizeof r.answerback) ||
                    !answerbackOk(r.alt_answerback, sizeof r.alt_answerback)) {
                    ErrorEvent(3577);
                    return 0;
                }
                gk_vobj_destroy(dlg);
            }
            if (ev->ctlId == 2) gk_vobj_destroy(dlg);
            if (ev->ctlId == 3) showTopic(dlg, kDetailsTopic);
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        default: return 0;
    }
}

long ExtraHandler(GkWin dlg, GkEvent* ev) {
    corr_record_s& r = D.copy;
    switch (ev->type) {
        case GK_E_CREATE:
            setText(dlg, 6, r.value_added);
            setText(dlg, 7, r.extra_info);
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlType == GK_CTL_EDIT && ev->action == GK_CA_CHANGE) fieldChanged(dlg, ev->ctlId);
            if (ev->ctlId == 1) {
                copy(r.value_added, sizeof r.value_added, text(dlg, 6));
                copy(r.extra_info, sizeof r.extra_info, text(dlg, 7));
                gk_vobj_destroy(dlg);
            }
            if (ev->ctlId == 2) gk_vobj_destroy(dlg);
            if (ev->ctlId == 3) showTopic(dlg, kDetailsTopic);
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        default: return 0;
    }
}

void openSub(int id) {
    // The main window is disabled before the sub-window is created, and each failure path below
    // must undo this through subClosed.
    subOpened();
    bool opened = true;
    if (id == D_ADDRESS || id == D_POB) {
        // This call returns while the window is still open, so subClosed is left to the destroy
        // event in AddressHandler.
        opened = gk_win_create_res(id == D_ADDRESS ? WIN_ADDRESS : WIN_POB, 0, AddressHandler, 0) != 0;
        if (!opened) BicBox(true, "Can't open window");
    } else {
        opened = gk_dlg_create_res(GK_MODAL, id == D_TELEX ? DLG_TELEX : DLG_EXTRA,
                                   id == D_TELEX ? TelexHandler : ExtraHandler, 0) != 0;
        if (!opened) BicBox(true, "Can't open dialog");
        // The modal call returns after the dialog has ended, or at once if it could not be opened.
        // Both cases enable the main window here, which is why the dialog handlers have no destroy
        // case.
        subClosed();
        return;
    }
    if (!opened) subClosed();
}

long DetailsHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            // Set before anything else, since subOpened and DetailsOpen depend on it. fillDetails
            // then reads D.copy and D.update, which DetailsWindow has prepared.
            D.win = win;
            gk_help_set_assoc(win, kDetailsTopic, true);
            gk_vobj_set_title(win, "Details Information");
            fillDetails(win);
            // The same control serves as "Save" and "Update", so this right governs new and
            // changed records alike.
            gk_vobj_set_enabled(gk_win_get_ctl(win, D_SAVE), g.mayCreate);
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlType == GK_CTL_EDIT && ev->action == GK_CA_CHANGE) {
                fieldChanged(win, ev->ctlId);
                return 0;
            }
            switch (ev->ctlId) {
                case D_SAVE: save(win); break;
                case D_CANCEL: gk_vobj_destroy(win); break;
                case D_HELP: showTopic(win, kDetailsTopic); break;
                case D_ADDRESS:
                case D_POB:
                case D_TELEX:
                case D_EXTRA: openSub(ev->ctlId); break;
                default: break;
            }
            return 0;
        case GK_E_CHAR:
            if (ev->key == GK_K_ESC) gk_vobj_destroy(win);
            return 0;
        case GK_E_CLOSE:
            // Not while a sub-window is open.
            if (!D.subOpen) gk_vobj_destroy(win);
            return 0;
        case GK_E_DESTROY:
            // Clearing D sets win back to 0, which lets DetailsWindow open the next correspondent.
            D = Details{};
            if (g.main != 0 && gk_vobj_exists(g.main)) {
                gk_vobj_set_enabled(g.main, true);
                gk_set_focus(g.main);
            }
            return 0;
        default: return 0;
    }
}

}  // namespace

bool DetailsOpen() { return D.win != 0; }

void DetailsWindow(const corr_record_s* record) {
    // With a window already open the call does nothing; going on would overwrite the record being
    // edited.
    if (D.win != 0) return;
    D = Details{};
    // A null record means a new correspondent. Otherwise the record is copied, so the caller's own
    // data is not changed by the editing.
    D.update = record != nullptr;
    if (record != nullptr) D.copy = *record;
    gk_vobj_set_enabled(g.main, false);
    if (gk_win_create_res(WIN_DETAILS, 0, DetailsHandler, 0) == 0) {
        // No window means no destroy event, so the main window has to be enabled here or it would
        // stay locked.
        gk_vobj_set_enabled(g.main, true);
        BicBox(true, "Can't open window");
    }
}
