// The readers whose format libraries are not part of the router yet: a
// restore of such a file is refused as a file of no known type, sent once.
#include "formats.h"

namespace {

uint32_t refuseRestore(BACK_RESP_FN resp) {
    resp(BK_NOT_BACKUP_FILE, 0);
    return BK_NOT_BACKUP_FILE;
}

}  // namespace

uint32_t RestoreWYB(const char*, back_rhost_s*, BACK_RESP_FN resp) { return refuseRestore(resp); }
uint32_t RestoreWYB96Nov(const char*, back_rhost_s*, BACK_RESP_FN resp) { return refuseRestore(resp); }
