// QRXPrinter: lines of text on the pages of one printer's device. Margins, line
// height and page breaks are computed here from the device's metrics.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "prtlibry/prtlibry.h"
#include "prtlog.h"

using namespace prtlibry;

// Turns text into positioned lines on a print device, which comes from the spooler or is handed in
// by the caller. StartPrinting opens the document and takes the measurements, PrintText splits the
// text into lines and pages, and EndPrinting closes the last page and the document; the destructor
// does so if the caller did not. Pages are started when the first line or a form feed needs one. A
// state_ of 1 means usable: a failed device call sets it to 0, and the later steps then do
// nothing.
QRXPrinter::QRXPrinter(const char* printerName) {
    QRXPrinterInfo info(printerName);
    if (info.State() != 1) return;
    QRXPrinterData data;
    data.name = static_cast<const char*>(info.GetPrinterName());
    device_ = QRXGetPrintSpooler().createDC(data, info.GetDriverData());
    if (device_ == nullptr) {
        trace("QRXPrinter", "Cannot Create DC", printerName);
        return;
    }
    state_ = 1;
}

QRXPrinter::QRXPrinter(const char* printerName, std::unique_ptr<QRXPrintDevice> device) : device_(std::move(device)) {
    if (device_ == nullptr) trace("QRXPrinter", "Cannot Create DC", printerName);
    else state_ = 1;
}

QRXPrinter::~QRXPrinter() {
    if (inDocument_) EndPrinting();
}

void QRXPrinter::fail(const char* what) {
    trace("QRXPrinter", what);
    state_ = 0;
}

void QRXPrinter::SelectFont() {
    // 10 points in device pixels, as a character height.
    const int height = -(10 * device_->pixelsPerInchY() / 72);
    if (!device_->selectFont("Courier New", height)) trace("SelectFont", "Unable to load font");
    fontSelected_ = true;
}

int QRXPrinter::StartPrinting(const char* documentName) {
    if (state_ != 1) return state_;
    char name[32] = "";
    // Cuts the document name to 31 bytes plus the terminating null.
    std::snprintf(name, sizeof name, "%s", documentName != nullptr ? documentName : "");
    SelectFont();
    if (!device_->startDoc(name)) {
        fail("StartDoc failed");
        return state_;
    }
    inDocument_ = true;
    onPage_ = false;
    pages_ = 0;
    int height = 0, leading = 0;
    // Relies on the font selected above, since its metrics decide the line height.
    device_->textMetrics(&height, &leading);
    lineHeight_ = height + leading;
    topMargin_ = device_->pixelsPerInchY() / 2;
    leftMargin_ = device_->pixelsPerInchX() / 2;
    pageHeight_ = device_->verticalResolution();
    pageWidth_ = device_->horizontalResolution();
    yPos_ = topMargin_;
    return state_;
}

void QRXPrinter::NewPage() {
    if (state_ != 1) return;
    if (onPage_ && !device_->endPage()) return fail("EndPage failed");
    if (!device_->startPage()) return fail("StartPage failed");
    ++pages_;
    yPos_ = topMargin_;
    onPage_ = true;
    // Called last, when the page is open and yPos_ is back at the top margin.
    OnNewPage();
}

void QRXPrinter::PrintLine(const char* text, long length) {
    // The last line of a page may reach into the bottom margin.
    if (!onPage_ || yPos_ > pageHeight_ - topMargin_) NewPage();
    if (state_ != 1) return;
    // An empty line is not sent to the device but still moves yPos_ down.
    if (length > 0 && !device_->textOut(leftMargin_, yPos_, text, static_cast<int>(length)))
        return fail("TextOut failed");
    yPos_ += lineHeight_;
}

int QRXPrinter::PrintText(const char* text, long length) {
    if (state_ != 1) return state_;
    // Without an open document there is nothing to print on.
    if (!inDocument_ || (text == nullptr && length > 0)) return 0;
    long pos = 0;
    while (pos < length && state_ == 1) {
        const void* ff = std::memchr(text + pos, '\f', length - pos);
        const long end = ff != nullptr ? static_cast<const char*>(ff) - text : length;
        // The lines of the piece; the empty rest after its last line feed is none.
        long at = pos;
        while (at < end && state_ == 1) {
            const void* lf = std::memchr(text + at, '\n', end - at);
            long stop = lf != nullptr ? static_cast<const char*>(lf) - text : end;
            long n = stop - at;
            // Drops the carriage return of a CR LF pair. The test for n > 0 comes first because on
            // an empty line text[stop - 1] lies before the line.
            if (lf != nullptr && n > 0 && text[stop - 1] == '\r') --n;
            PrintLine(text + at, n);
            at = lf != nullptr ? stop + 1 : end;
        }
        // "A\fB" puts B on page 2. A form feed at the very start merely opens page 1, since no
        // page is there to be ended.
        if (ff != nullptr) NewPage();
        pos = ff != nullptr ? end + 1 : length;
    }
    return state_;
}

int QRXPrinter::PrintFile(const char* fileName) {
    if (state_ != 1) return 0;
    std::FILE* f = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
    if (f == nullptr) {
        trace("PrintFile", "Cannot open file to print", fileName);
        return 0;
    }
    // The whole file is read before anything is printed, so a read error leaves no partial output.
    std::vector<char> content;
    char chunk[8192];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.insert(content.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        trace("PrintFile", "Cannot open file to print", fileName);
        return 0;
    }
    return PrintText(content.data(), static_cast<long>(content.size()));
}

int QRXPrinter::EndPrinting() {
    if (!inDocument_) return state_;
    // Cleared first, so that a second call or the destructor does not end the document again.
    inDocument_ = false;
    // After an earlier failure neither endPage nor endDoc is called for the document.
    if (state_ != 1) return state_;
    if (onPage_ && !device_->endPage()) fail("EndPage failed");
    onPage_ = false;
    // Called even when endPage has just failed; either failure makes the result 0.
    if (!device_->endDoc()) fail("EndDoc failed");
    return state_;
}
