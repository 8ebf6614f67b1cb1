// The conversion routines of the three partner kinds. Kind "a" keeps
// everything; "r" reverses numbers and cuts texts to their field widths; "e"
// also converts every text through the code pages, in place and never longer
// than it came: a partner's field widths are fixed.
#include "rapiexec/rapicnvt.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cpconvr/codepage.h"
#include "loglibry/loglibry.h"
#include "rapiexec/tsirecord.h"

namespace {

constexpr const char* kModule = "qrxcrcnv";
enum : int { MSG_ATOE_FAILED = 3766, MSG_ETOA_FAILED = 3767, MSG_CONVERSION_CUT = 3770 };

constexpr size_t kFieldArea = 2000;
// The two blocks are converted at their full size without looking for a closing zero, unlike the
// texts.
constexpr size_t kTxHeadBlock = 587;
constexpr size_t kTxInfoBlock = 145;

// The width of a text field inbound by field id; 0 when it is no text.
size_t textWidth(unsigned field) {
    // A width leaves out the closing zero, so the value needs one byte more. Field 7 with 1999
    // characters has its zero at index 1999 and just fills the 2000 bytes of kFieldArea.
    switch (field) {
    case 0: return 16;
    case 1: return 6;
    case 4: return 8;
    case 5:
    case 12:
    case 13: return 127;
    case 6: return 19;
    case 7: return 1999;
    default: return 0;
    }
}

}  // namespace

// An unknown kind is treated as "a". Kind "r" swaps numbers and handles fields, kind "e" also
// converts texts, and kind "a" does none of these.
RapiConversion::RapiConversion(unsigned char kind) : kind_(kind) {
    if (kind_ != RAPI_KIND_EBCDIC && kind_ != RAPI_KIND_REVERSED) kind_ = RAPI_KIND_ASCII;
    reverse_ = kind_ != RAPI_KIND_ASCII;
    convertTexts_ = kind_ == RAPI_KIND_EBCDIC;
    convertFields_ = kind_ != RAPI_KIND_ASCII;
    if (convertTexts_) {
        const char* a = qrxCnvt_GetASCIICodePage();
        const char* e = qrxCnvt_GetEBCDICCodePage();
        ascii_ = a ? a : "";
        ebcdic_ = e ? e : "";
    }
}

void RapiConversion::setPages(const std::string& asciiPage, const std::string& ebcdicPage) {
    ascii_ = asciiPage;
    ebcdic_ = ebcdicPage;
}

// Swapping twice restores the value, so the same function serves both directions: 0x1234 becomes
// 0x3412 and back.
uint16_t RapiConversion::u16(uint16_t v) const { return reverse_ ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v; }
uint32_t RapiConversion::u32(uint32_t v) const { return reverse_ ? __builtin_bswap32(v) : v; }

// The value is copied with memcpy because p may point to any byte of a record, aligned or not.
uint16_t RapiConversion::getU16(const unsigned char* p) const {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return u16(v);
}
uint32_t RapiConversion::getU32(const unsigned char* p) const {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return u32(v);
}
void RapiConversion::putU16(unsigned char* p, uint16_t v) const {
    v = u16(v);
    std::memcpy(p, &v, sizeof v);
}
void RapiConversion::putU32(unsigned char* p, uint32_t v) const {
    v = u32(v);
    std::memcpy(p, &v, sizeof v);
}

// Returns the number of valid bytes now in text, never more than length. When the result is
// shorter, the bytes behind it keep their old content, and callers that need a clean end must
// clear them.
size_t RapiConversion::convert(unsigned char* text, size_t length, bool inbound) const {
    if (!convertTexts_ || length == 0) return length;
    const char* function = inbound ? "memcpy_etoa" : "memcpy_atoe";
    char* out = nullptr;
    unsigned long outLength = 0;
    // Direction 0 is ASCII to EBCDIC.
    int rc = qrxCnvt_DataBuffer(ascii_.empty() ? nullptr : ascii_.c_str(), ebcdic_.empty() ? nullptr : ebcdic_.c_str(),
                                reinterpret_cast<const char*>(text), length, &out, &outLength, inbound ? 1 : 0);
    // On failure the text stays as it came and its full length is returned, so the caller goes on
    // with unconverted bytes; the log record is the only sign.
    if (rc != 0) {
        const std::string reason = std::to_string(rc);
        WriteLog(0, kModule, function, inbound ? MSG_ETOA_FAILED : MSG_ATOE_FAILED, 8, rc, reason.c_str(), "");
        std::free(out);
        return length;
    }
    size_t n = outLength;
    // The result has to fit the place of the original: if 6 bytes turn into 8, the first 6 are
    // kept and a warning is logged.
    if (n > length) {
        const std::string in = std::to_string(length), got = std::to_string(outLength);
        WriteLog(1, kModule, function, MSG_CONVERSION_CUT, 4, 0, in.c_str(), got.c_str(), "");
        n = length;
    }
    std::memcpy(text, out, n);
    std::free(out);
    return n;
}

size_t RapiConversion::textIn(unsigned char* text, size_t length) const { return convert(text, length, true); }
size_t RapiConversion::textOut(unsigned char* text, size_t length) const { return convert(text, length, false); }

// Needs n + 1 writable bytes, because text[n] is always set to zero for kinds "r" and "e". For "r"
// that is the only change, since convert then returns the length untouched.
void RapiConversion::textInCut(unsigned char* text, size_t n) const {
    if (!convertFields_) return;
    size_t len = strnlen(reinterpret_cast<const char*>(text), n);
    size_t got = convert(text, len, true);
    // Clears what a shorter result leaves behind: with 8 bytes in and 5 out, bytes 5 to 7 become
    // zero.
    if (got < len) std::memset(text + got, 0, len - got);
    text[n] = 0;
}

// Texts go first, by their width; the switch sees only fields for which textWidth gives 0. Fields
// without a case stay as they are.
void RapiConversion::fieldIn(unsigned field, unsigned char* value) const {
    if (!convertFields_) return;
    if (size_t width = textWidth(field)) return textInCut(value, width);
    switch (field) {
    case 2:
    case 3: {
        const uint16_t v = getU16(value);  // into the server's order
        std::memcpy(value, &v, sizeof v);
        break;
    }
    case 8: convert(value, kTxHeadBlock, true); break;
    case 11: convert(value, kTxInfoBlock, true); break;
    default: break;
    }
}

void RapiConversion::fieldOut(unsigned field, unsigned char* value) const {
    if (!convertFields_) return;
    switch (field) {
    case 2:
    case 3: {
        uint16_t v;
        std::memcpy(&v, value, sizeof v);
        putU16(value, v);  // into the partner's order
        break;
    }
    case 8: convert(value, kTxHeadBlock, false); break;
    case 11: convert(value, kTxInfoBlock, false); break;
    default:
        // The remaining ids up to 13 are taken as texts that end at the first zero or after 2000
        // bytes. No terminator is added, so a text filling the whole area stays unterminated.
        if (field <= 13) {
            size_t len = strnlen(reinterpret_cast<const char*>(value), kFieldArea);
            size_t got = convert(value, len, false);
            if (got < len) std::memset(value + got, 0, len - got);
        }
        break;
    }
}

// Key types 0 and 1 have the widths of fields 1 and 0, so the key needs room for 7 or 17 bytes.
// Other key types are not changed.
void RapiConversion::keyIn(unsigned keyType, unsigned char* key) const {
    if (!convertFields_) return;
    if (keyType == 0) textInCut(key, 6);
    else if (keyType == 1) textInCut(key, 16);
}
