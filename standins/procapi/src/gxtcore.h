// The parts of the message processing library that read outside input: the
// rule table text, the message text of a FIN message, and the layout of the
// working storage that holds the rules. No state, no locks: the entries in
// procapi.cpp put them together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Working storage, at the start of the segment. Offsets are counted from the
// start of the storage; nothing in it is an address.
constexpr char GXT_STORAGE_MAGIC[8] = "GXTSTOR";
enum : uint32_t { GXT_STATE_EMPTY = 0, GXT_STATE_READY = 1, GXT_STATE_ENDED = 2 };
enum : size_t {
    GXT_TAG_SIZE = 8,
    GXT_NAME_SIZE = 64,
    GXT_TYPE_SIZE = 4,
    GXT_RULE_TAGS = 32,
    GXT_SEMAPHORE_SIZE = 128,
    GXT_FILE_SIZE = 256,
    GXT_MAX_ENTRIES = 4096,
};

struct GxtStorageHeader {
    char magic[8];
    uint32_t size;   // bytes of the whole storage
    uint32_t state;  // GXT_STATE_...
    char semaphore[GXT_SEMAPHORE_SIZE];  // object name of the guarding semaphore
    char tableFile[GXT_FILE_SIZE];       // the rule table file it was loaded from
    uint32_t fieldCount;
    uint32_t fieldOffset;  // GxtFieldEntry[fieldCount]
    uint32_t ruleCount;
    uint32_t ruleOffset;   // GxtRuleEntry[ruleCount]
};
struct GxtFieldEntry {
    char tag[GXT_TAG_SIZE];    // "20", "32A"; zero-terminated
    char name[GXT_NAME_SIZE];  // zero-terminated
};
struct GxtRuleEntry {
    char messageType[GXT_TYPE_SIZE];  // three digits
    uint32_t tagCount;
    char tags[GXT_RULE_TAGS][GXT_TAG_SIZE];  // the mandatory fields
};
static_assert(sizeof(GxtStorageHeader) == 416);
static_assert(sizeof(GxtFieldEntry) == 72);
static_assert(sizeof(GxtRuleEntry) == 264);

struct GxtRules {
    std::vector<GxtFieldEntry> fields;
    std::vector<GxtRuleEntry> rules;
};

// Reads a rule table text; false with the line and reason in why for a line
// it does not understand, a value too long for its entry, a field or message
// type named a second time, or too many entries.
bool GxtParseRules(std::string_view text, GxtRules* rules, std::string* why);
// Bytes of the storage that holds rules.
uint32_t GxtStorageSize(const GxtRules& rules);
// Writes rules into storage (GxtStorageSize bytes), state ready.
void GxtWriteStorage(const GxtRules& rules, void* storage, const char* semaphore, const char* tableFile);
// The storage's header when storage of size bytes is a sound one (magic, size,
// tables inside it), else null.
const GxtStorageHeader* GxtCheckStorage(const void* storage, size_t size);
// The field name of tag, or "" when the rules do not name it.
std::string GxtFieldName(const void* storage, std::string_view tag);
// The mandatory fields of a message type (empty when it has no rule).
std::vector<std::string> GxtMandatoryTags(const void* storage, std::string_view messageType);

// A FIN message taken apart: its blocks in order, the message type of its
// application header, the fields of its text block.
struct GxtFinField {
    std::string tag;
    std::string value;  // lines joined with CR LF
};
struct GxtFinMessage {
    std::vector<std::pair<std::string, std::string>> blocks;  // block id, content
    std::string messageType;
    std::vector<GxtFinField> fields;
    std::vector<std::string> warnings;
};
// Maps text: false with the reason in why when it cannot be mapped (it does
// not begin with "{1:", or a block is not closed). Odd but readable parts
// become warnings.
bool GxtParseFin(std::string_view text, GxtFinMessage* message, std::string* why);

// The violations of message against the mandatory fields of its type, one line
// each, separated by CR LF; empty when there is none.
std::string GxtCheckFin(const void* storage, const GxtFinMessage& message);
// The formatted view: queue and creation time, the blocks, each field of the
// text block on its own line with its field name from the rules.
std::string GxtPrintFin(const void* storage, const GxtFinMessage& message, const char* queue,
                        const char* createTime, const char* warnings);
