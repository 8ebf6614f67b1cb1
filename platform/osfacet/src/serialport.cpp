// QRXOSSerialPort on a Linux tty. The settings go through termios2, so that any
// speed (6900 as well as 9600) is taken as given; the kernel's termios2 header
// cannot be mixed with the C library's termios, so this file uses only it.
// Exclusive use: TIOCEXCL keeps other processes out, and a flock on the device
// keeps out the processes that TIOCEXCL lets through (those of root). On a
// pseudo-terminal the exclusive mark outlives a holder that was killed (the
// terminal lives on with its other end), so there the flock alone serves.
#include "osfacet/serialport.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Drives one tty through a descriptor kept in fd_, where -1 or another negative value means
// closed, and reports failures as QRX_COM_ERROR codes translated from errno. open resolves the
// port name, claims the device and only then stores the descriptor; the settings, transfer and
// wait methods refuse to work without it. Settings are changed by reading the termios2 block,
// altering some fields and writing it back, so the rest stays as found. Only open records its
// result with setLastError; the other methods just return theirs.
long windowsError(int e) {
    switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return QRX_COM_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return QRX_COM_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return QRX_COM_ERROR_ACCESS_DENIED;
    case EBADF: return QRX_COM_ERROR_INVALID_HANDLE;
    // EBUSY comes from opening a tty another process marked with TIOCEXCL, EWOULDBLOCK from a
    // flock held elsewhere; both mean the port is in use.
    case EBUSY:
    case EWOULDBLOCK: return QRX_COM_ERROR_SHARING_VIOLATION;
    case EINVAL: return QRX_COM_ERROR_INVALID_PARAMETER;
    case ENOTTY: return QRX_COM_ERROR_INVALID_FUNCTION;
    default: return QRX_COM_ERROR_GEN_FAILURE;
    }
}

// The port ends of the pseudo-terminals (/dev/pts/n): majors 136 to 143.
bool isPseudoTerminal(int fd) {
    // If fstat fails the answer is false, and open then sets TIOCEXCL as for a real port.
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

}  // namespace

QRXOSSerialPort::QRXOSSerialPort() = default;

QRXOSSerialPort::~QRXOSSerialPort() {
    if (fd_ >= 0) close();
}

const char* QRXOSSerialPort::devicePath(const char* portName, char* buffer, unsigned size) {
    const char* name = portName ? portName : "";
    // Only the exact names COM1 to COM4, in capitals, are mapped. COM3 takes the value of QRX_COM3
    // if that is set and not empty, otherwise /dev/ttyS2, since '3' - '1' is 2. COM5 or a full
    // device path goes through unchanged, and a null name becomes an empty path, which the open
    // then rejects.
    if (std::strlen(name) == 4 && std::strncmp(name, "COM", 3) == 0 && name[3] >= '1' && name[3] <= '4') {
        char setting[16];
        std::snprintf(setting, sizeof setting, "QRX_%s", name);
        const char* mapped = std::getenv(setting);
        if (mapped && *mapped) std::snprintf(buffer, size, "%s", mapped);
        else std::snprintf(buffer, size, "/dev/ttyS%d", name[3] - '1');
    } else {
        std::snprintf(buffer, size, "%s", name);
    }
    return buffer;
}

long QRXOSSerialPort::open(const char* portName) {
    // A second open is refused, because overwriting fd_ would lose the first descriptor and its
    // lock.
    if (fd_ >= 0) {
        setLastError(QRX_OS_HANDLE_STATE);
        return QRX_COM_ERROR_SHARING_VIOLATION;
    }
    char path[256];
    devicePath(portName, path, sizeof path);
    // Without O_NONBLOCK the open of a real port waits for its carrier.
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        long rc = windowsError(errno);
        QRX_OS_TRACE(QRX_TRC_ERROR, "Port <%s> device <%s> not opened. errno=%d", portName, path, errno);
        setLastError(rc);
        return rc;
    }
    if (!isatty(fd)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Port <%s> device <%s> is no serial port.", portName, path);
        ::close(fd);
        setLastError(QRX_COM_ERROR_INVALID_FUNCTION);
        return QRX_COM_ERROR_INVALID_FUNCTION;
    }
    // The flock comes first and does not wait, so a port held by another user of this class fails
    // here before its exclusive mark is touched. The lock belongs to the open file and goes when
    // the descriptor is closed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (!isPseudoTerminal(fd) && ioctl(fd, TIOCEXCL) != 0)) {
        // Saved at once, as the trace and the close may change errno.
        int e = errno;
        QRX_OS_TRACE(QRX_TRC_ERROR, "Port <%s> device <%s> is in use. errno=%d", portName, path, e);
        ::close(fd);
        long rc = e == EWOULDBLOCK ? QRX_COM_ERROR_SHARING_VIOLATION : windowsError(e);
        setLastError(rc);
        return rc;
    }
    // O_NONBLOCK was needed for the open alone; clearing it lets writes wait for room in the
    // output queue. A failure here does not fail the open.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    setLastError(0);
    return 0;
}

long QRXOSSerialPort::getSettings(QRXOSComSettings& settings) {
    if (fd_ < 0) return QRX_COM_ERROR_INVALID_HANDLE;
    termios2 t{};
    if (ioctl(fd_, TCGETS2, &t) != 0) return windowsError(errno);
    settings.speed = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5: settings.dataBits = 5; break;
    case CS6: settings.dataBits = 6; break;
    case CS7: settings.dataBits = 7; break;
    default: settings.dataBits = 8; break;
    }
    // CMSPAR turns the parity bit into a fixed one: with PARODD it is mark, without it space.
    // Without CMSPAR, PARODD chooses between odd and even.
    if (!(t.c_cflag & PARENB)) settings.parity = QRX_COM_NOPARITY;
    else if (t.c_cflag & CMSPAR) settings.parity = (t.c_cflag & PARODD) ? QRX_COM_MARKPARITY : QRX_COM_SPACEPARITY;
    else settings.parity = (t.c_cflag & PARODD) ? QRX_COM_ODDPARITY : QRX_COM_EVENPARITY;
    settings.stopBits = (t.c_cflag & CSTOPB) ? QRX_COM_TWOSTOPBITS : QRX_COM_ONESTOPBIT;
    return 0;
}

long QRXOSSerialPort::setSettings(const QRXOSComSettings& settings) {
    if (fd_ < 0) return QRX_COM_ERROR_INVALID_HANDLE;
    // Speed 0 would hang the line up here; the port refuses it as a bad value.
    if (settings.speed == 0 || settings.dataBits < 5 || settings.dataBits > 8 ||
        settings.parity > QRX_COM_SPACEPARITY || settings.stopBits > QRX_COM_TWOSTOPBITS)
        return QRX_COM_ERROR_INVALID_PARAMETER;
    QRX_OS_TRACE(QRX_TRC_INFO, "Port settings written: speed %u, data bits %u, parity %u, stop bits %u",
                 static_cast<unsigned>(settings.speed), static_cast<unsigned>(settings.dataBits),
                 static_cast<unsigned>(settings.parity), static_cast<unsigned>(settings.stopBits));
    termios2 t{};
    if (ioctl(fd_, TCGETS2, &t) != 0) return windowsError(errno);
    // The speed codes for output and, shifted by IBSHIFT, for input are replaced by BOTHER, which
    // tells the kernel to take the plain numbers in c_ospeed and c_ispeed. A speed of 6900 has no
    // code of its own and works only this way.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = settings.speed;
    t.c_ispeed = settings.speed;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // The range check above keeps the index within 0 to 3: 7 data bits give sizes[2], which is
    // CS7.
    t.c_cflag = (t.c_cflag & ~CSIZE) | sizes[settings.dataBits - 5];
    // All three flags are cleared first, so that a change from mark to even leaves no CMSPAR or
    // PARODD behind.
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (settings.parity) {
    case QRX_COM_ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
    case QRX_COM_EVENPARITY: t.c_cflag |= PARENB; break;
    case QRX_COM_MARKPARITY: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case QRX_COM_SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // One and a half passes the range check but leaves CSTOPB as read from the port, and the call
    // still succeeds with a warning.
    if (settings.stopBits == QRX_COM_TWOSTOPBITS) t.c_cflag |= CSTOPB;
    else if (settings.stopBits == QRX_COM_ONESTOPBIT) t.c_cflag &= ~CSTOPB;
    else QRX_OS_TRACE(QRX_TRC_WARN, "One and a half stop bits do not exist here; the port keeps %s.",
                      (t.c_cflag & CSTOPB) ? "two" : "one");
    if (ioctl(fd_, TCSETS2, &t) != 0) {
        long rc = windowsError(errno);
        QRX_OS_TRACE(QRX_TRC_ERROR, "Port settings refused. errno=%d", errno);
        return rc;
    }
    return 0;
}

long QRXOSSerialPort::setReadAtOnce() {
    if (fd_ < 0) return QRX_COM_ERROR_INVALID_HANDLE;
    termios2 t{};
    if (ioctl(fd_, TCGETS2, &t) != 0) return windowsError(errno);
    // In noncanonical mode, VMIN 0 with VTIME 0 makes a read return at once with what has arrived,
    // even if that is nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd_, TCSETS2, &t) != 0) return windowsError(errno);
    return 0;
}

long QRXOSSerialPort::setDtr(bool on) {
    if (fd_ < 0) return QRX_COM_ERROR_INVALID_HANDLE;
    // TIOCMBIS and TIOCMBIC change only the bits given, so RTS and the other lines keep their
    // state.
    int bits = TIOCM_DTR;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        // A tty without modem lines, such as a pseudo-terminal, answers with one of these; the
        // missing DTR is taken as success.
        if (errno == ENOTTY || errno == EINVAL) return 0;
        return windowsError(errno);
    }
    return 0;
}

long QRXOSSerialPort::read(void* buffer, unsigned long size, unsigned long* got) {
    *got = 0;
    if (fd_ < 0) return QRX_COM_ERROR_INVALID_HANDLE;
    if (size == 0) return 0;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) {
            *got = static_cast<unsigned long>(n);
            return 0;
        }
        if (errno == EINTR) continue;
        // No data is a success with *got at 0, just as when the read itself returns 0, so callers
        // must look at *got and not only at the result.
        if (errno == EAGAIN) return 0;
        return windowsError(errno);
    }
}

long QRXOSSerialPort::waitReadable(long timeoutMs) {
    if (fd_ < 0) return QRX_COM_ERROR_INVALID_HANDLE;
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        // A negative timeout becomes 0, a single look, because poll would take it as waiting
        // forever.
        const int n = ::poll(&p, 1, static_cast<int>(timeoutMs < 0 ? 0 : timeoutMs));
        // poll also counts an error or hangup as an event, so 0 means that a read will not wait,
        // not that bytes are there.
        if (n > 0) return 0;
        if (n == 0) return 121;
        if (errno != EINTR) return windowsError(errno);
    }
}

long QRXOSSerialPort::write(const void* data, unsigned long size, unsigned long* written) {
    *written = 0;
    if (fd_ < 0) return QRX_COM_ERROR_INVALID_HANDLE;
    const char* p = static_cast<const char*>(data);
    // The tty may take less than was offered: if 6 of 10 bytes go out, the next round starts at p
    // + 6 with 4 left. On an error *written still tells how much was accepted.
    while (*written < size) {
        ssize_t n = ::write(fd_, p + *written, size - *written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return windowsError(errno);
        }
        *written += static_cast<unsigned long>(n);
    }
    return 0;
}

long QRXOSSerialPort::close() {
    if (fd_ < 0) return QRX_COM_ERROR_INVALID_HANDLE;
    // The exclusive mark belongs to the tty, not to this descriptor.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    // Marks the port closed, so that the destructor does not close a descriptor number that may by
    // then belong to another file.
    fd_ = -1;
    return 0;
}
