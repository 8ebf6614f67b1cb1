// The message-type tree: the parser of UFM's text form and its free function.
// The text comes from another process, so every read is bounded by the given
// length and a malformed text gives no tree at all.
#include <cstdlib>
#include <cstring>
#include <new>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcalists.h"

namespace {

struct Reader {
    const char* text;
    size_t length;
    size_t pos = 0;

    bool atEnd() const { return pos >= length; }
    char peek() const { return atEnd() ? '\0' : text[pos]; }

    // Reads a name of 1 to 8 characters up to one of `stops` (not consumed).
    bool name(const char* stops, char (&out)[9]) {
        size_t n = 0;
        while (!atEnd() && !std::strchr(stops, text[pos]) && text[pos] != '(' && text[pos] != ')' &&
               text[pos] != ' ') {
            if (n == 8) return false;
            out[n++] = text[pos++];
        }
        out[n] = '\0';
        return n > 0 && !atEnd() && std::strchr(stops, text[pos]);
    }
};

template <typename T>
T* newEntry() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

void freeTypes(McaTypeEntry* type) {
    while (type) {
        McaTypeEntry* next = type->next;
        std::free(type);
        type = next;
    }
}

void freeCategories(McaCategoryEntry* cat) {
    while (cat) {
        McaCategoryEntry* next = cat->next;
        freeTypes(cat->types);
        std::free(cat);
        cat = next;
    }
}

// One category after its name: type names separated by blanks, then ")".
bool parseTypes(Reader& r, McaCategoryEntry* cat) {
    McaTypeEntry** tail = &cat->types;
    while (true) {
        while (r.peek() == ' ') ++r.pos;
        if (r.atEnd()) return false;
        if (r.peek() == ')') {
            ++r.pos;
            return true;
        }
        McaTypeEntry* type = newEntry<McaTypeEntry>();
        if (!type) return false;
        *tail = type;
        tail = &type->next;
        if (!r.name(" )", type->name)) return false;
    }
}

}  // namespace

void mcaFreeTypeTree(McaApplEntry* pAppl) {
    while (pAppl) {
        McaApplEntry* next = pAppl->next;
        freeCategories(pAppl->categories);
        std::free(pAppl);
        pAppl = next;
    }
}

int32_t mcaParseMessageTypes(const char* text, size_t length, McaApplEntry** root) {
    *root = nullptr;
    if (!text) return MCA_RC_OK;
    Reader r{text, strnlen(text, length)};
    McaApplEntry** applTail = root;
    bool ok = true;
    while (ok && !r.atEnd()) {
        McaApplEntry* appl = newEntry<McaApplEntry>();
        if (!appl) {
            ok = false;
            break;
        }
        *applTail = appl;
        applTail = &appl->next;
        if (!r.name("(", appl->name)) {
            ok = false;
            break;
        }
        ++r.pos;
        // Categories until the ")" that ends the application; an application
        // without categories is not a form UFM writes.
        McaCategoryEntry** catTail = &appl->categories;
        do {
            McaCategoryEntry* cat = newEntry<McaCategoryEntry>();
            if (!cat) {
                ok = false;
                break;
            }
            *catTail = cat;
            catTail = &cat->next;
            if (!r.name("(", cat->name)) {
                ok = false;
                break;
            }
            ++r.pos;
            if (!parseTypes(r, cat)) {
                ok = false;
                break;
            }
        } while (!r.atEnd() && r.peek() != ')');
        if (!ok) break;
        if (r.peek() != ')') {
            ok = false;
            break;
        }
        ++r.pos;
    }
    if (!ok) {
        mcaFreeTypeTree(*root);
        *root = nullptr;
        return MCA_RC_FAILED;
    }
    return MCA_RC_OK;
}
