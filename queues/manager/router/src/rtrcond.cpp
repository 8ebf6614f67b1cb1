// One routing rule against one message: the message parts a field may name, the
// data taken from them by fixed offset or by tags, and the compare with a literal
// or a constant. Every read stays inside the message part's area, whose size
// comes from the field widths of the buffer, never from the texts in it.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ctltabls/ctltabls.h"
#include "ctltabls/rtrtexts.h"
#include "qrouter/router.h"
#include "rtrintern.h"

namespace qrouter {

namespace {

constexpr const char* kNotFound = "NOT FOUND";
constexpr int kMaxPad = 28;  // blanks a text compare pads the shorter text with, at most

enum : uint16_t { OP_EQ = 1, OP_GT, OP_LT, OP_GE, OP_LE, OP_NE, OP_NOT_FOUND, OP_EMPTY };
enum : uint16_t { CONNECT_AND = 1, CONNECT_OR = 2 };

struct Area {
    const char* data;
    int size;
};

int textLength(const QMGTBUF& b) { return std::min<int>(b.length, QMGT_MAX_TEXT); }

// First position at or after from where needle lies wholly inside the area, or -1.
int find(const Area& a, int from, const std::string& needle) {
    if (from < 0) from = 0;
    int n = static_cast<int>(needle.size());
    for (int p = from; p + n <= a.size; ++p)
        if (std::memcmp(a.data + p, needle.data(), n) == 0) return p;
    return -1;
}

// Up to count characters from position start of the area, ending at a zero or at
// the area's end.
std::string copyFrom(const Area& a, int start, int count) {
    std::string out;
    if (start < 0 || start >= a.size) return out;
    for (int i = start; i < a.size && count > 0 && a.data[i] != '\0'; ++i, --count) out += a.data[i];
    return out;
}

// The leading number of a 6-character field that need not end with a zero: blanks,
// a sign, then digits, as atoi reads them.
int leadingNumber(const char* field) {
    std::string t = fieldText(field, 6);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    int v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
    return negative ? -v : v;
}

bool sameIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool digitsAndCommas(const std::string& t) {
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == ',')) return false;
    return true;
}

// A numeric text with commas as decimal points, read as the C library's atof reads
// it (a leading number; an empty text is 0), whatever the locale.
double numberOf(std::string t) {
    for (char& c : t)
        if (c == ',') c = '.';
    double v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

template <typename T>
bool apply(uint16_t op, const T& a, const T& b) {
    switch (op) {
        case OP_EQ: return a == b;
        case OP_GT: return a > b;
        case OP_LT: return a < b;
        case OP_GE: return a >= b;
        case OP_LE: return a <= b;
        case OP_NE: return a != b;
        default: return false;
    }
}

bool compare(uint16_t op, bool numeric, const std::string& data, const std::string& value) {
    if (op == OP_NOT_FOUND) return sameIgnoringCase(data, kNotFound);
    if (sameIgnoringCase(data, kNotFound)) return false;
    if (op == OP_EMPTY) return data.empty();
    if (numeric) return apply(op, numberOf(data), numberOf(value));
    // The shorter text is padded with blanks, by kMaxPad at most; std::string
    // compares its bytes as unsigned characters.
    std::string a = data, b = value;
    std::string& shorter = a.size() < b.size() ? a : b;
    size_t longer = a.size() < b.size() ? b.size() : a.size();
    shorter.append(std::min(longer - shorter.size(), static_cast<size_t>(kMaxPad)), ' ');
    return apply(op, a.compare(b), 0);
}

}  // namespace

std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

const char* connectorText(uint16_t connector) {
    if (connector == CONNECT_AND) return " AND..\r\n";
    if (connector == CONNECT_OR) return " OR.. \r\n";
    return ".\r\n";
}

// What one condition shows in the trace.
struct RuleEvaluator::Condition {
    std::string name, data, opText, written, used;
};

// 1 true, 0 false, 99 not defined, or minus a router code.
int RuleEvaluator::condition(const BTRouteCond& cond, Condition& c) {
    c.name = fieldText(cond.name, sizeof cond.name - 1);
    c.written = fieldText(cond.value, sizeof cond.value);
    c.opText = rtrOperatorText(cond.op);
    if (c.name.empty()) return 99;

    BTNameRec field;
    RCODES rc;
    uint16_t r = BTAccess(TID_NAMES, &field, BT_KEY_NAME, c.name.c_str(), &rc);
    if (r == BT_WARNING || (r == BT_OK && field.kind != BT_NAME_FIELD)) return -ROUTER_RC_UNDEFINED_FIELD;
    if (r != BT_OK) return -ROUTER_RC_FIELD_UNREADABLE;
    const auto& def = field.u.field;

    // The message part: an area of the buffer and the size that bounds every search.
    const QMGTBUF& b = buffer_;
    std::string part = fieldText(def.part, sizeof def.part);
    char netw[8];
    static const char kNoSwiftText[100] = {};
    Area area{nullptr, 0};
    struct Part {
        const char* name;
        const char* data;
        int size;
    } const parts[] = {
        {"MESSAGE BUFFER", b.text, textLength(b)},
        {"MRN FIELD", b.mrn, sizeof b.mrn},
        {"MSGOK FIELD", b.ok, sizeof b.ok},
        {"MSGACK FIELD", b.ack, sizeof b.ack},
        {"MSGROUTE FIELD", b.route, sizeof b.route},
        {"MSGCOMM FIELD", b.comment, sizeof b.comment},
        {"MSGUSER FIELD", b.sent, 8},
        {"MSGTRUSR FIELD", b.truid, sizeof b.truid},
        {"MSGTXT1 FIELD", b.txt1, sizeof b.txt1},
        {"MSGTXT2 FIELD", b.txt2, sizeof b.txt2},
        {"MSGTXT3 FIELD", b.txt3, sizeof b.txt3},
        {"MSGTXT4 FIELD", b.txt4, sizeof b.txt4},
        {"MSGTXT5 FIELD", b.txt5, sizeof b.txt5},
    };
    for (const Part& p : parts)
        if (part == p.name) area = Area{p.data, p.size};
    if (part == "MSGNETID FIELD") {
        int16_t value;
        std::memcpy(&value, &b.netw, sizeof value);
        area = Area{netw, std::snprintf(netw, sizeof netw, "%d", value)};
    } else if (part == "SWIFT TEXT") {
        Area text{b.text, textLength(b)};
        int at = find(text, 0, "{4:");
        area = at < 0 ? Area{kNoSwiftText, sizeof kNoSwiftText} : Area{b.text + at, text.size - at};
    }
    if (!area.data) return -ROUTER_RC_UNKNOWN_PART;

    if (c.opText.empty()) return 99;
    const bool presence = cond.op == OP_NOT_FOUND || cond.op == OP_EMPTY;

    // The value: a literal without its double quotes, or a constant's value
    // without its delimiters.
    if (!c.written.empty() && c.written[0] == '"') {
        for (char ch : c.written)
            if (ch != '"') c.used += ch;
    } else if (!presence) {
        BTNameRec constant;
        r = BTAccess(TID_NAMES, &constant, BT_KEY_NAME, c.written.c_str(), &rc);
        if (c.written.empty() || r != BT_OK || constant.kind != BT_NAME_CONSTANT) return -ROUTER_RC_UNDEFINED_VALUE;
        std::string v = fieldText(constant.u.constant.value, sizeof constant.u.constant.value);
        if (v.size() >= 2) c.used = v.substr(1, v.size() - 2);
    }
    if (c.used.empty() && !presence) return 99;

    // The data.
    const int offset = leadingNumber(def.offset);
    int length = leadingNumber(def.length);
    if (def.scanFlag != 0) {
        c.data = offset < 0 ? std::string() : copyFrom(area, offset, std::min(length, int(ROUTER_MAX_DATA)));
    } else {
        std::string startTag = fieldText(def.startTag, sizeof def.startTag);
        std::string endTag = fieldText(def.endTag, sizeof def.endTag);
        int at = find(area, 0, startTag);
        if (at < 0) {
            c.data = kNotFound;
        } else {
            const int behindTag = at + static_cast<int>(startTag.size());
            const int start = behindTag + offset;
            bool take = true;
            if (!endTag.empty()) {
                int end = find(area, behindTag, endTag);
                if (end < 0) {
                    c.data = kNotFound;
                    take = false;
                } else if (start > end) {
                    return -ROUTER_RC_START_AFTER_END;
                } else if (length == 0) {
                    length = end - start;
                } else if (start + length <= end) {
                    return -ROUTER_RC_SHORT_OF_END_TAG;
                }
            } else if (length == 0) {
                take = false;
            }
            if (take) {
                if (start + length >= area.size) {
                    size_t crlf = copyFrom(area, start, ROUTER_MAX_DATA).find("\r\n");
                    if (crlf != std::string::npos) length = static_cast<int>(crlf);
                    if (start + length >= area.size) return -ROUTER_RC_VALUE_PAST_END;
                }
                c.data = copyFrom(area, start, std::min(length, int(ROUTER_MAX_DATA)));
            }
        }
    }
    size_t lineEnd = c.data.find_first_of("\r\n");
    if (lineEnd != std::string::npos) c.data.erase(lineEnd);

    const bool numeric = def.dataType == 'N';
    if (numeric) {
        if (!sameIgnoringCase(c.data, kNotFound) && !digitsAndCommas(c.data)) return -ROUTER_RC_DATA_NOT_NUMERIC;
        if (!digitsAndCommas(c.used)) return -ROUTER_RC_VALUE_NOT_NUMERIC;
    }
    bool holds = compare(cond.op, numeric, c.data, c.used);
    trace_.add("          %s[%s]%s%s[%s]", c.name.c_str(), c.data.c_str(), c.opText.c_str(), c.written.c_str(),
               c.used.c_str());
    trace_.add("%s", connectorText(cond.connector));
    return holds ? 1 : 0;
}

// The connector of condition 1 makes the rule an OR rule (2) or an AND rule.
int RuleEvaluator::rule(const BTRouteRec& record) {
    const bool orRule = record.cond[0].connector == CONNECT_OR;
    for (const BTRouteCond& cond : record.cond) {
        Condition c;
        int result = condition(cond, c);
        if (result < 0) {
            trace_.add("Error:    %s[%s]%s%s[%s]", c.name.c_str(), c.data.c_str(), c.opText.c_str(), c.written.c_str(),
                       c.used.c_str());
            trace_.add("%s", connectorText(cond.connector));
            return result;
        }
        if (orRule) {
            if (result == 1) return 1;
        } else {
            if (result == 0) return 0;
            if (result == 99) return 1;
        }
    }
    return orRule ? 0 : 1;
}

}  // namespace qrouter
