// Dialog 109 "Revoke selected Certificate(s)": an MT 074 announces the
// revocation of own certificates of one destination, sent to SWIFT or put
// into the create queue for an operator to edit.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corrlkup/corrlkup.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "tpzcccvh.h"
#include "usereqs/netmsgs.h"
#include "usetabls/readers.h"

namespace {

// Builds one revocation message for the certificates selected in the main list and hands it to
// msg_cv_revoke. On the create event prepare copies the selected lines, checks them against the
// entry table and derives the address fields from the destination's record. Later events edit the
// LT in the shared values and let checkButtons decide which buttons work. Either sending button
// passes those values and lines to FnDoRevoke, so prepare must have succeeded first. The destroy
// event reads the main list again.
const char kSource[] = "tpzcccvh";
constexpr int kCerts = 5;
constexpr int kLt = 9;
constexpr int kCentre = 12;
constexpr int kPriority = 15;
constexpr int kBillable = 17;
constexpr int kBic = 20;
constexpr int kName = 22;
constexpr int kCity = 24;
constexpr int kRoute = 28;

// The MT 074 fields and the selected lines of the dialog.
struct RevokeValues {
    std::string lt, priority, billable, bic;
    char name[65], city[65];
    std::vector<std::string> lines;
};
RevokeValues values;

// The call gets n + 1 to leave room for the terminator, so n must stay at 79 or below for the
// 80-byte buffer.
std::string title(GkWin dlg, int ctl, int n) {
    char text[80] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, ctl), text, n + 1);
    return text;
}

std::string trimmed(const char* field, size_t n) {
    std::string s(field, strnlen(field, n));
    // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
    // is empty.
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

void showValues(GkWin dlg) {
    qrx_xvt_vobj_set_title(gk_win_get_ctl(dlg, kLt), values.lt.data());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kPriority), values.priority.c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kBillable), values.billable.c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kBic), values.bic.c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kName), values.name);
    gk_vobj_set_title(gk_win_get_ctl(dlg, kCity), values.city);
}

void checkButtons(GkWin dlg) {
    const bool lt = title(dlg, kLt, 65).size() == 12;
    const size_t bic = title(dlg, kBic, 65).size();
    // The route button needs a 12-character LT and nothing else; button 1 needs all fields, with a
    // priority of one character, a billable address of 8 and a BIC of 8 or 11.
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, kRoute), lt);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 1), lt && title(dlg, kPriority, 65).size() == 1 &&
                                                    title(dlg, kBillable, 65).size() == 8 && (bic == 8 || bic == 11) &&
                                                    !title(dlg, kName, 65).empty() && !title(dlg, kCity, 65).empty());
}

// The checks and fields of the create event: false when the dialog closes.
bool prepare(GkWin dlg, GkWin main) {
    values = RevokeValues{};
    values.lines = cvSelectedLines(main);
    std::string first;
    bool different = false;
    for (const std::string& line : values.lines) {
        const std::string dest = line.substr(0, 8);
        if (first.empty()) first = dest;
        else if (dest != first) different = true;
        const CvEntry* e = cvEntryOfLine(line);
        if (e == nullptr) {
            cvMessage(TPZ_MSG_ERROR2, 4000);
            return false;
        }
        // Compares the word that cvStatusWord gives for code 9, so a word changed there must be
        // changed here too.
        if (std::strcmp(e->status, "blacklisted") == 0) {
            cvMessage(TPZ_MSG_ERROR, 3100);
            return false;
        }
        if (std::strcmp(e->origin, "local") != 0) {
            cvMessage(TPZ_MSG_ERROR, 3101);
            return false;
        }
    }
    // Tested after the loop, so a blacklisted or remote certificate is reported before a mixture
    // of destinations.
    if (different) {
        cvMessage(TPZ_MSG_ERROR, 3102, const_cast<char*>("The selected CVs must be of same Bankcode!"));
        return false;
    }
    bool found = false;
    for (const std::string& line : values.lines) {
        dest_tab1_s d{};
        std::memcpy(d.dest, line.data(), 8);
        // A failed read tries the next line. With no readable destination, or with nothing
        // selected, found stays false and the dialog closes with 3101.
        if (get_dest_1(&d) != 0) continue;
        values.lt = trimmed(d.emitting_lt, 12);
        found = true;
        break;
    }
    if (!found) {
        cvMessage(TPZ_MSG_ERROR, 3101);
        return false;
    }
    GkWin centre = gk_win_get_ctl(dlg, kCentre);
    xvt_list_clear(centre);
    xvt_list_add(centre, -1, "SWHQUSUSAXXX");
    xvt_list_add(centre, -1, "SWHQBEBBABCT");
    gk_list_set_sel(centre, 0, true);
    GkWin list = gk_win_get_ctl(dlg, kCerts);
    xvt_list_clear(list);
    for (const std::string& line : values.lines) {
        const std::string l = line + std::string(27, ' ');
        // Cuts the CV-ID from the columns that cvListLine writes and turns the expiry round:
        // BANKDEFF, 03.25 and 0012 give BANKDEFF25030012.
        const std::string id = l.substr(0, 8) + l.substr(16, 2) + l.substr(13, 2) + l.substr(23, 4);
        char text[64];
        std::snprintf(text, sizeof text, "     %s  %s", id.c_str(), cvCheckValue(id).c_str());
        xvt_list_add(list, -1, text);
    }
    values.priority = " ";
    // A shorter LT leaves the priority blank and the other fields empty, and checkButtons then
    // keeps both buttons disabled.
    if (values.lt.size() == 12) {
        dest_tab1_s d{};
        std::memcpy(d.dest, values.lt.data(), 8);
        values.priority = get_dest_1(&d) == 0 ? std::string(1, d.priority) : "N";
        values.billable = values.lt.substr(0, 8);
        // The BIC leaves out the ninth character of the LT: BANKDEFFAXXX gives BANKDEFFXXX.
        values.bic = values.lt.substr(0, 8) + values.lt.substr(9, 3);
        corr_record_s* record = nullptr;
        char message[256] = {};
        // A result other than 0 counts as success here, and the record must be set as well;
        // otherwise name and city stay empty and button 1 stays disabled.
        if (QRXBICExpansion(&record, values.bic.c_str(), message, 255) != 0 && record != nullptr) {
            memcpy_with_strip(values.name, record->fin_inst, sizeof values.name, 105);
            memcpy_with_strip(values.city, record->city, sizeof values.city, 35);
        }
    }
    showValues(dlg);
    checkButtons(dlg);
    return true;
}

// Revokes the selected certificates: 0; 500 more than 15; 12 a line without
// entry; else the request library's result with its text in errorText.
short FnDoRevoke(GkWin dlg, const std::vector<std::string>& lines, const char* centre, int32_t route,
                 char* errorText) {
    QRXFuncTrace ft("", "FnDoRevoke", kSource, __LINE__);
    errorText[0] = '\0';
    // Holds the dialog disabled up to whichever return is taken, so that a second click does not
    // start the same revocation again.
    CvBusy busy(dlg);
    if (lines.size() > 15) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Revokation of more than 15 certificates in one call is not possible.");
        return 500;
    }
    std::string entries;
    std::vector<std::string> ids;
    for (const std::string& line : lines) {
        const CvEntry* e = cvEntryOfLine(line);
        if (e == nullptr) {
            std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Internal error");
            return 12;
        }
        const std::string id = cvIdOf(*e);
        ids.push_back(id);
        // Each certificate adds 20 characters without a separator, 16 of CV-ID and 4 of check
        // value. Three certificates make 60, and their count goes along in the call.
        entries += id + cvCheckValue(id);
    }
    const short rc = msg_cv_revoke(values.lt.c_str(), centre, values.priority.c_str(), values.billable.c_str(),
                                   values.bic.c_str(), values.name, values.city, entries.c_str(),
                                   static_cast<int16_t>(ids.size()), route, errorText);
    if (rc != 0) {
        cvTraceCode(3085, "FnDoRevoke", rc);
        return rc;
    }
    // Reached after a successful call, so the user log names no certificate of a failed one.
    for (const std::string& id : ids)
        userlog(130, "TPZCVH", "msg_cv_revoke", zov_user_id(), ("Revoked CV " + id + " for LT").c_str());
    return 0;
}

}  // namespace

// Works on a terminated copy, so the source needs no terminator and may even be the target itself.
// On result 8 the target is left as it was.
int memcpy_with_strip(char* target, const char* source, size_t targetSize, size_t sourceWidth) {
    char* work = static_cast<char*>(std::calloc(sourceWidth + 1, 1));
    if (work == nullptr) {
        FnLogMessage(4002, 1, const_cast<char*>(kSource), const_cast<char*>("memcpy_with_strip"), 12, 12, nullptr);
        return 8;
    }
    std::memcpy(work, source, strnlen(source, sourceWidth));
    std::memset(target, 0, targetSize);
    size_t n = 0;
    bool blank = true;  // drops the leading blanks
    // The bound keeps the last byte zero as the terminator. Blanks collapse as they are met: "
    // BANK   OF  X  " becomes "BANK OF X ", with one blank left at the end.
    for (const char* c = work; *c != '\0' && n + 1 < targetSize; ++c) {
        if (*c == ' ' && blank) continue;
        blank = *c == ' ';
        target[n++] = *c;
    }
    std::free(work);
    return 0;
}

long FnRevokeDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<CvDialogData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_vobj_set_title(dlg, "Confirm - Revoke selected Certificate(s)");
            gk_help_set_assoc(dlg, 12070, true);
            if (!prepare(dlg, data->parent)) gk_vobj_destroy(dlg);
            break;
        case GK_E_DESTROY: cvRefreshAfterDialog(data->parent); break;
        case GK_E_CONTROL:
            if (ev->ctlId == kLt && ev->action == GK_CA_CHANGE) {
                // Asks for 13 characters so that a text over the limit of 12 can be recognised.
                std::string text = title(dlg, kLt, 13);
                bool valid = text.size() <= 12;
                for (char& c : text) {
                    if (!valid) break;
                    valid = std::isalnum(static_cast<unsigned char>(c)) != 0;
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                if (valid) values.lt = text;
                else gk_beep();
                // Runs in both cases: a valid text comes back in capitals, an invalid one is
                // overwritten with the last valid LT.
                showValues(dlg);
                checkButtons(dlg);
            } else if (ev->ctlId == kCerts && ev->action == GK_CA_SELECT) {
                GkWin list = gk_win_get_ctl(dlg, kCerts);
                // The list is for display: a selection is taken off again, and the revocation
                // works on values.lines.
                for (int i = 0; i < gk_list_count(list); ++i) gk_list_set_sel(list, i, false);
            } else if ((ev->ctlId == 1 || ev->ctlId == kRoute) && ev->action == GK_CA_CLICK) {
                char centre[16] = {};
                gk_list_get_sel_text(gk_win_get_ctl(dlg, kCentre), centre, 13);
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                // Button 1 passes route 1 and kRoute passes 0. On failure the dialog stays open
                // with its values, so the user can try again.
                if (FnDoRevoke(dlg, values.lines, centre, ev->ctlId == 1 ? 1 : 0, errorText) != 0) {
                    cvMessage(TPZ_MSG_ERROR2, 3102, errorText);
                    break;
                }
                gk_vobj_set_visible(dlg, false);
                cvMessage(TPZ_MSG_ERROR, 3103);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
