// The router: the preparation common to both directions (stop flag, log, file
// name, drive), the recognition and confirmation of a restore file, and the
// hand-over to the writer or reader of the format.
#include "bkrouter/bkrouter.h"

#include <cstring>
#include <string>

#include "bkutilty/bkdbase.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bklog.h"
#include "formats.h"

namespace {

// Runs one backup or restore from preparation to the closing of its log. Backup and Restore both
// go through fPrepareBackRest, which clears the stop flag, opens the log and checks the file name
// and drive; then they call the writer or reader for the format. Restore first recognises the
// file, has some types confirmed and obtains the options record. The flag fStop and the log are
// shared state, so runs must not overlap. Once a log may be open, the exits go through end, which
// closes it.
constexpr uint32_t kNoCallback = 3;

// Returns 0 only when the run may start, with *driveKind set. A failure found here has already
// been sent to the callback, except a missing callback, which is returned before a log is opened.
uint32_t fPrepareBackRest(const char* file, const char* logFile, BACK_LOG_FN log, BACK_RESP_FN resp,
                          int32_t* driveKind) {
    // A stop left from an earlier run would otherwise end this one at once. It also means that a
    // stop sent before this point has no effect.
    fStop = 0;
    if (!resp) return kNoCallback;
    bool refused = false;
    // A log that can't be opened is put to the user as a question. Only Cancel ends the run; with
    // another answer it goes on.
    if (fLogOpen(logFile, log) != 0) refused = resp(BK_LOG_FAILED, 0) == BK_ANS_CANCEL;
    fLogWriteMsg(resp, 6118, BACK_INFO, 1, nullptr, logFile ? logFile : "");
    uint32_t rc = 0;
    if (refused) {
        rc = BK_LOG_FAILED;
    } else if (!file || !*file) {
        resp(BK_NO_FILE_NAME, reinterpret_cast<uintptr_t>(file ? file : ""));
        rc = BK_NO_FILE_NAME;
    } else {
        uint32_t osType = 0;
        *driveKind = fIsDriveFloppy(file, &osType);
        if (*driveKind == BK_DRIVE_NONE) {
            resp(BK_WRITE_FAILED, osType);
            rc = BK_WRITE_FAILED;
        } else if (*driveKind == BK_DRIVE_REMOVABLE && logFile && *logFile) {
            // The same removable medium: a full or changed medium would take the log with it.
            const std::string drive = fDriveOf(file);
            if (!drive.empty() && drive == fDriveOf(logFile)) {
                resp(BK_SAME_REMOVABLE, reinterpret_cast<uintptr_t>(drive.c_str()));
                rc = BK_SAME_REMOVABLE;
            }
        }
    }
    if (rc != 0) fLogClose();
    return rc;
}

// The argument is worked out before the call, so a writer or reader has finished with the log when
// it is closed.
uint32_t end(uint32_t rc) {
    fLogClose();
    return rc;
}

}  // namespace

uint32_t Backup(BACKFORMAT format, const char* file, const char* logFile, const char* user, BACK_LOG_FN log,
                BACK_RESP_FN resp, void* params, const char* catalogue) {
    fLogSetCtl(catalogue);
    // The check relies on the order of the enum, with BACK_Z32NOV lowest and BACK_SWPREAG highest.
    // It comes before the callback check, so a bad format without a callback gives BK_BAD_FORMAT
    // and not 3.
    if (format < BACK_Z32NOV || format > BACK_SWPREAG) {
        if (!resp) return BK_BAD_FORMAT;
        fLogOpen(nullptr, log);  // no file yet: the line reaches the callback
        resp(BK_BAD_FORMAT, 0);
        fLogWriteMsg(resp, 6051, BACK_ERROR, 0, nullptr);
        resp(BK_BACKUP_NOTHING, 0);
        return end(BK_BAD_FORMAT);
    }
    int32_t driveKind = 0;
    const uint32_t prepared = fPrepareBackRest(file, logFile, log, resp, &driveKind);
    if (prepared == kNoCallback) return prepared;
    if (prepared != 0) {
        resp(BK_BACKUP_NOTHING, 0);
        return end(prepared);
    }
    fSetULogUserId(user);
    fLogWriteMsg(resp, 6120, BACK_INFO, 1, nullptr);
    auto* selection = static_cast<back_bswift_aut_s*>(params);
    uint32_t rc;
    switch (format) {
        case BACK_Z32NOV: rc = BackupZ32Nov(file, driveKind, selection, resp); break;
        case BACK_SWAUT: rc = BackupSWAut(file, driveKind, selection, resp); break;
        case BACK_SWAUT2: rc = BackupSWAut2(file, driveKind, selection, resp); break;
        // Takes whatever passed the range check and has no case above, BACK_SWPREAG included. This
        // writer needs only the kma of the selection, and a missing selection becomes null.
        default: rc = BackupSWPreag(file, driveKind, selection ? selection->kma : nullptr, resp); break;
    }
    return end(rc);
}

uint32_t Restore(const char* file, const char* logFile, const char* user, RESTFORMAT* type, BACK_LOG_FN log,
                 BACK_RESP_FN resp, void* options, BACK_OPT_FN provider, const char* catalogue) {
    fLogSetCtl(catalogue);
    int32_t driveKind = 0;
    const uint32_t prepared = fPrepareBackRest(file, logFile, log, resp, &driveKind);
    if (prepared == kNoCallback) return prepared;
    if (prepared != 0) {
        resp(BK_RESTORE_NOTHING, 0);
        return end(prepared);
    }
    fSetULogUserId(user);
    fLogWriteMsg(resp, 6029, BACK_INFO, 1, nullptr);
    RESTFORMAT found = REST_NONE;
    const int32_t recognised = fGetFileType(file, &found, resp);
    // For a recognised type in a bad version, the type and file name are logged first; the general
    // failure branch below then ends the run.
    if (recognised == static_cast<int32_t>(BK_BAD_VERSION)) {
        fLogWriteMsg(resp, 6110, BACK_INFO, 1, nullptr, fGetRestLabel(found), file);
        fLogWriteMsg(resp, 6122, BACK_ERROR, 0, nullptr);
    }
    if (recognised != 0) {
        resp(BK_RESTORE_NOTHING, 0);
        return end(static_cast<uint32_t>(recognised));
    }
    fLogWriteMsg(resp, 6110, BACK_INFO, 1, nullptr, fGetRestLabel(found), file);
    const bool preset = type && *type != REST_NONE;
    // The caller's type is overwritten with the one found before the refusal, so the caller can
    // see what the file really holds.
    if (preset && *type != found) {
        *type = found;
        resp(BK_NOT_BACKUP_FILE, static_cast<uintptr_t>(found));
        fLogWriteMsg(resp, 6051, BACK_ERROR, 0, nullptr);
        resp(BK_RESTORE_NOTHING, 0);
        return end(BK_NOT_BACKUP_FILE);
    }
    uint32_t rc = 0;
    // Stays 0 for types that need no question: REST_Z32 asks with BK_CONFIRM_OWN, while
    // REST_Z32NOV goes straight on. Only Cancel refuses, and the run then returns 1.
    uint32_t confirm = 0;
    if (found == REST_Z32 || found == REST_Z31) confirm = BK_CONFIRM_OWN;
    if (found == REST_SWAUT || found == REST_SWAUT2) confirm = BK_CONFIRM_SWIFT;
    if (confirm && resp(confirm, 0) == BK_ANS_CANCEL) {
        fLogWriteMsg(resp, 6033, BACK_INFO, 1, nullptr);
        rc = 1;
    }
    void* record = options;
    // The caller's options count only together with a preset type, since only then is it known
    // that they fit the file. Otherwise the provider is asked for the type found, even if options
    // were passed.
    if (rc == 0 && !(preset && options)) {
        record = nullptr;
        if (!provider) {
            rc = 2;
        } else {
            rc = provider(found, &record);
            if (rc == BK_ANS_CANCEL) fLogWriteMsg(resp, 6033, BACK_INFO, 1, nullptr);
        }
    }
    // Set before the result is checked, so the caller learns the type even when the user or the
    // provider refused.
    if (type) *type = found;
    if (rc != 0) {
        resp(BK_RESTORE_NOTHING, 0);
        return end(rc);
    }
    // The record is an untyped pointer, so each cast relies on the caller or provider having
    // supplied the structure that belongs to the type found.
    switch (found) {
        case REST_Z32:
        case REST_Z31: rc = RestoreZ32(file, found, static_cast<back_rz32_s*>(record), resp); break;
        case REST_Z32NOV: rc = RestoreZ32Nov(file, static_cast<back_rz32_s*>(record), resp); break;
        case REST_SWAUT: rc = RestoreSWAut(file, user, static_cast<back_rswift_aut_s*>(record), resp); break;
        case REST_SWAUT2: rc = RestoreSWAut2(file, user, static_cast<back_rswift_aut_s*>(record), resp); break;
        case REST_SWPREAG: rc = RestoreSWPreag(file, user, static_cast<back_rswift_preag_s*>(record), resp); break;
        case REST_WYB: rc = RestoreWYB(file, static_cast<back_rhost_s*>(record), resp); break;
        default: rc = RestoreWYB96Nov(file, static_cast<back_rhost_s*>(record), resp); break;
    }
    return end(rc);
}

// Only sets the flag and returns without waiting, so the run may still be active afterwards. The
// next preparation clears it.
void StopBackRest() { fStop = 1; }

uint32_t GetKMAList(uint32_t* count, char (**list)[9], int32_t* sqlCode) {
    return static_cast<uint32_t>(fGetKMAList(count, list, sqlCode));
}
