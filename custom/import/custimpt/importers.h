// The component importers of custimpt: each reads its file with the
// customization file reader, checks it whole and writes its tables in the run's
// unit of work; 0, or another value after printing its own messages.
#pragma once

#include "custcomn/custcomn.h"

// Set by -t: every check and write runs, and the run is undone at its end.
extern bool ImportTestMode;

using ImportFunction = int (*)(const char* fileName);

// The importer of a component bit; null while this installation has none for it.
ImportFunction ImporterOf(CustComponentMask bit);
// Says that the component cannot be imported here; 1.
int ImportNotAvailable(const CustComponent& component);
