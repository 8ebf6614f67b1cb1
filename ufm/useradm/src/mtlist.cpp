// The application lists of message types with this program's selection flags
// and filter records: selecting, the shadow copy behind Cancel, and the
// message-type text of the database read into a list and built from it.
// The lists' nodes are the message-type library's; the flags, the filter
// records and the nodes of a shadow copy are this program's (malloc/free).
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "uaintern.h"
#include "useradm/details.h"
#include "useradm/userdata.h"
#include "usrclss/mtypes.h"

namespace {

// The record hangs on the category as an untyped pointer, so this cast is the one place that gives
// it a type. A category without a record yields null, which callers must test or rule out first.
FilterRecord* filterOf(CATLIST* c) { return static_cast<FilterRecord*>(c->filter); }

// A new flag of value; false without memory (the old flag stays).
bool setFlag(MTLIST* t, int32_t value) {
    // The new block is obtained before the old one is released, so a failure leaves the type with
    // a valid flag. A type that never had a flag holds null, which free accepts.
    auto* flag = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
    if (!flag) return false;
    *flag = value;
    std::free(t->selected);
    t->selected = flag;
    return true;
}

// Null comes back both for null text and for lack of memory. Callers that must tell the two apart
// test the source pointer first, as MakeShadowList does with titles and descriptions.
char* copyText(const char* text) {
    if (!text) return nullptr;
    std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// Text beyond UA_FILTER_MAX characters is cut, and null counts as empty. strncpy writes no
// terminator when it cuts, so the field is zeroed first and whatever lies behind the copied
// characters stays zero.
void setFilterText(FilterRecord* f, const char* text) {
    std::memset(f->filter, 0, sizeof f->filter);
    std::strncpy(f->filter, text ? text : "", UA_FILTER_MAX);
}

}  // namespace

// Lack of memory for one flag does not stop the walk: the type keeps its old flag, the rest are
// still selected, and the result becomes 1.
long SelectAllMTs(APPLLIST* list) {
    long result = 0;
    for (APPLLIST* a = list; a; a = a->next)
        for (CATLIST* c = a->first; c; c = c->next) {
            // Zeroing clears apply as well as the text, so CreateOutputString then lists the
            // flagged names instead of giving the filter.
            if (c->filter) std::memset(c->filter, 0, sizeof(FilterRecord));
            for (MTLIST* t = c->first; t; t = t->next)
                if (!setFlag(t, 1)) result = 1;
        }
    return result;
}

// The plain selection has to run first because it wipes the filter records; the other way round,
// the "*" set here would be lost. Afterwards CreateOutputString gives "*" for a category rather
// than a list of names.
long SelectAllMTsInclNew(APPLLIST* list) {
    long result = SelectAllMTs(list);
    for (APPLLIST* a = list; a; a = a->next)
        for (CATLIST* c = a->first; c; c = c->next) {
            // calloc makes a new record start with apply 0 and empty text. If there is no memory,
            // only this category goes without the filter and the loop moves on.
            if (!c->filter) c->filter = std::calloc(1, sizeof(FilterRecord));
            if (!c->filter) {
                result = 1;
                continue;
            }
            filterOf(c)->apply = 1;
            setFilterText(filterOf(c), "*");
        }
    return result;
}

// Flags are set to 0 and not freed, so this needs no memory and cannot fail. A null flag and a
// flag of 0 both mean not selected, and readers must accept either.
void DeselectCatMTs(CATLIST* category) {
    if (!category) return;
    if (category->filter) std::memset(category->filter, 0, sizeof(FilterRecord));
    for (MTLIST* t = category->first; t; t = t->next)
        if (t->selected) *t->selected = 0;
}

void DeselectAllMTs(APPLLIST* list) {
    for (APPLLIST* a = list; a; a = a->next)
        for (CATLIST* c = a->first; c; c = c->next) DeselectCatMTs(c);
}

// Adds to the selection: types without a match keep the flag they have. After a failure, the types
// matched earlier stay selected.
long SelectFilterMTs(MTLIST* first, MTLIST* matches) {
    for (MTLIST* t = first; t; t = t->next)
        for (MTLIST* m = matches; m; m = m->next) {
            if (std::strcmp(t->name, m->name) != 0) continue;
            if (t->selected) {
                *t->selected = 1;
            } else if (!setFlag(t, 1)) {
                UA_LOG(UA_RC_ERROR, "SelectFilterMTs", "SelectFilterMTs");
                return UA_RC_ERROR;
            }
            // Leaves only the inner loop; one match is enough, and the walk goes on with the next
            // type.
            break;
        }
    return 0;
}

// Releases the flags alone and leaves the nodes in place. Clearing each pointer allows a second
// call, or a later setFlag, on the same list.
void FreeMTListFlags(MTLIST* list) {
    for (MTLIST* t = list; t; t = t->next) {
        std::free(t->selected);
        t->selected = nullptr;
    }
}

// Takes off everything this program hung on the list and leaves the nodes. The list stays usable
// and reads as having no selection and no filters.
void FreeSelections(APPLLIST* list) {
    for (APPLLIST* a = list; a; a = a->next)
        for (CATLIST* c = a->first; c; c = c->next) {
            std::free(c->filter);
            c->filter = nullptr;
            FreeMTListFlags(c->first);
        }
}

// Only for lists built by MakeShadowList, whose nodes come from calloc; it also takes one left
// incomplete by an error. Each next pointer is read before its node is freed. Ids and names are
// arrays inside the nodes and go with them.
void FreeShadowList(APPLLIST* list) {
    while (list) {
        APPLLIST* nextAppl = list->next;
        for (CATLIST* c = list->first; c;) {
            CATLIST* nextCat = c->next;
            for (MTLIST* t = c->first; t;) {
                MTLIST* nextType = t->next;
                std::free(t->description);
                std::free(t->selected);
                std::free(t);
                t = nextType;
            }
            std::free(c->title);
            std::free(c->filter);
            std::free(c);
            c = nextCat;
        }
        std::free(list->title);
        std::free(list);
        list = nextAppl;
    }
}

// Copies nodes, texts, flags and filter records in the same order, which CopyShadowSelections
// relies on. If a node cannot be made, the function returns at once and *copy holds the part built
// so far, still to be released with FreeShadowList. A missing text, flag or filter only makes the
// result nonzero and the copying goes on.
long MakeShadowList(APPLLIST* list, APPLLIST** copy) {
    *copy = nullptr;
    long result = 0;
    // Each tail points to the link that the next node goes into, so the first node needs no
    // special case. Application and category nodes are linked before their children are made, so
    // an early return leaves the nodes finished so far reachable from *copy.
    APPLLIST** applTail = copy;
    for (APPLLIST* a = list; a; a = a->next) {
        auto* na = static_cast<APPLLIST*>(std::calloc(1, sizeof(APPLLIST)));
        if (!na) {
            UA_LOG(UA_RC_ERROR, "MakeShadowList", "MakeShadowList");
            return UA_RC_ERROR;
        }
        std::memcpy(na->id, a->id, sizeof na->id);
        if (a->title && !(na->title = copyText(a->title))) result = 1;
        *applTail = na;
        applTail = &na->next;
        CATLIST** catTail = &na->first;
        for (CATLIST* c = a->first; c; c = c->next) {
            auto* nc = static_cast<CATLIST*>(std::calloc(1, sizeof(CATLIST)));
            if (!nc) {
                UA_LOG(UA_RC_ERROR, "MakeShadowList", "MakeShadowList");
                return UA_RC_ERROR;
            }
            std::memcpy(nc->id, c->id, sizeof nc->id);
            if (c->title && !(nc->title = copyText(c->title))) result = 1;
            // A category without a record stays without one in the copy, so restoring it brings
            // back that state too.
            if (c->filter) {
                nc->filter = std::malloc(sizeof(FilterRecord));
                if (nc->filter)
                    std::memcpy(nc->filter, c->filter, sizeof(FilterRecord));
                else
                    result = UA_RC_ERROR;
            }
            *catTail = nc;
            catTail = &nc->next;
            MTLIST** typeTail = &nc->first;
            for (MTLIST* t = c->first; t; t = t->next) {
                auto* nt = static_cast<MTLIST*>(std::calloc(1, sizeof(MTLIST)));
                if (!nt) {
                    UA_LOG(UA_RC_ERROR, "MakeShadowList", "MakeShadowList");
                    return UA_RC_ERROR;
                }
                std::memcpy(nt->name, t->name, sizeof nt->name);
                if (t->description && !(nt->description = copyText(t->description))) result = 1;
                if (t->selected) {
                    nt->selected = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
                    if (nt->selected)
                        *nt->selected = *t->selected;
                    else
                        result = UA_RC_ERROR;
                }
                *typeTail = nt;
                typeTail = &nt->next;
            }
        }
    }
    if (result != 0) UA_LOG(result, "MakeShadowList", "MakeShadowList");
    return result;
}

// Nodes are paired by position, not by id, so the shadow must come from this same list with its
// order unchanged; the walk stops at the end of the shorter one. The list gets its own copies and
// the shadow stays whole, still to be freed by its owner.
long CopyShadowSelections(APPLLIST* shadow, APPLLIST* list) {
    long result = 0;
    for (APPLLIST *s = shadow, *a = list; s && a; s = s->next, a = a->next)
        for (CATLIST *sc = s->first, *c = a->first; sc && c; sc = sc->next, c = c->next) {
            std::free(c->filter);
            c->filter = nullptr;
            if (sc->filter) {
                c->filter = std::malloc(sizeof(FilterRecord));
                if (c->filter)
                    std::memcpy(c->filter, sc->filter, sizeof(FilterRecord));
                else
                    result = UA_RC_ERROR;
            }
            for (MTLIST *st = sc->first, *t = c->first; st && t; st = st->next, t = t->next) {
                std::free(t->selected);
                t->selected = nullptr;
                // The list's flag is already null here, so a type that had no flag when the shadow
                // was made ends up without one again.
                if (!st->selected) continue;
                t->selected = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
                if (t->selected)
                    *t->selected = *st->selected;
                else
                    result = UA_RC_ERROR;
            }
        }
    return result;
}

// An unknown application, category or name is passed over with result 0; only lack of memory is an
// error. The call only adds: includeNew other than 1 does not clear apply, and an empty filter
// leaves the present text alone.
long SetInMTList(APPLLIST* list, const char* applId, const char* catId, const char* name, int includeNew,
                 const char* filter) {
    APPLLIST* a = list;
    while (a && std::strcmp(a->id, applId) != 0) a = a->next;
    if (!a) return 0;
    CATLIST* c = a->first;
    while (c && std::strcmp(c->id, catId) != 0) c = c->next;
    if (!c) return 0;
    if (!c->filter && !(c->filter = std::calloc(1, sizeof(FilterRecord)))) {
        UA_LOG(UA_RC_ERROR, "SetInMTList", "SetInMTList");
        return UA_RC_ERROR;
    }
    if (includeNew == 1) filterOf(c)->apply = 1;
    if (filter && *filter) setFilterText(filterOf(c), filter);
    // With an empty name the call ends after the filter record; SetMTListFromString uses this to
    // store a filter that has no matching type.
    if (!name || !*name) return 0;
    for (MTLIST* t = c->first; t; t = t->next) {
        if (std::strcmp(t->name, name) != 0) continue;
        if (!setFlag(t, 1)) {
            UA_LOG(UA_RC_ERROR, "SetInMTList", "SetInMTList");
            return UA_RC_ERROR;
        }
        break;
    }
    return 0;
}

long useradm::walkMsgTypeText(const char* text, const char* function,
                              const std::function<long(const std::string&)>& onApplication,
                              const std::function<long(const MsgTypeCategory&)>& onCategory) {
    // Expects applications of the form APP(CAT 0 (T1 T2 )), one after another. Here the
    // application is "APP", the category "CAT", the flag 0, the filter empty and the types "T1 T2
    // ". Null or empty text gives 0 without a callback. Callbacks run while the text is being
    // read, so parts before a malformed place have already been delivered, and a nonzero callback
    // result ends the walk and is returned.
    if (!text) return 0;
    const std::string s(text);
    std::size_t pos = 0;
    auto malformed = [&]() {
        UA_LOG(UA_RC_ERROR, function, "Message type text malformed at %lu", static_cast<unsigned long>(pos));
        return static_cast<long>(UA_RC_ERROR);
    };
    while (pos < s.size()) {
        std::size_t open = s.find('(', pos);
        if (open == std::string::npos) return malformed();
        MsgTypeCategory c;
        c.application = s.substr(pos, open - pos);
        pos = open + 1;
        if (long rc = onApplication(c.application); rc != 0) return rc;
        while (true) {
            if (pos >= s.size()) return malformed();
            // This parenthesis closes the application. It may follow the opening one directly:
            // "APP()" reaches onApplication but not onCategory.
            if (s[pos] == ')') {
                ++pos;
                break;
            }
            std::size_t blank = s.find(' ', pos);
            // The bound on blank + 2 makes sure that the digit and the blank behind it exist
            // before they are read.
            if (blank == std::string::npos || blank + 2 >= s.size()) return malformed();
            c.category = s.substr(pos, blank - pos);
            char digit = s[blank + 1];
            if (digit < '0' || digit > '9' || s[blank + 2] != ' ') return malformed();
            c.flag = digit - '0';
            pos = blank + 3;
            std::size_t filterEnd = s.find('(', pos);
            if (filterEnd == std::string::npos) return malformed();
            c.filter = s.substr(pos, filterEnd - pos);
            pos = filterEnd + 1;
            // The first ')' ends the types, just as the first '(' ended the filter, so neither
            // part can contain that character.
            std::size_t close = s.find(')', pos);
            if (close == std::string::npos) return malformed();
            c.types = s.substr(pos, close - pos);
            pos = close + 1;
            if (long rc = onCategory(c); rc != 0) return rc;
        }
    }
    return 0;
}

long SetMTListFromString(const char* text, APPLLIST* list) {
    // Adds the text's selections to those already in the list. With flag 1 the tokens are filters
    // to be resolved by a query; otherwise they are type names to be flagged directly. An error of
    // the walk itself takes precedence over the result of the settings.
    long result = 0;
    long walked = useradm::walkMsgTypeText(
        text, "SetMTListFromString", [](const std::string&) { return 0L; },
        [&](const useradm::MsgTypeCategory& c) {
            const char* appl = c.application.c_str();
            const char* cat = c.category.c_str();
            // An included filter is kept even when no message type matches it yet.
            if (c.flag == 1) result = SetInMTList(list, appl, cat, "", 1, c.filter.c_str());
            std::size_t at = 0;
            const std::string& tokens = c.types;
            // "T1 T2 " gives "T1" with at moving to 3, then "T2" with at moving to 6, the end.
            // Doubled blanks produce empty tokens, which are skipped.
            while (at < tokens.size()) {
                std::size_t end = tokens.find(' ', at);
                if (end == std::string::npos) end = tokens.size();
                std::string token = tokens.substr(at, end - at);
                at = end + 1;
                if (token.empty()) continue;
                if (c.flag != 1) {
                    result = SetInMTList(list, appl, cat, token.c_str(), c.flag, c.filter.c_str());
                    continue;
                }
                MTLIST* matches = nullptr;
                // The query takes writable pointers, so it gets copies; token is needed unchanged
                // below as the filter text.
                std::string f = token, ap = c.application, ca = c.category;
                if (QueryFilterMT(f.data(), ap.data(), ca.data(), &matches) == 0) {
                    for (MTLIST* m = matches; m; m = m->next)
                        result = SetInMTList(list, appl, cat, m->name, 1, token.c_str());
                    // The flags must go before the nodes, as they are reached through them.
                    FreeMTListFlags(matches);
                    FreeGXTMTList(matches);
                }
            }
            return 0L;
        });
    return walked != 0 ? walked : result;
}

// The caller provides filter with room for UA_FILTER_MAX + 1 characters and releases *text with
// free. With apply set, the text is the filter itself; otherwise it is the flagged names, each
// followed by a blank, such as "T1 T3 ". No selection gives an empty string, not null.
long CreateOutputString(CATLIST* category, char** text, char* filter, int16_t* includeNew) {
    *text = nullptr;
    filter[0] = '\0';
    *includeNew = 0;
    if (const FilterRecord* f = filterOf(category)) {
        std::memcpy(filter, f->filter, UA_FILTER_MAX);
        filter[UA_FILTER_MAX] = '\0';
        *includeNew = f->apply ? 1 : 0;
    }
    std::string out;
    if (*includeNew == 1) {
        out = filter;
    } else {
        for (MTLIST* t = category->first; t; t = t->next)
            if (t->selected && *t->selected == 1) out += std::string(t->name) + " ";
    }
    *text = copyText(out.c_str());
    if (!*text) {
        UA_LOG(UA_RC_ERROR, "CreateOutputString", "CreateOutputString");
        return UA_RC_ERROR;
    }
    return 0;
}
