// The layer's end of a process, shared by the signal reader thread (signals 9
// and 15) and the normal end (not exported).
#pragma once

namespace osfacet_procsetup {

// The one end routine of a process that ends from a handler: the notice to the
// parent (signal 20 to "QRX_PPID", once per process), the own mailslot removed,
// stdio flushed, then _exit with the low 8 bits of exitCode (-1 gives 255).
[[noreturn]] void endProcess(int exitCode);

// The decimal process id in "QRX_PPID" (up to 10 digits, nothing else); 0 when
// the variable is unset, empty, 0 or not such a number.
long parentPid();

}  // namespace osfacet_procsetup

namespace osfacet_signals {

// Removes the mailslots that signal objects of this process have bound, so
// that senders fail at once once the process is ending.
void unlinkOwnMailslots();

}  // namespace osfacet_signals
