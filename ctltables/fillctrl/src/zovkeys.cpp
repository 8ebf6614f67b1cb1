// The installation's ZOV key settings: the storage key of the secure
// transmission key (the setting QRX_ZOV_STORAGE_KEY, 16 hexadecimal digits,
// which has no built-in value), the seeds of the login and select key tables
// (QRX_ZOV_LOGIN_SEED and QRX_ZOV_SELECT_SEED, 8 hexadecimal digits each), the
// key transform operand (QRX_ZOV_TRANSFORM_OPERAND, 32 hexadecimal digits) and
// the key file protection key (QRX_ZOV_KEYFILE_KEY, 16 hexadecimal digits),
// these four else their built-in value with a warning, written once into a
// file that only the instance's group reads. A later fill keeps the file: the
// keys stored since depend on it.
#include <cstdio>
#include <cstdlib>

#include "fill.h"
#include "usereqs/keysettings.h"

namespace fill {

namespace {

struct KeySetting {
    const char* name;
    const char* what;  // of the warning
};

const KeySetting kSettings[] = {
    {"QRX_ZOV_STORAGE_KEY", nullptr},
    {"QRX_ZOV_LOGIN_SEED", "the built-in login key table is used"},
    {"QRX_ZOV_SELECT_SEED", "the built-in select key table is used"},
    {"QRX_ZOV_TRANSFORM_OPERAND", "the built-in key transform operand is used"},
    {"QRX_ZOV_KEYFILE_KEY", "key backup files are protected with the built-in key file protection key"},
};

constexpr int kSettingCount = sizeof kSettings / sizeof kSettings[0];

}  // namespace

bool zovStorageKeyKnown() { return tpz_require_storage_key(stdout) == TPZ_KEYS_OK; }

bool makeZovKeySettings() {
    const char* value[kSettingCount];
    for (int i = 0; i < kSettingCount; ++i) {
        value[i] = std::getenv(kSettings[i].name);
        if ((value[i] && *value[i]) || !kSettings[i].what) continue;
        std::fprintf(stderr, "\nWarning: %s is not set; %s.\n", kSettings[i].name, kSettings[i].what);
        FILL_TRACE(1, "makeZovKeySettings", 4, 0, "Warning: %s not set: %s", kSettings[i].name, kSettings[i].what);
    }
    const int rc = tpz_make_key_settings(value[0], value[1], value[2], value[3], value[4]);
    if (rc == TPZ_KEYS_OK || rc == TPZ_KEYS_EXISTS) return true;
    std::printf("\nThe ZOV key settings file cannot be made (%s and %s must be 16 hexadecimal digits, %s and %s 8, "
                "%s 32), rc=%d",
                kSettings[0].name, kSettings[4].name, kSettings[1].name, kSettings[2].name, kSettings[3].name, rc);
    FILL_TRACE(1, "makeZovKeySettings", 8, rc, "ERROR: the ZOV key settings file cannot be made");
    return false;
}

}  // namespace fill
