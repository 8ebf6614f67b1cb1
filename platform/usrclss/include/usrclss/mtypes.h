// Lists of SWIFT message types for user administration, handed through from
// the message-type library "mtypelib". The library is loaded at run time from
// $QRX_PATH/lib only (libmtypelib.so); it creates the lists and frees them
// through its own entries, so their layouts are its own.
#pragma once

struct APPLLIST;  // applications with their message types (the library's record)
struct MTLIST;    // a chain of message types (the library's record)

// The entries of the library, exported with C linkage under these names:
//   long GXTQueryAllMT(APPLLIST**), long GXTQueryFilterMT(char*, char*, char*, MTLIST**),
//   long GXTQueryFINMT(APPLLIST**), long GXTFreeApplList(APPLLIST*), long GXTFreeMTList(MTLIST*).
// A query answers 0 with a list that stays valid until it is freed; another
// result means no list.
extern "C" {
typedef long (*GXTQueryApplFn)(APPLLIST**);
typedef long (*GXTQueryFilterFn)(char*, char*, char*, MTLIST**);
typedef long (*GXTFreeApplFn)(APPLLIST*);
typedef long (*GXTFreeMTFn)(MTLIST*);
}

// Each loads the library when it is not loaded yet (retried on every call while
// that fails, whose result is then the loader's 8 or 12, the out argument left
// unchanged), looks its entry up once, and calls it. A query without its entry
// answers 8; a query passes the library's result on. The free functions answer
// 0 always (a missing entry leaves the list unfreed).
long QueryAllMT(APPLLIST** list);
long QueryFilterMT(char* filter1, char* filter2, char* filter3, MTLIST** list);
long QueryFINMT(APPLLIST** list);
long FreeGXTApplList(APPLLIST* list);
long FreeGXTMTList(MTLIST* list);
