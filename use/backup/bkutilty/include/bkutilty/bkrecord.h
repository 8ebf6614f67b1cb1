// The pre-agreement of a key record as the restores fill it: the 61 bytes
// from VAL_PR (or NEW_PR) on, in the record's own layout; the defaults a
// restore gives a new one.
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

// Whether KMA a sorts before KMA b: the side that sorts first takes the own
// period of a bi-directional pre-agreement of type '0'.
inline bool kmaSortsBefore(const char* a, const char* b) { return std::strncmp(a, b, 11) < 0; }

// The options from which a restore makes the pre-agreement of a record its
// file does not give one for (the host and the SWIFT authenticator restores).
struct PreagDefaults {
    const back_rswift_preag_s& preag;
    char keyDirection;  // the option's default key direction, '0' to '3'
    int16_t ownPeriod;
    int16_t corPeriod;
    bool autoStart;     // the pre-agreement is started automatically
    const char* today;  // YYMMDD
};

// Fills the pre-agreement t (named name in the log) of r from the defaults:
// its type is the direction of the newest send key, corrected by the order of
// the two KMAs (6117, 6116), or the default direction when r has no send key
// (6104); a bi-directional type takes the own or the correspondent period
// by which of the KMAs sorts first and which side starts; the date given or today (6074), time 0001; techno '0' only for a manually
// entered key. prefix leads every message.
void defaultPreag(auth_sxxx& r, Preag* t, const char* name, const PreagDefaults& d, const char* prefix,
                  BACK_RESP_FN resp);

// How readPair found the key record of a pair.
enum class PairRead {
    Added,     // none: the record is new
    Exists,
    Deleting,  // its deletion is approved: the pair is passed over
    Failed,    // the read failed
};

// Reads the key record of the pair own -> cor (8 characters each) into r,
// with the records whose deletion is approved, so that such a pair is passed
// over, not added a second time: Exists; Added, r cleared but for the pair;
// Deleting after 6143; Failed after BK_SQL_FAILED and 6008. prefix leads the
// messages.
PairRead readPair(auth_sxxx& r, const char* own, const char* cor, const char* prefix, BACK_RESP_FN resp);

// Clears the send and receive keys of r and their current dates, for the keys
// of a restored file to take their place.
void clearKeys(auth_sxxx& r);

// The renewal periods a restore's options may give (months).
constexpr int16_t kMinRenewalPeriod = 1;
constexpr int16_t kMaxRenewalPeriod = 99;

// Checks the options defaultPreag takes before a restore reads anything: both
// renewal periods within kMinRenewalPeriod to kMaxRenewalPeriod (6070), a date
// given valid and not before today (YYMMDD; 6071). 0, or BK_OWN_PERIOD,
// BK_COR_PERIOD or BK_DATE_BEFORE_TODAY after that response and message.
int32_t checkDefaults(const back_rswift_preag_s& preag, int16_t ownPeriod, int16_t corPeriod, const char* today,
                      BACK_RESP_FN resp);

}  // namespace bkrec
