// QRXOSLibrary: loads one shared library at run time and resolves its entries.
#pragma once

#include "osfacet/osbase.h"

// A name with a "/" is loaded from that path as given. A bare name is looked
// up only in $QRX_PATH/lib, never on the loader's search path or in the
// current directory: "name", "name.dll" and "libname.so" all mean
// $QRX_PATH/lib/libname.so; a bare name that already holds ".so" is taken as
// the file name there.
class QRXOSLibrary : public QRXOSBaseClass {
public:
    QRXOSLibrary() = default;
    // Frees a loaded library (trace and last error 803 when that fails).
    ~QRXOSLibrary() override;
    QRXOSLibrary(const QRXOSLibrary&) = delete;
    QRXOSLibrary& operator=(const QRXOSLibrary&) = delete;

    // 0; 8 with last error 801 when a library is already loaded; 12 with 101
    // (access denied) or 800 (any other failure).
    long loadLibrary(const char* name);
    // The entry's address (last error 0), or null with last error 187.
    void* getProcAddress(const char* entryName);
    // The entry named like the library file: the loaded name without its
    // directory, without a leading "lib" when it is a ".so" name, and without its
    // first ".so" or ".dll" and what follows ("/x/libmyexit.so" and
    // "C:\ue\myexit.dll": "myexit"). Null with 187 when there is none.
    void* getEntryPoint();

private:
    void* handle_ = nullptr;
    char* name_ = nullptr;
};
