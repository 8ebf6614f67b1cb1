// The instance's database settings: the file "rdx.cfg" beside the databases
// ($RDX_HOME/$RDXINSTANCE/), which names the backend and, for the PostgreSQL
// server, where it is reached and the file that holds the user's password.
// The password itself is read only when a connection is made.
#pragma once

#include <cstdint>
#include <string>

#include "rdx/sqlcode.h"

namespace rdx::detail {

struct DbSettings {
    std::string backend = "sqlite";  // "sqlite" or "pg"
    std::string host;                // host name, address or socket directory
    std::string port;
    std::string user;
    std::string passwordFile;        // the password on its first line
    std::string cluster;             // the instance's own cluster directory, or empty
    std::string bindir;              // where pg_ctl is (default: found at build time)

    bool operator==(const DbSettings&) const = default;
};

// The settings file of the instance directory dir.
std::string settingsPath(const std::string& dir);

// Reads the settings of dir: 0 (a missing file gives the defaults), or -902
// with the detail naming the line that cannot be read.
int32_t readSettings(const std::string& dir, DbSettings* out, sqlca* ca);

// Reads the password from the settings' password file. The file must not be
// readable by others than its owner and group. 0, -551 when it is, -1013 when
// it cannot be read.
int32_t readPassword(const DbSettings& settings, std::string* password, sqlca* ca);

}  // namespace rdx::detail
