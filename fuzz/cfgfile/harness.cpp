// The instance configuration reader: the input is the file; every value, list,
// alias and matrix cell a valid file becomes is read back, then freed; then the
// same file through the check of what a daemon can run.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "daemnapi/cfgfile.h"
#include "daemnapi/logfile.h"
#include "fuzzsupport.h"

namespace {

void walk(const QrxdProcessDef* p) {
    for (; p; p = p->pNext)
        zibol::fuzz::use(strlen(p->szName) + strlen(p->szPath) + strlen(p->szInfo) + p->usDepIndex + p->usWaitTicks);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The faults the reader reports go to the daemon log.
    hLogFile = fopen((zibol::fuzz::scratchDir() + "/log/daemon.log").c_str(), "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = zibol::fuzz::writeFile("fuzz.cfg", data, size);
    chmod(path.c_str(), 0644);
    if (hLogFile) rewind(hLogFile);  // keeps the log small over long runs
    QrxdInstanceConfig config{};
    if (ReadCfgFile(path.c_str(), &config) == QRXD_CFG_OK) {
        zibol::fuzz::use(strlen(config.szZibolName) + strlen(config.szIpcDir) + strlen(config.szLogDir) + config.TIME);
        for (const QrxdProcessDef* list : {config.pStartList, config.pNoList, config.pStopList,
                                           config.pConfStartList, config.pConfStopList})
            walk(list);
        for (const QrxdAliasDef* a = config.pAliasList; a; a = a->pNext)
            zibol::fuzz::use(strlen(a->szAlias) + strlen(a->szObjectName));
        for (unsigned i = 0; i < config.usDimension; ++i) {
            zibol::fuzz::use(strlen(config.ppszDepNames[i]));
            for (unsigned j = 0; j < config.usDimension; ++j) zibol::fuzz::use(config.ppMatrix[i][j]);
        }
    }
    FreeCfgData(&config);
    // The stricter check that cfgscanr and daemoncn use reads the same file.
    if (CheckCfgFile(path.c_str(), &config) == QRXD_CFG_OK) zibol::fuzz::use(config.TIME + strlen(config.szUserGroup));
    FreeCfgData(&config);
    return 0;
}
