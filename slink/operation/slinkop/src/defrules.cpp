// The rules of the LT definition dialogs and the two document windows that
// need no display: field steps and enabling, the "not before" check, the
// lines of the message ring and the texts of the LT status.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "definitions.h"

// ---- Network Data ---------------------------------------------------------------------

int shown_retries(uint32_t stored) { return stored > 40 ? 3 : static_cast<int>(stored); }
int shown_delay(int32_t stored) { return stored < 20 || stored > 300 ? 40 : stored; }
int shown_recovery(uint32_t stored) { return stored > 60 ? 10 : static_cast<int>(stored); }

namespace {

int wrapStep(int value, bool up, int low, int high) {
    if (up) return value + 1 > high ? low : value + 1;
    return value - 1 < low ? high : value - 1;
}

}  // namespace

int step_retries(int value, bool up) { return wrapStep(value, up, 0, 40); }
int step_delay(int value, bool up) { return wrapStep(value, up, 20, 300); }
int step_recovery(int value, bool up) { return wrapStep(value, up, 0, 60); }

const int kPduSizes[7] = {128, 256, 512, 1024, 2048, 4096, 8192};

int pdu_size_index(int stored) {
    for (int i = 0; i < 7; ++i)
        if (kPduSizes[i] == stored) return i;
    return 5;
}

NetEnabling net_enabling(int lineType) {
    switch (lineType) {
        case 1: return {true, true, true, false};    // shared PSTN
        case 2: return {true, false, false, false};  // dedicated PSTN
        case 3: return {false, true, false, true};   // PSPDN
        default: return {false, false, false, false};  // leased line
    }
}

// ---- Select/Login Application and Select State -----------------------------------------

KeyEnabling key_enabling(int source) {
    switch (source) {
        case KEY_DISK_OR_READER: return {true, true, true, true};
        case KEY_DISK: return {false, true, true, true};
        case KEY_READER: return {true, true, false, false};
        default: return {false, false, false, false};
    }
}

int select_state_refusal(char output, char ltQueue, const char* delivery) {
    bool none = true;
    for (int i = 0; i < 180 && none; ++i) none = delivery[i] == 0 || delivery[i] == ' ';
    return output == 'Y' && ltQueue == 'N' && none ? 8920 : 0;
}

// ---- Logout/Quit ----------------------------------------------------------------------

bool not_before_complete(const std::string& day, const std::string& hour, const std::string& minute) {
    const int filled = !day.empty() + !hour.empty() + !minute.empty();
    return filled == 0 || filled == 3;
}

std::string not_before_stamp(const std::string& day, const std::string& hour, const std::string& minute) {
    if (day.empty()) return std::string(6, '\0');
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d", std::atoi(day.c_str()) % 100, std::atoi(hour.c_str()) % 100,
                  std::atoi(minute.c_str()) % 100);
    return std::string(stamp, 6);
}

namespace {

int twoDigits(const std::string& s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

}  // namespace

int check_not_before(const std::string& stamp, const std::tm& now) {
    if (stamp.empty() || stamp[0] == 0) return 0;
    if (stamp.size() < 6) return 2;
    for (size_t i = 0; i < 6; ++i)
        if (stamp[i] < '0' || stamp[i] > '9') return stamp[i] == 0 && i < 2 ? 1 : 2;
    const int day = twoDigits(stamp, 0), hour = twoDigits(stamp, 2), minute = twoDigits(stamp, 4);
    if (hour > 23 || minute > 59) return 2;
    const int today = now.tm_mday;
    if (day == today) return hour * 100 + minute > now.tm_hour * 100 + now.tm_min ? 0 : 2;
    if (day == 0) return 1;
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int length = kMonthDays[now.tm_mon % 12];
    if (day > length) return 1;
    const int ahead = day > today ? day - today : day + length - today;
    return ahead > 7 ? 1 : 0;
}

int check_not_before(const std::string& stamp) {
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    return check_not_before(stamp, now);
}

// ---- Refresh interval ------------------------------------------------------------------

int refresh_step(int value, bool up, bool button) {
    if (up) {
        const int next = value < 60 ? value + 1 : value + 10;
        if (next >= 1000) return button ? 1 : 0;
        return next;
    }
    const int next = value <= 60 ? value - 1 : value - 10;
    if (next < 0 || (button && next == 0)) return 990;
    return next;
}

// ---- message ring ----------------------------------------------------------------------

std::string ring_line(const gpa_msg_entry& slot) {
    const std::time_t t = slot.time;
    std::tm at{};
    localtime_r(&t, &at);
    std::string text(slot.text, strnlen(slot.text, GPA_MSG_TEXT_SIZE));
    for (char& c : text)
        if (c == '\n') c = ' ';
    char line[GPA_MSG_TEXT_SIZE + 16];
    std::snprintf(line, sizeof line, "%2.2d:%2.2d:%2.2d  %s", at.tm_hour, at.tm_min, at.tm_sec, text.c_str());
    return line;
}

namespace {

void appendSlot(const gpa_msg_entry& slot, const RingList& list) {
    if (list.count() >= GPA_MSG_SLOTS) list.removeFirst();
    list.add(ring_line(slot));
}

}  // namespace

void ring_fill(const gpa_msg_entry* slots, RingPosition* pos, const RingList& list) {
    // Shown in slot order; the position goes behind the newest entry (the end
    // of the run of the latest time), so that a ring that has wrapped does not
    // show its newer half a second time at the next update.
    int newest = -1;
    int32_t latest = 0;
    for (int i = 0; i < GPA_MSG_SLOTS; ++i) {
        if (slots[i].time == 0) continue;
        list.add(ring_line(slots[i]));
        if (slots[i].time > latest) latest = slots[i].time;
    }
    for (int i = 0; i < GPA_MSG_SLOTS && latest != 0; ++i) {
        if (slots[i].time != latest) continue;
        newest = i;
        const gpa_msg_entry& after = slots[(i + 1) % GPA_MSG_SLOTS];
        if (after.time != latest) break;
    }
    pos->loaded = true;
    pos->last = latest;
    pos->next = newest < 0 ? 0 : (newest + 1) % GPA_MSG_SLOTS;
}

int ring_append(const gpa_msg_entry* slots, RingPosition* pos, const RingList& list) {
    if (!pos->loaded) return 8;
    // At most one round: a ring written within one second would otherwise be
    // read round and round.
    for (int n = 0; n < GPA_MSG_SLOTS; ++n) {
        const gpa_msg_entry& slot = slots[pos->next];
        if (slot.time == 0 || slot.time < pos->last) break;
        appendSlot(slot, list);
        pos->last = slot.time;
        pos->next = (pos->next + 1) % GPA_MSG_SLOTS;
    }
    return 0;
}

// ---- LT status --------------------------------------------------------------------------

std::string status_text(const lttentry_s* e, int kind) {
    std::string text = state_text(e, kind);
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

std::string association_text(const lttentry_s* e) {
    static const char* const kTexts[6] = {"disassociation proceeding", "association proceeding", "complete",
                                          "suspension proceeding",     "suspension complete",    "resumption proceeding"};
    for (int i = 0; i < 6; ++i)
        if (e->recovery_words[i] != 0) return kTexts[i];
    return "closed";
}

std::string next_expected(const char* last) {
    char digits[7] = {};
    std::memcpy(digits, last, 6);
    const long next = std::atol(digits) + 1;
    char text[24];
    std::snprintf(text, sizeof text, "%6.6ld", next > 999999 ? 0L : next);
    return text;
}

std::string count_text(long count) {
    char text[24];
    std::snprintf(text, sizeof text, "%5.5ld", count);
    return text;
}

std::string queue_name(const char* field) {
    std::string name(field, strnlen(field, 8));
    const size_t end = name.find_last_not_of(' ');
    return end == std::string::npos ? "" : name.substr(0, end + 1);
}
