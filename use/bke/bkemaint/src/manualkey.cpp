// Dialog 108 (a manual key typed, changed or shown) and dialog 109 (the new
// valid-from date of a future key). Both leave their result in the caller's
// memory; the caller stores nothing until its own "Save", which also writes
// the user log of a key added or changed, so that the log names only keys
// that were stored.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "bkekeys.h"
#include "bkutilty/fields.h"
#include "guicommon/tpzcbgui.h"
#include "guihelpr/guihelpr.h"
#include "keysdlg.h"
#include "preagdlg/preagdlg.h"
#include "usereqs/dates.h"

namespace {

// Dialogs 108 and 109 share numbers: 5 is the prompt text of 108 but the year field of 109, and 1
// is OK in one and the set button in the other. Only kCancel serves both handlers.
enum : int { kOk = 1, kCancel = 2, kHelp = 4, kPrompt = 5, kKey = 22 };
enum : int { kSet = 1, kYear = 5, kMonth = 6, kDay = 7 };

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }

// Reads at most that many characters, bounded by the 64-byte buffer. Callers ask for more than
// they accept, so an overlong text shows as overlong instead of being cut to a valid one. The
// buffer is wiped because it may hold a key; the returned string is the caller's to wipe.
std::string textOf(GkWin dlg, int id, int most) {
    char buf[64] = {};
    gk_vobj_get_title(ctl(dlg, id), buf, most + 1 < static_cast<int>(sizeof buf) ? most + 1 : sizeof buf);
    std::string s = buf;
    explicit_bzero(buf, sizeof buf);
    return s;
}

// The last accepted text of field 22; wiped when the dialog ends.
char acceptedKey[33];
// Set while the dialog puts a text back, whose change event it ignores.
bool settingKey = false;

// The flag is up only during the set call, so this relies on the change event arriving before
// gk_vobj_set_title returns.
void putKey(GkWin dlg, const char* text) {
    settingKey = true;
    gk_vobj_set_title(ctl(dlg, kKey), text);
    settingKey = false;
}

// An empty text passes, which lets the user clear the field; OK is then disabled by the length
// test in keyChanged.
bool allHex(const std::string& s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Needs upper-case hex digits, because the value indexes a table of 16: '7' gives 7, 'C' gives 12.
// As there are only sixteen digits, a 16-digit text without a repeat uses each exactly once, as
// 0123456789ABCDEF does. A longer text must always repeat, so 32-digit keys are tested by halves.
bool repeated(const std::string& s) {
    bool seen[16] = {};
    for (char c : s) {
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10;
        if (seen[v]) return true;
        seen[v] = true;
    }
    return false;
}

// Runs on each change of field 22 and keeps acceptedKey as the one text that OK works from. A
// valid text replaces it; an invalid one is overwritten in the field by the previous one.
void keyChanged(GkWin dlg) {
    if (settingKey) return;
    // One character above the limit of 32 is read, so that a 33rd is noticed and refused.
    std::string now = textOf(dlg, kKey, 33);
    if (now.size() <= 32 && allHex(now)) {
        std::string upper = now;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::snprintf(acceptedKey, sizeof acceptedKey, "%s", upper.c_str());
        // The field is rewritten only when the case differs: "1a" becomes "1A", while "12" is left
        // alone.
        if (upper != now) putKey(dlg, acceptedKey);
        explicit_bzero(upper.data(), upper.size());
    } else {
        // If "12" was accepted and "12G" is now in the field, the user hears a beep and sees "12"
        // again.
        gk_beep();
        putKey(dlg, acceptedKey);
    }
    const std::size_t n = std::strlen(acceptedKey);
    // OK follows the accepted text's length, so it also gets the right state after a put-back.
    gk_vobj_set_enabled(ctl(dlg, kOk), n == 16 || n == 32);
    explicit_bzero(now.data(), now.size());
}

// The checks of OK: true when the key is taken.
bool keyAccepted(GkWin dlg, const std::string& key) {
    // A 16-digit key with a repeated digit is refused outright, whereas for 32 digits the user may
    // insist.
    if (key.size() == 16 && repeated(key)) {
        FnPopupMsg(TPZ_MSG_NOTE, 3606, nullptr);
        gk_set_focus(ctl(dlg, kKey));
        return false;
    }
    if (key.size() == 32) {
        const std::string a = key.substr(0, 16), b = key.substr(16);
        const char* reason = nullptr;
        // A repeated digit inside a half is named first, so equal halves are reported only when
        // each half passes on its own.
        if (repeated(a) || repeated(b))
            reason = "no double character within on half";
        else if (a == b)
            reason = "both half keys should be different";
        if (reason != nullptr) {
            char text[TPZ_MSG_TEXT_SIZE];
            FnGetMessage(3607, text, const_cast<char*>(reason));
            // Result 0 takes the key despite the reason; any other result returns the user to the
            // field with the dialog still open.
            if (qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", text) != 0) {
                gk_set_focus(ctl(dlg, kKey));
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// The exchange area comes from the caller and outlives the dialog. The caller reads cancelled and
// key_value from it once the dialog is gone.
long FnManualKeyDlgEvent(GkWin dlg, GkEvent* ev) {
    auto* area = reinterpret_cast<bk_manual_s*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 19560, false);
            for (int id : {kOk, kCancel, kHelp, kKey}) gk_help_set_assoc(ctl(dlg, id), 19560);
            // The result counts as cancelled until OK is pressed.
            area->cancelled = 1;
            explicit_bzero(acceptedKey, sizeof acceptedKey);
            // The shared acceptedKey is emptied first, then the field, through putKey so that
            // keyChanged does not react.
            putKey(dlg, "");
            std::string title;
            if (area->view_only) {
                title = std::string("View manual key - ") + area->key_type;
                gk_vobj_set_visible(ctl(dlg, kOk), false);
                gk_vobj_set_enabled(ctl(dlg, kOk), false);
                gk_vobj_set_title(ctl(dlg, kPrompt), "The following key value is currently assigned");
                // Nothing is taken back from a view: the field only shows.
                gk_edit_set_readonly(ctl(dlg, kKey), true);
            } else {
                title = std::string("BK Manual entry/change - ") + area->key_type;
                gk_vobj_set_visible(ctl(dlg, kOk), true);
                gk_vobj_set_enabled(ctl(dlg, kOk), false);
            }
            gk_vobj_set_title(dlg, title.c_str());
            if (area->key_value[0] != '\0') {
                // A key handed in by the caller becomes the accepted text without passing
                // keyChanged, so OK has to be enabled here by hand.
                std::snprintf(acceptedKey, sizeof acceptedKey, "%s", area->key_value);
                putKey(dlg, acceptedKey);
                if (!area->view_only) gk_vobj_set_enabled(ctl(dlg, kOk), true);
            }
            gk_set_focus(ctl(dlg, kKey));
            return 0;
        }
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case kKey:
                    if (ev->action == GK_CA_CHANGE && !area->view_only) keyChanged(dlg);
                    break;
                case kOk: {
                    if (area->view_only) break;
                    // Cleared before the checks. If the key is refused the dialog stays open, and
                    // Cancel or close sets it to 1 again.
                    area->cancelled = 0;
                    std::string key = acceptedKey;
                    if (key.size() != 16 && key.size() != 32) break;
                    const bool taken = keyAccepted(dlg, key);
                    // key_value is written only for a taken key, so a refused or cancelled entry
                    // leaves the caller's value as it was. The local copy is wiped either way,
                    // before the dialog goes.
                    if (taken) std::snprintf(area->key_value, sizeof area->key_value, "%s", key.c_str());
                    explicit_bzero(key.data(), key.size());
                    if (taken) gk_vobj_destroy(dlg);
                    break;
                }
                case kCancel:
                    area->cancelled = 1;
                    gk_vobj_destroy(dlg);
                    break;
                default: break;
            }
            return 0;
        case GK_E_CLOSE:
            area->cancelled = 1;
            gk_vobj_destroy(dlg);
            return 0;
        case GK_E_DESTROY:
            // OK, Cancel and close all end in this event, so the key is wiped from static memory
            // and from the field in one place.
            explicit_bzero(acceptedKey, sizeof acceptedKey);
            putKey(dlg, "");
            return 0;
        default: return 0;
    }
}

// --- Dialog 109 ---

namespace {

// Indexed by control number minus kYear: year 0, month 1, day 2.
std::string lastDate[3];  // the last accepted texts of fields 5 to 7

void dateChanged(GkWin dlg, int id) {
    // The limits apply while typing, so shorter texts and an empty one are accepted too: "202"
    // stays, "20255" is put back.
    const std::size_t most = id == kYear ? 4 : 2;
    const std::string now = textOf(dlg, id, 8);
    bool ok = now.size() <= most;
    for (char c : now) ok = ok && std::isdigit(static_cast<unsigned char>(c));
    if (ok) {
        lastDate[id - kYear] = now;
    } else {
        gk_beep();
        // No guard flag is used here: a change event raised by this call finds the accepted text
        // in the field and puts nothing back.
        gk_vobj_set_title(ctl(dlg, id), lastDate[id - kYear].c_str());
    }
    // Only the lengths are tested here; whether the day exists is checked when the date is set.
    gk_vobj_set_enabled(ctl(dlg, kSet),
                        lastDate[0].size() == 4 && lastDate[1].size() == 2 && lastDate[2].size() == 2);
}

}  // namespace

long FnChangeDateDlgEvent(GkWin dlg, GkEvent* ev) {
    auto* rec = reinterpret_cast<bk_chdate_s*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 19570, false);
            for (int id : {1, 2, 4, 5, 6, 7}) gk_help_set_assoc(ctl(dlg, id), 19570);
            // Dialog 109 starts as not cancelled, the reverse of 108, so Cancel and close must
            // each set the flag.
            rec->cancelled = 0;
            gk_vobj_set_enabled(ctl(dlg, kSet), true);
            gk_vobj_set_title(dlg, (std::string("Change date - ") + rec->key_type).c_str());
            const std::string d(rec->date, strnlen(rec->date, 6));
            const int yy = d.size() >= 2 ? std::atoi(d.substr(0, 2).c_str()) : 0;
            // Two-digit years from 70 up belong to 19xx, the rest to 20xx: "991231" shows 1999,
            // "250630" shows 2025. An empty date shows just "20", which the length test at kSet
            // refuses.
            lastDate[0] = (yy >= 70 ? "19" : "20") + d.substr(0, 2);
            lastDate[1] = d.size() >= 4 ? d.substr(2, 2) : "";
            lastDate[2] = d.size() >= 6 ? d.substr(4, 2) : "";
            for (int i = 0; i < 3; ++i) gk_vobj_set_title(ctl(dlg, kYear + i), lastDate[i].c_str());
            return 0;
        }
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case kYear:
                case kMonth:
                case kDay:
                    if (ev->action == GK_CA_CHANGE) dateChanged(dlg, ev->ctlId);
                    break;
                case kSet: {
                    char year[8], month[4], day[4];
                    std::snprintf(year, sizeof year, "%s", lastDate[0].c_str());
                    std::snprintf(month, sizeof month, "%s", lastDate[1].c_str());
                    std::snprintf(day, sizeof day, "%s", lastDate[2].c_str());
                    if (std::strlen(year) != 4 || FnCheckDate(year, month, day) == 0) {
                        FnPopupMsg(TPZ_MSG_NOTE, 3608, const_cast<char*>("year, month or day"));
                        break;
                    }
                    // Only the last two year digits are kept: 2025, 06, 30 become "250630".
                    std::snprintf(rec->date, sizeof rec->date, "%2.2s%2.2s%2.2s", year + 2, month, day);
                    char today[16] = {};
                    get_gm_date13(today);
                    // Cut to six characters, so that both sides of the comparison are YYMMDD.
                    today[6] = '\0';
                    // Today itself is allowed. The record already holds the entered date at this
                    // point, so after a Cancel only the flag tells that it was not taken.
                    if (fCmpDate(rec->date, today) < 0) {
                        FnPopupMsg(TPZ_MSG_NOTE, 3620, nullptr);
                        break;
                    }
                    gk_vobj_destroy(dlg);
                    break;
                }
                case kCancel:
                    rec->cancelled = 1;
                    gk_vobj_destroy(dlg);
                    break;
                default: break;
            }
            return 0;
        case GK_E_CLOSE:
            rec->cancelled = 1;
            gk_vobj_destroy(dlg);
            return 0;
        default: return 0;
    }
}
