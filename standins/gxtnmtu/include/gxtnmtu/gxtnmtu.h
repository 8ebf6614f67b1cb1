// The message-type list library "GXTNMTU": one list of the SWIFT message types,
// handed out by gxtGetMTList and taken back by gxtFreeMTList. Callers load it at
// run time and look up the two entries by name.
#pragma once

// One node of the list. The type text lies at offset 0 (at most 19 characters
// and a zero byte); the link follows the text field. Callers reach the link by
// the member, never by a byte offset: on a 64-bit system it lies at offset 24.
struct GXTMTNODE {
    char mt[20];
    GXTMTNODE* next;
};

extern "C" {
// The list of all message types, in the library's order; valid until the next
// gxtFreeMTList. A second call before the free gives the same list. Null
// without memory.
GXTMTNODE* gxtGetMTList(void);
// Frees the list handed out last (nothing when there is none). 0.
long gxtFreeMTList(void);

typedef GXTMTNODE* (*gxtGetMTListFn)(void);
typedef long (*gxtFreeMTListFn)(void);
}
