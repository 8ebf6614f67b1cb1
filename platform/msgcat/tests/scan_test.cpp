// Every message number that the programs of the tree write as a constant
// has its text in the built catalogues: the sources are scanned for the
// calls that take a catalogue number, and each number written there as a
// literal (also either branch of a choice) is looked up.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osfacet/msgcat.h"

namespace {

namespace fs = std::filesystem;

// The calls whose first argument is a catalogue number, and those that name
// their catalogue first and take the number as their third argument.
const std::vector<std::string> numberFirst = {
    "get_msg",     "get_msg9",  "gpaMessage", "gpaFormat",       "rejectTaken",    "logExpiry",
    "message",     "get_msg_text", "ask_msg", "trace_msg",       "ErrorEvent",     "InfoEvent",
    "logMain",     "logPlug",   "FnGetCatMsg", "MenuMessageText", "MenuTraceMessage",
    "FnGetMessage", "FnLogMessage", "FnPLogMessage", "FnLogCatMsg", "cidMessage",
    "ExportMessage", "FnShowError", "FnShowNote",
};
const std::vector<std::string> catalogueFirst = {"QRXGetMessage", "QRXGetMessage2"};
// The calls whose first argument is a number of a catalogue of their own.
const std::vector<std::pair<std::string, std::string>> ownCatalogue = {
    {"MsgPrintf", "bzvcymsg"}, {"printMessage", "bzvcymsg"}};

struct Use {
    std::string file, call, catalogue;
    int number;
};

// The argument list of the call whose "(" is at open, split at its own
// commas; empty when it does not close.
std::vector<std::string> arguments(const std::string& t, size_t open) {
    std::vector<std::string> args(1);
    int depth = 0;
    char quote = 0;
    for (size_t i = open + 1; i < t.size(); ++i) {
        const char c = t[i];
        if (quote) {
            args.back() += c;
            if (c == '\\' && i + 1 < t.size()) args.back() += t[++i];
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) return args;
            --depth;
        }
        if (c == ',' && depth == 0) {
            args.emplace_back();
            continue;
        }
        args.back() += c;
    }
    return {};
}

// The literal numbers an argument can give: itself, or the branches of a
// choice (the condition's numbers are not messages).
std::vector<int> literals(std::string arg) {
    const size_t question = arg.find('?');
    if (question != std::string::npos) arg = arg.substr(question + 1);
    std::vector<int> out;
    for (size_t i = 0; i < arg.size();) {
        if (!std::isdigit(static_cast<unsigned char>(arg[i]))) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < arg.size() && std::isalnum(static_cast<unsigned char>(arg[j]))) ++j;
        const bool word = i > 0 && (std::isalnum(static_cast<unsigned char>(arg[i - 1])) || arg[i - 1] == '_' ||
                                    arg[i - 1] == '.');
        const std::string token = arg.substr(i, j - i);
        bool digits = true;
        for (char c : token) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!word && digits && token.size() >= 2 && token.size() <= 5) out.push_back(std::stoi(token));
        i = j;
    }
    return out;
}

bool skipped(const fs::path& p) {
    for (const auto& part : p) {
        const std::string s = part.string();
        if (s == "build" || s == "tests" || s == "fuzz" || s == "bench" || s == "testsupport" || s == ".git" ||
            s.rfind("build-", 0) == 0)
            return true;
    }
    return false;
}

std::vector<Use> scan(const fs::path& root) {
    std::vector<Use> uses;
    std::error_code ec;
    // Folders this user may not read (a build of another user) are passed over.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path rel = fs::relative(it->path(), root);
        if (it->is_directory(ec)) {
            if (skipped(rel)) it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(it->path());
        const std::string t((std::istreambuf_iterator<char>(in)), {});
        auto calls = [&](const std::string& name, auto take) {
            for (size_t at = t.find(name + "("); at != std::string::npos; at = t.find(name + "(", at + 1)) {
                const bool own = at == 0 || !(std::isalnum(static_cast<unsigned char>(t[at - 1])) || t[at - 1] == '_');
                if (own) take(arguments(t, at + name.size()));
            }
        };
        for (const auto& name : numberFirst)
            calls(name, [&](const std::vector<std::string>& args) {
                if (args.empty()) return;
                for (int n : literals(args[0])) uses.push_back({rel.string(), name, "", n});
            });
        for (const auto& [name, catalogue] : ownCatalogue)
            calls(name, [&, catalogue = catalogue, name = name](const std::vector<std::string>& args) {
                if (args.empty()) return;
                for (int n : literals(args[0])) uses.push_back({rel.string(), name, catalogue, n});
            });
        for (const auto& name : catalogueFirst)
            calls(name, [&](const std::vector<std::string>& args) {
                if (args.size() < 3) return;
                const size_t q = args[0].find('"');
                if (q == std::string::npos) return;
                std::string catalogue = args[0].substr(q + 1, args[0].find('"', q + 1) - q - 1);
                if (catalogue.size() > 4 && catalogue.compare(catalogue.size() - 4, 4, ".dll") == 0)
                    catalogue.resize(catalogue.size() - 4);
                for (int n : literals(args[2])) uses.push_back({rel.string(), name, catalogue, n});
            });
    }
    return uses;
}

bool inCatalogue(const char* catalogue, int number) {
    char text[QRX_MSG_BUFFER_SIZE];
    return QRXGetMessage2(catalogue, text, number) > 9;
}

TEST(CatalogueScan, EveryConstantMessageNumberOfTheSourcesHasItsText) {
    ASSERT_NE(std::getenv("QRX_PATH"), nullptr) << "the tests run with QRX_PATH at the build tree";
    const std::vector<Use> uses = scan(ZIBOL_SOURCE_ROOT);
    // The scan finds the calls it looks for (it would pass on nothing).
    ASSERT_GT(uses.size(), 100u);
    std::set<std::string> missing;
    for (const Use& u : uses) {
        const bool found = u.catalogue.empty()
                               ? inCatalogue("msgcatmain.dll", u.number) || inCatalogue("msgcatplug.dll", u.number)
                               : inCatalogue((u.catalogue + ".dll").c_str(), u.number);
        if (!found)
            missing.insert(u.file + ": " + u.call + " " + std::to_string(u.number) +
                           (u.catalogue.empty() ? "" : " (" + u.catalogue + ")"));
    }
    std::string list;
    for (const auto& m : missing) list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << "numbers without a text:" << list;
}

// The scanner itself: the forms it reads.
TEST(CatalogueScan, TheScannerReadsLiteralsAndBothBranchesOfAChoice) {
    EXPECT_EQ(literals("9973"), (std::vector<int>{9973}));
    EXPECT_EQ(literals("rc == 102 || rc == 105 ? 9880 : 9881"), (std::vector<int>{9880, 9881}));
    EXPECT_EQ(literals("quiet ? 46 : 32"), (std::vector<int>{46, 32}));
    EXPECT_TRUE(literals("number").empty());
    EXPECT_TRUE(literals("MSG_5545").empty());
    EXPECT_TRUE(literals("0x1234").empty());
    EXPECT_EQ(arguments("f(a, g(b, c), \"x,y\")", 1), (std::vector<std::string>{"a", " g(b, c)", " \"x,y\""}));
}

}  // namespace
