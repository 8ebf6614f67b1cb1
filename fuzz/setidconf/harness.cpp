// The installation's configuration of setgid programs (etc/zibol.conf), read
// through the start guard's own parser, then applied to an environment.
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "osfacet/setidguard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<osfacet_setid::Setting> settings;
    std::string why;
    if (osfacet_setid::parseConfig(text, settings, why)) {
        std::vector<std::string> env = osfacet_setid::cleanEnvironment({"RDXINSTANCE=A", "LANG=C"}, settings);
        zibol::fuzz::use(env.size());
    } else {
        zibol::fuzz::use(why.size());
    }
    return 0;
}
