// The lines of a stored environment file and the entries of a value.
#include "envsetup/envfile.h"

#include <cctype>

long EnvFindLine(const std::vector<std::string>& lines, const std::string& name) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > name.size() && lines[i].compare(0, name.size(), name) == 0 && lines[i][name.size()] == '=')
            return static_cast<long>(i);
    return -1;
}

static bool sameText(const std::string& a, size_t at, const std::string& b) {
    if (at + b.size() > a.size()) return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[at + i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first place where entry stands as a whole entry of text: at its start or
// after a ";", and at its end or before a ";".
static size_t findEntry(const std::string& text, const std::string& entry) {
    for (size_t at = 0; at + entry.size() <= text.size(); ++at) {
        if (at > 0 && text[at - 1] != ';') continue;
        const size_t end = at + entry.size();
        if (end < text.size() && text[end] != ';') continue;
        if (sameText(text, at, entry)) return at;
    }
    return std::string::npos;
}

std::string EnvRemoveEntry(std::string text, const std::string& entry) {
    if (entry.empty()) return text;
    for (size_t at = findEntry(text, entry); at != std::string::npos; at = findEntry(text, entry)) {
        std::string next = text.substr(0, at);
        for (size_t i = at + entry.size(); i < text.size(); ++i) {
            if (text[i] == ';' && (next.empty() || next.back() == ';')) continue;
            next += text[i];
        }
        text = next;
    }
    return text;
}

