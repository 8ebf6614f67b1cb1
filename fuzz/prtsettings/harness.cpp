// The settings file of a file printer: the input is the file "settings" of the
// printer folder "fz"; the description read from it must keep its numbers in
// the device mode and never name a port the file did not give.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzsupport.h"
#include "prtdevice/prtdevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string root = zibol::fuzz::scratchDir() + "/printers";
    mkdir(root.c_str(), 0700);
    mkdir((root + "/fz").c_str(), 0700);
    zibol::fuzz::writeFile("printers/fz/settings", data, size);
    auto spooler = QRXMakeFilePrintSpooler(root.c_str());
    QRXPrinterData printer;
    if (!spooler->getPrinter("fz", &printer)) std::abort();
    if (printer.devmode.size() != sizeof(QRXDEVMODE)) std::abort();
    QRXDEVMODE dm;
    std::memcpy(&dm, printer.devmode.data(), sizeof dm);
    if (dm.dmDeviceName[sizeof dm.dmDeviceName - 1] != '\0') std::abort();
    if (!printer.port.empty() && printer.port != "PDF:" &&
        std::string(reinterpret_cast<const char*>(data), size).find(printer.port) == std::string::npos)
        std::abort();
    std::vector<std::string> names;
    spooler->enumPrinters(false, &names);
    spooler->enumPrinters(true, &names);
    zibol::fuzz::use(names.size() + printer.comment.size());
    return 0;
}
