// The secure card reader of the chip card programs: chosen once, opened for
// each request and closed before its result is looked at.
#include "icccommon/iccreader.h"

#include <cstdio>
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icctabls/icctabls.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "usereqs/readercmds.h"
#include "usetabls/readers.h"

// Shared by all functions here that talk to the reader: the open takes the whole record, the close
// its two ports and a command its COM port. It must not change between an open and the matching
// close, or another reader would be closed.
rdr_tab1_s iccChosenReader{};

namespace {

// Hands the choice to readerDialog, which gets no parameter of its own for it. The structure is
// pointed at, not copied, so it must outlive the dialog and later calls of FnSelectSCR, which read
// its module.
const IccReaderChoice* current = nullptr;

bool isScr(const rdr_tab1_s& row) { return std::memcmp(row.rdr_type, "SCR", 3) == 0; }

// On creation fills the name list with the secure card readers and shows the first one's ID; a new
// selection only updates the ID shown. The choice itself is stored when button 1 is clicked.
long readerDialog(GkWin dlg, GkEvent* ev) {
    const IccReaderChoice& c = *current;
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, c.topic, true);
            GkWin combo = gk_win_get_ctl(dlg, c.nameCtl);
            rdr_tab1_s row{};
            row.rdr_no[0] = '0';
            long sql = get_rdr_no_GT(&row);
            // A failure of the first read, an empty table included, ends the dialog at once with
            // no reader chosen.
            if (sql != 0) {
                FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
                iccChosenReader = rdr_tab1_s{};
                term_rdr_no_GT();
                gk_vobj_destroy(dlg);
                break;
            }
            // Readers of other types are skipped; the continue still runs the loop's next read.
            for (; sql == 0; sql = getnext_rdr_no_GT(&row)) {
                if (!isScr(row)) continue;
                char name[9];
                std::snprintf(name, sizeof name, "%.8s", row.rdr_name);
                // Trailing blanks are cut for display. The lookups by name pad the text to eight
                // characters again.
                for (size_t n = std::strlen(name); n > 0 && name[n - 1] == ' '; --n) name[n - 1] = '\0';
                xvt_list_add(combo, -1, name);
            }
            // Not found is the normal end of the scan; any other code means the list may be
            // incomplete, and the operator is told.
            if (sql != RDX_SQL_NOT_FOUND) FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            term_rdr_no_GT();
            // The selection has to be set first, because FnSelectSCR reads the name from the
            // list's selected entry.
            gk_list_set_sel(combo, 0, true);
            if (FnSelectSCR(dlg, c.nameCtl, c.idCtl) != 0) {
                FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
                gk_vobj_destroy(dlg);
            }
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == c.nameCtl && ev->action == GK_CA_SELECT) {
                if (FnSelectSCR(dlg, c.nameCtl, c.idCtl) != 0) FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            } else if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                rdr_tab1_s row{};
                char name[16] = {};
                gk_list_get_sel_text(gk_win_get_ctl(dlg, c.nameCtl), name, 9);
                // The key is blank-filled without a terminator: "ABC" is looked up as "ABC" and
                // five blanks.
                std::memset(row.rdr_name, ' ', 8);
                std::memcpy(row.rdr_name, name, strnlen(name, 8));
                const long sql = get_rdr_1(&row);
                term_rdr();
                if (sql != 0) {
                    FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
                    break;
                }
                // Reached only after the record was read, so a failed lookup keeps the dialog open
                // and the earlier choice untouched.
                iccChosenReader = row;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) {
                // Leaves the whole program, unlike closing the dialog window, which only ends the
                // dialog.
                gk_app_destroy();
            } else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

}  // namespace

// The first character of the reader number decides: zero bytes, as after a reset, or a blank mean
// that none is chosen.
bool iccReaderChosen() { return iccChosenReader.rdr_no[0] != '\0' && iccChosenReader.rdr_no[0] != ' '; }

// Takes one of three ways by the number of secure card readers: none clears the choice and shows a
// note, one is taken without asking, more open the dialog. True therefore does not promise a
// reader; iccReaderChosen tells.
bool iccChooseReader(const IccReaderChoice& choice) {
    QRXFuncTrace ft("", "iccChooseReader", choice.module, __LINE__);
    current = &choice;
    short count = 0;
    if (get_scr_count(&count) != 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return false;
    }
    if (count <= 0) {
        iccChosenReader = rdr_tab1_s{};
        FnPostCatMsg(CAT_MSG_NOTE, choice.noReaderNote, nullptr);
        return true;
    }
    if (count == 1) {
        rdr_tab1_s row{};
        row.rdr_no[0] = '0';
        const long sql = get_rdr_no_GT(&row);
        term_rdr_no_GT();
        if (sql != 0) {
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            return false;
        }
        iccChosenReader = row;
        return true;
    }
    if (gk_dlg_create_res(GK_MODAL, choice.dialog, readerDialog, 0) == 0) gk_dm_error("Can't open dialog");
    return true;
}

// Only displays the ID and leaves iccChosenReader alone. The tests of current let it run before
// iccChooseReader has set it, with an empty module name in the trace.
short FnSelectSCR(GkWin dlg, int nameCtl, int idCtl) {
    QRXFuncTrace ft("", "FnSelectSCR", current != nullptr ? current->module : "", __LINE__);
    rdr_tab1_s row{};
    char name[16] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, nameCtl), name, 9);
    std::memset(row.rdr_name, ' ', 8);
    std::memcpy(row.rdr_name, name, strnlen(name, 8));
    if (const long sql = get_rdr_1(&row); sql != 0) {
        char insert[64];
        std::snprintf(insert, sizeof insert, "%ld from function get_rdr_1", sql);
        FnLogCatMsg(4005, 1, current != nullptr ? current->module : "", "FnSelectSCR", 12, static_cast<short>(sql),
                    insert);
        term_rdr();
        return 8;
    }
    char id[7];
    // The precision limits the copy to six characters, so the number field needs no terminator.
    std::snprintf(id, sizeof id, "%.6s", row.rdr_no);
    gk_vobj_set_title(gk_win_get_ctl(dlg, idCtl), id);
    term_rdr();
    return 0;
}

short iccOpenReader(char* errorText) {
    const short rc = init_cr_row(iccChosenReader, errorText);
    // The close also follows a failed open, so callers must not close again after an error.
    if (rc != 0) iccCloseReader();
    return rc;
}

void iccCloseReader() {
    // The close gets a text buffer of its own, so that it cannot overwrite the error text the
    // caller is about to show.
    char closeText[CR_ERROR_TEXT_SIZE] = {};
    close_cr(static_cast<unsigned short>(iccChosenReader.tcp_port), static_cast<unsigned short>(iccChosenReader.com_port),
             closeText);
}

short iccRequestOpen(const std::function<int16_t(uint16_t port, char* errorText)>& command, const void* reply,
                     char* errorText) {
    short rc = command(static_cast<uint16_t>(iccChosenReader.com_port), errorText);
    // The reply is judged only when the command succeeded, since after a failure it need not have
    // been filled. It must be the same buffer the command writes to, and is read here through the
    // common resp00_s layout.
    if (rc == 0) rc = get_error(static_cast<const resp00_s*>(reply), 0, errorText);
    return rc;
}

short iccReaderRequest(const std::function<int16_t(uint16_t port, char* errorText)>& command, const void* reply,
                       char* errorText) {
    // No close is needed on this path: iccOpenReader has already done it.
    if (const short rc = iccOpenReader(errorText); rc != 0) return rc;
    const short rc = iccRequestOpen(command, reply, errorText);
    iccCloseReader();
    return rc;
}

// For "893201 00001 0100 0" the second group starts at offset 7 and the set number "01" at offset
// 13. The rest of the third group and the check digit differ from card to card and are left out.
bool iccSameSet(const resp11_s& reader, const char* selected) {
    return std::memcmp(reader.number.group2, selected + 7, sizeof reader.number.group2) == 0 &&
           std::memcmp(reader.number.group3, selected + 13, 2) == 0;
}
