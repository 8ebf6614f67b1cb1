// The kit's string lists: a doubly linked list of heap texts with caller data.
// Plain C++ without the GUI, so that non-GUI libraries may link it alone.
#include "guikit/slist.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Keeps ordered texts in a doubly linked chain, with the ends and the element count held in the
// list head. Both insertion routes find a place, have makeElt copy the text, then link the element
// through linkBefore. The list owns elements and texts, so pointers handed out last until their
// element is removed or the list destroyed.
struct GkSListElt {
    char* text;
    long data;
    GkSListElt* prev;
    GkSListElt* next;
};

struct GkSList {
    GkSListElt* first = nullptr;
    GkSListElt* last = nullptr;
    int count = 0;
};

namespace {

// Compares addresses only, so elt is not read before it is known to belong to the list. The walk
// makes insertion before an element and removal linear in the list's length.
bool contains(const GkSList* list, const GkSListElt* elt) {
    for (const GkSListElt* e = list->first; e != nullptr; e = e->next)
        if (e == elt) return true;
    return false;
}

GkSListElt* makeElt(const char* text, long data) {
    GkSListElt* e = new (std::nothrow) GkSListElt{strdup(text), data, nullptr, nullptr};
    // A failed strdup leaves text null; the element is given up here, so every linked element has
    // a text.
    if (e != nullptr && e->text == nullptr) {
        delete e;
        return nullptr;
    }
    return e;
}

// Expects e with both links null, as makeElt leaves them: the append branch does not set e->next.
void linkBefore(GkSList* list, GkSListElt* at, GkSListElt* e) {
    if (at == nullptr) {
        e->prev = list->last;
        if (list->last != nullptr) list->last->next = e;
        else list->first = e;
        list->last = e;
    } else {
        e->next = at;
        e->prev = at->prev;
        if (at->prev != nullptr) at->prev->next = e;
        else list->first = e;
        at->prev = e;
    }
    ++list->count;
}

int compareTexts(const char* a, const char* b, bool caseSensitive) {
    if (caseSensitive) return strcmp(a, b);
    for (;; ++a, ++b) {
        // Unsigned bytes put characters above 127 after ASCII, as strcmp does.
        int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        // Folding goes to upper case, which matters for the characters between Z and a: "a_" sorts
        // after "ab" here (95 against 66), but before it in byte order (95 against 98).
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb || ca == 0) return ca - cb;
    }
}

}  // namespace

GkSList* xvt_slist_create() { return new (std::nothrow) GkSList; }

void xvt_slist_destroy(GkSList* list) {
    if (list == nullptr) return;
    for (GkSListElt* e = list->first; e != nullptr;) {
        GkSListElt* next = e->next;
        free(e->text);
        delete e;
        e = next;
    }
    delete list;
}

GkSListElt* xvt_slist_add_at_elt(GkSList* list, GkSListElt* elt, const char* text, long data) {
    if (list == nullptr || text == nullptr) return nullptr;
    if (elt != nullptr && !contains(list, elt)) return nullptr;
    GkSListElt* e = makeElt(text, data);
    if (e != nullptr) linkBefore(list, elt, e);
    return e;
}

GkSListElt* xvt_slist_add_sorted(GkSList* list, const char* text, long data, bool duplicates, bool caseSensitive) {
    if (list == nullptr || text == nullptr) return nullptr;
    GkSListElt* at = list->first;
    for (; at != nullptr; at = at->next) {
        int c = compareTexts(at->text, text, caseSensitive);
        if (c == 0 && !duplicates) return nullptr;
        // Stopping at the first greater text puts B into A, B, C after the old B. The duplicate
        // test also ends here, so it relies on a list already sorted with the same caseSensitive.
        if (c > 0) break;
    }
    GkSListElt* e = makeElt(text, data);
    if (e != nullptr) linkBefore(list, at, e);
    return e;
}

int xvt_slist_count(const GkSList* list) { return list != nullptr ? list->count : 0; }

const char* xvt_slist_get_elt(const GkSList* list, int index, long* data) {
    if (list == nullptr || index < 0) return nullptr;
    const GkSListElt* e = list->first;
    // Walks from the first element on each call; xvt_slist_get_next is cheaper for a full pass.
    for (int i = 0; e != nullptr && i < index; ++i) e = e->next;
    if (e == nullptr) return nullptr;
    if (data != nullptr) *data = e->data;
    return e->text;
}

GkSListElt* xvt_slist_get_first(const GkSList* list) { return list != nullptr ? list->first : nullptr; }

GkSListElt* xvt_slist_get_next(const GkSList* list, const GkSListElt* elt) {
    // Membership is not checked, so elt must still be alive: fetch the next element before
    // removing this one.
    return list != nullptr && elt != nullptr ? elt->next : nullptr;
}

const char* xvt_slist_get(const GkSList* list, const GkSListElt* elt, long* data) {
    if (list == nullptr || elt == nullptr) return nullptr;
    if (data != nullptr) *data = elt->data;
    return elt->text;
}

// Matches exact bytes, even in a list sorted without regard to case.
GkSListElt* xvt_slist_find_str(const GkSList* list, const char* text) {
    if (list == nullptr || text == nullptr) return nullptr;
    for (GkSListElt* e = list->first; e != nullptr; e = e->next)
        if (strcmp(e->text, text) == 0) return e;
    return nullptr;
}

bool xvt_slist_rem(GkSList* list, GkSListElt* elt) {
    if (list == nullptr || elt == nullptr || !contains(list, elt)) return false;
    if (elt->prev != nullptr) elt->prev->next = elt->next;
    else list->first = elt->next;
    if (elt->next != nullptr) elt->next->prev = elt->prev;
    else list->last = elt->prev;
    --list->count;
    free(elt->text);
    delete elt;
    return true;
}
