// QRXPrinterInfo: the spooler's description of one printer, its device
// settings, and the names of the printers of the machine.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "prtlibry/prtlibry.h"
#include "prtlog.h"

using namespace prtlibry;

// Asks the spooler for one printer and keeps a copy of the answer; state_ becomes 1 here only when
// the printer is known and its port is not FILE:. The device settings are a malloc'ed block that
// the object owns: the constructor allocates it, assignment replaces it with a separate copy, and
// the destructor frees it. Orientation, paper size and copies are read and changed in that block,
// and the methods for them allow for its absence. Listing the machine's printers goes straight to
// the spooler and needs no object.
QRXPrinterInfo::QRXPrinterInfo(const char* printerName) {
    const char* name = printerName != nullptr ? printerName : "";
    QRXPrinterData data;
    if (!QRXGetPrintSpooler().getPrinter(name, &data)) {
        trace("QRXPrinterInfo", "WinAPI::GetPrinter failed", name);
        return;
    }
    // A printer that prints into a file would ask where to put it.
    if (strcasecmp(data.port.c_str(), "FILE:") == 0) {
        trace("QRXPrinterInfo", "Cannot print to printer with port FILE:", name);
        return;
    }
    // A block shorter than QRXDEVMODE is ignored, so that access through devMode_ stays inside the
    // allocation. The full size is kept, with any bytes that follow the structure.
    if (data.devmode.size() >= sizeof(QRXDEVMODE)) {
        devModeSize_ = data.devmode.size();
        devMode_ = static_cast<QRXDEVMODE*>(std::malloc(devModeSize_));
        if (devMode_ != nullptr) std::memcpy(devMode_, data.devmode.data(), devModeSize_);
        else devModeSize_ = 0;
    }
    printerName_ = data.name.c_str();
    comment_ = data.comment.c_str();
    driverName_ = data.driver.c_str();
    separatorFile_ = data.separatorFile.c_str();
    priority_ = data.priority;
    startTime_ = data.startTime;
    untilTime_ = data.untilTime;
    printProcessor_ = data.printProcessor.c_str();
    parameters_ = data.parameters.c_str();
    status_ = data.status;
    jobs_ = data.jobs;
    // Set last, because the early returns above must leave a printer that QRXPrinter refuses.
    state_ = 1;
}

QRXPrinterInfo::QRXPrinterInfo(const QRXPrinterInfo& other) { *this = other; }

QRXPrinterInfo& QRXPrinterInfo::operator=(const QRXPrinterInfo& other) {
    // Without this check a self-assignment would free the very block it has to copy.
    if (this == &other) return *this;
    std::free(devMode_);
    devMode_ = nullptr;
    devModeSize_ = 0;
    printerName_ = other.printerName_;
    comment_ = other.comment_;
    driverName_ = other.driverName_;
    separatorFile_ = other.separatorFile_;
    priority_ = other.priority_;
    startTime_ = other.startTime_;
    untilTime_ = other.untilTime_;
    printProcessor_ = other.printProcessor_;
    parameters_ = other.parameters_;
    status_ = other.status_;
    jobs_ = other.jobs_;
    state_ = other.state_;
    if (other.devMode_ != nullptr) {
        devMode_ = static_cast<QRXDEVMODE*>(std::malloc(other.devModeSize_));
        if (devMode_ != nullptr) {
            std::memcpy(devMode_, other.devMode_, other.devModeSize_);
            // The size is set only after a successful allocation, so a null devMode_ goes with
            // size 0.
            devModeSize_ = other.devModeSize_;
        }
    }
    return *this;
}

QRXPrinterInfo::~QRXPrinterInfo() { std::free(devMode_); }

// Whatever is not portrait is reported as landscape; a missing device mode or an unknown value
// such as 7 is traced as well.
QRXPrinterInfo::OrientationType QRXPrinterInfo::GetOrientation() const {
    if (devMode_ != nullptr && devMode_->dmOrientation == QRX_DMORIENT_PORTRAIT) return portrait;
    if (devMode_ == nullptr || devMode_->dmOrientation != QRX_DMORIENT_LANDSCAPE)
        trace("GetOrientation", "Unknown orientation!");
    return landscape;
}

void QRXPrinterInfo::SetOrientation(OrientationType orientation) {
    if (devMode_ == nullptr || (orientation != portrait && orientation != landscape)) {
        trace("SetOrientation", "Unknown orientation!");
        return;
    }
    devMode_->dmOrientation = orientation == portrait ? QRX_DMORIENT_PORTRAIT : QRX_DMORIENT_LANDSCAPE;
}

namespace {

// The device mode paper codes in the order of PaperSizeType.
constexpr int16_t kPaperCodes[] = {QRX_DMPAPER_A3, QRX_DMPAPER_A4,     QRX_DMPAPER_A5,   QRX_DMPAPER_B4,
                                   QRX_DMPAPER_B5, QRX_DMPAPER_LETTER, QRX_DMPAPER_LEGAL};

}  // namespace

// The index in kPaperCodes is the enum value: the code for A5 is found at i = 2 and returned as
// PaperSizeType 2. Without a match the answer is legal.
QRXPrinterInfo::PaperSizeType QRXPrinterInfo::GetPaperSize() const {
    if (devMode_ != nullptr)
        for (int i = 0; i < 7; ++i)
            if (devMode_->dmPaperSize == kPaperCodes[i]) return static_cast<PaperSizeType>(i);
    trace("GetPaperSize", "Unknown paper size!");
    return legal;
}

void QRXPrinterInfo::SetPaperSize(PaperSizeType size) {
    // Keeps the index inside the table; a value such as 9 leaves the paper size as it was.
    if (devMode_ == nullptr || size < A3 || size > legal) {
        trace("SetPaperSize", "Unknown paper size!");
        return;
    }
    devMode_->dmPaperSize = kPaperCodes[size];
}

void QRXPrinterInfo::SetNumberOfCopies(int copies) {
    if (devMode_ != nullptr) devMode_->dmCopies = static_cast<int16_t>(copies);
}

namespace {

bool searchNetwork() {
    // Evaluated once, at the first call, so a later change of the variable has no effect in the
    // same process.
    static const bool on = [] {
        const char* v = std::getenv("QRX_SEARCH_NETWORK_PRINTERS");
        if (v == nullptr) return true;
        return strcasecmp(v, "NO") != 0 && strcasecmp(v, "OFF") != 0 && strcasecmp(v, "0") != 0;
    }();
    return on;
}

}  // namespace

void QRXPrinterInfo::GetPrinterNames(std::list<QRXString>& names) {
    QRXPrintSpooler& spooler = QRXGetPrintSpooler();
    std::vector<std::string> found;
    // A failed search is only traced: whatever the other one put into found is still appended to
    // the caller's list, which is not cleared first.
    if (!spooler.enumPrinters(false, &found)) trace("GetPrinterNames", "WinAPI::EnumPrinters failed");
    if (searchNetwork() && !spooler.enumPrinters(true, &found)) trace("GetPrinterNames", "WinAPI::EnumPrinters failed");
    for (const std::string& n : found) names.push_back(QRXString(n.c_str()));
}
