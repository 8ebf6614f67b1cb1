// The client side shared by libqvm and libqvic32: the connection table, the
// frames of each call. Each library supplies how it reaches a manager.
#pragma once

#include <string>

#include "vexline/qv.h"

namespace vexline {

// Opens a stream to the manager name (as given, trimmed); -1 with the reason.
int transportConnect(const std::string& name, QVLONG* reason);

// Runs one qvadmin command line on the manager name through its Unix socket;
// false with the error text in out when the manager cannot be reached.
bool adminCommand(const std::string& name, const std::string& line, std::string* out);

}  // namespace vexline
