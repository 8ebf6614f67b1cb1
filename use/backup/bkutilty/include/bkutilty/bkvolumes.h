// The volume steps of the format libraries, each format with its own layout:
// a backup file goes on over further volumes of the same name when a
// removable medium is full, each volume a header followed by records, all
// through the record cache; a restore reads them back volume by volume.
#pragma once

#include <cstdint>

#include "bkutilty/bkfiles.h"

#include "bkutilty/backrest.h"

namespace bkvol {

// Where a format keeps its header fields (offsets from 0; completeAt < 0: none).
struct VolumeLayout {
    uint32_t headerSize;
    uint32_t recordSize;
    const char* tag;      // 8 characters
    int completeAt;
    int volumeAt;         // 2 digits
    int countAt;          // 2 digits
    int recordsAt;        // 6 digits
    int totalAt;          // 6 digits
    bool literalTexts;    // the writer logs fixed texts in place of catalogue messages
};

constexpr char kInvalidTag[] = "INVINVIN";
// A record that its conversion rejected: logged there, passed over.
constexpr int32_t kRejected = 201;

// One backup run's volumes.
struct VolumeOut {
    const VolumeLayout* layout;
    const char* file;
    uint32_t driveKind;
    const char* countSelector;  // the KMA whose records a fixed disk must hold
    unsigned char* header;      // layout->headerSize bytes, kept over the run
    int fd = 0;
    uint32_t volumes = 0;       // volumes opened
    uint32_t records = 0;       // records of the current volume, its header included
    uint32_t limit = 0;         // records the current volume can take (removable drive)
    uint32_t total = 0;         // records of the closed volumes
};

// Opens the next volume and writes its header. 0 or a code (104 when the
// operator gave up a full medium; fStop is then set).
int32_t openVolume(VolumeOut& out, BACK_RESP_FN resp);
// Makes room for the next record: on a full removable volume the volume is
// closed, the next medium asked for (6387) and opened. Then out.volumes and
// out.records + 1 are the record's place. 0, 6350 (the operator stopped) or a code.
int32_t makeRoom(VolumeOut& out, BACK_RESP_FN resp);
// Writes one record (after makeRoom). 0 or a code.
int32_t writeRecord(VolumeOut& out, const void* record, BACK_RESP_FN resp);
// Closes the current volume (last: with the final tag, the complete flag, the
// volume count and the total). 0 or a code.
int32_t closeVolume(VolumeOut& out, int last, int complete, BACK_RESP_FN resp);
// After the last volume: the final tag and the complete flag of the earlier
// volumes, each asked for with 6387. 0 or 1 (given up).
int32_t updateEarlierVolumes(VolumeOut& out, const char* kma, int complete, BACK_RESP_FN resp);
// An early end: what the cache holds is written, the file closed, the cache freed.
void abandonVolume(VolumeOut& out, BACK_RESP_FN resp);
// The end of a backup of key records after its last record: the last volume
// closed with the final tag, the earlier ones updated, 6004, 6395 and the user
// log entry; a failure logs 6006 and sends 6397. 0 or the code.
uint32_t finishBackup(VolumeOut& out, int complete, const char* kma, const char* label, BACK_RESP_FN resp);
// An earlier end of such a backup: 6397; then a stop (fStop) 6007 and 6350; a
// failed store read (readFailure, its code) 6316 and 6008 with the prefix; and
// 6009. The file is closed. The result code.
uint32_t endBackupEarly(VolumeOut& out, int32_t rc, int readFailure, const char* prefix, BACK_RESP_FN resp);

// One restore run's volumes. check is the format's own test of each header
// that the common checks accepted (first: the first volume of the pass): 0
// takes the volume, -1 treats it as a wrong volume, another value ends the
// run with it.
struct VolumeIn {
    const VolumeLayout* layout;
    char file[BK_VOLUME_FILE_SIZE] = {};  // the operator may name another file for a volume
    int fd = 0;
    bool askFirst = false;      // ask for the first volume too (6385)
    bool allowAll = false;      // the file's KMA may be "ALL"
    char kma[12] = {};          // the file's KMA, from the first header
    unsigned char header[1024] = {};
    uint32_t volumesRead = 0;
    uint32_t expected = 1;
    uint32_t records = 0;       // records of the current volume, its header included
    uint32_t read = 0;          // records read of the current volume, its header included
    uint32_t total = 0;         // records read of the finished volumes
    int32_t (*check)(VolumeIn& in, bool first, void* context, BACK_RESP_FN resp) = nullptr;
    void* context = nullptr;
};

// Opens the next volume of the run and reads its header. 0, 1 (the operator
// stopped; fStop set) or a code.
int32_t openReadVolume(VolumeIn& in, BACK_RESP_FN resp);
// Reads the volumes that are left, handing each record to take (201 passes
// over a record, another nonzero result ends the run with it). fStop ends the
// run between records. 0 or the code that ended it.
int32_t readVolumes(VolumeIn& in, int32_t (*take)(VolumeIn& in, const unsigned char* record, void* context),
                    void* context, BACK_RESP_FN resp);
// The data records read so far (records less the volumes' headers).
uint32_t dataRecordsRead(const VolumeIn& in);
// 6035 (and 6036 after 6327) when the last volume was not read to its end.
void logShortVolume(const VolumeIn& in, int32_t result, BACK_RESP_FN resp);
// Ends a restore's pass over the volumes that ended with result: an operator's
// stop (6033, the user log, BK_RESTORE_STOPPED), the records read, added and
// updated (6034, the user log under label with the file's KMA, the progress),
// a short last volume. The run's result.
uint32_t finishRestore(const VolumeIn& in, int32_t result, const char* label, uint32_t added, uint32_t updated,
                       BACK_RESP_FN resp);

}  // namespace bkvol
