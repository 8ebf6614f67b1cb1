// Polled timers: a list of named entries per process, each with an expiry of
// five fields and a flag that the check sets once the expiry has passed. The
// expiry of an interval is worked out field by field with one carry each, so an
// interval's minutes and seconds stay below 60 and its hours below 24.
#include "usereqs/timers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "timesource.h"
#include "usereqs/fjkcbt.h"

namespace {

time_t (*clockHook)() = nullptr;

// The list head: the control block's field once the process has published
// one, else the library's own.
fjktimer_s* ownList = nullptr;
fjktimer_s** listHead() { return qrxcbt ? &qrxcbt->timer_list : &ownList; }

int digits(const char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] >= '0' && p[i] <= '9' ? p[i] - '0' : 0);
    return v;
}

bool leap(int yy) { return yy % 4 == 0 && (yy % 100 != 0 || yy % 400 == 0); }

// The name as stored: at most 9 characters.
void storedName(const char* name, char out[10]) {
    std::memset(out, 0, 10);
    if (name) std::strncpy(out, name, 9);
}

fjktimer_s* find(const char* stored, fjktimer_s*** link) {
    fjktimer_s** at = listHead();
    while (*at && std::strcmp((*at)->name, stored) != 0) at = &(*at)->next;
    if (link) *link = at;
    return *at;
}

void nowFields(int16_t out[5]) {
    struct tm t;
    usereqs_internal::localNow(&t);
    out[0] = static_cast<int16_t>(t.tm_year % 100);
    out[1] = static_cast<int16_t>(t.tm_yday + 1);
    out[2] = static_cast<int16_t>(t.tm_hour);
    out[3] = static_cast<int16_t>(t.tm_min);
    out[4] = static_cast<int16_t>(t.tm_sec);
}

int setTimer(const char* name, int16_t* flag, const extim_s* stamp, const time_s_s* interval) {
    int16_t expiry[5];
    if (stamp) {
        expiry[0] = static_cast<int16_t>(digits(stamp->yy, 2));
        expiry[1] = static_cast<int16_t>(digits(stamp->ddd, 3));
        expiry[2] = static_cast<int16_t>(digits(stamp->hh, 2));
        expiry[3] = static_cast<int16_t>(digits(stamp->mm, 2));
        expiry[4] = static_cast<int16_t>(digits(stamp->ss, 2));
    } else if (interval) {
        nowFields(expiry);
        int carry = 0;
        int s = expiry[4] + digits(interval->ss, 2);
        if (s > 59) {
            s -= 60;
            carry = 1;
        }
        int m = expiry[3] + digits(interval->mm, 2) + carry;
        carry = 0;
        if (m > 59) {
            m -= 60;
            carry = 1;
        }
        int h = expiry[2] + digits(interval->hh, 2) + carry;
        int d = expiry[1];
        int y = expiry[0];
        if (h > 23) {
            h -= 24;
            ++d;
            const int length = leap(y) ? 366 : 365;
            if (d > length) {
                d -= length;
                ++y;
            }
        }
        expiry[0] = static_cast<int16_t>(y);
        expiry[1] = static_cast<int16_t>(d);
        expiry[2] = static_cast<int16_t>(h);
        expiry[3] = static_cast<int16_t>(m);
        expiry[4] = static_cast<int16_t>(s);
    } else {
        return 12;
    }
    char stored[10];
    storedName(name, stored);
    fjktimer_s** link = nullptr;
    fjktimer_s* timer = find(stored, &link);
    if (!timer) {
        timer = static_cast<fjktimer_s*>(std::calloc(1, sizeof(fjktimer_s)));
        if (!timer) return 12;
        *link = timer;  // appended: link is the last next field
    }
    std::memcpy(timer->name, stored, sizeof timer->name);
    timer->flag = flag;
    std::memcpy(timer->expiry, expiry, sizeof expiry);
    if (flag) *flag = 0;
    return 0;
}

bool notLater(const int16_t expiry[5], const int16_t now[5]) {
    for (int i = 0; i < 5; ++i)
        if (expiry[i] != now[i]) return expiry[i] < now[i];
    return true;
}

}  // namespace

namespace usereqs_internal {

time_t now() { return clockHook ? clockHook() : std::time(nullptr); }

void localNow(struct tm* out) {
    const time_t t = now();
    localtime_r(&t, out);
}

}  // namespace usereqs_internal

void fjkSetClock(time_t (*now)()) { clockHook = now; }

int fjkextim(long seconds, extim_s* stamp) {
    const time_t t = usereqs_internal::now() + seconds;
    struct tm local;
    localtime_r(&t, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d%03d%02d%02d%02d", local.tm_year % 100, local.tm_yday + 1,
                  local.tm_hour, local.tm_min, local.tm_sec);
    std::memcpy(stamp, text, sizeof(extim_s));
    return 0;
}

int fjkGetDateTime(dos_date* date) {
    struct tm local;
    usereqs_internal::localNow(&local);
    date->year = local.tm_year + 1900;
    date->month = local.tm_mon + 1;
    date->day = local.tm_mday;
    date->hour = local.tm_hour;
    date->minute = local.tm_min;
    date->second = local.tm_sec;
    return 0;
}

int dsltim(int request, const char* name, int16_t* flag, const extim_s* stamp, const time_s_s* interval) {
    switch (request) {
    case DSLTIM_SET: return setTimer(name, flag, stamp, interval);
    case DSLTIM_WAIT:
        std::fputs("dsltim - wait - not supported function \n", stdout);
        std::fflush(stdout);
        return 0;
    case DSLTIM_CHECK: {
        int16_t now[5];
        nowFields(now);
        for (fjktimer_s* t = *listHead(); t; t = t->next)
            if (notLater(t->expiry, now) && t->flag) *t->flag = 1;
        return 0;
    }
    case DSLTIM_REMOVE: {
        char stored[10];
        storedName(name, stored);
        fjktimer_s** link = nullptr;
        fjktimer_s* timer = find(stored, &link);
        if (!timer) return 4;
        *link = timer->next;
        std::free(timer);
        return 0;
    }
    default: return 12;
    }
}
