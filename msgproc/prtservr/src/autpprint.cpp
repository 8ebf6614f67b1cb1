// The print record of one message and what the server reads back from it: the
// header, the lines of the text, the end mark, the separator, the number of
// the last message of a print file, and the user-log text.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "autpserver.h"
#include "loglibry/loglibry.h"
#include "msgfrmts/ctldata.h"
#include "msgfrmts/msgfields.h"

namespace {

enum : int { MSG_WRITE_FAILED = 238, MSG_FILE_NOT_OPENED = 4046, MSG_TAIL_NOT_READ = 3849 };

bool put(std::FILE* file, const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
    QRXLog(AUTP_COMPONENT, 8, errno, "msgcatmain", MSG_WRITE_FAILED, QRX_LOG_DIAG, 1, AUTP_PROGRAM, "write_line", "",
           __FILE__, __LINE__, nullptr);
    return false;
}

// "#NNNNNN" of a number; "#000001" when it has more than six digits.
std::string mark(unsigned long number) {
    char text[32];
    std::snprintf(text, sizeof text, "#%06lu", number);
    return std::strlen(text) > 7 ? "#000001" : text;
}

}  // namespace

std::string AutpHeaderLine(const char* queue, unsigned long number) {
    char text[128];
    std::snprintf(text, sizeof text, "%48s*** %s: #%06lu ***\r\n", "", queue, number);
    return text;
}

std::string AutpEndLine(unsigned long number) {
    return "------------------------>   End of Message   <---------------------" + mark(number) + "---\r\n";
}

std::string AutpSeparator(uint16_t kind) {
    switch (kind) {
        case AUTP_SEP_LINE_END: return "\r\n\r\n";
        case AUTP_SEP_NEW_PAGE: return "\f";
        case AUTP_SEP_DOTS: return std::string(5, ' ') + std::string(60, '.') + " \r\n\r\n";
        default: return "";
    }
}

bool AutpWriteLines(std::FILE* file, const char* text, long length, bool stamped, unsigned long number) {
    // A length of 0 stands for the text up to its terminating zero (within
    // the longest message text).
    size_t given = length > 0 ? static_cast<size_t>(length) : 0;
    if (text == nullptr) given = 0;
    else if (length == 0) given = strnlen(text, QMGT_MAX_TEXT);
    std::string body(text != nullptr ? text : "", given);
    const size_t end = body.size();
    // The stamp needs ten characters; a shorter text ends with the end line.
    // An unformatted text gets the end line only when its length was given.
    bool endLine = false;
    if (stamped && end >= 10) body.replace(end - 10, 10, mark(number) + "---");
    else endLine = end > 0 && (stamped || length > 0);
    size_t pos = 0;
    while (pos < end) {
        std::string line;
        while (pos < end && body[pos] != '\r' && body[pos] != '\n' && line.size() < AUTP_LINE_WIDTH) {
            line += body[pos] == '\0' ? '.' : body[pos];
            ++pos;
        }
        if (!put(file, line + "\r\n")) return false;
        while (pos < end && (body[pos] == '\r' || body[pos] == '\n')) ++pos;
    }
    return !endLine || put(file, AutpEndLine(number));
}

unsigned long AutpLastMessageNumber(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        if (errno != ENOENT)
            QRXLog(AUTP_COMPONENT, 8, errno, "msgcatmain", MSG_FILE_NOT_OPENED, QRX_LOG_DIAG, 1, AUTP_PROGRAM,
                   "get_last_number", "", __FILE__, __LINE__, nullptr, path, errno);
        return 0;
    }
    // The five bytes each separator kind leaves at the end, and how far before
    // the end the "#" of the number then stands.
    static const struct {
        const char* tail;
        long back;
    } endings[] = {{"\n\r\n\r\n", 16}, {"--\r\n\f", 13}, {" \r\n\r\n", 82}, {"---\r\n", 12}};
    unsigned long number = 0;
    char tail[5];
    bool failed = false;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        failed = true;
    } else if (std::ftell(file) >= 5) {
        const long size = std::ftell(file);
        if (std::fseek(file, -5, SEEK_END) != 0 || std::fread(tail, 1, 5, file) != 5) {
            failed = true;
        } else {
            for (const auto& e : endings) {
                if (std::memcmp(tail, e.tail, 5) != 0) continue;
                char digits[8] = "";
                if (size >= e.back && std::fseek(file, -e.back, SEEK_END) == 0 &&
                    std::fread(digits, 1, 7, file) == 7 && digits[0] == '#')
                    number = std::strtoul(digits + 1, nullptr, 10);
                else if (std::ferror(file))
                    failed = true;
                break;
            }
        }
    }
    if (failed)
        QRXLog(AUTP_COMPONENT, 8, errno, "msgcatmain", MSG_TAIL_NOT_READ, QRX_LOG_DIAG, 1, AUTP_PROGRAM,
               "get_last_number", "", __FILE__, __LINE__, nullptr, path, errno);
    std::fclose(file);
    return number;
}

std::string AutpUserLogText(const QMGTBUF* buffer, uint16_t category, const std::string& destination,
                            const char* queue, int32_t* parsed) {
    std::string text(buffer->mrn, strnlen(buffer->mrn, 16));
    s_messagefields fields{};
    fields.network = buffer->netw;
    const size_t length = buffer->length < sizeof buffer->text ? buffer->length : sizeof buffer->text - 1;
    const std::string body(buffer->text, strnlen(buffer->text, length));
    *parsed = parse(body.c_str(), &fields);
    QrxGetTelexSndRcv(reinterpret_cast<const BUFTELEX*>(buffer->txt4), &fields);

    std::string address(fields.receiver, strnlen(fields.receiver, 12));
    if (address.size() < 12) address.append(12 - address.size(), ' ');
    std::string type(fields.msg_type, strnlen(fields.msg_type, 3));
    type.resize(3, ' ');
    std::string part = address.substr(0, 11);
    if (category == QRX_MSG_SWIFT_USER || category == QRX_MSG_SWIFT_OTHER || category == QRX_MSG_TELEX_FIN) {
        if (type[0] == 'F' || type[0] == 'G') type[0] = '0';
        if (type == "DEF") type = "   ";
        if (address[11] == ' ') {
            if (address[7] != ' ' && address[8] == ' ') part.replace(8, 3, "XXX");
        } else {
            // The logical terminal letter (character 9) is left out.
            part = address.substr(0, 8) + address.substr(9, 3);
        }
    }
    text += part + type + " " + destination + " from queue " + queue;
    if (text.size() > AUTP_USERLOG_MAX) text.resize(AUTP_USERLOG_MAX);
    return text;
}
