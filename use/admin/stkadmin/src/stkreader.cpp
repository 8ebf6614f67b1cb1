// Dialogs 103 "Generate", 104 "Install" and 105 "Activate": the STK commands of
// a secure card reader. Before each command the reader on the line must be
// the one chosen; the line is opened for the check and again for the command.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/readerlist.h"
#include "guicommon/zovframe.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "readrapi/readrapi.h"
#include "stkadmin.h"
#include "usereqs/readercmds.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"

namespace {

const char kSource[] = "tpzctstk";
constexpr int kList = 6;

// The controls of the reader's data in a dialog.
struct Fields {
    // Control ids of the three read-only fields. They differ by dialog because 105 has one more
    // control ahead of them, the fixed reader name with id 7.
    int number, type, location;
};
constexpr Fields k103{8, 10, 12};
constexpr Fields k105{9, 11, 13};

// Dialogs 103 and 104 share one numbering, so every id other than 105 gets k103.
Fields fieldsOf(int resId) { return resId == 105 ? k105 : k103; }

// Builds the trace format in two steps: "%%d" survives the snprintf as "%d". For call "upd_rdr"
// the format becomes "%d, function 'upd_rdr'", and stkTraceSql gets the code to go with it.
void trace(const char* function, long code, const char* call) {
    char format[64];
    std::snprintf(format, sizeof format, "%%d, function '%s'", call);
    stkTraceSql(kSource, function, code, format);
}

// Reads at most n characters of a control's title. The buffer has 64 bytes and n + 1 is passed as
// its size, so n must stay below 64; the callers use 6 and 40.
std::string text(GkWin dlg, int ctl, int n) {
    char buf[64] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, ctl), buf, n + 1);
    return buf;
}

// For fixed-width table fields, which need not end in a null: strnlen stops at the field's width
// n, then trailing blanks go. "RDRONE  " with n = 8 gives "RDRONE".
std::string trimmed(const char* field, size_t n) {
    std::string s(field, strnlen(field, n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The line to one reader: close_cr follows every init_cr, a failed one too.
struct Line {
    rdr_tab1_s row{};
    bool open = false;
    uint16_t port() const { return static_cast<uint16_t>(row.com_port); }
    short openIt(char* errorText) {
        // Set before the call, not after it, so that closeIt also runs close_cr when init_cr_row
        // fails.
        open = true;
        return init_cr_row(row, errorText);
    }
    void closeIt() {
        if (!open) return;
        // Cleared first, so a later closeIt or the destructor does nothing. The object can be
        // opened again afterwards, which the commands do after checkReader.
        open = false;
        // The close gets a buffer of its own so that it cannot overwrite the error text of the
        // command before it.
        char ignored[CR_ERROR_TEXT_SIZE];
        close_cr(0, port(), ignored);
    }
    ~Line() { closeIt(); }
};

// The dialog disabled, with the busy cursor, while the reader works.
struct Busy {
    // Works by scope: every return of a command function enables the dialog again. Declare it
    // before the Line, as the command functions do, since destruction runs in reverse and the line
    // is then closed before the dialog accepts input.
    explicit Busy(GkWin d) : dlg(d) {
        gk_vobj_set_enabled(dlg, false);
        gk_set_busy();
    }
    ~Busy() { gk_vobj_set_enabled(dlg, true); }
    GkWin dlg;
};

// Joins the two ways a command can fail. A nonzero *rc from the call itself is kept with its text;
// only when it is 0 is the status in the reply examined, and get_error's result replaces it. The
// reply must begin with the layout of resp00_s. True means that both were good.
bool judged(const void* reply, short* rc, char* errorText) {
    if (*rc == 0) *rc = get_error(static_cast<const resp00_s*>(reply), 0, errorText);
    return *rc == 0;
}

}  // namespace

// The secure card readers into the list: 0, 4 none, 8 database error.
short FnFillNickCB(GkWin dlg, int listId) {
    QRXFuncTrace ft("", "FnFillNickCB", kSource, __LINE__);
    return zov_fill_reader_names(gk_win_get_ctl(dlg, listId), true,
                                 [](const char* call, long code) { trace("FnFillNickCB", code, call); });
}

// The chosen reader's number, type and location into the fields: 0, or 8.
short FnSelectSCR(GkWin dlg, int listId, int numberId, int typeId, int locationId) {
    QRXFuncTrace ft("", "FnSelectSCR", kSource, __LINE__);
    char chosen[513] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, listId), chosen, sizeof chosen);
    rdr_tab1_s row{};
    std::memset(row.rdr_name, ' ', sizeof row.rdr_name);
    // The name is the table key, 8 characters filled with blanks: "RDRONE" is looked up as "RDRONE
    // ". The limit of 8 keeps a longer list text from running past it.
    std::memcpy(row.rdr_name, chosen, strnlen(chosen, 8));
    if (const long sql = get_rdr_1(&row); sql != 0) {
        trace("FnSelectSCR", sql, "get_rdr_1");
        // term_rdr follows the read on both paths. On an error the function returns before it
        // touches the fields, so they keep what they showed.
        term_rdr();
        return 8;
    }
    gk_vobj_set_title(gk_win_get_ctl(dlg, numberId), trimmed(row.rdr_no, 6).c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, typeId), trimmed(row.rdr_type, 3).c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, locationId), trimmed(row.rdr_descr, 40).c_str());
    term_rdr();
    return 0;
}

// Writes exactly 6 characters and no terminating null, because the target is a fixed-width table
// field. The date is in UTC: 5 March 2031 gives "050331".
void FnGetDateDDMMYY(char* date) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char s[40];
    std::snprintf(s, sizeof s, "%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
    std::memcpy(date, s, 6);
}

namespace {

// The check before a command: the row of the number shown, and the reader on
// the line is that one. 0, or the result with errorText set.
short checkReader(GkWin dlg, int numberId, const char* function, Line& line, char* errorText) {
    errorText[0] = '\0';
    const std::string number = text(dlg, numberId, 6);
    // The number comes from the dialog's field, not from the list, so the check also works in
    // dialog 105 with its fixed reader. Blanks fill the key if the number is shorter than 6
    // characters.
    std::memset(line.row.rdr_no, ' ', sizeof line.row.rdr_no);
    std::memcpy(line.row.rdr_no, number.data(), number.size());
    const long sql = get_rdr_no_1(&line.row);
    term_rdr();
    if (sql != 0) {
        trace(function, sql, "get_rdr_no_1");
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Database access error");
        return 500;
    }
    // The row just read supplies the port. It stays in line.row, so the caller can open the same
    // line again for its command. A failed open returns the driver's own code and text.
    if (const short rc = line.openIt(errorText); rc != 0) return rc;
    resp10_s info{};
    const short rc = req_rdr_inf(&info, line.port(), 0, errorText);
    line.closeIt();
    if (rc != 0) {
        // The reader's own message stays in front and this text is added behind it, within what is
        // left of the buffer.
        const size_t n = std::strlen(errorText);
        std::snprintf(errorText + n, CR_ERROR_TEXT_SIZE - n, " - card reader could not be checked.");
        return 500;
    }
    // Compares all 6 characters of the identification reported with the number in the row. A
    // reader that answers but is another one gives 100, while a failed query gives 500.
    if (std::memcmp(info.head.ident, line.row.rdr_no, 6) != 0) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "The selected card reader is not connected to the workstation.");
        return 100;
    }
    return 0;
}

short FnDoGenerate(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoGenerate", kSource, __LINE__);
    Busy busy(dlg);
    Line line;
    if (const short rc = checkReader(dlg, k103.number, "FnDoGenerate", line, errorText); rc != 0) return rc;
    if (const short rc = line.openIt(errorText); rc != 0) return rc;
    resp11_s card{};
    char cardText[CR_ERROR_TEXT_SIZE] = {};
    // The card is read before the generation, on the same opened line. Its result and text are
    // kept apart from rc and errorText, because a missing card does not stop the generation; it
    // only shortens the user log entry.
    short cardRc = req_icc_inf(&card, line.port(), 0, cardText);
    judged(&card, &cardRc, cardText);
    resp57_s reply{};
    short rc = stk_gen(&reply, line.port(), 0, errorText);
    line.closeIt();
    // Shown after the line is closed, so the reader's port is not held while the box waits for the
    // user.
    if (cardRc != 0)
        gk_dm_error("ICC information could not be read.\nNo ICC information will be written to the ZIBOL/OKV "
                    "Audit-Log database");
    if (!judged(&reply, &rc, errorText)) {
        char insert[16];
        std::snprintf(insert, sizeof insert, "%d", rc);
        // Message 3121 covers both a failed call and an error status in the reply, as judged has
        // merged them into rc. Failures of checkReader returned earlier and do not get here.
        FnPLogMessage(3121, 1, const_cast<char*>(kSource), const_cast<char*>("FnDoGenerate"), 12, rc, insert);
        return rc;
    }
    char log[64] = "Generated STK";
    if (cardRc == 0) {
        std::snprintf(log, sizeof log, "Generated STK with ICC %s", reader_card_number(card.number).c_str());
    }
    userlog(124, "TPZSTK", "stk_gen", zov_user_id(), log);
    return 0;
}

short FnDoInstall(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoInstall", kSource, __LINE__);
    Busy busy(dlg);
    Line line;
    if (const short rc = checkReader(dlg, k103.number, "FnDoInstall", line, errorText); rc != 0) return rc;
    if (const short rc = line.openIt(errorText); rc != 0) return rc;
    resp58_s reply{};
    short rc = stk_inst(&reply, line.port(), 0, errorText);
    line.closeIt();
    if (!judged(&reply, &rc, errorText)) return rc;
    char log[64];
    // rdr_no is a 6-character field without a terminating null, hence the precision in "%.6s".
    std::snprintf(log, sizeof log, "Installed STK on card reader %.6s", line.row.rdr_no);
    userlog(126, "TPZSTK", "stk_inst", zov_user_id(), log);
    return 0;
}

short FnDoActivate(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoActivate", kSource, __LINE__);
    Busy busy(dlg);
    Line line;
    if (const short rc = checkReader(dlg, k105.number, "FnDoActivate", line, errorText); rc != 0) return rc;
    use_tab1_s params{};
    if (const long sql = get_tab1_1(&params); sql != 0) {
        trace("FnDoActivate", sql, "get_tab1_1");
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Database access error");
        return 500;
    }
    char kcv[9] = {};
    // Eight characters without a null in the row; the ninth byte of kcv, zero from its
    // initialisation, ends the string for stk_act.
    std::memcpy(kcv, params.stk_kcv, 8);
    // Only the check value is needed from here on, so the stored STK is wiped from the local row
    // before the reader is opened.
    explicit_bzero(params.stk, sizeof params.stk);
    if (const short rc = line.openIt(errorText); rc != 0) return rc;
    resp59_s reply{};
    short rc = stk_act(kcv, &reply, line.port(), 0, errorText);
    line.closeIt();
    if (!judged(&reply, &rc, errorText)) {
        char insert[16];
        std::snprintf(insert, sizeof insert, "%d", rc);
        FnPLogMessage(3123, 1, const_cast<char*>(kSource), const_cast<char*>("FnDoActivate"), 12, rc, insert);
        return rc;
    }
    userlog(122, "TPZSTK", "stk_act", zov_user_id(), "Activated STK");
    // The activation date on the reader's row; a failure here is shown, the
    // activation itself is done.
    rdr_tab1_s row = line.row;
    // The row is read again for update, the date is set and the row is written back; term_upd_rdr
    // ends the access whether or not these steps succeeded. Box 4003 does not change the result 0.
    long sql = get_upd_rdr(&row);
    if (sql == 0) {
        FnGetDateDDMMYY(row.rdr_ref_4);
        sql = upd_rdr(&row);
        if (sql != 0) trace("FnDoActivate", sql, "upd_rdr");
    } else {
        trace("FnDoActivate", sql, "get_upd_rdr");
    }
    term_upd_rdr();
    if (sql != 0) FnPopupMsg(TPZ_MSG_ERROR, 4003, nullptr);
    return 0;
}

// Create of 103, 104 and 105 from the menu: the list and the first reader;
// false when the dialog was closed.
bool fillReaders(GkWin dlg, int resId) {
    const Fields f = fieldsOf(resId);
    const short listed = FnFillNickCB(dlg, kList);
    if (listed != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, listed == 4 ? 3204 : 4003, nullptr);
        gk_vobj_destroy(dlg);
        return false;
    }
    if (FnSelectSCR(dlg, kList, f.number, f.type, f.location) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 4003, nullptr);
        gk_vobj_destroy(dlg);
        return false;
    }
    return true;
}

void helpTopics(GkWin dlg, long topic, std::initializer_list<int> controls) {
    gk_help_set_assoc(dlg, topic, true);
    for (int id : controls) gk_help_set_assoc(gk_win_get_ctl(dlg, id), topic, false);
}

// What the three dialogs share: the list, the read-only fields, Cancel, Help.
// True when the event was handled.
bool commonEvent(GkWin dlg, GkEvent* ev, int resId) {
    const Fields f = fieldsOf(resId);
    if (ev->type == GK_E_CLOSE) {
        gk_vobj_destroy(dlg);
        return true;
    }
    if (ev->type != GK_E_CONTROL) return false;
    if (ev->ctlId == kList && ev->action == GK_CA_SELECT) {
        if (FnSelectSCR(dlg, kList, f.number, f.type, f.location) != 0) FnPopupMsg(TPZ_MSG_ERROR, 4003, nullptr);
        return true;
    }
    // The data fields take no input: focus that lands on one of them is passed on to button 1. In
    // dialog 104 field 14 sends it back to the list instead.
    if (ev->action == GK_CA_FOCUS_IN && (ev->ctlId == f.number || ev->ctlId == f.type || ev->ctlId == f.location)) {
        gk_set_focus(gk_win_get_ctl(dlg, 1));
        return true;
    }
    if (resId == 104 && ev->action == GK_CA_FOCUS_IN && ev->ctlId == 14) {
        gk_set_focus(gk_win_get_ctl(dlg, kList));
        return true;
    }
    if (ev->action != GK_CA_CLICK) return false;
    if (ev->ctlId == 2) {
        gk_vobj_destroy(dlg);
        return true;
    }
    if (ev->ctlId == 3) {
        qrx_KVFX_DisplayTopic(dlg, ev);
        return true;
    }
    return false;
}

}  // namespace

long FnGenerateDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<stk_reader_s*>(gk_vobj_get_data(dlg));
    if (ev->type == GK_E_CREATE) {
        helpTopics(dlg, 13010, {1, 2, 3, 6});
        fillReaders(dlg, 103);
        return 0;
    }
    if (commonEvent(dlg, ev, 103)) return 0;
    if (ev->type == GK_E_CONTROL && ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
        FnPopupMsg(TPZ_MSG_NOTE, 3205, nullptr);
        char errorText[CR_ERROR_TEXT_SIZE] = {};
        // FnDoGenerate has enabled the dialog again by the time it returns, so after box 3208 the
        // user can choose another reader or retry.
        if (FnDoGenerate(dlg, errorText) != 0) {
            FnPopupMsg(TPZ_MSG_ERROR, 3208, errorText);
            return 0;
        }
        gk_vobj_set_visible(dlg, false);
        FnPopupMsg(TPZ_MSG_NOTE, 3209, nullptr);
        // The hand-over to dialog 109, which the menu command runs next.
        char name[16] = {};
        // Name, number and location are read from the controls while these still exist; the dialog
        // is destroyed only after data is filled.
        gk_list_get_sel_text(gk_win_get_ctl(dlg, kList), name, sizeof name);
        std::snprintf(data->name, sizeof data->name, "%.8s", name);
        std::snprintf(data->number, sizeof data->number, "%s", text(dlg, k103.number, 6).c_str());
        std::snprintf(data->location, sizeof data->location, "%s", text(dlg, k103.location, 40).c_str());
        data->origin = STK_AFTER_GENERATE;
        data->done = 1;
        gk_vobj_destroy(dlg);
    }
    return 0;
}

long FnInstallDlg(GkWin dlg, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        helpTopics(dlg, 13020, {1, 2, 3, 6});
        fillReaders(dlg, 104);
        return 0;
    }
    if (commonEvent(dlg, ev, 104)) return 0;
    if (ev->type == GK_E_CONTROL && ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
        FnPopupMsg(TPZ_MSG_NOTE, 3205, nullptr);
        char errorText[CR_ERROR_TEXT_SIZE] = {};
        if (FnDoInstall(dlg, errorText) != 0) {
            FnPopupMsg(TPZ_MSG_ERROR, 3210, errorText);
            return 0;
        }
        FnPopupMsg(TPZ_MSG_NOTE, 3211, nullptr);
        gk_vobj_destroy(dlg);
    }
    return 0;
}

long FnActivateDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<stk_reader_s*>(gk_vobj_get_data(dlg));
    if (ev->type == GK_E_CREATE) {
        helpTopics(dlg, 13030, {1, 2, 3});
        gk_help_set_assoc(gk_win_get_ctl(dlg, kList), 136, false);
        // After a generation the list is hidden and left unfilled, and the fields come from the
        // hand-over data. FnDoActivate reads the number from field 9, so it needs no distinction
        // between the two cases.
        if (data->origin == STK_AFTER_GENERATE) {
            // The reader that generated the STK, fixed.
            gk_vobj_set_visible(gk_win_get_ctl(dlg, kList), false);
            GkWin fixed = gk_win_get_ctl(dlg, 7);
            gk_vobj_set_visible(fixed, true);
            gk_vobj_set_title(fixed, data->name);
            gk_vobj_set_title(gk_win_get_ctl(dlg, k105.number), data->number);
            // A constant is enough here, since the generation dialog lists secure card readers
            // only.
            gk_vobj_set_title(gk_win_get_ctl(dlg, k105.type), "SCR");
            gk_vobj_set_title(gk_win_get_ctl(dlg, k105.location), data->location);
        } else {
            gk_vobj_set_visible(gk_win_get_ctl(dlg, 7), false);
            fillReaders(dlg, 105);
        }
        return 0;
    }
    if (commonEvent(dlg, ev, 105)) return 0;
    if (ev->type == GK_E_CONTROL && ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
        char errorText[CR_ERROR_TEXT_SIZE] = {};
        if (FnDoActivate(dlg, errorText) != 0) {
            FnPopupMsg(TPZ_MSG_ERROR, 3206, errorText);
            return 0;
        }
        FnPopupMsg(TPZ_MSG_NOTE, 3207, nullptr);
        // Set only on success. A cancelled or closed dialog leaves done as it was.
        data->done = 1;
        gk_vobj_destroy(dlg);
    }
    return 0;
}
