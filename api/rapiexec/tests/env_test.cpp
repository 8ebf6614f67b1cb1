// The environment a remote API server logs: the instance's variables and the
// locale, never a variable whose name speaks of a secret.
#include <gtest/gtest.h>

#include "rapiexec/rapienv.h"

TEST(RapiEnvironment, InstanceVariablesAreLoggedButNoSecret) {
    struct Case {
        const char* entry;
        bool logged;
    } cases[] = {
        {"QRXD_IPC_DIR=zibol1", true},
        {"RDXINSTANCE=ZIBOL1", true},
        {"PATH=/usr/bin", true},
        {"LANG=C.UTF-8", true},
        {"LC_ALL=C", true},
        {"HOME=/root", false},
        {"PATHX=1", false},
        {"QRX_INITIAL_PASSWORD=secret", false},
        {"QRX_SAMPLE_PASSWORD=secret", false},
        {"QRX_DB_PASSWD=secret", false},
        {"RDX_KEY=00", false},
        {"QRX_TOKEN", false},
        {"QRX_ZOV_STORAGE_KEY=0123456789ABCDEF", false},
        {"QRX_ZOV_LOGIN_SEED=01234567", false},
        {"QRX_ZOV_TRANSFORM_OPERAND=00", false},
        {"QRX_PASSWORD_PADDING=0123456789", false},
        {"QRX_KEEP_DEL=30", true},
    };
    for (const Case& c : cases) EXPECT_EQ(RapiLoggedVariable(c.entry), c.logged) << c.entry;
}
