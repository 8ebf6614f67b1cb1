// The spoolers behind QRXGetPrintSpooler.
#pragma once

#include <memory>
#include <string>

#include "prtdevice/prtdevice.h"

namespace prtdevice {

// The file printer on the folder root.
std::unique_ptr<QRXPrintSpooler> makeFileSpooler(const std::string& root);
// The printers of the CUPS server of the user (CUPS_SERVER, client.conf).
std::unique_ptr<QRXPrintSpooler> makeCupsSpooler();

}  // namespace prtdevice
