// The user-exit loader. Exits run inside the servers, so they are loaded only
// by absolute path from the instance's user-exit directory, never from the
// loader's search path or the current directory.
#include "profilib/userexit.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "daemnapi/daemnapi.h"
#include "osfacet/library.h"
#include "prlog.h"

namespace {

struct LoadedExit {
    std::unique_ptr<QRXOSLibrary> library;
    QRXUserExitEntry entry = nullptr;
    char* path = nullptr;  // the file loaded (owned)
    LoadedExit* next = nullptr;
};

LoadedExit* loadedExits = nullptr;  // newest first

const char* codeName(int rc) {
    switch (rc) {
    case QRX_ERR_LIB_NOT_FOUND: return "'QRX_ERR_LIB_NOT_FOUND'";
    case QRX_ERR_ALREADY_LOADED: return "'QRX_ERR_ALREADY_LOADED'";
    case QRX_ERR_NO_MEMORY: return "'QRX_ERR_NO_MEMORY'";
    case QRX_ERR_ENTRY_NOT_FOUND: return "'QRX_ERR_ENTRY_NOT_FOUND'";
    case QRX_ERR_LIB_NO_ACCESS: return "'QRX_ERR_LIB_NO_ACCESS'";
    default: return "''";
    }
}

// The file of module in directory: "lib<module>.so", the ".dll" of a name
// from elsewhere dropped; a module that names a ".so" file as it stands.
std::string exitFile(const std::string& directory, const std::string& module) {
    std::string file = module;
    if (file.find(".so") == std::string::npos) {
        if (file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".dll") == 0) file.resize(file.size() - 4);
        file = "lib" + file + ".so";
    }
    bool separated = !directory.empty() && (directory.back() == '/' || directory.back() == '\\');
    return directory + (separated ? "" : "/") + file;
}

// Loads one file; 0 with *entry and the list record, else the code.
int loadOne(const std::string& file, QRXUserExitEntry* entry, char** path) {
    PROFILIB_TRACE_CALL(4, "QRXLoadUserExit", "", 0, 0, "try to load %s", file.c_str());
    auto* record = new (std::nothrow) LoadedExit;
    if (!record) return QRX_ERR_NO_MEMORY;
    record->library.reset(new (std::nothrow) QRXOSLibrary);
    if (!record->library) {
        delete record;
        return QRX_ERR_NO_MEMORY;
    }
    if (record->library->loadLibrary(file.c_str()) != 0) {
        int rc = record->library->getLastError() == QRX_OS_ACCESS_DENIED ? QRX_ERR_LIB_NO_ACCESS
                                                                         : QRX_ERR_LIB_NOT_FOUND;
        delete record;
        return rc;
    }
    record->entry = reinterpret_cast<QRXUserExitEntry>(record->library->getProcAddress("QRXInitUserExit"));
    if (!record->entry) {
        delete record;  // frees the library
        return QRX_ERR_ENTRY_NOT_FOUND;
    }
    record->path = strdup(file.c_str());
    if (!record->path) {
        delete record;
        return QRX_ERR_NO_MEMORY;
    }
    *path = record->path;
    record->next = loadedExits;
    loadedExits = record;
    *entry = record->entry;
    return 0;
}

}  // namespace

QRXUserExitEntry QRXLoadUserExit(char* module, char** path, int* rc) {
    char* unusedPath = nullptr;
    if (!path) path = &unusedPath;
    *path = module;
    if (rc) *rc = 0;
    PROFILIB_TRACE(4, "QRXLoadUserExit", 0, 0, "function start, argument for module '%s'", module ? module : "");

    const char* directory = QRXDQueryText(QRXD_QU_UEX_DIRECTORY);
    if (!directory || qrxdapi_reason != 0 || directory[0] != '/') {
        // Without the directory, or with one that is not absolute, there is
        // no place of the instance to load from.
        PROFILIB_TRACE(1, "QRXLoadUserExit", 8, QRX_ERR_NO_EXIT_DIR, "cannot find user exit directory");
        if (rc) *rc = QRX_ERR_NO_EXIT_DIR;
        return nullptr;
    }
    std::string dir = directory;

    QRXUserExitEntry entry = nullptr;
    int code;
    if (!module || !*module || std::strpbrk(module, "/\\")) {
        code = QRX_ERR_LIB_NOT_FOUND;  // a module must not lead out of the directory
    } else {
        std::string file = exitFile(dir, module);
        code = loadOne(file, &entry, path);
        if (code == QRX_ERR_LIB_NOT_FOUND)
            PROFILIB_TRACE(2, "QRXLoadUserExit", 4, code, "could not load library %s from User Exit path %s",
                           file.c_str(), dir.c_str());
    }
    if (code != 0)
        PROFILIB_TRACE(1, "QRXLoadUserExit", 8, code, "could not load entry point for module %s, error %s",
                       module ? module : "", codeName(code));
    if (rc) *rc = code;
    PROFILIB_TRACE(4, "QRXLoadUserExit", 0, 0, "function end, returning %p", reinterpret_cast<void*>(entry));
    return entry;
}

void QRXUnloadUserExit(QRXUserExitEntry entry) {
    PROFILIB_TRACE(4, "QRXUnloadUserExit", 0, 0, "function start, address is %p", reinterpret_cast<void*>(entry));
    for (LoadedExit** link = &loadedExits; *link; link = &(*link)->next) {
        LoadedExit* record = *link;
        if (record->entry != entry) continue;
        *link = record->next;
        std::free(record->path);
        delete record;  // the library object frees the library
        PROFILIB_TRACE(4, "QRXUnloadUserExit", 0, 0, "successfully unloaded");
        return;
    }
    PROFILIB_TRACE(4, "QRXUnloadUserExit", 0, 0, "unload not successful");
}
