// An address or nickname as users type it or messages carry it, expanded by
// the correspondent lookup on the process's connection and on the library's
// own. The answer is 1 or 0, a found record is the correspondent of a BIC
// formed from the text, the message buffer is left all zero and the caller's
// connection stays current.
#include <cstdlib>
#include <cstring>
#include <string>

#include "corrlkup/corrlkup.h"
#include "fuzzsupport.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    const char* install = std::getenv("QRX_PATH");
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::connect("QRXCNTRL") != 0 ||
        rdx::current().runScriptFile(std::string(install ? install : ".") + "/samples/schema/qrxcntrl.sql") != 0)
        std::abort();
    rdx::Statement insert("INSERT INTO QRXCORRR (SADD, NICKNAME) VALUES ('ABCDEFGHXXX', 'ABCDNICK')");
    if (insert.execute() != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const rdx::Connection caller = rdx::current();
    char message[32];
    for (int own = 0; own < 2; ++own) {
        std::memset(message, 'm', sizeof message);
        corr_record_s* result = reinterpret_cast<corr_record_s*>(message);
        const int32_t rc = own ? QRXGetBIC(&result, text.c_str(), message, sizeof message)
                               : QRXBICExpansion(&result, text.c_str(), message, sizeof message);
        if (rc != 0 && rc != 1) std::abort();
        for (char c : message) {
            if (c != '\0') std::abort();
        }
        if (result != nullptr && std::strcmp(result->sadd, "ABCDEFGHXXX") != 0) std::abort();
        if (!(rdx::current() == caller)) std::abort();
    }
    return 0;
}
