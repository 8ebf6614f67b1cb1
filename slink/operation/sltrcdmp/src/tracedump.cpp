// The trace file is a chain of records from offset 0, each behind a head of
// three little-endian int32 words [length, sequence or -1/-2, time]; -1 ends
// the valid chain, -2 marks the remains of overwritten entries. The oldest
// entry is the one with the oldest sequence number; from it the dump follows
// the chain, across the end of the file to offset 0, while the numbers grow.
#include "tracedump.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int32_t kHead = 12;
constexpr int32_t kEnd = -1;
constexpr int32_t kSkip = -2;

// Sequence numbers of the writer run up to 0x7FFFFFFF and start again at 1, so
// "newer" is decided within a window of half that range.
bool newer(uint32_t a, uint32_t b) {
    if (a == b) return false;
    return a > b ? a - b < 0x40000000u : b - a > 0x40000000u;
}

struct Head {
    int32_t length;
    int32_t kind;  // a sequence number, or -1 / -2
};

enum class Read { Ok, Failed };

Read readHead(int fd, int64_t at, Head* head, FILE* err) {
    if (lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) {
        std::fprintf(err, "lseek error: %s\n", std::strerror(errno));
        return Read::Failed;
    }
    int32_t words[3];
    errno = 0;
    const ssize_t n = read(fd, words, sizeof words);
    if (n != static_cast<ssize_t>(sizeof words)) {
        std::fprintf(err, "read error: %s\n", n < 0 ? std::strerror(errno) : "end of file");
        return Read::Failed;
    }
    head->length = words[0];
    head->kind = words[1];
    return Read::Ok;
}

char shown(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
        c == '{' || c == '}')
        return static_cast<char>(c);
    if (c >= 0x81 && c <= 0x89) return static_cast<char>('a' + (c - 0x81));
    if (c >= 0x91 && c <= 0x99) return static_cast<char>('j' + (c - 0x91));
    if (c >= 0xA2 && c <= 0xA9) return static_cast<char>('s' + (c - 0xA2));
    if (c >= 0xC1 && c <= 0xC9) return static_cast<char>('A' + (c - 0xC1));
    if (c >= 0xD1 && c <= 0xD9) return static_cast<char>('J' + (c - 0xD1));
    if (c >= 0xE2 && c <= 0xE9) return static_cast<char>('S' + (c - 0xE2));
    if (c >= 0xF0 && c <= 0xF9) return static_cast<char>('0' + (c - 0xF0));
    if (c == 0xC0) return '{';
    if (c == 0xD0) return '}';
    return '.';
}

// Prints one entry: its time word, then its areas. False for a corrupt entry.
bool printEntry(FILE* out, const unsigned char* buffer, int32_t areasLength) {
    int32_t when;
    std::memcpy(&when, buffer, 4);
    const time_t t = when;
    char text[64];
    struct tm local;
    if (localtime_r(&t, &local) && asctime_r(&local, text))
        std::fprintf(out, "Trace at %s", text);
    else
        std::fprintf(out, "Trace at %ld\n", static_cast<long>(when));
    const unsigned char* areas = buffer + 4;
    int64_t at = 0;
    unsigned number = 0;
    while (at < areasLength) {
        int32_t n;
        if (at + 4 > areasLength) {
            std::fprintf(out, "Corrupt trace block\n");
            return false;
        }
        std::memcpy(&n, areas + at, 4);
        if (n < 0 || at + 4 + n > areasLength) {
            std::fprintf(out, "Corrupt trace block\n");
            return false;
        }
        trcdumpArea(out, number++, areas + at + 4, n);
        at += 4 + static_cast<int64_t>(n);
    }
    std::fprintf(out, "\n");
    return true;
}

}  // namespace

void trcdumpArea(FILE* out, unsigned number, const unsigned char* data, long n) {
    static const char hex[] = "0123456789ABCDEF";
    for (long line = 0; line < n; line += 16) {
        char text[64];
        std::memset(text, ' ', 63);
        text[63] = 0;
        if (n > 16) {
            char offset[32];
            // Four columns; an offset past 0xFFFF takes the two blank ones after them.
            const int width = std::snprintf(offset, sizeof offset, "%4.1lX", static_cast<unsigned long>(line));
            std::memcpy(text, offset, static_cast<size_t>(width < 6 ? width : 6));
        }
        for (long i = 0; i < 16 && line + i < n; ++i) {
            const unsigned char c = data[line + i];
            const long col = 6 + (i / 4) * 9 + (i % 4) * 2;
            text[col] = hex[c >> 4];
            text[col + 1] = hex[c & 15];
            text[47 + i] = shown(c);
        }
        if (line == 0) {
            char area[32];
            std::snprintf(area, sizeof area, "%2.1u", number % 100);
            std::memcpy(text + 43, area, 2);
        }
        std::fprintf(out, "%s\n", text);
    }
}

int trcdump(int fd, FILE* out, FILE* err) {
    long bufferSize = 128;
    auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bufferSize)));
    if (!buffer) {
        std::fprintf(out, "Allocation failure\n");
        return TRCDUMP_ABEND;
    }
    struct Guard {
        unsigned char** p;
        ~Guard() { std::free(*p); }
    } guard{&buffer};

    // The oldest entry of the chain up to the first end head.
    int64_t at = 0;
    int64_t oldestAt = -1;
    Head oldest{0, 0};
    long entries = 0;
    for (;;) {
        Head h;
        if (readHead(fd, at, &h, err) != Read::Ok) return TRCDUMP_ABEND;
        if (h.kind == kEnd) break;
        if (h.length < kHead) {
            std::fprintf(out, "Corrupt trace block\n");
            return TRCDUMP_ABEND;
        }
        if (h.kind != kSkip) {
            ++entries;
            if (oldestAt < 0 || newer(static_cast<uint32_t>(oldest.kind), static_cast<uint32_t>(h.kind))) {
                oldest = h;
                oldestAt = at;
            }
        }
        at += h.length;
    }
    if (oldestAt < 0) {
        std::fprintf(out, "Trace dataset is empty\n");
        return TRCDUMP_OK;
    }

    Head entry = oldest;
    at = oldestAt;
    for (long printed = 0; printed < entries; ++printed) {
        if (entry.length > bufferSize) {
            auto* grown = static_cast<unsigned char*>(std::realloc(buffer, static_cast<size_t>(entry.length)));
            if (!grown) {
                std::fprintf(out, "Allocation failure\n");
                return TRCDUMP_ABEND;
            }
            buffer = grown;
            bufferSize = entry.length;
        }
        // The time word, the areas and the first two words of the next head.
        if (lseek(fd, static_cast<off_t>(at + 8), SEEK_SET) < 0) {
            std::fprintf(err, "lseek error: %s\n", std::strerror(errno));
            return TRCDUMP_ABEND;
        }
        errno = 0;
        const ssize_t got = read(fd, buffer, static_cast<size_t>(entry.length));
        if (got != entry.length) {
            std::fprintf(err, "read error: %s\n", got < 0 ? std::strerror(errno) : "end of file");
            return TRCDUMP_ABEND;
        }
        if (!printEntry(out, buffer, entry.length - kHead)) return TRCDUMP_ABEND;

        Head next;
        std::memcpy(&next.length, buffer + entry.length - 8, 4);
        std::memcpy(&next.kind, buffer + entry.length - 4, 4);
        int64_t nextAt = at + entry.length;
        bool wrapped = false;
        for (;;) {
            if (next.kind == kEnd) {
                if (wrapped) return TRCDUMP_OK;  // nothing but free space
                wrapped = true;
                nextAt = 0;
            } else if (next.kind == kSkip) {
                if (next.length < kHead) {
                    std::fprintf(out, "Corrupt trace block\n");
                    return TRCDUMP_ABEND;
                }
                nextAt += next.length;
            } else {
                break;
            }
            if (readHead(fd, nextAt, &next, err) != Read::Ok) return TRCDUMP_ABEND;
        }
        if (next.length < kHead) {
            std::fprintf(out, "Corrupt trace block\n");
            return TRCDUMP_ABEND;
        }
        if (!newer(static_cast<uint32_t>(next.kind), static_cast<uint32_t>(entry.kind))) break;
        entry = next;
        at = nextAt;
    }
    return TRCDUMP_OK;
}
