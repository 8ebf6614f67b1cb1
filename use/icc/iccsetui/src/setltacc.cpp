// Dialog 114 "ICC Set - Personalization - LT Access Rights": the GPA and FIN
// rights of each LT of a USER card as read from the card, changed only from
// "DENIED" to "AUTHORIZED" or from "AUTHORIZED" to "REVOKED"; OK writes each
// changed LT to the card and to its LT access row.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccreader.h"
#include "icccommon/iccwords.h"
#include "icctabls/icctabls.h"
#include "setdlgs.h"
#include "setpers.h"

namespace {

const char kSource[] = "tpzceset";
// The three buttons of a right have consecutive ids in the order denied, authorized, revoked.
// showRight and choose reach them as first, first + 1 and first + 2, so renumbering a single
// button breaks both.
enum : int {
    kNumber = 5, kType = 7, kHolder1 = 10, kLabel2 = 11, kHolder2 = 12, kLtList = 14,
    kGpaDenied = 16, kGpaAuthorized = 17, kGpaRevoked = 18, kFinDenied = 20, kFinAuthorized = 21, kFinRevoked = 22,
};
// The dialog sends this event to itself after creation and after a new list selection, so both
// paths end in showSelected.
constexpr long kShowEvent = 1234;

const char* const kAuthorized = kIccLtWords[0];
const char* const kDenied = kIccLtWords[1];
const char* const kRevoked = kIccLtWords[2];

// Compares up to the first blank of what, so blanks that pad either word do not count: with
// "DENIED" six characters decide. An empty word does not match a non-empty what.
bool is(const char* word, const char* what) {
    const size_t n = std::strcspn(what, " ");
    return std::strncmp(word, what, n) == 0;
}

// The request character of one right: '1' authorise, '2' another change, '?' none.
char requestOf(const char* now, const char* read) {
    // Ten characters are the whole of "AUTHORIZED", the longest word. A right switched to another
    // word and back equals the word read again and therefore asks for nothing.
    if (std::strncmp(now, read, 10) == 0) return '?';
    return is(now, kAuthorized) ? '1' : '2';
}

// The LT code behind the selected line, or '\0' without a usable selection. readLtRights stores no
// blank or '\0' code, so '\0' matches none of its rows and the callers' loops then do nothing.
char selectedCode(GkWin dlg) {
    char line[16] = {};
    GkWin list = gk_win_get_ctl(dlg, kLtList);
    const int sel = gk_list_get_first_sel(list);
    if (sel < 0 || gk_list_get_elt(list, sel, line, 11) == nullptr || std::strlen(line) < 10) return '\0';
    // Index 9 follows from the line format in FnLTAccessDlg: eight characters of destination, one
    // blank, then the code. Change both together.
    return line[9];
}

// The buttons of one right: enabled by the word as read, marked by the current word.
void showRight(GkWin dlg, int first, const char* read, const char* now) {
    GkWin denied = gk_win_get_ctl(dlg, first), authorized = gk_win_get_ctl(dlg, first + 1),
          revoked = gk_win_get_ctl(dlg, first + 2);
    // The word read decides what may be clicked. "DENIED" enables denied and authorized,
    // "AUTHORIZED" enables authorized and revoked, "REVOKED" leaves revoked alone enabled. Using
    // the current word here would stop the operator from taking back a choice before OK.
    if (is(read, kDenied) || is(read, kAuthorized) || is(read, kRevoked)) {
        gk_vobj_set_enabled(denied, is(read, kDenied));
        gk_vobj_set_enabled(authorized, is(read, kDenied) || is(read, kAuthorized));
        gk_vobj_set_enabled(revoked, !is(read, kDenied));
    }
    const GkWin group[3] = {denied, authorized, revoked};
    if (is(now, kDenied)) gk_ctl_check_radio(denied, group, 3);
    else if (is(now, kAuthorized)) gk_ctl_check_radio(authorized, group, 3);
    else if (is(now, kRevoked)) gk_ctl_check_radio(revoked, group, 3);
}

void showSelected(GkWin dlg, const LTRightsContext* context) {
    const char code = selectedCode(dlg);
    const LTACCESSRECORD* table = context->table;
    // No break after a match: a code may stand in several rows, and choose keeps their words
    // equal, so the last one shows the same as the first.
    for (short i = 0; i < context->rows; ++i) {
        if (table[i].lt_letter[0] != code) continue;
        showRight(dlg, kGpaDenied, table[i].right1_read, table[i].right1);
        showRight(dlg, kFinDenied, table[i].right2_read, table[i].right2);
    }
}

// A click on a right's button: every row of the selected LT gets its word.
void choose(GkWin dlg, LTRightsContext* context, int first, int clicked, bool gpa) {
    const GkWin group[3] = {gk_win_get_ctl(dlg, first), gk_win_get_ctl(dlg, first + 1), gk_win_get_ctl(dlg, first + 2)};
    gk_ctl_check_radio(group[clicked - first], group, 3);
    // The distance from first gives the word: for FIN, id 21 is 20 + 1 and means authorized.
    const char* word = clicked == first ? kDenied : clicked == first + 1 ? kAuthorized : kRevoked;
    const char code = selectedCode(dlg);
    LTACCESSRECORD* table = context->table;
    for (short i = 0; i < context->rows; ++i) {
        if (table[i].lt_letter[0] != code) continue;
        // Just the current word changes. The word read stays as it was, because requestOf needs it
        // to detect a change and showRight to enable the buttons.
        char* right = gpa ? table[i].right1 : table[i].right2;
        std::snprintf(right, 11, "%s", word);
    }
}

void dispatchShow(GkWin dlg) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = kShowEvent;
    gk_dispatch_event(dlg, &ev);
}

// Runs the update and closes the dialog when it succeeds. After an error the dialog stays open
// with the operator's choices still in the table.
void onOk(GkWin dlg, const LTRightsContext* context) {
    auto* request = static_cast<LTUpdateRequest*>(std::calloc(1, sizeof(LTUpdateRequest)));
    if (request == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    request->rows = context->rows;
    // The table is lent to the request and remains the dialog's; GK_E_DESTROY frees it.
    request->table = context->table;
    std::snprintf(request->destination, sizeof request->destination, "%s", context->destination);
    char errorText[CR_ERROR_TEXT_SIZE] = {};
    // FnUpdateLTRights frees the request on success and on failure, so it must not be used or
    // freed after this call.
    if (FnUpdateLTRights(request, dlg, errorText) != 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 3444, errorText);
        return;
    }
    FnPostCatMsg(CAT_MSG_NOTE, 3445, nullptr);
    gk_vobj_destroy(dlg);
}

}  // namespace

// Takes ownership of request, which must come from the malloc family, and frees it at the single
// exit. The first card or database error ends the loop and is returned; rows handled before it
// stay changed. errorText needs CR_ERROR_TEXT_SIZE bytes.
short FnUpdateLTRights(LTUpdateRequest* request, GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnUpdateLTRights", kSource, __LINE__);
    errorText[0] = '\0';
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    short rc = 0;
    for (short i = 0; i < request->rows && rc == 0; ++i) {
        LTACCESSRECORD& row = request->table[i];
        const char rights[7] = {requestOf(row.right1, row.right1_read), requestOf(row.right2, row.right2_read), '?',
                                '?', '?', '?', '\0'};
        if (rights[0] == '?' && rights[1] == '?') continue;
        char name[10];
        // The LT name is the destination padded with blanks to eight characters plus the code:
        // nine characters and the terminator fill the buffer exactly. "ABCD" with code B becomes
        // ABCD, four blanks, B.
        std::snprintf(name, sizeof name, "%-8.8s%c", request->destination, row.lt_letter[0]);
        resp32_s reply{};
        // The card comes before the database, so a command that fails leaves the row untouched.
        rc = iccReaderRequest([&](uint16_t port, char* t) { return def_lt_rights(&reply, name, rights, port, 0, t); },
                              &reply, errorText);
        if (rc != 0) break;
        if (const long sql = update_lt_access(&row); sql != 0) {
            char insert[80];
            std::snprintf(insert, sizeof insert, "%ld from function update_lt_access", sql);
            FnLogCatMsg(4005, 1, kSource, "FnUpdateLTRights", 12, static_cast<short>(sql), insert);
            std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Database access error");
            rc = static_cast<short>(sql);
        } else {
            setUserLog(112, "update_lt_access",
                       std::string("Set LT access rights ") + rights + " of LT " + name + " for ICC " +
                           std::string(row.card_number, strnlen(row.card_number, 19)));
        }
    }
    std::free(request);
    gk_vobj_set_enabled(dlg, true);
    return rc;
}

long FnLTAccessDlg(GkWin dlg, GkEvent* ev) {
    auto* context = reinterpret_cast<LTRightsContext*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 18120, true);
            const resp11_s& r = *context->reply;
            gk_vobj_set_title(gk_win_get_ctl(dlg, kNumber), reader_card_number(r.number).c_str());
            gk_vobj_set_title(gk_win_get_ctl(dlg, kHolder1), context->holder1);
            gk_vobj_set_title(gk_win_get_ctl(dlg, kHolder2), context->holder2);
            gk_vobj_set_title(gk_win_get_ctl(dlg, kType), iccCardTypeOfReader(r.card_type));
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, kLabel2), r.pin_control != '1');
            GkWin list = gk_win_get_ctl(dlg, kLtList);
            xvt_list_clear(list);
            for (short i = 0; i < context->rows; ++i) {
                LTACCESSRECORD& row = context->table[i];
                char line[16];
                // selectedCode picks the code out of this line by its position.
                std::snprintf(line, sizeof line, "%-8.8s %c", row.destination, row.lt_letter[0]);
                xvt_list_add(list, -1, line);
                // Both current words start equal to the words read, so an immediate OK sends
                // nothing to the card.
                std::memcpy(row.right1, row.right1_read, sizeof row.right1);
                std::memcpy(row.right2, row.right2_read, sizeof row.right2);
            }
            gk_list_set_sel(list, 0, true);
            // Shows the rights of the first line; with an empty list no row matches and the
            // buttons stay as they are.
            dispatchShow(dlg);
            break;
        }
        case GK_E_USER:
            if (ev->userId == kShowEvent) showSelected(dlg, context);
            break;
        case GK_E_CONTROL:
            if (ev->ctlId == kLtList && ev->action == GK_CA_SELECT) {
                dispatchShow(dlg);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId >= kGpaDenied && ev->ctlId <= kGpaRevoked) choose(dlg, context, kGpaDenied, ev->ctlId, true);
            else if (ev->ctlId >= kFinDenied && ev->ctlId <= kFinRevoked) choose(dlg, context, kFinDenied, ev->ctlId, false);
            else if (ev->ctlId == 1) onOk(dlg, context);
            else if (ev->ctlId == 2) gk_vobj_destroy(dlg);
            else if (ev->ctlId == 3) qrx_KVFX_DisplayTopic(dlg, ev);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY:
            // The dialog owns the LT access table from its creation on.
            std::free(context->table);
            // Cleared together with the row count, so that whoever still holds the context finds
            // neither the freed table nor rows to walk.
            context->table = nullptr;
            context->rows = 0;
            break;
        default: break;
    }
    return 0;
}
