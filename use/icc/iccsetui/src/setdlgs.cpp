// What the set dialogs of iccsetui share: their record, digit fields,
// destination list, user log and the set's cards.
#include "setdlgs.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "guicommon/catmsg.h"
#include "guicommon/zovframe.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccdests.h"
#include "icctabls/icctabls.h"
#include "loglibry/zaru.h"
#include "rdx/sqlcode.h"
#include "usetabls/readers.h"

namespace {
const char kSource[] = "tpzceset";
}

// The result tells the caller whether the change belonged to a digit field and not whether the
// text was accepted. The row's text is passed on for FnDigitField to work with.
bool setDigitChange(GkWin dlg, DigitField* fields, int n, int id) {
    for (int i = 0; i < n; ++i) {
        if (fields[i].id != id) continue;
        FnDigitField(gk_win_get_ctl(dlg, id), fields[i].max, fields[i].text);
        return true;
    }
    return false;
}

// The accepted text is stored before the control is changed, so that a change event raised by the
// new title already finds it in the row. An id without a row still gets its title.
void setDigitText(GkWin dlg, DigitField* fields, int n, int id, const std::string& text) {
    for (int i = 0; i < n; ++i)
        if (fields[i].id == id) std::snprintf(fields[i].text, sizeof fields[i].text, "%s", text.c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, id), text.c_str());
}

std::string setText(GkWin dlg, int id, int max) {
    char text[128] = {};
    // One more than max for the terminator, limited to the buffer: at most 127 characters come
    // back, whatever max is.
    gk_vobj_get_title(gk_win_get_ctl(dlg, id), text, max + 1 < 128 ? max + 1 : 128);
    return text;
}

std::string setChoice(GkWin dlg, int id) {
    char text[64] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, id), text, sizeof text);
    return text;
}

int setFillDestinations(GkWin dlg, int id) {
    const long rc = iccFillDestinations(gk_win_get_ctl(dlg, id));
    // An empty destination table has its own message; every other SQL code is shown as a database
    // error.
    return rc == 0 ? 0 : rc == RDX_SQL_NOT_FOUND ? 3414 : 4003;
}

void setUserLog(int kind, const char* function, const std::string& text) {
    userlog(kind, "ICCSETUI", function, zov_user_id(), text.c_str());
}

void setTraceSql(const char* function, long sql, const char* call) {
    char insert[80];
    std::snprintf(insert, sizeof insert, "%ld from function %s", sql, call);
    FnLogCatMsg(4005, 1, kSource, function, 12, static_cast<short>(sql), insert);
}

void setToday(std::string* year, std::string* month, std::string* day) {
    // The operator's day: the workstation's local date.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    *year = std::to_string(t.tm_year + 1900);
    char m[16], d[16];
    std::snprintf(m, sizeof m, "%02d", t.tm_mon + 1);
    std::snprintf(d, sizeof d, "%02d", t.tm_mday);
    *month = m;
    *day = d;
}

// Reads the set's cards through a cursor and stops at the first one that accept takes. context is
// only passed through. found is written on a hit alone, so after false it keeps its old content.
bool setFindCard(const std::string& setId, bool (*accept)(const SetCard&, const void*), const void* context,
                 SetCard* found, const char* function) {
    // The count of the card table serves as the upper limit of the fetches below. Failed fetches
    // only continue, so without it a lasting error would never end the loop.
    short total = 0;
    if (const long sql = get_icc_total_card_count(&total); sql != 0) {
        setTraceSql(function, sql, "get_icc_total_card_count");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return false;
    }
    // An empty card table is no error: false without a message.
    if (total <= 0) return false;
    char id[3] = {};
    std::snprintf(id, sizeof id, "%s", setId.c_str());
    if (const long sql = open_icc_card_cursor2(id); sql != 0) {
        setTraceSql(function, sql, "open_icc_card_cursor2");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return false;
    }
    bool hit = false;
    for (short i = 0; i < total && !hit; ++i) {
        char set[3] = {}, number[20] = {}, kind[5] = {}, dest[9] = {}, state[16] = {}, last[27] = {};
        const long sql = fetch_icc_card_record2(set, number, kind, dest, state, last);
        // The ordinary end of the set's cards, so neither traced nor shown; other codes are
        // reported and the next row is tried.
        if (sql == RDX_SQL_NOT_FOUND) break;
        if (sql != 0) {
            setTraceSql(function, sql, "fetch_icc_card_record2");
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            continue;
        }
        const SetCard card{dest, number, kind};
        if (accept(card, context)) {
            *found = card;
            hit = true;
        }
    }
    // Each way out of the loop comes through here, so a cursor that was opened is closed again.
    close_icc_card_cursor2();
    return hit;
}
