// The catalogue texts against the programs that format them: a scan of the
// sources finds every call that names a catalogue number and checks that the
// text has the inserts its formatter fills. The message process fills "@n"
// markers, a raw lookup fills nothing, every other formatter printf-style
// conversions; a text of the other kind would come out with its markers
// unfilled or its values missing.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Style { At, Raw, Printf };

// The formatters that do not fill printf-style inserts, by the name of the
// function that takes the message number as its first argument.
const std::map<std::string, Style> kFormatters = {
    {"gpaMessage", Style::At}, {"gpaFormat", Style::At}, {"rejectTaken", Style::At},
    {"get_msg", Style::Raw},   {"logExpiry", Style::Raw},
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// number -> text of a catalogue source ("number TAB inserts TAB text").
std::map<int, std::string> catalogue(const fs::path& p) {
    std::map<int, std::string> texts;
    std::istringstream in(read(p));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        texts[std::stoi(line.substr(0, tab1))] = line.substr(tab2 + 1);
    }
    return texts;
}

bool hasAtMarker(const std::string& t) { return std::regex_search(t, std::regex("@[0-9]")); }
bool hasConversion(const std::string& t) {
    return std::regex_search(std::regex_replace(t, std::regex("%%"), ""), std::regex("%[-+ #0-9.lh]*[diouxXsfcp]"));
}

// The code without comments, string and character literals, so that only
// numbers the code passes are seen.
std::string code(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
            out += '\n';
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string::npos ? s.size() : end + 1;
            out += ' ';
        } else if (s[i] == '"' || s[i] == '\'') {
            const char q = s[i];
            for (++i; i < s.size() && s[i] != q; ++i)
                if (s[i] == '\\') ++i;
            out += "0";
        } else {
            out += s[i];
        }
    }
    return out;
}

// The top-level arguments of the call whose "(" is at open.
std::vector<std::string> arguments(const std::string& c, size_t open) {
    std::vector<std::string> args(1);
    int depth = 0;
    for (size_t i = open + 1; i < c.size(); ++i) {
        const char ch = c[i];
        if (ch == '(' || ch == '{' || ch == '[') ++depth;
        if (ch == ')' || ch == '}' || ch == ']') {
            if (depth == 0) return args;
            --depth;
        }
        if (ch == ',' && depth == 0)
            args.emplace_back();
        else
            args.back() += ch;
    }
    return {};
}

// The message numbers an argument stands for: a literal, or the literals of
// a choice "condition ? n : m".
std::vector<int> numbers(const std::string& arg) {
    // Most arguments hold no digit at all: the regular expressions (slow in
    // this unoptimised build) only see those that might.
    if (arg.find_first_of("0123456789") == std::string::npos) return {};
    std::smatch m;
    static const std::regex literal("^\\s*([0-9]{3,5})\\s*$");
    static const std::regex choice("\\?\\s*([0-9]{3,5})\\s*:\\s*([0-9]{3,5})\\s*$");
    if (std::regex_match(arg, m, literal)) return {std::stoi(m[1])};
    if (std::regex_search(arg, m, choice)) return {std::stoi(m[1]), std::stoi(m[2])};
    return {};
}

struct Use {
    std::string where, callee;
    int number;
    Style style;
};

std::vector<Use> uses(const fs::path& root) {
    std::vector<Use> all;
    static const std::set<std::string> keywords = {"if", "while", "for", "switch", "return", "sizeof", "case"};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // The tests, the build trees and hidden folders are not programs.
            if (name == "tests" || name.rfind("build", 0) == 0 || name[0] == '.') it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string c = code(read(it->path()));
        // Each "(" with a name before it (spaces between allowed) is a call.
        for (size_t open = c.find('('); open != std::string::npos; open = c.find('(', open + 1)) {
            size_t end = open;
            while (end > 0 && std::isspace(static_cast<unsigned char>(c[end - 1]))) --end;
            size_t begin = end;
            while (begin > 0 && (std::isalnum(static_cast<unsigned char>(c[begin - 1])) || c[begin - 1] == '_')) --begin;
            if (begin == end || std::isdigit(static_cast<unsigned char>(c[begin]))) continue;
            const std::string callee = c.substr(begin, end - begin);
            if (keywords.count(callee)) continue;
            const auto f = kFormatters.find(callee);
            const std::vector<std::string> args = arguments(c, open);
            for (size_t a = 0; a < args.size(); ++a) {
                // A formatter of the table takes its number first; any other
                // call may pass one anywhere.
                if (f != kFormatters.end() && a > 0) break;
                for (int n : numbers(args[a]))
                    all.push_back({fs::relative(it->path(), root).string(), callee, n,
                                   f != kFormatters.end() ? f->second : Style::Printf});
            }
        }
    }
    return all;
}

TEST(CatalogueInserts, EveryFormattedTextHasTheInsertsItsFormatterFills) {
    const fs::path root = ZIBOL_SOURCE_DIR;
    const std::map<int, std::string> texts = catalogue(root / "platform/msgcat/en/msgcatmain.txt");
    ASSERT_FALSE(texts.empty());
    const std::vector<Use> all = uses(root);
    std::set<int> at, printf;
    for (const Use& u : all) {
        const auto t = texts.find(u.number);
        if (t == texts.end()) continue;
        const std::string where = u.where + ": " + u.callee + "(" + std::to_string(u.number) + ") of \"" + t->second + "\"";
        switch (u.style) {
        case Style::At:
            at.insert(u.number);
            EXPECT_FALSE(hasConversion(t->second)) << where << ": printf-style inserts that \"@n\" markers do not fill";
            break;
        case Style::Raw:
            EXPECT_FALSE(hasConversion(t->second) || hasAtMarker(t->second)) << where << ": inserts a raw text never fills";
            break;
        case Style::Printf:
            printf.insert(u.number);
            EXPECT_FALSE(hasAtMarker(t->second)) << where << ": \"@n\" markers that printf-style inserts do not fill";
            break;
        }
    }
    // The scan sees both kinds of formatter at all: the operator messages of
    // the message process and the authentication texts of the library.
    EXPECT_TRUE(at.count(9900) && at.count(9975)) << "no call of the message process's formatter found";
    EXPECT_TRUE(printf.count(9982) && printf.count(9979)) << "no printf-style call of the authentication texts found";
}

}  // namespace
