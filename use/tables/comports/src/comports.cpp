// The serial port library of the card reader layer, built twice: comports
// (COMPORTS_MESSAGES 1: catalogue texts and diagnosis records) and comportl
// (COMPORTS_MESSAGES 0: codes only, for the remote card reader server).
//
// The port semaphore "QRXCOM_PORTn" gives its unit back to the next waiter when
// its holder ends without closing, so a killed program does not block the
// reader. The device itself is opened for one process only, so even an opener
// that could not get the semaphore cannot use a port that is in use.
#include "comports/comports.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "basetool/settingms.h"
#include "osfacet/kernelobj.h"
#include "osfacet/osutil.h"
#include "osfacet/serialport.h"

#if COMPORTS_MESSAGES
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#endif

namespace {

constexpr int kPorts = 4;

enum : int {
    kMsgNotReady = 9060,
    kMsgSettings = 9061,
    kMsgNotClosed = 9062,
    kMsgRead = 9063,
    kMsgWrite = 9064,
    kMsgNoRecord = 9066,
};

// Made on first use and kept to the end of the process: the objects must not be
// destroyed after the layer they live in at exit.
QRXOSSerialPort& device(int index) {
    static QRXOSSerialPort* devices = new QRXOSSerialPort[kPorts + 1];
    return devices[index];
}
QRXOSResourceSema& portSema(int index) {
    static QRXOSResourceSema* semas = new QRXOSResourceSema[kPorts + 1];
    return semas[index];
}
bool semaphoresMade = false;
#if COMPORTS_MESSAGES
char* catalogue = nullptr;
int catalogueRc = -1;
#endif

// Ports 1 to 3 are themselves; any other number stands for COM4.
int portIndex(unsigned short port) { return port >= 1 && port <= 3 ? port : 4; }

void portName(int index, char* name) { std::snprintf(name, 5, "COM%d", index); }

#if COMPORTS_MESSAGES
#define COM_TRACE(function) QRXFuncTrace trace_("     ", function, __FILE__, __LINE__)
#else
#define COM_TRACE(function) ((void)0)
#endif

// The catalogue text of number with insert into error_text, and a diagnosis
// record naming the failed step.
void report(int number, const char* insert, const char* step, char* error_text) {
#if COMPORTS_MESSAGES
    char text[QRX_MSG_BUFFER_SIZE];
    int rc = catalogueRc;
    if (catalogue == nullptr) rc = catalogueRc = QRXOpenMessageCat("msgcatmain", &catalogue);
    if (catalogue != nullptr) rc = QRXGetMessage(catalogue, text, number, insert);
    if (catalogue == nullptr || rc == QRX_MSG_CAT_NOT_LOADED)
        std::snprintf(text, sizeof text, "COMPORTS - Unable to open message file, msg no = %d, rc = %d", number, rc);
    if (error_text) {
        // The caller's buffer holds 255 characters; a longer text is cut.
        size_t n = strnlen(text, CR_ERROR_TEXT_SIZE - 1);
        std::memcpy(error_text, text, n);
        error_text[n] = '\0';
    }
    QRXDiagLog("COMPORTS", step, text, "     ", '.', '.');
#else
    (void)number;
    (void)insert;
    (void)step;
    (void)error_text;
#endif
}

void reportCode(int number, long code, const char* step, char* error_text) {
    char insert[24];
    std::snprintf(insert, sizeof insert, "%ld", code);
    report(number, insert, step, error_text);
}

// The reader needs a second after DTR rises before it takes a command;
// QRX_COM_SECOND_MS sets that second's length, 0 to 1000 ms (tests shorten it).
int settleMs() {
    return static_cast<int>(SettingMs("QRX_COM_SECOND_MS", 0, 1000, 1000));
}

// Windows errors are 16-bit results here.
short asResult(long code) { return static_cast<short>(code & 0xFFFF); }

}  // namespace

short init_com(const char*, unsigned short port, unsigned short line_speed, const unsigned char* line_params,
               unsigned short, char* error_text) {
    COM_TRACE("init_com()");
    const int n = portIndex(port);
    char name[8];
    portName(n, name);
    if (!semaphoresMade) {
        for (int i = 1; i <= kPorts; ++i) {
            char semName[16];
            std::snprintf(semName, sizeof semName, "QRXCOM_PORT%01d", i);
            long rc = portSema(i).open(semName);
            if (rc != 0) rc = portSema(i).createOpen(semName);
            if (rc != 0) reportCode(kMsgNotReady, rc, "CreateOpenSem()", error_text);
        }
        semaphoresMade = true;
    }
    long rc = portSema(n).request(-1);
    if (rc != 0) reportCode(kMsgNotReady, rc, "RequestSem()", error_text);

    QRXOSSerialPort& dev = device(n);
    rc = dev.open(name);
    if (rc != 0) {
        reportCode(kMsgNotReady, rc, "CreateFile()", error_text);
        return asResult(rc);
    }
    QRXOSComSettings settings;
    rc = dev.getSettings(settings);
    if (rc != 0) {
        reportCode(kMsgNotReady, rc, "GetCommState()", error_text);
        return asResult(rc);
    }
    settings.speed = line_speed;
    if (line_params) {
        if (line_params[0] >= 6 && line_params[0] <= 8) settings.dataBits = line_params[0];
        if (line_params[1] <= QRX_COM_MARKPARITY) settings.parity = line_params[1];
        if (line_params[2] <= QRX_COM_TWOSTOPBITS) settings.stopBits = line_params[2];
    }
    rc = dev.setSettings(settings);
    if (rc != 0) {
        reportCode(kMsgSettings, rc, "SetCommState()", error_text);
        return asResult(rc);
    }
    rc = dev.setReadAtOnce();
    if (rc != 0) {
        reportCode(kMsgSettings, rc, "SetCommTimeouts()", error_text);
        return asResult(rc);
    }
    dev.setDtr(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs()));
    return 0;
}

short read_com(char* buffer, short* length, unsigned short attempts, unsigned short port, unsigned short,
               char* error_text) {
    COM_TRACE("read_com()");
    QRXOSSerialPort& dev = device(portIndex(port));
    std::memset(buffer, 0, CR_READ_MAX);
    unsigned long collected = 0;
    // The attempts are a second apart, so a record has attempts - 1 seconds to
    // end with ETX; bytes that arrive end the wait between two reads at once.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(attempts > 0 ? attempts - 1 : 0);
    bool woke = false;  // the last wait ended with bytes to read
    while (attempts > 0) {
        unsigned long got = 0;
        long rc = dev.read(buffer + collected, CR_READ_MAX - collected, &got);
        if (rc != 0) {
            reportCode(kMsgRead, rc, "ReadFile()", error_text);
            return asResult(rc);
        }
        collected += got;
        if (got > 0 && static_cast<unsigned char>(buffer[collected - 1]) == CR_ETX) {
            *length = static_cast<short>(collected);
            return 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || collected >= CR_READ_MAX) break;
        if (woke && got == 0) {
            // A line that hung up stays readable without bytes: the time runs out.
            std::this_thread::sleep_for(left);
            woke = false;
            continue;
        }
        woke = dev.waitReadable(static_cast<long>(left.count())) == 0;
    }
    report(kMsgNoRecord, "unknown", "ReadFile()", error_text);
    return CR_READ_TIMEOUT;
}

short write_com(char* buffer, short* length, unsigned short port, unsigned short, char* error_text) {
    COM_TRACE("write_com()");
    QRXOSSerialPort& dev = device(portIndex(port));
    unsigned long written = 0;
    unsigned long count = *length > 0 ? static_cast<unsigned long>(*length) : 0;
    long rc = dev.write(buffer, count, &written);
    if (rc != 0) {
        reportCode(kMsgWrite, rc, "WriteFile()", error_text);
        return asResult(rc);
    }
    return 0;
}

short close_com(unsigned short port, unsigned short, char* error_text) {
    COM_TRACE("close_com()");
    const int n = portIndex(port);
    QRXOSSerialPort& dev = device(n);
    dev.setDtr(false);
    long rc = dev.close();
    if (rc != 0) reportCode(kMsgNotClosed, rc, "CloseHandle()", error_text);
    rc = portSema(n).clear();
    if (rc != 0) {
        reportCode(kMsgNotClosed, rc, "ClearSem()", error_text);
        return asResult(rc);
    }
    return 0;
}
