// The message file of the sample message loader and unloader: a sequence of
// records, each a 4-byte little-endian length that counts itself, followed by
// that many bytes less four of message text. No header, no end record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace apisampl {

// The longest text a record may carry.
inline constexpr uint32_t kMaxMessageText = 28000;

enum class RecordResult {
    Record,       // text holds the record's text
    End,          // no whole length field is left: the file ends here
    TooLong,      // the length field announces more than kMaxMessageText characters
    LengthError,  // the length field is below 4, or the text ends before its length
};

// Reads the next record of file into text.
RecordResult readMessageRecord(std::FILE* file, std::string* text);

// Writes one record of text: false when a byte could not be written; lengthOnly
// tells whether the failure came with the length field already.
bool writeMessageRecord(std::FILE* file, const char* text, uint32_t length, bool* lengthFailed);

}  // namespace apisampl
