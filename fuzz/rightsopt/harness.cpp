// The command line of the file rights tools: the input is the arguments,
// separated by zero bytes, parsed with each tool's table; every value must
// keep within its area.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "rightsopt/rightsopt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"tool"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The parser tells an overrun on standard output.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    for (auto tableOf : {RightstlOptions, GrouptolOptions, RightchkOptions, FstypchkOptions}) {
        std::vector<CmdOption> table = tableOf();
        UseCmdOptions(&table);
        ParseCmdLine(static_cast<int>(args.size()), argv.data());
        for (uint32_t i = 0; i < table.size(); ++i)
            if (GetCmdOption(i).size() >= static_cast<size_t>(table[i].maximum)) std::abort();
        zibol::fuzz::use(GetCmdOption(0).size());
    }
    return 0;
}
