// The resource files of the source tree (build folders left out), for the
// tests that check every program's windows.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gktest {

inline std::vector<std::filesystem::path> resourceFiles() {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    const fs::path root = GUIKIT_SOURCE_ROOT;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() &&
            (it->path().filename().string().front() == '.' || fs::exists(it->path() / "CMakeCache.txt"))) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file() && it->path().extension() == ".res") {
            files.push_back(it->path());
        }
    }
    return files;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace gktest
