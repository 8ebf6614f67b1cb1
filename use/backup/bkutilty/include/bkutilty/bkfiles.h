// The file layer of key backup and restore: backup files opened, read, written
// and positioned with every failure reported once through the response
// callback; the one record cache of a run; the drive of a path and its free
// space; the labels of the formats; the type of a restore file from its
// header; and the stop flag of the run. One run at a time in a process.
//
// Files and logs are created 0600 and directories 0700, whatever the umask.
// A drive is the mount that holds the path: removable when its block device
// says so or its directory is listed in the setting QRX_REMOVABLE_MEDIA
// ("DIR[,BYTES]:DIR..."); a listed directory with BYTES stands for a diskette
// of that capacity.
#pragma once

#include <cstdint>
#include <string>

#include "bkutilty/backrest.h"

// 0 while the run may go on, 1 when it is to stop.
extern int32_t fStop;

// Results beside the 63xx codes.
enum : int32_t {
    BK_RC_REPORTED = 1,      // refused access, 6311 already sent
    BK_RC_SHORT_READ = 301,  // fewer bytes than asked
    BK_RC_PART_RECORD = 302, // the file ended inside a record
    BK_RC_END_OF_FILE = 308, // nothing left
    BK_RC_NO_DISK_SPACE = 8, // the free space cannot be told
};

// Kinds of drive (fIsDriveFloppy's result).
enum : int32_t {
    BK_DRIVE_REMOVABLE = 1,
    BK_DRIVE_FIXED = 2,
    BK_DRIVE_NONE = 3,
};
// The system's drive types (fIsDriveFloppy's out argument).
enum : uint32_t {
    BK_OS_DRIVE_UNKNOWN = 0,
    BK_OS_DRIVE_NO_ROOT = 1,
    BK_OS_DRIVE_REMOVABLE = 2,
    BK_OS_DRIVE_FIXED = 3,
    BK_OS_DRIVE_REMOTE = 4,
    BK_OS_DRIVE_CDROM = 5,
    BK_OS_DRIVE_RAMDISK = 6,
};

// A new file: created 0600 and refused when it exists (6383 asks to overwrite;
// 102 empties it), missing directories asked for with 6381 (102 creates them
// 0700). driveKind is accepted, not used. 0, 1, 104, 6304 or 6305.
int32_t fOpenWriteFile(const char* path, int32_t driveKind, int* fd, BACK_RESP_FN resp);
// Read-only and read-write opens. 0, 1, 6305 or 6321.
int32_t fOpenReadFile(const char* path, int* fd, BACK_RESP_FN resp);
int32_t fOpenUpdateFile(const char* path, int* fd, BACK_RESP_FN resp);
// 0, 1, 301 (fewer bytes, *read set) or 6306.
int32_t fReadFile(int fd, void* buffer, uint32_t size, uint32_t* read, BACK_RESP_FN resp);
// 0, 1, 6302 or 6322 (fewer bytes written).
int32_t fWriteFile(int fd, const void* data, uint32_t length, uint32_t* written, BACK_RESP_FN resp);
// origin: SEEK_SET, SEEK_CUR or SEEK_END. 0, 1 or 6302.
int32_t fSetFilePtr(int fd, int32_t offset, int origin, int64_t* position, BACK_RESP_FN resp);
// Closes fd unless it is 0.
void fCloseFile(int fd);
// Closes fd and frees the record cache. 0.
int32_t fCloseVolRest(int fd);

// The record cache: capacity bytes, fill and read position 0. 0 or 6301.
int32_t fGetCache(uint32_t capacity);
// Appends a record, writing the buffer out first when it would be full; with
// last 1 whatever the buffer holds is written too. 0 or fWriteFile's code.
int32_t fWriteCache(int fd, const void* data, uint32_t length, int32_t last, BACK_RESP_FN resp);
// The next length bytes. 0, 302 (a part of a record left), 308 (nothing left)
// or fReadFile's code.
int32_t fReadCache(int fd, void* buffer, uint32_t length, BACK_RESP_FN resp);
// The bytes the cache holds now (for tests and the volume steps).
uint32_t fCacheFill();

// The drive kind of the mount that holds path (1, 2 or 3); the system's type
// into *osType.
int32_t fIsDriveFloppy(const char* path, uint32_t* osType);
// The free bytes of the drive of path (of a listed diskette: its capacity less
// the bytes of its files). 0 or 8.
int32_t fFreeDiskSpace(const char* path, uint64_t* bytes);
// The drive that holds path, as a text (the mount point, or the listed
// directory of a diskette); "" when there is none.
std::string fDriveOf(const char* path);

// The type of the restore file at path. 0, 6312, 6346, 6347 or the open or read
// failure.
int32_t fGetFileType(const char* path, RESTFORMAT* type, BACK_RESP_FN resp);
// The type of a file header of length bytes (as fGetFileType, without the
// file and without sending anything). 0, 6312, 6346 or 6347.
int32_t fFileTypeOfHeader(const unsigned char* header, uint32_t length, RESTFORMAT* type);
// The 19-character labels; null above 8 (above 4).
const char* fGetRestLabel(int32_t type);
const char* fGetBackLabel(int32_t format);

// For tests: the mount table and the sysfs root the drive routines read (null:
// /proc/self/mountinfo and /sys).
void fSetDriveSources(const char* mountinfo, const char* sysfs);
