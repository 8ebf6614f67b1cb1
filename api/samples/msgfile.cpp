// Reading and writing the records of the sample message file.
#include "msgfile.h"

#include <unistd.h>

#include <cerrno>

namespace apisampl {

RecordResult readMessageRecord(std::FILE* file, std::string* text) {
    unsigned char field[4];
    if (std::fread(field, 1, sizeof field, file) != sizeof field) return RecordResult::End;
    const uint32_t length = static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
                            static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
    // A length below its own four bytes describes no record at all.
    if (length < sizeof field) return RecordResult::LengthError;
    const uint32_t textLength = length - sizeof field;
    if (textLength > kMaxMessageText) return RecordResult::TooLong;
    text->assign(textLength, '\0');
    if (textLength > 0 && std::fread(text->data(), 1, textLength, file) != textLength) return RecordResult::LengthError;
    return RecordResult::Record;
}

namespace {
// Flushed and on the disk: the caller deletes the message from its queue next.
bool durable(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    // A stream in memory, a terminal, pipe or device has nothing to synchronise.
    const int fd = fileno(file);
    return fd < 0 || fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}
}  // namespace

bool writeMessageRecord(std::FILE* file, const char* text, uint32_t length, bool* lengthFailed) {
    const uint32_t total = length + 4;
    const unsigned char field[4] = {static_cast<unsigned char>(total), static_cast<unsigned char>(total >> 8),
                                    static_cast<unsigned char>(total >> 16), static_cast<unsigned char>(total >> 24)};
    *lengthFailed = std::fwrite(field, 1, sizeof field, file) != sizeof field || std::fflush(file) != 0;
    if (*lengthFailed) return false;
    return std::fwrite(text, 1, length, file) == length && durable(file);
}

}  // namespace apisampl
