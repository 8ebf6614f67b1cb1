// The runs of own-system key files: the backup of whole key records under the
// transport protection of the password, and their restore, which checks the
// password and the HMAC over the whole file before it stores a record.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "authkydb/authkydb.h"
#include "basetool/wipe.h"
#include "bksystmf/bksystmf.h"
#include "bkutilty/bkdbase.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bkkeys.h"
#include "bkutilty/bklog.h"
#include "bkutilty/bkvolumes.h"
#include "bkutilty/fields.h"
#include "protection.h"
#include "usereqs/dates.h"
#include "z32record.h"

namespace {

using namespace bksys;

// The three layouts differ only in the record size and the 8-character release text; a shorter
// text is padded with blanks, as in "V3R1    ".
const bkvol::VolumeLayout kNovLayout{kHeaderSize, kRecordSize, "V3R2NOV0", 31, 32, 34, 36, 42, false};
const bkvol::VolumeLayout kRelease2Layout{kHeaderSize, kRecord2Size, "V3R20000", 31, 32, 34, 36, 42, false};
const bkvol::VolumeLayout kRelease1Layout{kHeaderSize, kRecord1Size, "V3R1    ", 31, 32, 34, 36, 42, false};

// The fourth character must end the word, so "ALL" and "ALL        " select everything, while a
// KMA that merely begins with ALL is taken as a KMA.
bool selectsAll(const char* kma) { return std::strncmp(kma, "ALL", 3) == 0 && (kma[3] == '\0' || kma[3] == ' '); }

// One backup run. The selection is copied, so only the file name must outlive the object; the
// copies of the password and the STK are wiped when it goes.
class Backup {
public:
    Backup(const char* file, uint32_t driveKind, const back_bswift_aut_s* selection, BACK_RESP_FN resp)
        : file_(file), driveKind_(driveKind), resp_(resp) {
        if (selection) {
            // The members are zeroed and one byte longer than what is copied, so a KMA of 11 or a
            // password of 8 characters without a NUL still ends with one here.
            std::memcpy(kma_, selection->kma, strnlen(selection->kma, 11));
            std::memcpy(password_, selection->password, strnlen(selection->password, 8));
            complete_ = selection->complete == 1 ? 1 : 0;
        }
    }
    ~Backup() {
        wipeSecret(password_, sizeof password_);
        wipeSecret(stk_, sizeof stk_);
    }
    uint32_t run();

private:
    const char* file_;
    uint32_t driveKind_;
    BACK_RESP_FN resp_;
    char kma_[12] = {};
    char password_[9] = {};
    int complete_ = 0;
    unsigned char header_[kHeaderSize];
    unsigned char stk_[16] = {};
};

// Builds the header first, then derives the keys, opens the volume and writes the records, and
// computes the HMAC last. Up to the opening of the volume an error returns directly; after it an
// error goes through endBackupEarly.
uint32_t Backup::run() {
    const char* label = fGetBackLabel(BACK_Z32NOV);
    // Bytes 0-47 start as '0' characters and the rest as blanks. The fields set below are the KMA
    // at 10-20, the time stamp at 21-30, the partial flag at 31, the check value at 48-55 and the
    // protected STK at 56-71.
    std::memset(header_, '0', 48);
    std::memset(header_ + 48, ' ', kHeaderSize - 48);
    std::memcpy(header_, bkvol::kInvalidTag, 8);
    std::memcpy(header_ + 8, "01", 2);
    // Without a KMA the run still reads through the store but passes over every record, which
    // gives a file with no records. Its header says ALL followed by NULs, where a real selection
    // of all has blanks.
    const bool empty = kma_[0] == '\0';
    const bool all = empty || selectsAll(kma_);
    if (all) {
        std::memcpy(header_ + 10, empty ? "ALL\0\0\0\0\0\0\0\0" : "ALL        ", 11);
        std::strcpy(kma_, "ALL");
    } else {
        if (fCheckKMA(kma_) != 1) {
            resp_(BK_BAD_KMA, reinterpret_cast<uintptr_t>(kma_));
            fLogWriteMsg(resp_, 6001, BACK_ERROR, 0, nullptr, kma_);
            return BK_BAD_KMA;
        }
        std::memset(header_ + 10, ' ', 11);
        std::memcpy(header_ + 10, kma_, strnlen(kma_, 11));
    }
    char stamp[11] = {};
    if (fGetTimeStamp(stamp) != 0) {
        resp_(BK_NO_CLOCK, 0);
        fLogWriteMsg(resp_, 6109, BACK_ERROR, 1, nullptr);
        resp_(BK_BACKUP_NOTHING, 0);
        return BK_NO_CLOCK;
    }
    std::memcpy(header_ + 21, stamp, 10);
    unsigned char stored[16];
    char kcv[8];
    const bool haveStk = fGetStkKcv(stk_, stored, kcv) == 0;
    // Only the plain STK and its check value are used here, so the stored form is wiped at once.
    wipeSecret(stored, sizeof stored);
    std::memcpy(header_ + 48, kcv, 8);
    header_[31] = complete_ ? '0' : '1';

    // The transport protection: the STK in the header under the first key.
    unsigned char salt[16];
    TransportKeys keys;
    // The counter block of a record depends only on its volume and number. The new salt in each
    // run is therefore what gives two files with the same password different key streams.
    if (!newSalt(salt) || !deriveKeys(password_, salt, kIterations, &keys)) {
        resp_(BK_NO_MEMORY, 0);
        resp_(BK_BACKUP_NOTHING, 0);
        return BK_NO_MEMORY;
    }
    unsigned char protectedStk[16] = {};
    if (haveStk) {
        std::memcpy(protectedStk, stk_, 16);
        cipherStk(keys, protectedStk);
    }
    std::memcpy(header_ + 56, protectedStk, 16);
    std::memcpy(header_ + kMarkerAt, kMarker, 8);
    std::memcpy(header_ + kSaltAt, hex(salt, 16).c_str(), 32);
    // The restore takes the iteration count from the header and not from kIterations. The constant
    // can thus be changed without losing files already written, as long as it stays within the
    // 10000000 that checkHeader accepts.
    fNumber2String(static_cast<int32_t>(kIterations), 10, 8, reinterpret_cast<char*>(header_ + kIterationsAt));
    // The HMAC is known only after the last record, so its place holds '0' characters until then.
    std::memset(header_ + kHmacAt, '0', 64);

    bkvol::VolumeOut out{&kNovLayout, file_, driveKind_, all ? "ALL" : kma_, header_};
    int32_t rc = bkvol::openVolume(out, resp_);
    if (rc != 0) return bkvol::endBackupEarly(out, rc, 0, nullptr, resp_);
    fUserLog(123, label, label, (std::string("Starting Backup with KMA ") + kma_).c_str(), file_, resp_);
    fLogWriteMsg(resp_, 6005, BACK_INFO, 1, nullptr, kma_, label);
    FileMac mac(keys);
    auth_sxxx r{};
    char prefix[40] = "";
    unsigned char record[kRecordSize];
    for (int position = DBM_FIRST;; position = DBM_NEXT) {
        if (fStop != 0) return bkvol::endBackupEarly(out, BK_BACKUP_STOPPED, 0, prefix, resp_);
        const int read = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 2, position);
        if (read == DBM_RC_NOT_FOUND) break;
        if (read != 0) return bkvol::endBackupEarly(out, BK_SQL_FAILED, read, prefix, resp_);
        // Set before the selection is tested, so a message about an early end names the record
        // read last, even one that was passed over.
        std::snprintf(prefix, sizeof prefix, "rec %.8s -> %.8s: ", r.own_dest, r.cor_dest);
        if (empty || (!all && std::strncmp(r.kma_usr, kma_, 8) != 0)) continue;
        if (!buildRecord(r, stk_, record, prefix, resp_)) {
            complete_ = 0;  // the record is passed over: the file is partial
            // The flag matters at restore: only '0' there leads to the question whether to delete
            // first. One record passed over is enough to rule that question out for this file.
            header_[31] = '1';
            continue;
        }
        // Must stand between buildRecord, which tests the keys as the store keeps them, and
        // cipherRecord, after which the slots can no longer be read.
        carryManualKeys(record, stk_);
        // Room is made before enciphering because a change of volume alters the numbers that go
        // into the counter block. The first record is enciphered with number 1, and the restore
        // deciphers it when in_.read is 1.
        rc = bkvol::makeRoom(out, resp_);
        if (rc != 0) return bkvol::endBackupEarly(out, rc, 0, prefix, resp_);
        cipherRecord(keys, out.volumes, out.records + 1, record, kRecordSize);
        // The HMAC covers the enciphered bytes, so the restore can add each record as it was read,
        // before deciphering anything.
        mac.add(record, kRecordSize);
        rc = bkvol::writeRecord(out, record, resp_);
        if (rc != 0) return bkvol::endBackupEarly(out, rc, 0, prefix, resp_);
        char pair[24];
        std::snprintf(pair, sizeof pair, "%.8s -> %.8s", r.own_dest, r.cor_dest);
        resp_(BK_PROGRESS_RECORD, reinterpret_cast<uintptr_t>(pair));
        fLogWriteMsg(resp_, 6002, BACK_INFO, 0, prefix);
    }
    wipeSecret(&r, sizeof r);
    wipeSecret(record, sizeof record);
    // Added after the loop because a record passed over may have changed the partial flag, which
    // the HMAC covers.
    addHeaderFields(mac, header_);
    std::memcpy(header_ + kHmacAt, mac.end().c_str(), 64);
    return bkvol::finishBackup(out, complete_, kma_, label, resp_);
}

// How the records of a file are protected, from its first header.
struct FileProtection {
    bool current = false;          // the transport protection; else the old scrambler
    // Also the sign that the first header has been examined: checkHeader creates the object for
    // old files too, where the keys in it are not used.
    std::unique_ptr<TransportKeys> keys;
    unsigned char header[48 + 24] = {};  // bytes 48-71 of the first header
};

// One restore run. A file with the transport protection is read twice, once for the password and
// the HMAC and once to store its records; an old file has only its first volume opened before the
// storing pass. Both passes use the same callbacks, and macPass_ tells them apart.
class Restore {
public:
    // release 0: the current format; 2 or 1: the releases before it.
    Restore(int release, const char* file, const back_rz32_s* options, BACK_RESP_FN resp)
        : release_(release), options_(options), resp_(resp) {
        in_.layout = release == 0 ? &kNovLayout : release == 2 ? &kRelease2Layout : &kRelease1Layout;
        in_.allowAll = true;
        // A null file name becomes an empty one, and snprintf cuts a name that is too long.
        std::snprintf(in_.file, sizeof in_.file, "%s", file ? file : "");
        in_.check = &Restore::checkHeader;
        // The static callbacks get the object back through this pointer, and so does the copy of
        // in_ taken in run. The object must therefore not be copied or moved while it runs.
        in_.context = this;
    }
    ~Restore() {
        wipeSecret(stk_, sizeof stk_);
        fCloseVolRest(0);
    }
    uint32_t run();

private:
    static int32_t checkHeader(bkvol::VolumeIn& in, bool first, void* self, BACK_RESP_FN resp);
    static int32_t take(bkvol::VolumeIn& in, const unsigned char* record, void* self);
    int32_t unprotect(unsigned char* record);
    int32_t restoreRecord(unsigned char* record);

    int release_;
    // May be null only for release 1, whose records need no password; run turns away the other
    // releases without options.
    const back_rz32_s* options_;
    BACK_RESP_FN resp_;
    bkvol::VolumeIn in_;
    char today_[7] = {};
    unsigned char stk_[16] = {};
    unsigned char storedStk_[16] = {};
    char kcv_[8] = {};
    FileProtection protection_;
    KeyContext keys_;
    bool macPass_ = false;
    std::unique_ptr<FileMac> mac_;
    std::string macOfFile_;
    // After the HMAC pass this is the header of the last volume, which holds the HMAC and the
    // partial flag that restoreRecord looks at.
    unsigned char lastHeader_[kHeaderSize] = {};
    // True until unprotect has handled one record; run sets it again for the second pass, so the
    // password is tested in both.
    bool firstRecord_ = true;
    uint32_t added_ = 0, updated_ = 0;
    char prefix_[64] = "";
};

// Called for the header of each volume. The first one settles how the file is protected and fills
// keys_; later ones need only belong to the same file. 0 accepts the header.
int32_t Restore::checkHeader(bkvol::VolumeIn& in, bool first, void* self, BACK_RESP_FN resp) {
    Restore& r = *static_cast<Restore*>(self);
    if (!first) {
        // Check value and protected STK, bytes 48-71, are the same in all volumes of a file; a
        // difference means a volume of another one.
        if (std::memcmp(in.header + 48, r.protection_.header, 24) != 0) return -1;
        // The HMAC stands in the header of the last volume.
        if (r.macPass_) std::memcpy(r.lastHeader_, in.header, kHeaderSize);
        return 0;
    }
    std::memcpy(r.protection_.header, in.header + 48, 24);
    // In the storing pass of a current file the copy is left alone, so that lastHeader_ still
    // holds the last volume's header and not the first one's again.
    if (r.macPass_ || !r.protection_.current) std::memcpy(r.lastHeader_, in.header, kHeaderSize);
    if (r.protection_.keys) return 0;  // the second pass: the protection is known
    // A release 0 file without the marker has the current record format but the old scrambler, so
    // the release alone does not tell the protection.
    r.protection_.current = r.release_ == 0 && std::memcmp(in.header + kMarkerAt, kMarker, 8) == 0;
    r.keys_.stkDiffers = false;
    std::memcpy(r.keys_.stk, r.stk_, 16);
    if (r.protection_.current) {
        unsigned char salt[16];
        uint32_t iterations = 0;
        // The salt, and a count from 1 to 10000000, are needed before the HMAC can be tested. The
        // upper limit bounds the time a damaged header can cost in the derivation.
        if (!unhex(reinterpret_cast<const char*>(in.header + kSaltAt), 16, salt) ||
            fString2Number(reinterpret_cast<const char*>(in.header + kIterationsAt), 8, 10, 10000000, &iterations) != 0 ||
            iterations == 0) {
            resp(BK_BAD_HEADER, 0);
            fLogWriteMsg(resp, 6027, BACK_ERROR, 0, nullptr, in.file);
            return BK_BAD_HEADER;
        }
        r.protection_.keys = std::make_unique<TransportKeys>();
        deriveKeys(r.options_->password, salt, iterations, r.protection_.keys.get());
        r.keys_.carried = true;
        std::memcpy(r.keys_.fileStk, in.header + 56, 16);
        cipherStk(*r.protection_.keys, r.keys_.fileStk);
        // A wrong password also gives a wrong STK and sets this flag. That does no harm, since the
        // check text of the first record stops the run before a key is converted.
        r.keys_.stkDiffers = CRYPTO_memcmp(r.keys_.fileStk, r.stk_, 16) != 0;
    } else {
        // The old protection: the installation's stored form of the STK.
        if (r.release_ != 1) fLogWriteMsg(resp, 6133, BACK_WARNING, 1, nullptr);
        r.protection_.keys = std::make_unique<TransportKeys>();
        // Equal stored forms mean the same STK. fileStk is then left unset, which getSlot allows
        // for, as it uses fileStk only when stkDiffers or carried is set.
        r.keys_.stkDiffers = std::memcmp(in.header + 56, r.storedStk_, 16) != 0;
        if (r.keys_.stkDiffers) {
            const char* kcv = reinterpret_cast<const char*>(in.header + 48);
            fDecipherSTK(in.header + 56, kcv, r.keys_.fileStk);
            // Under another key file protection key the STK comes out wrong, and
            // with it every key: nothing is stored then.
            if (!fStkFitsKcv(r.keys_.fileStk, kcv)) {
                resp(BK_STK_DIFFERS, 0);
                fLogWriteMsg(resp, 6135, BACK_ERROR, 0, nullptr);
                return BK_STK_DIFFERS;
            }
        }
    }
    return 0;
}

// The record arrives const but is deciphered in place, so the work is done on a copy, wiped
// afterwards. No layout may have records longer than kRecordSize, the size of that copy.
int32_t Restore::take(bkvol::VolumeIn& in, const unsigned char* record, void* self) {
    Restore& r = *static_cast<Restore*>(self);
    unsigned char copy[kRecordSize];
    std::memcpy(copy, record, in.layout->recordSize);
    const int32_t rc = r.restoreRecord(copy);
    wipeSecret(copy, sizeof copy);
    return rc;
}

// Removes the file protection in place and, for the first record of a pass, proves the password by
// the check text. The transport cipher needs the same volume and record numbers as at the backup.
int32_t Restore::unprotect(unsigned char* record) {
    if (protection_.current)
        cipherRecord(*protection_.keys, in_.volumesRead, in_.read, record, kRecordSize);
    else if (release_ != 1)
        fDecodeRecord(options_->password, static_cast<int32_t>(in_.layout->recordSize), record);
    if (!firstRecord_) return 0;
    firstRecord_ = false;
    if (release_ == 1) return 0;  // plain records, no check text
    if (release_ == 0 ? std::memcmp(record + kCheckTextAt, kCheckText, 13) == 0
                      : std::memcmp(record + kCheckText2At, kCheckText2, 15) == 0)
        return 0;
    fLogWriteMsg(resp_, 6030, BACK_ERROR, 0, nullptr);
    resp_(BK_BAD_PASSWORD, 0);
    return BK_BAD_PASSWORD;
}

int32_t Restore::restoreRecord(unsigned char* record) {
    if (macPass_) {
        mac_->add(record, kRecordSize);
        if (!firstRecord_) return 0;
        return unprotect(record);  // a wrong password is told before the HMAC
    }
    // Kept in a local variable because unprotect clears firstRecord_.
    const bool first = firstRecord_;
    int32_t rc = unprotect(record);
    if (rc != 0) return rc;
    const bool all = std::strncmp(in_.kma, "ALL", 3) == 0;
    // The delete-first question comes only once the password has proved right.
    if (first && lastHeader_[31] == '0') {
        const uint32_t answer = all ? resp_(BK_ASK_DELETE_ALL, 0)
                                    : resp_(BK_ASK_DELETE_KMA, reinterpret_cast<uintptr_t>(in_.kma));
        if (answer == BK_ANS_YES) {
            resp_(BK_PROGRESS_DELETING, 0);
            rc = fDeleteAll(all ? "ALL" : in_.kma, resp_);
            if (rc != 0) return rc;
        } else if (answer != BK_ANS_NO) {
            fLogWriteMsg(resp_, 6033, BACK_INFO, 1, nullptr);
            // An answer that is neither yes nor no ends the restore before anything is deleted or
            // stored.
            return 1;
        }
    }
    // in_.read counts from 1 while the log counts from 0, so the first record appears as 000000.
    std::snprintf(prefix_, sizeof prefix_, "vol %02d rec %06d %.8s -> %.8s: ", static_cast<int>(in_.volumesRead),
                  static_cast<int>(in_.read - 1), reinterpret_cast<const char*>(record),
                  reinterpret_cast<const char*>(record + 8));
    // The addresses come straight from the file and may hold any byte; unprintable ones become
    // dots before they reach the log.
    for (char& c : prefix_)
        if (c != '\0' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)) c = '.';
    auth_sxxx r;
    if (release_ == 0) convertRecord(record, keys_, prefix_, &r, resp_);
    else convertOldRecord(record, keys_, prefix_, &r, resp_);
    bool exists = false;
    int stored = dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1);
    if (stored == DBM_RC_DUPLICATE) {
        // Read with the records whose deletion is approved, so that such a pair is rewritten too.
        auth_sxxx old{};
        std::memcpy(old.own_dest, r.own_dest, sizeof r.own_dest);
        std::memcpy(old.cor_dest, r.cor_dest, sizeof r.cor_dest);
        stored = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&old), 2, DBM_EQUAL);
        if (stored == 0) {
            // A file of a single KMA must not overwrite a pair that belongs to another one. The
            // record is logged and passed over, and the restore goes on.
            if (!all && std::strncmp(old.kma_usr, in_.kma, 8) != 0) {
                fLogWriteMsg(resp_, 6123, BACK_ERROR, 0, prefix_);
                wipeSecret(&old, sizeof old);
                wipeSecret(&r, sizeof r);
                return 0;
            }
            // The fields ahead of own_dest and the row stamp are taken from the stored row, so
            // that the update applies to the row just read. Everything else comes from the file.
            std::memcpy(&r, &old, offsetof(auth_sxxx, own_dest));
            std::memcpy(r.row_stamp, old.row_stamp, sizeof r.row_stamp);
            stored = dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, 1);
            exists = true;
        }
        wipeSecret(&old, sizeof old);
    }
    const int32_t reported = fLogStoredRecord(resp_, prefix_, r, stored, exists, &added_, &updated_);
    wipeSecret(&r, sizeof r);
    return reported;
}

uint32_t Restore::run() {
    const char* label = fGetRestLabel(release_ == 0 ? REST_Z32NOV : release_ == 2 ? REST_Z32 : REST_Z31);
    if (!options_ && release_ != 1) {
        resp_(BK_RESTORE_NOTHING, 0);
        return 2;
    }
    if (get_gm_date13(today_) != 0) {
        resp_(BK_NO_CLOCK, 0);
        fLogWriteMsg(resp_, 6109, BACK_ERROR, 1, nullptr);
        return BK_NO_CLOCK;
    }
    const int32_t stk = fGetStkKcv(stk_, storedStk_, kcv_);
    if (stk != 0) {
        resp_(static_cast<uint32_t>(stk), 0);
        fLogWriteMsg(resp_, 6077, BACK_ERROR, 0, nullptr);
        return static_cast<uint32_t>(stk);
    }
    fLogWriteMsg(resp_, 6119, BACK_INFO, 1, nullptr);
    fUserLog(127, label, label, "Starting Restore", in_.file, resp_);

    // The password and the HMAC over the whole file, before a record is stored.
    bkvol::VolumeIn start = in_;
    macPass_ = true;
    int32_t rc = 0;
    {
        // The first header tells the protection; only the current one has an HMAC.
        rc = bkvol::openReadVolume(in_, resp_);
        // protection_.current is known only now, since openReadVolume has had checkHeader look at
        // the first header.
        if (rc == 0 && protection_.current) {
            fCloseVolRest(in_.fd);
            in_ = start;
            mac_ = std::make_unique<FileMac>(*protection_.keys);
            fLogWriteMsg(resp_, 6127, BACK_INFO, 1, nullptr);
            rc = bkvol::readVolumes(in_, &Restore::take, this, resp_);
            // After a stop the HMAC covers only part of the file, so it is not compared.
            if (rc == 0 && fStop == 0) {
                addHeaderFields(*mac_, lastHeader_);
                const std::string computed = mac_->end();
                if (CRYPTO_memcmp(computed.data(), lastHeader_ + kHmacAt, 64) != 0) {
                    resp_(BK_BAD_HEADER, 0);
                    fLogWriteMsg(resp_, 6131, BACK_ERROR, 1, nullptr);
                    rc = BK_BAD_HEADER;
                } else {
                    fLogWriteMsg(resp_, 6128, BACK_INFO, 1, nullptr);
                }
            }
        } else if (rc == 0) {
            fCloseVolRest(in_.fd);
        }
    }
    macPass_ = false;
    if (rc != 0 || fStop != 0) return static_cast<uint32_t>(rc != 0 ? rc : 1);
    // The restore pass from the first volume again.
    const bool several = in_.volumesRead > 1;
    in_ = start;
    in_.askFirst = several;
    firstRecord_ = true;
    rc = bkvol::readVolumes(in_, &Restore::take, this, resp_);
    return bkvol::finishRestore(in_, rc, label, added_, updated_, resp_);
}

}  // namespace

uint32_t BackupZ32Nov(const char* file, uint32_t driveKind, back_bswift_aut_s* selection, BACK_RESP_FN resp) {
    return Backup(file, driveKind, selection, resp).run();
}

uint32_t RestoreZ32Nov(const char* file, back_rz32_s* options, BACK_RESP_FN resp) {
    return Restore(0, file, options, resp).run();
}

// Only REST_Z31 gives release 1; any other type is read as release 2.
uint32_t RestoreZ32(const char* file, RESTFORMAT type, back_rz32_s* options, BACK_RESP_FN resp) {
    return Restore(type == REST_Z31 ? 1 : 2, file, options, resp).run();
}
