// The tags of the telex keyword file and the fields of the telex header
// record that they fill.
#include "tlxfile.h"

#include <cstddef>
#include <cstring>

namespace apisampl {

namespace {

constexpr int kEndOfFileMark = 26;
constexpr const char* kNextTelex = ":NEXTMSG:";
constexpr const char* kTextTag = ":MESSAGE:";

struct HeaderTag {
    const char* tag;
    size_t offset;
    size_t width;  // characters, without the field's terminator
};

#define TX_FIELD(tag, field) \
    HeaderTag { tag, offsetof(TXHEADER, field), sizeof(TXHEADER::field) - 1 }

const HeaderTag kHeaderTags[] = {
    TX_FIELD(":KEY_CAL:", testkey_cal),       TX_FIELD(":KEY_RC:", testkey_rc),
    TX_FIELD(":KEY_VAL:", testkey_val),       TX_FIELD(":KEY_TXT1:", testkey_comment1),
    TX_FIELD(":KEY_TXT2:", testkey_comment2), TX_FIELD(":S_ADDR0:", sender_addr0),
    TX_FIELD(":S_ADDR1:", sender_addr1),      TX_FIELD(":S_ADDR2:", sender_addr2),
    TX_FIELD(":S_ADDR3:", sender_addr3),      TX_FIELD(":DATE:", date),
    TX_FIELD(":TO_ID:", to_id),               TX_FIELD(":R_ADDR0:", receiver_addr0),
    TX_FIELD(":R_ADDR1:", receiver_addr1),    TX_FIELD(":R_ADDR2:", receiver_addr2),
    TX_FIELD(":R_ADDR3:", receiver_addr3),    TX_FIELD(":LINE:", line),
    TX_FIELD(":DIAL_UP1:", dial_up1),         TX_FIELD(":DIAL_UP2:", dial_up2),
    TX_FIELD(":ANSBACK1:", answ_back1),       TX_FIELD(":ANSBACK2:", answ_back2),
    TX_FIELD(":TYPE:", type),                 TX_FIELD(":T_TIME:", timed_time),
    TX_FIELD(":T_DATE:", timed_date),         TX_FIELD(":REF_TEXT:", ref_text),
    TX_FIELD(":NOTE:", note),
};

#undef TX_FIELD

const HeaderTag* headerTag(const std::string& tag) {
    for (const HeaderTag& t : kHeaderTags)
        if (tag == t.tag) return &t;
    return nullptr;
}

}  // namespace

int TelexReader::next() {
    if (end_) return EOF;
    int c = std::fgetc(file_);
    if (c == EOF) end_ = true;
    return c;
}

// Skips to the next ':' and reads the tag behind it: Done with an empty tag
// at the end of the file.
TelexResult TelexReader::readTag() {
    tag_.clear();
    int c;
    while ((c = next()) != EOF && c != ':') {
    }
    if (c == EOF) return TelexResult::Done;
    tag_.push_back(':');  // tag_ is empty here
    for (int i = 0; i < 9; ++i) {
        c = next();
        if (c == EOF || c == '\r' || c == '\n') return TelexResult::BadTag;
        tag_ += static_cast<char>(c);
        if (c == ':') return TelexResult::Done;
    }
    return TelexResult::BadTag;
}

// A header value runs to the line end, a '|' or the end of the file; a
// telex text to a '|', the end-of-file mark or the end of the file.
TelexResult TelexReader::readValue(std::string* value, size_t limit, bool textValue) {
    value->clear();
    for (int c; (c = next()) != EOF;) {
        if (c == '|' || (textValue ? c == kEndOfFileMark : c == '\r' || c == '\n')) break;
        if (value->size() == limit) return textValue ? TelexResult::TooLong : TelexResult::BadValue;
        *value += static_cast<char>(c);
    }
    return TelexResult::Done;
}

TelexResult TelexReader::readTelex(TXHEADER* header, std::string* text) {
    text->clear();
    std::string value;
    for (;;) {
        TelexResult r = readTag();
        if (r != TelexResult::Done) return r;
        if (tag_.empty() || tag_ == kNextTelex) return TelexResult::Done;
        if (tag_ == kTextTag) {
            if ((r = readValue(text, kMaxTelexText, true)) != TelexResult::Done) return r;
            continue;
        }
        const HeaderTag* field = headerTag(tag_);
        if (field == nullptr) return TelexResult::UnknownTag;
        if ((r = readValue(&value, kMaxTagValue, false)) != TelexResult::Done) return r;
        char* target = reinterpret_cast<char*>(header) + field->offset;
        std::memset(target, 0, field->width + 1);
        std::memcpy(target, value.data(), std::min(value.size(), field->width));
    }
}

void TelexReader::skipToNextTelex() {
    const size_t length = std::strlen(kNextTelex);
    size_t matched = 0;
    for (int c; matched < length && (c = next()) != EOF;) {
        if (c == kNextTelex[matched]) ++matched;
        else matched = c == ':' ? 1 : 0;
    }
}

}  // namespace apisampl
