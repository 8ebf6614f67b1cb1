// The security user exit loader of the host link layers.
#include "hlnkcomn/secexit.h"

#include <cerrno>

#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "hlnkcomn/hldefs.h"
#include "osfacet/library.h"

OzwExitLoad ozwLoadSecurityExit(const char* name) {
    OzwExitLoad load;
    if (!ozwExitNameAllowed(name)) {
        load.error = ENOENT;
        return load;
    }
    const char* dir = QRXDQueryText(QRXD_QU_UEX_DIRECTORY);
    if (dir == nullptr || dir[0] != '/') {
        load.error = ENOENT;
        return load;
    }
    load.path = dir;
    if (load.path.back() != '/') load.path += '/';
    load.path += "lib" + std::string(name) + ".so";
    load.step = OZW_EXIT_LIBRARY;
    auto* library = new QRXOSLibrary();
    if (library->loadLibrary(load.path.c_str()) != 0) {
        load.error = static_cast<uint32_t>(library->getLastError());
        delete library;
        return load;
    }
    load.step = OZW_EXIT_ENTRY;
    load.entry = library->getProcAddress(name);
    if (load.entry == nullptr) {
        load.error = static_cast<uint32_t>(library->getLastError());
        delete library;
        return load;
    }
    load.step = OZW_EXIT_LOADED;
    load.library = library;
    return load;
}
