// Fixed-field string helpers and the directory check of the command-line programs.
#include "cpconvr/strhelp.h"

#include <sys/stat.h>

#include <cstring>

void trunc_from(char* text, char c) {
    if (!text) return;
    char* p = strchr(text, c);
    if (p && c != '\0') *p = '\0';
}

char* strtran(char* field, const char* text, unsigned short size) {
    unsigned short n = 0;
    if (text)
        while (n < size && text[n] != '\0' && text[n] != ' ') {
            field[n] = text[n];
            ++n;
        }
    if (n < size) memset(field + n, 0, size - n);
    return field;
}

unsigned short blank_string(const char* text) {
    if (!text) return 1;
    for (; *text; ++text)
        if (*text != ' ') return 0;
    return 1;
}

void stccpy(char* dst, const char* src, int size) {
    size_t n = (src && size > 1) ? strnlen(src, static_cast<size_t>(size - 1)) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

long m_trim(char* dst, const char* src, long size) {
    // strnlen keeps a field without a terminator from being read past size.
    long n = (src && size > 0) ? static_cast<long>(strnlen(src, static_cast<size_t>(size))) : 0;
    while (n > 0 && (src[n - 1] == ' ' || src[n - 1] == '\0')) --n;
    stccpy(dst, src, static_cast<int>(n + 1));
    return n;
}

char* stpblk(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n') ++text;
    return const_cast<char*>(text);
}

int QrxCheckForDirectory(const char* path, int*) {
    // Only a real directory counts: a writable plain file is no directory.
    struct stat st{};
    if (!path || stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 8;
    return 0;
}
