// The printer semaphore names of automatic print, and the length of a second
// of its pauses.
#include "prtservr/autparea.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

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
    const char* text = std::getenv("QRX_AUTP_SECOND_MS");
    if (text == nullptr || *text == '\0') return 1000;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    return *end == '\0' && ms >= 10 && ms <= 1000 ? static_cast<int>(ms) : 1000;
}

void AutpPause(int seconds) { std::this_thread::sleep_for(std::chrono::milliseconds(seconds * AutpPauseSecondMs())); }
