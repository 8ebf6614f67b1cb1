// The log calls of the printing library.
#include "prtlog.h"

namespace prtlibry {

// Passes file errors to QRXLog and trace texts to QRXProgTrace. The place recorded is the one in
// here, so the function argument is what identifies the caller.
void logFileNotOpened(const char* function, const char* file, int error) {
    QRXLog("ZUSYS", 8, error, "msgcatmain", MSG_FILE_NOT_OPENED, QRX_LOG_DIAG, 1, kModule, function, "", __FILE__,
           __LINE__, nullptr, file, error);
}

void logNotDeleted(const char* function, const char* file, int error) {
    QRXLog("ZUSYS", 8, error, "msgcatplug", MSG_NOT_DELETED, QRX_LOG_DIAG, 1, kModule, function, "", __FILE__,
           __LINE__, nullptr, file, error);
}

void trace(const char* function, const char* text, const char* detail) {
    std::string line = text;
    // Without a detail the text stands alone, with no trailing blank.
    if (detail != nullptr) line += std::string(" ") + detail;
    QRXProgTrace("ZUSYS", 1, kModule, function, "", 8, 0, __FILE__, __LINE__, line.c_str());
}

}  // namespace prtlibry
