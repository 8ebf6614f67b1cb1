// The include criteria profile: one INI file per user with group [Values],
// written whole to a temporary file (mode 0600) and renamed over the old one,
// so that a crash leaves either the old or the new profile. Values are kept
// as text; a backslash, line ends and control characters are written as \xHH
// so that every value stays on its line. A value holding a zero byte (raw or
// written \x00) is refused when read: the statement built from it would end
// there, inside its literal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bkeslct/bkeslct.h"

namespace {

using Values = std::map<std::string, std::string>;

// Reads the bytes as unsigned char, so those from 0x80 up are not mistaken for control characters
// and pass unchanged. The backslash is escaped too, so that a typed \x41 is written as \x5Cx41 and
// comes back as typed instead of as A.
std::string escaped(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        if (c == '\\' || c < 0x20 || c == 0x7f) {
            // Backslash, x, two digits and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses escaped. A backslash that does not begin a complete \xHH stays as it is, so a
// hand-edited value such as A\xG1 is kept unchanged.
std::string unescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x' && hexDigit(value[i + 2]) >= 0 &&
            hexDigit(value[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(value[i + 2]) * 16 + hexDigit(value[i + 3]));
            // Skips the x and the two digits; the loop itself steps past the backslash.
            i += 3;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The values of group [Values]; an unreadable file has none.
Values readValues(const std::string& path) {
    Values values;
    std::ifstream in(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        // Accepts files with CR LF line ends. A carriage return that belongs to a value is stored
        // as \x0D and is not affected.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // The group name must match exactly; entries before it or in other groups are skipped.
            inGroup = line == "[Values]";
            continue;
        }
        // Splits at the first equals sign, so the value may contain more of them, as the stored
        // SELECT text does.
        const std::size_t eq = line.find('=');
        if (!inGroup || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = unescaped(line.substr(eq + 1));
        // Checked after unescaping, which catches the raw and the written form with one test.
        if (value.find('\0') != std::string::npos) {
            std::fprintf(stderr, "bkeslct: the value of %s in %s holds a zero byte; it is not taken\n",
                         escaped(key).c_str(), path.c_str());
            continue;
        }
        // A repeated key takes its last accepted value.
        values[key] = value;
    }
    return values;
}

// Makes each missing folder of the path (mode 0700).
void makeFolders(const std::string& path) {
    // Starts at 1 to pass over a leading slash and stops at the last slash, so the file name is
    // not made into a folder. Results of mkdir are ignored, since most folders usually exist; if
    // one is really missing, the open in writeValues fails.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
}

bool writeValues(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values) {
    makeFolders(path);
    std::string text = "[Values]\n";
    for (const auto& [key, value] : values) text += key + "=" + escaped(value) + "\n";
    // In the same folder as the profile, because rename replaces a file in one step only within a
    // file system.
    const std::string temp = path + ".new";
    // O_TRUNC clears the rest of an interrupted run, and O_NOFOLLOW makes the open fail if the
    // name is a symbolic link. The mode given here applies only to a newly created file, so fchmod
    // sets it for a leftover one as well.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure; otherwise the loop could go on forever. A short
        // write just moves done forward.
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The call stands before "&& ok" here and in the next line, so that the descriptor is closed
    // even after a failed write. The sync comes before the rename so that the new name does not
    // point to content not yet on disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// A missing key, an empty text and a text without a leading number are false; "7" and "-1" are
// true.
bool flagOf(const Values& v, const char* key) {
    auto it = v.find(key);
    return it != v.end() && std::strtol(it->second.c_str(), nullptr, 10) != 0;
}

std::string textOf(const Values& v, const char* key) {
    auto it = v.find(key);
    return it == v.end() ? std::string() : it->second;
}

// A dd.mm.yyyy text at 00:00:00 local time; false unless it is a calendar date.
bool parseDay(const std::string& text, time_t* out) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return false;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    struct tm t = {};
    t.tm_mday = std::atoi(text.substr(0, 2).c_str());
    t.tm_mon = std::atoi(text.substr(3, 2).c_str()) - 1;
    t.tm_year = std::atoi(text.substr(6, 4).c_str()) - 1900;
    t.tm_isdst = -1;
    // mktime changes impossible dates into real ones: 31.02.2024 becomes 2 March 2024. Comparing
    // the fields before and after exposes this.
    const int day = t.tm_mday, month = t.tm_mon, year = t.tm_year;
    time_t when = mktime(&t);
    if (when == static_cast<time_t>(-1) || t.tm_mday != day || t.tm_mon != month || t.tm_year != year) return false;
    *out = when;
    return true;
}

}  // namespace

std::string CIncludeDialog2App::ProfilePath() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/zibol/jux/ZIBOLBkeSlct/bkeslct.ini";
}

// Overwrites the criteria fields, with false or empty for a missing key. Conditions and join words
// are taken as text; their indexes are not set here.
void CIncludeDialog2App::LoadProfile() {
    const Values v = readValues(ProfilePath());
    approved = flagOf(v, "APPR_PREAG");
    exchangeOn = flagOf(v, "CB_EXCHANGE");
    preagOn = flagOf(v, "CB_PREAG");
    oldKeys = flagOf(v, "OLD_KEYS");
    receive = flagOf(v, "RECEIVE");
    send = flagOf(v, "SEND");
    unapproved = flagOf(v, "UN_APPR_PREAG");
    userSearchOn = flagOf(v, "USER_MASK");
    corDestMask = textOf(v, "COR_DEST");
    corKmaMask = textOf(v, "COR_KMA");
    ownDestMask = textOf(v, "OWN_DEST");
    ownKmaMask = textOf(v, "OWN_KMA");
    statement = textOf(v, "SELECT_STMT");
    joinWord[0] = textOf(v, "B_AND_1");
    joinWord[1] = textOf(v, "B_AND_2");
    condName[0] = textOf(v, "B_COND_1");
    condName[1] = textOf(v, "B_COND_2");
    condName[2] = textOf(v, "B_COND_3");
    fromDateText = textOf(v, "ST_DAY");
    dayCountText = textOf(v, "FR_DAYS");
    // The keys count from 1, the arrays from 0.
    for (int i = 0; i < 4; ++i) userJoin[i] = textOf(v, ("AND_" + std::to_string(i + 1)).c_str());
    for (int i = 0; i < 5; ++i) kindName[i] = textOf(v, ("COND_" + std::to_string(i + 1)).c_str());
    for (int i = 0; i < 5; ++i) userId[i] = textOf(v, ("USER_" + std::to_string(i + 1)).c_str());
    uniDir = flagOf(v, "UNI_DIR");
    biDir = flagOf(v, "BI_DIR");
    automatically = flagOf(v, "AUTO");
    manually = flagOf(v, "MANUAL");
    ownBank = flagOf(v, "OWN_BANK");
    corBank = flagOf(v, "COR_BANK");
    viaBke = flagOf(v, "VIA_BKE");
    viaPaper = flagOf(v, "VIA_PAPER");
    // A from-date that is no calendar date counts as none picked.
    if (fromDateText.empty() || !parseDay(fromDateText, &fromDate)) fromDate = now;
}

// Writes the same keys that LoadProfile reads, so a renamed key must be changed in both. False
// means the profile was not replaced.
bool CIncludeDialog2App::SaveProfile() const {
    std::vector<std::pair<std::string, std::string>> v;
    auto flag = [&](const char* key, bool value) { v.emplace_back(key, value ? "1" : "0"); };
    auto text = [&](const std::string& key, const std::string& value) { v.emplace_back(key, value); };
    flag("APPR_PREAG", approved);
    flag("CB_EXCHANGE", exchangeOn);
    flag("CB_PREAG", preagOn);
    flag("OLD_KEYS", oldKeys);
    flag("RECEIVE", receive);
    flag("SEND", send);
    flag("UN_APPR_PREAG", unapproved);
    flag("USER_MASK", userSearchOn);
    text("COR_DEST", corDestMask);
    text("COR_KMA", corKmaMask);
    text("OWN_DEST", ownDestMask);
    text("OWN_KMA", ownKmaMask);
    text("SELECT_STMT", statement);
    text("B_AND_1", joinWord[0]);
    text("B_AND_2", joinWord[1]);
    text("B_COND_1", condName[0]);
    text("B_COND_2", condName[1]);
    text("B_COND_3", condName[2]);
    text("ST_DAY", fromDateText);
    text("FR_DAYS", dayCountText);
    for (int i = 0; i < 4; ++i) text("AND_" + std::to_string(i + 1), userJoin[i]);
    for (int i = 0; i < 5; ++i) text("COND_" + std::to_string(i + 1), kindName[i]);
    for (int i = 0; i < 5; ++i) text("USER_" + std::to_string(i + 1), userId[i]);
    flag("UNI_DIR", uniDir);
    flag("BI_DIR", biDir);
    flag("AUTO", automatically);
    flag("MANUAL", manually);
    flag("OWN_BANK", ownBank);
    flag("COR_BANK", corBank);
    flag("VIA_BKE", viaBke);
    flag("VIA_PAPER", viaPaper);
    return writeValues(ProfilePath(), v);
}
