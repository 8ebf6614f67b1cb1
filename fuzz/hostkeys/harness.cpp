// The key update of the host: the input is the text of an MT 999 "AUTH KEYS
// UPDATE" from the ZOV command queue. The update must end with 0 or 16 and
// read nothing past the text (the input is copied into a buffer of exactly
// its size); inputs whose check value of the secure transmission key is
// "MANUAL  " reach the layout and the key store.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "usereqs/keys.h"
#include "usereqs/mt999key.h"
#include "usetabls/usetabls.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    rdx::Connection setup;
    const char* install = std::getenv("QRX_PATH");
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::Connection::open("QRXCNTRL", &setup) != 0 ||
        setup.runScriptFile(std::string(install ? install : ".") + "/samples/schema/qrxcntrl.sql") != 0 ||
        init_use_sql() != 0 || tpz_open_db() != 0)
        std::abort();
    setup.close();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<char> text(data, data + size);
    const int16_t rc = tpz_host_key_update(text.data(), static_cast<int>(text.size()), "        ");
    if (rc != 0 && rc != 16) std::abort();
    return 0;
}
