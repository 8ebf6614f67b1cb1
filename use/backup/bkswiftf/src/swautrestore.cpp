// The readers of SWIFT key data. Each data record becomes, or updates, the key
// record of its pair: its keys are replaced by those of the file, and a record
// that is new (or, by the mode, one without an approved pre-agreement) gets a
// pre-agreement from the caller's defaults. Version 2 stores nothing before
// the MAC over all its data records is found right.
#include <cstdio>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "basetool/wipe.h"
#include "bkswiftf/bkswiftf.h"
#include "bkutilty/bkdbase.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bkkeys.h"
#include "bkutilty/bklog.h"
#include "bkutilty/fields.h"
#include "bkutilty/bkrecord.h"
#include "usereqs/dates.h"
#include "usereqs/fjkmac.h"
#include "usetabls/hexconv.h"
#include "bkutilty/bkvolumes.h"
#include "layouts.h"

namespace {

using bkvol::kRejected;
using bkrec::Preag;

// These must match the slot numbers of the writer: three send slots at 34 and three receive slots
// at 223, each of 63 bytes, up to the end of the 412-byte record.
constexpr int kSlotSize = 63;
constexpr int kSendSlots = 34;
constexpr int kReceiveSlots = 223;

bool blank(const unsigned char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ') return false;
    return true;
}

std::string text(const unsigned char* p, int n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A KMA of 11 characters without its 3 trailing blanks.
void setKma(char* field, const char* kma) {
    // Clears 12 bytes, so the field must have that size. "ABCDEF2A" followed by 3 blanks is stored
    // as the 8 characters alone, which lets it compare equal to a KMA that was never padded.
    std::memset(field, 0, 12);
    std::memcpy(field, kma, strnlen(kma, 11));
    if (strnlen(field, 11) == 11 && std::memcmp(field + 8, "   ", 3) == 0) std::memset(field + 8, 0, 3);
}

// Carries one restore run. start() obtains the date and the STK; for version 2 macPass() then
// reads the whole file once without storing. The restore pass calls readVolumes again with the
// same two callbacks: checkHeader for the header of a volume and take for a data record. macPass_
// tells them which pass is running. A record goes through restoreRecord, convert, the
// pre-agreement and state steps, and store. in_ points to layout_ and to this object, so a
// Restorer must not be moved or copied.
class Restorer {
public:
    Restorer(int version, const char* file, const char* user, const back_rswift_aut_s* options, BACK_RESP_FN resp)
        : version_(version), user_(user ? user : ""), opt_(options), resp_(resp) {
        in_.layout = &layout_;
        std::snprintf(in_.file, sizeof in_.file, "%s", file ? file : "");
        in_.check = &Restorer::checkHeader;
        in_.context = this;
    }
    ~Restorer() {
        wipeSecret(stk_, sizeof stk_);
        fCloseVolRest(0);
    }
    uint32_t run();

private:
    static int32_t checkHeader(bkvol::VolumeIn& in, bool first, void* self, BACK_RESP_FN resp);
    static int32_t take(bkvol::VolumeIn& in, const unsigned char* record, void* self);
    int32_t start();
    int32_t macPass();
    int32_t restoreRecord(const unsigned char* rec);
    int32_t convert(auth_sxxx& r, bool exists, const unsigned char* rec);
    int32_t convertSlots(auth_sxxx& r, int direction, const unsigned char* file, auth_key_slot* slots, int own,
                         int cor);
    int32_t preagFromDefaults(auth_sxxx& r);
    int32_t applyState(auth_sxxx& r, bool exists, const unsigned char* rec);
    int32_t store(auth_sxxx& r, bool exists);
    bool migrate() const { return opt_->mode == 1; }
    void lastUpdate(auth_sxxx& r);

    int version_;
    std::string user_;
    const back_rswift_aut_s* opt_;
    BACK_RESP_FN resp_;
    bkvol::VolumeLayout layout_ = bkswift::kAutLayout;
    bkvol::VolumeIn in_;
    const char* label_ = nullptr;
    char today_[7] = {};
    unsigned char stk_[16] = {};
    char kcv_[8] = {};
    char firstKcv_[8] = {};
    bool macPass_ = false;
    char mac_[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    char prefix_[64] = "";
    uint32_t added_ = 0, updated_ = 0;
};

// Returns 0 to read on, 1 when the operator declines, -1 for a later volume whose check value
// differs from the first one's, or the code of a failure.
int32_t Restorer::checkHeader(bkvol::VolumeIn& in, bool first, void* self, BACK_RESP_FN resp) {
    Restorer& r = *static_cast<Restorer*>(self);
    // Offset 48 is stk_kcv in the volume header; 31, 34 and 56 below are the complete flag, the
    // volume count and the MAC.
    const char* kcv = reinterpret_cast<const char*>(in.header + 48);
    // The MAC stands in the header of the last volume, the one with its volume count.
    if (r.macPass_ && std::memcmp(in.header + 34, "00", 2) != 0) std::memcpy(r.mac_, in.header + 56, 8);
    if (!first) return std::memcmp(kcv, r.firstKcv_, 8) == 0 ? 0 : -1;
    // The keys in the file are protected by the STK of the writing installation. With another STK
    // here none of them could be used, so the run ends before the first record.
    if (std::memcmp(kcv, r.kcv_, 8) != 0) {
        resp(BK_STK_DIFFERS, 0);
        fLogWriteMsg(resp, 6079, BACK_ERROR, 0, nullptr);
        return BK_STK_DIFFERS;
    }
    std::memcpy(r.firstKcv_, kcv, 8);
    // The first pass asks nothing and deletes nothing. The questions below belong to the pass that
    // stores, which version 2 reaches only with a right MAC.
    if (r.macPass_) return 0;
    // A version 1 file has no MAC: anyone could have changed its records (and
    // the complete flag the question below trusts), so only the operator's
    // consent restores it.
    if (r.version_ == 1) {
        fLogWriteMsg(resp, 6132, BACK_WARNING, 1, nullptr);
        char question[400];
        std::snprintf(question, sizeof question,
                      "The file %.300s is of version 1 and carries no MAC: its records are not protected against "
                      "change. Restore it?",
                      in.file);
        if (resp(BK_ASK_NO_MAC, reinterpret_cast<uintptr_t>(question)) != BK_ANS_OK) {
            fLogWriteMsg(resp, 6033, BACK_INFO, 1, nullptr);
            return 1;
        }
    }
    // Only a complete backup can replace the whole KMA, so only then is the operator asked whether
    // to delete its present records. Yes deletes first, No restores over them, and another answer
    // stops the run.
    if (in.header[31] != '0') return 0;
    const uint32_t answer = resp(BK_ASK_DELETE_KMA, reinterpret_cast<uintptr_t>(in.kma));
    if (answer == BK_ANS_YES) {
        resp(BK_PROGRESS_DELETING, 0);
        const int32_t rc = fDeleteAll(in.kma, resp);
        return rc;
    }
    if (answer == BK_ANS_NO) return 0;
    fLogWriteMsg(resp, 6033, BACK_INFO, 1, nullptr);
    return 1;
}

// In the MAC pass a record is only fed to the MAC; otherwise it is restored and the result goes
// back to readVolumes.
int32_t Restorer::take(bkvol::VolumeIn&, const unsigned char* record, void* self) {
    Restorer& r = *static_cast<Restorer*>(self);
    if (r.macPass_) {
        fjkmacNext(reinterpret_cast<const char*>(record), 412);
        return 0;
    }
    return r.restoreRecord(record);
}

// Must run before a volume is opened: checkHeader compares with kcv_, and the key conversion and
// the MAC need stk_. The defaults are checked here too, so that wrong ones end the run before
// anything is deleted or stored.
int32_t Restorer::start() {
    if (get_gm_date13(today_) != 0) {
        resp_(BK_NO_CLOCK, 0);
        fLogWriteMsg(resp_, 6109, BACK_ERROR, 1, nullptr);
        return BK_NO_CLOCK;
    }
    unsigned char enciphered[16];
    const int32_t stk = fGetStkKcv(stk_, enciphered, kcv_);
    wipeSecret(enciphered, sizeof enciphered);
    if (stk != 0) {
        resp_(static_cast<uint32_t>(stk), 0);
        fLogWriteMsg(resp_, 6077, BACK_ERROR, 0, nullptr);
        return stk;
    }
    fUserLog(127, label_, label_, "Starting Restore", in_.file, resp_);
    if (const int32_t wrong = bkrec::checkDefaults(opt_->preag, opt_->own_period, opt_->cor_period, today_, resp_))
        return wrong;
    fLogWriteDefaultValues(&opt_->preag, today_, resp_);
    char line[128];
    // With mode 1 the records are migrated; with another mode only the keys are distributed, and
    // BKE is then not started whatever the option says.
    if (migrate()) {
        std::snprintf(line, sizeof line, "  BKE Automatically started       : %s",
                      opt_->preag.auto_start == 1 ? "Yes" : "No");
        fLogWrite(line, resp_);
    } else {
        fLogWrite("  BKE NOT automatically started because of key distribution", resp_);
    }
    fLogWriteRenewalDefaults(opt_->own_period, opt_->cor_period, opt_->key_direction, resp_);
    fLogWrite(migrate() ? "  Records are migrated to ZIBOL" : "  Keys are distributed to ZIBOL", resp_);
    fLogWriteMsg(resp_, 6119, BACK_INFO, 1, nullptr);
    return 0;
}

// Reads the volumes once to compute the MAC and compares it with the one checkHeader took from the
// last volume's header. Returns 0 only when they agree, and leaves in_ ready for a second reading.
int32_t Restorer::macPass() {
    fLogWriteMsg(resp_, 6127, BACK_INFO, 1, nullptr);
    if (fjkmacInit(reinterpret_cast<const char*>(stk_), 16) != 0) {
        // A MAC run that is still open can make the first attempt fail; it is broken off and the
        // start is repeated.
        fjkmacBreak();
        fjkmacInit(reinterpret_cast<const char*>(stk_), 16);
    }
    macPass_ = true;
    const int32_t rc = bkvol::readVolumes(in_, &Restorer::take, this, resp_);
    macPass_ = false;
    if (rc != 0 || fStop != 0) {
        fjkmacBreak();
        // These two codes are passed on to the caller; other failures and a stop become 1.
        if (rc == static_cast<int32_t>(BK_STK_DIFFERS) || rc == static_cast<int32_t>(BK_BAD_FILE_KMA)) return rc;
        if (fStop == 0) fLogWriteMsg(resp_, 6129, BACK_ERROR, 1, nullptr);
        return 1;
    }
    char computed[8];
    // A file without a data record has no MAC to prove it whole: it is taken
    // for damaged like one whose MAC differs.
    const bool fed = fjkmacEnd(computed) == 0;
    if (!fed) fjkmacBreak();
    if (!fed || std::memcmp(computed, mac_, 8) != 0) {
        resp_(BK_BAD_HEADER, 0);
        fLogWriteMsg(resp_, 6131, BACK_ERROR, 1, nullptr);
        return BK_BAD_HEADER;
    }
    fLogWriteMsg(resp_, 6128, BACK_INFO, 1, nullptr);
    // The restore pass reads the file again from its first volume.
    in_.askFirst = in_.volumesRead > 1;
    in_.volumesRead = 0;
    in_.expected = 1;
    in_.total = 0;
    in_.records = in_.read = 0;
    return 0;
}

void Restorer::lastUpdate(auth_sxxx& r) {
    std::memset(r.upd_user, 0, sizeof r.upd_user);
    std::memcpy(r.upd_user, "Restore ", 8);
    fGetUpdDateTime(r.upd_date, r.upd_time);
}

// Replaces three slots, of the send (direction 1) or receive (2) keys, by those of the file. It
// first checks and converts each slot, then sorts them, then derives the end dates. A bad slot
// rejects the whole record, so a pair is not stored with part of its keys.
int32_t Restorer::convertSlots(auth_sxxx& r, int direction, const unsigned char* file, auth_key_slot* slots,
                               int own, int cor) {
    const char* dir = direction == 1 ? "send" : "receive";
    for (int i = 0; i < 3; ++i) {
        const unsigned char* f = file + i * kSlotSize;
        auth_key_slot& s = slots[i];
        std::memset(&s, 0, sizeof s);
        const char type = static_cast<char>(f[0]);
        // A blank type is an empty slot. It stays zeroed, and its key_size of 0 marks it as empty
        // in the steps below.
        if (type == ' ') continue;
        if (type != '0' && type != '1' && type != '2') {
            fLogWriteMsg(resp_, 6087, BACK_ERROR, 0, prefix_, std::string(1, type).c_str(), dir, i + 1);
            return kRejected;
        }
        const char keyDirection = static_cast<char>(f[2]);
        if (keyDirection < '0' || keyDirection > '3') {
            fLogWriteMsg(resp_, 6088, BACK_ERROR, 0, prefix_, dir, i + 1);
            return kRejected;
        }
        const std::string date = text(f + 3, 6);
        if (fCheckDate(date.c_str()) != 1) {
            fLogWriteMsg(resp_, 6089, BACK_ERROR, 0, prefix_, date.c_str());
            return kRejected;
        }
        const std::string kcv = text(f + 9, 8);
        if (fCheckKCV(kcv.c_str()) != 0) {
            fLogWriteMsg(resp_, 6090, BACK_ERROR, 0, prefix_, kcv.c_str());
            return kRejected;
        }
        // Type '1' is a manual key and gets 'M'. Type '2' is a key no longer active and gets
        // status 6; '0' and '1' get status 0.
        s.key_id[0] = type == '1' ? 'M' : 'B';
        s.key_id[1] = keyDirection;
        s.status = type == '2' ? 6 : 0;
        std::memcpy(s.eff_date, date.data(), 6);
        std::memcpy(s.kcv, kcv.data(), 8);
        s.key_size = 32;
        if (version_ == 1 && type == '2') continue;  // no key in version 1
        unsigned char key[16] = {};
        short n = 0;
        const bool hex = trans_to_cbt(reinterpret_cast<const char*>(f + 17), 32, key, &n) == 0;
        if (type == '1') {
            // A manual key changes its protection: it arrives with the check value as modifier and
            // is stored without one. Between the two steps its length can be seen.
            fCipherKey(0, stk_, kcv.c_str(), key);
            char clearHex[33] = {};
            trans_to_rdr(key, 16, clearHex, &n);
            // A manual key whose last 16 hex digits are all '0' is a single-length key and gets
            // size 16; otherwise the 32 set above stands.
            if (std::strspn(clearHex + 16, "0") == 16) s.key_size = 16;
            wipeSecret(clearHex, sizeof clearHex);
            fCipherKey(1, stk_, nullptr, key);
            std::memcpy(s.key, key, 16);
            // A manual key is stored without a check value; the writer computes it again from the
            // key.
            std::memset(s.kcv, 0, sizeof s.kcv);
            wipeSecret(key, sizeof key);
            // If the 32 characters were not hex, control falls through to the rejection below.
            if (hex) continue;
        } else if (hex && fCheckKey(0, stk_, kcv.c_str(), key) == 1) {
            std::memcpy(s.key, key, 16);
            continue;
        }
        // An inactive key that fails its check does not cost the pair its other keys: the slot
        // stays, with dates and check value but a zeroed key. For an active key the same failure
        // rejects the record.
        if (type == '2') {
            fLogWriteMsg(resp_, 6130, BACK_ERROR, 0, prefix_, kcv.c_str());
            std::memset(s.key, 0, sizeof s.key);
            continue;
        }
        fLogWriteMsg(resp_, 6091, BACK_ERROR, 0, prefix_, kcv.c_str());
        return kRejected;
    }
    // Keyless slots behind the others, the rest by effective date.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            // With the dates 250601, none, 250101 the first and third slots are swapped, then the
            // second and third, which leaves 250101, 250601 and the empty slot last. The end dates
            // below depend on this order.
            const bool iEmpty = slots[i].key_size == 0, jEmpty = slots[j].key_size == 0;
            if ((iEmpty && !jEmpty) ||
                (!iEmpty && !jEmpty && fCmpDate(slots[i].eff_date, slots[j].eff_date) > 0))
                fSwapKeys(&slots[i], &slots[j]);
        }
    const bool usrFirst = bkrec::kmaSortsBefore(r.kma_usr, r.kma_cor);
    for (int i = 0; i < 3; ++i) {
        auth_key_slot& s = slots[i];
        if (s.key_size == 0) continue;
        // A key ends when the next one begins: with 250101 before 250601 the first gets the end
        // date 250601. The last key has no successor and needs a renewal period.
        if (i < 2 && slots[i + 1].key_size != 0) {
            std::memcpy(s.end_date, slots[i + 1].eff_date, 6);
            continue;
        }
        // The direction digit and the sort order of the two KMAs tell whose period applies. If the
        // user's KMA sorts first, '0' and '2' take the own period and '1' and '3' the
        // correspondent's; if it sorts second, it is the other way round.
        const bool even = s.key_id[1] == '0' || s.key_id[1] == '2';
        const int months = usrFirst == even ? own : cor;
        char end[7] = {};
        get_new_date(std::string(s.eff_date, 6).c_str(), months, end);
        std::memcpy(s.end_date, end, 6);
    }
    return fCheck4FutureKeys(prefix_, direction, &slots[0], &slots[1], &slots[2], resp_);
}

int32_t Restorer::convert(auth_sxxx& r, bool exists, const unsigned char* rec) {
    const char test = static_cast<char>(rec[16]);
    // A test record is accepted only when the KMA of the file contains a '0' somewhere.
    if (test == '0' && !std::strchr(in_.kma, '0')) {
        fLogWriteMsg(resp_, 6083, BACK_ERROR, 0, prefix_);
        return kRejected;
    }
    if (test != '0' && test != '1') {
        fLogWriteMsg(resp_, 6084, BACK_ERROR, 0, prefix_, std::string(1, test).c_str());
        return kRejected;
    }
    // In version 1 anything but '0' at byte 17 marks an exception. Version 2 uses the other
    // characters for states, so there it is '1' alone.
    const bool exception = version_ == 1 ? rec[17] != '0' : rec[17] == '1';
    if (exception) {
        // An exception carries no keys, so it must not replace a record that the store already
        // holds for the pair.
        if (exists) {
            fLogWriteMsg(resp_, 6085, BACK_INFO, 0, prefix_);
            return kRejected;
        }
        std::memset(r.kma_usr, 0, sizeof r.kma_usr);
        // The record gets the first four characters of its own address and four asterisks as KMA,
        // such as "ABCD****". It is complete at this point, and the slots are not read.
        std::memcpy(r.kma_usr, r.own_dest, 4);
        std::memcpy(r.kma_usr + 4, "****", 4);
        fLogWriteMsg(resp_, 6086, BACK_INFO, 0, prefix_, r.kma_usr);
        lastUpdate(r);
        return 0;
    }
    if (r.kma_usr[7] == '*') {
        setKma(r.kma_usr, in_.kma);
        fLogWriteMsg(resp_, 6111, BACK_INFO, 0, prefix_, r.kma_usr);
    }
    if (r.kma_usr_ext[7] == '*') {
        setKma(r.kma_usr_ext, in_.kma);
        fLogWriteMsg(resp_, 6112, BACK_INFO, 0, prefix_, r.kma_usr_ext);
    }
    // The renewal periods: the defaults', or those of the record's approved pre-agreement.
    int own = opt_->own_period, cor = opt_->cor_period;
    const Preag* p = bkrec::approved(r);
    if (exists && p->ownPeriod != 0) {
        // Types '2' and '3' hold a period for each side. The other types hold a single one, and
        // the sort order of the KMAs decides whose it is: with type '0' and the user's KMA first
        // it is the own period, and the correspondent's stays the default.
        if (p->type == '2' || p->type == '3') {
            own = p->ownPeriod;
            cor = p->corPeriod;
        } else if (bkrec::kmaSortsBefore(r.kma_usr, r.kma_cor) == (p->type == '0')) {
            own = p->ownPeriod;
        } else {
            cor = p->ownPeriod;
        }
    }
    // In version 2 the slots are read only for types '0' and '3', the two for which the writer
    // fills them.
    if (version_ == 1 || rec[17] == '0' || rec[17] == '3') {
        int32_t rc = convertSlots(r, 1, rec + kSendSlots, r.snd_keys, own, cor);
        if (rc == 0) rc = convertSlots(r, 2, rec + kReceiveSlots, r.rcv_keys, own, cor);
        if (rc != 0) return rc;
    }
    lastUpdate(r);
    return 0;
}

// Gives the record a pre-agreement from the options. The caller uses it for a new record, and in
// distribution also for an existing one without an approved pre-agreement.
int32_t Restorer::preagFromDefaults(auth_sxxx& r) {
    if (r.own_counter == 0) r.own_counter = 1;
    if (r.cor_counter == 0) r.cor_counter = 1;
    if (migrate()) {
        // On migration the own counter starts at one more than the number of BKE send keys: slots
        // B, B and M give 3. In distribution the present counters stay, and only a 0 becomes 1.
        r.own_counter = 1;
        for (const auth_key_slot& s : r.snd_keys)
            if (s.key_size != 0 && s.key_id[0] == 'B') ++r.own_counter;
        r.cor_counter = 1;
    }
    // Distribution writes the approved pre-agreement at once; a migration does so only if the
    // options say so, and otherwise leaves it for approval.
    const bool toApproved = !migrate() || opt_->preag.approved == 1;
    Preag* t = toApproved ? bkrec::approved(r) : bkrec::unapproved(r);
    // Migration sets the state outright, while distribution only adds bit 2, so an unapproved
    // pre-agreement that is pending survives: 1 becomes 3.
    if (migrate())
        r.preag_state = toApproved ? 2 : 1;
    else
        r.preag_state = static_cast<int16_t>(r.preag_state | 2);
    const char* name = toApproved ? "approved" : "unapproved";
    bkrec::defaultPreag(r, t, name,
                        {opt_->preag, opt_->key_direction, opt_->own_period, opt_->cor_period,
                         opt_->preag.auto_start == 1 && migrate(), today_},
                        prefix_, resp_);
    bkrec::setUser(r, toApproved ? bkrec::kApprovedBy : bkrec::kUpdatedBy, user_.c_str());
    if (fCheckTTDest(r.own_dest, r.cor_dest, r.kma_usr, r.kma_cor) != 0) {
        fLogWriteMsg(resp_, 6114, BACK_ERROR, 0, prefix_);
        return kRejected;
    }
    lastUpdate(r);
    return 0;
}

// Transfers the state character and the dates of a version 2 record. It must run after
// preagFromDefaults, whose values it overwrites.
int32_t Restorer::applyState(auth_sxxx& r, bool exists, const unsigned char* rec) {
    // Migration leaves the state of a record that already exists as it is.
    if (migrate() && exists) return 0;
    const bool toApproved = !(migrate() && !exists && opt_->preag.approved != 1);
    Preag* t = toApproved ? bkrec::approved(r) : bkrec::unapproved(r);
    // An earlier suspension, exclusion or validity period is cleared first, so that the state
    // afterwards is the one of the file and not a mixture of both.
    if (toApproved) {
        std::memcpy(r.susp_approved, "N", 2);
        t->exclusion = 2;
        std::memset(t->start, 0, sizeof t->start);
        std::memset(t->end, 0, sizeof t->end);
        std::memset(r.susp_date_2, 0, sizeof r.susp_date_2);
    }
    const bkrec::UserField by = toApproved ? bkrec::kApprovedBy : bkrec::kUpdatedBy;
    const std::string start = text(rec + 18, 6), end = text(rec + 24, 6);
    switch (rec[17]) {
        case '0':
            if (!blank(rec + 18, 6)) {
                if (fCheckDate(start.c_str()) != 1) {
                    fLogWriteMsg(resp_, 6139, BACK_ERROR, 0, prefix_, start.c_str());
                    return kRejected;
                }
                fAddCentury2Date(start.c_str(), t->start);
            }
            if (!blank(rec + 24, 6)) {
                // The end must lie after the start: 250301 for both is refused. With a blank start
                // only the date itself is checked.
                if (fCheckDate(end.c_str()) != 1 || (!blank(rec + 18, 6) && fCmpDate(end.c_str(), start.c_str()) <= 0)) {
                    fLogWriteMsg(resp_, 6140, BACK_ERROR, 0, prefix_, end.c_str());
                    return kRejected;
                }
                fAddCentury2Date(end.c_str(), t->end);
            }
            bkrec::setUser(r, by, user_.c_str());
            return 0;
        case '1':
            return 0;
        // An exclusion has neither dates nor keys to take over.
        case '2':
            t->exclusion = 1;
            bkrec::setUser(r, by, user_.c_str());
            return 0;
        case '3': {
            std::memcpy(toApproved ? r.susp_approved : r.suspended, "S", 2);
            if (!blank(rec + 18, 6)) {
                if (fCheckDate(start.c_str()) != 1) {
                    fLogWriteMsg(resp_, 6138, BACK_ERROR, 0, prefix_, start.c_str());
                    return kRejected;
                }
                // Bytes 18 to 23 are the suspension date here, not a start date. It goes into the
                // approved or the unapproved field, to match the flag just set.
                char* date = toApproved ? r.susp_date_2 : r.susp_date_1;
                std::memset(date, 0, 9);
                fAddCentury2Date(start.c_str(), date);
            }
            bkrec::setUser(r, toApproved ? bkrec::kApprovedSuspend : bkrec::kUpdatedBy, user_.c_str());
            return 0;
        }
        case '4':
            // There is nothing to delete when the pair is unknown, so the record is rejected with
            // an information message only. Otherwise the record is not removed but marked as
            // approved for deletion, with today's date.
            if (!exists) {
                fLogWriteMsg(resp_, 6141, BACK_INFO, 0, prefix_);
                return kRejected;
            }
            std::memcpy(r.del_approved, "D", 2);
            std::memset(r.del_date_ext, 0, sizeof r.del_date_ext);
            fAddCentury2Date(today_, r.del_date_ext);
            fLogWriteMsg(resp_, 6142, BACK_INFO, 0, prefix_);
            bkrec::setUser(r, bkrec::kApprovedDelete, user_.c_str());
            return 0;
        default:
            fLogWriteMsg(resp_, 6084, BACK_ERROR, 0, prefix_, std::string(1, static_cast<char>(rec[17])).c_str());
            return kRejected;
    }
}

int32_t Restorer::store(auth_sxxx& r, bool exists) {
    // An existing record is replaced, a new one added. fLogStoredRecord keeps the two counts that
    // the closing message reports.
    const int rc = exists ? dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, 1)
                          : dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1);
    return fLogStoredRecord(resp_, prefix_, r, rc, exists, &added_, &updated_);
}

// Restores one data record. kRejected drops this record alone, while another nonzero result is a
// failure of the run.
int32_t Restorer::restoreRecord(const unsigned char* rec) {
    const int volume = static_cast<int>(in_.volumesRead), number = static_cast<int>(in_.read - 1);
    std::snprintf(prefix_, sizeof prefix_, "vol %02d rec %06d: ", volume, number);
    char own[12] = {}, cor[12] = {};
    std::memcpy(own, rec, 8);
    std::memcpy(cor, rec + 8, 8);
    // A bad address rejects its record only; the records after it are read on.
    if (fCheckDestAddr(own) != 1) {
        fLogWriteMsg(resp_, 6080, BACK_ERROR, 0, prefix_, "own", own);
        return kRejected;
    }
    // The first four characters of the own address must be those of the file's KMA; otherwise the
    // record does not belong to this backup.
    if (std::strncmp(own, in_.kma, 4) != 0) {
        fLogWriteMsg(resp_, 6081, BACK_ERROR, 0, prefix_, in_.kma, own);
        return kRejected;
    }
    if (fCheckDestAddr(cor) != 1) {
        fLogWriteMsg(resp_, 6080, BACK_ERROR, 0, prefix_, "correspondent", cor);
        return kRejected;
    }
    std::snprintf(prefix_, sizeof prefix_, "vol %02d rec %06d %s -> %s: ", volume, number, own, cor);
    auth_sxxx r{};
    const bkrec::PairRead found = bkrec::readPair(r, own, cor, prefix_, resp_);
    if (found == bkrec::PairRead::Failed) return BK_SQL_FAILED;
    if (found == bkrec::PairRead::Deleting) return kRejected;
    const bool exists = found == bkrec::PairRead::Exists;
    if (!exists) {
        setKma(r.kma_usr, in_.kma);
        char kma[12];
        // The correspondent's KMA is not in the file, so it is looked up in the caller's table.
        // Migration needs an exact one and rejects the record without it; distribution makes do
        // with "ABCD****" from the address.
        if (fGetKMA(opt_->tt_entries, opt_->tt, cor, kma) == 1) {
            std::memcpy(r.kma_cor, kma, sizeof r.kma_cor);
            fLogWriteMsg(resp_, 6121, BACK_INFO, 0, prefix_, "correspondent", r.kma_cor);
        } else if (migrate()) {
            fLogWriteMsg(resp_, 6082, BACK_ERROR, 0, prefix_);
            return kRejected;
        } else {
            std::memcpy(r.kma_cor, cor, 4);
            std::memcpy(r.kma_cor + 4, "****", 4);
        }
    } else if (std::strncmp(r.kma_usr, in_.kma, 8) != 0) {
        fLogWriteMsg(resp_, 6123, BACK_ERROR, 0, prefix_);
        return kRejected;
    }
    // Done before convert, so that no old key remains beside those of the file.
    bkrec::clearKeys(r);
    int32_t rc = convert(r, exists, rec);
    if (rc == 0) {
        // Taken before preagFromDefaults, which may itself fill in the approved pre-agreement.
        const bool hasApproved = bkrec::approved(r)->ownPeriod != 0;
        if (version_ == 1) {
            // An existing record keeps its pre-agreement when migrating or when it has an approved
            // one. Version 1 says nothing about exclusion or suspension, so a state that stays in
            // force is only pointed out.
            if (exists && (migrate() || hasApproved)) {
                if (bkrec::approved(r)->exclusion == 1 || r.susp_approved[0] == 'S')
                    fLogWriteMsg(resp_, 6158, BACK_WARNING, 0, prefix_);
            } else {
                rc = preagFromDefaults(r);
                if (rc == 0 && !exists) bkrec::newRecordDefaults(r);
            }
        } else {
            // The same condition as for version 1, seen from the other side. The state of the file
            // is applied last, also to a record that kept its own pre-agreement.
            if (!exists || (!migrate() && !hasApproved)) {
                rc = preagFromDefaults(r);
                if (rc == 0 && !exists) bkrec::newRecordDefaults(r);
            }
            if (rc == 0) rc = applyState(r, exists, rec);
        }
    }
    if (rc == 0) rc = store(r, exists);
    // The record holds key material, so it is wiped after a rejection by the steps above as well
    // as after storing.
    wipeSecret(&r, sizeof r);
    return rc;
}

uint32_t Restorer::run() {
    label_ = fGetRestLabel(version_ == 1 ? REST_SWAUT : REST_SWAUT2);
    // Without options there is neither a mode nor a default to work with, so the run ends with 2
    // before the file is opened.
    if (!opt_) {
        resp_(BK_RESTORE_NOTHING, 0);
        return 2;
    }
    int32_t rc = start();
    if (rc != 0) return static_cast<uint32_t>(rc);
    // Nothing has been stored or deleted when this pass fails, so its result can be returned
    // directly.
    if (version_ == 2) {
        rc = macPass();
        if (rc != 0) return static_cast<uint32_t>(rc);
    }
    rc = bkvol::readVolumes(in_, &Restorer::take, this, resp_);
    return bkvol::finishRestore(in_, rc, label_, added_, updated_, resp_);
}

}  // namespace

uint32_t RestoreSWAut(const char* file, const char* user, back_rswift_aut_s* options, BACK_RESP_FN resp) {
    return Restorer(1, file, user, options, resp).run();
}

uint32_t RestoreSWAut2(const char* file, const char* user, back_rswift_aut_s* options, BACK_RESP_FN resp) {
    return Restorer(2, file, user, options, resp).run();
}

namespace {

// The state fOpenVolAut2Rest hands to its header check.
struct OpenState {
    const char* stkKcv;
    char* firstKcv;
    int macPass;
    char* mac;
};

// Does the comparisons of Restorer::checkHeader without its questions. The check value of the
// first volume is kept in the caller's firstKcv, so that it is still there when a later call opens
// the next volume.
int32_t checkOpened(bkvol::VolumeIn& in, bool first, void* context, BACK_RESP_FN resp) {
    auto& s = *static_cast<OpenState*>(context);
    const char* kcv = reinterpret_cast<const char*>(in.header + 48);
    if (s.macPass && std::memcmp(in.header + 34, "00", 2) != 0) std::memcpy(s.mac, in.header + 56, 8);
    if (!first) return std::memcmp(kcv, s.firstKcv, 8) == 0 ? 0 : -1;
    if (std::memcmp(kcv, s.stkKcv, 8) != 0) {
        resp(BK_STK_DIFFERS, 0);
        fLogWriteMsg(resp, 6079, BACK_ERROR, 0, nullptr);
        return BK_STK_DIFFERS;
    }
    std::memcpy(s.firstKcv, kcv, 8);
    return 0;
}

}  // namespace

// The state between two volumes lives in the caller's variables: they are copied into a fresh
// VolumeIn and back again, so the same variables must be passed for each volume of a file.
int32_t fOpenVolAut2Rest(int* handle, char* file, char* kma, const char* stkKcv, int macPass, char* mac,
                         char* complete, uint32_t* volumesRead, uint32_t* expected, uint32_t* records,
                         char* firstKcv, BACK_RESP_FN resp) {
    bkvol::VolumeLayout layout = bkswift::kAutLayout;
    bkvol::VolumeIn in;
    in.layout = &layout;
    std::snprintf(in.file, sizeof in.file, "%s", file);
    std::memcpy(in.kma, kma, 11);
    in.volumesRead = *volumesRead;
    in.expected = *expected;
    OpenState state{stkKcv, firstKcv, macPass, mac};
    in.check = checkOpened;
    in.context = &state;
    const int32_t rc = bkvol::openReadVolume(in, resp);
    // Written back also on failure, since the operator may have changed the name. The whole
    // BK_VOLUME_FILE_SIZE bytes are copied, so a shorter buffer would be overrun.
    std::memcpy(file, in.file, BK_VOLUME_FILE_SIZE);
    std::memcpy(kma, in.kma, 12);
    *volumesRead = in.volumesRead;
    *expected = in.expected;
    *records = in.records;
    *handle = in.fd;
    // Taken only from a header that was accepted; after a failure the caller's flag keeps its old
    // value.
    if (rc == 0) *complete = static_cast<char>(in.header[31]);
    return rc;
}
