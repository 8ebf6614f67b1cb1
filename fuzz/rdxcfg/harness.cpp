// The instance's database settings (rdx.cfg beside the databases), an
// operator's file: read through the database layer's own reader.
#include <string>

#include "fuzzsupport.h"
#include "rdx/sqlcode.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = zibol::fuzz::scratchDir();
    zibol::fuzz::writeFile("rdx.cfg", data, size);
    rdx::detail::DbSettings settings;
    sqlca ca;
    if (rdx::detail::readSettings(dir, &settings, &ca) == RDX_SQL_OK)
        zibol::fuzz::use(settings.backend.size() + settings.host.size() + settings.passwordFile.size());
    return 0;
}
