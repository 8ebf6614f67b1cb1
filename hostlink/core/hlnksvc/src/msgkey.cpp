// The message identifier, MSGKEY3 and the audit text of a message.
#include <sys/time.h>

#include <cstring>
#include <ctime>

#include "hlnksvc/hlnksvc.h"
#include "osfacet/osutil.h"

// Builds the identifiers of a message and the audit line that shows them. OzwGenIam writes local
// time and a sub-second part as base-36 digits, right-aligned over eight '0' characters; a 32-bit
// value needs at most seven digits, so the first stays '0'. Anything in text after its eighth
// character is appended. PutIamToMSGKEY3 places such an identifier behind an eight-character name,
// where GetIamFromMSGKEY3 and ozw_audittext look for it.
void OzwGenIam(char* target, const char* text) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    int32_t year = t.tm_year % 10;
    int32_t s = t.tm_sec + 60 * (t.tm_min + 60 * (t.tm_hour + 24 * (t.tm_mday + 31 * (t.tm_mon + 12 * year))));
    uint32_t v = static_cast<uint32_t>(10 * s) + static_cast<uint32_t>(OSGetMicroSecs() / 10);
    std::memset(target, '0', 8);
    for (int i = 7; i >= 0 && v != 0; --i) {
        target[i] = digits[v % 36];
        v /= 36;
    }
    target[8] = '\0';
    if (text != nullptr && std::strlen(text) > 8) std::strcat(target, text + 8);
}

// The fixed width keeps the identifier at offset 8: "ASP1" becomes "ASP1bbbb". out needs up to 25
// bytes.
int32_t PutIamToMSGKEY3(char* out, const char* name, const char* iam) {
    size_t n = strnlen(name, 8);
    std::memcpy(out, name, n);
    std::memset(out + n, 'b', 8 - n);
    size_t m = strnlen(iam, 16);
    std::memcpy(out + 8, iam, m);
    out[8 + m] = '\0';
    return 0;
}

// A key shorter than eight characters has no identifier and gives an empty string.
int32_t GetIamFromMSGKEY3(char* out, const char* msgkey3) {
    size_t m = strnlen(msgkey3, 8) < 8 ? 0 : strnlen(msgkey3 + 8, 16);
    std::memcpy(out, msgkey3 + 8, m);
    out[m] = '\0';
    return 0;
}

namespace {

// Appends at most n characters of the text from offset on, never reading past
// its terminator (the message text comes from outside).
void appendFrom(char* out, const char* text, size_t offset, size_t n) {
    if (strnlen(text, offset) < offset) return;
    std::strncat(out, text + offset, n);
}

}  // namespace

// The ninth address character is skipped: "{2:I103ABCDEFGHXIJK" adds "ABCDEFGHIJK 103". A block of
// another kind ends the text after the mrn.
void ozw_audittext(const char* mrn, const char* text, int netw, const char* key, char* out) {
    std::strcpy(out, mrn);
    const char* block = std::strstr(text, "{2:");
    if (block != nullptr) {
        char kind = block[3];
        size_t address;
        if (kind == 'I') address = 7;
        else if (kind == 'O') address = 17;
        else return;
        appendFrom(out, block, address, 8);
        appendFrom(out, block, address + 9, 3);
        std::strcat(out, " ");
        appendFrom(out, block, 4, 3);
    } else {
        std::strcat(out, "not found  ");
        std::strcat(out, netw == 2 ? "SWFT" : netw == 3 ? " TLX" : netw == 4 ? " USR" : "UDEF");
    }
    std::strcat(out, "sending ASP:");
    std::strncat(out, key, 8);
    std::strcat(out, " IAM-Id:");
    if (strnlen(key, 8) == 8) std::strncat(out, key + 8, 16);
}
