// Dialog 102 "Generate new RSA Key": a card reader of the table generates a
// new RSA key pair; its row records the date and its certificates become
// archived.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/readerlist.h"
#include "guicommon/zovframe.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "rsagen.h"
#include "tpzckrsa.h"
#include "usereqs/readercmds.h"
#include "usetabls/certs.h"
#include "usetabls/readers.h"

namespace {

// Lets the operator pick a card reader by name and has it generate a new RSA key pair.
// FnGenerateDlg fills the list through FnFillNickCB, which ends in FnSelectSCR to show the number
// of the selected reader; a confirmed click on control 1 leads to FnDoGenerate. No reader row is
// kept between these steps: the list selection is the shared state, and the row is read again by
// that name. FnDoGenerate checks the connected reader's number before it asks for a key, and
// changes the database only after the reader has reported success.
const char kSource[] = "tpzckrsa";

// Code -1 from upd_rdr gives the insert "-1, function 'upd_rdr'".
void traceSql(const char* function, long code, const char* call) {
    char insert[96];
    std::snprintf(insert, sizeof insert, "%d, function '%s'", static_cast<int>(code), call);
    FnLogCatMsg(3100, 1, kSource, function, 12, static_cast<short>(code), insert);
}

// The chosen name as the 8 characters of a row.
void chosenName(GkWin dlg, rdr_tab1_s* row) {
    char chosen[513] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, 6), chosen, sizeof chosen);
    // The row field has a fixed width and no terminator, so blanks go in first: "RDR1" becomes
    // RDR1 and four blanks, and a longer name is cut after 8 characters.
    std::memset(row->rdr_name, ' ', 8);
    std::memcpy(row->rdr_name, chosen, strnlen(chosen, 8));
}

void closeLine(const rdr_tab1_s& row) {
    // The text of the close goes to a buffer of its own, so that the caller's errorText keeps the
    // reason of an earlier failure.
    char ignored[CR_ERROR_TEXT_SIZE];
    close_cr(0, static_cast<unsigned short>(row.com_port), ignored);
}

}  // namespace

void FnGetDateDDMMYY(char* date) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char s[40];
    // tm_mon counts from 0 and tm_year from 1900: 5 March 2026 has 2 and 126 and gives 050326.
    std::snprintf(s, sizeof s, "%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
    // Just six bytes are written; what follows them in the caller's field stays, which is why
    // FnDoGenerate blanks the field first.
    std::memcpy(date, s, 6);
}

short FnSelectSCR(GkWin dlg) {
    QRXFuncTrace ft("", "FnSelectSCR", kSource, __LINE__);
    rdr_tab1_s row{};
    chosenName(dlg, &row);
    if (const long sql = get_rdr_1(&row); sql != 0) {
        traceSql("FnSelectSCR", sql, "get_rdr_1");
        term_rdr();
        return 8;
    }
    // The number fills its 6 characters without a terminator, so the length is given.
    gk_vobj_set_title(gk_win_get_ctl(dlg, 8), std::string(row.rdr_no, 6).c_str());
    term_rdr();
    return 0;
}

short FnFillNickCB(GkWin dlg) {
    QRXFuncTrace ft("", "FnFillNickCB", kSource, __LINE__);
    const short rc = zov_fill_reader_names(gk_win_get_ctl(dlg, 6), false,
                                           [](const char* call, long code) { traceSql("FnFillNickCB", code, call); });
    // A list that could not be filled ends here with its code; otherwise the number of the
    // selected reader is shown at once.
    return rc != 0 ? rc : FnSelectSCR(dlg);
}

short FnDoGenerate(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoGenerate", kSource, __LINE__);
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    // The destructor enables the dialog again on each way out of the function, the early returns
    // included.
    struct Enable {
        GkWin d;
        ~Enable() { gk_vobj_set_enabled(d, true); }
    } enable{dlg};
    errorText[0] = '\0';
    rdr_tab1_s row{};
    chosenName(dlg, &row);
    if (const long sql = get_rdr_1(&row); sql != 0) {
        traceSql("FnDoGenerate", sql, "get_rdr_1");
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Error reading record from the database (no RSA key generated)");
        term_rdr();
        return static_cast<short>(sql);
    }
    term_rdr();
    const uint16_t port = static_cast<uint16_t>(row.com_port);
    if (const short rc = init_cr_row(row, errorText); rc != 0) {
        // The line is closed after a failed start too, as on the other ways out.
        closeLine(row);
        return rc;
    }
    resp10_s info{};
    short rc = req_rdr_inf(&info, port, 0, errorText);
    closeLine(row);
    if (rc != 0) {
        // The suffix is added behind the reader's own error text, within what is left of the
        // buffer.
        const size_t n = std::strlen(errorText);
        std::snprintf(errorText + n, CR_ERROR_TEXT_SIZE - n, " - card reader could not be checked.");
        return 500;
    }
    // The port alone does not tell which reader is attached, since several rows can name the same
    // port. A row with 000014 and a reply from 000013 end here with 100, before a key is
    // generated.
    if (std::memcmp(info.head.ident, row.rdr_no, 6) != 0) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "The selected card reader is not connected to the workstation.");
        return 100;
    }
    // The line was closed after the check, so it is set up again for the card and key requests.
    if (rc = init_cr_row(row, errorText); rc != 0) {
        closeLine(row);
        return rc;
    }
    resp11_s card{};
    char cardText[CR_ERROR_TEXT_SIZE] = {};
    // The card only supplies a number for the user log. Its result and text are kept apart, so a
    // missing card neither stops the generation nor ends up in errorText.
    short cardRc = req_icc_inf(&card, port, 0, cardText);
    if (cardRc == 0) cardRc = get_error(reinterpret_cast<const resp00_s*>(&card), 0, cardText);
    resp60_s reply{};
    rc = rsa_key_gen(&reply, port, 0, errorText);
    // Closed before the first message box, so the port is not held while the operator reads.
    closeLine(row);
    if (cardRc != 0) FnPostCatMsg(RSA_MSG_NOTE, 3155, nullptr);
    // The request can succeed while the reply carries an error status; both must be 0 before
    // anything is recorded.
    if (rc == 0) rc = get_error(reinterpret_cast<const resp00_s*>(&reply), 0, errorText);
    if (rc != 0) {
        char insert[16];
        std::snprintf(insert, sizeof insert, "%d", rc);
        FnLogCatMsg(3101, 1, kSource, "FnDoGenerate", 12, rc, insert);
        return rc;
    }
    char log[96];
    if (cardRc == 0)
        std::snprintf(log, sizeof log, "Generated RSA Key with ICC %s on SCR %.6s",
                      reader_card_number(card.number).c_str(), row.rdr_no);
    else
        std::snprintf(log, sizeof log, "Generated RSA Key on SCR %.6s", row.rdr_no);
    userlog(121, "TPZRSA", "rsa_key_gen", zov_user_id(), log);
    // The date and the archived certificates are recorded; a failure is traced only.
    rdr_tab1_s upd = row;
    long sql = get_upd_rdr(&upd);
    if (sql == 0) {
        // Blanks first, as the date covers only the first six characters of the field.
        std::memset(upd.rdr_ref_5, ' ', sizeof upd.rdr_ref_5);
        FnGetDateDDMMYY(upd.rdr_ref_5);
        sql = upd_rdr(&upd);
        if (sql != 0) traceSql("FnDoGenerate", sql, "upd_rdr");
    } else {
        traceSql("FnDoGenerate", sql, "get_upd_rdr");
    }
    term_upd_rdr();
    char number[7] = {};
    std::memcpy(number, row.rdr_no, 6);
    // A reader without certificates gives not found, which is no error here.
    if (const short cv = SqlInvalidateCVs(number, 5, const_cast<char*>("archived")); cv != 0 && cv != RDX_SQL_NOT_FOUND)
        traceSql("FnDoGenerate", cv, "SqlInvalidateCVs");
    // The new key exists by now, so a failed database update does not turn the result into a
    // failure.
    return 0;
}

long FnGenerateDlg(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 15010, true);
            const short rc = FnFillNickCB(dlg);
            if (rc != 0) {
                // Code 4 means that there is no reader to choose and has its own message; the rest
                // are database errors.
                FnPostCatMsg(RSA_MSG_ERROR, rc == 4 ? 3150 : 4003, nullptr);
                gk_vobj_destroy(dlg);
            }
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == 6 && ev->action == GK_CA_SELECT) {
                if (FnSelectSCR(dlg) != 0) FnPostCatMsg(RSA_MSG_ERROR, 4003, nullptr);
            } else if (ev->ctlId == 8 && ev->action == GK_CA_FOCUS_IN) {
                // Control 8 only displays the number, so the focus is passed on to control 1.
                gk_set_focus(gk_win_get_ctl(dlg, 1));
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 1) {
                char question[352] = {};
                FnGetCatMsg(3151, question, nullptr);
                // Yes is the second button and answers 1; with another answer the dialog closes
                // and the reader is not contacted.
                if (gk_dm_ask("No", "Yes", nullptr, question) != 1) {
                    gk_vobj_destroy(dlg);
                    break;
                }
                FnPostCatMsg(RSA_MSG_NOTE, 3152, nullptr);
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                if (FnDoGenerate(dlg, errorText) != 0) {
                    FnPostCatMsg(RSA_MSG_ERROR, 3153, errorText);
                    // The dialog stays open after a failure, so the operator can try again or
                    // choose another reader.
                    break;
                }
                FnPostCatMsg(RSA_MSG_NOTE, 3154, nullptr);
                gk_vobj_destroy(dlg);
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
