// Rule tables, the working storage layout and FIN messages of the message
// processing library. Every input here comes from outside (an operator's rule
// file, a message text from a queue): each length is checked before a copy.
#include "gxtcore.h"

#include <cstring>
#include <sstream>

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The next blank-separated word of s, removed from it.
std::string_view word(std::string_view& s) {
    s = trim(s);
    size_t end = s.find_first_of(" \t");
    std::string_view w = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    return w;
}

template <size_t N>
bool put(char (&field)[N], std::string_view value) {
    if (value.empty() || value.size() >= N) return false;
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), value.size());
    return true;
}

template <size_t N>
std::string_view text(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

bool isType(std::string_view t) {
    return t.size() == 3 && t.find_first_not_of("0123456789") == std::string_view::npos;
}

const GxtStorageHeader* header(const void* storage) { return static_cast<const GxtStorageHeader*>(storage); }

template <typename Entry>
const Entry* table(const void* storage, uint32_t offset) {
    return reinterpret_cast<const Entry*>(static_cast<const char*>(storage) + offset);
}

}  // namespace

bool GxtParseRules(std::string_view all, GxtRules* rules, std::string* why) {
    rules->fields.clear();
    rules->rules.clear();
    int lineNo = 0;
    auto fail = [&](const char* reason) {
        *why = "line " + std::to_string(lineNo) + ": " + reason;
        return false;
    };
    while (!all.empty()) {
        ++lineNo;
        size_t nl = all.find('\n');
        std::string_view line = all.substr(0, nl);
        all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
        if (line.find('\0') != std::string_view::npos) return fail("a zero byte");
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        std::string_view kind = word(line);
        if (rules->fields.size() + rules->rules.size() >= GXT_MAX_ENTRIES) return fail("too many entries");
        if (kind == "FIELD") {
            GxtFieldEntry e{};
            if (!put(e.tag, word(line))) return fail("FIELD needs a tag of 1 to 7 characters");
            if (!put(e.name, trim(line))) return fail("FIELD needs a name of 1 to 63 characters");
            // A second entry would never be found: the first one answers.
            for (const GxtFieldEntry& f : rules->fields)
                if (text(f.tag) == text(e.tag)) return fail("the field is named twice");
            rules->fields.push_back(e);
        } else if (kind == "MANDATORY") {
            GxtRuleEntry e{};
            std::string_view type = word(line);
            if (!isType(type) || !put(e.messageType, type)) return fail("MANDATORY needs a message type of 3 digits");
            for (std::string_view tag = word(line); !tag.empty(); tag = word(line)) {
                if (e.tagCount >= GXT_RULE_TAGS) return fail("more than 32 mandatory fields");
                if (!put(e.tags[e.tagCount], tag)) return fail("a tag of 1 to 7 characters expected");
                ++e.tagCount;
            }
            if (e.tagCount == 0) return fail("MANDATORY names no field");
            for (const GxtRuleEntry& r : rules->rules)
                if (text(r.messageType) == text(e.messageType)) return fail("the message type has rules already");
            rules->rules.push_back(e);
        } else {
            return fail("FIELD or MANDATORY expected");
        }
    }
    return true;
}

uint32_t GxtStorageSize(const GxtRules& rules) {
    return static_cast<uint32_t>(sizeof(GxtStorageHeader) + rules.fields.size() * sizeof(GxtFieldEntry) +
                                 rules.rules.size() * sizeof(GxtRuleEntry));
}

void GxtWriteStorage(const GxtRules& rules, void* storage, const char* semaphore, const char* tableFile) {
    const uint32_t size = GxtStorageSize(rules);
    std::memset(storage, 0, size);
    auto* h = static_cast<GxtStorageHeader*>(storage);
    std::memcpy(h->magic, GXT_STORAGE_MAGIC, sizeof h->magic);
    h->size = size;
    std::strncpy(h->semaphore, semaphore ? semaphore : "", sizeof h->semaphore - 1);
    std::strncpy(h->tableFile, tableFile ? tableFile : "", sizeof h->tableFile - 1);
    h->fieldCount = static_cast<uint32_t>(rules.fields.size());
    h->fieldOffset = sizeof(GxtStorageHeader);
    h->ruleCount = static_cast<uint32_t>(rules.rules.size());
    h->ruleOffset = h->fieldOffset + h->fieldCount * static_cast<uint32_t>(sizeof(GxtFieldEntry));
    char* base = static_cast<char*>(storage);
    if (h->fieldCount) std::memcpy(base + h->fieldOffset, rules.fields.data(), h->fieldCount * sizeof(GxtFieldEntry));
    if (h->ruleCount) std::memcpy(base + h->ruleOffset, rules.rules.data(), h->ruleCount * sizeof(GxtRuleEntry));
    h->state = GXT_STATE_READY;
}

const GxtStorageHeader* GxtCheckStorage(const void* storage, size_t size) {
    if (!storage || size < sizeof(GxtStorageHeader)) return nullptr;
    const GxtStorageHeader* h = header(storage);
    if (std::memcmp(h->magic, GXT_STORAGE_MAGIC, sizeof h->magic) != 0 || h->size > size) return nullptr;
    const uint64_t fieldsEnd = h->fieldOffset + uint64_t{h->fieldCount} * sizeof(GxtFieldEntry);
    const uint64_t rulesEnd = h->ruleOffset + uint64_t{h->ruleCount} * sizeof(GxtRuleEntry);
    if (h->fieldOffset < sizeof(GxtStorageHeader) || fieldsEnd > h->size) return nullptr;
    if (h->ruleOffset < sizeof(GxtStorageHeader) || rulesEnd > h->size) return nullptr;
    return h;
}

std::string GxtFieldName(const void* storage, std::string_view tag) {
    const GxtStorageHeader* h = header(storage);
    const auto* fields = table<GxtFieldEntry>(storage, h->fieldOffset);
    for (uint32_t i = 0; i < h->fieldCount; ++i)
        if (text(fields[i].tag) == tag) return std::string(text(fields[i].name));
    return "";
}

std::vector<std::string> GxtMandatoryTags(const void* storage, std::string_view messageType) {
    const GxtStorageHeader* h = header(storage);
    const auto* rules = table<GxtRuleEntry>(storage, h->ruleOffset);
    std::vector<std::string> tags;
    for (uint32_t i = 0; i < h->ruleCount; ++i) {
        if (text(rules[i].messageType) != messageType) continue;
        const uint32_t n = rules[i].tagCount < GXT_RULE_TAGS ? rules[i].tagCount : static_cast<uint32_t>(GXT_RULE_TAGS);
        for (uint32_t t = 0; t < n; ++t) tags.emplace_back(text(rules[i].tags[t]));
        break;
    }
    return tags;
}

namespace {

// The fields of a text block: ":tag:value" lines, continuation lines, "-" at the end.
void parseTextBlock(std::string_view body, GxtFinMessage* m) {
    bool ended = false;
    while (!body.empty()) {
        size_t nl = body.find('\n');
        std::string_view line = body.substr(0, nl);
        body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (ended) {
            if (!line.empty()) m->warnings.push_back("text after the end of the text block");
            continue;
        }
        if (line == "-") {
            ended = true;
            continue;
        }
        size_t close = line.size() > 1 && line[0] == ':' ? line.find(':', 1) : std::string_view::npos;
        if (close != std::string_view::npos && close > 1) {
            m->fields.push_back({std::string(line.substr(1, close - 1)), std::string(line.substr(close + 1))});
        } else if (!m->fields.empty()) {
            m->fields.back().value.append("\r\n").append(line);
        } else if (!line.empty()) {
            m->warnings.push_back("text block line without a field tag");
        }
    }
    if (!ended) m->warnings.push_back("the text block does not end with \"-\"");
}

}  // namespace

bool GxtParseFin(std::string_view t, GxtFinMessage* m, std::string* why) {
    *m = GxtFinMessage{};
    if (t.substr(0, 3) != "{1:") {
        *why = "The text does not begin with the basic header block \"{1:\"; it cannot be mapped.";
        return false;
    }
    size_t at = 0;
    while (at < t.size()) {
        if (t[at] == '\r' || t[at] == '\n' || t[at] == ' ') {
            ++at;
            continue;
        }
        if (t[at] != '{') {
            m->warnings.push_back("text outside the blocks");
            break;
        }
        size_t colon = t.find(':', at + 1);
        if (colon == std::string_view::npos || colon - at - 1 == 0 || colon - at - 1 > 3) {
            *why = "A block has no block identifier.";
            return false;
        }
        std::string id(t.substr(at + 1, colon - at - 1));
        int depth = 1;
        size_t end = colon + 1;
        for (; end < t.size() && depth > 0; ++end) {
            if (t[end] == '{') ++depth;
            else if (t[end] == '}') --depth;
        }
        if (depth != 0) {
            *why = "Block " + id + " is not closed.";
            return false;
        }
        m->blocks.emplace_back(id, std::string(t.substr(colon + 1, end - 1 - (colon + 1))));
        at = end;
    }
    for (const auto& [id, body] : m->blocks) {
        if (id == "2") {
            if (body.size() >= 4 && (body[0] == 'I' || body[0] == 'O') && isType(std::string_view(body).substr(1, 3)))
                m->messageType = body.substr(1, 3);
            else
                m->warnings.push_back("the application header names no message type");
        } else if (id == "4") {
            parseTextBlock(body, m);
        }
    }
    if (m->messageType.empty() && m->warnings.empty()) m->warnings.push_back("no application header");
    return true;
}

std::string GxtCheckFin(const void* storage, const GxtFinMessage& m) {
    std::string out;
    for (const std::string& tag : GxtMandatoryTags(storage, m.messageType)) {
        bool present = false;
        for (const GxtFinField& f : m.fields) present = present || f.tag == tag;
        if (present) continue;
        if (!out.empty()) out += "\r\n";
        std::string name = GxtFieldName(storage, tag);
        out += "Mandatory field :" + tag + ":" + (name.empty() ? "" : " (" + name + ")") + " is missing in MT" +
               m.messageType;
    }
    return out;
}

std::string GxtPrintFin(const void* storage, const GxtFinMessage& m, const char* queue, const char* createTime,
                        const char* warnings) {
    std::ostringstream out;
    out << "Queue: " << (queue ? queue : "") << "    Created: " << (createTime ? createTime : "") << "\r\n";
    out << "Message type: " << (m.messageType.empty() ? "unknown" : "MT" + m.messageType) << "\r\n";
    for (const auto& [id, body] : m.blocks) {
        if (id != "4") {
            out << "Block " << id << ": " << body << "\r\n";
            continue;
        }
        out << "Block 4:\r\n";
        for (const GxtFinField& f : m.fields) {
            std::string name = GxtFieldName(storage, f.tag);
            out << "  :" << f.tag << ": " << (name.empty() ? "(unknown field)" : name) << "\r\n";
            std::string_view v = f.value;
            while (true) {
                size_t nl = v.find("\r\n");
                out << "        " << v.substr(0, nl) << "\r\n";
                if (nl == std::string_view::npos) break;
                v.remove_prefix(nl + 2);
            }
        }
    }
    if (warnings && *warnings) out << "Warnings: " << warnings << "\r\n";
    return out.str();
}
