// The scans of an incoming MT 960 or MT 966 text for the list and the
// details dialogs.
#include "inmsgtext.h"

#include <algorithm>
#include <cstring>

// Finds tags in a message text and cuts out the fields behind them. in_msg_find is the one search
// underneath: it gives an offset from the start of the piece it was handed, so a caller that
// searches a tail adds the tail's own start back. in_msg_scan uses it to classify a message for
// the list, and in_msg_disc_keys to collect key identifications, while in_msg_preag_rows looks for
// its tag only at a line start. Nothing is kept between calls.
long in_msg_find(const char* text, size_t length, const char* what, size_t whatLength) {
    if (whatLength == 0 || length < whatLength) return -1;
    for (size_t at = 0; at + whatLength <= length; ++at)
        if (text[at] == what[0] && std::memcmp(text + at, what, whatLength) == 0) return static_cast<long>(at);
    return -1;
}

namespace {

// The characters after a tag up to the first blank, at most 8; false when the
// tag ends the text.
bool field(const char* text, size_t length, size_t from, char out[9]) {
    std::memset(out, 0, 9);
    if (from >= length) return false;
    size_t n = 0;
    while (from + n < length && n < 8 && text[from + n] != ' ' && text[from + n] != '\0') ++n;
    std::memcpy(out, text + from, n);
    return true;
}

}  // namespace

// The checks run in a fixed order, so a message of another type is reported as such even when it
// has no "RCV/".
InMsgScan in_msg_scan(const char* text, size_t length, InMsgFields* out) {
    std::memset(out, 0, sizeof *out);
    const long block = in_msg_find(text, length, "{2:", 3);
    // The type: the three characters after the direction letter.
    if (block < 0 || static_cast<size_t>(block) + 7 > length) return IN_MSG_NO_BLOCK2;
    // In "{2:I960" the letter stands at offset 3 and the type at 4 to 6, hence the 7 characters
    // asked for above.
    std::memcpy(out->type, text + block + 4, 3);
    if (std::strcmp(out->type, "960") != 0 && std::strcmp(out->type, "966") != 0) return IN_MSG_OTHER_TYPE;
    const long rcv = in_msg_find(text, length, "RCV/", 4);
    if (rcv < 0) return IN_MSG_NO_RCV;
    const size_t afterRcv = static_cast<size_t>(rcv) + 4;
    if (!field(text, length, afterRcv, out->receiver)) return IN_MSG_NO_ORG;
    // Searched only behind "RCV/", so an "ORG/" earlier in the text does not count.
    const long org = in_msg_find(text + afterRcv, length - afterRcv, "ORG/", 4);
    if (org < 0) return IN_MSG_NO_ORG;
    if (!field(text, length, afterRcv + static_cast<size_t>(org) + 4, out->originator)) return IN_MSG_NO_ORG;
    return IN_MSG_LISTED;
}

std::vector<std::string> in_msg_preag_rows(const char* text, size_t length) {
    constexpr size_t kSearchEnd = 27995;  // the last position the field may start at
    constexpr size_t kFieldMax = 1750;
    constexpr size_t kRowMax = 70;
    long start = -1;
    // Starts at 2 because the line start test looks at the two characters before the tag.
    for (size_t at = 2; at + 4 <= length && at <= kSearchEnd; ++at) {
        const bool lineStart = (text[at - 2] == '\r' || text[at - 2] == '\n') && (text[at - 1] == '\r' || text[at - 1] == '\n');
        if (lineStart && std::memcmp(text + at, ":79:", 4) == 0) {
            start = static_cast<long>(at);
            break;
        }
    }
    if (start < 0) return {"*** No pre-agreement found in the MT960 message ***"};
    const size_t from = static_cast<size_t>(start) + 4;
    const long mark = in_msg_find(text + from, length - from, "-}", 2);
    // Up to the line end before the mark, or to the text's end without one.
    size_t end = length;
    if (mark >= 0) {
        end = from + static_cast<size_t>(mark);
        // Drops the two line end characters before the mark: ":79:HELLO", a line end and "-}" give
        // the one row "HELLO". A mark closer than that leaves an empty field, not an end before
        // its start.
        end = end >= from + 2 ? end - 2 : from;
    }
    if (end - from > kFieldMax) end = from + kFieldMax;
    std::vector<std::string> rows;
    std::string row;
    for (size_t at = from; at < end; ++at) {
        if (text[at] == '\r') {
            rows.push_back(row);
            row.clear();
            ++at;  // the line feed after it
            continue;
        }
        // Tested before a character is added, so a line of exactly 70 characters makes one row and
        // no empty one after it.
        if (row.size() == kRowMax) {
            rows.push_back(row);
            row.clear();
        }
        row += text[at];
    }
    if (row.compare(0, 5, ":91A:") != 0 && row.compare(0, 5, ":91a:") != 0) rows.push_back(row);
    return rows;
}

InMsgKeys in_msg_disc_keys(const char* text, size_t length) {
    constexpr int kMaxKeys = 6;
    constexpr size_t kKeyLength = 16;
    InMsgKeys keys;
    const long field = in_msg_find(text, length, ":91G:", 5);
    if (field < 0) {
        keys.reason = "No 91G";
        return keys;
    }
    size_t at = static_cast<size_t>(field) + 5;
    const long idd = in_msg_find(text + at, length - at, "IDD/", 4);
    if (idd < 0) {
        keys.reason = "No IDD";
        return keys;
    }
    const size_t first = at + static_cast<size_t>(idd);
    if (in_msg_find(text + first + 4, length - first - 4, "IDA/", 4) < 0) {
        keys.reason = "No IDA";
        return keys;
    }
    if (first + 4 < length && text[first + 4] == ' ') {
        keys.rows.push_back("*** All keys ***");
        return keys;
    }
    int counted = 0;
    for (at = first;;) {
        // Reached again only when another "IDD/" was found, so exactly six keys pass. The rows go
        // too, as a reason comes with no rows.
        if (counted == kMaxKeys) {
            keys.rows.clear();
            keys.reason = "More than 6 IDD";
            return keys;
        }
        const size_t value = at + 4;
        // Only a value that starts with 'B' is taken and counted; others are passed over.
        if (value < length && text[value] == 'B') {
            keys.rows.emplace_back(text + value, std::min(kKeyLength, length - value));
            ++counted;
        }
        // One character past the current tag, or the search would find the same tag again without
        // end.
        const long next = in_msg_find(text + at + 1, length - at - 1, "IDD/", 4);
        if (next < 0) break;
        at = at + 1 + static_cast<size_t>(next);
    }
    return keys;
}
