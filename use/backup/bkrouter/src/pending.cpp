// The writers and readers whose format libraries are not part of the router
// yet: a backup in such a format is refused as an unsupported format, a
// restore of such a file as a file of no known type, each sent once.
#include "formats.h"

namespace {

uint32_t refuseBackup(BACK_RESP_FN resp) {
    resp(BK_BAD_FORMAT, 0);
    return BK_BAD_FORMAT;
}

uint32_t refuseRestore(BACK_RESP_FN resp) {
    resp(BK_NOT_BACKUP_FILE, 0);
    return BK_NOT_BACKUP_FILE;
}

}  // namespace

uint32_t BackupZ32Nov(const char*, int32_t, back_bswift_aut_s*, BACK_RESP_FN resp) { return refuseBackup(resp); }

uint32_t RestoreZ32(const char*, RESTFORMAT, back_rz32_s*, BACK_RESP_FN resp) { return refuseRestore(resp); }
uint32_t RestoreZ32Nov(const char*, back_rz32_s*, BACK_RESP_FN resp) { return refuseRestore(resp); }
uint32_t RestoreWYB(const char*, back_rhost_s*, BACK_RESP_FN resp) { return refuseRestore(resp); }
uint32_t RestoreWYB96Nov(const char*, back_rhost_s*, BACK_RESP_FN resp) { return refuseRestore(resp); }
