// INI profiles of the attachment; see bzvini.h.
#include "qvattach/bzvini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <strings.h>

// The carriage return counts as a blank, so files with CRLF line ends read like others. Blanks
// inside stay: "  a b \r" gives "a b".
std::string BzvTrim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t a = text.find_first_not_of(blanks);
    if (a == std::string::npos) return "";
    return text.substr(a, text.find_last_not_of(blanks) - a + 1);
}

namespace {

// The section name of a line "[name]", or false.
bool sectionOf(const std::string& line, std::string* name) {
    const std::string t = BzvTrim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    // Text after the bracket is ignored: "[LINK1] x" names the section LINK1, and "[]" is a header
    // with an empty name.
    const size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = BzvTrim(t.substr(1, close - 1));
    return true;
}

// Section names are compared without regard to case, whereas value() and writeKey() compare keys
// exactly.
bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The key of a line "key=value" (blanks around it removed), or false.
bool keyOf(const std::string& line, std::string* key) {
    // The first equals sign divides the line, so "a=b=c" has the key "a" and the value may contain
    // more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    *key = BzvTrim(line.substr(0, eq));
    return true;
}

// Index of the first line after the header of the section, and the end of the
// section (the next header or the end): false when absent.
bool findSection(const std::vector<std::string>& lines, const std::string& section, size_t* begin, size_t* end) {
    // The first section of that name is taken. For the lines "[A]", "x=1", "[B]" section A gives
    // begin 1 and end 2; equal numbers mean an empty section.
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!sectionOf(lines[i], &name) || !sameName(name, section)) continue;
        *begin = i + 1;
        size_t j = i + 1;
        while (j < lines.size() && !sectionOf(lines[j], &name)) ++j;
        *end = j;
        return true;
    }
    return false;
}

}  // namespace

// The old lines are replaced only after the file was read, so a failed load leaves the object as
// it was. An empty file loads as no lines.
bool BzvIniFile::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream all;
    all << in.rdbuf();
    if (in.bad()) return false;
    parse(all.str());
    return true;
}

void BzvIniFile::parse(const std::string& text) {
    lines_.clear();
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines_.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A last line without a newline still counts, while a final newline adds no empty line:
    // "a\n\nb" gives three lines and "a\n" one.
    if (!line.empty()) lines_.push_back(line);
}

// Names come in file order with duplicates kept, so the position in this list is the n that
// sectionLinesAt expects.
std::vector<std::string> BzvIniFile::sectionNames() const {
    std::vector<std::string> names;
    std::string name;
    for (const auto& l : lines_)
        if (sectionOf(l, &name)) names.push_back(name);
    return names;
}

// Reads the first section of the name. Empty lines are dropped but comment lines are handed on, so
// the caller has to skip those.
bool BzvIniFile::sectionLines(const std::string& section, std::vector<std::string>* lines) const {
    size_t begin = 0, end = 0;
    if (!findSection(lines_, section, &begin, &end)) return false;
    lines->clear();
    for (size_t i = begin; i < end; ++i) {
        std::string t = BzvTrim(lines_[i]);
        if (!t.empty()) lines->push_back(t);
    }
    return true;
}

// Finds a section by its position, which is the way to the second of two sections with the same
// name: sectionLines stops at the first.
bool BzvIniFile::sectionLinesAt(size_t n, std::vector<std::string>* lines) const {
    std::string name;
    size_t seen = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (!sectionOf(lines_[i], &name)) continue;
        if (seen++ != n) continue;
        lines->clear();
        for (size_t j = i + 1; j < lines_.size() && !sectionOf(lines_[j], &name); ++j) {
            std::string t = BzvTrim(lines_[j]);
            if (!t.empty()) lines->push_back(t);
        }
        return true;
    }
    return false;
}

bool BzvIniFile::value(const std::string& section, const std::string& key, std::string* out) const {
    size_t begin = 0, end = 0;
    if (!findSection(lines_, section, &begin, &end)) return false;
    std::string k;
    for (size_t i = begin; i < end; ++i) {
        const std::string t = BzvTrim(lines_[i]);
        // Comment lines are tested before the key, so ";x=1" does not count as a key. The first
        // match wins; an empty value is still a hit and returns true.
        if (t.empty() || t[0] == ';' || t[0] == '#' || !keyOf(t, &k) || k != key) continue;
        *out = BzvTrim(t.substr(t.find('=') + 1));
        return true;
    }
    return false;
}

// Changes one entry of an existing file: the file is read, edited in memory, written to a
// temporary file and renamed over the old one. A file that cannot be loaded is not created.
bool BzvIniFile::writeKey(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& value) {
    // These characters would change the structure of the file: a line break adds a line, an equals
    // sign moves the end of the key, and a bracket could make the entry read as a header.
    if (key.empty() || key.find_first_of("=\n\r[") != std::string::npos || value.find_first_of("\n\r") != std::string::npos ||
        section.find_first_of("]\n\r") != std::string::npos)
        return false;
    BzvIniFile ini;
    if (!ini.load(path)) return false;
    auto& lines = ini.lines_;
    const std::string entry = key + "=" + value;
    size_t begin = 0, end = 0;
    if (!findSection(lines, section, &begin, &end)) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    } else {
        bool replaced = false;
        std::string k;
        for (size_t i = begin; i < end && !replaced; ++i) {
            const std::string t = BzvTrim(lines[i]);
            if (t.empty() || t[0] == ';' || t[0] == '#' || !keyOf(t, &k) || k != key) continue;
            // The first entry of the key is replaced, which is the one that value() reads; later
            // duplicates stay.
            lines[i] = entry;
            replaced = true;
        }
        if (!replaced) {
            // After the section's last line that is not empty.
            size_t at = end;
            while (at > begin && BzvTrim(lines[at - 1]).empty()) --at;
            lines.insert(lines.begin() + static_cast<long>(at), entry);
        }
    }
    std::string text;
    for (const auto& l : lines) text += l + "\n";

    // The temporary file lies in the directory of the target, because rename works only within one
    // file system. Readers see the old file or the new one, not a half-written one.
    const std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The new file takes the place of the old one, so the profile is readable and writable by its
    // owner alone afterwards, whatever its mode was.
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        // A short write is normal, and the loop goes on with the rest.
        if (ok) done += static_cast<size_t>(n);
    }
    // The data is forced to disk before the rename, so that after a crash the name does not lead
    // to an incomplete file.
    ok = ok && fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && rename(name.data(), path.c_str()) == 0;
    if (!ok) unlink(name.data());
    return ok;
}
