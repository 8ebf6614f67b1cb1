// String lists of the GUI kit: ordered lists of texts, each with a long of
// caller data (often a pointer to a record the caller owns). They need no
// display, so non-GUI libraries and report programs use them too; the kit's
// list controls take them whole.
#pragma once

struct GkSList;     // a list
struct GkSListElt;  // one element of a list

// A new empty list; null without memory.
GkSList* xvt_slist_create();
// Frees the list and its texts (the caller data is the caller's).
void xvt_slist_destroy(GkSList* list);

// Inserts a copy of text with data before elt, or at the end when elt is null.
// The new element, or null (no list, no text, elt not in the list, no memory).
GkSListElt* xvt_slist_add_at_elt(GkSList* list, GkSListElt* elt, const char* text, long data);
// Inserts in ascending order of the texts (byte order when caseSensitive, else
// ignoring the case of a-z), after the elements that compare equal, so equal
// texts keep their insertion order. With duplicates false a text that compares
// equal to one in the list is not added (null).
GkSListElt* xvt_slist_add_sorted(GkSList* list, const char* text, long data, bool duplicates, bool caseSensitive);

// Number of elements (0 for null).
int xvt_slist_count(const GkSList* list);
// The text of the element at index (from 0), its data into *data when data is
// not null; null past the end.
const char* xvt_slist_get_elt(const GkSList* list, int index, long* data);

// Walking the list: first element, the one after elt (null at the end).
GkSListElt* xvt_slist_get_first(const GkSList* list);
GkSListElt* xvt_slist_get_next(const GkSList* list, const GkSListElt* elt);
// Text and data of an element.
const char* xvt_slist_get(const GkSList* list, const GkSListElt* elt, long* data);
// The first element whose text equals text, or null.
GkSListElt* xvt_slist_find_str(const GkSList* list, const char* text);
// Removes elt: true, or false when it is not in the list.
bool xvt_slist_rem(GkSList* list, GkSListElt* elt);
