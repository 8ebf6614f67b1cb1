// The database instance and its database manager: where the databases of an
// instance live ($RDX_HOME/$RDXINSTANCE/), creating a database, and the
// manager's status and start. The manager is emulated: it runs unless it was
// marked stopped (see rdx/fault.h), which gives the client-state codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rdx {

// Longest instance name (RDXINSTANCE).
constexpr std::size_t kMaxInstanceLength = 11;

// The current instance: RDXINSTANCE (letters, digits and "_", at most 11).
// 0, or -1390 when it is not set or not such a name.
int32_t currentInstance(std::string* name);

// $RDX_HOME/$RDXINSTANCE (RDX_HOME defaults to /var/lib/zibol/rdx).
// 0, or -1390.
int32_t instanceDirectory(std::string* path);

// Checks an alias (1 to 8 letters, digits or "_", starting with a letter) and
// gives it upper-cased. 0 or -1001.
int32_t normalizeAlias(std::string_view alias, std::string* upper);

// Makes sure the database exists (an empty one, in WAL mode, files mode 0660
// less the umask, in a set-group-id instance directory). 0 when it exists or
// was made; -1032 when the manager is not started.
int32_t createDatabase(std::string_view alias);

// The manager status, asked as one configuration value of a database: its
// location. 0 (the database answers); -1032 manager not started; -1013 no such
// database; -902 damaged.
int32_t queryDatabaseConfig(std::string_view alias, std::string* location);

// Starts the database manager: 0, or -1026 when it runs already.
int32_t startManager();

}  // namespace rdx
