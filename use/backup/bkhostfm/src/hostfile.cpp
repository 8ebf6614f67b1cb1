// The readers of host key files. A file is a header block and data blocks of
// 6500 bytes (with the record prefix 19 64 00 00) or 6496 (without it, after a
// header of 6492); each block holds the records of a release behind 4 bytes,
// scrambled with the password. The data ends with a record that begins with a
// zero byte, or with the file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "basetool/wipe.h"
#include "bkhostfm/bkhostfm.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bkkeys.h"
#include "bkutilty/bklog.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"
#include "usereqs/dates.h"

namespace {

using bkrec::Preag;

// Neither this code nor the next leaves the class: restoreRecord turns kRejected into 0, so the
// record is passed over and the reading goes on, and keysOf turns kDirectionFailed into a record
// without keys.
constexpr int32_t kRejected = 201;
constexpr int32_t kDirectionFailed = 309;
constexpr uint32_t kHeaderWithout = 6492;
constexpr uint32_t kBlockWithPrefix = 6500;
constexpr uint32_t kBlockWithout = 6496;
constexpr int kSlotSize = 48;
const unsigned char kPrefix[4] = {0x19, 0x64, 0x00, 0x00};

bool set(const unsigned char* date) { return date[0] != 0; }
std::string text(const unsigned char* p, int n) { return std::string(reinterpret_cast<const char*>(p), n); }

// One object makes one restore: run calls start, open and readBlocks in this order, and a nonzero
// code from one of them ends the work. readBlocks hands each record to restoreRecord, which calls
// keysOf, preagFromDefaults, recordState and store as the release and the pair require.
class HostRestore {
public:
    HostRestore(int release, const char* file, const back_rhost_s* options, BACK_RESP_FN resp)
        : release_(release), file_(file ? file : ""), opt_(options), resp_(resp) {}
    // Runs on every way out of run, so the early returns need no steps of their own to wipe these
    // members and close the file.
    ~HostRestore() {
        wipeSecret(stk_, sizeof stk_);
        wipeSecret(hostStk_, sizeof hostStk_);
        wipeSecret(password_, sizeof password_);
        fCloseVolRest(fd_);
    }
    uint32_t run();

private:
    int32_t start();
    int32_t open();
    int32_t readBlocks();
    int32_t restoreRecord(unsigned char* rec);
    int32_t keysOf(const unsigned char* rec, auth_sxxx& r);
    int32_t slotsOf(const unsigned char* f, auth_key_slot* slots, int direction, int months);
    void preagFromDefaults(auth_sxxx& r, const unsigned char* rec);
    int32_t recordState(auth_sxxx& r, bool exists, const unsigned char* rec);
    int32_t store(auth_sxxx& r, bool exists);

    int release_;
    std::string file_;
    const back_rhost_s* opt_;
    BACK_RESP_FN resp_;
    const char* label_ = nullptr;
    char password_[9] = {};
    char today_[7] = {};
    unsigned char stk_[16] = {};
    // The STK in its stored form; open compares it with the copy in the file's header to see
    // whether the host used the same one.
    unsigned char stored_[16] = {};
    char kcv_[8] = {};
    unsigned char hostStk_[16] = {};
    bool stkDiffers_ = false;
    int fd_ = 0;
    uint32_t blockSize_ = kBlockWithPrefix;
    bool ended_ = false;  // an end record or the end of the file was reached
    bool first_ = true;
    // read_ also counts records that are rejected or passed over, so it can exceed the sum of the
    // other two.
    uint32_t read_ = 0, added_ = 0, updated_ = 0;
    char prefix_[64] = "";
};

// These refusals come before the file is opened, and the starting lines are logged only after the
// consent. today_ must be filled first, because the check of the defaults uses it.
int32_t HostRestore::start() {
    if (get_gm_date13(today_) != 0) {
        resp_(BK_NO_CLOCK, 0);
        fLogWriteMsg(resp_, 6109, BACK_ERROR, 1, nullptr);
        return BK_NO_CLOCK;
    }
    const int32_t stk = fGetStkKcv(stk_, stored_, kcv_);
    if (stk != 0) {
        resp_(static_cast<uint32_t>(stk), 0);
        fLogWriteMsg(resp_, 6077, BACK_ERROR, 0, nullptr);
        return stk;
    }
    if (const int32_t wrong = bkrec::checkDefaults(opt_->preag, opt_->own_period, opt_->cor_period, today_, resp_))
        return wrong;
    // Release 1 carries the keys in clear: read only with the operator's consent.
    if (release_ == 1 && resp_(BK_ASK_CLEAR_KEYS, reinterpret_cast<uintptr_t>(file_.c_str())) == BK_ANS_CANCEL) {
        fLogWriteMsg(resp_, 6033, BACK_INFO, 1, nullptr);
        return 1;
    }
    fUserLog(127, label_, label_, "Starting Restore", file_.c_str(), resp_);
    fLogWriteDefaultValues(&opt_->preag, today_, resp_);
    fLogWriteRenewalDefaults(opt_->own_period, opt_->cor_period, opt_->key_direction, resp_);
    fLogWriteMsg(resp_, 6119, BACK_INFO, 1, nullptr);
    return 0;
}

int32_t HostRestore::open() {
    if (fGetCache(256 * 1024) != 0) {
        resp_(BK_NO_MEMORY, 0);
        fLogWriteMsg(resp_, 6019, BACK_ERROR, 0, nullptr);
        return BK_NO_MEMORY;
    }
    int32_t rc = fOpenReadFile(file_.c_str(), &fd_, resp_);
    if (rc != 0) return rc;
    std::vector<unsigned char> header(kBlockWithPrefix);
    uint32_t got = 0;
    // The shorter header is read first. If the label stands at offset 0 there is no prefix, and
    // the data blocks have 6492 + 4 = 6496 bytes. Otherwise 6500 - 6492 = 8 more bytes complete
    // the header and leave the file at its first data block.
    rc = fReadFile(fd_, header.data(), kHeaderWithout, &got, resp_);
    char start[7] = "Z V3 R";
    fAscii2Ebcdic(start, 6);
    if (rc == 0 && std::memcmp(header.data(), start, 6) == 0) {
        blockSize_ = kBlockWithout;
    } else if (rc == 0) {
        blockSize_ = kBlockWithPrefix;
        rc = fReadFile(fd_, header.data() + kHeaderWithout, kBlockWithPrefix - kHeaderWithout, &got, resp_);
        char release2[8] = "Z V3 R3";
        fAscii2Ebcdic(release2, 7);
        if (rc == 0 && std::memcmp(header.data(), kPrefix, 4) == 0 && std::memcmp(header.data() + 4, release2, 7) == 0) {
            // Counted with the 4 prefix bytes, the label starts at 4, the check value at 12 and
            // the protected STK at 20. The check value is converted in a copy that keeps a closing
            // zero.
            char hostKcv[9] = {};
            std::memcpy(hostKcv, header.data() + 12, 8);
            fEbcdic2Ascii(hostKcv, 8);
            if (release_ == 2) {
                stkDiffers_ = std::memcmp(header.data() + 20, stored_, 16) != 0;
                if (stkDiffers_) {
                    fDecipherSTK(header.data() + 20, hostKcv, hostStk_);
                    // Under another key file protection key every key would come out wrong.
                    if (!fStkFitsKcv(hostStk_, hostKcv)) {
                        resp_(BK_STK_DIFFERS, 0);
                        fLogWriteMsg(resp_, 6135, BACK_ERROR, 0, nullptr);
                        return BK_STK_DIFFERS;
                    }
                }
            }
        }
    }
    // Covers both reads above: a file too short for its header is reported as no backup file.
    if (rc == BK_RC_SHORT_READ) {
        resp_(BK_NOT_BACKUP_FILE, 0);
        fLogWriteMsg(resp_, 6051, BACK_ERROR, 0, nullptr);
        return BK_NOT_BACKUP_FILE;
    }
    if (rc != 0) return rc;
    fLogWriteMsg(resp_, 6021, BACK_INFO, 1, nullptr, file_.c_str());
    fLogWriteMsg(resp_, 6075, BACK_INFO, 1, nullptr, file_.c_str());
    return 0;
}

// Each slot has 48 bytes: the key in 0 to 15, the origin at 16, the direction digit at 17, the
// effective date from 18, the check value from 24, the end date from 36 and the state at 47. A
// slot of state 0 stays zeroed; the first fault ends the whole direction.
int32_t HostRestore::slotsOf(const unsigned char* f, auth_key_slot* slots, int direction, int months) {
    const char* name = direction == 1 ? "send" : "receive";
    for (int i = 0; i < 3; ++i) {
        const unsigned char* s = f + i * kSlotSize;
        auth_key_slot& k = slots[i];
        std::memset(&k, 0, sizeof k);
        // A binary number, not a character: restoreRecord converts bytes 16 to 45 of a slot and
        // leaves this one alone.
        const unsigned char state = s[47];
        if (state == 0) continue;
        if (state > 3) {
            fLogWriteMsg(resp_, 6054, BACK_ERROR, 0, prefix_, name, i + 1);
            return kDirectionFailed;
        }
        const char origin = static_cast<char>(s[16]), keyDirection = static_cast<char>(s[17]);
        const std::string eff = text(s + 18, 6), kcv = text(s + 24, 8);
        uint32_t failure = 0;
        if (origin != 'B' && origin != 'M') failure = 6057;
        else if (keyDirection < '0' || keyDirection > '3') failure = 6058;
        else if (fCheckDate(eff.c_str()) != 1) failure = 6059;
        else if (fCheckKCV(kcv.c_str()) != 0) failure = 6060;
        if (failure != 0) {
            fLogWriteMsg(resp_, failure, BACK_ERROR, 0, prefix_, name, i + 1);
            std::memset(&k, 0, sizeof k);
            return kDirectionFailed;
        }
        // State 1 gives 32 digits and status 0, state 2 gives 16 digits and status 0, state 3
        // gives 32 digits and status 6.
        k.key_size = state == 2 ? 16 : 32;
        k.status = state == 3 ? 6 : 0;
        k.key_id[0] = origin;
        k.key_id[1] = keyDirection;
        std::memcpy(k.eff_date, eff.data(), 6);
        std::memcpy(k.kcv, kcv.data(), 8);
        std::memcpy(k.key, s, 16);
        const int32_t mode = origin == 'M' ? 1 : 0;
        bool check = false;
        if (release_ == 1) {
            fCipherKey(mode, stk_, kcv.c_str(), k.key);  // the clear key, protected here
            check = k.status == 0;
        } else if (stkDiffers_ && (k.status == 0 || k.status == 6)) {
            // The key arrives under the host's STK. The first call takes that protection off and
            // the second puts the key under the STK used here, so the two cannot be swapped; in
            // between k.key holds the clear key.
            fCipherKey(mode, hostStk_, kcv.c_str(), k.key);
            fCipherKey(mode, stk_, kcv.c_str(), k.key);
            check = k.status == 0;
        } else {
            check = origin == 'B' && k.status == 0;
        }
        if (check && fCheckKey(mode, stk_, k.kcv, k.key) != 1) {
            fLogWriteMsg(resp_, 6055, BACK_ERROR, 0, prefix_, kcv.c_str(), name, i + 1);
            return kDirectionFailed;
        }
        const std::string end = text(s + 36, 6);
        if (fCheckDate(end.c_str()) == 1) {
            std::memcpy(k.end_date, end.data(), 6);
        } else {
            // An end date that is not valid does not lose the key: a date worked out from the
            // effective date and the renewal period takes its place, and the message carries the
            // text found.
            char renewal[7] = {};
            get_new_date(eff.c_str(), months, renewal);
            std::memcpy(k.end_date, renewal, 6);
            fLogWriteMsg(resp_, 6056, BACK_ERROR, 0, prefix_, name, i + 1, end.c_str());
        }
    }
    fCheckKeyDates(prefix_, direction, &slots[0], &slots[1], &slots[2], resp_);
    return fCheck4FutureKeys(prefix_, direction, &slots[0], &slots[1], &slots[2], resp_);
}

int32_t HostRestore::keysOf(const unsigned char* rec, auth_sxxx& r) {
    // The periods of the options hold when the record has no pre-agreement with a period;
    // otherwise the unapproved one goes before the approved one. With ownPeriod 12 and corPeriod
    // 6, types '2' and '3' give 12 for sending and 6 for receiving, other types 12 for both.
    int send = opt_->own_period, receive = opt_->cor_period;
    const Preag* p = bkrec::unapproved(r)->ownPeriod != 0 ? bkrec::unapproved(r)
                     : bkrec::approved(r)->ownPeriod != 0 ? bkrec::approved(r)
                                                          : nullptr;
    if (p) {
        send = p->ownPeriod;
        receive = p->type == '2' || p->type == '3' ? p->corPeriod : p->ownPeriod;
    }
    // The send slots start at 34 and take 3 x 48 = 144 bytes, so the receive slots start at 178.
    // They are not read when the send direction has failed.
    int32_t rc = slotsOf(rec + 34, r.snd_keys, 1, send);
    if (rc == 0) rc = slotsOf(rec + 178, r.rcv_keys, 2, receive);
    if (rc == kDirectionFailed) {
        // A failed direction drops the record's keys; the record is kept.
        std::memset(r.snd_keys, 0, sizeof r.snd_keys);
        std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
        rc = 0;
    }
    std::memset(r.upd_user, 0, sizeof r.upd_user);
    std::memcpy(r.upd_user, "Restore ", 8);
    fGetUpdDateTime(r.upd_date, r.upd_time);
    return rc;
}

// Called for a pair that is not yet in the store, and after keysOf, because own_counter is 1 plus
// the number of send keys of origin 'B': two of them give 3, none gives 1.
void HostRestore::preagFromDefaults(auth_sxxx& r, const unsigned char* rec) {
    r.own_counter = 1;
    for (const auth_key_slot& s : r.snd_keys)
        if (s.key_size != 0 && s.key_id[0] == 'B') ++r.own_counter;
    r.cor_counter = 1;
    const struct {
        const char* address;
        char* kma;
        const char* name;
    } sides[] = {{r.own_dest, r.kma_usr, "own"}, {r.cor_dest, r.kma_cor, "correspondent"}};
    for (const auto& side : sides) {
        char kma[12] = {};
        if (fGetKMA(opt_->tt_entries, opt_->tt, side.address, kma) == 1) {
            std::memcpy(side.kma, kma, 12);
            fLogWriteMsg(resp_, 6121, BACK_INFO, 0, prefix_, side.name, side.kma);
        } else {
            fLogWriteMsg(resp_, 6072, BACK_ERROR, 0, prefix_, side.name);
            // With no KMA found, one is made up from the first four characters of the address:
            // JUXCDEFF gives "JUXC****", followed by four zero bytes.
            std::memset(side.kma, 0, 12);
            std::memcpy(side.kma, side.address, 4);
            std::memcpy(side.kma + 4, "****", 4);
        }
    }
    // This choice governs three things that must agree: which pre-agreement is filled, whether
    // preag_state is 2 or 1, and whether the user named in the file is entered as approver or as
    // updater.
    const bool toApproved = opt_->preag.approved == 1;
    Preag* t = toApproved ? bkrec::approved(r) : bkrec::unapproved(r);
    r.preag_state = toApproved ? 2 : 1;
    bkrec::defaultPreag(r, t, toApproved ? "approved" : "unapproved",
                        {opt_->preag, opt_->key_direction, opt_->own_period, opt_->cor_period,
                         opt_->preag.auto_start == 1, today_},
                        prefix_, resp_);
    char user[9] = {};
    std::memcpy(user, rec + 16, 8);
    bkrec::setUser(r, toApproved ? bkrec::kApprovedBy : bkrec::kUpdatedBy, user);
    // The KMAs must be in place by now. The outcome is only logged; the record is still stored.
    if (fCheckTTDest(r.own_dest, r.cor_dest, r.kma_usr, r.kma_cor) != 0) fLogWriteMsg(resp_, 6113, BACK_ERROR, 0, prefix_);
    fGetUpdDateTime(r.upd_date, r.upd_time);
}

// The fields used here lie in bytes 611 to 648, which restoreRecord has turned into ASCII, so the
// state is compared with characters. The result is 0 to go on to store, or kRejected to leave the
// store as it is.
int32_t HostRestore::recordState(auth_sxxx& r, bool exists, const unsigned char* rec) {
    const unsigned char* start = rec + 611;
    const unsigned char* end = rec + 617;
    const unsigned char* suspended = rec + 623;
    const unsigned char* newStart = rec + 630;
    const unsigned char* newEnd = rec + 636;
    auto century = [](const unsigned char* date, char* field) {
        std::memset(field, 0, 9);
        fAddCentury2Date(reinterpret_cast<const char*>(date), field);
    };
    if (!exists) {
        Preag* fresh = bkrec::unapproved(r);
        Preag* valid = bkrec::approved(r);
        // One new date is enough to put both current dates aside: with newEnd and start set, end
        // is filled from newEnd and start is not used. Without new dates the current ones serve.
        // When the unapproved pre-agreement has no period, the current dates go to the approved
        // one and the new dates are ignored.
        if (fresh->ownPeriod != 0) {
            if (set(newStart)) {
                century(newStart, fresh->start);
                if (set(newEnd)) century(newEnd, fresh->end);
            } else if (set(newEnd)) {
                century(newEnd, fresh->end);
            } else {
                if (set(start)) century(start, fresh->start);
                if (set(end)) century(end, fresh->end);
            }
        } else {
            if (set(start)) century(start, valid->start);
            if (set(end)) century(end, valid->end);
        }
    } else if (set(start) || set(end) || set(newStart) || set(newEnd) || bkrec::approved(r)->start[0] ||
               bkrec::approved(r)->end[0]) {
        fLogWriteMsg(resp_, 6144, BACK_WARNING, 0, prefix_);
    }
    const char state = static_cast<char>(rec[629]);
    int32_t rc = 0;
    switch (state) {
        case '0':
            if (exists && (bkrec::approved(r)->exclusion == 1 || r.susp_approved[0] == 'S'))
                fLogWriteMsg(resp_, 6158, BACK_WARNING, 0, prefix_);
            break;
        case '2':
            if (!exists) {
                // The exclusion is kept in the approved pre-agreement. If that has no period, the
                // unapproved one is moved there, copied before it is cleared, and the emptied one
                // is marked with 2. The 1 is set after the move, which would overwrite it.
                if (bkrec::approved(r)->ownPeriod == 0) {
                    std::memcpy(r.val_pr, r.new_pr, sizeof(Preag));
                    std::memset(r.new_pr, 0, sizeof(Preag));
                    bkrec::unapproved(r)->exclusion = 2;
                }
                bkrec::approved(r)->exclusion = 1;
            } else if (bkrec::approved(r)->exclusion != 1) {
                fLogWriteMsg(resp_, 6146, BACK_WARNING, 0, prefix_);
                // The file does not exclude a pair that the store holds as not excluded; the whole
                // record is left out, its keys included.
                rc = kRejected;
            }
            break;
        case '3':
            if (!exists) {
                std::memcpy(r.susp_approved, "S", 2);
                if (set(suspended)) century(suspended, r.susp_date_2);
            } else {
                fLogWriteMsg(resp_, 6147, BACK_WARNING, 0, prefix_);
                rc = kRejected;
            }
            break;
        case '4':
            if (exists) fLogWriteMsg(resp_, 6148, BACK_WARNING, 0, prefix_);
            else fLogWriteMsg(resp_, 6141, BACK_INFO, 0, prefix_);
            rc = kRejected;
            break;
        default:
            fLogWriteMsg(resp_, 6145, BACK_ERROR, 0, prefix_);
            rc = kRejected;
            break;
    }
    if (rec[648] == '3' && state != '3') fLogWriteMsg(resp_, 6150, BACK_WARNING, 0, prefix_);
    return rc;
}

int32_t HostRestore::store(auth_sxxx& r, bool exists) {
    const int rc = exists ? dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, 1)
                          : dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1);
    return fLogStoredRecord(resp_, prefix_, r, rc, exists, &added_, &updated_);
}

int32_t HostRestore::restoreRecord(unsigned char* rec) {
    ++read_;
    // Just the text is converted: the first 34 bytes, bytes 16 to 45 of each of the six slots and,
    // for release 2, bytes 611 to 648. The keys are binary, and the conversion would ruin them.
    fEbcdic2Ascii(reinterpret_cast<char*>(rec), 34);
    for (int i = 0; i < 6; ++i) fEbcdic2Ascii(reinterpret_cast<char*>(rec + 34 + i * kSlotSize + 16), 30);
    if (release_ == 2) fEbcdic2Ascii(reinterpret_cast<char*>(rec + 611), 38);
    char own[12] = {}, cor[12] = {};
    std::memcpy(own, rec, 8);
    std::memcpy(cor, rec + 8, 8);
    for (char* a : {own, cor})
        for (int i = 0; i < 8; ++i)
            if (a[i] < 0x20 || a[i] > 0x7E) a[i] = '.';
    std::snprintf(prefix_, sizeof prefix_, "rec %06u %s -> %s: ", read_, own, cor);
    const bool ownValid = fCheckDestAddr(own) == 1, corValid = fCheckDestAddr(cor) == 1;
    // One valid address is enough to pass as a sign that the decoding worked. After the first
    // record, invalid addresses are logged and the record is still worked on.
    if (first_ && !ownValid && !corValid) {
        // Both addresses of the first record unreadable: the password is wrong.
        fLogWriteMsg(resp_, 6030, BACK_ERROR, 0, nullptr);
        resp_(BK_BAD_PASSWORD, 0);
        return BK_BAD_PASSWORD;
    }
    first_ = false;
    if (!ownValid) fLogWriteMsg(resp_, 6037, BACK_ERROR, 0, prefix_, "own", own);
    if (!corValid) fLogWriteMsg(resp_, 6037, BACK_ERROR, 0, prefix_, "correspondent", cor);
    auth_sxxx r{};
    // Failed ends the whole restore, while Deleting passes over this record and lets the reading
    // go on. For the others, exists decides between update and add.
    const bkrec::PairRead found = bkrec::readPair(r, own, cor, prefix_, resp_);
    if (found == bkrec::PairRead::Failed) return BK_SQL_FAILED;
    if (found == bkrec::PairRead::Deleting) return 0;
    const bool exists = found == bkrec::PairRead::Exists;
    // The keys of the file replace those of the store as a whole; they are not merged slot by
    // slot.
    bkrec::clearKeys(r);
    int32_t rc = keysOf(rec, r);
    if (rc == 0 && !exists) {
        preagFromDefaults(r, rec);
        bkrec::newRecordDefaults(r);
    }
    if (rc == 0 && exists && release_ == 1 && (bkrec::approved(r)->exclusion == 1 || r.susp_approved[0] == 'S'))
        fLogWriteMsg(resp_, 6158, BACK_WARNING, 0, prefix_);
    // A record of release 1 ends after 611 bytes, and what follows belongs to the next one, so
    // recordState must not see it.
    if (rc == 0 && release_ == 2) rc = recordState(r, exists, rec);
    if (rc == 0) rc = store(r, exists);
    wipeSecret(&r, sizeof r);
    return rc == kRejected ? 0 : rc;
}

int32_t HostRestore::readBlocks() {
    // For release 1, 10 x 611 = 6110 bytes lie in an area of 6112. For release 2, 9 x 650 = 5850
    // bytes are used, and the area of 6504 is cut to 6496 in a block of 6500 or to 6492 in one of
    // 6496, so that the decoding does not run past the block.
    const uint32_t recordSize = release_ == 1 ? 611 : 650;
    const uint32_t records = release_ == 1 ? 10 : 9;
    const uint32_t area = std::min<uint32_t>(release_ == 1 ? 6112 : 6504, blockSize_ - 4);
    std::vector<unsigned char> block(blockSize_);
    // A request to stop is seen before each block and each record. The result is then still 0 with
    // ended_ false, and run turns it into BK_RESTORE_STOPPED.
    while (fStop == 0) {
        const int32_t rc = fReadCache(fd_, block.data(), blockSize_, resp_);
        if (rc == BK_RC_END_OF_FILE) {
            ended_ = true;
            return 0;
        }
        if (rc == BK_RC_PART_RECORD) {
            resp_(BK_FILE_DAMAGED, 0);
            return BK_FILE_DAMAGED;
        }
        if (rc != 0) return rc;
        fDecodeRecord(password_, static_cast<int32_t>(area), block.data() + 4);
        for (uint32_t i = 0; i < records && fStop == 0; ++i) {
            unsigned char* rec = block.data() + 4 + i * recordSize;
            if (rec[0] == 0) {
                ended_ = true;
                return 0;
            }
            const int32_t taken = restoreRecord(rec);
            if (taken != 0) return taken;
        }
        // The decoded block can hold clear keys, so it is wiped before the next read.
        wipeSecret(block.data(), block.size());
    }
    return 0;
}

uint32_t HostRestore::run() {
    label_ = fGetRestLabel(release_ == 1 ? REST_WYB : REST_WYB96NOV);
    if (!opt_) {
        resp_(BK_RESTORE_NOTHING, 0);
        return 2;
    }
    // The password is filled up with blanks: "ABC" becomes ABC and five blanks. strnlen stops at 8
    // when the option has no closing zero.
    std::memset(password_, ' ', 8);
    std::memcpy(password_, opt_->password, strnlen(opt_->password, 8));
    int32_t rc = start();
    if (rc != 0) return static_cast<uint32_t>(rc);
    rc = open();
    if (rc == 0) rc = readBlocks();
    // An error keeps its own code, even when a stop was requested as well.
    if (fStop != 0 && rc == 0) {
        fLogWriteMsg(resp_, 6033, BACK_INFO, 1, nullptr);
        fUserLog(127, label_, label_, "Restore stopped on User's request", file_.c_str(), resp_);
        rc = BK_RESTORE_STOPPED;
    }
    // No summary here: the password is judged before a record has been stored.
    if (rc == static_cast<int32_t>(BK_BAD_PASSWORD)) return static_cast<uint32_t>(rc);
    // Reached after errors and stops in the reading too, so the counts tell how far the restore
    // got.
    fLogWriteMsg(resp_, 6034, BACK_INFO, 1, nullptr, static_cast<int>(read_), static_cast<int>(added_),
                 static_cast<int>(updated_));
    char summary[160];
    std::snprintf(summary, sizeof summary,
                  "Finished restoring records, %u data records read, %u records added, %u records updated", read_,
                  added_, updated_);
    fUserLog(127, label_, summary, "", "", resp_);
    resp_(BK_PROGRESS_READ, read_);
    resp_(BK_PROGRESS_ADDED, added_);
    resp_(BK_PROGRESS_UPDATED, updated_);
    if (!ended_) fLogWriteMsg(resp_, 6076, BACK_INFO, 1, nullptr);
    if (rc == static_cast<int32_t>(BK_RESTORE_STOPPED)) resp_(BK_RESTORE_STOPPED, 0);
    // The keys of release 1 were in clear in the file: it should not stay.
    if (release_ == 1 && read_ > 0) fLogWriteMsg(resp_, 6134, BACK_WARNING, 1, nullptr, file_.c_str());
    return static_cast<uint32_t>(rc);
}

}  // namespace

// The temporary object lives to the end of the statement, so its destructor has run by the time
// the caller gets the code.
uint32_t RestoreWYB(const char* file, back_rhost_s* options, BACK_RESP_FN resp) {
    return HostRestore(1, file, options, resp).run();
}

uint32_t RestoreWYB96Nov(const char* file, back_rhost_s* options, BACK_RESP_FN resp) {
    return HostRestore(2, file, options, resp).run();
}
