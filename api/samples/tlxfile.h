// The keyword file of the sample telex loader: per telex a sequence of tags
// ":NAME:" (at most 8 characters between the colons, on one line) with their
// values, the telex text after ":MESSAGE:", and ":NEXTMSG:" before the next
// telex. The file is read byte by byte, without line-end translation.
#pragma once

#include <cstdio>
#include <string>

#include "msgfrmts/ctldata.h"

namespace apisampl {

inline constexpr size_t kMaxTagValue = 80;
inline constexpr size_t kMaxTelexText = 28000;

enum class TelexResult {
    Done,        // ":NEXTMSG:" or the end of the file ended the telex
    BadTag,      // no closing ':' within 10 characters or on the same line
    BadValue,    // a value of more than 80 characters
    UnknownTag,  // a tag the file format does not know
    TooLong,     // a telex text of more than 28000 characters
};

class TelexReader {
public:
    explicit TelexReader(std::FILE* file) : file_(file) {}

    // Reads the tags of one telex into header (which the caller has zeroed;
    // each value is cut to its field's width) and text. On a failure tag()
    // holds the tag, or what was read of it.
    TelexResult readTelex(TXHEADER* header, std::string* text);
    // Skips what is left of a telex whose tags failed, up to and including
    // the next ":NEXTMSG:", so that its rest never starts a telex of its own.
    void skipToNextTelex();
    // True once a read reached the end of the file.
    bool atEnd() const { return end_; }
    const std::string& tag() const { return tag_; }

private:
    int next();
    TelexResult readTag();
    TelexResult readValue(std::string* value, size_t limit, bool textValue);

    std::FILE* file_;
    bool end_ = false;
    std::string tag_;
};

}  // namespace apisampl
