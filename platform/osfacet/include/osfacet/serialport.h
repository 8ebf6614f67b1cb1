// QRXOSSerialPort: a serial port "COM1" to "COM4" of this machine, for the card
// reader layer. "COMn" is the device named by the setting QRX_COMn, else
// /dev/ttyS<n-1>. The port is opened for this process alone: no other process
// opens it while it is open here. Every failure returns the Windows error number
// that the callers report (the QRX_COM_ERROR_ values).
#pragma once

#include <cstdint>

#include "osfacet/osbase.h"

// Windows error numbers of the serial port calls.
enum : long {
    QRX_COM_ERROR_INVALID_FUNCTION = 1,
    QRX_COM_ERROR_FILE_NOT_FOUND = 2,
    QRX_COM_ERROR_PATH_NOT_FOUND = 3,
    QRX_COM_ERROR_ACCESS_DENIED = 5,
    QRX_COM_ERROR_INVALID_HANDLE = 6,
    QRX_COM_ERROR_GEN_FAILURE = 31,
    QRX_COM_ERROR_SHARING_VIOLATION = 32,
    QRX_COM_ERROR_INVALID_PARAMETER = 87,
};

// Parity and stop bit values of the port settings.
enum : uint8_t { QRX_COM_NOPARITY = 0, QRX_COM_ODDPARITY = 1, QRX_COM_EVENPARITY = 2, QRX_COM_MARKPARITY = 3,
                 QRX_COM_SPACEPARITY = 4 };
enum : uint8_t { QRX_COM_ONESTOPBIT = 0, QRX_COM_ONE5STOPBITS = 1, QRX_COM_TWOSTOPBITS = 2 };

// The settings of a port that callers change; all others stay as the port has them.
struct QRXOSComSettings {
    uint32_t speed = 0;    // bits per second, any value (also non-standard ones)
    uint8_t dataBits = 8;  // 5 to 8
    uint8_t parity = QRX_COM_NOPARITY;
    uint8_t stopBits = QRX_COM_ONESTOPBIT;
};

class QRXOSSerialPort : public QRXOSBaseClass {
public:
    QRXOSSerialPort();
    ~QRXOSSerialPort() override;  // closes
    QRXOSSerialPort(const QRXOSSerialPort&) = delete;
    QRXOSSerialPort& operator=(const QRXOSSerialPort&) = delete;

    // The device of the port name "COM1" to "COM4" (other names: the name as it stands).
    static const char* devicePath(const char* portName, char* buffer, unsigned size);

    // Opens the port for reading and writing, for this process alone: 0; 2 no
    // such device; 5 no access; 32 open elsewhere; another Windows error.
    long open(const char* portName);
    bool isOpen() const { return fd_ >= 0; }
    // 0 with the current settings; 6 when not open; 31.
    long getSettings(QRXOSComSettings& settings);
    // Writes the settings. One and a half stop bits do not exist here: the port
    // keeps its stop bits (traced). 0; 87 for speed 0 or data bits outside 5 to 8; 6; 31.
    long setSettings(const QRXOSComSettings& settings);
    // Reads return at once with what has arrived: 0; 6; 31.
    long setReadAtOnce();
    // Raises or lowers DTR; a port without modem lines (a pseudo-terminal) takes
    // it as done. 0; 6; 31.
    long setDtr(bool on);
    // Reads what has arrived, at most size bytes, without waiting: 0 with *got; 6; 31.
    long read(void* buffer, unsigned long size, unsigned long* got);
    // Waits until bytes have arrived, at most timeoutMs: 0 when they have (or
    // the line hung up, which the next read tells); 121 at the time-out; 6; 31.
    long waitReadable(long timeoutMs);
    // Writes all size bytes: 0 with *written; 6; 31.
    long write(const void* data, unsigned long size, unsigned long* written);
    // 0; 6 when not open.
    long close();

private:
    int fd_ = -1;
};
