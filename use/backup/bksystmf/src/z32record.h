// The record of own-system key files: a whole key record of the store as
// 1656 bytes of the current format, and back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bkutilty/backrest.h"

namespace bksys {

constexpr uint32_t kHeaderSize = 412;

#pragma pack(push, 1)

// A key slot, the same in all three formats. Numbers are decimal text; a
// one-digit status is followed by a zero byte.
struct Z32Slot {
    unsigned char key[16];  // as stored, under the STK
    unsigned char keySize[2];  // "00" (no key), "16" or "32"
    unsigned char origin;      // 'B' exchanged, 'M' entered manually
    unsigned char direction;   // '0' to '3'
    unsigned char effDate[6];
    unsigned char kcv[8];
    unsigned char endDate[6];
    unsigned char status[2];
};
static_assert(sizeof(Z32Slot) == 42);
static_assert(offsetof(Z32Slot, keySize) == 16 && offsetof(Z32Slot, origin) == 18 &&
              offsetof(Z32Slot, effDate) == 20 && offsetof(Z32Slot, kcv) == 26 && offsetof(Z32Slot, endDate) == 34 &&
              offsetof(Z32Slot, status) == 40);

// A pre-agreement of the current format; it stands in a 60-byte space whose
// rest is blank. The first 20 bytes are those of releases 1 and 2.
struct Z32Preag {
    unsigned char type;
    unsigned char ownPeriod[5];
    unsigned char date[6];  // YYMMDD
    unsigned char time[4];  // HHMM
    unsigned char autoStart;
    unsigned char techno;
    unsigned char mt960;
    unsigned char distribute;
    unsigned char exclusion;  // binary: 1 excluded, 2 not
    unsigned char corPeriod[5];
    unsigned char start[8];  // YYYYMMDD
    unsigned char end[8];
};
static_assert(sizeof(Z32Preag) == 42);
static_assert(offsetof(Z32Preag, autoStart) == 16 && offsetof(Z32Preag, exclusion) == 20 &&
              offsetof(Z32Preag, corPeriod) == 21 && offsetof(Z32Preag, start) == 26 && offsetof(Z32Preag, end) == 34);
constexpr size_t kOldPreagSize = offsetof(Z32Preag, exclusion);

// A record of the current format. Text fields shorter than their space end
// with a NUL and leave the rest blank; the whole record starts as blanks.
struct Z32Record {
    unsigned char ownDest[8];
    unsigned char corDest[8];
    unsigned char versionFlag;  // binary
    unsigned char updUser[8];
    unsigned char updDate[6];
    unsigned char updTime[4];
    Z32Slot sendSlots[3];
    Z32Slot receiveSlots[3];
    unsigned char ownCounter[6];
    unsigned char ownCounterZeros[6];  // "000000"
    unsigned char corCounter[6];
    unsigned char corCounterZeros[6];  // "000000"
    unsigned char currDateInit[6];
    unsigned char currDateResp[6];
    unsigned char references[8][16];  // initiator send and receive, responder send and receive, the four further
    unsigned char discCurrDate[6];
    unsigned char discCurrDateResp[8];
    unsigned char keyReference[16];  // origin, direction, date, check value, as a slot's
    unsigned char zeros[2];
    unsigned char kmaUsr[11];
    unsigned char kmaCor[11];
    unsigned char kmaUsrExt[11];
    unsigned char kmaCorExt[11];
    unsigned char preagState;  // one digit: 0 none, 1 new, 2 approved, 3 both
    Z32Preag approved;
    unsigned char approvedBlanks[18];
    Z32Preag unapproved;
    unsigned char unapprovedBlanks[18];
    unsigned char deleted;
    unsigned char delApproved;
    unsigned char delDate[8];  // YYYYMMDD
    unsigned char suspended;
    unsigned char suspApproved;
    unsigned char suspDate1[8];
    unsigned char suspDate2[8];
    unsigned char flagExt;
    unsigned char blanks[268];
    unsigned char userIds[6][8];
    unsigned char kmaAddrNew[200];
    unsigned char kmaAddr[200];
    unsigned char errorInfo[250];
    unsigned char checkText[13];
};
static_assert(offsetof(Z32Record, versionFlag) == 16 && offsetof(Z32Record, sendSlots) == 35 &&
              offsetof(Z32Record, receiveSlots) == 161 && offsetof(Z32Record, ownCounter) == 287 &&
              offsetof(Z32Record, corCounter) == 299 && offsetof(Z32Record, currDateInit) == 311 &&
              offsetof(Z32Record, references) == 323 && offsetof(Z32Record, discCurrDate) == 451 &&
              offsetof(Z32Record, keyReference) == 465 && offsetof(Z32Record, kmaUsr) == 483 &&
              offsetof(Z32Record, kmaCorExt) == 516 && offsetof(Z32Record, preagState) == 527 &&
              offsetof(Z32Record, approved) == 528 && offsetof(Z32Record, unapproved) == 588 &&
              offsetof(Z32Record, deleted) == 648 && offsetof(Z32Record, suspended) == 658 &&
              offsetof(Z32Record, flagExt) == 676 && offsetof(Z32Record, userIds) == 945 &&
              offsetof(Z32Record, kmaAddrNew) == 993 && offsetof(Z32Record, kmaAddr) == 1193 &&
              offsetof(Z32Record, errorInfo) == 1393 && offsetof(Z32Record, checkText) == 1643);

// A record of releases 1 and 2 (661 bytes; release 2 adds its check text and
// blanks up to 700).
struct Z31Record {
    unsigned char ownDest[8];
    unsigned char corDest[8];
    unsigned char notRead1[18];
    Z32Slot sendSlots[3];
    Z32Slot receiveSlots[3];
    unsigned char ownCounter[6];
    unsigned char corCounter[6];
    unsigned char currDateInit[6];
    unsigned char currDateResp[6];
    unsigned char references[4][16];  // initiator send and receive, responder send and receive
    unsigned char discCurrDate[6];
    unsigned char keyReference[16];
    unsigned char notRead2[2];
    unsigned char kmaUsr[11];  // or, after three blanks, 8 characters
    unsigned char kmaCor[11];
    unsigned char notRead3;
    unsigned char approved[kOldPreagSize];
    unsigned char unapproved[kOldPreagSize];
    unsigned char kmaAddr[200];
};
static_assert(sizeof(Z31Record) == 661);
static_assert(offsetof(Z31Record, sendSlots) == 34 && offsetof(Z31Record, receiveSlots) == 160 &&
              offsetof(Z31Record, ownCounter) == 286 && offsetof(Z31Record, currDateInit) == 298 &&
              offsetof(Z31Record, references) == 310 && offsetof(Z31Record, discCurrDate) == 374 &&
              offsetof(Z31Record, keyReference) == 380 && offsetof(Z31Record, kmaUsr) == 398 &&
              offsetof(Z31Record, approved) == 421 && offsetof(Z31Record, kmaAddr) == 461);

#pragma pack(pop)

constexpr uint32_t kRecordSize = sizeof(Z32Record);
static_assert(kRecordSize == 1656);
constexpr int kCheckTextAt = offsetof(Z32Record, checkText);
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
constexpr uint32_t kRecord1Size = sizeof(Z31Record);
constexpr int kCheckText2At = sizeof(Z31Record);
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
