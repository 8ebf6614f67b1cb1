// Message checks: the header rules that every add, put and route runs
// (SWIFT header rules or telex header rules by network type), the SWIFT
// message check a program asks for (header rules, maximum length of the
// message type, then the rules of the message processing library) and the
// plain rule check.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "checks.h"
#include "loglibry/loglibry.h"
#include "mpfrmttr/mpapi.h"
#include "msgfrmts/ctldata.h"
#include "session.h"
#include "usereqs/fjkautp.h"

namespace applapi {

namespace {

// Size of the first area for the rule text; fncCheckSwiftRules takes a larger one when the library
// reports a longer text.
constexpr size_t kRuleTextSize = 500;
// What the length check leaves for the headers and trailers around a FIN text.
constexpr int kEnvelope = 74;

// The characters of the text at positions from..from+count-1 pass test; a
// text too short for them fails.
template <typename Test>
bool all(const std::string& t, size_t from, size_t count, Test test) {
    // Tested before the loop so that the indexing stays inside the text: with 20 characters, from
    // 18 and count 4 fail here, since 22 lies past the end.
    if (from + count > t.size()) return false;
    // The cast to unsigned char is needed because the <cctype> tests are undefined for negative
    // char values, which letters outside ASCII can have.
    for (size_t i = from; i < from + count; ++i)
        if (!test(static_cast<unsigned char>(t[i]))) return false;
    return true;
}
bool fncCheckDigits(const std::string& t, size_t from, size_t count) {
    return all(t, from, count, [](unsigned char c) { return std::isdigit(c) != 0; });
}
bool fncCheckAlpha(const std::string& t, size_t from, size_t count) {
    return all(t, from, count, [](unsigned char c) { return std::isalpha(c) != 0; });
}
bool fncCheckAlnum(const std::string& t, size_t from, size_t count) {
    return all(t, from, count, [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A logical terminal address of 12 characters at from.
bool ltAddress(const std::string& t, size_t from) {
    // The parts are 4 letters, 2 letters, then 2, 1 and 3 letters or digits. Lower-case letters
    // pass as well.
    return fncCheckAlpha(t, from, 4) && fncCheckAlpha(t, from + 4, 2) && fncCheckAlnum(t, from + 6, 2) &&
           fncCheckAlnum(t, from + 8, 1) && fncCheckAlnum(t, from + 9, 3);
}

// Reading past the end yields a zero character, which no header rule accepts, so a text cut off in
// the middle fails at the element it lacks.
char at(const std::string& t, size_t i) { return i < t.size() ? t[i] : '\0'; }
// The zero character is excluded first because strchr also finds the terminator of the set and
// would let a missing character pass.
bool oneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// The text as it stands in the request buffer. The bound covers a text that fills its field
// without a terminator.
std::string currentText() {
    const QMGTBUF& b = session().request;
    return std::string(b.text, strnlen(b.text, QMGT_MAX_TEXT));
}

std::string mrnOf(const QMGTBUF& b) { return std::string(b.mrn, strnlen(b.mrn, sizeof b.mrn)); }

void violation(const char* function, const std::string& text) {
    QRXDiagLog(session().applName, function, text.c_str(), kComponent, 'R', 'I');
}

std::string swiftViolation(const std::string& mrn, const char* element) {
    return "QRX3751: " + mrn + " violates SWIFT rules;\r\nerror at " + element;
}

}  // namespace

// Walks the header from left to right and stops at the first failure, so later positions may rely
// on the earlier ones. The name returned is a string literal that the caller must not free; it
// ends up in the diagnosis text built by swiftViolation.
const char* fncCheckSwiftHead(const std::string& t) {
    if (t.compare(0, 3, "{1:") != 0) return "Basic Header Identifier";
    if (!oneOf(at(t, 3), "FAL")) return "Application Identifier";
    if (!fncCheckDigits(t, 4, 2)) return "Data Unit Identifier";
    if (!ltAddress(t, 6)) return "own SWIFT LT Identifier";
    // e is the position of the brace that closes the basic header. "{1:F01" takes positions 0 to 5
    // and the address 6 to 17, so a short header closes at 18, one with a session number at 22 and
    // one with a sequence number as well at 28.
    size_t e = 18;
    if (at(t, 18) != '}') {
        if (!fncCheckDigits(t, 18, 4)) return "Session Number";
        e = 22;
        if (at(t, 22) != '}') {
            if (!fncCheckDigits(t, 22, 6)) return "Sequence Number";
            if (at(t, 28) != '}') return "End of Basic Header";
            e = 28;
        }
    }
    // Only application F goes on to an application header; A and L are done with the basic header.
    if (at(t, 3) != 'F') return nullptr;
    // A missing application header is a violation only for data unit 01: a text starting "{1:F01"
    // fails here, one starting "{1:F21" passes without it.
    if (t.compare(e + 1 > t.size() ? t.size() : e + 1, 3, "{2:") != 0)
        return t.compare(4, 2, "01") == 0 ? "Application Header Identifier" : nullptr;
    // The direction letter stands at e+4 and the type at e+5 to e+7. The type is tested first, so
    // a header with both wrong is reported for its type.
    if (!fncCheckDigits(t, e + 5, 3)) return "SWIFT Message Type";
    switch (at(t, e + 4)) {
        case 'I':
            if (!ltAddress(t, e + 8)) return "Recipient's Address";
            // Priority, delivery monitoring and the three-digit period are optional from the
            // right: the header may close after any of them, but none can be left out in the
            // middle.
            if (at(t, e + 20) == '}') return nullptr;
            if (!oneOf(at(t, e + 20), "NSU")) return "Message Priority";
            if (at(t, e + 21) == '}') return nullptr;
            if (!oneOf(at(t, e + 21), "123")) return "Delivery Monitoring";
            if (at(t, e + 22) == '}') return nullptr;
            if (!fncCheckDigits(t, e + 22, 3)) return "Obsolence Period";
            if (at(t, e + 25) != '}') return "End of Application Header";
            return nullptr;
        case 'O':
            if (!fncCheckDigits(t, e + 8, 4)) return "Input Time";
            // The 28 characters are tested as one run of letters and digits, without looking at
            // the parts inside. The date follows at e+40 and the time at e+46.
            if (!fncCheckAlnum(t, e + 12, 28)) return "Message Input Reference";
            if (!fncCheckDigits(t, e + 40, 6)) return "Output Date";
            if (!fncCheckDigits(t, e + 46, 4)) return "Output Time";
            if (!oneOf(at(t, e + 50), "NSU")) return "Message Priority";
            if (at(t, e + 51) != '}') return "End of Application Header";
            return nullptr;
        default: return "Direction Identifier";
    }
}

// Works on the request buffer, whereas QRXCheckSwiftMsg works on the session's text buffer; a
// change made in only one of them is seen only by the check that reads it. Messages of the own
// network have no header rules and pass.
int API_check_head(const char* function) {
    QMGTBUF& b = session().request;
    switch (b.netw) {
        case NET_SWIFT:
            if (const char* element = fncCheckSwiftHead(currentText())) {
                violation(function, swiftViolation(mrnOf(b), element));
                return 1;
            }
            return 0;
        case NET_TELEX: {
            char error[QRX_TXCHECK_TEXT_SIZE] = {};
            if (QRXCheckTxHeader16(reinterpret_cast<const BUFTELEX*>(b.txt4), error) != 0) {
                violation(function, "Error: " + mrnOf(b) + " violates Telex rules;\r\nerror at " +
                                        std::string(error, strnlen(error, sizeof error)));
                return 2;
            }
            return 0;
        }
        case NET_OWN: return 0;
        default: return -1;
    }
}

// The rule check of the message processing library on text: 0 with the
// result stored, 303, 6 or 7.
unsigned short fncCheckSwiftRules(const std::string& text, unsigned short* result) {
    ApiSession& s = session();
    *result = QRX_CHECK_NONE;
    int32_t size = kRuleTextSize;
    std::unique_ptr<char[]> area(new (std::nothrow) char[size + 1]());
    if (!area) return QRX_API_NO_MEMORY;
    int16_t kind = 0;
    // length goes in as the room available and comes back as the length of the answer, which is
    // how a too small area is noticed.
    int32_t length = size;
    uint16_t rc = QrxMPIfCheckMessage(s.applName, text.c_str(), area.get(), &length, &kind);
    // The check is run again with an area of the reported length: an answer of 800 characters does
    // not fit 500, so 801 zeroed bytes are taken, the last one for the terminator. kind is reset
    // because the second call sets it anew.
    if (rc == QRX_MP_CHECKED && length > size) {
        size = length;
        area.reset(new (std::nothrow) char[size + 1]());
        if (!area) return QRX_API_NO_MEMORY;
        kind = 0;
        rc = QrxMPIfCheckMessage(s.applName, text.c_str(), area.get(), &length, &kind);
    }
    if (rc != QRX_MP_CHECKED) return QRX_API_CHECK_NOT_RUN;
    if (kind == QRX_MP_ANSWER_MAPPING) *result = QRX_CHECK_NOT_CHECKED;
    if (kind == QRX_MP_ANSWER_VIOLATIONS) *result = QRX_CHECK_VIOLATED;
    // No answer of either kind means that the message passed, and there is no rule text to log.
    if (*result == QRX_CHECK_NONE) return QRX_API_OK;
    // One diagnosis record per line of the rule text; a pair CR LF or LF CR
    // ends a line.
    const std::string answer(area.get(), strnlen(area.get(), static_cast<size_t>(size)));
    size_t start = 0;
    // The loop runs one step past the last character to flush a line without an end. "AB", CR LF,
    // "CD" gives a record for "AB" at i = 2 and one for "CD" at i = 6; a text ending in CR LF
    // gives no extra empty record.
    for (size_t i = 0; i <= answer.size(); ++i) {
        const bool pair = i + 1 < answer.size() && ((answer[i] == '\r' && answer[i + 1] == '\n') ||
                                                    (answer[i] == '\n' && answer[i + 1] == '\r'));
        if (!pair && i != answer.size()) continue;
        if (pair || start < answer.size()) {
            const std::string line = answer.substr(start, i - start);
            // A failed record ends the call, but the result has already been stored by then.
            if (QRXDiagLog(s.applName, "fncCheckSwiftRules", line.c_str(), kComponent, 'I', '.') != 0)
                return QRX_API_TRACE_FAILED;
        }
        start = i + 2;
        if (pair) ++i;
    }
    return QRX_API_OK;
}

}  // namespace applapi

using namespace applapi;

extern "C" {

// The return code tells whether the check could run, the result what it found: a header violation
// or an overlong text returns QRX_API_OK. The library is asked only when header and length have
// passed. On the early returns before the text is read, the result is left untouched.
unsigned short QRXCheckSwiftMsg(unsigned short* result) {
    ApiSession& s = session();
    unsigned short ignored = 0;
    if (result == nullptr) result = &ignored;
    if (callRecord("QRXCheckSwiftMsg", "no input parameters") != 0) return QRX_API_TRACE_FAILED;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (s.messageState == STATE_NONE) return QRX_API_NO_CREATED_MESSAGE;
    const std::string text(s.text, strnlen(s.text, QRX_API_TEXT_SIZE));
    // An empty text has nothing to check: it is answered before the header
    // rules, which it would fail at their first element.
    *result = QRX_CHECK_NONE;
    if (text.empty()) return QRX_API_EMPTY_TEXT;
    if (const char* element = fncCheckSwiftHead(text)) {
        violation("QRXCheckSwiftMsg", swiftViolation(mrnOf(s.request), element));
        *result = QRX_CHECK_VIOLATED;
        return QRX_API_OK;
    }
    // The session's text buffer can hold more than a request can carry, so the general limit is
    // tested besides the one of the message type.
    if (text.size() > QMGT_MAX_TEXT) *result = QRX_CHECK_TOO_LONG;
    const size_t block = text.find("{2:");
    const std::string type = block == std::string::npos ? "" : text.substr(block + 4, 3);
    // With a maximum of 2000 for the type, 1926 characters still pass and 1927 are too long.
    if (static_cast<long>(text.size()) > tpz_set_max_len(type.c_str()) - kEnvelope) *result = QRX_CHECK_TOO_LONG;
    if (*result != QRX_CHECK_NONE) return QRX_API_OK;
    return fncCheckSwiftRules(text, result);
}

// Goes straight to the library, without header or length rules. Unlike QRXCheckSwiftMsg it sets
// the result before anything can fail, so the program finds QRX_CHECK_NONE after an early return.
unsigned short QRXCheck(unsigned short* result) {
    ApiSession& s = session();
    unsigned short ignored = 0;
    if (result == nullptr) result = &ignored;
    *result = QRX_CHECK_NONE;
    if (unsigned short rc = callRecord("QRXCheck", "no input parameters"); rc != 0) return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (s.messageState == STATE_NONE) return QRX_API_NO_CREATED_MESSAGE;
    const std::string text(s.text, strnlen(s.text, QRX_API_TEXT_SIZE));
    if (text.empty()) return QRX_API_EMPTY_TEXT;
    return fncCheckSwiftRules(text, result);
}

}  // extern "C"
