// QRXAuthenticate and QRXChecksum: the authentication and checksum trailers of
// FIN messages in a caller's buffer.
//
// Both work on a copy of the message and give the caller's text and length
// back changed only on success, so that a failure after a first change (an
// empty "{CHK:}" widened to its placeholder, a trailer block added) never
// leaves a text longer than its length says. Every position is checked against
// the message length before it is read: a message shorter than its header
// blocks is refused, not read past.
#include "apiauthn/apiauthn.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "applapi/applapi.h"
#include "loglibry/loglibry.h"
#include "usereqs/checksum.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkautp.h"

namespace {

constexpr const char* kComponent = "API  ";
constexpr const char* kModule = "APIAUTHN";
constexpr const char* kSource = "apiauthn";

// Room that option 0 and option 1 of QRXAuthenticate need behind the message:
// a trailer block with MAC and PAC trailers, or with a MAC trailer.
constexpr unsigned kRoomMacPac = 32;
constexpr unsigned kRoomMac = 18;
// The work area for the request library's explanation text.
constexpr std::size_t kExplanationWork = 2048;

// FIN header positions.
constexpr std::size_t kServiceId = 4;
constexpr std::size_t kLtAddress = 6;
constexpr std::size_t kLocation2 = 13;
constexpr std::size_t kDirection = 32;
constexpr std::size_t kMessageType = 33;
constexpr std::size_t kDestination = 36;
constexpr std::size_t kAddressLength = 12;
// The header blocks as far as the calls read them: through the destination
// address of an input message, through the message type of any other.
constexpr std::size_t kInputHeader = kDestination + kAddressLength;
constexpr std::size_t kOtherHeader = kMessageType + 3;

constexpr std::string_view kChk = "{CHK:";
constexpr std::string_view kEmptyChk = "{CHK:}";
constexpr std::string_view kTng = "{TNG:}";
constexpr std::size_t kTrailerLength = 18;  // "{CHK:" + 12 characters + "}"

// The checksum input record as fjkcsum reads it: the area size, the count of
// data bytes plus 4, the data in EBCDIC.
struct ChecksumInput {
    int16_t areaSize;
    int16_t reserved1;
    int16_t count;
    int16_t reserved2;
    unsigned char data[QRX_AUTH_MAX_MESSAGE];
};
static_assert(offsetof(ChecksumInput, count) == 4 && offsetof(ChecksumInput, data) == 8);

int32_t traceSwitch() {
    int32_t on = 0;
    return qrx_APITracelevel(&on) == 0 ? on : 0;
}

bool instanceUp() {
    int32_t up = 0;
    return qrx_APICheckZibolUp(&up) == 0 && up != 0;
}

bool attached() {
    int32_t yes = 0;
    return qrx_APICheckAttach(&yes) == 0 && yes == 1;
}

void notStarted() {
    std::fputs("\nZIBOL Instance not started, rc = 1\n", stdout);
    std::fflush(stdout);
}

// An error record of the diagnosis log.
void errorRecord(const char* name, long rc, long reason, const std::string& text) {
    QRXLog(kComponent, rc, reason, nullptr, 0, QRX_LOG_DIAG, 1, kModule, "", name, kSource, __LINE__, "%s",
           text.c_str());
}

// The entry record: a diagnosis record or a program trace record.
void entryRecord(bool diagnosis, const std::string& text) {
    QRXLog(kComponent, 0, 0, nullptr, 0, diagnosis ? QRX_LOG_DIAG : QRX_LOG_TRACE, 3, kModule, "", "FUNCTION_ENTRY",
           kSource, __LINE__, "%s", text.c_str());
}

// The exit record: on the diagnosis log without the code while the trace
// switch is on, else a program trace record with the code as reason.
template <typename Code>
Code leave(int32_t trace, Code code) {
    if (trace != 0)
        QRXLog(kComponent, 0, 0, nullptr, 0, QRX_LOG_DIAG, 3, kModule, "", "FUNCTION_EXIT", kSource, __LINE__, "%s",
               "Function exit");
    else
        QRXLog(kComponent, 0, static_cast<long>(code), nullptr, 0, QRX_LOG_TRACE, 3, kModule, "", "FUNCTION_EXIT",
               kSource, __LINE__, "%s", "RetCode");
    return code;
}

// Whether the message holds the header blocks that the calls read.
bool headerComplete(std::string_view m) {
    if (m.size() <= kDirection) return false;
    return m.size() >= (m[kDirection] == 'I' ? kInputHeader : kOtherHeader);
}

// The code of a pair of result and reason of the request library.
unsigned short authenticationCode(int16_t result, int16_t reason) {
    if (result == 0 && reason == 0) return 0;
    if ((result == 0 || result == 4) && reason == 9) return QRX_AUTH_EMPTY_TRAILER;
    if (result == 4 && reason == 4) return QRX_AUTH_NOT_NEEDED;
    if (result == 4 && reason == 5) return QRX_AUTH_COPY_END;
    if (result == 8 && ((reason >= 1 && reason <= 3) || (reason >= 7 && reason <= 9)))
        return static_cast<unsigned short>(1000 + reason);
    errorRecord("fjkautp", result, reason, "Unknown reason code");
    return QRX_AUTH_MISMATCH;
}

// --- The checksum trailer, on a working copy of the message ---

class ChecksumRun {
public:
    ChecksumRun(std::string message, uint32_t bufferLength, uint32_t option)
        : m_(std::move(message)), room_(bufferLength), option_(option) {}

    int32_t run();
    const std::string& message() const { return m_; }

private:
    bool at(std::size_t i, std::string_view s) const { return m_.compare(i, s.size(), s) == 0; }
    // "{CHK:" at i with at least 6 characters from there.
    bool chkAt(std::size_t i) const { return at(i, kChk) && m_.size() - i >= kEmptyChk.size(); }
    // Whether the message may grow by n characters: it must stay shorter
    // than the buffer.
    bool fits(std::size_t n) const { return m_.size() + n < room_; }
    bool withinTypeMaximum() const {
        char type[4] = {};
        std::memcpy(type, m_.data() + kMessageType, 3);
        return m_.size() <= static_cast<std::size_t>(tpz_set_max_len(type));
    }
    int32_t checkTrailer(std::size_t i);
    int32_t textBlockEnd(std::size_t start, std::size_t* end) const;
    std::string checksum(const std::string& data) const;

    std::string m_;
    uint32_t room_;
    uint32_t option_;
};

// The trailer at i: the empty form is widened to the placeholder (refused in
// an output message to be checked); any other must hold 12 characters
// without a brace and then its closing brace.
int32_t ChecksumRun::checkTrailer(std::size_t i) {
    if (at(i, kEmptyChk)) {
        if (m_[kDirection] == 'O' && option_ == 0) return QRX_CSUM_MALFORMED;
        if (!fits(12)) return QRX_AUTH_TOO_LONG;
        m_.insert(i + kChk.size(), "000000000000");
        return 0;
    }
    if (i + kTrailerLength > m_.size() || m_[i + kTrailerLength - 1] != '}') return QRX_CSUM_MALFORMED;
    for (std::size_t k = i + kChk.size(); k < i + kTrailerLength - 1; ++k)
        if (m_[k] == '}') return QRX_CSUM_MALFORMED;
    return 0;
}

// The closing brace of the text block that begins at start: braces counted,
// except that a text of tagged fields ends with "\r\n-}" whatever braces it
// holds. 1023 without one.
int32_t ChecksumRun::textBlockEnd(std::size_t start, std::size_t* end) const {
    if (at(start, "{4:\r\n:")) {
        const std::size_t close = m_.find("\r\n-}", start + 3);
        if (close == std::string::npos) return QRX_CSUM_MALFORMED;
        *end = close + 3;
        return 0;
    }
    int depth = 0;
    for (std::size_t k = start; k < m_.size(); ++k) {
        if (m_[k] == '{') ++depth;
        if (m_[k] == '}' && --depth == 0) {
            *end = k;
            return 0;
        }
    }
    return QRX_CSUM_MALFORMED;
}

// The 12 characters of the checksum over data (ASCII), in ASCII.
std::string ChecksumRun::checksum(const std::string& data) const {
    ChecksumInput input{};
    const std::size_t n = std::min(data.size(), sizeof input.data);
    input.areaSize = static_cast<int16_t>(std::min<uint32_t>(room_, QRX_AUTH_MAX_MESSAGE));
    input.count = static_cast<int16_t>(n + 4);
    mematoe(input.data, data.data(), n);
    char out[12];
    fjkcsum(&input, out);
    memetoa(out, out, sizeof out);
    return std::string(out, sizeof out);
}

int32_t ChecksumRun::run() {
    if (m_.compare(kServiceId, 2, "01") != 0) return QRX_CSUM_NOT_FIN_SERVICE;
    const char direction = m_[kDirection];
    std::string data = m_.substr(direction == 'I' ? kDestination : kLtAddress, kAddressLength);
    data[8] = 'X';

    // First pass: up to the text block, checking every checksum trailer met.
    std::size_t trailerStart = std::string::npos, secondStart = std::string::npos;
    for (std::size_t i = 0; i < m_.size(); ++i) {
        if (at(i, "{4:") && trailerStart == std::string::npos) {
            std::size_t end = 0;
            if (int32_t rc = textBlockEnd(i, &end); rc != 0) return rc;
            data.append(m_, i, end + 1 - i);
            secondStart = end + 1;
            break;
        }
        if (at(i, "{5:")) trailerStart = i;
        if (chkAt(i))
            if (int32_t rc = checkTrailer(i); rc != 0) return rc;
    }
    if (secondStart == std::string::npos) secondStart = trailerStart == std::string::npos ? 0 : trailerStart;

    const std::string value = checksum(data);
    const std::string trailer = std::string(kChk) + value + "}";

    // Second pass: the trailer block, the trailer, or where the trailer goes.
    bool blockExists = false;
    std::size_t found = std::string::npos, before = std::string::npos;
    for (std::size_t i = secondStart; i < m_.size(); ++i) {
        if (at(i, "{5:")) blockExists = true;
        if (chkAt(i)) {
            if (int32_t rc = checkTrailer(i); rc != 0) return rc;
            found = i;
            break;
        }
        if (at(i, "{TNG:") || at(i, "{PDE:")) {
            before = i;
            break;
        }
    }

    if (direction == 'O' && option_ == 0) {
        if (found == std::string::npos) return QRX_CSUM_DIFFERENT;
        return m_.compare(found + kChk.size(), 12, value) == 0 ? 0 : QRX_CSUM_DIFFERENT;
    }

    std::size_t position = found;
    if (found != std::string::npos) {
        if (found + kTrailerLength >= room_) return QRX_AUTH_TOO_LONG;
        m_.replace(found, kTrailerLength, trailer);
    } else {
        if (before != std::string::npos) {
            position = before;
        } else if (blockExists) {
            position = m_.size() - 1;
        } else {
            if (!fits(4)) return QRX_AUTH_TOO_LONG;
            m_ += "{5:}";
            position = m_.size() - 1;
        }
        if (!fits(kTrailerLength)) return QRX_AUTH_TOO_LONG;
        m_.insert(position, trailer);
        if (!withinTypeMaximum()) return QRX_AUTH_TOO_LONG;
    }

    // A test-and-training LT: "{TNG:}" right behind the trailer.
    if (m_[kLocation2] == '0' && !at(position + kTrailerLength, kTng)) {
        if (!fits(kTng.size())) return QRX_AUTH_TOO_LONG;
        m_.insert(position + kTrailerLength, kTng);
        if (!withinTypeMaximum()) return QRX_AUTH_TOO_LONG;
    }
    return 0;
}

}  // namespace

extern "C" {

unsigned short QRXAuthenticate(unsigned short bufferLength, unsigned short* messageLength, char* text,
                               unsigned short option, char* explanation) {
    const int32_t trace = traceSwitch();
    const unsigned length = messageLength != nullptr ? *messageLength : 0;
    if (trace != 0)
        entryRecord(true, "buflen = " + std::to_string(bufferLength) + ", msglen = " + std::to_string(length) +
                              ", option = " + std::to_string(option));
    if (!instanceUp()) {
        notStarted();
        return leave<unsigned short>(trace, QRX_API_NOT_AVAILABLE);
    }
    if (option > 1 || messageLength == nullptr || text == nullptr) {
        errorRecord("Parametercheck", 0, 0, "Invalid Parameter, option = " + std::to_string(option));
        return leave<unsigned short>(trace, QRX_AUTH_BAD_OPTION);
    }
    if (length > QRX_AUTH_MAX_MESSAGE) return leave<unsigned short>(trace, QRX_AUTH_TOO_LONG);
    const unsigned needed = length + (option == 0 ? kRoomMacPac : kRoomMac);
    if (bufferLength < needed) {
        errorRecord("Parametercheck", 0, 0,
                    "Invalid Parameter, buflen = " + std::to_string(bufferLength) + " < newmsglen " +
                        std::to_string(needed));
        return leave<unsigned short>(trace, QRX_AUTH_SHORT_BUFFER);
    }
    if (!attached()) {
        errorRecord("qrx_APICheckAttach", 0, 0, "API program not yet attached.");
        return leave<unsigned short>(trace, QRX_API_NOT_ATTACHED);
    }
    if (explanation != nullptr) std::memset(explanation, 0, QRX_AUTH_EXPLANATION_SIZE);
    if (!headerComplete(std::string_view(text, length))) return leave<unsigned short>(trace, QRX_AUTH_NO_FIN_HEADER);

    // The library lengthens the message in place: it works on a copy in a
    // buffer of the caller's size.
    std::vector<char> work(bufferLength, '\0');
    std::memcpy(work.data(), text, length);
    uint16_t size = bufferLength, newLength = static_cast<uint16_t>(length);
    int16_t reason = 0;
    std::vector<char> said(kExplanationWork, '\0');
    const int16_t result = fjkautp(&size, &newLength, work.data(), &reason, option == 0 ? 0 : 2, said.data());
    if (explanation != nullptr) {
        const std::size_t n = strnlen(said.data(), QRX_AUTH_EXPLANATION_SIZE);
        std::memcpy(explanation, said.data(), n);
        if (n < QRX_AUTH_EXPLANATION_SIZE) explanation[n] = '\0';
    }
    const unsigned short code = authenticationCode(result, reason);
    if (code == 0 && newLength <= bufferLength) {
        std::memcpy(text, work.data(), newLength);
        *messageLength = newLength;
    }
    return leave(trace, code);
}

int32_t QRXChecksum(uint32_t bufferLength, uint32_t* messageLength, char* text, uint32_t option) {
    const int32_t trace = traceSwitch();
    const uint32_t length = messageLength != nullptr ? *messageLength : 0;
    entryRecord(false, "buflen = " + std::to_string(bufferLength) + ", msglen = " + std::to_string(length) +
                           ", option = " + std::to_string(option));
    if (!instanceUp()) {
        notStarted();
        return leave<int32_t>(trace, QRX_API_NOT_AVAILABLE);
    }
    if (length > QRX_AUTH_MAX_MESSAGE) return leave<int32_t>(trace, QRX_AUTH_TOO_LONG);
    if (option > 1 || messageLength == nullptr || text == nullptr) {
        errorRecord("Parametercheck", 0, 0, "Invalid Parameter, option = " + std::to_string(option));
        return leave<int32_t>(trace, QRX_AUTH_BAD_OPTION);
    }
    if (bufferLength < length) {
        errorRecord("Parametercheck", 0, 0,
                    "Invalid Parameter, buflen = " + std::to_string(bufferLength) + " < msglen " +
                        std::to_string(length));
        return leave<int32_t>(trace, QRX_AUTH_SHORT_BUFFER);
    }
    if (!attached()) {
        errorRecord("qrx_APICheckAttach", 0, 0, "API program not yet attached.");
        return leave<int32_t>(trace, QRX_API_NOT_ATTACHED);
    }
    if (!headerComplete(std::string_view(text, length))) return leave<int32_t>(trace, QRX_CSUM_MALFORMED);

    ChecksumRun run(std::string(text, length), bufferLength, option);
    const int32_t code = run.run();
    if (code == 0 && run.message().size() <= bufferLength) {
        std::memcpy(text, run.message().data(), run.message().size());
        *messageLength = static_cast<uint32_t>(run.message().size());
    }
    return leave(trace, code);
}

}  // extern "C"
