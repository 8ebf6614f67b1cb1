// The printer semaphore names of automatic print.
#include "prtservr/autparea.h"

#include <cstring>

std::string AutpSemAppendix(const char* printerName) {
    std::string appendix = printerName != nullptr ? printerName : "";
    for (char& c : appendix)
        if (c == '\\') c = '_';
    if (appendix.empty() || appendix[0] == '.' || appendix.find('/') != std::string::npos ||
        appendix.size() > AUTP_PRINTER_NAME_MAX)
        return "";
    return appendix;
}
