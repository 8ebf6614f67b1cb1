// Reading message texts: category, message type, the summary of parse and the
// address checks. The texts are outside input, so every position is taken
// relative to the text's end: a step that wants characters beyond it takes
// fewer (or none), and a character beyond it reads as the end (zero).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fnctrace/fnctrace.h"
#include "msgfrmts/msgfields.h"
#include "qmanager/qmgtbuf.h"

namespace {

using Text = std::string_view;
constexpr size_t npos = Text::npos;
constexpr char kComponent[] = "ZUSYS";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || isDigit(c); }

// The character at pos, or 0 at and after the end of the text.
char at(Text t, size_t pos) { return pos < t.size() ? t[pos] : '\0'; }

// Up to n characters of t from pos into a field of N bytes (N > n), which ends
// with zeros after what was taken.
template <size_t N>
void take(char (&field)[N], Text t, size_t pos, size_t n) {
    static_assert(N > 1);
    memset(field, 0, N);
    if (pos >= t.size()) return;
    Text part = t.substr(pos, std::min(n, N - 1));
    memcpy(field, part.data(), part.size());
}

template <size_t N>
void blanks(char (&field)[N], size_t n) {
    memset(field, 0, N);
    memset(field, ' ', std::min(n, N - 1));
}

// The service identifier of the basic header whose "{" is at brace (the two
// characters 4 and 5 after it), read as a decimal number as atoi reads it.
int serviceId(Text t, size_t brace) {
    char digits[3];
    take(digits, t, brace + 4, 2);
    return atoi(digits);
}

uint16_t category(uint16_t network, Text t) {
    switch (network) {
        case 1:
        case 2: {
            size_t input = t.find("{2:I");
            bool user = t.find("{1:F01") != npos && input != npos && at(t, input + 4) != '0';
            return user ? QRX_MSG_SWIFT_USER : QRX_MSG_SWIFT_OTHER;
        }
        case 3:
            return t.find("{1:F01") != npos ? QRX_MSG_TELEX_FIN : QRX_MSG_TELEX;
        case 4:
            return t.find("{1:M01") != npos ? QRX_MSG_USER_FORMAT : QRX_MSG_USER_OTHER;
        default:
            return QRX_MSG_OTHER;
    }
}

void messageType(Text t, s_messagefields* f) {
    memcpy(f->msg_type, "???", 4);
    size_t brace = t.find('{');
    if (brace == npos) return;
    if (serviceId(t, brace) >= 2) {
        // An acknowledgement or other service message: "A" and its identifier.
        char id[3];
        take(id, t, brace + 4, 2);
        f->msg_type[0] = 'A';
        memcpy(f->msg_type + 1, id, 3);
        return;
    }
    // The letter that stands for "0" in a system message type.
    char letter = at(t, brace + 3);
    char mapped = letter == 'A' ? 'G' : letter == 'F' ? 'F' : letter == 'M' ? '0' : at(t, brace + 4);
    size_t close = t.find('}');
    if (close == npos || (at(t, close + 4) != 'I' && at(t, close + 4) != 'O')) return;
    take(f->msg_type, t, close + 5, 3);
    if (f->msg_type[0] == '0' && mapped != '\0') f->msg_type[0] = mapped;
}

// The transaction reference: the line after "\r\n:20:", when it ends with "\r\n".
int32_t referenceStep(Text t, s_messagefields* f, int32_t result) {
    size_t tag = t.find("\r\n:20:");
    if (tag != npos) {
        size_t start = tag + 6;
        size_t end = t.find("\r\n", start);
        if (end != npos) take(f->reference, t, start, end - start);
    }
    return result;
}

int32_t malformed(s_messagefields* f) {
    blanks(f->sender, 7);
    blanks(f->receiver, 9);
    return QRX_PARSE_MALFORMED;
}

// A 12-character address taken from pos and checked; a failure leaves 9 blanks
// and makes the result a warning.
template <typename Check>
void address(char (&field)[13], Text t, size_t pos, Check check, int32_t& result) {
    take(field, t, pos, 12);
    if (check(field) != QRX_ADDRESS_OK) {
        result = QRX_PARSE_ADDRESS;
        blanks(field, 9);
    }
}

int32_t parseSwift(Text t, s_messagefields* f) {
    messageType(t, f);
    int32_t result = QRX_PARSE_OK;
    size_t brace = t.find('{');
    if (brace == npos) {
        blanks(f->sender, 12);
        blanks(f->receiver, 12);
        blanks(f->priority, 1);
        return result;
    }
    if (serviceId(t, brace) >= 2) {
        address(f->sender, t, brace + 6, add_check, result);
        blanks(f->receiver, 12);
        memcpy(f->priority, "S", 2);
        return referenceStep(t, f, result);
    }
    size_t close = t.find('}');
    if (close == npos) return malformed(f);
    char direction = at(t, close + 4);
    char letter;
    if (direction == 'I') {
        address(f->sender, t, brace + 6, add_check, result);
        size_t application = t.find('{', close + 1);
        if (application == npos || t.find('}', application + 1) == npos) return malformed(f);
        address(f->receiver, t, application + 7, rec_check, result);
        letter = at(t, application + 19);
    } else if (direction == 'O') {
        address(f->receiver, t, brace + 6, add_check, result);
        address(f->sender, t, close + 18, add_check, result);
        letter = at(t, close + 50);
    } else {
        malformed(f);
        return referenceStep(t, f, QRX_PARSE_MALFORMED);
    }
    f->priority[0] = letter == 'N' || letter == 'U' || letter == 'S' ? letter : 'S';
    f->priority[1] = '\0';
    return referenceStep(t, f, result);
}

int32_t parseTelex(Text t, s_messagefields* f) {
    messageType(t, f);
    if (t.substr(0, 3) != "{1:") return QRX_PARSE_OK;
    return referenceStep(t, f, QRX_PARSE_OK);
}

// The amount of ":32A:" ends before the line end that precedes the next field
// (":5..."); it starts after the date and the currency.
void amountOf(Text t, size_t tag, s_messagefields* f) {
    size_t next = t.find(":5", tag + 5);
    if (next == npos) return;
    size_t start = tag + 16;
    size_t end = next - 1;  // the line feed before the next field
    if (end > start && t[end - 1] == '\r') --end;  // and the carriage return before it
    if (end <= start) {
        memset(f->amount, 0, sizeof(f->amount));
        return;
    }
    take(f->amount, t, start, end - start);
}

int32_t parseUserFormat(Text t, s_messagefields* f) {
    size_t pos = t.find("{1:M01");
    if (pos == npos) return QRX_PARSE_OK;
    f->text_format = 'M';
    take(f->sender, t, pos + 6, 12);
    if ((pos = t.find(":108:")) != npos) take(f->user_ref, t, pos + 5, 16);
    if ((pos = t.find("\r\n:20:")) != npos) take(f->reference, t, pos + 6, 16);
    if ((pos = t.find("{2:")) != npos) {
        take(f->msg_type, t, pos + 4, 3);
        take(f->receiver, t, pos + 7, 12);
    }
    if ((pos = t.find(":32A:")) != npos) {
        take(f->value_date, t, pos + 5, 8);
        amountOf(t, pos, f);
    }
    if ((pos = t.find(":01:")) != npos) take(f->field_01, t, pos + 4, 2);
    if ((pos = t.find(":30:")) != npos && f->value_date[0] == '\0') take(f->value_date, t, pos + 4, 8);
    if ((pos = t.find(":33V:")) != npos) take(f->field_33v, t, pos + 8, 11);
    if ((pos = t.find(":14:")) != npos) take(f->field_14, t, pos + 4, 3);
    if ((pos = t.find(":35B:")) != npos) take(f->field_35b, t, pos + 5, 8);
    if ((pos = t.find(":103:")) != npos) take(f->field_103, t, pos + 5, 3);
    return QRX_PARSE_OK;
}

}  // namespace

uint16_t QrxGetMsgType(uint16_t network, const char* text) {
    QRXFuncTrace trace(kComponent, "QrxGetMsgType", __FILE__, __LINE__);
    return category(network, text != nullptr ? Text(text) : Text());
}

uint16_t MsgType(const QMGTBUF* buffer) {
    QRXFuncTrace trace(kComponent, "MsgType", __FILE__, __LINE__);
    // The text field need not hold a zero: never look past it.
    Text t(buffer->text, strnlen(buffer->text, sizeof(buffer->text)));
    return category(static_cast<uint16_t>(buffer->netw), t);
}

int32_t QrxGetMessageType(const char* text, s_messagefields* fields) {
    QRXFuncTrace trace(kComponent, "QrxGetMessageType", __FILE__, __LINE__);
    if (text == nullptr) {
        memcpy(fields->msg_type, "???", 4);
        return QRX_PARSE_OK;
    }
    messageType(text, fields);
    return QRX_PARSE_OK;
}

int32_t parse(const char* text, s_messagefields* fields) {
    QRXFuncTrace trace(kComponent, "parse", __FILE__, __LINE__);
    memset(fields->sender, 0, sizeof(fields->sender));
    memset(fields->receiver, 0, sizeof(fields->receiver));
    memset(fields->msg_type, 0, sizeof(fields->msg_type));
    memset(fields->priority, 0, sizeof(fields->priority));
    fields->text_format = 'F';
    if (text == nullptr) return QRX_PARSE_OK;
    switch (fields->network) {
        case 2:
            return parseSwift(text, fields);
        case 3:
            return parseTelex(text, fields);
        case 4:
            return parseUserFormat(text, fields);
        default:
            return QRX_PARSE_OK;
    }
}

void QrxGetTelexSndRcv(const BUFTELEX* buffer, s_messagefields* fields) {
    QRXFuncTrace trace(kComponent, "QrxGetTelexSndRcv", __FILE__, __LINE__);
    if (fields->network != 3) return;
    // The buffer-to-record rule on the first 12 bytes of each field.
    auto first12 = [](char (&field)[13], const char* from) {
        memset(field, 0, sizeof(field));
        for (size_t i = 0; i < 12 && static_cast<unsigned char>(from[i]) != 0xFF; ++i) field[i] = from[i];
    };
    first12(fields->sender, buffer->header.sender_addr0);
    first12(fields->receiver, buffer->header.receiver_addr0);
}

int32_t add_check(char* address) {
    QRXFuncTrace trace(kComponent, "add_check", __FILE__, __LINE__);
    // Each test stops at the first failing character, and the terminating zero
    // fails every test, so nothing past a short text is read.
    for (int i = 0; i < 6; ++i)
        if (!isLetter(address[i])) return QRX_ADDRESS_INVALID;
    for (int i = 6; i < 9; ++i)
        if (!isLetter(address[i]) && !isDigit(address[i])) return QRX_ADDRESS_INVALID;
    if (address[9] == '\0') {
        memcpy(address + 9, "XXX", 4);  // a BIC without branch becomes a full address
        return QRX_ADDRESS_OK;
    }
    for (int i = 9; i < 12; ++i)
        if (!isUpperOrDigit(address[i])) return QRX_ADDRESS_INVALID;
    return QRX_ADDRESS_OK;
}

int32_t rec_check(const char* address) {
    QRXFuncTrace trace(kComponent, "rec_check", __FILE__, __LINE__);
    for (int i = 0; i < 6; ++i)
        if (!isLetter(address[i])) return QRX_ADDRESS_INVALID;
    for (int i = 6; i < 8; ++i)
        if (!isLetter(address[i]) && !isDigit(address[i])) return QRX_ADDRESS_INVALID;
    return QRX_ADDRESS_OK;
}
