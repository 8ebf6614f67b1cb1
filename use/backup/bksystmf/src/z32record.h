// The record of own-system key files: a whole key record of the store as
// 1656 bytes of the current format, and back.
#pragma once

#include <cstdint>

#include "bkutilty/backrest.h"

namespace bksys {

constexpr uint32_t kHeaderSize = 412;
constexpr uint32_t kRecordSize = 1656;
constexpr int kCheckTextAt = 1643;
// The fixed check text of every record: a wrong password does not give it back.
constexpr char kCheckText[] = "ZBKNOVRECORD1";
static_assert(sizeof kCheckText - 1 == 13);

// Manually entered keys travel in files of the transport protection under the
// STK with this text as modifier, not under the installation's storage key,
// so that they restore into an installation with another storage key.
constexpr char kManualCarrier[] = "MANUALKY";

// The keys under which the file's keys were protected and are to be.
struct KeyContext {
    bool carried = false;  // manual keys under kManualCarrier (the transport protection)
    bool stkDiffers = false;
    unsigned char fileStk[16] = {};
    unsigned char stk[16] = {};
    ~KeyContext();
};

// Writes the store record into out (kRecordSize bytes, the check text
// included, not yet protected). false when the conversion failed (the new
// pre-agreement's distribute flag does not fit); other field errors are
// logged and written as defaults.
bool buildRecord(const auth_sxxx& r, const unsigned char* stk, unsigned char* out, const char* prefix,
                 BACK_RESP_FN resp);
// Re-protects the manual keys of a built record from the storage key to kManualCarrier.
void carryManualKeys(unsigned char* out, const unsigned char* stk);

// Releases 2 (700-byte records, scrambled) and 1 (661 bytes, plain).
constexpr uint32_t kRecord2Size = 700;
constexpr uint32_t kRecord1Size = 661;
constexpr int kCheckText2At = 661;
constexpr char kCheckText2[] = "ZBKRELEASE2CHK0";
static_assert(sizeof kCheckText2 - 1 == 15);

// A record of release 1 or 2 (unprotected) as a new store record, with the
// defaults of a new record.
void convertOldRecord(const unsigned char* rec, const KeyContext& keys, const char* prefix, auth_sxxx* r,
                      BACK_RESP_FN resp);

// The record of the file (unprotected) as a new store record.
void convertRecord(const unsigned char* rec, const KeyContext& keys, const char* prefix, auth_sxxx* r,
                   BACK_RESP_FN resp);

}  // namespace bksys
