// The binding to the message-type library: one library object for the life of
// usrclss, loaded on first need (QRXOSLibrary takes a bare name from
// $QRX_PATH/lib only, never from the loader's search path), and the five
// entry points cached on first use.
#include "usrclss/mtypes.h"

#include <cstdio>

#include "osfacet/library.h"
#include "uclog.h"

namespace {

QRXOSLibrary mtypeLibrary;
bool mtypeLoaded = false;

struct Entries {
    GXTQueryApplFn queryAll = nullptr;
    GXTQueryFilterFn queryFilter = nullptr;
    GXTQueryApplFn queryFin = nullptr;
    GXTFreeApplFn freeAppl = nullptr;
    GXTFreeMTFn freeMt = nullptr;
} entries;

// 0 when the library is loaded; else the loader's result, traced.
long ensureLoaded(const char* function) {
    if (mtypeLoaded) return 0;
    long rc = mtypeLibrary.loadLibrary("mtypelib");
    if (rc != 0) {
        USRCLSS_TRACE("USERS", 1, function, "loadLibrary", 8, rc, "Loading mtypelib");
        return rc;
    }
    mtypeLoaded = true;
    return 0;
}

// The cached entry, looked up when not yet known; null (traced) when missing.
template <typename F>
F entry(F* cached, const char* name, const char* function) {
    if (!*cached) {
        *cached = reinterpret_cast<F>(mtypeLibrary.getProcAddress(name));
        if (!*cached)
            USRCLSS_TRACE("USERS", 1, function, name, 8, mtypeLibrary.getLastError(), "DosQueryProcAddr( %s )", name);
    }
    return *cached;
}

long checked(long rc, const char* function, const char* entryName) {
    if (rc != 0) USRCLSS_TRACE("USERS", 1, function, entryName, 8, rc, "ERROR: %s rc=%ld", entryName, rc);
    return rc;
}

}  // namespace

long QueryAllMT(APPLLIST** list) {
    if (long rc = ensureLoaded("QueryAllMT")) return rc;
    GXTQueryApplFn fn = entry(&entries.queryAll, "GXTQueryAllMT", "QueryAllMT");
    if (!fn) return 8;
    return checked(fn(list), "QueryAllMT", "GXTQueryAllMT");
}

long QueryFilterMT(char* filter1, char* filter2, char* filter3, MTLIST** list) {
    if (long rc = ensureLoaded("QueryFilterMT")) return rc;
    GXTQueryFilterFn fn = entry(&entries.queryFilter, "GXTQueryFilterMT", "QueryFilterMT");
    if (!fn) return 8;
    return checked(fn(filter1, filter2, filter3, list), "QueryFilterMT", "GXTQueryFilterMT");
}

long QueryFINMT(APPLLIST** list) {
    if (long rc = ensureLoaded("QueryFINMT")) return rc;
    GXTQueryApplFn fn = entry(&entries.queryFin, "GXTQueryFINMT", "QueryFINMT");
    if (!fn) return 8;
    return checked(fn(list), "QueryFINMT", "GXTQueryFINMT");
}

long FreeGXTApplList(APPLLIST* list) {
    if (long rc = ensureLoaded("FreeGXTApplList")) return rc;
    if (GXTFreeApplFn fn = entry(&entries.freeAppl, "GXTFreeApplList", "FreeGXTApplList")) fn(list);
    return 0;
}

long FreeGXTMTList(MTLIST* list) {
    if (long rc = ensureLoaded("FreeGXTMTList")) return rc;
    if (GXTFreeMTFn fn = entry(&entries.freeMt, "GXTFreeMTList", "FreeGXTMTList")) fn(list);
    return 0;
}
