// The number fields of the SLS dialogs: digits only, checked on every change,
// the last accepted text put back after a wrong character.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "guicommon/tpzcbgui.h"
#include "guihelpr/guihelpr.h"
#include "tpzcssls.h"

namespace {

// The last accepted text of each field.
std::map<GkWin, std::string> accepted;

}  // namespace

// An empty text passes, so a field can be cleared. With maxDigits 2, "07" is accepted while "123"
// and "1a" beep and are undone; a field with no accepted text yet goes back to blank, since the
// map lookup creates an empty string.
bool FnDigitsChanged(GkWin ctl, int maxDigits) {
    char text[64] = {};
    gk_vobj_get_title(ctl, text, sizeof text);
    bool valid = static_cast<int>(std::strlen(text)) <= maxDigits;
    for (const char* c = text; valid && *c; ++c) valid = std::isdigit(static_cast<unsigned char>(*c)) != 0;
    if (valid) {
        accepted[ctl] = text;
        return true;
    }
    gk_beep();
    std::string back = accepted[ctl];
    qrx_xvt_vobj_set_title(ctl, back.data());
    return false;
}

void FnForgetFields(GkWin dlg) {
    // The step goes through the iterator that erase returns, because the erased one is no longer
    // valid.
    for (auto it = accepted.begin(); it != accepted.end();)
        it = gk_vobj_get_parent(it->first) == dlg || !gk_vobj_exists(it->first) ? accepted.erase(it) : std::next(it);
}

// An empty field reads as 0, which callers such as iccSetOf and sendKind take as "nothing
// entered".
int FnFieldNumber(GkWin dlg, int ctl) {
    char text[16] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, ctl), text, sizeof text);
    return std::atoi(text);
}

// The format must take exactly one int: "%4.4d" with 7 shows "0007".
void FnSetField(GkWin dlg, int ctl, const char* format, int value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    gk_vobj_set_title(gk_win_get_ctl(dlg, ctl), text);
}

void FnTrace4005(const char* function, long sql, const char* call) {
    char insert[80];
    std::snprintf(insert, sizeof insert, "%ld, function '%s'", sql, call);
    FnLogMessage(4005, 1, const_cast<char*>("tpzcssls"), const_cast<char*>(function), 12, static_cast<short>(sql),
                 insert);
}
