// A checker of FIN message texts for the tests, written from the public block
// and field rules: blocks in order, header lengths and characters, block 4 in
// one form (text form "{4:" CR LF fields CR LF "-}", or brace form "{4:{tag:
// value}...}"), tag syntax, field line lengths, mandatory fields of the user
// message types the tests send, and trailers. It answers with the problems it
// found, none for a message that a parser of the network would take.
#pragma once

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zibol::test::mt {

namespace detail {

inline bool all(const std::string& s, size_t at, size_t n, int (*is)(int)) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
        if (!is(static_cast<unsigned char>(s[i]))) return false;
    return true;
}
inline int isUpperOrDigit(int c) { return std::isupper(c) || std::isdigit(c); }
inline int isHex(int c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); }

// The SWIFT x character set of the text form: letters, digits, blank and
// / - ? : ( ) . , ' +.
inline bool xChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr(" /-?:().,'+", c) != nullptr);
}

// A 12-character LT or BIC address: BIC8, LT code, branch, no blank.
inline bool address(const std::string& s, size_t at) {
    return all(s, at, 4, [](int c) { return std::isupper(c) ? 1 : 0; }) && all(s, at + 4, 2, isUpperOrDigit) &&
           all(s, at + 6, 6, isUpperOrDigit);
}

// Lines of a value split at CR LF; a bare CR or LF is a problem.
inline bool splitLines(const std::string& v, std::vector<std::string>& lines) {
    lines.clear();
    size_t at = 0;
    while (true) {
        const size_t end = v.find("\r\n", at);
        const std::string line = v.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) return false;
        lines.push_back(line);
        if (end == std::string::npos) return true;
        at = end + 2;
    }
}

struct Format {
    int lines;   // at most
    int length;  // characters per line, at most
};

// The line formats of the text-form fields the system writes or the tests
// send; other tags (the CSM fields 91A to 91H among them) have no line limit.
inline const std::map<std::string, Format>& formats() {
    static const std::map<std::string, Format> f = {
        {"20", {1, 16}},  {"21", {1, 16}},  {"23B", {1, 4}},  {"32A", {1, 24}}, {"50A", {2, 35}},
        {"50F", {5, 35}}, {"50K", {5, 35}}, {"59", {5, 35}},  {"59A", {2, 35}}, {"59F", {5, 35}},
        {"70", {4, 35}},  {"71A", {1, 3}},  {"72", {6, 35}},  {"79", {35, 50}},
    };
    return f;
}

// The mandatory fields of the user message types (an option letter given
// as "a" stands for any).
inline const std::map<std::string, std::vector<std::string>>& mandatory() {
    static const std::map<std::string, std::vector<std::string>> m = {
        {"103", {"20", "23B", "32A", "50a", "59a", "71A"}},
        {"960", {"20", "91A"}},
        {"961", {"20", "91B"}},
        {"962", {"20", "91C"}},
        {"963", {"20", "91D"}},
        {"964", {"20", "79", "91E"}},
        {"965", {"20", "79", "91F"}},
        {"966", {"20", "91G"}},
        {"967", {"20", "91H"}},
        {"999", {"20", "79"}},
    };
    return m;
}

inline bool has(const std::vector<std::string>& tags, const std::string& want) {
    for (const std::string& t : tags) {
        if (t == want) return true;
        if (want.size() == 3 && want[2] == 'a' && t.size() >= 2 && t.compare(0, 2, want, 0, 2) == 0) return true;
    }
    return false;
}

}  // namespace detail

// The problems of the FIN message text t; empty when it follows the rules.
inline std::vector<std::string> check(const std::string& t) {
    using namespace detail;
    std::vector<std::string> p;
    auto bad = [&](const std::string& what) { p.push_back(what); };
    size_t at = 0;
    int last = 0;
    std::string type;
    char direction = 0;
    std::vector<std::string> tags;
    while (at < t.size()) {
        if (t[at] != '{' || at + 3 > t.size() || t[at + 2] != ':') {
            bad("text outside a block at " + std::to_string(at) + ": " + t.substr(at, 20));
            return p;
        }
        const char id = t[at + 1];
        const int order = id == 'S' ? 6 : id - '0';
        if (order < 1 || order > 6) {
            bad(std::string("unknown block ") + id);
            return p;
        }
        if (order <= last) bad(std::string("block ") + id + " out of order");
        last = order;
        const size_t start = at + 3;
        if (id == '1' || id == '2') {
            const size_t close = t.find('}', start);
            if (close == std::string::npos) {
                bad(std::string("block ") + id + " not closed");
                return p;
            }
            const std::string v = t.substr(start, close - start);
            if (id == '1') {
                // Application, service, LT address, then session and sequence
                // (the login and abort records carry fewer).
                const bool shape = v.size() >= 15 && std::strchr("FAL", v[0]) && all(v, 1, 2, ::isdigit) &&
                                   address(v, 3) && all(v, 15, v.size() - 15, ::isdigit);
                if (!shape || (v.size() != 15 && v.size() != 19 && v.size() != 25))
                    bad("basic header of length " + std::to_string(v.size()) + ": " + v);
                else if ((v.compare(1, 2, "01") == 0 || v.compare(1, 2, "21") == 0) && v.size() != 25)
                    bad("basic header of a message or acknowledgement without session and sequence: " + v);
            } else if (!v.empty() && v[0] == 'I') {
                direction = 'I';
                type = v.substr(1, 3);
                const bool shape = all(v, 1, 3, ::isdigit) && address(v, 4);
                const size_t n = v.size();
                bool tail = n == 16 || n == 17 || n == 18 || n == 21;
                if (tail && n >= 17) tail = std::strchr("SNU", v[16]) != nullptr;
                if (tail && n >= 18) tail = v[17] >= '1' && v[17] <= '3';
                if (tail && n == 21) tail = all(v, 18, 3, ::isdigit);
                if (!shape || !tail) bad("input application header of length " + std::to_string(n) + ": " + v);
            } else if (!v.empty() && v[0] == 'O') {
                direction = 'O';
                type = v.substr(1, 3);
                const bool shape = all(v, 1, 7, ::isdigit) && all(v, 8, 6, ::isdigit) && address(v, 14) &&
                                   all(v, 26, 10, ::isdigit) && all(v, 36, 10, ::isdigit);
                if (!shape || (v.size() != 46 && !(v.size() == 47 && std::strchr("SNU", v[46]))))
                    bad("output application header of length " + std::to_string(v.size()) + ": " + v);
            } else {
                bad("application header neither input nor output: " + v);
            }
            at = close + 1;
            continue;
        }
        if (id == '4' && t.compare(start, 2, "\r\n") == 0) {
            // Text form: fields ":tag:" starting lines, then CR LF "-}".
            const size_t end = t.find("\r\n-}", start);
            if (end == std::string::npos) {
                bad("text block without its CR LF -} end");
                return p;
            }
            const std::string body = t.substr(start + 2, end - start - 2);
            if (body.find('{') != std::string::npos || body.find('}') != std::string::npos)
                bad("a brace inside the text block: the two forms are mixed");
            std::vector<std::string> lines;
            if (!splitLines(body, lines)) bad("a bare CR or LF in the text block");
            std::string tag;
            std::vector<std::string> value;
            auto field = [&]() {
                if (tag.empty()) return;
                tags.push_back(tag);
                auto f = formats().find(tag);
                if (f != formats().end()) {
                    if (static_cast<int>(value.size()) > f->second.lines)
                        bad(":" + tag + ": has " + std::to_string(value.size()) + " lines");
                    for (const std::string& l : value)
                        if (static_cast<int>(l.size()) > f->second.length)
                            bad(":" + tag + ": has a line of " + std::to_string(l.size()) + ": " + l);
                }
            };
            for (const std::string& l : lines) {
                if (l.size() >= 4 && l[0] == ':') {
                    const size_t colon = l.find(':', 1);
                    const std::string candidate = colon == std::string::npos ? "" : l.substr(1, colon - 1);
                    const bool syntax = (candidate.size() == 2 || candidate.size() == 3) && all(candidate, 0, 2, ::isdigit) &&
                                        (candidate.size() == 2 || std::isupper(static_cast<unsigned char>(candidate[2])));
                    if (syntax) {
                        field();
                        tag = candidate;
                        value.assign(1, l.substr(colon + 1));
                        continue;
                    }
                    bad("a line that starts as a tag but is none: " + l);
                }
                if (tag.empty()) {
                    bad("text before the first field: " + l);
                    continue;
                }
                value.push_back(l);
            }
            field();
            for (const std::string& l : lines)
                for (char c : l)
                    if (!xChar(c)) {
                        bad(std::string("character outside the x set in: ") + l);
                        break;
                    }
            // A tag glued into a value: a field that should have started a line.
            for (const std::string& l : lines)
                for (size_t i = 1; i + 4 < l.size(); ++i)
                    if (l[i] == ':' && std::isdigit(static_cast<unsigned char>(l[i + 1])) &&
                        std::isdigit(static_cast<unsigned char>(l[i + 2])) &&
                        (l[i + 3] == ':' || (std::isupper(static_cast<unsigned char>(l[i + 3])) && l[i + 4] == ':'))) {
                        bad("a tag inside a line: " + l);
                        break;
                    }
            at = end + 4;
            continue;
        }
        // Brace form (blocks 3, 4, 5 and S): "{tag:value}" fields, then "}".
        size_t i = start;
        while (i < t.size() && t[i] == '{') {
            const size_t colon = t.find(':', i);
            const size_t close = t.find('}', i);
            if (colon == std::string::npos || close == std::string::npos || colon > close) {
                bad(std::string("field of block ") + id + " without its tag at " + std::to_string(i));
                return p;
            }
            const std::string tag = t.substr(i + 1, colon - i - 1);
            const std::string v = t.substr(colon + 1, close - colon - 1);
            if (v.find('{') != std::string::npos) bad(std::string("a field inside a field of block ") + id + ": " + tag);
            const bool numeric = (tag.size() == 3 && all(tag, 0, 3, ::isdigit)) || (id == '4' && tag.size() == 2 && all(tag, 0, 2, ::isdigit));
            const bool trailer = tag.size() == 3 && all(tag, 0, 3, [](int c) { return std::isupper(c) ? 1 : 0; });
            if (id == '5' || id == 'S') {
                if (!trailer) bad("trailer tag " + tag);
                if (tag == "CHK" && !(v.size() == 12 && all(v, 0, 12, isHex))) bad("CHK trailer " + v);
                if ((tag == "MAC" || tag == "PAC") && !(v.size() == 8 && all(v, 0, 8, isHex))) bad(tag + " trailer " + v);
                if (tag == "TNG" && !v.empty()) bad("TNG trailer with a value");
                if (tag == "PDE" && !v.empty() && v.size() != 38) bad("PDE trailer of length " + std::to_string(v.size()));
            } else {
                if (!numeric) bad(std::string("tag ") + tag + " in block " + id);
                if (id == '4') tags.push_back(tag);
            }
            std::vector<std::string> lines;
            if (!splitLines(v, lines)) bad(std::string("a bare CR or LF in field ") + tag);
            for (char c : v)
                if (c != '\r' && c != '\n' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)) {
                    bad("a character that is not printable in field " + tag);
                    break;
                }
            i = close + 1;
        }
        if (i >= t.size() || t[i] != '}') {
            bad(std::string("block ") + id + " not closed after its fields: " + t.substr(i, 20));
            return p;
        }
        at = i + 1;
    }
    if (last == 0) bad("no block");
    if (direction == 'I' || direction == 'O') {
        auto m = mandatory().find(type);
        if (m != mandatory().end())
            for (const std::string& want : m->second)
                if (!has(tags, want)) bad("MT " + type + " without its field " + want);
    }
    return p;
}

// The problems as one text, for a test's failure message.
inline std::string problems(const std::string& t) {
    std::string out;
    for (const std::string& s : check(t)) out += s + "\n";
    return out.empty() ? out : out + "in: " + t;
}

}  // namespace zibol::test::mt
