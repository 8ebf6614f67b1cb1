// The installation fill's import files: the first byte chooses the file, the
// rest is its text. Choice 0 is currency.txt through the fill's currency load,
// 1 to 4 the DEL files through the database import as the fill calls it, into
// the control database (each table emptied first).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fill.h"
#include "fuzzsupport.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/import.h"
#include "rdx/statement.h"

namespace {

struct Import {
    const char* file;
    const char* table;
};
const Import kImports[] = {
    {"qrxfkdef.del", "QRXFKDEF"}, {"qrxrinfo.del", "QRXRINFO"}, {"qrxprggp.del", "QRXPRGGP"}, {"qrxprg.del", "QRXPRG"},
};

void empty(const char* table) {
    rdx::Statement st(std::string("DELETE FROM ") + table);
    st.execute();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& dir = zibol::fuzz::scratchDir();
    const char* install = std::getenv("QRX_PATH");
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::connect("QRXCNTRL") != 0 ||
        rdx::current().runScriptFile(std::string(install ? install : ".") + "/samples/schema/qrxcntrl.sql") != 0 ||
        rdx::current().commit() != 0)
        std::abort();
    // The currency load prints its progress.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    (void)dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned choice = data[0] % 5;
    const std::string prefix = zibol::fuzz::scratchDir() + "/data/";
    if (choice == 0) {
        zibol::fuzz::writeFile("data/currency.txt", data + 1, size - 1);
        empty("QRXCCURR");
        fill::loadCurrencyFile(prefix);
    } else {
        const Import& i = kImports[choice - 1];
        rdx::ImportRequest request;
        request.dataFile = zibol::fuzz::writeFile(std::string("data/") + i.file, data + 1, size - 1);
        request.action = std::string("INSERT INTO ZIBOL2.") + i.table;
        request.messageFile = zibol::fuzz::scratchDir() + "/data/import.log";
        empty(i.table);
        rdx::importFile(request);
    }
    rdx::current().commit();
    return 0;
}
