// The pre-agreement of a key record as the restores fill it: the 61 bytes
// from VAL_PR (or NEW_PR) on, in the record's own layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bkutilty/backrest.h"

namespace bkrec {

#pragma pack(push, 1)
struct Preag {
    char type;              // '0'/'1' bi-directional, '2'/'3' uni-directional
    int16_t ownPeriod;      // months; 0: no such pre-agreement
    char date[7];           // YYMMDD
    char time[5];           // HHMM
    int16_t autoStart;      // 1 or 0
    int16_t techno;         // '1' keys by the key exchange, '0' manual
    int16_t mt960;
    int16_t distribute;
    int16_t exclusion;      // 1 excluded, 2 not excluded
    int16_t corPeriod;
    char start[9];          // YYYYMMDD
    char end[9];
    unsigned char ext[16];
};
#pragma pack(pop)
static_assert(sizeof(Preag) == 61);
static_assert(offsetof(auth_sxxx, new_pr) - offsetof(auth_sxxx, val_pr) == sizeof(Preag) &&
              offsetof(auth_sxxx, deleted) - offsetof(auth_sxxx, new_pr) == sizeof(Preag));

inline Preag* approved(auth_sxxx& r) { return reinterpret_cast<Preag*>(r.val_pr); }
inline Preag* unapproved(auth_sxxx& r) { return reinterpret_cast<Preag*>(r.new_pr); }
inline const Preag* approved(const auth_sxxx& r) { return reinterpret_cast<const Preag*>(r.val_pr); }

// The user id fields of a key record.
enum UserField { kUpdatedBy = 0, kApprovedBy = 1, kApprovedDelete = 3, kApprovedSuspend = 5 };

inline void setUser(auth_sxxx& r, UserField field, const char* user) {
    std::memset(r.user_ids[field], 0, sizeof r.user_ids[field]);
    if (user) std::memcpy(r.user_ids[field], user, strnlen(user, 8));
}

// The defaults every reader gives a record that it creates.
inline void newRecordDefaults(auth_sxxx& r) {
    r.version_flag = 1;
    if (unapproved(r)->ownPeriod != 0) {
        std::memcpy(r.kma_usr_ext, r.kma_usr, sizeof r.kma_usr);
        std::memcpy(r.kma_cor_ext, r.kma_cor, sizeof r.kma_cor);
    }
    std::memcpy(r.suspended, "0", 2);
    std::memcpy(r.deleted, "N", 2);
    std::memcpy(r.del_approved, "N", 2);
    std::memcpy(r.susp_approved, "N", 2);
    approved(r)->exclusion = 2;
    unapproved(r)->exclusion = 2;
    std::memset(r.flag_ext, 0, sizeof r.flag_ext);
}

}  // namespace bkrec
