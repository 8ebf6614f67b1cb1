// The p_ functions: files and buffers printed or written to files, the printer
// queue list, and the user's and the system's default printer.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>

#include "ctltabls/ctltabls.h"
#include "profilib/defaults.h"
#include "prtlibry/prtlibry.h"
#include "prtlog.h"
#include "usrclss/user.h"

using namespace prtlibry;

namespace {

char definedPrinter[QRX_PRINTER_NAME_MAX + 1];

// Both default-printer getters hand out this one buffer, so a result from either is overwritten by
// the next successful call of either. Callers that keep the name must copy it first.
const char* answer(const char* name) {
    std::snprintf(definedPrinter, sizeof definedPrinter, "%s", name);
    return definedPrinter;
}

// The default printer of the system data: 0 with the name (maybe empty), or 8.
int systemPrinter(char* name, size_t size) {
    static BTSysData sys;
    RCODES rc{};
    if (BTAccess(TID_SYSDATA, &sys, 0, nullptr, &rc) != 0) return 8;
    // The precision bounds the read to the field's size less one, even if the field has no
    // terminator. A longer name is cut to size - 1 characters, 64 for the callers here.
    std::snprintf(name, size, "%.*s", static_cast<int>(sizeof sys.printQueue - 1), sys.printQueue);
    return 0;
}

// Prints the file as one document: true when every step was done.
bool printFile(QRXPrinter& printer, const char* fileName) {
    const bool started = printer.StartPrinting(fileName) == 1;
    const bool printed = started && printer.PrintFile(fileName) == 1;
    // Runs even when the start or the print failed, so that a document already open gets closed.
    // Its result counts too, since handing the document to the printer can still fail here.
    const bool ended = printer.EndPrinting() == 1;
    return started && printed && ended;
}

}  // namespace

const char* p_GetPrtDefault() {
    static const char kFunction[] = "p_GetPrtDefault";
    QRXUUser user;
    if (!user.isOk()) {
        logMessage(kFunction, MSG_NO_USER, 8);
        return nullptr;
    }
    // Joined without a separator: the file is looked for inside the home directory only if
    // homeDir() ends in a slash.
    const std::string path = std::string(user.homeDir()) + "zblux.def";
    if (OpenDefaultsFile(path.c_str(), 0) != 0) {
        logMessage(kFunction, MSG_DEFAULTS_NOT_OPENED, 8, path.c_str());
        return nullptr;
    }
    // From here the defaults file is open. Every failure below leaves this null and falls through
    // to the one CloseDefaultsFile; an early return would skip it.
    const char* found = nullptr;
    char key[] = "ZIBOL,ZU_PRINT_QUEUE";
    unsigned short count = 0, length = 0;
    if (ReadDefaultsFile(0) != 0) {
        logMessage(kFunction, MSG_DEFAULTS_NOT_READ, 8, path.c_str());
    } else if (QRXRCGetDefaultDimensions(key, &count, &length) != 0 || count == 0) {
        logMessage(kFunction, MSG_KEY_NOT_READ, 8, key);
    } else if (char** values = QRXRCNewPtrArray(count, length); values == nullptr) {
        logMessage(kFunction, MSG_KEY_NO_MEMORY, 8, key);
    } else {
        if (QRXRCGetDefault(key, values) == 0) logMessage(kFunction, MSG_KEY_NOT_READ, 8, key);
        else if (std::strlen(values[0]) > QRX_PRINTER_NAME_MAX) logMessage(kFunction, MSG_DEFAULT_TOO_LONG, 8, values[0]);
        else found = answer(values[0]);
        QRXRCFreePtrArray(values);
    }
    CloseDefaultsFile();
    return found;
}

const char* p_GetDefinedPrinter() {
    if (const char* user = p_GetPrtDefault()) return user;
    char name[QRX_PRINTER_NAME_MAX + 1] = "";
    if (systemPrinter(name, sizeof name) != 0 || name[0] == '\0') {
        logMessage("p_GetDefinedPrinter", MSG_NO_PRINTER, 8);
        return nullptr;
    }
    return answer(name);
}

int32_t p_file_to_printer(const char* fileName, const char* printerName, const char* mode) {
    if (fileName == nullptr || *fileName == '\0') {
        logMessage("p_file_to_printer", MSG_NO_FILE_NAME, 8);
        return 8;
    }
    // The user's default is tried here; if that is null too, the called function falls back to the
    // system's. Calling that function directly with null skips the user's default. The pointer
    // into the shared buffer stays valid because nothing on that path calls a getter.
    if (printerName == nullptr) printerName = p_GetPrtDefault();
    return p_file_to_CustomizedPrinter(fileName, printerName, mode) == 0 ? 0 : 8;
}

int32_t p_file_to_CustomizedPrinter(const char* fileName, const char* printerName, const char* mode) {
    static const char kFunction[] = "p_file_to_CustomizedPrinter";
    if (fileName == nullptr || *fileName == '\0') {
        logMessage(kFunction, MSG_NO_FILE_NAME, 8);
        return 8;
    }
    char system[QRX_PRINTER_NAME_MAX + 1] = "";
    if (printerName == nullptr) {
        if (systemPrinter(system, sizeof system) != 0) return 8;
        if (system[0] == '\0') {
            logMessage(kFunction, MSG_NO_PRINTER, 8);
            return 8;
        }
        printerName = system;
    }
    const bool remove = mode != nullptr && mode[0] == 'r';
    QRXPrinter printer(printerName);
    // The file is deleted only after a good print: it may be the only copy.
    if (printer.State() != 1 || !printFile(printer, fileName)) {
        logMessage(kFunction, MSG_PRINTER_UNUSABLE, 8, printerName);
        return 8;
    }
    // A failed deletion is logged but still gives 0: the print was good, and an error could lead
    // the caller to print the file twice.
    if (remove && ::unlink(fileName) != 0) logNotDeleted(kFunction, fileName, errno);
    return 0;
}

int32_t p_buffer_to_printer(const char* buffer, long length, const char* printerName) {
    static const char kFunction[] = "p_buffer_to_printer";
    if (buffer == nullptr) return 4;
    char name[QRX_PRINTER_NAME_MAX + 1] = "";
    if (printerName == nullptr) {
        const char* defined = p_GetDefinedPrinter();
        if (defined == nullptr) {
            logMessage(kFunction, MSG_NO_PRINTER, 8);
            return 8;
        }
        // A private copy, since a later getter call would overwrite the shared buffer while the
        // name is still needed for printing and the log.
        std::snprintf(name, sizeof name, "%s", defined);
        printerName = name;
    }
    QRXPrinter printer(printerName);
    bool done = printer.State() == 1 && printer.StartPrinting("ZIBOL") == 1;
    done = done && printer.PrintText(buffer, length) == 1;
    // EndPrinting stands left of && so that it runs after a failure as well; with the operands
    // swapped, a failed print would skip it.
    done = printer.EndPrinting() == 1 && done;
    if (!done) {
        logMessage(kFunction, MSG_PRINTER_UNUSABLE, 8, printerName);
        return 8;
    }
    return 0;
}

int32_t p_buffer_to_file(const char* buffer, long length, const char* fileName, const char* mode) {
    static const char kFunction[] = "p_buffer_to_file";
    if (buffer == nullptr) return 4;
    if (fileName == nullptr || *fileName == '\0') {
        logMessage(kFunction, MSG_NO_FILE_NAME, 8);
        return 8;
    }
    std::FILE* f = std::fopen(fileName, mode != nullptr && mode[0] == 'w' ? "wb" : "ab");
    if (f == nullptr) {
        logFileNotOpened(kFunction, fileName, errno);
        return 8;
    }
    int32_t rc = 0;
    // A length of 0 or less writes nothing and gives 0, yet the file has been created, or emptied
    // with "w".
    for (long i = 0; i < length; ++i) {
        if (std::fputc(static_cast<unsigned char>(buffer[i]), f) == EOF) {
            rc = 8;
            break;
        }
    }
    // Buffered bytes may reach the disk only at the close, so a full disk can show up first here.
    // Bytes written before a failure stay in the file.
    if (std::fclose(f) != 0) rc = 8;
    if (rc != 0) logMessage(kFunction, MSG_BYTE_NOT_WRITTEN, 8);
    return rc;
}

// The caller owns the list and releases it with p_free_printer_queues. Null means either no names
// or no memory; only the log tells them apart.
GkSList* p_get_printer_queues() {
    static const char kFunction[] = "p_get_printer_queues";
    std::list<QRXString> names;
    QRXPrinterInfo::GetPrinterNames(names);
    if (names.empty()) return nullptr;
    GkSList* list = xvt_slist_create();
    if (list == nullptr) {
        logMessage(kFunction, MSG_NO_MEMORY, 8);
        return nullptr;
    }
    long number = 0;
    for (const QRXString& name : names) {
        if (name.length() > QRX_PRINTER_NAME_MAX) {
            logMessage(kFunction, MSG_NAME_TOO_LONG, 4, static_cast<const char*>(name));
            continue;
        }
        if (xvt_slist_add_at_elt(list, nullptr, name, number) == nullptr) {
            logMessage(kFunction, MSG_NO_MEMORY, 8);
            xvt_slist_destroy(list);
            return nullptr;
        }
        // Counts just the names added, so the numbers have no gaps: of three names with the second
        // too long, the others get 0 and 1.
        ++number;
    }
    return list;
}

int32_t p_free_printer_queues(GkSList* list) {
    xvt_slist_destroy(list);
    return 0;
}
