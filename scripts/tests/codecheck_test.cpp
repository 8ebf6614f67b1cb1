// The product code against rules a compiler does not check: an SQL code is
// compared by its name from rdx/sqlcode.h, never as a bare number, so that a
// reader sees which outcome a branch means and a search for the name finds
// every place that handles it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource(ZIBOL_SOURCE_DIR);

// Tests, fuzzing harnesses and benchmarks may spell a code as the number a
// peer or a record shows; the product may not.
bool productFolder(const fs::path& dir) {
    const std::string name = dir.filename().string();
    return name != "tests" && name != "fuzz" && name != "bench" && name != ".git" && name.rfind("build", 0) != 0;
}

bool sourceFile(const fs::path& file) {
    const std::string ext = file.extension().string();
    return ext == ".cpp" || ext == ".h";
}

TEST(CodeCheck, ProductCodeComparesSqlCodesByName) {
    // "== 100", "!= -911", "case -803:"; not "year % 100 != 0", where the
    // number is a divisor.
    static const std::regex bare(R"((?:[=!]=\s*|\bcase\s+)(100|-803|-911|-968)\b)");
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(kSource); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory()) {
            if (!productFolder(it->path())) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !sourceFile(it->path())) continue;
        std::ifstream in(it->path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const bool candidate = line.find("100") != std::string::npos || line.find("-803") != std::string::npos ||
                                   line.find("-911") != std::string::npos || line.find("-968") != std::string::npos;
            if (!candidate || line.find("static_assert") != std::string::npos) continue;  // a record's layout
            if (std::regex_search(line, bare))
                found.push_back(fs::relative(it->path(), kSource).string() + ":" + std::to_string(number) + ": " + line);
        }
    }
    std::string list;
    for (const std::string& f : found) list += f + "\n";
    EXPECT_TRUE(found.empty()) << "bare SQL codes (use the names of rdx/sqlcode.h):\n" << list;
}

}  // namespace
