// The attachment's option parser: the input is the arguments separated by zero
// bytes, parsed with a table of grouped, valued, flag and plain entries; the
// result is never past the arguments and a group holds one of its numbers.
#include <cstdlib>
#include <string>
#include <vector>

#include "bzvcommon/bzvcommon.h"
#include "fuzzsupport.h"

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
    int group = 0, flag = 0;
    std::string name, value;
    BzvOption table[] = {
        {"is", true, false, &name, 1, &group, ""}, {"rs", true, false, &name, 2, &group, ""},
        {"se", true, false, &value, 0, nullptr, ""}, {"as", false, false, &flag, 0, nullptr, ""},
        {"", false, false, nullptr, 0, nullptr, ""}, {nullptr, false, false, nullptr, 0, nullptr, ""},
    };
    const int rc = BzvParseOptions(static_cast<int>(args.size()), argv.data(), 1, table);
    if (rc < 0 || rc > static_cast<int>(args.size()) || group < 0 || group > 2) std::abort();
    zibol::fuzz::use(name.size() + value.size() + table[4].value.size());
    return 0;
}
