// The spooler of the process and the device mode records.
#include "prtdevice/prtdevice.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "spoolers.h"

namespace {

std::mutex lock;
QRXPrintSpooler* chosen = nullptr;
std::unique_ptr<QRXPrintSpooler> own;

}  // namespace

QRXPrintSpooler& QRXGetPrintSpooler() {
    std::lock_guard<std::mutex> guard(lock);
    if (chosen != nullptr) return *chosen;
    if (own == nullptr) {
        const char* setting = std::getenv("QRX_PRINTER");
        if (setting != nullptr && std::strncmp(setting, "file:", 5) == 0)
            own = prtdevice::makeFileSpooler(setting + 5);
        else
            own = prtdevice::makeCupsSpooler();
    }
    return *own;
}

void QRXSetPrintSpooler(QRXPrintSpooler* spooler) {
    std::lock_guard<std::mutex> guard(lock);
    chosen = spooler;
}

std::vector<unsigned char> QRXMakeDevMode(const char* deviceName, int16_t orientation, int16_t paperSize,
                                          int16_t copies) {
    QRXDEVMODE dm{};
    std::strncpy(dm.dmDeviceName, deviceName != nullptr ? deviceName : "", sizeof dm.dmDeviceName - 1);
    dm.dmSize = sizeof dm;
    dm.dmDriverExtra = 0;
    dm.dmOrientation = orientation;
    dm.dmPaperSize = paperSize;
    dm.dmCopies = copies;
    std::vector<unsigned char> record(sizeof dm);
    std::memcpy(record.data(), &dm, sizeof dm);
    return record;
}

std::unique_ptr<QRXPrintSpooler> QRXMakeFilePrintSpooler(const char* folder) {
    return prtdevice::makeFileSpooler(folder != nullptr ? folder : "");
}
