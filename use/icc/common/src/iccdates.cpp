// The date, time and number entries of the chip card dialogs and the
// activation times (UTC) compared with the clock.
#include "icccommon/iccdates.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guihelpr/guihelpr.h"

namespace {

// An empty text passes, so callers that need a value test for the empty case themselves. The cast
// to unsigned char is required because isdigit is undefined for negative char values.
bool digitsOnly(const char* text) {
    for (; *text != '\0'; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

// Rewrites the text only for values 0 to 9, so "7" becomes "07" while "12" stays as it is. The
// buffer needs three bytes even when the typed text has one character.
void twoDigits(char* text, int value) {
    if (value >= 0 && value < 10) {
        text[0] = '0';
        text[1] = static_cast<char>('0' + value);
        text[2] = '\0';
    }
}

std::tm utc(std::time_t when) {
    std::tm t{};
    gmtime_r(&when, &t);
    return t;
}

}  // namespace

bool FnDigitField(GkWin ctl, int maxChars, char* accepted) {
    char text[64] = {};
    // One character more than the limit is asked for, so that an entry that is too long shows up
    // as too long instead of being cut to a valid one.
    gk_vobj_get_title(ctl, text, maxChars + 2);
    if (static_cast<int>(std::strlen(text)) <= maxChars && digitsOnly(text)) {
        std::memcpy(accepted, text, std::strlen(text) + 1);
        return true;
    }
    gk_beep();
    qrx_xvt_vobj_set_title(ctl, accepted);
    return false;
}

short FnCheckDate(char* year, char* month, char* day, int mode) {
    if (std::strlen(year) != 4 || month[0] == '\0' || day[0] == '\0') return 8;
    // With digits only, no sign can reach atoi, so the values below cannot be negative.
    if (!digitsOnly(year) || !digitsOnly(month) || !digitsOnly(day)) return 8;
    const int y = std::atoi(year), m = std::atoi(month), d = std::atoi(day);
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 8;
    // The Gregorian rule: 2000 is a leap year through the 400 test, 1900 is not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int last = m == 2 && leap ? 29 : kDays[m - 1];
    if (d < 1 || d > last) return 8;
    if (mode == 1) {
        // Today is the operator's: the workstation's local date.
        const std::time_t clock = std::time(nullptr);
        std::tm now{};
        localtime_r(&clock, &now);
        const int ty = now.tm_year + 1900, tm = now.tm_mon + 1, td = now.tm_mday;
        if (y < ty || (y == ty && (m < tm || (m == tm && d < td)))) return 8;
    }
    // Written back only after every test has passed, so a refused date leaves the texts as typed.
    twoDigits(month, m);
    twoDigits(day, d);
    return 0;
}

// Only upper limits are tested, since digitsOnly has already refused a minus sign. An hour of 24
// or a second of 60 is refused.
short FnCheckTime(char* hour, char* minute, char* second) {
    if (hour[0] == '\0' || minute[0] == '\0' || second[0] == '\0') return 8;
    if (!digitsOnly(hour) || !digitsOnly(minute) || !digitsOnly(second)) return 8;
    const int h = std::atoi(hour), m = std::atoi(minute), s = std::atoi(second);
    if (h > 23 || m > 59 || s > 59) return 8;
    twoDigits(hour, h);
    twoDigits(minute, m);
    twoDigits(second, s);
    return 0;
}

// A stamp whose text sorts below 700101000000 belongs to 2000 or later, so when just one of the
// two does, it is the later one whatever its digits. Within the same group text order is time
// order. Example: 991231235959 against 000101000000 gives -1, 1999 before 2000.
int FnCompareTimeStamps(const char* a, const char* b) {
    const bool aNew = std::strncmp(a, "700101000000", 12) < 0;
    const bool bNew = std::strncmp(b, "700101000000", 12) < 0;
    if (aNew != bNew) return aNew ? 1 : -1;
    const int c = std::strncmp(a, b, 12);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool FnActivationDueAt(const char* date, const char* time, std::time_t now) {
    // An empty or short date or time counts as not due, and the offsets used below stay inside the
    // texts.
    if (strnlen(date, 8) < 8 || strnlen(time, 6) < 6) return false;
    char activation[13];
    // The year moves to the front so that the text can be compared: "03-01-24" and "120000" give
    // "240301120000", 12 characters plus the terminator.
    std::snprintf(activation, sizeof activation, "%.2s%.2s%.2s%.6s", date + 6, date, date + 3, time);
    const std::tm t = utc(now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    // Equal stamps count as due, so an activation takes effect in its very second.
    return FnCompareTimeStamps(activation, stamp) <= 0;
}

bool FnActivationDue(const char* date, const char* time) { return FnActivationDueAt(date, time, std::time(nullptr)); }
