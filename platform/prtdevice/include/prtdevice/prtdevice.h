// The printers of the machine and the drawing of documents on them, as the
// printing library uses them: a spooler that names the printers and describes
// each one, and a device context per document that draws lines of text on
// pages. Two spoolers stand behind one interface: CUPS for real printers, and
// the file printer (QRX_PRINTER=file:DIR) whose printers are the folders of DIR
// and whose documents are PDF files in them. Both draw pages with Qt's PDF
// writer; margins, line heights and page breaks are the caller's, computed on
// the metrics a device reports, so that a recording device can stand in for a
// real one in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#pragma pack(push, 1)
// The device settings of a printer: the fixed part, followed in memory by
// dmDriverExtra bytes that belong to the driver.
struct QRXDEVMODE {
    char dmDeviceName[32];
    uint16_t dmSize;         // bytes of the fixed part
    uint16_t dmDriverExtra;  // bytes behind it
    int16_t dmOrientation;   // QRX_DMORIENT_*
    int16_t dmPaperSize;     // QRX_DMPAPER_*
    int16_t dmCopies;
};
#pragma pack(pop)
static_assert(sizeof(QRXDEVMODE) == 42);

enum : int16_t { QRX_DMORIENT_PORTRAIT = 1, QRX_DMORIENT_LANDSCAPE = 2 };
enum : int16_t {
    QRX_DMPAPER_LETTER = 1,
    QRX_DMPAPER_LEGAL = 5,
    QRX_DMPAPER_A3 = 8,
    QRX_DMPAPER_A4 = 9,
    QRX_DMPAPER_A5 = 11,
    QRX_DMPAPER_B4 = 12,
    QRX_DMPAPER_B5 = 13,
};

// What the spooler tells of one printer.
struct QRXPrinterData {
    std::string name, comment, driver, separatorFile, printProcessor, parameters;
    // "FILE:" for a printer that prints into a file of the user's choice.
    std::string port;
    int32_t priority = 0, startTime = 0, untilTime = 0, status = 0, jobs = 0;
    // A QRXDEVMODE with its extra bytes, or empty.
    std::vector<unsigned char> devmode;
};

// The device context of one printer: one document at a time. Every call
// answers true when done.
class QRXPrintDevice {
public:
    virtual ~QRXPrintDevice() = default;
    // Pixels per inch and the printable size of a page in pixels.
    virtual int pixelsPerInchX() const = 0;
    virtual int pixelsPerInchY() const = 0;
    virtual int horizontalResolution() const = 0;
    virtual int verticalResolution() const = 0;
    // Selects a font of face (a fixed-pitch substitute where the face is not
    // installed) whose characters are -height pixels high (height < 0) or
    // whose cells are height pixels high (height > 0).
    virtual bool selectFont(const char* face, int height) = 0;
    // The metrics of the selected font: cell height and internal leading.
    virtual void textMetrics(int* height, int* internalLeading) const = 0;
    virtual bool startDoc(const char* name) = 0;
    virtual bool startPage() = 0;
    // Draws length bytes of text with its top left corner at (x, y).
    virtual bool textOut(int x, int y, const char* text, int length) = 0;
    virtual bool endPage() = 0;
    // Ends the document and hands it to its printer.
    virtual bool endDoc() = 0;
};

// The printers of the machine.
class QRXPrintSpooler {
public:
    virtual ~QRXPrintSpooler() = default;
    // The description of the printer name: false when there is none.
    virtual bool getPrinter(const char* name, QRXPrinterData* data) = 0;
    // Appends the names of the local printers and connections of the user
    // (remote false) or of the printers found on the network (remote true):
    // false when the enumeration failed (the names found so far stay).
    virtual bool enumPrinters(bool remote, std::vector<std::string>* names) = 0;
    // A device context for the printer with the given settings (null: its
    // own), or null when none can be made.
    virtual std::unique_ptr<QRXPrintDevice> createDC(const QRXPrinterData& printer,
                                                     const QRXDEVMODE* settings) = 0;
};

// The spooler of this process: the one that QRX_PRINTER names when it is set
// ("file:DIR"), else CUPS; or the one set with QRXSetPrintSpooler.
QRXPrintSpooler& QRXGetPrintSpooler();
// Makes spooler (owned by the caller) the process's spooler; null returns to
// the one of QRX_PRINTER. For embedding programs and tests.
void QRXSetPrintSpooler(QRXPrintSpooler* spooler);

// A fresh device mode record of the given orientation, paper size and copies.
std::vector<unsigned char> QRXMakeDevMode(const char* deviceName, int16_t orientation, int16_t paperSize,
                                          int16_t copies);

// A file printer on folder (as QRX_PRINTER=file:folder gives it), for programs
// and tests that choose it themselves.
std::unique_ptr<QRXPrintSpooler> QRXMakeFilePrintSpooler(const char* folder);
