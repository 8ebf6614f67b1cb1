// The paths of a queue manager's files under $QVHOME and of the client
// library's table of managers.
#include "paths.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vexline {

std::string home() {
    const char* h = std::getenv("QVHOME");
    return h && *h ? h : "/var/lib/zibol/vexline";
}

std::string trimField(const char* field, size_t len) {
    size_t n = 0;
    while (n < len && field[n] != '\0') ++n;
    while (n > 0 && field[n - 1] == ' ') --n;
    size_t b = 0;
    while (b < n && field[b] == ' ') ++b;
    return std::string(field + b, n - b);
}

std::string managerName(const char* field, size_t len) {
    const std::string s = trimField(field, len);
    if (s.empty() || s[0] == '.') return "";
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%')) return "";
    return s;
}

std::string managerDir(const std::string& name) { return home() + "/" + name; }

long iniValue(const std::string& name, const std::string& key, long def) {
    std::ifstream in(managerDir(name) + "/qm.ini");
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || line.substr(0, eq) != key) continue;
        char* end = nullptr;
        const long v = std::strtol(line.c_str() + eq + 1, &end, 10);
        if (end != line.c_str() + eq + 1) return v;
    }
    return def;
}

bool clientEntry(const std::string& name, ClientEntry* out) {
    const char* t = std::getenv("QVCLNTAB");
    std::ifstream in(t && *t ? std::string(t) : home() + "/qvclient.tab");
    std::string line;
    bool haveFirst = false;
    ClientEntry first;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        ClientEntry e;
        std::string flag;
        if (!(ls >> e.name >> e.host >> e.port) || e.name[0] == '#' || e.port <= 0 || e.port > 65535) continue;
        ls >> flag;
        if (name[0] == '*') {
            if (flag == "default") {
                *out = e;
                return true;
            }
            if (!haveFirst) first = e, haveFirst = true;
        } else if (e.name == name) {
            *out = e;
            return true;
        }
    }
    if (name[0] == '*' && haveFirst) {
        *out = first;
        return true;
    }
    return false;
}

void padField(char* field, size_t len, const std::string& s) {
    std::memset(field, ' ', len);
    std::memcpy(field, s.data(), s.size() < len ? s.size() : len);
}

}  // namespace vexline
