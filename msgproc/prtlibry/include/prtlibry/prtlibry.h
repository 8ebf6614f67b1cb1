// The printing library: plain text printed on the printers of the machine in a
// fixed-pitch font with page breaks, files and memory buffers printed or
// written to files, the list of printer queues and the user's and the
// system's default printer. The printers are those of the process's spooler
// (prtdevice: CUPS, or the file printer of QRX_PRINTER=file:DIR).
//
// Results of the functions: 0 done, 4 no buffer, 8 failure; failures are
// logged from the message catalogues (211 no printer defined, 220 no file
// name, 230 printed file not deleted, 232 to 236 and 240 the user's default not
// read, 237 printer cannot be used, 238 byte not written, 289 printer name too
// long, 4002 no memory, 4046 file not opened).
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "basetool/qrxstring.h"
#include "guikit/slist.h"
#include "prtdevice/prtdevice.h"

// Longest printer name the lists and defaults take.
constexpr int QRX_PRINTER_NAME_MAX = 64;

// The spooler's description of one printer.
class QRXPrinterInfo {
public:
    enum OrientationType { portrait = 0, landscape = 1 };
    enum PaperSizeType { A3 = 0, A4 = 1, A5 = 2, B4 = 3, B5 = 4, letter = 5, legal = 6 };

    // Reads the description of the printer; state 1 when it was read and the
    // printer can be used, 0 otherwise (also for a printer on the port "FILE:").
    explicit QRXPrinterInfo(const char* printerName);
    QRXPrinterInfo(const QRXPrinterInfo& other);
    QRXPrinterInfo& operator=(const QRXPrinterInfo& other);
    ~QRXPrinterInfo();

    int State() const { return state_; }
    QRXString GetPrinterName() const { return printerName_; }
    QRXString GetComment() const { return comment_; }
    QRXString GetDriverName() const { return driverName_; }
    QRXString GetSeperatorFile() const { return separatorFile_; }
    QRXString GetPrintProcessor() const { return printProcessor_; }
    QRXString GetParameters() const { return parameters_; }
    int32_t GetPriority() const { return priority_; }
    int32_t GetStartTime() const { return startTime_; }
    int32_t GetUntilTime() const { return untilTime_; }
    int32_t GetStatus() const { return status_; }
    int32_t GetNumberOfJobs() const { return jobs_; }
    // The device settings (owned by this object), or null.
    QRXDEVMODE* GetDriverData() const { return devMode_; }
    // Need the device settings; an unknown stored value is traced and read as
    // landscape / legal, an unknown requested one is traced and ignored.
    OrientationType GetOrientation() const;
    void SetOrientation(OrientationType orientation);
    PaperSizeType GetPaperSize() const;
    void SetPaperSize(PaperSizeType size);
    void SetNumberOfCopies(int copies);

    // Appends the names of the printers of this machine: the local ones and the
    // user's connections, and unless "QRX_SEARCH_NETWORK_PRINTERS" is "NO",
    // "OFF" or "0" (decided once per process) the network's.
    static void GetPrinterNames(std::list<QRXString>& names);

private:
    QRXString printerName_, comment_, driverName_, separatorFile_;
    int32_t priority_ = 0, startTime_ = 0, untilTime_ = 0;
    QRXString printProcessor_, parameters_;
    int32_t status_ = 0, jobs_ = 0;
    int state_ = 0;
    QRXDEVMODE* devMode_ = nullptr;
    size_t devModeSize_ = 0;
};

// A text printer on one printer: lines in "Courier New" 10 pt (a monospace
// substitute where it is missing), half an inch of top and left margin, a new
// page at a form feed and below the page's end.
class QRXPrinter {
public:
    explicit QRXPrinter(const char* printerName);
    virtual ~QRXPrinter();
    QRXPrinter(const QRXPrinter&) = delete;
    QRXPrinter& operator=(const QRXPrinter&) = delete;

    // 1 usable, 0 not.
    int State() const { return state_; }
    // Opens a document named by the first 31 characters of name: the state.
    int StartPrinting(const char* documentName);
    // Prints the text: the state (0 once a device call failed).
    int PrintText(const char* text, long length);
    // Prints the file's content: 0 when not usable or the file cannot be read,
    // else the result of PrintText.
    int PrintFile(const char* fileName);
    // Closes the open document: the state (0 when the document could not be
    // finished and handed to the printer).
    int EndPrinting();

    // Pages started in the current or last document.
    int PageCount() const { return pages_; }

protected:
    // A printer drawing on device (a test's or an embedder's), usable when it is.
    QRXPrinter(const char* printerName, std::unique_ptr<QRXPrintDevice> device);
    // Called after every page start.
    virtual void OnNewPage() {}
    // Called when printing starts: selects the font of the document.
    virtual void SelectFont();

    QRXPrintDevice* device() const { return device_.get(); }

private:
    void PrintLine(const char* text, long length);
    void NewPage();
    void fail(const char* what);

    int state_ = 0;
    std::unique_ptr<QRXPrintDevice> device_;
    bool fontSelected_ = false;
    int topMargin_ = 0, leftMargin_ = 0, pageHeight_ = 0, pageWidth_ = 0, lineHeight_ = 0, yPos_ = 0;
    bool onPage_ = false, inDocument_ = false;
    int pages_ = 0;
};

extern "C" {

int32_t p_file_to_printer(const char* fileName, const char* printerName, const char* mode);
// Prints the file on the printer (none: the system's default printer); a mode
// beginning with "r" deletes the file after a good print, and only then.
int32_t p_file_to_CustomizedPrinter(const char* fileName, const char* printerName, const char* mode);
// Prints length bytes as one document "ZIBOL" (no printer: p_GetDefinedPrinter).
int32_t p_buffer_to_printer(const char* buffer, long length, const char* printerName);
// Writes length bytes to the file: appended, or from the start with a mode
// beginning with "w".
int32_t p_buffer_to_file(const char* buffer, long length, const char* fileName, const char* mode);
// A new list of the printer names (at most 64 characters each) with their
// running numbers as data, or null when there are none.
GkSList* p_get_printer_queues();
int32_t p_free_printer_queues(GkSList* list);
// The user's default printer ("ZIBOL,ZU_PRINT_QUEUE" of the defaults file), or
// null. In a static buffer that the next call overwrites.
const char* p_GetPrtDefault();
// The user's default printer, else the system's (system data), or null.
const char* p_GetDefinedPrinter();

}  // extern "C"
