// Loading the security user exit an ASP definition names: the one place that
// decides which library may run inside a layer with the conversation's keys
// and texts, for the outbound and the inbound layer alike.
#pragma once

#include <cstdint>
#include <string>

class QRXOSLibrary;

// How far a load came: the first step that failed, or OZW_EXIT_LOADED.
enum OzwExitStep {
    OZW_EXIT_REFUSED,  // a name ozwExitNameAllowed refuses, or no absolute user-exit directory
    OZW_EXIT_LIBRARY,  // the library did not load
    OZW_EXIT_ENTRY,    // the library has no entry of the exit's name
    OZW_EXIT_LOADED,
};

struct OzwExitLoad {
    OzwExitStep step = OZW_EXIT_REFUSED;
    uint32_t error = 0;              // the failed step's error: ENOENT for a refusal, else the library's last error
    std::string path;                // the library's path, once the directory is known
    QRXOSLibrary* library = nullptr;  // the caller's once loaded (delete unloads it)
    void* entry = nullptr;
};

// Loads lib<name>.so from the instance's user-exit directory (an absolute
// path, else refused) and finds its entry name. A name holding a path is
// refused before anything is read. On any failure nothing stays loaded.
OzwExitLoad ozwLoadSecurityExit(const char* name);
