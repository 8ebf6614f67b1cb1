// The parts of hlinkopr that need no display: list lines, spin steps, the
// detail texts and the check of a trace directory.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "hlinkopr.h"

namespace {

// A text field of the ACT, safe also when it fills its whole width.
std::string field(const char* text, size_t width) {
    size_t n = 0;
    while (n < width && text[n] != '\0') ++n;
    return std::string(text, n);
}
// The width comes from sizeof, so the argument has to be an array member; a pointer would give the
// size of the pointer.
#define FIELD(f) field(f, sizeof f)

}  // namespace

std::string hloListLine(const ACT_ASP_ENTRY& asp) {
    char line[160];
    // The precisions cut long names, so the columns stay in line: %-9.8s prints at most 8
    // characters and pads them to 9.
    std::snprintf(line, sizeof line, "%-11.8s %-9.8s %-8.6s %5d  %2d  %-8.6s %c   %-9.8s %5d  %2d  %-8.6s %c",
                  FIELD(asp.localAsp).c_str(), FIELD(asp.partnerNode).c_str(), asp.inHold ? "hold" : "nohold",
                  asp.lastConfirmed, asp.sendStatus, FIELD(asp.sendDiag).c_str(), asp.sendActive ? 'S' : ' ',
                  asp.disabled ? "disabled" : "enabled", asp.lastDelivered, asp.recvStatus,
                  FIELD(asp.recvDiag).c_str(), asp.recvActive ? 'R' : ' ');
    return line;
}

int hloTraceStep(int level, bool up) {
    // A level outside 0 to 3 also comes back into the range: up from 7 gives 0, down from -2 gives
    // 3.
    if (up) return level >= 3 ? 0 : level + 1;
    return level <= 0 ? 3 : level - 1;
}

int hloRefreshStep(int seconds, bool up) {
    if (up) {
        // Single seconds up to 60, then tens: 59, 60, 70. From 990 the next value would be 1000,
        // which wraps to 0.
        const int next = seconds + (seconds < 60 ? 1 : 10);
        return next >= 1000 ? 0 : next;
    }
    // The way down mirrors the way up: 70, 60, 59. Below 0 it goes on at 990.
    const int next = seconds - (seconds <= 60 ? 1 : 10);
    return next < 0 ? 990 : next;
}

bool hloTraceDirAllowed(const std::string& path, const std::string& logDir) {
    auto strip = [](std::string p) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return p;
    };
    // Trailing slashes have to go before the lstat calls, since lstat on "dir/" follows a link
    // named dir.
    const std::string plain = strip(path), base = strip(logDir);
    if (plain.empty() || plain[0] != '/' || base.empty()) return false;
    // The added "/" keeps a sibling out: with the base "/log", "/log/a" passes and "/logs" does
    // not.
    if (plain != base && plain.compare(0, base.size() + 1, base + "/") != 0) return false;
    if (plain.find("/../") != std::string::npos || plain.find("/./") != std::string::npos ||
        (plain.size() >= 3 && plain.compare(plain.size() - 3, 3, "/..") == 0))
        return false;
    // Each folder from the log directory down must be a real directory, not a link.
    for (size_t at = base.size();;) {
        struct stat st {};
        // For the base "/log" and the path "/log/a/b" the rounds look at "/log", "/log/a" and
        // "/log/a/b". Folders above the base are not looked at.
        const std::string part = plain.substr(0, at);
        if (lstat(part.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return false;
        if (at >= plain.size()) return true;
        at = plain.find('/', at + 1);
        if (at == std::string::npos) at = plain.size();
    }
}

const char* hloYesNo(unsigned char flag) { return flag ? "yes" : "no"; }

const char* hloTransferFormat(const ACT_ASP_ENTRY& asp) {
    // Only the encoding 'A' has a text for the format 'Q'. Any other format, a zero byte too,
    // counts as Net.
    if (asp.transferFormat == 'Q') return asp.textEncoding == 'A' ? "Queue Buffer" : "undef";
    return asp.textEncoding == 'A' ? "Net/ASCII" : "Net/EBCDIC";
}

std::string hloActivityText(uint32_t time, bool date) {
    if (time == 0) return "";
    const time_t t = time;
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, date ? "%m/%d/%Y" : "%H:%M:%S", &tm);
    return buf;
}
