// The volume steps of the writers and readers. On a removable medium a volume takes what the
// medium's free space allows; on a fixed disk one volume must hold every
// record of the selection, checked before a record is written.
#include "bkutilty/bkvolumes.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bkutilty/bkdbase.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bklog.h"
#include "bkutilty/fields.h"
#include "authkydb/authkydb.h"

namespace bkvol {

namespace {

// Splits a backup over volumes and puts it together again on restore. Writing goes through
// openVolume, writeRecord and closeVolume: a header is written provisionally at the start and
// rewritten at the close, when its numbers are known, and updateEarlierVolumes then marks the
// volumes before the last. Reading goes through readVolumes, which has openReadVolume accept each
// volume in order and passes its records to a callback. VolumeOut and VolumeIn carry the state
// between calls, and their record counts include the header of each volume. The finish and end
// functions report the totals and the outcome.
constexpr uint32_t kMaxCache = 256 * 1024;

// Zero in fd stands for "no volume open"; abandonVolume relies on it to do nothing after a close.
void closeFile(VolumeOut& out) {
    fCloseVolRest(out.fd);
    out.fd = 0;
}

// False when the value needs more digits than the field has; the field then keeps its old content.
// Volume 3 in width 2 is written as "03".
bool number(unsigned char* header, int at, int width, uint32_t value) {
    return fNumber2String(static_cast<int32_t>(value), 10, width, reinterpret_cast<char*>(header + at)) == 0;
}

// The KMA field of a header reads "ALL" followed by blanks or zero bytes.
bool allKma(const unsigned char* header) {
    if (std::memcmp(header + 10, "ALL", 3) != 0) return false;
    for (int i = 13; i < 21; ++i)
        if (header[i] != ' ' && header[i] != '\0') return false;
    return true;
}

// The maximum of 999999 is the most a six-digit field can hold, so at the widths used here a false
// result means a character that is not a digit, blanks included.
bool readNumber(const unsigned char* header, int at, int width, uint32_t* value) {
    return fString2Number(reinterpret_cast<const char*>(header + at), width, 10, 999999, value) == 0;
}

// A line of the writer's volume steps: a catalogue message, or for a format
// that logs literal texts, its text.
void note(const VolumeOut& out, BACK_RESP_FN resp, uint32_t number, BACK_SEVERITY severity, const char* file = nullptr,
          int volume = 0) {
    // Information lines carry the time, warnings and errors do not. Literal texts go through
    // fLogWriteTime whatever their severity.
    const int withTime = severity == BACK_INFO ? 1 : 0;
    if (!out.layout->literalTexts) {
        // The inserts are variadic, so their number, order and types must agree with the catalogue
        // text of each message.
        if (number == 6022) fLogWriteMsg(resp, number, severity, withTime, nullptr, volume);
        else if (number == 6026) fLogWriteMsg(resp, number, severity, withTime, nullptr, file, volume);
        else if (file) fLogWriteMsg(resp, number, severity, withTime, nullptr, file);
        else fLogWriteMsg(resp, number, severity, withTime, nullptr);
        return;
    }
    char line[BK_VOLUME_FILE_SIZE + 80];
    switch (number) {
        case 6003: std::snprintf(line, sizeof line, "Error writing backup file %s, backup stopped", file); break;
        case 6019: std::snprintf(line, sizeof line, "System Memory Error"); break;
        case 6020: std::snprintf(line, sizeof line, "Next Disk inserted"); break;
        case 6021: std::snprintf(line, sizeof line, "File %s opened", file); break;
        case 6022: std::snprintf(line, sizeof line, "Error in volume header %i, file corrupted !!", volume); break;
        case 6024: std::snprintf(line, sizeof line, "File %s written", file); break;
        case 6025: std::snprintf(line, sizeof line, "Started header update"); break;
        case 6026: std::snprintf(line, sizeof line, "File %s vol %u header updated", file, static_cast<unsigned>(volume)); break;
        default: std::snprintf(line, sizeof line, "Numeric conversion error in header of %s", file); break;
    }
    fLogWriteTime(line, resp);
}

}  // namespace

// On failure no volume is left open. On success the header is in the cache, records is 1 and
// volumes has risen by one.
int32_t openVolume(VolumeOut& out, BACK_RESP_FN resp) {
    const VolumeLayout& l = *out.layout;
    int32_t rc = fOpenWriteFile(out.file, static_cast<int32_t>(out.driveKind), &out.fd, resp);
    if (rc != 0) return rc;
    uint64_t freeBytes = 0;
    if (out.driveKind == BK_DRIVE_REMOVABLE) {
        // A medium must have room for the header and two records, or the user is asked for another
        // one.
        const uint64_t least = l.headerSize + 2 * uint64_t{l.recordSize};
        while (fFreeDiskSpace(out.file, &freeBytes) != 0 || freeBytes < least) {
            // The empty volume goes with the medium that cannot take it.
            fCloseFile(out.fd);
            out.fd = 0;
            ::unlink(out.file);
            if (resp(BK_ASK_CHANGE_MEDIUM, 0) == BK_ANS_CANCEL) {
                fStop = 1;
                return BK_ANS_CANCEL;
            }
            // The file was removed from the refused medium, so it is created anew on the next one
            // before the space is measured again.
            rc = fOpenWriteFile(out.file, static_cast<int32_t>(out.driveKind), &out.fd, resp);
            if (rc != 0) return rc;
        }
        // With 10000 bytes free and records of 500 bytes the limit is 19. As the header counts as
        // one record, makeRoom changes the volume after 18 data records.
        out.limit = static_cast<uint32_t>(freeBytes / l.recordSize) - 1;
    } else {
        int32_t count = 0;
        rc = fCountAll(out.countSelector, &count, resp);
        if (rc != 0) {
            closeFile(out);
            return rc;
        }
        out.limit = static_cast<uint32_t>(count) + 1;
        // For 100 records of 500 bytes and a header of 500 bytes, 50500 bytes are needed.
        const uint64_t needed = l.headerSize + uint64_t{static_cast<uint32_t>(count)} * l.recordSize;
        if (fFreeDiskSpace(out.file, &freeBytes) != 0) freeBytes = kMaxCache;  // not told: the writes will say
        if (freeBytes < needed) {
            resp(BK_NO_SPACE, static_cast<uintptr_t>(needed));
            closeFile(out);
            return BK_NO_SPACE;
        }
    }
    const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(freeBytes, kMaxCache));
    // The cache is never asked for with less than a header's size, even when little space is free.
    if (fGetCache(std::max(capacity, l.headerSize)) != 0) {
        resp(BK_NO_MEMORY, 0);
        note(out, resp, 6019, BACK_ERROR);
        closeFile(out);
        return BK_NO_MEMORY;
    }
    if (out.volumes > 0 && out.driveKind == BK_DRIVE_REMOVABLE)
        note(out, resp, 6020, BACK_INFO);
    else
        note(out, resp, 6021, BACK_INFO, out.file);
    // A provisional header that reserves the place; closeVolume writes the final one over it.
    rc = fWriteCache(out.fd, out.header, l.headerSize, 0, resp);
    if (rc != 0) {
        note(out, resp, 6003, BACK_ERROR, out.file);
        closeFile(out);
        return rc;
    }
    // The header is counted as the first record.
    out.records = 1;
    ++out.volumes;
    return 0;
}

// Does nothing on a fixed disk or while the volume is below its limit. Otherwise it closes the
// volume as not the last one, asks for the next and opens it; any answer but BK_ANS_OK stops the
// run.
int32_t makeRoom(VolumeOut& out, BACK_RESP_FN resp) {
    if (out.driveKind != BK_DRIVE_REMOVABLE || out.records < out.limit) return 0;
    const int32_t rc = closeVolume(out, 0, 0, resp);
    if (rc != 0) return rc;
    if (resp(BK_ASK_INSERT_VOLUME, out.volumes + 1) != BK_ANS_OK) {
        fStop = 1;
        return BK_BACKUP_STOPPED;
    }
    return openVolume(out, resp);
}

// A failed write leaves the volume open, so the caller has to end the run through endBackupEarly
// or abandonVolume.
int32_t writeRecord(VolumeOut& out, const void* record, BACK_RESP_FN resp) {
    int32_t rc = makeRoom(out, resp);
    if (rc != 0) return rc;
    rc = fWriteCache(out.fd, record, out.layout->recordSize, 0, resp);
    if (rc != 0) {
        note(out, resp, 6003, BACK_ERROR, out.file);
        return rc;
    }
    // Raised only after a successful write, because this number goes into the header.
    ++out.records;
    return 0;
}

// Completes the header and closes the file on every path, failures included. last adds the tag,
// the number of volumes and the total; complete matters only together with last.
int32_t closeVolume(VolumeOut& out, int last, int complete, BACK_RESP_FN resp) {
    const VolumeLayout& l = *out.layout;
    // Adds no bytes but sets the closing argument that record writes leave at 0. It has to come
    // before the seek below, since the header is then rewritten directly and not through the
    // cache.
    int32_t rc = fWriteCache(out.fd, out.header, 0, 1, resp);
    if (rc != 0) {
        note(out, resp, 6003, BACK_ERROR, out.file);
        closeFile(out);
        return rc;
    }
    // Volumes of 19 and 8 records give a total of 27, headers included.
    out.total += out.records;
    // The widths allow at most 99 volumes and 999999 records; a larger number ends in
    // BK_BAD_HEADER_NUMBER.
    bool fits = number(out.header, l.volumeAt, 2, out.volumes) && number(out.header, l.recordsAt, 6, out.records);
    if (last) {
        std::memcpy(out.header, l.tag, 8);
        // A negative completeAt means the layout has no such field.
        if (l.completeAt >= 0) out.header[l.completeAt] = complete ? '0' : '1';
        fits = fits && number(out.header, l.countAt, 2, out.volumes) && number(out.header, l.totalAt, 6, out.total);
    }
    if (!fits) {
        resp(BK_BAD_HEADER_NUMBER, 0);
        note(out, resp, 6022, BACK_ERROR, nullptr, static_cast<int>(out.volumes));
        closeFile(out);
        return BK_BAD_HEADER_NUMBER;
    }
    uint32_t written = 0;
    rc = fSetFilePtr(out.fd, 0, SEEK_SET, nullptr, resp);
    if (rc == 0) rc = fWriteFile(out.fd, out.header, l.headerSize, &written, resp);
    closeFile(out);
    if (rc != 0) {
        note(out, resp, 6003, BACK_ERROR, out.file);
        return rc;
    }
    note(out, resp, 6024, BACK_INFO, out.file);
    return 0;
}

// Gives the earlier volumes the tag and completeness flag that were not known when they were
// closed. Their volume count and total are left as they are.
int32_t updateEarlierVolumes(VolumeOut& out, const char*, int complete, BACK_RESP_FN resp) {
    if (out.volumes <= 1) return 0;
    const VolumeLayout& l = *out.layout;
    note(out, resp, 6025, BACK_INFO);
    std::vector<unsigned char> header(l.headerSize);
    // The loop has no step of its own: wanted falls only after a header was rewritten, so an
    // unreadable or wrong volume is asked for again. Three volumes are asked for as 2, then 1.
    for (uint32_t wanted = out.volumes - 1; wanted >= 1;) {
        const uint32_t answer = resp(BK_ASK_INSERT_VOLUME, wanted);
        if (answer != BK_ANS_OK) {
            if (answer == BK_ANS_CANCEL) fStop = 1;
            return 1;
        }
        int fd = 0;
        if (fOpenUpdateFile(out.file, &fd, resp) != 0) continue;
        uint32_t read = 0;
        uint32_t volume = 0, count = 0, records = 0;
        const bool parsed = fReadFile(fd, header.data(), l.headerSize, &read, resp) == 0 &&
                            readNumber(header.data(), l.volumeAt, 2, &volume) &&
                            readNumber(header.data(), l.countAt, 2, &count) &&
                            readNumber(header.data(), l.recordsAt, 6, &records);
        if (!parsed) {
            resp(BK_BAD_HEADER, 0);
            note(out, resp, 6027, BACK_ERROR, out.file);
        } else if (volume == wanted && std::memcmp(header.data() + 10, out.header + 10, 8) == 0) {
            // Reached only when the volume number and the eight KMA characters match this backup,
            // so another backup's volume is not marked.
            std::memcpy(header.data(), l.tag, 8);
            if (l.completeAt >= 0) header[l.completeAt] = complete ? '0' : '1';
            uint32_t written = 0;
            if (fSetFilePtr(fd, 0, SEEK_SET, nullptr, resp) == 0 &&
                fWriteFile(fd, header.data(), l.headerSize, &written, resp) == 0) {
                note(out, resp, 6026, BACK_INFO, out.file, static_cast<int>(wanted));
                --wanted;
            }
        }
        fCloseFile(fd);
    }
    return 0;
}

// Closes an open volume without completing its header. After closeVolume it has no effect.
void abandonVolume(VolumeOut& out, BACK_RESP_FN resp) {
    if (out.fd == 0) return;
    fWriteCache(out.fd, out.header, 0, 1, resp);
    closeFile(out);
}

// Returns 0 with the volume open and its header read, or nonzero with it closed. A volume that
// does not fit the sequence leads to a new question, not to an error.
int32_t openReadVolume(VolumeIn& in, BACK_RESP_FN resp) {
    const VolumeLayout& l = *in.layout;
    if (in.volumesRead > 0 || in.askFirst) {
        back_volume_req_s request{static_cast<int32_t>(in.volumesRead + 1), in.file};
        if (resp(BK_ASK_VOLUME_FILE, reinterpret_cast<uintptr_t>(&request)) == BK_ANS_CANCEL) {
            fStop = 1;
            return 1;
        }
        // The callback may have put another name into this buffer; the last byte is set so that it
        // ends in any case.
        in.file[BK_VOLUME_FILE_SIZE - 1] = '\0';
    }
    if (fGetCache(kMaxCache) != 0) {
        resp(BK_NO_MEMORY, 0);
        fLogWriteMsg(resp, 6019, BACK_ERROR, 0, nullptr);
        return BK_NO_MEMORY;
    }
    for (;;) {
        int32_t rc = fOpenReadFile(in.file, &in.fd, resp);
        if (rc != 0) return rc;
        uint32_t got = 0;
        rc = fReadFile(in.fd, in.header, l.headerSize, &got, resp);
        // A file shorter than one header cannot be a backup volume.
        if (rc == BK_RC_SHORT_READ) {
            resp(BK_NOT_BACKUP_FILE, 0);
            fLogWriteMsg(resp, 6051, BACK_ERROR, 0, nullptr);
            rc = BK_NOT_BACKUP_FILE;
        }
        if (rc != 0) {
            fCloseFile(in.fd);
            in.fd = 0;
            return rc;
        }
        fLogWriteMsg(resp, 6021, BACK_INFO, 1, nullptr, in.file);
        uint32_t volume = 0, count = 0, records = 0;
        // A count of 0 is accepted here, but records must be at least 1 because it includes the
        // header.
        if (!readNumber(in.header, l.volumeAt, 2, &volume) || !readNumber(in.header, l.countAt, 2, &count) ||
            !readNumber(in.header, l.recordsAt, 6, &records) || records == 0) {
            resp(BK_BAD_HEADER, 0);
            fLogWriteMsg(resp, 6027, BACK_ERROR, 0, nullptr, in.file);
            fCloseFile(in.fd);
            in.fd = 0;
            return BK_BAD_HEADER;
        }
        // Only volume 1, read as the first, sets the KMA that later volumes are compared with.
        const bool first = in.volumesRead == 0 && volume == 1;
        if (first) {
            std::memset(in.kma, 0, sizeof in.kma);
            // Three blanks at offset 18 mean a KMA of 8 characters; otherwise all 11 are taken.
            std::memcpy(in.kma, in.header + 10, std::memcmp(in.header + 18, "   ", 3) == 0 ? 8 : 11);
            if (in.allowAll && allKma(in.header)) {
                std::memset(in.kma, 0, sizeof in.kma);
                std::memcpy(in.kma, "ALL", 3);
            } else if (fCheckKMA(in.kma) != 1) {
                resp(BK_BAD_FILE_KMA, reinterpret_cast<uintptr_t>(in.kma));
                fLogWriteMsg(resp, 6050, BACK_ERROR, 0, nullptr);
                fCloseFile(in.fd);
                in.fd = 0;
                return BK_BAD_FILE_KMA;
            }
        }
        // Stays -1 for a wrong volume number or KMA. A check may also return 0 to accept the
        // volume, a positive code to end the restore, or a negative one to have the user asked
        // again.
        int32_t checked = -1;
        // Only the first 8 characters are compared, unless the backup is for "ALL".
        const bool sameKma = std::strcmp(in.kma, "ALL") == 0 ? allKma(in.header) : std::memcmp(in.header + 10, in.kma, 8) == 0;
        if (volume == in.volumesRead + 1 && sameKma)
            checked = in.check ? in.check(in, first, in.context, resp) : 0;
        if (checked == 0) {
            ++in.volumesRead;
            // A count of 0 says that more volumes follow. After volume 1 with count 0, expected
            // becomes 2 and readVolumes goes on; a count of 2 in the second volume leaves expected
            // at 2 and ends the loop.
            if (count == 0) in.expected = in.volumesRead + 1;
            in.records = records;
            // The header has been read and is part of records.
            in.read = 1;
            fLogWriteMsg(resp, 6052, BACK_INFO, 1, nullptr, in.file, in.kma);
            return 0;
        }
        fCloseFile(in.fd);
        in.fd = 0;
        if (checked > 0) return checked;
        back_volume_req_s request{static_cast<int32_t>(in.volumesRead + 1), in.file};
        if (resp(BK_WRONG_VOLUME, reinterpret_cast<uintptr_t>(&request)) != BK_ANS_OK) {
            fStop = 1;
            return 1;
        }
        in.file[BK_VOLUME_FILE_SIZE - 1] = '\0';
    }
}

// Passes each record to take until the expected volumes are read, an error occurs or fStop is set.
// The buffer is reused, so take must copy what it wants to keep.
int32_t readVolumes(VolumeIn& in, int32_t (*take)(VolumeIn& in, const unsigned char* record, void* context),
                    void* context, BACK_RESP_FN resp) {
    std::vector<unsigned char> record(in.layout->recordSize);
    int32_t result = 0;
    while (result == 0 && fStop == 0 && in.volumesRead < in.expected) {
        result = openReadVolume(in, resp);
        if (result != 0) break;
        while (in.read < in.records && result == 0 && fStop == 0) {
            const int32_t rc = fReadCache(in.fd, record.data(), in.layout->recordSize, resp);
            // The header promised more records than the file holds.
            if (rc == BK_RC_PART_RECORD || rc == BK_RC_END_OF_FILE) {
                resp(BK_FILE_DAMAGED, 0);
                result = BK_FILE_DAMAGED;
                break;
            }
            if (rc != 0) break;
            ++in.read;
            const int32_t taken = take(in, record.data(), context);
            // A rejected record counts as read and does not end the restore; other nonzero results
            // do.
            if (taken != 0 && taken != kRejected) result = taken;
        }
        in.total += in.read;
        fCloseVolRest(in.fd);
        in.fd = 0;
    }
    return result;
}

// Takes off one header per volume: 27 records from 2 volumes are 25 data records. The comparison
// keeps the unsigned difference from wrapping below zero.
uint32_t dataRecordsRead(const VolumeIn& in) { return in.total < in.volumesRead ? 0 : in.total - in.volumesRead; }

// Silent when no volume was accepted or the last one was read to its end.
void logShortVolume(const VolumeIn& in, int32_t result, BACK_RESP_FN resp) {
    if (in.volumesRead == 0 || in.read >= in.records) return;
    fLogWriteMsg(resp, 6035, BACK_INFO, 1, nullptr, static_cast<int>(in.read), static_cast<int>(in.records));
    if (result == static_cast<int32_t>(BK_FILE_DAMAGED)) fLogWriteMsg(resp, 6036, BACK_ERROR, 1, nullptr);
}

uint32_t finishRestore(const VolumeIn& in, int32_t result, const char* label, uint32_t added, uint32_t updated,
                       BACK_RESP_FN resp) {
    int32_t rc = result;
    // A stop becomes BK_RESTORE_STOPPED only if there is no earlier error; otherwise that error is
    // kept and returned.
    if (fStop != 0 && rc == 0) {
        fLogWriteMsg(resp, 6033, BACK_INFO, 1, nullptr);
        fUserLog(127, label, label, "Restore stopped on User's request", in.file, resp);
        rc = BK_RESTORE_STOPPED;
    }
    // The counts are logged and reported after a failure or stop as well, since records may
    // already have been stored.
    const uint32_t read = dataRecordsRead(in);
    fLogWriteMsg(resp, 6034, BACK_INFO, 1, nullptr, static_cast<int>(read), static_cast<int>(added),
                 static_cast<int>(updated));
    char summary[160];
    std::snprintf(summary, sizeof summary,
                  "Finished restoring records, %u data records read, %u records added, %u records updated", read,
                  added, updated);
    fUserLog(127, label, summary, (std::string("KMA: ") + in.kma).c_str(), "", resp);
    logShortVolume(in, rc, resp);
    resp(BK_PROGRESS_READ, read);
    resp(BK_PROGRESS_ADDED, added);
    resp(BK_PROGRESS_UPDATED, updated);
    if (rc == static_cast<int32_t>(BK_RESTORE_STOPPED)) resp(BK_RESTORE_STOPPED, 0);
    return static_cast<uint32_t>(rc);
}

// Closes the last volume first, because its number tells updateEarlierVolumes how many others to
// mark. If either step fails, BK_BACKUP_NOTHING is reported and the code of that step returned.
uint32_t finishBackup(VolumeOut& out, int complete, const char* kma, const char* label, BACK_RESP_FN resp) {
    int32_t rc = closeVolume(out, 1, complete, resp);
    if (rc == 0) rc = updateEarlierVolumes(out, kma, complete, resp);
    if (rc != 0) {
        fLogWriteMsg(resp, 6006, BACK_ERROR, 0, nullptr);
        resp(BK_BACKUP_NOTHING, 0);
        return static_cast<uint32_t>(rc);
    }
    const uint32_t written = out.total - out.volumes;
    fLogWriteMsg(resp, 6004, BACK_INFO, 1, nullptr, static_cast<int>(written));
    resp(BK_PROGRESS_BACKED_UP, written);
    char text[80];
    std::snprintf(text, sizeof text, "Finished to back up records, %u records backed up", written);
    // The result is that of the user log entry, so a failed entry gives a nonzero return although
    // the volumes are written.
    return static_cast<uint32_t>(fUserLog(123, label, label, text, out.file, resp));
}

// For a run that ends before finishBackup. The open volume is given up first; then a stop takes
// precedence over readFailure and rc, and the database error is reported only when the run was not
// stopped.
uint32_t endBackupEarly(VolumeOut& out, int32_t rc, int readFailure, const char* prefix, BACK_RESP_FN resp) {
    resp(BK_BACKUP_NOTHING, 0);
    abandonVolume(out, resp);
    fCloseVolRest(0);
    if (fStop != 0) {
        fLogWriteMsg(resp, 6007, BACK_INFO, 1, nullptr);
        resp(BK_BACKUP_STOPPED, 0);
        return BK_BACKUP_STOPPED;
    }
    if (readFailure != 0) {
        resp(BK_SQL_FAILED, static_cast<uintptr_t>(static_cast<uint32_t>(readFailure)));
        fLogWriteMsg(resp, 6008, BACK_ERROR, 0, prefix, readFailure, vsqlerr);
    }
    fLogWriteMsg(resp, 6009, BACK_INFO, 0, nullptr);
    return static_cast<uint32_t>(rc);
}

}  // namespace bkvol
