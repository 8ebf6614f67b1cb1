// The documents against the tree: every subsystem folder has its design note,
// and every file and function that the architecture guide walks through
// exists, so that the guide cannot drift from the code unseen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource(ZIBOL_SOURCE_DIR);

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Docs, EverySubsystemFolderHasItsDesignNote) {
    for (const char* folder : {"platform", "logging", "daemon", "ctltables", "queues", "ufm", "menu", "msgproc", "api",
                               "use", "slink", "hostlink", "qvattach", "clientapi", "correspondents", "custom", "admin",
                               "standins"}) {
        const fs::path note = kSource / folder / "README.md";
        EXPECT_TRUE(fs::is_regular_file(note)) << note << " is missing";
        if (!fs::is_regular_file(note)) continue;
        EXPECT_GT(fs::file_size(note), 400u) << note << " says next to nothing";
    }
}

// A row "| step | `file` | `function` |" of the architecture guide's road
// tables: the file exists and defines (or at least calls) the function.
TEST(Docs, TheArchitectureGuideNamesFilesAndFunctionsThatExist) {
    const std::string text = slurp(kSource / "doc" / "architecture.md");
    ASSERT_FALSE(text.empty()) << "doc/architecture.md is missing";
    static const std::regex row(R"(\| `([^`]+\.(?:cpp|h))` \| `([^`]+)` \|)");
    int rows = 0;
    for (std::sregex_iterator m(text.begin(), text.end(), row), e; m != e; ++m, ++rows) {
        const fs::path file = kSource / (*m)[1].str();
        const std::string function = (*m)[2].str();
        ASSERT_TRUE(fs::is_regular_file(file)) << file << " (named for " << function << ") does not exist";
        const std::string code = slurp(file);
        EXPECT_NE(code.find(function + "("), std::string::npos) << function << " is not in " << file;
    }
    EXPECT_GT(rows, 0) << "no road table found in doc/architecture.md";
}

// Every folder named in backticks in the guide's subsystem table exists.
TEST(Docs, TheArchitectureGuidesFoldersExist) {
    const std::string text = slurp(kSource / "doc" / "architecture.md");
    static const std::regex folder(R"(\| `([a-z]+/)` \|)");
    for (std::sregex_iterator m(text.begin(), text.end(), folder), e; m != e; ++m)
        EXPECT_TRUE(fs::is_directory(kSource / (*m)[1].str())) << (*m)[1] << " is not a folder of the tree";
}

}  // namespace
