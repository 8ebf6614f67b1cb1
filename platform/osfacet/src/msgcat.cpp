// The catalogue loader and the lookups. The loader holds the texts of the
// catalogue read last in memory; a lookup in it is one map search and one copy.
// All formatting is bounded by the 800-byte targets.
#include "osfacet/msgcat.h"

#include <sys/stat.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "osfacet/osbase.h"

namespace {

constexpr size_t kPrefixLength = 10;
constexpr size_t kMaxTextLength = 798;

// The argument class of one printf conversion ("d" int, "ld" long, "lld" long long,
// "f" double, "s" text, "p" pointer), or "" with why for a conversion that is never
// allowed. Advances p past the conversion.
std::string conversionClass(const char*& p, std::string& why) {
    auto never = [&why](const std::string& reason) {
        why = reason;
        return std::string();
    };
    ++p;  // the '%'
    while (*p && strchr("-+ #0'", *p)) ++p;
    while (isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '$') return never("positional inserts are not allowed");
    if (*p == '*') return never("a width from the inserts is not allowed");
    if (*p == '.') {
        ++p;
        if (*p == '*') return never("a precision from the inserts is not allowed");
        while (isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    // Only the length modifiers glibc reads as one: hh, h, l, ll, z, j, t. A
    // run it reads otherwise (%hld, %lhd, %ttd, %llf) would take arguments its
    // caller did not pass. h and hh inserts are passed as int.
    std::string length;
    while (*p && strchr("hlzjtLq", *p)) length += *p++;
    if (length.find_first_of("Lq") != std::string::npos) return never("long double inserts are not allowed");
    if (!length.empty() && length != "hh" && length != "h" && length != "l" && length != "ll" && length != "z" &&
        length != "j" && length != "t")
        return never("the length modifier \"" + length + "\" is not allowed");
    char conv = *p;
    if (conv) ++p;
    switch (conv) {
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
            if (length == "ll") return "lld";
            if (length == "l" || length == "z" || length == "j" || length == "t") return "ld";
            return "d";
        case 'c':
            if (length == "l") return never("wide characters are not allowed");
            if (!length.empty()) return never("a length modifier is not allowed with %c");
            return "d";
        case 's':
            if (length == "l") return never("wide texts are not allowed");
            if (!length.empty()) return never("a length modifier is not allowed with %s");
            return "s";
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (length == "ll") return never("long double inserts are not allowed");
            if (!length.empty() && length != "l") return never("a length modifier is not allowed with %" + std::string(1, conv));
            return "f";
        case 'p':
            if (!length.empty()) return never("a length modifier is not allowed with %p");
            return "p";
        case 'n':
            return never("%n is not allowed");
        case '\0':
            return never("a lone % ends the text");
        default:
            return never(std::string("unknown conversion %") + conv);
    }
}

// Checks the conversions of text against the declared inserts: the text may use
// the first inserts, in order and each of its declared class. "" when it fits.
std::string checkInserts(const std::string& text, const std::string& declared) {
    std::vector<std::string> want;
    if (declared != "-") {
        size_t from = 0;
        while (from <= declared.size()) {
            size_t comma = declared.find(',', from);
            std::string cls = declared.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (cls != "d" && cls != "ld" && cls != "lld" && cls != "f" && cls != "s" && cls != "p")
                return "unknown insert class \"" + cls + "\"";
            want.push_back(cls);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    size_t used = 0;
    for (const char* p = text.c_str(); *p;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        std::string why;
        std::string cls = conversionClass(p, why);
        if (cls.empty()) return why;
        if (used >= want.size())
            return "the text has more inserts than the " + std::to_string(want.size()) + " declared";
        if (cls != want[used])
            return "insert " + std::to_string(used + 1) + " is " + cls + " in the text but " + want[used] +
                   " for its callers";
        ++used;
    }
    return "";
}

std::string unescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
    return out;
}

using TextMap = std::unordered_map<uint16_t, std::string>;

// Reads a catalogue file; every refused line adds a problem. False when the file
// cannot be opened (errno set).
bool readCatalogue(const std::string& path, TextMap& texts, std::vector<std::string>* problems) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == 0) errno = ENOENT;
        return false;
    }
    std::string line;
    int lineNo = 0;
    auto refuse = [&](const std::string& where, const std::string& why) {
        if (problems) problems->push_back(where + ": " + why);
        QRX_OS_TRACE(QRX_TRC_WARN, "%s %s: %s", path.c_str(), where.c_str(), why.c_str());
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t t1 = line.find('\t');
        size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        std::string where = "line " + std::to_string(lineNo);
        if (t2 == std::string::npos) {
            refuse(where, "not number TAB inserts TAB text");
            continue;
        }
        std::string num = line.substr(0, t1);
        char* end = nullptr;
        unsigned long n = strtoul(num.c_str(), &end, 10);
        if (num.empty() || *end || !isdigit(static_cast<unsigned char>(num[0])) || n > 0xFFFF) {
            refuse(where, "the number \"" + num + "\" is no 16-bit number");
            continue;
        }
        where = "line " + std::to_string(lineNo) + ", message " + std::to_string(n);
        std::string text = unescape(line.substr(t2 + 1));
        if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
        std::string why = checkInserts(text.size() > kPrefixLength ? text.substr(kPrefixLength) : "",
                                       line.substr(t1 + 1, t2 - t1 - 1));
        if (!why.empty()) {
            refuse(where, why);
            continue;
        }
        if (!texts.emplace(static_cast<uint16_t>(n), std::move(text)).second) refuse(where, "given twice");
    }
    return true;
}

std::string languageOfLocale() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string lang;
        for (const char* p = v; *p && isalpha(static_cast<unsigned char>(*p)); ++p)
            lang += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        if (lang.size() < 2 || lang.size() > 3 || lang == "c" || lang == "posix") return "en";
        return lang;
    }
    return "en";
}

// The file of a catalogue name, or "" with errno set. Names are plain file names
// of the installation's NLS directory, never paths.
std::string catalogueFile(const char* name) {
    std::string base = name;
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0) base.resize(base.size() - 4);
    if (base.empty() || base[0] == '.' || base.find_first_of("/\\") != std::string::npos) {
        errno = EINVAL;
        return "";
    }
    std::string root;
    const char* nls = std::getenv("ZBLNLS");
    const char* install = std::getenv("QRX_PATH");
    if (nls && *nls) root = nls;
    else if (install && *install) root = std::string(install) + "/nls";
    else {
        errno = ENOENT;
        return "";
    }
    std::string lang = languageOfLocale();
    std::string file = root + "/" + lang + "/" + base + ".cat";
    if (lang != "en" && !std::ifstream(file)) file = root + "/en/" + base + ".cat";
    return file;
}

// When the catalogues cannot be found because the installation is not set,
// the setting to fix, so that the operator is not left with an error number.
std::string missingSetting() {
    const char* nls = std::getenv("ZBLNLS");
    if (nls && *nls) return "";
    const char* install = std::getenv("QRX_PATH");
    if (!install || !*install)
        return ". QRX_PATH is not set: it must name the installation directory (the one that holds bin and nls).";
    struct stat st {};
    std::string dir = std::string(install) + "/nls";
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string(". QRX_PATH (") + install +
               ") is not the installation directory: it must name the one that holds bin and nls.";
    return "";
}

struct Loader {
    std::mutex lock;
    // Every catalogue file read so far, by its path: a process that takes texts
    // of several catalogues in turn reads each file once, not at each change.
    std::unordered_map<std::string, TextMap> catalogues;
    char buffer[QRX_MSG_BUFFER_SIZE];
    char work[QRX_MSG_BUFFER_SIZE];
};

Loader& loader() {
    static Loader l;
    return l;
}

// One lookup into target (QRX_MSG_BUFFER_SIZE bytes); the loader's lock is held.
int lookup(Loader& l, const char* catalogue, int number, char* target) {
    target[0] = '\0';
    l.buffer[0] = '\0';
    const char* name = catalogue ? catalogue : "";
    errno = 0;
    const std::string file = catalogueFile(name);
    auto loaded = file.empty() ? l.catalogues.end() : l.catalogues.find(file);
    // A catalogue that could not be read is tried again at the next lookup: the
    // NLS directory may have been set since.
    if (!file.empty() && loaded == l.catalogues.end()) {
        TextMap texts;
        if (readCatalogue(file, texts, nullptr)) {
            QRX_OS_TRACE(QRX_TRC_INFO, "loaded <%s>, handle: %ld", file.c_str(), static_cast<long>(texts.size()));
            loaded = l.catalogues.emplace(file, std::move(texts)).first;
        }
    }
    if (loaded == l.catalogues.end()) {
        long gle = errno;
        QRX_OS_TRACE(QRX_TRC_ERROR, "DLL <%s> not loaded. GLE=%ld", name, gle);
        snprintf(target, QRX_MSG_BUFFER_SIZE, "ERROR: Message catalog %s not loaded (tried to get msg %ld). GLE=%ld%s",
                 name, static_cast<long>(number), gle, missingSetting().c_str());
        return QRX_MSG_CAT_NOT_LOADED;
    }
    const TextMap& texts = loaded->second;
    auto it = texts.find(static_cast<uint16_t>(number));
    if (it == texts.end()) {
        long gle = ENOENT;
        QRX_OS_TRACE(QRX_TRC_ERROR, "msg nr %d not found in %s, GLE=%ld", number, name, gle);
        snprintf(target, QRX_MSG_BUFFER_SIZE,
                 "QRX0000E: Error/Info/Warning message %d not found in catalog %s! GLE=%ld", number, name, gle);
        return QRX_MSG_NOT_FOUND;
    }
    snprintf(l.buffer, sizeof l.buffer, "%s", it->second.c_str());
    size_t len = strlen(l.buffer);
    if (len <= kPrefixLength) return QRX_MSG_EMPTY;
    memcpy(target, l.buffer + kPrefixLength, len - kPrefixLength + 1);
    return static_cast<int>(len - kPrefixLength);
}

}  // namespace

int QRXOpenMessageCat(const char* catalogueName, char** handle) {
    if (!handle) return 12;
    *handle = catalogueName ? strdup(catalogueName) : nullptr;
    return *handle ? 0 : 12;
}

int QRXCloseMessageCat(char** handle) {
    if (handle) {
        free(*handle);
        *handle = nullptr;
    }
    return 0;
}

int QRXGetMessageArg(const char* catalogue, char* target, int number, va_list inserts) {
    if (!target) return QRX_MSG_CAT_NOT_LOADED;
    Loader& l = loader();
    std::lock_guard<std::mutex> g(l.lock);
    int rc = lookup(l, catalogue, number, l.work);
    if (rc <= 0) {
        memcpy(target, l.work, strlen(l.work) + 1);
        return rc;
    }
    // The loader let through only texts whose conversions are the callers' inserts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = vsnprintf(target, QRX_MSG_BUFFER_SIZE, l.work, inserts);
#pragma GCC diagnostic pop
    if (n < 0) {
        memcpy(target, l.work, strlen(l.work) + 1);
        return rc;
    }
    return n < QRX_MSG_BUFFER_SIZE ? n : QRX_MSG_BUFFER_SIZE - 1;
}

int QRXGetMessage(const char* catalogue, char* target, int number, ...) {
    va_list ap;
    va_start(ap, number);
    int rc = QRXGetMessageArg(catalogue, target, number, ap);
    va_end(ap);
    return rc;
}

int QRXGetMessage2(const char* catalogue, char* target, int number) {
    if (!target) return QRX_MSG_CAT_NOT_LOADED;
    Loader& l = loader();
    std::lock_guard<std::mutex> g(l.lock);
    return lookup(l, catalogue, number, target);
}

char* QRXCatgets(const char* catalogue, int number, char* target) {
    QRXGetMessage2(catalogue, target, number);
    return target;
}

std::string QRXMsgCatInsertProblem(const std::string& text, const std::string& declared) {
    return checkInserts(unescape(text), declared);
}

bool QRXMsgCatCheckFile(const char* path, std::vector<std::string>& problems) {
    TextMap texts;
    return path && readCatalogue(path, texts, &problems);
}
