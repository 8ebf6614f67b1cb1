// The diagnosis log of the tests of a program that runs them one after the
// other in one process: the log library takes its folder once per process,
// so every test logs into one folder of the program's own (removed at its
// end) and reads what was logged from its own start on.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/running.h"

namespace processlog {

// The program's log folder, made at the first call.
inline const std::string& folder() {
    static const struct Folder {
        std::string path;
        Folder() {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zibol-log-XXXXXX";
            std::vector<char> buf(pattern.begin(), pattern.end());
            buf.push_back('\0');
            if (mkdtemp(buf.data())) path = buf.data();
        }
        ~Folder() {
            std::error_code ec;
            if (!path.empty() && !std::getenv("ZIBOL_KEEP_TEST_DIRS")) std::filesystem::remove_all(path, ec);
        }
    } f;
    return f.path;
}

using zibol::test::slurp;

// The diagnosis log as one test sees it.
class TestLog {
public:
    // The test's start: the process logs into the program's folder.
    void begin() {
        ::setenv("QRX_LOG_DIR", folder().c_str(), 1);
        from_ = slurp(path()).size();
    }
    // What was logged since.
    std::string diag() const {
        const std::string all = slurp(path());
        return all.size() > from_ ? all.substr(from_) : "";
    }

private:
    static std::string path() { return folder() + "/Logs/Base/qrxdiag.log"; }
    size_t from_ = 0;
};

}  // namespace processlog
