// The MT 999 commands of the ZOV command queue: the input is the text of a
// message, put into a message area as the batch process does. Every command
// ends with 0 or 8, its answer stays within the message area, and a command of
// a sender other than the host leaves the message as it was. The commands
// reach the ZOV database (no queue management runs: what would be routed is
// refused).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "usereqs/cmd999.h"
#include "usereqs/keys.h"
#include "usetabls/usetabls.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    setenv("QRX_ZOV_HOST", "ZIBOLWYBXXXX BANKDEFFAGXX", 1);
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
    if (size > APDU_TEXT_SIZE) return 0;
    auto m = std::make_unique<apdu01tx_s>();
    std::memcpy(m->text, data, size);
    m->length = static_cast<int16_t>(size + 4);
    const auto before = std::make_unique<apdu01tx_s>(*m);
    const int16_t rc = proc_cmd_999(m.get(), "        ", nullptr, "BANKDEFFA");
    if (rc != 0 && rc != 8) std::abort();
    if (m->length < 4 || m->length > APDU_TEXT_SIZE + 4) std::abort();
    if (rc == 8 && std::memcmp(m.get(), before.get(), sizeof *m) != 0) std::abort();
    return 0;
}
