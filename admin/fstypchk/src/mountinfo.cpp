// Reading of the mount table: one line per mount, its fifth field the mount
// point, the type name after the " - " separator.
#include "fstypchk/mountinfo.h"

#include <algorithm>
#include <sstream>

namespace {

// Turns a backslash and three octal digits into one byte; "\040" gives 0*64 + 4*8 + 0 = 32, a
// blank. The first digit ends at 3 so that the value fits a byte (at most 255). A backslash
// without three such digits is kept as it is.
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string word;
        while (fields >> word) f.push_back(word);
        if (f.size() < 7) continue;
        // Optional fields such as "shared:1" may stand from index 6 on, in varying number, so the
        // separator has to be searched for.
        size_t sep = 6;
        while (sep < f.size() && f[sep] != "-") ++sep;
        if (sep + 1 >= f.size()) continue;
        const std::string point = unescape(f[4]);
        if (point.empty() || point[0] != '/') continue;
        mounts.push_back(MountEntry{point, unescape(f[sep + 1]), f[2]});
    }
    return mounts;
}

std::vector<size_t> MountsHolding(const std::vector<MountEntry>& mounts, const std::string& realPath) {
    std::vector<size_t> found;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const std::string& p = mounts[i].mountPoint;
        // The root needs its own case, since the last test wants a "/" right after the mount
        // point. That test keeps "/data" from holding "/database".
        const bool holds = p == "/" || realPath == p ||
                           (realPath.size() > p.size() && realPath.compare(0, p.size(), p) == 0 &&
                            realPath[p.size()] == '/');
        if (holds) found.push_back(i);
    }
    // The indexes follow table order, so of two equally long mount points the greater index is the
    // later mount.
    std::stable_sort(found.begin(), found.end(), [&](size_t a, size_t b) {
        if (mounts[a].mountPoint.size() != mounts[b].mountPoint.size())
            return mounts[a].mountPoint.size() > mounts[b].mountPoint.size();
        return a > b;
    });
    return found;
}
