// Fault injection for tests: the emulated client states that a real database
// manager produces only after a crash or an operator's stop. The marks are
// files in the instance directory, so they reach every process of the instance.
#pragma once

#include <cstdint>
#include <string_view>

namespace rdx::fault {

// The manager is stopped: connects and the status give -1032 until
// rdx::startManager() (which then answers 0).
int32_t setManagerStopped(bool stopped);
// The database needs a restart: connect gives -1015 until
// rdx::restartDatabase().
int32_t setRestartNeeded(std::string_view alias, bool needed);

// Calls whose answer can be forced.
// Commit: the commit rolls the unit of work back and answers the code, as
// a full disk makes it do.
enum class Call { Connect, Restart, StartManager, QueryDatabaseConfig, Commit };
// The next count calls (count < 0: all) answer code without doing anything.
int32_t setCallResult(Call call, int32_t code, int count = -1);
int32_t clearCallResult(Call call);

// Takes the database away under the calling process, as a server that went
// down or a file that vanished does: every connection of the process to alias
// loses its session. They stay current and registered; every statement,
// commit and rollback on them answers -900 until they are closed (which
// answers -900 too and forgets them) or connected again. 0; -1024 when the
// process has no connection to alias.
int32_t loseConnections(std::string_view alias);

}  // namespace rdx::fault
