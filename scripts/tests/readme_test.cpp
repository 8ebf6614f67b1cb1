// The reference documents against the tree: the program table of
// doc/programs.md lists every program of the build's bin folder and nothing
// else, and doc/settings.md names every setting the sources read, through
// getenv or as a shortened wait (SettingMs).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A document of doc/ whole.
std::string document(const std::string& name) { return slurp(fs::path(ZIBOL_SOURCE_DIR) / "doc" / name); }

// The names in backticks of the first column of a table's rows.
std::set<std::string> firstColumn(const std::string& text) {
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::string cell = line.substr(1, line.find('|', 1) - 1);
        static const std::regex name("`([^`]+)`");
        for (std::sregex_iterator m(cell.begin(), cell.end(), name), e; m != e; ++m) names.insert((*m)[1]);
    }
    return names;
}

TEST(ReferenceDocs, TheProgramTableListsEveryProgramOfTheBinFolder) {
    const std::set<std::string> listed = firstColumn(document("programs.md"));
    ASSERT_FALSE(listed.empty()) << "doc/programs.md has no program table";
    std::set<std::string> built;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(ZIBOL_BUILD_DIR) / "bin"))
        if (e.is_regular_file()) built.insert(e.path().filename().string());
    for (const std::string& p : built) EXPECT_TRUE(listed.count(p)) << p << " is built but not in the table";
    for (const std::string& p : listed) EXPECT_TRUE(built.count(p)) << p << " is in the table but not built";
}

// Every name a source of the system reads with getenv or SettingMs: the tests, their
// support, the fuzzing harnesses and the benchmarks are not the system.
std::set<std::string> settingsRead() {
    std::set<std::string> names;
    static const std::regex call("(?:getenv|SettingMs)\\(\"([A-Za-z0-9_]+)\"");
    const fs::path root(ZIBOL_SOURCE_DIR);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
            const std::string name = p.filename().string();
            if (name == "tests" || name == "testsupport" || name == "fuzz" || name == "bench" || name[0] == '.' ||
                fs::exists(p / "CMakeCache.txt"))
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = p.extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".c") continue;
        const std::string text = slurp(p);
        for (std::sregex_iterator m(text.begin(), text.end(), call), e; m != e; ++m) names.insert((*m)[1]);
    }
    return names;
}

TEST(ReferenceDocs, TheSettingsTableNamesEverySettingTheSourcesRead) {
    const std::set<std::string> listed = firstColumn(document("settings.md"));
    ASSERT_FALSE(listed.empty()) << "doc/settings.md has no settings table";
    const std::set<std::string> read = settingsRead();
    ASSERT_FALSE(read.empty());
    for (const std::string& name : read) EXPECT_TRUE(listed.count(name)) << name << " is read but not in doc/settings.md";
}

}  // namespace
