// Whether a template's message type is one of the signed-on user's message
// types: the first type name of the user's category is a pattern of digits,
// "?" (one character) and "*" (any characters); any other type name of the
// category must equal the type.
#include <cstring>
#include <string>

#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcalists.h"
#include "mcalog.h"

namespace {

// Pattern and text are cut to 11 characters, as the fields they come from.
constexpr size_t kMatchWidth = 11;

bool like(const std::string& pattern, const std::string& text) {
    if (pattern == text) return true;
    if (pattern.empty()) return false;
    const char first = pattern[0];
    if (first >= '0' && first <= '9')
        return !text.empty() && text[0] == first && like(pattern.substr(1), text.substr(1));
    if (first == '?') return !text.empty() && like(pattern.substr(1), text.substr(1));
    if (first == '*') {
        if (pattern.size() == 1) return true;
        for (size_t from = 0; from <= text.size(); ++from)
            if (like(pattern.substr(1), text.substr(from))) return true;
        return false;
    }
    mca::trace("fncTptIsLike", "Invalid character in string: %s", pattern.c_str());
    return false;
}

std::string cut(const char* s) { return s ? std::string(s, strnlen(s, kMatchWidth)) : std::string(); }

}  // namespace

int32_t fncTptIsLike(const char* pattern, const char* text) { return like(cut(pattern), cut(text)) ? 1 : 0; }

int32_t CheckMsgType(const char* application, const char* category, const char* type) {
    McaApplEntry* root = nullptr;
    if (MCAQueryMessageTypeList(&root) != 0) {
        MCAFreeMessageTypeList(root);
        return 0;
    }
    int32_t accepted = 0;
    for (const McaApplEntry* a = root; a && !accepted; a = a->next) {
        if (std::strncmp(a->name, application ? application : "", sizeof a->name) != 0) continue;
        for (const McaCategoryEntry* c = a->categories; c && !accepted; c = c->next) {
            if (std::strncmp(c->name, category ? category : "", sizeof c->name) != 0) continue;
            if (c->types && fncTptIsLike(c->types->name, type)) accepted = 1;
            for (const McaTypeEntry* t = c->types; t && !accepted; t = t->next)
                if (std::strncmp(t->name, type ? type : "", sizeof t->name) == 0) accepted = 1;
        }
    }
    MCAFreeMessageTypeList(root);
    return accepted;
}
