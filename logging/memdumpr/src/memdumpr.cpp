// The memory dump library: the switch file, the layouts of the dump file's
// lines, and the appending of a whole dump in one write under the instance-wide
// semaphore "MEMDUMPR".
#include "memdumpr/memdumpr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "basetool/qrxstring.h"
#include "basetool/settingms.h"
#include "loglibry/loglibry.h"
#include "osfacet/kernelobj.h"
#include "osfacet/osutil.h"

char DumpFile[MEMDUMPR_PATH_MAX + 1] = "QRXTRACE.DMP";
unsigned int trace = 0;

namespace {

constexpr const char* kEol = "\r\n";
constexpr const char* kSemaName = "MEMDUMPR";
constexpr const char* kNoteFile = "MEMDUMPR.LOG";
constexpr const char* kDefaultDumpFile = "QRXTRACE.DMP";
constexpr const char* kSwitchFile = "QRXTRACE.TXT";
constexpr const char* kProductWord = " ZIBOL ";
constexpr const char* kReleaseTag = "R1.0";
constexpr long kDateTimeLayout = 520;  // DD-MM-CCYY  hh:mm:ss
constexpr int kHexWidth = 50;           // the hexadecimal part of a line, padded
constexpr size_t kSwitchFileMax = 1 << 20;

// Failure codes of a dump, noted in MEMDUMPR.LOG.
enum : long {
    DUMP_ERR_OPEN = 200000,
    DUMP_ERR_SEEK = 201000,   // + errno
    DUMP_ERR_WRITE = 202000,  // + errno
    DUMP_ERR_MEMORY = 203000,
};

// How long a dump waits for the dump semaphore: 10 s, unless the environment
// sets QRX_MEMDUMPR_SEMA_WAIT_MS (10 to 10000), as its test does. Read once.
long semaWaitMs() {
    static const long ms = SettingMs("QRX_MEMDUMPR_SEMA_WAIT_MS", 10, 10000, 10000);
    return ms;
}

std::string cut(const char* text, size_t width) {
    if (text == nullptr) return "";
    return std::string(text, strnlen(text, width));
}

// The log directory, ending with "/".
std::string logDirectory() {
    QRXString path;
    GetLogPath(path, 0);
    std::string dir = static_cast<const char*>(path);
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// The file of the log directory that a caller's name stands for: its last
// part only, so that no name reaches outside the protected directory.
std::string dumpPath(const char* file) {
    std::string name = file != nullptr ? file : "";
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() >= 2 && isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') name.erase(0, 2);
    if (name.empty() || name == "." || name == "..") name = kDefaultDumpFile;
    return logDirectory() + name;
}

int openForAppend(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Appends a note of the library's own to MEMDUMPR.LOG: 0, 99 when the file
// cannot be opened, else the errno of the failed write.
int note(const std::string& text) {
    int fd = openForAppend(logDirectory() + kNoteFile);
    if (fd < 0) return 99;
    int rc = writeAll(fd, text) ? 0 : (errno != 0 ? errno : EIO);
    close(fd);
    return rc;
}

int semaphoreNote(const char* step, long code, const char* title) {
    return note(std::string(kEol) + " " + step + ", Returncode = " + std::to_string(code) + "     '" +
                cut(title, 34) + "'" + kEol);
}

// " DD-MM-CCYY  hh:mm:ss   ZIBOL   ": the start of title, null-data and header lines.
std::string linePrefix() {
    char now[32];
    datetime(now, kDateTimeLayout);
    return std::string(" ") + now + "  " + kProductWord + "  ";
}

// The length as the lines show it: " 0016" below 10000, else the number alone.
std::string lengthField(long length) {
    char text[32];
    if (length < MEMDUMPR_DUMP_LIMIT)
        snprintf(text, sizeof text, " %04ld", length);
    else
        snprintf(text, sizeof text, "%ld", length);
    return text;
}

std::string versionLine(const char* title) {
    std::string module = "memdumpr.cpp";
    for (char& c : module) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return std::string(kEol) + "_" + module + "__" + kReleaseTag + "__" + __DATE__ + "__" + __TIME__ + "__" +
           kProductWord + "___" + cut(title, 26) + kEol + kEol;
}

// One dump line of count (1 to 16) bytes at offset; hex receives the bytes'
// hexadecimal digits, by which repeated lines are told.
std::string dumpLine(long offset, const unsigned char* bytes, int count, std::string& hex) {
    char text[96];
    int n = snprintf(text, sizeof text, "%05ld %05lX  ", offset, offset);
    std::string line(text, static_cast<size_t>(n));
    hex.clear();
    for (int i = 0; i < count; ++i) {
        char digits[3];
        snprintf(digits, sizeof digits, "%02X", bytes[i]);
        hex += digits;
        line += digits;
        if (i % 4 == 3) line += ' ';
    }
    if (line.size() < static_cast<size_t>(kHexWidth)) line.append(static_cast<size_t>(kHexWidth) - line.size(), ' ');
    line += '*';
    for (int i = 0; i < count; ++i) line += (bytes[i] < 0x20 || bytes[i] == 0xFF) ? '.' : static_cast<char>(bytes[i]);
    line += '*';
    line += kEol;
    return line;
}

std::string repeatNote(long count) {
    return "  *** The previous line repeated " + std::to_string(count) + " times ***" + kEol;
}

// The header line and the lines of a dump, with the repeat notes and the end.
std::string dumpText(long length, const unsigned char* data, const char* title) {
    const long limit = MEMDUMPR_DUMP_LIMIT;
    long shown = length < 0 ? 0 : (length > limit ? limit : length);
    std::string out;
    out.reserve(static_cast<size_t>(shown / 16 + 1) * 70 + 73 + 128);
    out += linePrefix() + "  Length: " + lengthField(length) + "  " + cut(title, 30) + kEol;
    std::string previousHex, hex, lastSkipped;
    long repeated = 0;
    bool first = true;
    for (long offset = 0; offset < shown; offset += 16) {
        int count = static_cast<int>(shown - offset < 16 ? shown - offset : 16);
        std::string line = dumpLine(offset, data + offset, count, hex);
        if (!first && hex == previousHex) {
            ++repeated;
            lastSkipped = std::move(line);
            continue;
        }
        if (repeated > 0) out += repeatNote(repeated);
        repeated = 0;
        out += line;
        previousHex = hex;
        first = false;
    }
    if (repeated > 0) out += repeatNote(repeated) + lastSkipped;
    if (length > MEMDUMPR_DUMP_LIMIT)
        out += std::string(kEol) + "*** DUMP LIMIT reached - DUMP truncated ***" + kEol + kEol;
    else
        out += kEol;
    return out;
}

// The text one call appends.
std::string entryText(long length, const void* data, const char* title) {
    if (length == MEMDUMPR_VERSION) return versionLine(title);
    if (length == MEMDUMPR_TITLE) return linePrefix() + "  Trace info:  " + cut(title, 34) + kEol + kEol;
    if (data == nullptr)
        return linePrefix() + "0000:0000" + " " + lengthField(length) + "  " + "! NULL !  " + cut(title, 20) + kEol +
               kEol;
    return dumpText(length, static_cast<const unsigned char*>(data), title);
}

// Appends the entry: 0 or a failure code.
long appendEntry(const char* file, long length, const void* data, const char* title) {
    std::string text;
    try {
        text = entryText(length, data, title);
    } catch (const std::bad_alloc&) {
        return DUMP_ERR_MEMORY;
    }
    int fd = openForAppend(dumpPath(file));
    if (fd < 0) return DUMP_ERR_OPEN;
    long rc = 0;
    if (lseek(fd, 0, SEEK_END) < 0)
        rc = DUMP_ERR_SEEK + errno;
    else if (!writeAll(fd, text))
        rc = DUMP_ERR_WRITE + errno;
    close(fd);
    return rc;
}

// The directory of the switch file: QRXTRACE without blanks and ";" (at most
// 30 characters of it read), else the log directory.
std::string switchDirectory() {
    const char* value = getenv("QRXTRACE");
    if (value == nullptr) return logDirectory();
    std::string dir;
    for (size_t i = 0; value[i] != '\0' && i < 30; ++i)
        if (value[i] != ' ' && value[i] != ';') dir += value[i] == '\\' ? '/' : value[i];
    if (dir.empty()) return logDirectory();
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

extern "C" unsigned int TRACE_ON_OR_OFF(const char* name) {
    if (name == nullptr) return 0;
    std::ifstream in(switchDirectory() + kSwitchFile, std::ios::binary);
    if (!in) return 0;
    std::string text(kSwitchFileMax, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));

    unsigned int result = 0;
    size_t pos = 0;
    while (true) {
        size_t open = text.find(':', pos);
        if (open == std::string::npos) break;
        size_t close = text.find(':', open + 1);
        if (close == std::string::npos) break;
        pos = close + 1;
        if (close - open - 1 > 9) continue;
        if (text.compare(open, close - open + 1, name) != 0) continue;
        std::string value;
        while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n' && text[pos] != '|') {
            if (text[pos] != ' ') value += text[pos];
            ++pos;
        }
        if (value.size() > 3) break;
        if (value == "ON")
            result = 1;
        else if (value == "HI")
            result = 9;
    }
    return result;
}

extern "C" int Dump(const char* file, long length, const void* data, const char* title) {
    QRXOSResourceSema sema;
    bool haveSema = false;
    int noted = 0;
    long rc = sema.open(kSemaName);
    if (rc != 0) {
        if (rc != 187) noted = semaphoreNote("OpenResourceSem", rc, title);
        rc = sema.createLocal(kSemaName);
        if (rc != 0) noted = semaphoreNote("CreateResourceSem", rc, title);
    }
    if (rc == 0) {
        rc = sema.request(semaWaitMs());
        if (rc == 0)
            haveSema = true;
        else
            noted = semaphoreNote("RequestResourceSem", rc, title);
    }

    long failure = appendEntry(file, length, data, title);

    if (haveSema) sema.clear();
    sema.close();
    if (failure != 0)
        noted = note(std::string(kEol) + " Error in dump '" + cut(title, 30) + "'     Returncode = " +
                     std::to_string(failure) + kEol);
    return noted;
}
