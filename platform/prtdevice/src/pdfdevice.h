// A device context that draws a document with Qt's PDF writer into a file and,
// when the document ends, hands the file to its printer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "prtdevice/prtdevice.h"

namespace prtdevice {

// Hands the finished PDF file to the printer (title: the document name); true
// when the printer took it. The file is the deliverer's afterwards.
using Deliver = std::function<bool(const std::string& path, const std::string& title)>;

// A device drawing into path, with the page of settings (A4 portrait when null),
// or null when Qt cannot draw here.
std::unique_ptr<QRXPrintDevice> makePdfDevice(const std::string& path, const QRXDEVMODE* settings, Deliver deliver);

// The device mode fields of a record of at least the fixed part, or false.
bool readDevMode(const std::vector<unsigned char>& record, QRXDEVMODE* fixed);

}  // namespace prtdevice
