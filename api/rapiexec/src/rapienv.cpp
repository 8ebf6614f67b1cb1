// The environment variables a remote API server's log may show. The instance's
// settings hold passwords too (the initial user's, the samples'), so names
// that speak of a secret are left out whatever their prefix.
#include "rapiexec/rapienv.h"

#include <cstring>
#include <string>

bool RapiLoggedVariable(const char* entry) {
    const char* end = std::strchr(entry, '=');
    const std::string name(entry, end ? static_cast<size_t>(end - entry) : std::strlen(entry));
    for (const char* secret : {"PASSWORD", "PASSWD", "KEY", "SECRET", "TOKEN"})
        if (name.find(secret) != std::string::npos) return false;
    return std::strncmp(entry, "QRX", 3) == 0 || std::strncmp(entry, "RDX", 3) == 0 ||
           std::strncmp(entry, "PATH=", 5) == 0 || std::strncmp(entry, "LANG=", 5) == 0 ||
           std::strncmp(entry, "LC_", 3) == 0;
}
