// The attachment's option parser and message printers.
#include "bzvcommon/bzvcommon.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// The catalogue of the calling program and where its messages go.
std::string g_catalogueName = "attachmsgcat";
std::FILE* g_out = nullptr;

std::FILE* stream() { return g_out ? g_out : stdout; }

struct Catalogue {
    bool loaded = false;
    bool found = false;
    std::string file;
    std::map<uint32_t, std::pair<std::string, std::string>> texts;  // number -> insert kinds, text
};

std::string language() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string lang;
        for (const char* p = v; *p && std::isalpha(static_cast<unsigned char>(*p)); ++p)
            lang += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        if (lang.size() < 2 || lang.size() > 3 || lang == "c" || lang == "posix") return "en";
        return lang;
    }
    return "en";
}

// Loaded at the first message and kept for the run.
Catalogue& catalogue() {
    static Catalogue c;
    if (c.loaded) return c;
    c.loaded = true;
    const char* install = std::getenv("QRX_PATH");
    if (!install || !*install) return c;
    const std::string root = std::string(install) + "/nls/";
    c.file = root + language() + "/" + g_catalogueName + ".cat";
    std::ifstream in(c.file);
    if (!in) {
        c.file = root + "en/" + g_catalogueName + ".cat";
        in.open(c.file);
    }
    if (!in) return c;
    c.found = true;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        const unsigned long n = std::strtoul(line.c_str(), nullptr, 10);
        std::string text = line.substr(t2 + 1);
        if (text.size() > 10) text.erase(0, 10);  // the built catalogue's number prefix
        c.texts[static_cast<uint32_t>(n)] = {line.substr(t1 + 1, t2 - t1 - 1), text};
    }
    return c;
}

const BzvString* g_strings = nullptr;

}  // namespace

int BzvParseOptions(int argc, char** argv, int first, BzvOption* table) {
    for (int i = first; i < argc; ++i) {
        const char* arg = argv[i];
        BzvOption* taken = nullptr;
        if (arg[0] == '-') {
            if (arg[1] == '\0') return i;
            for (BzvOption* e = table; e->name; ++e)
                if (*e->name && strcasecmp(e->name, arg + 1) == 0 && !e->seen &&
                    (!e->groupVariable || *e->groupVariable == 0)) {
                    taken = e;
                    break;
                }
            if (!taken) return i;
            if (taken->takesValue) {
                if (i + 1 >= argc) return argc;
                const std::string value = argv[++i];
                if (taken->target)
                    *static_cast<std::string*>(taken->target) = value;
                else
                    taken->value = value;
            } else if (taken->target) {
                *static_cast<int*>(taken->target) = 1;
            }
        } else {
            for (BzvOption* e = table; e->name; ++e)
                if (!*e->name && !e->seen) {
                    taken = e;
                    break;
                }
            if (!taken) return i;
            if (taken->target)
                *static_cast<std::string*>(taken->target) = arg;
            else
                taken->value = arg;
        }
        taken->seen = true;
        if (taken->groupVariable) *taken->groupVariable = taken->group;
    }
    return 0;
}

uint32_t BzvPrintMessage(int, uint32_t id, const char* insert1, const char* insert2) {
    const uint32_t number = id & 0xFFFFu;
    Catalogue& c = catalogue();
    if (!c.found) {
        std::fprintf(stream(), "[error]   The message dll '%s' to get the message for 'BZV%04lu' cannot be found in a directory "
                    "specified by the PATH sytem environment variable.\n",
                    g_catalogueName.c_str(), static_cast<unsigned long>(number));
        // What that means on this system, where a caller looks.
        const char* root = std::getenv("QRX_PATH");
        std::fprintf(stderr, "%s: the message catalogue %s cannot be read from %s/nls; %s\n",
                     program_invocation_short_name, g_catalogueName.c_str(), root && *root ? root : "$QRX_PATH",
                     root && *root ? "is it installed there?" : "set QRX_PATH to the installation");
        return id;
    }
    const auto it = c.texts.find(number);
    if (it == c.texts.end()) {
        std::fprintf(stream(), "[error]   The message string 'BZV%04lu' cannot be found in the message dll %s.\n",
                    static_cast<unsigned long>(number), g_catalogueName.c_str());
        return id;
    }
    // The inserts take the places of the text's "%s" in order; the text is no
    // format of its own.
    const char* inserts[2] = {insert1 ? insert1 : "", insert2 ? insert2 : ""};
    std::string out;
    const std::string& text = it->second.second;
    int next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && next < 2) {
            out += inserts[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    if (out.size() > 1023) out.resize(1023);
    std::fprintf(stream(), "%s\n", out.c_str());
    return id;
}

void BzvUseStringTable(const BzvString* table) { g_strings = table; }

void BzvUseCatalogue(const char* name, std::FILE* stream) {
    g_catalogueName = name;
    g_out = stream;
}

void BzvPrintResString(int number, const char* insert1, const char* insert2) {
    if (!g_strings) {
        std::fprintf(stream(), "[error]   Handle to string resource cannot be opened.");
        return;
    }
    if (number == 0) {
        for (const char* i : {insert1, insert2})
            if (i) std::fprintf(stream(), "%s\n", i);
        return;
    }
    const char* format = nullptr;
    for (const BzvString* s = g_strings; s->text; ++s)
        if (s->number == number) format = s->text;
    std::string missing;
    if (!format) {
        missing = "[error]   String with id " + std::to_string(number) + " not found in string resource.";
        format = missing.c_str();
    }
    std::string out;
    const char* inserts[2] = {insert1, insert2};
    int next = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && next < 2) {
            out += inserts[next] ? inserts[next] : "";
            ++next;
            ++p;
        } else {
            out += *p;
        }
    }
    std::fprintf(stream(), "%s \n", out.c_str());
}
