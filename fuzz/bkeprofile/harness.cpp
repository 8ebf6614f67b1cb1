// The include criteria profile: the input is the profile file as the user may
// have edited it. The selection text built from it is one statement with its
// literals closed (an even number of quotes), begins with the head and ends
// with the ordering, whatever the file holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bkeslct/bkeslct.h"
#include "fuzzsupport.h"

namespace {

const std::string& profilePath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/bkeprofileXXXXXX";
        const std::string home = mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        static std::string removed = home;
        std::atexit([] { std::system(("rm -rf '" + removed + "'").c_str()); });
        const std::string dir = home + "/.config/zibol/jux/ZIBOLBkeSlct";
        for (std::size_t i = 1; (i = dir.find('/', i)) != std::string::npos; ++i) mkdir(dir.substr(0, i).c_str(), 0700);
        mkdir(dir.c_str(), 0700);
        return dir + "/bkeslct.ini";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(profilePath().c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    unsigned char flag = 0;
    char* text = GetIncludeStmt("BANK'BEBBXXX", nullptr, &flag, 30);
    if (!text || flag != 1) std::abort();
    const std::string s(text);
    FreeIncludeStmt(text);
    std::size_t quotes = 0;
    for (char c : s) quotes += c == '\'';
    const std::string order = " ORDER BY B.BK_USER_SPEC_USR, B.BK_USER_SPEC_COR ";
    if (quotes % 2 != 0 || s.rfind("SELECT DISTINCT B.BK_USER_SPEC_COR, ", 0) != 0 ||
        s.size() < order.size() || s.compare(s.size() - order.size(), order.size(), order) != 0)
        std::abort();
    zibol::fuzz::use(s.size());
    return 0;
}
