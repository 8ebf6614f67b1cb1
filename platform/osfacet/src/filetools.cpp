// QRXOSFiletools on stat(2) and mkdir(2); protected directories get their
// group access from the kernel-object layer's ACL builder.
#include "osfacet/filetools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kobj/acl.h"

int QRXOSFiletools::fileExists(const char* path) {
    struct stat st{};
    return path && stat(path, &st) == 0 ? 1 : 0;
}

int QRXOSFiletools::isDirectory(const char* path) {
    struct stat st{};
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int QRXOSFiletools::createDirectory(const char* path, long mode, const char* group) {
    // A protected directory starts closed to others, so no one can enter it
    // before its access list is in place.
    if (!path || mkdir(path, mode == 1 ? 0770 : 0777) != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Directory <%s> could not be created. GLE=%ld", path ? path : "",
                     static_cast<long>(errno));
        setLastError(errno);
        return 0;
    }
    if (mode == 1) {
        int rc = kobj::applyDirectoryAccess(path, group);
        if (rc != 0) {
            rmdir(path);
            QRX_OS_TRACE(QRX_TRC_ERROR, "Directory <%s> could not be created. GLE=%ld", path,
                         static_cast<long>(rc));
            setLastError(rc);
            return 0;
        }
    }
    setLastError(0);
    return 1;
}
