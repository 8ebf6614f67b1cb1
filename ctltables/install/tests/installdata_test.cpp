// The installation data against the programs: every right that a program
// asks user and function management about is in the function table (so that
// user administration can grant it), and every program of the main menu has
// a PROCESS entry in the sample's and the demonstration's configuration (so
// that it can sign on to the daemon when an operator starts it).
//
// The rights are read from the programs' code: each call that checks a right
// names it as a number, a named constant, a field of a table the call walks,
// or a parameter that the callers fill. A call whose right cannot be read
// fails the test, so that a new form of call is added here rather than missed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/running.h"

namespace fs = std::filesystem;

namespace {

const std::string kRoot = ZIBOL_SOURCE_DIR;

using zibol::test::slurp;

// The right-checking calls of the client library and the argument that holds the right.
const std::pair<const char*, int> kChecks[] = {{"UFMCheckRight", 0},        {"UFMCheckQueue", 1},
                                               {"UFMVerifySecondPerson", 2}, {"UFMGetQueueList", 0},
                                               {"UFMGetQueueListASC", 0},    {"UFMQueryRightQueues", 1}};

// The text with the insides of comments, strings and character literals
// blanked, so that a call named in a message or a comment is not read as one.
std::string code(const std::string& t) {
    std::string out = t;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t.compare(i, 2, "//") == 0) {
            for (; i < t.size() && t[i] != '\n'; ++i) out[i] = ' ';
        } else if (t.compare(i, 2, "/*") == 0) {
            const size_t end = std::min(t.find("*/", i + 2), t.size() - 2) + 2;
            for (; i < end; ++i)
                if (t[i] != '\n') out[i] = ' ';
            --i;
        } else if (t[i] == '"' || t[i] == '\'') {
            const char q = t[i];
            for (++i; i < t.size() && t[i] != q && t[i] != '\n'; ++i) {
                if (t[i] == '\\') out[i++] = ' ';
                out[i] = ' ';
            }
        }
    }
    return out;
}

struct Source {
    fs::path path;
    std::string text;
};

// The program sources: no tests, fuzz harnesses, benchmarks or stand-ins of
// outside products, and not the client library that defines the calls.
const std::vector<Source>& sources() {
    static const std::vector<Source> all = [] {
        std::vector<Source> v;
        for (const char* top : {"admin", "api", "clientapi", "correspondents", "ctltables", "custom", "daemon",
                                "hostlink", "logging", "menu", "msgproc", "platform", "queues", "qvattach", "slink",
                                "ufm", "use"}) {
            if (!fs::exists(kRoot + "/" + top)) continue;
            for (const auto& e : fs::recursive_directory_iterator(kRoot + "/" + top)) {
                const std::string p = e.path().string();
                const std::string ext = e.path().extension().string();
                if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
                if (p.find("/tests/") != std::string::npos || p.find("/ufm/ufmclnt/") != std::string::npos) continue;
                v.push_back({e.path(), code(slurp(e.path()))});
            }
        }
        return v;
    }();
    return all;
}

// The text from the bracket at `open` to its partner, without the brackets.
std::string bracketed(const std::string& t, size_t open) {
    const char o = t[open], c = o == '(' ? ')' : o == '{' ? '}' : ']';
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i] == '"') {
            for (++i; i < t.size() && t[i] != '"'; ++i)
                if (t[i] == '\\') ++i;
            continue;
        }
        if (t[i] == o) ++depth;
        if (t[i] == c && --depth == 0) return t.substr(open + 1, i - open - 1);
    }
    return {};
}

// The top-level parts of a list, split at commas outside brackets and quotes.
std::vector<std::string> parts(const std::string& list) {
    std::vector<std::string> out(1);
    int depth = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const char ch = list[i];
        if (ch == '"') {
            size_t j = i + 1;
            for (; j < list.size() && list[j] != '"'; ++j)
                if (list[j] == '\\') ++j;
            out.back() += list.substr(i, j - i + 1);
            i = j;
            continue;
        }
        if (ch == '(' || ch == '{' || ch == '[') ++depth;
        if (ch == ')' || ch == '}' || ch == ']') --depth;
        if (ch == ',' && depth == 0)
            out.emplace_back();
        else
            out.back() += ch;
    }
    for (std::string& s : out) s = std::regex_replace(s, std::regex("^\\s+|\\s+$"), "");
    if (out.size() == 1 && out[0].empty()) out.clear();
    return out;
}

// The first number of each element of a brace list: the right of a table row.
std::set<int> firstNumbers(const std::string& list) {
    std::set<int> out;
    static const std::regex number("(^|[^\\w\"])(\\d+)\\b");
    for (const std::string& element : parts(list)) {
        const std::string unquoted = std::regex_replace(element, std::regex("\"([^\"\\\\]|\\\\.)*\""), "\"\"");
        std::smatch m;
        if (std::regex_search(unquoted, m, number)) out.insert(std::stoi(m[2]));
    }
    return out;
}

// The body of the table of that name as defined in the text; empty when none is.
std::string tableBody(const std::string& text, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\\b" + name + "\\s*\\[\\s*\\]\\s*=\\s*\\{"))) return {};
    return bracketed(text, static_cast<size_t>(m.position(0) + m.length(0) - 1));
}

// The function that holds offset `pos`: from the last line that starts in
// column one before it (its signature) to `pos`.
std::string enclosing(const std::string& t, size_t pos, std::string* signature) {
    size_t start = pos;
    while (start > 0) {
        const size_t line = t.rfind('\n', start - 1);
        const size_t first = line == std::string::npos ? 0 : line + 1;
        const char c = t[first];
        if (std::isalpha(static_cast<unsigned char>(c)) && t.compare(first, 9, "namespace") != 0 &&
            t.compare(first, 6, "struct") != 0 && t.compare(first, 8, "template") != 0) {
            start = first;
            break;
        }
        if (line == std::string::npos) {
            start = 0;
            break;
        }
        start = line;
    }
    const size_t body = t.find('{', start);
    if (signature != nullptr) *signature = t.substr(start, body == std::string::npos ? 0 : body - start);
    return t.substr(start, pos - start);
}

struct Reader {
    std::vector<std::string> unread;
    std::set<int> rights;
    int depth = 0;

    std::set<int> constant(const Source& s, const std::string& name) {
        const std::regex def("\\b" + name + "\\s*=\\s*(\\d+)\\b");
        std::smatch m;
        if (std::regex_search(s.text, m, def)) return {std::stoi(m[1])};
        for (const Source& o : sources())
            if (o.path.parent_path() == s.path.parent_path() || o.path.extension() == ".h")
                if (o.text.find(name) != std::string::npos && std::regex_search(o.text, m, def))
                    return {std::stoi(m[1])};
        return {};
    }

    // The rights of an expression at offset pos of source s.
    std::set<int> resolve(const Source& s, size_t pos, const std::string& expr) {
        if (++depth > 6) return {};
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{depth};
        std::smatch m;
        if (std::regex_match(expr, std::regex("\\d+"))) return {std::stoi(expr)};
        std::string signature;
        const std::string fn = enclosing(s.text, pos, &signature);
        // A field of a table row: the row names the table, its first number is the right.
        if (std::regex_match(expr, m, std::regex("(\\w+)\\s*\\[[^\\]]*\\]\\s*\\.\\s*\\w+"))) {
            return firstNumbers(tableBody(s.text, m[1]));
        }
        if (std::regex_match(expr, m, std::regex("(\\w+)\\s*\\.\\s*\\w+"))) return rows(s, fn, m[1]);
        if (!std::regex_match(expr, std::regex("[A-Za-z_]\\w*"))) return {};
        // A loop over a list of numbers or a structured binding over a table.
        const std::regex binding("\\[\\s*" + expr + "\\s*,[^\\]]*\\]\\s*:\\s*(\\w+)");
        if (std::regex_search(fn, m, binding)) {
            std::string body = tableBody(fn, m[1]);
            return firstNumbers(body);
        }
        const std::regex loop("for\\s*\\([^:;]*\\b" + expr + "\\s*:\\s*\\{");
        if (std::regex_search(fn, m, loop))
            return firstNumbers(bracketed(fn, static_cast<size_t>(m.position(0) + m.length(0) - 1)));
        // A parameter of a lambda: the numbers its calls pass.
        const std::regex lambda("auto\\s+(\\w+)\\s*=\\s*\\[[^\\]]*\\]\\s*\\(\\s*(?:const\\s+)?\\w+\\s+" + expr + "\\b");
        if (std::regex_search(fn, m, lambda)) return calls(s, s.text.find(m[0].str()) + m.length(0), m[1], 0);
        // A parameter of the function: what its callers pass, or its default.
        const std::vector<std::string> params = parts(bracketed(signature, signature.find('(')));
        for (size_t i = 0; i < params.size(); ++i) {
            if (!std::regex_search(params[i], std::regex("\\b" + expr + "\\b"))) continue;
            std::smatch name;
            if (!std::regex_search(signature, name, std::regex("(\\w+)\\s*\\("))) return {};
            std::set<int> out;
            for (const Source& o : sources()) {
                if (o.text.find(name[1].str()) == std::string::npos) continue;
                const std::regex call("[^\\w]" + name[1].str() + "\\s*\\(");
                for (auto it = std::sregex_iterator(o.text.begin(), o.text.end(), call); it != std::sregex_iterator();
                     ++it) {
                    const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
                    const std::vector<std::string> args = parts(bracketed(o.text, open));
                    std::smatch d;
                    std::string given;
                    if (i < args.size())
                        given = args[i];
                    else if (std::regex_search(params[i], d, std::regex("=\\s*(\\w+)")))
                        given = d[1];
                    if (given.empty() || std::regex_search(given, std::regex("^(const\\s+)?\\w+[\\s*&]+\\w+")))
                        continue;  // the definition or a declaration
                    for (int r : resolve(o, open, given)) out.insert(r);
                }
            }
            return out;
        }
        return constant(s, expr);
    }

    // The first numbers of the rows that the loop variable or reference `row` takes.
    std::set<int> rows(const Source& s, const std::string& fn, const std::string& row) {
        std::smatch m;
        const std::regex inlineLoop("for\\s*\\([^:;]*\\b" + row + "\\s*:\\s*\\{");
        if (std::regex_search(fn, m, inlineLoop))
            return firstNumbers(bracketed(fn, static_cast<size_t>(m.position(0) + m.length(0) - 1)));
        if (std::regex_search(fn, m, std::regex("for\\s*\\([^:;]*\\b" + row + "\\s*:\\s*(\\w+)")))
            return firstNumbers(tableBody(s.text, m[1]));
        // A reference to a row of a table given elsewhere: every table of that row type.
        if (std::regex_search(fn, m, std::regex("(\\w+)\\s*&\\s*" + row + "\\s*="))) {
            std::set<int> out;
            const std::regex table("\\b" + m[1].str() + "\\s+(\\w+)\\s*\\[\\s*\\]\\s*=\\s*\\{");
            for (const Source& o : sources())
                if (o.text.find(m[1].str()) != std::string::npos)
                for (auto it = std::sregex_iterator(o.text.begin(), o.text.end(), table); it != std::sregex_iterator();
                     ++it)
                    for (int r : firstNumbers(bracketed(o.text, static_cast<size_t>(it->position(0) + it->length(0) - 1))))
                        out.insert(r);
            return out;
        }
        return {};
    }

    // The rights passed as argument `index` of the calls of `name` after offset `from`.
    std::set<int> calls(const Source& s, size_t from, const std::string& name, size_t index) {
        std::set<int> out;
        const std::regex call("[^\\w]" + name + "\\s*\\(");
        for (auto it = std::sregex_iterator(s.text.begin() + static_cast<long>(from), s.text.end(), call);
             it != std::sregex_iterator(); ++it) {
            const size_t open = from + static_cast<size_t>(it->position(0) + it->length(0) - 1);
            const std::vector<std::string> args = parts(bracketed(s.text, open));
            if (index < args.size())
                for (int r : resolve(s, open, args[index])) out.insert(r);
        }
        return out;
    }

    void readAll() {
        for (const Source& s : sources()) {
            if (s.text.find("UFM") == std::string::npos) continue;
            for (const auto& [function, index] : kChecks) {
                if (s.text.find(function) == std::string::npos) continue;
                const std::regex call("[^\\w]" + std::string(function) + "\\s*\\(");
                for (auto it = std::sregex_iterator(s.text.begin(), s.text.end(), call); it != std::sregex_iterator();
                     ++it) {
                    const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
                    const std::vector<std::string> args = parts(bracketed(s.text, open));
                    if (static_cast<size_t>(index) >= args.size()) continue;
                    std::set<int> found = resolve(s, open, args[static_cast<size_t>(index)]);
                    found.erase(0);  // no right asked
                    const size_t line = static_cast<size_t>(std::count(s.text.begin(), s.text.begin() + static_cast<long>(open), '\n')) + 1;
                    if (found.empty())
                        unread.push_back(fs::relative(s.path, kRoot).string() + ":" + std::to_string(line) + " " +
                                         function + "(" + args[static_cast<size_t>(index)] + ")");
                    rights.insert(found.begin(), found.end());
                }
            }
        }
    }
};

// The function table of the installation: right id to its text.
std::map<int, std::string> functionTable() {
    std::map<int, std::string> table;
    std::ifstream in(kRoot + "/ctltables/install/qrxfkdef.del");
    static const std::regex row("\"([^\"]*)\",(\\d+),([01])");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) table[std::stoi(m[2])] = m[1];
    }
    return table;
}

TEST(InstallationData, FunctionTableHoldsEveryRightAProgramChecks) {
    Reader reader;
    reader.readAll();
    EXPECT_TRUE(reader.unread.empty()) << "calls whose right this test cannot read:\n"
                                       << [&] {
                                              std::string s;
                                              for (const auto& u : reader.unread) s += "  " + u + "\n";
                                              return s;
                                          }();
    // The programs that ask for rights at all: the scan must have found a good share of them.
    for (int known : {203, 301, 501, 601, 901, 1101, 1401, 1601, 1901, 2001, 2101, 2301})
        EXPECT_TRUE(reader.rights.count(known)) << "the scan lost right " << known;
    std::string read;
    for (int right : reader.rights) read += " " + std::to_string(right);
    std::cout << "rights the programs check:" << read << "\n";
    const auto table = functionTable();
    for (int right : reader.rights) {
        const auto row = table.find(right);
        EXPECT_TRUE(row != table.end()) << "right " << right
                                        << " is checked by a program but is not in ctltables/install/qrxfkdef.del";
        if (row != table.end()) {
            EXPECT_FALSE(row->second.empty()) << right;
            EXPECT_LE(row->second.size(), 40u) << right;
        }
    }
}

// The main menu's programs, from the installation's program table.
std::vector<std::string> menuPrograms() {
    std::vector<std::string> names;
    std::ifstream in(kRoot + "/ctltables/install/qrxprg.del");
    static const std::regex row("\"(\\w+)\",(\\d+),\"([^\"]+)\",(\\d+)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) names.push_back(m[1]);
    }
    return names;
}

TEST(InstallationData, EveryMenuProgramHasAProcessEntryInTheSampleAndTheDemonstration) {
    const auto names = menuPrograms();
    ASSERT_GT(names.size(), 15u);
    // The system start and stop tools do not sign on to the daemon.
    const std::set<std::string> tools = {"sysstrtc", "sysstopc"};
    for (const char* config : {"daemon/samples/instances/ZIBOL1.cfg", "scripts/run.sh"}) {
        const std::string text = slurp(kRoot + "/" + config);
        ASSERT_FALSE(text.empty()) << config;
        for (const std::string& name : names) {
            if (tools.count(name)) continue;
            const std::regex entry("PROCESS\\s*\\([^)]*PATH\\[\"" + name + "\"\\]");
            EXPECT_TRUE(std::regex_search(text, entry)) << config << " has no PROCESS entry for " << name;
        }
    }
}

TEST(InstallationData, EveryMenuProgramIsInAGroupAndHasARightOfItsComponent) {
    std::set<int> groups;
    {
        std::ifstream in(kRoot + "/ctltables/install/qrxprggp.del");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) groups.insert(std::stoi(line));
    }
    const auto table = functionTable();
    std::ifstream in(kRoot + "/ctltables/install/qrxprg.del");
    static const std::regex row("\"(\\w+)\",(\\d+),\"([^\"]+)\",(\\d+)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, row)) << line;
        EXPECT_TRUE(groups.count(std::stoi(m[2]))) << m[1] << " is in no program group";
        EXPECT_LE(m[3].length(), 39) << m[1];
        // The menu lists a program when the user holds a right of its component
        // (right / 100); 0 and 19 are listed for everyone.
        const int component = std::stoi(m[4]);
        if (component == 0 || component == 19) continue;
        bool any = false;
        for (const auto& [right, text] : table) any = any || right / 100 == component;
        EXPECT_TRUE(any) << m[1] << ": no right of component " << component << " can be granted";
    }
}

}  // namespace
