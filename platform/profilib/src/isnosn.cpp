// The SWIFT header check and the copy of the basic header's sequence number
// into a key field of a queue request buffer. Positions are 0-based in the
// message text; a text shorter than a checked field fails that field's check.
#include "profilib/isnosn.h"

#include <cstring>
#include <string>

#include "prlog.h"

namespace {

constexpr size_t kTextMax = 28001;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isLetter(c) || isDigit(c); }

bool digitsAt(const std::string& t, size_t at, size_t count) {
    if (t.size() < at + count) return false;
    for (size_t i = at; i < at + count; ++i)
        if (!isDigit(t[i])) return false;
    return true;
}

// A logical terminal address of 12 characters: bank and country code
// letters, location, terminal and branch code letters or digits.
bool terminalAt(const std::string& t, size_t at) {
    if (t.size() < at + 12) return false;
    for (size_t i = 0; i < 12; ++i) {
        char c = t[at + i];
        if (i < 6 ? !isLetter(c) : !isAlnum(c)) return false;
    }
    return true;
}

// 0 when the basic and application headers are sound; 1, 4, 6 or 12 as the
// first failing check says.
int checkHeaders(const std::string& t) {
    if (t.compare(0, 3, "{1:") != 0) return 12;
    if (t.size() < 4 || (t[3] != 'F' && t[3] != 'A' && t[3] != 'L')) return 1;
    if (!digitsAt(t, 4, 2)) return 1;
    if (!terminalAt(t, 6)) return 1;
    if (t.size() < 32 || t.compare(28, 4, "}{2:") != 0) return 6;
    char direction = t.size() > 32 ? t[32] : '\0';
    if (!digitsAt(t, 33, 3)) return 1;
    if (direction == 'I') return terminalAt(t, 36) ? 0 : 4;
    if (!terminalAt(t, 46)) return 1;
    if (!digitsAt(t, 62, 6)) return 1;
    return 0;
}

}  // namespace

long fill_isn_osn(QMGTBUF* buffer, char* caller) {
    if (!buffer) return 8;
    std::string text(buffer->text, strnlen(buffer->text, kTextMax));
    if (text.compare(0, 3, "{1:") != 0) return 0;

    if (!caller || std::strncmp(caller, "API", 3) != 0) {
        int rc = checkHeaders(text);
        if (rc == 1) {
            PROFILIB_TRACE_CALL(2, "fill_isn_osn", "ISNOSN_ERR", 4, 8, "ISNOSN(SWHEAD_ERR) ");
            return 8;
        }
        if (rc != 0) {
            PROFILIB_TRACE_CALL(2, "fill_isn_osn", "ISNOSN_ERR", 4, 0, "check_head_input error sw_rc = default");
            return 8;
        }
    }
    size_t at = text.find("{2:");
    if (at == std::string::npos || at + 3 >= text.size()) return 0;
    char* key = text[at + 3] == 'I' ? buffer->key1 : text[at + 3] == 'O' ? buffer->key2 : nullptr;
    if (!key) return 0;
    // The sequence number, as far as the text holds it, becomes the key's text.
    std::string number = text.size() > 22 ? text.substr(22, 6) : std::string();
    std::memset(key, 0, sizeof buffer->key1);
    std::memcpy(key, number.data(), number.size());
    return 0;
}
