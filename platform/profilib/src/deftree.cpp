// Reader and writer of the defaults file. The reader never loops without
// consuming a byte, and every construct still open at the end of the file ends
// the read with a syntax error, so a cut file cannot hang it.
#include "deftree.h"

#include <cstring>
#include <iterator>
#include <new>

#include "prlog.h"

namespace profilib {

namespace {

constexpr int END = -1;  // the scanner's end marker
constexpr int SYNTAX = 802;
constexpr int NO_MEMORY = 801;
// Keys nest to any depth a real file needs; the bound keeps the reader, the
// writer and the tree's release (each recursive per level) off the end of the
// stack when a file is nested absurdly deep.
constexpr int MAX_DEPTH = 1000;

class Scanner {
public:
    explicit Scanner(std::FILE* file) : file_(file) {}

    // The next significant character, or END (traced once per call that hits it).
    int next() {
        for (;;) {
            int c = std::getc(file_);
            if (c == EOF) {
                PROFILIB_TRACE(1, "ReadDefaultsFile", 8, SYNTAX, "unexpected end of defaults file (usLine=%d)",
                               line_);
                return END;
            }
            if (c == '\n') ++line_;
            if (c == ';') {
                while ((c = std::getc(file_)) != EOF && c != '\n') {}
                if (c == '\n') ++line_;
                continue;
            }
            if (c == '"') {
                quoted_ = !quoted_;
                continue;
            }
            if (quoted_ ? c < 32 : c <= 32) continue;
            return c;
        }
    }
    int line() const { return line_; }

private:
    std::FILE* file_;
    int line_ = 1;
    bool quoted_ = false;
};

class Parser {
public:
    Parser(std::FILE* file, const std::string& homeDir) : scan_(file), homeDir_(homeDir) {}

    int run(DefRoot& root) {
        int c = scan_.next();
        if (c == END || (c != 'D' && c != 'd')) {
            PROFILIB_DIAG("ReadDefaultsFile", 8, SYNTAX, "Syntax error in defaults file %s%s: D(EFAULTS) missing",
                          homeDir_.c_str(), "zblux.def");
            return SYNTAX;
        }
        if (!spell(c, "DEFAULTS{")) {
            PROFILIB_DIAG("ReadDefaultsFile", 8, SYNTAX,
                          "Syntax error in defaults file: does not start with 'DEFAULTS{'");
            return SYNTAX;
        }
        std::list<DefEntry> entries;
        std::string label = root.label;
        for (;;) {
            c = scan_.next();
            if (c == END) return SYNTAX;
            if (c == 'N') {
                if (!spell(c, "NAME[")) {
                    PROFILIB_TRACE(1, "ReadDefaultsFile", 8, SYNTAX, "NAME section invalid in defaults file");
                    return SYNTAX;
                }
                std::string text;
                c = readText(&text, DEF_MAX_LABEL, "]", nullptr);
                if (c == END) return SYNTAX;
                label = text;
            } else if (c == '{') {
                DefEntry key;
                if (int rc = readKey(key)) return rc;
                entries.push_back(std::move(key));
            } else if (c == '}') {
                root.entries = std::move(entries);
                root.label = label;
                return 0;
            } else {
                PROFILIB_DIAG("ReadDefaultsFile", 8, SYNTAX, "Line %d - Error: syntax error in construct Defaults",
                              scan_.line());
                return SYNTAX;
            }
        }
    }

private:
    // True when first and the characters after it spell word.
    bool spell(int first, const char* word) {
        if (first != word[0]) return false;
        for (const char* p = word + 1; *p; ++p)
            if (scan_.next() != *p) return false;
        return true;
    }

    // Reads characters up to one of the terminators (or END), keeping at most
    // width of them; returns the terminator. first, when given, is the text's
    // first character, already read.
    int readText(std::string* text, size_t width, const char* terminators, const int* first) {
        int c = first ? *first : scan_.next();
        while (c != END && !std::strchr(terminators, c)) {
            if (text->size() < width) text->push_back(static_cast<char>(c));
            c = scan_.next();
        }
        return c;
    }

    // A key after its opening brace, up to and with its closing brace.
    int readKey(DefEntry& key) {
        struct Level {
            int& depth;
            explicit Level(int& d) : depth(++d) {}
            ~Level() { --depth; }
        } level(depth_);
        if (depth_ > MAX_DEPTH) {
            PROFILIB_DIAG("ReadDefaultsFile", 8, SYNTAX,
                          "Line %d - Error: keys nested deeper than %d levels in defaults file", scan_.line(),
                          MAX_DEPTH);
            return SYNTAX;
        }
        key.kind = DEF_KIND_KEY;
        int c = readText(&key.text, DEF_MAX_KEY, ":}", nullptr);
        if (c == END) return SYNTAX;
        if (c == '}') return 0;
        c = scan_.next();
        for (;;) {
            if (c == END) return SYNTAX;
            if (c == '}') return 0;
            if (c == ',') {
                c = scan_.next();
                continue;
            }
            DefEntry entry;
            if (c == '{') {
                if (int rc = readKey(entry)) return rc;
                key.entries.push_back(std::move(entry));
                c = scan_.next();
                continue;
            }
            entry.kind = DEF_KIND_VALUE;
            c = readText(&entry.text, DEF_MAX_VALUE, ",}", &c);
            key.entries.push_back(std::move(entry));
        }
    }

    Scanner scan_;
    const std::string& homeDir_;
    int depth_ = 0;
};

std::string quoted(const std::string& text) {
    return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

bool hasKey(const DefEntry& key) {
    for (const DefEntry& e : key.entries)
        if (e.kind == DEF_KIND_KEY) return true;
    return false;
}

void formatEntry(std::string& out, const DefEntry& entry, int level, bool commaAfter) {
    std::string indent(static_cast<size_t>(level) * 3, ' ');
    const char* comma = commaAfter ? "," : "";
    if (entry.kind == DEF_KIND_VALUE) {
        out += indent + quoted(entry.text) + comma + "\n";
        return;
    }
    if (!hasKey(entry)) {
        out += indent + "{" + quoted(entry.text) + ":";
        for (auto it = entry.entries.begin(); it != entry.entries.end(); ++it) {
            out += " " + quoted(it->text);
            if (std::next(it) != entry.entries.end()) out += ",";
        }
        out += std::string("}") + comma + "\n";
        return;
    }
    out += indent + "{" + quoted(entry.text) + ":\n";
    for (auto it = entry.entries.begin(); it != entry.entries.end(); ++it)
        formatEntry(out, *it, level + 1, std::next(it) != entry.entries.end());
    out += indent + "}" + comma + "\n";
}

}  // namespace

int parseDefaults(std::FILE* file, DefRoot& root, const std::string& homeDir, int* reason) {
    int rc;
    try {
        Parser parser(file, homeDir);
        rc = parser.run(root);
    } catch (const std::bad_alloc&) {
        rc = NO_MEMORY;
    }
    *reason = rc;
    return rc == 0 ? 0 : 8;
}

std::string formatDefaults(const DefRoot& root) {
    std::string out = "DEFAULTS {\n   NAME[" + root.label + "]\n";
    for (const DefEntry& e : root.entries) formatEntry(out, e, 1, false);
    out += "}\n";
    return out;
}

}  // namespace profilib
