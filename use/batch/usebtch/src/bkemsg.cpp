// The fields of a bilateral key exchange message (bkemsg.h).
#include "bkemsg.h"

#include <cstring>

namespace {

// ASCII only and independent of the locale; find uses it to tell whether a tag starts in the
// middle of a word.
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The position of the first tag at or after from, or -1. A tag that begins
// with a letter begins a word: "CV/" is not the end of "RCV/".
int find(const char* text, int length, int from, const char* tag) {
    const int n = static_cast<int>(std::strlen(tag));
    // The bound keeps every comparison inside the text: a tag may end exactly at length but not
    // run past it.
    for (int at = from; at + n <= length; ++at)
        if (std::memcmp(text + at, tag, static_cast<size_t>(n)) == 0 &&
            !(letter(tag[0]) && at > 0 && letter(text[at - 1])))
            return at;
    return -1;
}

// Copies the value at from, at most max characters, up to one of the stop
// characters or the end of the text, into out (with a terminator).
void value(const char* text, int length, int from, int max, const char* stops, char* out) {
    int n = 0;
    // A value that meets the end of the text is kept as far as it goes, unlike in exact. The
    // caller's buffer needs max + 1 bytes for the terminator.
    while (n < max && from + n < length && std::strchr(stops, text[from + n]) == nullptr && text[from + n] != '\0')
        ++n;
    std::memcpy(out, text + from, static_cast<size_t>(n));
    out[n] = '\0';
}

// Exactly n characters at from, or an empty value when the text ends first.
void exact(const char* text, int length, int from, int n, char* out) {
    // A value that ends exactly at length still counts as complete. Stop characters are not looked
    // for, so the n characters may include blanks or line ends.
    if (from < 0 || from + n > length) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, text + from, static_cast<size_t>(n));
    out[n] = '\0';
}

}  // namespace

void bke_complete_address(const char* address, int length, char out[9]) {
    // Clearing all 9 bytes first supplies the terminator for every length. "ABCD" becomes
    // "ABCD****", "ABCDEF" becomes "ABCDEF**", and 5 characters stay 5.
    std::memset(out, 0, 9);
    std::memcpy(out, address, static_cast<size_t>(length > 8 ? 8 : length));
    if (length == 4) std::memcpy(out + 4, "****", 4);
    if (length == 6) std::memcpy(out + 6, "**", 2);
}

void bke_parse(const char* text, int length, bke_fields_s* f) {
    std::memset(f, 0, sizeof *f);
    std::memcpy(f->version, "000", 4);
    // Position 0 would be a valid offset, so absence needs -1.
    f->csm = f->mac = -1;
    // A text this short leaves cv, be and bes at 0 rather than -1; their lengths, 0 in both cases,
    // tell whether there is a value.
    if (length <= BKE_SCAN_FROM) return;
    const int from = BKE_SCAN_FROM;
    if (int at = find(text, length, from, ":20:"); at >= 0) value(text, length, at + 4, 16, "\r\n", f->trn);
    if (int at = find(text, length, from, ":21:"); at >= 0) value(text, length, at + 4, 16, ":\r\n", f->related);
    char address[9];
    if (int at = find(text, length, from, "RCV/"); at >= 0) {
        value(text, length, at + 4, 8, " \r\n)", address);
        bke_complete_address(address, static_cast<int>(std::strlen(address)), f->receiver);
        // A tag with nothing behind it, such as "RCV/)", counts as no receiver.
        f->hasReceiver = address[0] != '\0';
    }
    if (int at = find(text, length, from, "ORG/"); at >= 0) {
        value(text, length, at + 4, 8, " \r\n)", address);
        bke_complete_address(address, static_cast<int>(std::strlen(address)), f->originator);
        f->hasOriginator = address[0] != '\0';
    }
    if (int at = find(text, length, from, "/BKEVERSION/"); at >= 0) {
        char v[4];
        exact(text, length, at + 12, 3, v);
        // "000" stays when fewer than three characters follow the tag.
        if (v[0] != '\0') std::memcpy(f->version, v, 4);
    }
    if (int at = find(text, length, from, "IDA/"); at >= 0) exact(text, length, at + 4, 16, f->ida);
    if (int at = find(text, length, from, "ERF/"); at >= 0) value(text, length, at + 4, 16, ")\r\n", f->erf);
    for (int at = find(text, length, from, "IDD/"); at >= 0; at = find(text, length, at + 4, "IDD/")) {
        if (at + 4 < length && text[at + 4] == ' ') {
            f->iddAll = true;
            break;
        }
        // The search goes on once the array is full, because a later "IDD/" with a blank must
        // still set iddAll.
        if (f->iddCount < BKE_MAX_IDD) {
            exact(text, length, at + 4, 16, f->idd[f->iddCount]);
            // An identification cut short is not counted, so its slot is free for the next one.
            if (f->idd[f->iddCount][0] != '\0') ++f->iddCount;
        }
    }
    auto sized = [&](const char* tag, int shortLength, int longLength, const char* shortEnds, int* at, int* n) {
        const int t = find(text, length, from, tag);
        *at = -1;
        *n = 0;
        if (t < 0) return;
        const int v = t + static_cast<int>(std::strlen(tag));
        // The character behind the short form decides the length, so it must lie within the text;
        // otherwise the position stays -1 and the length 0.
        if (v + shortLength >= length) return;
        // With "CV/" and v = 100, a ")" at 260 gives 160; another character gives 288, which needs
        // a length of at least 388. A zero byte there also selects the short form, since strchr
        // matches the terminator of shortEnds.
        const int want = std::strchr(shortEnds, text[v + shortLength]) != nullptr ? shortLength : longLength;
        if (v + want > length) return;
        *at = v;
        *n = want;
    };
    sized("CV/", 160, 288, ") ", &f->cv, &f->cvLength);
    sized("BE/", 128, 256, " )", &f->be, &f->beLength);
    sized("BES/", 128, 256, " )", &f->bes, &f->besLength);
    if (int at = find(text, length, from, "ND/"); at >= 0) {
        int p = at + 3;
        if (p < length && text[p] == '.') ++p;
        if (p < length) f->ndType = text[p++];
        if (p < length && text[p] == '.') ++p;
        // The character at p is skipped: "ND/1.AB123456" gives type '1', second type 'B' and date
        // "123456".
        if (p + 1 < length) f->ndType2 = text[p + 1];
        exact(text, length, p + 2, 6, f->ndDate);
    }
    if (int at = find(text, length, from, "EDK/"); at >= 0) exact(text, length, at + 4, 6, f->edk);
    if (int at = find(text, length, from, "CTP/"); at >= 0) {
        char digits[15];
        value(text, length, at + 4, 14, " )\r\n", digits);
        const size_t n = std::strlen(digits);
        if (n > 0) {
            std::memset(f->ctp, '0', 14);
            // "123" lands at offset 11, behind eleven zeros. With no characters behind the tag,
            // ctp stays empty instead of all zeros.
            std::memcpy(f->ctp + 14 - n, digits, n);
        }
    }
    if (int at = find(text, length, from, "EXP/"); at >= 0) exact(text, length, at + 4, 4, f->expiry);
    f->duplicate = find(text, length, from, "PDE:") >= 0 || find(text, length, from, "PDM:") >= 0;
    f->csm = find(text, length, from, "CSM(");
    if (f->csm >= 0) {
        // Searching from the CSM passes over any earlier "MAC/"; without a CSM, mac stays -1.
        f->mac = find(text, length, f->csm, "MAC/");
        if (f->mac >= 0) exact(text, length, f->mac + 4, 8, f->macValue);
    }
}
