// The process's hold on the control table segment: its alias, the name of the
// object behind it, the create-or-open of the loads, the attach on first use of the
// readers, table addresses by table of contents position, and the detach.
#include <unistd.h>

#include <cstring>

#include "btinternal.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "osfacet/kernelobj.h"
#include "osfacet/osbase.h"

BTState& btState() {
    static BTState state;
    return state;
}

void btClear(RCODES* rc) { *rc = RCODES{}; }

void btSet(RCODES* rc, int code, int d1, int d2, int d3, int d4, int d5) {
    rc->code = static_cast<int16_t>(code);
    rc->detail1 = static_cast<int16_t>(d1);
    rc->detail2 = static_cast<int16_t>(d2);
    rc->detail3 = static_cast<int16_t>(d3);
    rc->detail4 = static_cast<int16_t>(d4);
    rc->detail5 = static_cast<int16_t>(d5);
}

std::string btAppendix(const char* alias) {
    // The customization programs each work on an area of their own: what one of
    // them imports, tests or edits unsaved never shows in another's, and the area
    // goes with the process that made it.
    if (std::strcmp(alias, BT_PRIVATE_ALIAS) == 0) return std::to_string(static_cast<long>(getpid()));
    return "";
}

// The daemon maps an alias to the object name of the instance and, with flags 3,
// registers the segment as the caller's resource. There is no name without the
// daemon: an object of the instance is known only by the name it gives.
long btResolveName(const char* alias, int flags, std::string* name, long* reason) {
    char realName[QRXD_RETURN_STRING_SIZE] = "";
    unsigned short r = QRXDGetName(alias, realName, static_cast<unsigned short>(flags), btAppendix(alias).c_str());
    *reason = qrxdapi_reason;
    if (r != 0) return r;
    *name = realName;
    return 0;
}

// The one place where the segment object is created or opened by name. A load
// creates it for the instance's user group, which the daemon reports (without a
// daemon the creation fails with 102); readers open what the holder created.
uint16_t btOpenSegment(const char* alias, bool create, RCODES* rc) {
    BTState& s = btState();
    std::string name;
    long reason = 0;
    long r = btResolveName(alias, create ? 3 : 0, &name, &reason);
    // Already registered, or the caller is not signed on: the name alone will do.
    if (r != 0 && create && (reason == 916 || reason == 902)) r = btResolveName(alias, 0, &name, &reason);
    if (r != 0) {
        btSet(rc, static_cast<int>(r), static_cast<int>(reason));
        btTraceFailure(BT_TRC_ERROR, BT_MODULE_ACCESS, "btOpenSegment", BT_SEVERE, rc, __FILE__, __LINE__,
                       "QRXDGetName()");
        return BT_SEVERE;
    }
    auto* shm = new QRXDOSNamedSharedMemory;
    void* address = nullptr;
    const char* step = "OsGetNamedSharedMem()";
    int result = -1;
    if (create) {
        step = "OsAllocNamedSharedMem()";
        address = shm->create(name.c_str(), BT_SEGMENT_SIZE);
        if (!address && shm->getLastError() == QRX_OS_SHM_EXISTS) {
            step = "OsGetNamedSharedMem()";
            address = shm->open(name.c_str());
        } else if (!address) {
            result = static_cast<int>(shm->getLastError());
        }
    } else {
        address = shm->open(name.c_str());
    }
    if (!address) {
        btSet(rc, result, static_cast<int>(shm->getLastError()));
        btTraceFailure(BT_TRC_ERROR, BT_MODULE_ACCESS, "btOpenSegment", BT_SEVERE, rc, __FILE__, __LINE__, step);
        delete shm;
        return BT_SEVERE;
    }
    s.shm = shm;
    s.objectName = name;
    s.segment = static_cast<unsigned char*>(address);
    s.toc = nullptr;
    s.directory = nullptr;
    return BT_OK;
}

void btForgetSegment() {
    BTState& s = btState();
    if (s.shm) {
        if (s.shm->close() != 0)
            btTraceText(BT_TRC_ERROR, BT_MODULE_ACCESS, "BTDetachShrSeg", BT_OK, 0, __FILE__, __LINE__,
                        "OsFreeNamedSharedMem() failed: %ld", s.shm->getLastError());
        delete s.shm;
    }
    s.shm = nullptr;
    s.objectName.clear();
    s.segment = nullptr;
    s.toc = nullptr;
    s.directory = nullptr;
}

uint16_t GrabControlShrSeg(RCODES* rc) {
    BTState& s = btState();
    if (s.toc) return BT_OK;
    if (!s.segment && btOpenSegment(s.alias, false, rc) != BT_OK) {
        rc->code = BT_ERR_SHM_NOT_ATTACHED;
        return BT_SEVERE;
    }
    s.toc = s.segment + BT_TOC_OFFSET;
    // Only a completed database load stamps the segment; until then the tables
    // may be half written. The process stays attached, so later calls go on.
    if (std::memcmp(s.segment, BT_LOAD_STAMP, 5) != 0) {
        btSet(rc, BT_ERR_SHM_NOT_ATTACHED);
        btTraceText(BT_TRC_ERROR, BT_MODULE_ACCESS, "GrabControlShrSeg", BT_SEVERE, rc->code, __FILE__, __LINE__,
                    "SHM not valid");
        return BT_SEVERE;
    }
    return BT_OK;
}

uint16_t AttachControlShrSeg(RCODES* rc) {
    BTState& s = btState();
    if (s.segment && !s.aliasChosen) {
        s.toc = s.segment + BT_TOC_OFFSET;
        return BT_OK;
    }
    if (s.segment) btForgetSegment();
    if (btOpenSegment(s.alias, true, rc) != BT_OK) return BT_SEVERE;
    s.toc = s.segment + BT_TOC_OFFSET;
    return BT_OK;
}

uint16_t btDirectory(BTDirectory** dir, RCODES* rc) {
    BTState& s = btState();
    uint16_t r = GrabControlShrSeg(rc);
    if (r != BT_OK) return r;
    if (!s.directory) {
        int32_t offset;
        std::memcpy(&offset, s.toc + 4, sizeof offset);
        s.directory = reinterpret_cast<BTDirectory*>(s.toc + offset);
    }
    *dir = s.directory;
    return BT_OK;
}

uint16_t BTSetTableAiasName(const char* alias) {
    if (!alias || !*alias || std::strlen(alias) > BT_ALIAS_MAX) return BT_ERROR;
    BTState& s = btState();
    std::strcpy(s.alias, alias);
    s.aliasChosen = true;
    return BT_OK;
}

uint16_t BTGetTablePtr(uint16_t table, void** address, RCODES* rc) {
    btClear(rc);
    BTDirectory* dir;
    uint16_t r = btDirectory(&dir, rc);
    if (r != BT_OK) return r;
    int position;
    if (table == TID_DIRECTORY)
        position = 0;
    else if (table >= TID_PRODUCTS && table <= TID_TLINK)
        position = table;
    else {
        btSet(rc, BT_ERR_TID_UNKNOWN, table);
        return BT_SEVERE;
    }
    int32_t offset;
    std::memcpy(&offset, btState().toc + 8 * position + 4, sizeof offset);
    if (address) *address = btState().toc + offset;
    return BT_OK;
}

uint16_t BTDetachShrSeg(void) {
    BTState& s = btState();
    if (!s.segment) return BT_OK;
    std::string name;
    long reason = 0;
    long r = btResolveName(s.alias, 0, &name, &reason);
    if (r != 0) {
        RCODES rc{};
        btSet(&rc, static_cast<int>(r), static_cast<int>(reason));
        btTraceFailure(BT_TRC_ERROR, BT_MODULE_ACCESS, "BTDetachShrSeg", BT_ERROR, &rc, __FILE__, __LINE__,
                       "QRXDGetName()");
        return BT_ERROR;
    }
    btTraceText(BT_TRC_DEBUG, BT_MODULE_ACCESS, "BTDetachShrSeg", BT_OK, 0, __FILE__, __LINE__,
                "Debug: QRXDGetName() returned %s", name.c_str());
    btForgetSegment();
    return BT_OK;
}

void BTEnableLog(void) { btState().traceOn = true; }

void BTDisableLog(void) { btState().traceOn = false; }
