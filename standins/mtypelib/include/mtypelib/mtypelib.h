// The message-type library "mtypelib": lists of applications, their categories
// and message types, made by a query and freed by the matching free entry. The
// caller may hang a selection flag on a message type and a filter record on a
// category; those stay the caller's and the free entries leave them alone.
#pragma once

#include <cstdint>

// A message type; also the node of an MTLIST chain.
struct MTLIST {
    char name[9];          // "103", zero-terminated
    char* description;     // "Single Customer Credit Transfer"
    int32_t* selected;     // the caller's selection flag, null when absent
    MTLIST* next;
};

// A category of an application with its message types.
struct CATLIST {
    char id[9];            // "1"
    char* title;
    MTLIST* first;
    void* filter;          // the caller's filter record (16 bytes), null when absent
    CATLIST* next;
};

// An application with its categories.
struct APPLLIST {
    char id[9];            // "SWIFT"
    char* title;
    CATLIST* first;
    APPLLIST* next;
};

// Results other than 0: no list was made.
enum : long {
    GXT_RC_OK = 0,
    GXT_RC_NOT_FOUND = 4,  // unknown application or category
    GXT_RC_BAD_ARGUMENT = 8,
    GXT_RC_NO_MEMORY = 12,
};

extern "C" {
// Every application with all its categories and message types.
long GXTQueryAllMT(APPLLIST** list);
// The message types of category categoryId of application applId whose names
// match filter: "*" stands for any run of characters, "?" for one; an empty or
// null filter matches every type. 0 with the chain (null when none match).
long GXTQueryFilterMT(char* filter, char* applId, char* categoryId, MTLIST** list);
// The FIN application only: the user-to-user categories 1 to 9.
long GXTQueryFINMT(APPLLIST** list);
// Free a list made by a query (null: nothing). 0.
long GXTFreeApplList(APPLLIST* list);
long GXTFreeMTList(MTLIST* list);
}
