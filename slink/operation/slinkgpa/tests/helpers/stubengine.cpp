// The engine of the message process tests: slinkgpa starts it in place of
// slengine (through a QRX_PATH of the test whose bin/slengine is this
// program). It signs on as "slengine" and only waits: the test itself reads
// and writes the engine's pipes. It ends with 0 when the LT table's stop byte
// or abnormal-end byte is set, or after ten minutes.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "daemnapi/daemnapi.h"
#include "usereqs/segments.h"

int main() {
    if (QRXDOpen() != 0 || QRXDSignon("slengine") != 0) return 3;
    void* handle = nullptr;
    ltthead_s* head = nullptr;
    for (int i = 0; i < 6000; ++i) {
        if (!head) head = static_cast<ltthead_s*>(get_adr_shr("GPA_SEG_LTT", &handle));
        if (head && (head->stop || head->abend)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    QRXDSignoff();
    return 0;
}
