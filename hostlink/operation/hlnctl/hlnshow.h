// The read-only views of hlnctl on an ACT: the displays of the header, the
// ASP and ISC entries and the daemon's activity trace, the explanation of a
// diagnostic code, the error analysis and the configuration export. They
// print to standard output (the export also to its file) and change nothing.
//
// Every field is read as the ACT holds it, however another process left it:
// texts only within their width, codes through ozwcex as it explains them.
#pragma once

#include "hlnkcomn/act.h"

namespace hlnshow {

// Prints a line of a command that failed (printf's format and arguments) and
// remembers the failure for the exit status.
void failLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Remembers a failure whose lines are printed otherwise (the summary after an
// unknown command).
void noteFailure();
// True once a command has failed.
bool commandFailed();

// Displays ("dph", "dsh", "dsd", "dpa", "dsa", "dpc", "dsc").
void headerParameters(ACT_HEADER* act);
void headerStatus(ACT_HEADER* act);
void daemonTrace(ACT_HEADER* act);
void aspParameters(ACT_HEADER* act, const ACT_ASP_ENTRY* asp);
void aspStatus(ACT_HEADER* act, const ACT_ASP_ENTRY* asp);
void iscParameters(ACT_HEADER* act, const ACT_ISC_ENTRY* isc);
void iscStatus(ACT_HEADER* act, const ACT_ISC_ENTRY* isc);

// "dxd": the code from the first parameter, the second appended after a blank
// when the first has at most 4 characters; upper case, at most 6 characters.
void explainCode(const char* first, const char* second);

// Analysis ("a", "asa", "ara", "arc", "aic", "aih").
void scan(ACT_HEADER* act);
void sending(ACT_HEADER* act, const ACT_ASP_ENTRY* asp);
void receiving(ACT_HEADER* act, const ACT_ASP_ENTRY* asp);
void routing(ACT_HEADER* act, const ACT_ISC_ENTRY* isc);
void inbound(ACT_HEADER* act, const ACT_ISC_ENTRY* isc);
void unsolicited(ACT_HEADER* act);

// The longest name of an export file.
constexpr size_t kExportNameMax = 83;
// "cx": writes the configuration of the ACT into the file (replaced when it
// exists), with the operator's messages on standard output. The caller has
// checked the caller's authority and the name's length.
void exportConfiguration(ACT_HEADER* act, const char* file);

}  // namespace hlnshow
