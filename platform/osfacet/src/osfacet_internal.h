// Helpers shared by the sources of the operating-system layer; not exported.
#pragma once

#include <sys/types.h>

#include <string>

struct sockaddr_un;

namespace osfacet_internal {

// The first word of the process's command line (argv[0]) as it was given.
std::string programWord();

// The program name as the trace switch wants it: argv[0] without directory,
// without quotes and without anything from its first ".".
std::string traceProgramName();

// The folder of the mailslots, $QRX_OBJ_DIR/mailslot, and the path of a
// process's signal mailslot in it.
std::string mailslotDir();
std::string mailslotPathOf(long pid);
// Makes dir (and missing parents) a folder of the instance's groups: false with errno.
bool makeGroupDir(const std::string& dir);
// Gives a mailslot's socket file to the instance's groups: 0 or an errno value.
int setMailslotAccess(const std::string& path, gid_t sysGid, gid_t lppGid);
// Removes the socket file at path that no live socket holds: false when one does.
bool removeStaleMailslot(const std::string& path, const sockaddr_un& addr);

}  // namespace osfacet_internal
