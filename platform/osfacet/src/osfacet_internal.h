// Helpers shared by the sources of the operating-system layer; not exported.
#pragma once

#include <string>

namespace osfacet_internal {

// The first word of the process's command line (argv[0]) as it was given.
std::string programWord();

// The program name as the trace switch wants it: argv[0] without directory,
// without quotes and without anything from its first ".".
std::string traceProgramName();

}  // namespace osfacet_internal
