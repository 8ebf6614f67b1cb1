// QRXOSLibrary on dlopen. Libraries named without a path come from the
// installation's lib directory only, so that no library planted on a search
// path or in the working directory is ever run inside the system's programs.
#include "osfacet/library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool endsWithNoCase(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Position of the first ".so" or ".dll" (either case) in name, or npos.
size_t firstLibSuffix(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i)
        if (strncasecmp(name.c_str() + i, ".so", 3) == 0 || strncasecmp(name.c_str() + i, ".dll", 4) == 0)
            return i;
    return std::string::npos;
}

// The file to load for name; empty when a bare name has no lib directory.
std::string libraryFile(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* root = std::getenv("QRX_PATH");
    if (!root || !*root || name.empty()) return std::string();
    std::string base = name;
    if (endsWithNoCase(base, ".dll")) base.resize(base.size() - 4);
    if (base.find(".so") == std::string::npos) base = "lib" + base + ".so";
    return std::string(root) + "/lib/" + base;
}

std::string entryName(const char* loaded) {
    std::string n = loaded;
    size_t sep = n.find_last_of("/\\");
    if (sep != std::string::npos) n = n.substr(sep + 1);
    size_t suffix = firstLibSuffix(n);
    bool soName = suffix != std::string::npos && strncasecmp(n.c_str() + suffix, ".so", 3) == 0;
    if (suffix != std::string::npos) n.resize(suffix);
    if (soName && n.size() > 3 && n.compare(0, 3, "lib") == 0) n = n.substr(3);
    return n;
}

}  // namespace

QRXOSLibrary::~QRXOSLibrary() {
    if (handle_ && dlclose(handle_) != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Error freeing library <%s>. GLE=%ld", name_ ? name_ : "", 0L);
        setLastError(QRX_OS_LIB_FREE_FAILED);
    }
    std::free(name_);
}

long QRXOSLibrary::loadLibrary(const char* name) {
    if (handle_) {
        QRX_OS_TRACE(QRX_TRC_INFO, "Library <%s> is already loaded", name_);
        setLastError(QRX_OS_LIB_LOADED);
        return 8;
    }
    std::string file = name ? libraryFile(name) : std::string();
    int err = ENOENT;
    if (!file.empty()) {
        // dlopen gives only a text; the open tells access denied apart.
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) err = errno;
        else {
            close(fd);
            handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            err = handle_ ? 0 : ENOEXEC;
        }
    }
    if (!handle_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Error loading library <%s>. GLE=%ld", name ? name : "",
                     static_cast<long>(err));
        setLastError(err == EACCES || err == EPERM ? QRX_OS_ACCESS_DENIED : QRX_OS_LIB_LOAD_FAILED);
        return 12;
    }
    name_ = strdup(name);
    setLastError(0);
    return 0;
}

void* QRXOSLibrary::getProcAddress(const char* entryName) {
    void* addr = handle_ && entryName ? dlsym(handle_, entryName) : nullptr;
    if (!addr) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Error getting Addr of fnc <%s> from lib <%s>. GLE=%ld",
                     entryName ? entryName : "", name_ ? name_ : "", static_cast<long>(QRX_OS_NOT_FOUND));
        setLastError(QRX_OS_NOT_FOUND);
        return nullptr;
    }
    setLastError(0);
    return addr;
}

void* QRXOSLibrary::getEntryPoint() {
    if (!handle_ || !name_) {
        setLastError(QRX_OS_NOT_FOUND);
        return nullptr;
    }
    return getProcAddress(entryName(name_).c_str());
}
