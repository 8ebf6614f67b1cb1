// The resource files of the source tree (build folders left out), and the
// offscreen application of the suites that check every program's windows.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/running.h"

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

using zibol::test::slurp;

// A suite that shows windows: one offscreen application for all its tests.
class OffscreenSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "guikit_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    static inline QApplication* app_ = nullptr;
};

}  // namespace gktest
