// The printer semaphore names of automatic print, and the length of a second
// of its pauses.
#include "prtservr/autparea.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "basetool/settingms.h"

std::string AutpSemAppendix(const char* printerName) {
    std::string appendix = printerName != nullptr ? printerName : "";
    for (char& c : appendix)
        if (c == '\\') c = '_';
    if (appendix.empty() || appendix[0] == '.' || appendix.find('/') != std::string::npos ||
        appendix.size() > AUTP_PRINTER_NAME_MAX)
        return "";
    return appendix;
}

int AutpPauseSecondMs() {
    return static_cast<int>(SettingMs("QRX_AUTP_SECOND_MS", 10, 1000, 1000));
}

void AutpPause(int seconds) { std::this_thread::sleep_for(std::chrono::milliseconds(seconds * AutpPauseSecondMs())); }
