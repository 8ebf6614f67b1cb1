// QRXOSFiletools: existence and directory tests, and a directory creator that
// can give a new directory the access of the system's protected directories.
#pragma once

#include "osfacet/osbase.h"

class QRXOSFiletools : public QRXOSBaseClass {
public:
    QRXOSFiletools() = default;
    ~QRXOSFiletools() override = default;

    // 1 when the path exists (file or directory), else 0.
    int fileExists(const char* path);
    // 1 when the path is an existing directory, else 0 (a regular file is not one).
    int isDirectory(const char* path);
    // Non-zero when the directory was created. Mode 1 gives it the access list of
    // protected directories (group owner group, setgid, ACL entries for the group
    // and the administrators, inherited below); a directory whose access cannot
    // be set is removed again. Any other mode gives the default access.
    int createDirectory(const char* path, long mode, const char* group);
};
