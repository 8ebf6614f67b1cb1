// The layer's reaper of children started without waiting: one thread waits on
// their pidfds, reaps each as it ends and keeps the last exit codes.
#pragma once

#include <sys/types.h>

namespace osfacet_reaper {

// Hands a just-started child to the reaper.
void adopt(pid_t pid);

enum class Lookup { NotAdopted, Ended };

// For a child handed to adopt(): waits until it has ended and reaped, then gives
// its exit code (128 + signal number for a child ended by a signal). A pid that
// was never adopted, or whose entry has left the table, gives NotAdopted.
Lookup waitFor(pid_t pid, long* exitCode);

// Called on the reaper's thread, outside its lock, for every adopted child right
// after it was reaped (exit code as waitFor gives it). null: no notice.
using EndNotice = void (*)(long pid, long exitCode);
void setEndNotice(EndNotice notice);

// True when pid was adopted and is running or among the kept exit codes.
bool known(pid_t pid);

// True when pid was adopted and has not been reaped.
bool running(pid_t pid);

// Sends the real signal sig to an adopted child that has not been reaped: 0;
// ESRCH when pid is no such child; else errno of the send.
int signalChild(pid_t pid, int sig);

// pidfd_open(2) by system call (the C library's declaration lacks C linkage).
int pidfdOpen(pid_t pid);

// The exit code of a wait status as this layer reports it: the exit status, or
// 128 + the signal number for a child ended by a signal.
long exitCodeOf(int siCode, int siStatus);

}  // namespace osfacet_reaper
