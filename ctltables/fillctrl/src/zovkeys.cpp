// The installation's ZOV key settings: the storage key of the secure
// transmission key (the setting QRX_ZOV_STORAGE_KEY, 16 hexadecimal digits,
// else the built-in default with a warning) and the login and select key
// tables, written once into a file that only the instance's group reads. A
// later fill keeps the file: the keys stored since depend on it.
#include <cstdio>
#include <cstdlib>

#include "fill.h"
#include "usereqs/keysettings.h"

namespace fill {

namespace {

const char* const kStorageKeySetting = "QRX_ZOV_STORAGE_KEY";

}  // namespace

bool makeZovKeySettings() {
    const char* setting = std::getenv(kStorageKeySetting);
    if (!setting || !*setting) {
        std::fprintf(stderr, "\nWarning: %s is not set; keys at rest are stored under the built-in storage key.\n",
                     kStorageKeySetting);
        FILL_TRACE(1, "makeZovKeySettings", 4, 0, "Warning: the built-in storage key is used (%s not set)",
                   kStorageKeySetting);
    }
    const int rc = tpz_make_key_settings(setting);
    if (rc == TPZ_KEYS_OK || rc == TPZ_KEYS_EXISTS) return true;
    std::printf("\nThe ZOV key settings file cannot be made (%s must be 16 hexadecimal digits), rc=%d",
                kStorageKeySetting, rc);
    FILL_TRACE(1, "makeZovKeySettings", 8, rc, "ERROR: the ZOV key settings file cannot be made");
    return false;
}

}  // namespace fill
