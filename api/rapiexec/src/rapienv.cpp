// The environment variables a remote API server's log may show. The instance's
// settings hold passwords too (the initial user's, the samples'), so names
// that speak of a secret are left out whatever their prefix.
#include "rapiexec/rapienv.h"

#include <cstring>

#include "osfacet/osutil.h"

bool RapiLoggedVariable(const char* entry) {
    if (OSSecretVariable(entry)) return false;
    return std::strncmp(entry, "QRX", 3) == 0 || std::strncmp(entry, "RDX", 3) == 0 ||
           std::strncmp(entry, "PATH=", 5) == 0 || std::strncmp(entry, "LANG=", 5) == 0 ||
           std::strncmp(entry, "LC_", 3) == 0;
}
