// A client that refuses a server it cannot prove (osfacet/serverproof.h)
// writes its one line into the diagnosis log: the platform layer, below this
// library, hands the line here from the moment the library is loaded.
#include "loglibry/loglibry.h"
#include "osfacet/serverproof.h"

namespace {

void writeRefusal(const char* text) { QRXDiagLog("osfacet", "QRXOSConnectServer", text, "ZUSYS", '.', 'E'); }

[[maybe_unused]] const bool installed = (QRXOSSetProofReporter(writeRefusal), true);

}  // namespace
