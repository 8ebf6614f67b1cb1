// The writers of SWIFT key data: the key records of one own KMA as 412-byte
// text records, each key in the form the peer installation reads (protected
// by the STK with the key's check value as modifier), version 2 with the
// record's state and a MAC over all data records under the STK.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "authkydb/authkydb.h"
#include "basetool/wipe.h"
#include "bkswiftf/bkswiftf.h"
#include "bkutilty/bkdbase.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bkkeys.h"
#include "bkutilty/bklog.h"
#include "bkutilty/fields.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usetabls/hexconv.h"
#include "bkutilty/bkvolumes.h"
#include "layouts.h"

namespace {

constexpr uint32_t kRecordSize = 412;
// The slots fill the record exactly: 34 + 3 * 63 = 223, where the receive slots begin, and 223 + 3
// * 63 = 412. The reader defines the same three numbers, so a change here must be made there too.
constexpr int kSlotSize = 63;
constexpr int kSendSlots = 34;
constexpr int kReceiveSlots = 223;

// The STK in clear for one run, wiped when the run ends.
struct Stk {
    unsigned char key[16] = {};
    ~Stk() { wipeSecret(key, sizeof key); }
};

// A slot with another status is left blank in the file and does not make its record worth writing.
bool usableStatus(int16_t status) {
    switch (status) {
        case 0: case 4: case 6: case 7: case 13: return true;
        default: return false;
    }
}

bool activeSlot(const auth_key_slot& s) { return s.key_size == 32 && usableStatus(s.status); }

// The period stands at offset 1 of the pre-agreement and need not be aligned for an int16_t, hence
// the copy instead of a cast.
int16_t ownPeriod(const unsigned char* preag) {
    int16_t months = 0;
    std::memcpy(&months, preag + 1, sizeof months);
    return months;
}

// The last six characters of a YYYYMMDD field, or false when it is not set.
bool shortDate(const char* field, char* out) {
    // "20250314" gives "250314". No terminator is written, so the caller passes either a place
    // inside the record or a zeroed buffer of 7 bytes.
    if (field[0] == '\0' || field[0] == ' ') return false;
    std::memcpy(out, field + 2, 6);
    return true;
}

// The eighth character of the KMA decides: "ABCDEF20" gives '0', "ABCDEF2A" gives '1', and so does
// a KMA shorter than 8 characters.
char testIndicator(const char* kma) { return strnlen(kma, 11) >= 8 && kma[7] == '0' ? '0' : '1'; }

void putHex(char* out, const unsigned char* key) {
    short written = 0;
    trans_to_rdr(key, 16, out, &written);
}

// Carries one backup run. run() prepares the header and opens the first volume, then sends each
// selected record through buildRecord and writeData. The exception pairs gathered on the way are
// written last. From the opening of the volume on, a run must end in finish() or endEarly(), which
// also end the MAC run. out_ points into layout_, header_ and kma_, so the object must stay where
// it is while a volume is open.
class Writer {
public:
    Writer(int version, const char* file, uint32_t driveKind, const back_bswift_aut_s* selection, BACK_RESP_FN resp)
        : version_(version), file_(file), driveKind_(driveKind), resp_(resp) {
        // The field has 12 bytes and at most 11 are copied, so kma_ is terminated whatever the
        // selection holds. Without a selection it stays empty.
        std::memset(kma_, 0, sizeof kma_);
        if (selection) std::memcpy(kma_, selection->kma, strnlen(selection->kma, 11));
        complete_ = selection && selection->complete == 1 ? 1 : 0;
    }
    uint32_t run();

private:
    bool selected(const auth_sxxx& r) const;
    void buildRecord(const auth_sxxx& r, char* out);
    void buildSlot(const auth_sxxx& r, const auth_key_slot& s, const char* prefix, const char* direction, int n,
                   char* out);
    void collectExceptions(const auth_sxxx& r);
    int32_t writeExceptions();
    int32_t writeData(const char* record);
    uint32_t endEarly(int32_t rc, const char* prefix);
    uint32_t finish();

    int version_;
    const char* file_;
    uint32_t driveKind_;
    BACK_RESP_FN resp_;
    char kma_[12];
    int complete_;
    const char* label_ = nullptr;
    Stk stk_;
    swift_aut_header_s header_{};
    // A copy of its own, because run() sets the tag of the version in it.
    bkvol::VolumeLayout layout_ = bkswift::kAutLayout;
    bkvol::VolumeOut out_{};
    bool macRunning_ = false;
    int readFailure_ = 0;         // the result of a failed dbm_read
    bool exceptionsFailed_ = false;  // the query sent its own 6316
    std::map<std::pair<std::string, std::string>, char> exceptions_;
};

bool Writer::selected(const auth_sxxx& r) const {
    // A record counts when its approved pre-agreement has a period, or when the first send or
    // first receive slot holds an active key. The later slots are not looked at, since a record
    // without a first key has nothing in use.
    if (std::strncmp(r.kma_usr, kma_, 8) != 0) return false;
    return ownPeriod(r.val_pr) != 0 || activeSlot(r.snd_keys[0]) || activeSlot(r.rcv_keys[0]);
}

// Fills one slot: type at 0, 'B' at 1, direction at 2, effective date at 3, check value at 9, 32
// hex digits of key at 17 and six flag characters at 49. The caller has filled the slot with
// blanks, and a slot without a usable key stays that way, which the reader takes as empty.
void Writer::buildSlot(const auth_sxxx& r, const auth_key_slot& s, const char* prefix, const char* direction, int n,
                       char* out) {
    if (s.key_size == 0 || !usableStatus(s.status)) return;
    const bool manual = s.key_id[0] == 'M';
    out[1] = 'B';
    out[2] = s.key_id[1];
    std::memcpy(out + 3, s.eff_date, 6);
    char kcv[9] = {};
    unsigned char clear[16];
    std::memcpy(kcv, s.kcv, 8);
    if (manual) {
        // A manual key is kept under the storage key; the peer gets its check value.
        std::memcpy(clear, s.key, 16);
        fCipherKey(1, stk_.key, nullptr, clear);
        // A key of size 16 has only its first 8 bytes in use. The second half is padded before the
        // check value is made, because the file holds 16 bytes for either size.
        if (s.key_size == 16) fKeyPadding(clear, 8);
        char hex[33] = {};
        putHex(hex, clear);
        gen_bk_kcv(hex, 32, kcv);
        wipeSecret(hex, sizeof hex);
    }
    std::memcpy(out + 9, kcv, 8);
    // Version 1 carries no key for a slot whose status is not 0: type '2', date and check value
    // are all that is written.
    if (version_ == 1 && s.status != 0) {
        out[0] = '2';
        wipeSecret(clear, sizeof clear);
        return;
    }
    if (manual) {
        out[0] = s.status == 0 ? '1' : '2';
        // The check value must be known by now, since it is the modifier under which the key goes
        // into the file.
        fCipherKey(0, stk_.key, kcv, clear);
        putHex(out + 17, clear);
    } else {
        // The stored form of this key is already the form of the file, as the check below with the
        // same mode and check value shows, so it is copied unchanged.
        out[0] = '0';
        putHex(out + 17, s.key);
    }
    wipeSecret(clear, sizeof clear);
    if (s.status != 0) {
        std::memcpy(out + 49, "000100", 6);
        return;
    }
    if (manual || fCheckKey(0, stk_.key, s.kcv, s.key) == 1) {
        // Bit 2 of preag_state says that there is an approved pre-agreement; without it the flags
        // come from the unapproved one. A zero byte is written as the character '0'.
        const unsigned char* preag = (r.preag_state & 2) ? r.val_pr : r.new_pr;
        for (int i = 0; i < 4; ++i) out[49 + i] = preag[10 + i] ? static_cast<char>(preag[10 + i]) : '0';
        std::memcpy(out + 53, "00", 2);
        return;
    }
    // The key did not match its check value. That is only a warning: the slot keeps the key, its
    // flag characters stay blank and the record is still written.
    fLogWriteMsg(resp_, 6159, BACK_WARNING, 0, prefix, std::string(s.kcv, 8).c_str(), direction, n);
}

void Writer::buildRecord(const auth_sxxx& r, char* out) {
    std::memset(out, ' ', kRecordSize);
    fPutFileAddress(out, r.own_dest);
    fPutFileAddress(out + 8, r.cor_dest);
    out[16] = testIndicator(r.kma_usr);
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "rec %.8s -> %.8s: ", r.own_dest, r.cor_dest);
    char type = '0';
    if (version_ == 2) {
        // One type character has to carry the state, so the order matters: a record that is both
        // suspended and excluded becomes '3', and an approved deletion outranks both.
        if (r.del_approved[0] == 'D') {
            type = '4';
        } else if (r.susp_approved[0] == 'S') {
            type = '3';
            // Bytes 18 to 23 hold the suspension date for type '3' and the start date for the
            // other types, so the reader must look at the type first.
            shortDate(r.susp_date_2, out + 18);
        } else if (r.exclusion_val[0] == 1) {
            type = '2';
        }
        if (type != '3') {
            shortDate(r.start_date_val, out + 18);
            shortDate(r.end_date_val, out + 24);
        }
    }
    out[17] = type;
    // Excluded and deleted records go out without keys; their slots stay blank.
    if (type == '0' || type == '3') {
        for (int i = 0; i < 3; ++i) {
            buildSlot(r, r.snd_keys[i], prefix, "send", i + 1, out + kSendSlots + i * kSlotSize);
            buildSlot(r, r.rcv_keys[i], prefix, "receive", i + 1, out + kReceiveSlots + i * kSlotSize);
        }
    }
    // Version 1 has no place for dates, suspension or exclusion, so what gets lost is at least
    // logged.
    if (version_ != 1) return;
    char date[7] = {};
    if (shortDate(r.start_date_val, date)) fLogWriteMsg(resp_, 6152, BACK_WARNING, 0, prefix, date);
    if (r.end_date_val[0] != '\0' && r.end_date_val[0] != ' ')
        fLogWriteMsg(resp_, 6153, BACK_WARNING, 0, prefix, std::string(r.start_date_val, strnlen(r.start_date_val, 8)).c_str());
    if (r.susp_approved[0] == 'S') {
        if (shortDate(r.susp_date_2, date))
            fLogWriteMsg(resp_, 6155, BACK_WARNING, 0, prefix, date);
        else
            fLogWriteMsg(resp_, 6154, BACK_WARNING, 0, prefix);
    }
    if (r.exclusion_val[0] == 1) {
        fLogWriteMsg(resp_, 6157, BACK_WARNING, 0, prefix);
        // Blanks all six slots again, bytes 34 to 411, so that the keys of an excluded pair do not
        // reach a file that cannot say it is excluded.
        std::memset(out + kSendSlots, ' ', kRecordSize - kSendSlots);
    }
}

// Only a record with a '*' in one of its addresses can have exceptions. The list nodes belong to
// this method and are freed as they are copied, also when the query failed part way.
void Writer::collectExceptions(const auth_sxxx& r) {
    if (!std::memchr(r.own_dest, '*', 8) && !std::memchr(r.cor_dest, '*', 8)) return;
    tbl_exp_pair_s* first = nullptr;
    if (fGetExceptions(r.own_dest, r.cor_dest, kma_, &first, resp_) != 0) exceptionsFailed_ = true;
    while (first) {
        // Several records can yield the same pair. The map keeps the first and writes it once.
        exceptions_.emplace(std::make_pair(std::string(first->own), std::string(first->cor)), first->test);
        tbl_exp_pair_s* next = first->next;
        std::free(first);
        first = next;
    }
}

int32_t Writer::writeData(const char* record) {
    // The MAC takes the records in the order of the file, because the reader feeds them in that
    // order. A write that fails afterwards does no harm, since endEarly drops the MAC run.
    if (version_ == 2) fjkmacNext(record, kRecordSize);
    return bkvol::writeRecord(out_, record, resp_);
}

int32_t Writer::writeExceptions() {
    char record[kRecordSize];
    while (!exceptions_.empty() && fStop == 0) {
        const auto it = exceptions_.begin();
        std::memset(record, ' ', sizeof record);
        fPutFileAddress(record, it->first.first.c_str());
        fPutFileAddress(record + 8, it->first.second.c_str());
        record[16] = it->second;
        record[17] = '1';
        const int32_t rc = writeData(record);
        if (rc != 0) return rc;
        const std::string pair = it->first.first + " -> " + it->first.second;
        resp_(BK_PROGRESS_RECORD, reinterpret_cast<uintptr_t>(pair.c_str()));
        fLogWriteMsg(resp_, 6028, BACK_INFO, 0, ("rec " + pair + ": ").c_str());
        // Erased last, because the iterator supplies the addresses and the test character until
        // then.
        exceptions_.erase(it);
    }
    return fStop ? static_cast<int32_t>(BK_BACKUP_STOPPED) : 0;
}

uint32_t Writer::endEarly(int32_t rc, const char* prefix) {
    if (macRunning_) fjkmacBreak();
    return bkvol::endBackupEarly(out_, rc, readFailure_, prefix, resp_);
}

// The MAC must be in header_ before finishBackup, since out_ holds a pointer to that header for
// the closing of the last volume.
uint32_t Writer::finish() {
    if (version_ == 2) {
        char mac[8];
        if (fjkmacEnd(mac) == 0) std::memcpy(header_.mac, mac, 8);
        else fjkmacBreak();  // no record fed: the MAC field keeps its zeros
        macRunning_ = false;
    }
    return bkvol::finishBackup(out_, complete_, kma_, label_, resp_);
}

uint32_t Writer::run() {
    label_ = fGetBackLabel(version_ == 1 ? BACK_SWAUT : BACK_SWAUT2);
    layout_.tag = version_ == 1 ? "********" : "AUTHKEYS";
    auto* h = reinterpret_cast<char*>(&header_);
    // The numeric fields start as '0' characters. Version 1 has blanks from byte 56, so its MAC
    // field is blank, while version 2 has them from byte 64 and keeps "00000000" there until
    // finish().
    std::memset(h, '0', sizeof header_);
    std::memcpy(header_.tag, bkvol::kInvalidTag, 8);
    std::memcpy(header_.version, version_ == 1 ? "01" : "02", 2);
    const int blanksFrom = version_ == 1 ? 56 : 64;
    std::memset(h + blanksFrom, ' ', sizeof header_ - blanksFrom);

    if (fCheckKMA(kma_) != 1) {
        resp_(BK_BAD_KMA, reinterpret_cast<uintptr_t>(kma_));
        fLogWriteMsg(resp_, 6001, BACK_ERROR, 0, nullptr, kma_);
        return BK_BAD_KMA;
    }
    std::memset(header_.kma, ' ', sizeof header_.kma);
    std::memcpy(header_.kma, kma_, strnlen(kma_, 11));

    int32_t failure = 0;
    char stamp[11] = {};
    // A missing clock does not end the run at once: the STK is tried too, so the operator sees
    // both problems. If both fail, the code of the STK is returned.
    if (fGetTimeStamp(stamp) != 0) {
        resp_(BK_NO_CLOCK, 0);
        fLogWriteMsg(resp_, 6109, BACK_ERROR, 1, nullptr);
        failure = BK_NO_CLOCK;
    } else {
        std::memcpy(header_.created, stamp, 10);
    }
    unsigned char enciphered[16];
    char kcv[8];
    const int32_t stkRc = fGetStkKcv(stk_.key, enciphered, kcv);
    wipeSecret(enciphered, sizeof enciphered);
    if (stkRc != 0) {
        resp_(static_cast<uint32_t>(stkRc), 0);
        fLogWriteMsg(resp_, 6077, BACK_ERROR, 0, nullptr);
        failure = stkRc;
    }
    std::memcpy(header_.stk_kcv, kcv, 8);
    header_.complete = complete_ ? '0' : '1';
    if (failure != 0) {
        resp_(BK_BACKUP_NOTHING, 0);
        return static_cast<uint32_t>(failure);
    }

    out_ = bkvol::VolumeOut{&layout_, file_, driveKind_, kma_, reinterpret_cast<unsigned char*>(&header_)};
    int32_t rc = bkvol::openVolume(out_, resp_);
    if (rc != 0) return endEarly(rc, nullptr);
    fUserLog(123, label_, label_, (std::string("Starting Backup with KMA ") + kma_).c_str(), file_, resp_);
    fLogWriteMsg(resp_, 6005, BACK_INFO, 1, nullptr, kma_, label_);
    if (version_ == 2) {
        // A MAC run left open elsewhere can make the first attempt fail, so it is broken off and
        // the start is tried once more.
        if (fjkmacInit(reinterpret_cast<const char*>(stk_.key), 16) != 0) {
            fjkmacBreak();
            fjkmacInit(reinterpret_cast<const char*>(stk_.key), 16);
        }
        macRunning_ = true;
    }

    // A partial version 2 backup also carries the records whose deletion is approved.
    const int access = version_ == 2 && !complete_ ? 2 : 1;
    auth_sxxx r{};
    char prefix[40] = "";
    char record[kRecordSize];
    for (int position = DBM_FIRST;; position = DBM_NEXT) {
        // Looked at before each read, so a stop takes effect between two records and not inside
        // one.
        if (fStop != 0) return endEarly(BK_BACKUP_STOPPED, prefix);
        const int read = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), access, position);
        if (read == DBM_RC_NOT_FOUND) break;
        if (read != 0) {
            // The result of the read is kept for endBackupEarly. When the exception query fails,
            // further down, it stays 0.
            readFailure_ = read;
            return endEarly(BK_SQL_FAILED, prefix);
        }
        std::snprintf(prefix, sizeof prefix, "rec %.8s -> %.8s: ", r.own_dest, r.cor_dest);
        if (!selected(r)) continue;
        buildRecord(r, record);
        rc = writeData(record);
        if (rc != 0) return endEarly(rc, prefix);
        char pair[24];
        std::snprintf(pair, sizeof pair, "%.8s -> %.8s", r.own_dest, r.cor_dest);
        resp_(BK_PROGRESS_RECORD, reinterpret_cast<uintptr_t>(pair));
        fLogWriteMsg(resp_, 6002, BACK_INFO, 0, prefix);
        collectExceptions(r);
        if (exceptionsFailed_) return endEarly(BK_SQL_FAILED, prefix);
    }
    wipeSecret(&r, sizeof r);
    rc = writeExceptions();
    if (rc != 0) return endEarly(rc, prefix);
    return finish();
}

}  // namespace

uint32_t BackupSWAut(const char* file, uint32_t driveKind, back_bswift_aut_s* selection, BACK_RESP_FN resp) {
    return Writer(1, file, driveKind, selection, resp).run();
}

uint32_t BackupSWAut2(const char* file, uint32_t driveKind, back_bswift_aut_s* selection, BACK_RESP_FN resp) {
    return Writer(2, file, driveKind, selection, resp).run();
}

int32_t fCloseAutVolume(int last, int complete, int handle, const char* file, uint32_t volume, uint32_t records,
                        uint32_t* total, swift_aut_header_s* header, BACK_RESP_FN resp) {
    bkvol::VolumeLayout layout = bkswift::kAutLayout;
    layout.tag = std::memcmp(header->version, "02", 2) == 0 ? "AUTHKEYS" : "********";
    // Rebuilds the state of an open volume from the caller's values, so that the closing step is
    // the one the writer uses. The total goes in and comes back increased.
    bkvol::VolumeOut out{&layout, file, BK_DRIVE_FIXED, nullptr, reinterpret_cast<unsigned char*>(header)};
    out.fd = handle;
    out.volumes = volume;
    out.records = records;
    out.total = *total;
    const int32_t rc = bkvol::closeVolume(out, last, complete, resp);
    *total = out.total;
    return rc;
}
