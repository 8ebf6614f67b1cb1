// The SWIFT key data files (version 1 "********" and version 2 "AUTHKEYS"):
// their writers and the volume step of their headers. A file is one or more
// volumes of a 412-byte header and 412-byte records, all ASCII text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bkutilty/backrest.h"

// The volume header of a SWIFT key data file (412 bytes, text).
struct swift_aut_header_s {
    char tag[8];        // "********" or "AUTHKEYS"; "INVINVIN" until the backup is complete
    char version[2];    // "01" or "02"
    char kma[11];       // an 8-character KMA is followed by 3 blanks
    char created[10];   // YYMMDDHHMM
    char complete;      // '0' complete, '1' partial
    char volume[2];
    char volumes[2];    // on the last volume only, else "00"
    char records[6];    // records of the volume, the header included
    char total[6];      // records of all volumes, on the last volume only, else "000000"
    char stk_kcv[8];    // check value of the STK that protects the keys
    char mac[8];        // version 2: MAC over all data records, in the last volume; else "00000000"
    char rest[348];     // blanks
};
static_assert(sizeof(swift_aut_header_s) == 412);
static_assert(offsetof(swift_aut_header_s, complete) == 31 && offsetof(swift_aut_header_s, records) == 36 &&
              offsetof(swift_aut_header_s, stk_kcv) == 48 && offsetof(swift_aut_header_s, rest) == 64);

// Writes the key records of the selection's KMA as SWIFT key data version 1
// (BackupSWAut) or 2 (BackupSWAut2). driveKind: 1 removable (the backup goes
// on over further volumes), 2 fixed. 0 or the code of the failure.
uint32_t BackupSWAut(const char* file, uint32_t driveKind, back_bswift_aut_s* selection, BACK_RESP_FN resp);
uint32_t BackupSWAut2(const char* file, uint32_t driveKind, back_bswift_aut_s* selection, BACK_RESP_FN resp);

// Reads a SWIFT key data file of version 1 (RestoreSWAut) or 2 (RestoreSWAut2)
// back into the key record store with the options; user goes into the user
// id fields. Version 2 stores nothing unless the MAC over all its data records
// is right. 0, 1 (stopped at a question), 6351 (stopped) or a code.
uint32_t RestoreSWAut(const char* file, const char* user, back_rswift_aut_s* options, BACK_RESP_FN resp);
uint32_t RestoreSWAut2(const char* file, const char* user, back_rswift_aut_s* options, BACK_RESP_FN resp);

// Opens the next volume of a version 2 file for reading and reads its header
// (volumes after the first are asked for with 6385, a wrong one with 6325).
// file: BK_VOLUME_FILE_SIZE bytes, the name the operator may change; kma (12
// bytes) is set from the first volume; stkKcv is the current STK's check value
// and firstKcv (8 bytes) the first volume's, which later volumes must carry;
// in the MAC pass (macPass 1) mac receives the MAC of the last volume's
// header; complete the header's complete flag. On 0 the record cache holds
// the volume's records: *records of them with the header, the handle open.
// 0, 1 (stopped) or a code.
int32_t fOpenVolAut2Rest(int* handle, char* file, char* kma, const char* stkKcv, int macPass, char* mac,
                         char* complete, uint32_t* volumesRead, uint32_t* expected, uint32_t* records,
                         char* firstKcv, BACK_RESP_FN resp);

// The approved pre-agreements of the KMA's key records as a pre-agreement
// file ("PREAGREE", 1024-byte records), and their restore: a record with the
// pre-agreement for each pair that the store does not hold yet (defaults: the
// option record of the restore). 0, 1, 6351 or a code.
uint32_t BackupSWPreag(const char* file, uint32_t driveKind, const char* kma, BACK_RESP_FN resp);
uint32_t RestoreSWPreag(const char* file, const char* user, back_rswift_preag_s* defaults, BACK_RESP_FN resp);

// Flushes the record cache and writes the volume's header at the start of the
// file: its volume number and records, and for the last volume the final tag,
// the complete flag (complete 1 writes '0', 0 writes '1'), the volume count
// and the total. Adds the
// volume's records to *total and closes handle. 0 or a code.
int32_t fCloseAutVolume(int last, int complete, int handle, const char* file, uint32_t volume, uint32_t records,
                        uint32_t* total, swift_aut_header_s* header, BACK_RESP_FN resp);
