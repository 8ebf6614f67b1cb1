// Creating and mapping the shared segments of the RERID Avod processes.
#include "usereqs/segments.h"

#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "osfacet/osbase.h"
#include "usereqs/abend.h"

ltthead_s* lttp = nullptr;

namespace {

gpa_msg_entry* slots = nullptr;

const char kNoName[] = "129 - could not create OSI_C semaphore, rc = ";

void resolve(const char* alias, char name[128]) {
    std::memset(name, 0, 128);
    const unsigned short rc = QRXDGetName(alias, name, 0, nullptr);
    if (rc != 0) fjknabnd((kNoName + std::to_string(rc)).c_str());
}

// Maps alias and checks that the segment holds at least minimum bytes.
void* mapAtLeast(const char* alias, long minimum, void** handle) {
    void* at = get_adr_shr(alias, handle);
    if (at && OsNamedSharedMemSize(*handle) < minimum) {
        OsFreeNamedSharedMem(handle);
        return nullptr;
    }
    return at;
}

}  // namespace

void* my_alloc_shr(long size, const char* alias, void** handle) {
    char name[128];
    resolve(alias, name);
    void* at = nullptr;
    *handle = nullptr;
    // The LT table holds the deciphered session keys: only the services'
    // own account may map it, not the operators' group of the instance.
    const bool keys = std::strcmp(alias, "GPA_SEG_LTT") == 0;
    if (OsAllocNamedSharedMem(name, &at, size, handle, keys) != 0) {
        if (OsNamedSharedMemLastError() != QRX_OS_SHM_EXISTS) return nullptr;
        if (OsGetNamedSharedMem(name, &at, handle) != 0) return nullptr;
        // A segment left by an earlier start may be smaller than asked for.
        if (OsNamedSharedMemSize(*handle) < size) {
            OsFreeNamedSharedMem(handle);
            return nullptr;
        }
    }
    std::memset(at, 0, static_cast<size_t>(size));
    if (std::strcmp(alias, "GPA_SEG_MSG") == 0 && size >= GPA_SEG_MSG_SIZE)
        slots = static_cast<gpa_msg_entry*>(at);
    return at;
}

void* get_adr_shr(const char* alias, void** handle) {
    char name[128];
    resolve(alias, name);
    void* at = nullptr;
    *handle = nullptr;
    return OsGetNamedSharedMem(name, &at, handle) == 0 ? at : nullptr;
}

int alloc_shr(void** msgHandle, void** lttHandle) {
    void* ring = mapAtLeast("GPA_SEG_MSG", GPA_SEG_MSG_SIZE, msgHandle);
    if (!ring)
        fjknabnd((kNoName + std::string(" msgs ") + std::to_string(OsNamedSharedMemLastError())).c_str());
    slots = static_cast<gpa_msg_entry*>(ring);
    if (lttp) return 0;
    void* table = mapAtLeast("GPA_SEG_LTT", LTT_HEAD_SIZE, lttHandle);
    if (!table)
        fjknabnd((kNoName + std::string(" lttp ") + std::to_string(OsNamedSharedMemLastError())).c_str());
    lttp = static_cast<ltthead_s*>(table);
    return 0;
}

gpa_msg_entry* fjkMsgSlot(int index) {
    if (!slots || index < 0 || index >= GPA_MSG_SLOTS) return nullptr;
    return slots + index;
}
