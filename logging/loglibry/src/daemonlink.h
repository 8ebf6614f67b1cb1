// What the logging library asks of the instance's daemon and of the control
// tables, in one place: the log directory, the instance's user group, object
// names of aliases, signals to the message consoles, the
// process log level, and instance-aware semaphores and queues.
#pragma once

#include <string>

class QRXOSResourceSema;
class QRXOSMessageQueue;

namespace loglibry {

// The daemon's log directory (query 8); false when the daemon gives none.
bool daemonLogDirectory(std::string& dir);
// The instance's user group (query 16), asked until the daemon answers once.
bool daemonUserGroup(std::string& group);
// The object name of alias (registration flags as the daemon API takes them):
// 0, or the daemon API's non-zero result.
int daemonResolveAlias(const char* alias, unsigned short flags, std::string& name);
// Sends signal to every signed-on process of that name.
void daemonSignalInstances(const char* processName, int signal);

// The process log level word of the control tables: 0 with level set, else the
// control table library's result with its first detail code in detail.
int controlTableLogLevel(int& level, int& detail);

// Creates a resource semaphore of the instance (its user group): 0, 102 when
// the daemon gives no group, else the semaphore's reason.
long createInstanceSema(QRXOSResourceSema& sema, const char* name);
// Creates a queue of the instance exclusively (flags 0x600) for its user group:
// 0 or the queue's reason (602 without group).
long createInstanceQueue(QRXOSMessageQueue& queue, const char* name);

}  // namespace loglibry
