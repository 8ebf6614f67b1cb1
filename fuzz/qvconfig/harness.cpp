// An attachment profile read and checked as the child process reads it (the
// parent's logon and report aside): every profile ends in a checked
// configuration or in the exception 4579 after its numbered errors, never in a
// crash. The log server of the harness process takes the records.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "qvattach/bzvconfig.h"
#include "qvattach/bzvexcept.h"

namespace {
std::unique_ptr<BzvLogServer> server;
BzvLogger* logger = nullptr;
std::string logFile;
void* term = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dir = zibol::fuzz::scratchDir();
    const std::string serverProfile = "[ZVQATTACHMENT]\nLogDir=" + dir + "\n";
    zibol::fuzz::writeFile("SERVER.ATN", reinterpret_cast<const uint8_t*>(serverProfile.data()), serverProfile.size());
    int32_t error = 0;
    term = BZVOS::CreateEvent(3, nullptr, &error);
    logger = new BzvLogger;
    logger->EventLogInit("ZIBOL", "FUZZ");
    server = std::make_unique<BzvLogServer>(term, logger, (dir + "/SERVER.ATN").c_str());
    if (!server->waitReady(3000)) std::abort();
    logFile = server->logFile();
    // Stopped before the statics it writes with go.
    std::atexit([] {
        server.reset();
        delete logger;
        BZVOS::CloseEvent(term);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zibol::fuzz::writeFile("P.ATN", data, size);
    std::vector<std::string> args = {"qvattch", "-F", path, "-Type", "2"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    auto table = BzvOptionTable();
    BzvOptionParser options(&table, false);
    options.parse(static_cast<int>(argv.size()), argv.data());
    BzvSetLogLevel(1);
    try {
        BZVConfiguration_Control config(options, 2, static_cast<unsigned long>(getpid()));
        for (int l = 0; l < config.links(); ++l) {
            zibol::fuzz::use(config.text(l, BZV_ITEM_LKNAME).size());
            if (config.text(l, BZV_ITEM_ZVWAITQNAME).empty()) std::abort();
            if (config.number(l, BZV_ITEM_SENDQ_NUMBER) < 1) std::abort();
        }
        const long scan = config.number(BZV_ROW_COMMON, BZV_ITEM_SCANINTERVAL);
        if (scan < 10 || scan > 3600) std::abort();
    } catch (const BZVQVIA_Exception& e) {
        if (e.number() != 4579) std::abort();
    }
    BZVOS::QVIACleanUpDLLs();
    // The log would grow with every input.
    if (truncate(logFile.c_str(), 0) != 0) {
    }
    return 0;
}
