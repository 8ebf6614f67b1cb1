// The log server's records: the input is up to 16 records, each after a 16-bit
// little-endian length, as they arrive on the server's queue; they go through
// the server's dispatch as one batch into a real log database, their replies
// onto a real return queue.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzsupport.h"
#include "logservr.h"
#include "osfacet/msgqueue.h"
#include "rdx/connection.h"
#include "rdx/instance.h"

namespace {

QRXOSMessageQueue replies;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& dir = zibol::fuzz::scratchDir();
    rdx::Connection setup;
    const char* install = std::getenv("QRX_PATH");
    if (rdx::createDatabase("QRXLOGDB") != 0 || rdx::Connection::open("QRXLOGDB", &setup) != 0 ||
        setup.runScriptFile(std::string(install ? install : ".") + "/samples/schema/qrxlogdb.sql") != 0 ||
        rdx::connect("QRXLOGDB") != 0)
        std::abort();
    setup.close();
    if (replies.msgget("fuzzret", MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, "zibolsys") != 0) std::abort();
    (void)dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    logservr::LogServer server;
    server.returnQueue = &replies;
    server.hostName = "fuzzhost";
    server.logDir = zibol::fuzz::scratchDir() + "/log/";
    size_t at = 0;
    // Copies of exactly the records' sizes, as the server's read buffer holds them.
    std::vector<std::vector<char>> copies;
    for (int n = 0; n < 16 && at + 2 <= size; ++n) {
        size_t length = data[at] | (data[at + 1] << 8);
        at += 2;
        if (length > size - at) length = size - at;
        copies.emplace_back(data + at, data + at + length);
        at += length;
    }
    std::vector<std::string_view> records;
    for (const std::vector<char>& c : copies) records.emplace_back(c.data(), c.size());
    logservr::dispatchBatch(server, records);
    replies.flush();
    return 0;
}
