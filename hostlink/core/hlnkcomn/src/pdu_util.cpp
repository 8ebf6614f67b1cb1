// The small utilities of the host link library: the dump line of the traces,
// the elapsed-time helper of the layers, the zero-run compressor of queue
// buffer bodies and the hidden console input of the operator tools.
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "hlnkcomn/pdu.h"
#include "osfacet/osutil.h"

namespace {

// The EBCDIC codes that a dump shows as characters (through ozweta).
bool ebcdicShown(unsigned char c) {
    return c == 0x40 || (c >= 0x4A && c <= 0x50) || (c >= 0x5A && c <= 0x61) || (c >= 0x6A && c <= 0x6F) ||
           (c >= 0x79 && c <= 0x7F) || (c >= 0x81 && c <= 0x89) || (c >= 0x91 && c <= 0x99) ||
           (c >= 0xA2 && c <= 0xA9) || (c >= 0xC0 && c <= 0xC9) || (c >= 0xD1 && c <= 0xD9) || c == 0xE0 ||
           (c >= 0xE2 && c <= 0xE9) || (c >= 0xF0 && c <= 0xFA);
}

}  // namespace

void ozwfxc(char* line, const void* data, uint16_t length, int ebcdic) {
    const unsigned char* d = static_cast<const unsigned char*>(data);
    if (length > 16) length = 16;
    std::memset(line, ' ', 60);
    line[60] = 0;
    for (unsigned i = 0; i < length; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%2.2X", d[i]);
        unsigned column = 10 * (i / 4) + 2 * (i % 4);
        line[column] = hex[0];
        line[column + 1] = hex[1];
        unsigned char c = d[i];
        char shown;
        if (ebcdic)
            shown = c == 0x20 ? ' ' : ebcdicShown(c) ? static_cast<char>(ozwEbcdicToAscii[c]) : '.';
        else
            shown = c < 0x20 ? ' ' : static_cast<char>(c);
        line[42 + i] = shown;
    }
    line[40] = '*';
    line[59] = '*';
}

void ozwtim(SYS_TIME* elapsed, SYS_TIME* last) {
    if (!elapsed) return;
    uint32_t clock = static_cast<uint32_t>(OSGetMicroSecs());
    SYS_TIME now{static_cast<int32_t>(clock / 1000000), static_cast<int32_t>(clock % 1000000)};
    if (!last) {
        *elapsed = now;
        return;
    }
    if (last->secs == 0) {
        *last = now;
        *elapsed = SYS_TIME{0, 0};
        return;
    }
    elapsed->secs = now.secs - last->secs;
    elapsed->usecs = now.usecs - last->usecs;
    if (elapsed->usecs < 0) {
        elapsed->usecs += 1000000;
        elapsed->secs -= 1;
    }
    *last = now;
}

namespace {

void compress(CX_PL* pl) {
    unsigned char* out = pl->compressed;
    enum { None, Literal, Zeros } run = None;
    pl->runHeader = nullptr;
    for (unsigned i = 0; i < pl->plainLength; ++i) {
        unsigned char c = pl->plain[i];
        bool last = i + 1 == pl->plainLength;
        if (c != 0 || (run == Literal && !last && pl->plain[i + 1] != 0)) {
            if (run == Literal && *pl->runHeader < 255) {
                ++*pl->runHeader;
            } else {
                pl->runHeader = out;
                *out++ = 1;
                run = Literal;
            }
            *out++ = c;
        } else if (run == Zeros && *pl->runHeader < 255) {
            ++*pl->runHeader;
        } else {
            *out++ = 0;
            pl->runHeader = out;
            *out++ = 1;
            run = Zeros;
        }
        pl->lastWritten = out - 1;
    }
    pl->compressedLength = static_cast<uint16_t>(out - pl->compressed);
}

void expand(CX_PL* pl) {
    const unsigned char* in = pl->compressed;
    const unsigned char* end = in + pl->compressedLength;
    unsigned produced = 0, room = pl->plainLength;
    while (in < end && produced < room) {
        unsigned char head = *in++;
        if (head == 0) {
            if (in >= end) break;
            unsigned n = *in++;
            if (n > room - produced) n = room - produced;
            std::memset(pl->plain + produced, 0, n);
            produced += n;
        } else {
            unsigned n = head;
            if (n > static_cast<unsigned>(end - in)) n = static_cast<unsigned>(end - in);
            if (n > room - produced) n = room - produced;
            std::memcpy(pl->plain + produced, in, n);
            in += head <= end - in ? head : end - in;
            produced += n;
        }
    }
    pl->plainLength = static_cast<uint16_t>(produced);
}

}  // namespace

void ozwcxd(CX_PL* pl) {
    if (pl->compressedLength == 0)
        compress(pl);
    else
        expand(pl);
}

void ozwgbt(const char* prompt, char* text) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    termios saved{};
    bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= ~(ICANON | ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    int n = 0;
    while (n < 255) {
        unsigned char c;
        if (read(STDIN_FILENO, &c, 1) != 1) break;
        if (c == 13 || c == 10) break;
        if (c == 8 || c == 127) {
            if (n > 0) {
                --n;
                std::fputs("\b \b", stdout);
            }
        } else {
            text[n++] = static_cast<char>(c);
            std::fputc('*', stdout);
        }
        std::fflush(stdout);
    }
    text[n] = 0;
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
