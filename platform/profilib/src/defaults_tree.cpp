// Queries and changes of the defaults tree by key paths, and the value arrays
// through which callers pass texts in and out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "defstate.h"
#include "profilib/defaults.h"

namespace profilib {
namespace {

// The block of a value array: its header, then the slot pointers and a null
// pointer. The caller holds the address of the first slot pointer. The mark
// tells an array of ours from one a caller put together.
constexpr uint32_t ARRAY_MARK = 0x41525851;  // "QRXA"
struct ArrayBlock {
    uint16_t count;
    uint16_t length;
    uint32_t mark;
    char* slots[1];
};

ArrayBlock* blockOf(char** array) {
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(array) - offsetof(ArrayBlock, slots));
}

// Where a lookup ended: the list holding the entry and the entry itself.
struct Found {
    std::list<DefEntry>* list = nullptr;
    std::list<DefEntry>::iterator entry;
};

// Looks path up in list, level by level (split at the first comma). 0 with
// the entry, or the reason: 805 empty list or below a value, 804 not found,
// 806 into a key without entries.
int lookup(std::list<DefEntry>& list, const std::string& path, Found* found) {
    size_t comma = path.find(',');
    std::string name = path.substr(0, comma);
    if (list.empty()) return QRXRC_EMPTY_LIST;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->text != name) continue;
        if (comma == std::string::npos) {
            found->list = &list;
            found->entry = it;
            return 0;
        }
        if (it->kind == DEF_KIND_VALUE) return QRXRC_EMPTY_LIST;
        if (it->entries.empty()) return QRXRC_NO_ENTRIES;
        return lookup(it->entries, path.substr(comma + 1), found);
    }
    return QRXRC_NOT_FOUND;
}

// The entry list named by path (the top level for ""), or null with the reason.
std::list<DefEntry>* listOf(const char* path, int* reason) {
    DefaultsState& s = defaultsState();
    if (!s.tree) {
        *reason = QRXRC_NO_TREE;
        return nullptr;
    }
    if (!path || !*path) return &s.tree->entries;
    Found found;
    if (int rc = lookup(s.tree->entries, path, &found)) {
        *reason = rc;
        return nullptr;
    }
    return &found.entry->entries;
}

// The texts of array up to the first null pointer or empty text.
std::vector<std::string> textsOf(char** array) {
    std::vector<std::string> texts;
    for (char** p = array; p && *p && **p; ++p) texts.emplace_back(*p);
    return texts;
}

std::string arrayText(const DefEntry& e) { return e.kind == DEF_KIND_KEY ? "@" + e.text : e.text; }

}  // namespace
}  // namespace profilib

using namespace profilib;

char** QRXRCNewPtrArray(unsigned short count, unsigned short length) {
    qrxrc_reason = 0;
    size_t bytes = offsetof(ArrayBlock, slots) + (static_cast<size_t>(count) + 1) * sizeof(char*);
    auto* block = static_cast<ArrayBlock*>(std::calloc(1, bytes));
    if (!block) {
        qrxrc_reason = QRXRC_NO_MEMORY;
        return nullptr;
    }
    block->count = count;
    block->length = length;
    block->mark = ARRAY_MARK;
    for (unsigned i = 0; i < count; ++i) {
        block->slots[i] = static_cast<char*>(std::calloc(1, static_cast<size_t>(length) + 1));
        if (!block->slots[i]) {
            for (unsigned j = 0; j < i; ++j) std::free(block->slots[j]);
            std::free(block);
            qrxrc_reason = QRXRC_NO_MEMORY;
            return nullptr;
        }
    }
    return block->slots;
}

void QRXRCFreePtrArray(char** array) {
    if (!array) return;
    ArrayBlock* block = blockOf(array);
    for (unsigned i = 0; i < block->count; ++i) std::free(block->slots[i]);
    std::free(block);
}

unsigned short QRXRCGetDefaultDimensions(const char* path, unsigned short* count, unsigned short* length) {
    qrxrc_reason = 0;
    int reason = 0;
    std::list<DefEntry>* list = listOf(path, &reason);
    if (!list) {
        qrxrc_reason = reason;
        return 8;
    }
    DefaultsState& s = defaultsState();
    for (const DefEntry& e : *list) {
        size_t n = arrayText(e).size();
        if (n > s.maxLength) s.maxLength = static_cast<unsigned short>(n);
    }
    *count = static_cast<unsigned short>(list->size());
    *length = s.maxLength;
    return 0;
}

unsigned short QRXRCGetDefault(const char* path, char** array) {
    qrxrc_reason = 0;
    int reason = 0;
    std::list<DefEntry>* list = listOf(path, &reason);
    if (!list) {
        qrxrc_reason = reason;
        return 0;
    }
    // An array of ours bounds every copy by its slot length.
    size_t width = array && blockOf(array)->mark == ARRAY_MARK ? blockOf(array)->length : SIZE_MAX;
    unsigned short copied = 0;
    for (const DefEntry& e : *list) {
        if (!array || !array[copied]) {
            qrxrc_reason = QRXRC_ARRAY_SHORT;
            break;
        }
        std::string text = arrayText(e);
        size_t n = std::min(text.size(), width);
        std::memcpy(array[copied], text.data(), n);
        array[copied][n] = '\0';
        ++copied;
    }
    return copied;
}

unsigned short QRXRCAddDefault(const char* path, char** array) {
    qrxrc_reason = 0;
    int reason = 0;
    std::list<DefEntry>* list = listOf(path, &reason);
    if (!list) {
        qrxrc_reason = reason;
        return 8;
    }
    std::vector<std::string> texts = textsOf(array);
    if (texts.empty()) return 0;
    if (!list->empty()) {
        Found found;
        if (lookup(*list, texts[0].substr(1), &found) != QRXRC_NOT_FOUND) {
            qrxrc_reason = QRXRC_EXISTS;
            return 8;
        }
    }
    try {
        if (texts[0][0] == '@') {
            DefEntry key;
            key.kind = DEF_KIND_KEY;
            key.text = texts[0].substr(1);
            for (size_t i = 1; i < texts.size(); ++i) key.entries.push_back(DefEntry{DEF_KIND_VALUE, texts[i], {}});
            list->push_back(std::move(key));
        } else {
            for (const std::string& t : texts) list->push_back(DefEntry{DEF_KIND_VALUE, t, {}});
        }
    } catch (const std::bad_alloc&) {
        qrxrc_reason = QRXRC_NO_MEMORY;
        return 8;
    }
    return 0;
}

unsigned short QRXRCRmvDefault(const char* path, char** array) {
    qrxrc_reason = 0;
    DefaultsState& s = defaultsState();
    if (!s.tree) {
        qrxrc_reason = QRXRC_NO_TREE;
        return 8;
    }
    Found found;
    if (int rc = lookup(s.tree->entries, path ? path : "", &found)) {
        qrxrc_reason = rc;
        return 8;
    }
    if (!array) {
        found.list->erase(found.entry);
        return 0;
    }
    unsigned short result = 0;
    std::list<DefEntry>& entries = found.entry->entries;
    for (const std::string& text : textsOf(array)) {
        result = 8;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->text == text) {
                entries.erase(it);
                result = 0;
                break;
            }
        }
        if (result) qrxrc_reason = QRXRC_NOT_FOUND;
    }
    return result;
}

unsigned short QRXRCUpdDefault(const char* path, char** array) {
    unsigned short count = 0, length = 0;
    if (unsigned short rc = QRXRCGetDefaultDimensions(path, &count, &length)) return rc;
    char** current = QRXRCNewPtrArray(count, length);
    if (!current) {
        qrxrc_reason = QRXRC_NO_MEMORY;
        return 8;
    }
    QRXRCGetDefault(path, current);
    if (qrxrc_reason) {
        QRXRCFreePtrArray(current);
        return 8;
    }
    if (unsigned short rc = QRXRCRmvDefault(path, current)) {
        QRXRCFreePtrArray(current);
        return rc;
    }
    unsigned short rc = QRXRCAddDefault(path, array);
    QRXRCFreePtrArray(current);
    return rc;
}
