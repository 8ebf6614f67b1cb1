// Plain utility functions of the operating-system layer (strings, environment,
// process queries, clocks, the program's own name and arguments, stream files).
#include "osfacet/osutil.h"

#include <iconv.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "osfacet/osbase.h"

long OsAllocAndCpyStr(char** target, const char* text, long length) {
    if (*target) {
        std::free(*target);
        *target = nullptr;
    }
    if (length < 0) length = text ? static_cast<long>(std::strlen(text)) : 0;
    char* p = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!p) return 0;
    if (length > 0) std::memcpy(p, text, static_cast<size_t>(length));
    p[length] = 0;
    *target = p;
    return length;
}

long OsAllocAndCatStr(char** target, const char* first, const char* second, long firstLength,
                      long secondLength) {
    if (*target) {
        std::free(*target);
        *target = nullptr;
    }
    if (firstLength < 0) firstLength = first ? static_cast<long>(std::strlen(first)) : 0;
    if (secondLength < 0) secondLength = second ? static_cast<long>(std::strlen(second)) : 0;
    size_t total = static_cast<size_t>(firstLength) + static_cast<size_t>(secondLength);
    char* p = static_cast<char*>(std::malloc(total + 1));
    if (!p) return 0;
    if (firstLength > 0) std::memcpy(p, first, static_cast<size_t>(firstLength));
    if (secondLength > 0) std::memcpy(p + firstLength, second, static_cast<size_t>(secondLength));
    p[total] = 0;
    *target = p;
    return static_cast<long>(total);
}

void OsFreeStr(char** target) {
    if (*target) {
        std::free(*target);
        *target = nullptr;
    }
}

void OsGetPid(long* pid) { *pid = static_cast<long>(QRXOSBaseClass::getPID()); }

long OSGetPPID() {
    // Up to 10 digits: process ids on Linux may have more than the 6 that once sufficed.
    const char* v = std::getenv("QRX_PPID");
    if (!v || !*v) return 0;
    long value = 0;
    size_t n = 0;
    for (; v[n]; ++n) {
        if (n >= 10 || !std::isdigit(static_cast<unsigned char>(v[n]))) return 0;
        value = value * 10 + (v[n] - '0');
    }
    return value;
}

char* OSGetenv(const char* name) {
    static char buffer[255];
    const char* v = std::getenv(name);
    if (!v) return nullptr;
    std::strncpy(buffer, v, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

long OSPutenv(const char* name, const char* value) {
    return setenv(name, value ? value : "", 1) == 0 ? 0 : -1;
}

long OSPutenvEq(const char* text) {
    std::string t = text ? text : "";
    size_t first = t.find('=');
    size_t last = t.rfind('=');
    std::string name = t.substr(0, first);
    std::string value = first == std::string::npos ? std::string() : t.substr(last + 1);
    if (value.empty()) value = name;
    if (name.empty()) return -1;
    return OSPutenv(name.c_str(), value.c_str());
}

int OsGetUserName(QRXString& name, long& pid) {
    pid = static_cast<long>(QRXOSBaseClass::getPID());
    name = "";
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return 0;
    char cut[256];
    std::strncpy(cut, found->pw_name, sizeof cut - 1);
    cut[sizeof cut - 1] = 0;
    name = cut;
    return 1;
}

long OSStrCmpi(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = std::toupper(static_cast<unsigned char>(*a));
        int cb = std::toupper(static_cast<unsigned char>(*b));
        if (ca != cb) return 1;
        if (!ca) return 0;
    }
}

bool OSSecretVariable(const char* entry) {
    const char* end = std::strchr(entry, '=');
    const std::string name(entry, end ? static_cast<size_t>(end - entry) : std::strlen(entry));
    for (const char* secret : {"PASSW", "KEY", "SEED", "SECRET", "TOKEN", "OPERAND"})
        if (name.find(secret) != std::string::npos) return true;
    return false;
}

void OsSleep(long seconds) {
    if (seconds < 0) {
        for (;;) pause();
    }
    timespec ts{static_cast<time_t>(seconds), 0};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long OSGetMicroSecs() {
    // The counter runs at 1 MHz, so "counter x 1000000 / frequency" is the
    // counter itself; its low 32 bits as a signed number.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t us = static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
    return static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(us)));
}

long OsGetCurrentDirectory(char* target) {
    char buf[4096];
    if (!getcwd(buf, sizeof buf) || std::strlen(buf) > 255) {
        target[0] = 0;
        return 0;
    }
    std::strcpy(target, buf);
    return static_cast<long>(std::strlen(target));
}

long OsGetDiskSpace(char* root, unsigned long* bytes) {
    struct statvfs fs{};
    if (statvfs(root && *root ? root : ".", &fs) != 0) return 8;
    // Computed in 64 bits and saturated: callers hold a 32-bit count, which
    // must read "plenty" rather than wrap to a small number on large disks.
    unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    *bytes = freeBytes > 0xFFFFFFFFull ? 0xFFFFFFFFul : static_cast<unsigned long>(freeBytes);
    return 0;
}

namespace {

struct CommandLine {
    std::string program;
    std::string arguments;
};

// Linux hands the program an argument vector, not one command-line text: the
// argument text is rebuilt from argv[1..] as the nearest equivalent.
const CommandLine& commandLine() {
    static CommandLine cl;
    static std::once_flag once;
    std::call_once(once, [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string word;
        bool first = true;
        while (std::getline(in, word, '\0')) {
            if (first) {
                size_t slash = word.find_last_of("/\\");
                if (slash != std::string::npos) word = word.substr(slash + 1);
                for (char c : word)
                    if (c != '"') cl.program += c;
                first = false;
                continue;
            }
            if (!cl.arguments.empty()) cl.arguments += ' ';
            if (word.empty() || word.find_first_of(" \t") != std::string::npos)
                cl.arguments += '"' + word + '"';
            else
                cl.arguments += word;
        }
    });
    return cl;
}

void copyCut(char* target, unsigned long size, const std::string& text) {
    if (size == 0) return;
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(target, text.data(), n);
    target[n] = 0;
}

}  // namespace

unsigned short OsGetProgName(char* target, unsigned long size) {
    copyCut(target, size, commandLine().program);
    return 0;
}

unsigned short OsGetProgArgs(char* target, unsigned long size) {
    copyCut(target, size, commandLine().arguments);
    return 0;
}

long OSGetCompName(char* target, long size) {
    char buf[256];
    if (gethostname(buf, sizeof buf) != 0) return 8;
    buf[sizeof buf - 1] = 0;
    long n = static_cast<long>(std::strlen(buf));
    if (size <= n) return 8;
    std::memcpy(target, buf, static_cast<size_t>(n) + 1);
    return 0;
}

void qrxUni2ASCII(const uint16_t* wideText, char* target, unsigned int targetSize) {
    if (targetSize == 0) return;
    size_t units = 0;
    while (wideText[units]) ++units;
    iconv_t cd = iconv_open("CP1252", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        target[0] = 0;
        return;
    }
    char* in = const_cast<char*>(reinterpret_cast<const char*>(wideText));
    size_t inLeft = units * 2;
    char* out = target;
    size_t outLeft = targetSize - 1;  // room for the terminator
    while (inLeft > 0 && outLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;
        // The five code points that Windows keeps as the undefined bytes of
        // CP1252 (iconv refuses them) pass through; any other character
        // without a CP1252 form, or a lone surrogate, becomes one "?".
        size_t skip = 2;
        uint16_t u;
        std::memcpy(&u, in, 2);
        if (u >= 0xD800 && u <= 0xDBFF && inLeft >= 4) skip = 4;
        bool kept = u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
        in += skip;
        inLeft -= skip;
        *out++ = kept ? static_cast<char>(u) : '?';
        --outLeft;
    }
    *out = 0;
    iconv_close(cd);
}

FILE* OsOpenForAppend(const char* path) { return std::fopen(path, "ae"); }
FILE* OsOpenForNew(const char* path) { return std::fopen(path, "we"); }
FILE* OsOpenForRead(const char* path) { return std::fopen(path, "re"); }

size_t OsWrite(const void* data, unsigned size, unsigned count, FILE* stream) {
    return std::fwrite(data, size, count, stream);
}

size_t OsRead(void* buffer, unsigned size, unsigned count, FILE* stream) {
    return std::fread(buffer, size, count, stream);
}

long OsSeek(FILE* stream, long offset, long origin) {
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (origin < 0 || origin > 2) return -1;
    return std::fseek(stream, offset, whence);
}

long OsFlush(FILE* stream) { return std::fflush(stream); }

long OsEOF(FILE* stream) { return std::feof(stream); }

void OsClose(FILE* stream) {
    if (stream) std::fclose(stream);
}

bool OSFillUnixAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}
