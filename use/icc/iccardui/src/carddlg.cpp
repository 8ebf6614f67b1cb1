// What the card dialogs share: the texts of their fields and choices, and the
// rights of LT codes chosen with the radio buttons of the GPA and FIN groups.
#include <cstdio>
#include <cstring>

#include "cardsteps.h"
#include "icccommon/iccwords.h"

std::string cardText(GkWin dlg, int id, int max) {
    char text[64] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, id), text, max + 1 < 64 ? max + 1 : 64);
    return text;
}

std::string cardChoice(GkWin dlg, int id, int max) {
    char text[64] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, id), text, max + 1 < 64 ? max + 1 : 64);
    return text;
}

void cardSetText(GkWin dlg, int id, const std::string& text) {
    gk_vobj_set_title(gk_win_get_ctl(dlg, id), text.c_str());
}

char cardSelectedLtCode(GkWin dlg, int listId) {
    char line[16] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, listId), line, 11);
    return std::strlen(line) >= 10 ? line[9] : '\0';
}

void cardRightChosen(GkWin dlg, GkWin button, int id, int gpaFirst, int finFirst, int listId, LTACCESSRECORD* entries,
                     size_t count) {
    const int first = id < finFirst ? gpaFirst : finFirst;
    const GkWin group[] = {gk_win_get_ctl(dlg, first), gk_win_get_ctl(dlg, first + 1), gk_win_get_ctl(dlg, first + 2)};
    gk_ctl_check_radio(button, group, 3);
    // Denied, Authorized, Revoked in the group; the words as stored.
    const char* word = kIccLtWords[id - first == 0 ? 1 : id - first == 1 ? 0 : 2];
    const char code = cardSelectedLtCode(dlg, listId);
    for (size_t i = 0; i < count; ++i) {
        LTACCESSRECORD& e = entries[i];
        if (e.lt_letter[0] != code) continue;
        std::snprintf(first == gpaFirst ? e.right1 : e.right2, sizeof e.right1, "%s", word);
    }
}
