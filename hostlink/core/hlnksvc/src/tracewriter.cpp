// The trace writer of the queue request server: a trace file (or standard
// output) with titled hex dumps of its segments.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "hlnksvc/hlnksvc.h"

char OzwTraceProgram[32] = "";

namespace {

int mode = 0;   // 0 file, 1 standard output
int level = 4;  // 3 tracing, 4 not
FILE* stream = nullptr;

void openStream() {
    if (stream != nullptr) return;
    if (mode == 1) {
        stream = stdout;
    } else {
        const std::string name = std::string("./") + OzwTraceProgram + ".trace." + std::to_string(std::time(nullptr));
        stream = std::fopen(name.c_str(), "w");
        if (stream == nullptr) stream = stdout;
    }
    char when[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%c", std::localtime(&now));
    std::fprintf(stream, "Trace of Program '%s'\nTrace start on %s\n\n", OzwTraceProgram, when);
    std::fflush(stream);
}

// The display of an EBCDIC byte: letters, digits and blank, else ".".
char ebcdicShown(unsigned char b) {
    struct Range {
        unsigned char from, to;
        char first;
    };
    static const Range ranges[] = {{0x81, 0x89, 'a'}, {0x91, 0x99, 'j'}, {0xA2, 0xA9, 's'}, {0xC1, 0xC9, 'A'},
                                   {0xD1, 0xD9, 'J'}, {0xE2, 0xE9, 'S'}, {0xF0, 0xF9, '0'}};
    if (b == 0x40) return ' ';
    for (const Range& r : ranges)
        if (b >= r.from && b <= r.to) return static_cast<char>(r.first + (b - r.from));
    return '.';
}

}  // namespace

int OzwTraceControl(int code) {
    int previous;
    switch (code) {
        case 0:
        case 1:
            previous = mode;
            mode = code;
            return previous;
        case 2:
            return mode;
        case 3:
            openStream();
            previous = level;
            level = 3;
            return previous;
        case 4:
            previous = level;
            level = 4;
            return previous;
        case 5:
            return level;
        default:
            return code;
    }
}

const char* OzwHexLine(const void* address, int length, int ebcdic) {
    static char line[61];
    std::memset(line, ' ', 60);
    line[60] = '\0';
    const auto* b = static_cast<const unsigned char*>(address);
    const int n = length < 0 ? 0 : (length > 16 ? 16 : length);
    for (int i = 0; i < n; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%2.2X", b[i]);
        const int column = (i / 4) * 10 + (i % 4) * 2;
        line[column] = hex[0];
        line[column + 1] = hex[1];
        line[42 + i] = ebcdic ? ebcdicShown(b[i]) : (std::isprint(b[i]) ? static_cast<char>(b[i]) : '.');
    }
    line[40] = '*';
    line[59] = '*';
    return line;
}

void OzwTraceArea(const char* name, const char* title, const void* address, int length, int text) {
    if (level != 3 || stream == nullptr) return;
    std::fprintf(stream, "\n%-11.10s", name);
    std::fprintf(stream, "%-37.36s addr: 0x%8.8lX ", title, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
    if (text) {
        std::fprintf(stream, "\n* %.*s", length, static_cast<const char*>(address));
    } else {
        const auto* b = static_cast<const unsigned char*>(address);
        for (int at = 0; at < length; at += 16) {
            std::fprintf(stream, "\n%-11.10s", name);
            std::fprintf(stream, at + 16 >= length ? "%6.6X  %s\n" : "%6.6X  %s", at, OzwHexLine(b + at, length - at, 0));
        }
    }
    std::fflush(stream);
}

void OzwTraceText(const char* text) {
    if (level != 3 || stream == nullptr) return;
    std::fprintf(stream, "\n%s", text);
    std::fflush(stream);
}
