// What the host and the SWIFT authenticator restores share of a key record:
// the read of the record of a pair, the clearing of its keys, and the default
// pre-agreement it is given with the check of the options it is made from.
#include <cstring>

#include "authkydb/authkydb.h"
#include "bkutilty/bkkeys.h"
#include "bkutilty/bklog.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"

namespace bkrec {

// Fills a pre-agreement from the keys already in the record and from the run's defaults, so the
// send keys must be in place when it is called. The highest filled send slot gives the type, which
// fCheckPreag may correct; with no send key the default key direction gives it. checkDefaults vets
// the periods and the date these defaults carry, readPair loads or starts the record, and
// clearKeys empties its key slots and their dates. Problems are passed to the callback, the log or
// both.
void defaultPreag(auth_sxxx& r, Preag* t, const char* name, const PreagDefaults& d, const char* prefix,
                  BACK_RESP_FN resp) {
    const auth_key_slot* send = nullptr;
    // Runs from slot 2 down to 0, so the highest filled slot decides.
    for (int i = 2; i >= 0 && !send; --i)
        if (r.snd_keys[i].key_size != 0) send = &r.snd_keys[i];
    if (send) {
        t->type = send->key_id[1];
        const int32_t corrected = fCheckPreag(r.kma_usr, r.kma_cor, &t->type);
        if (corrected == BK_RC_SELF_RELATION) fLogWriteMsg(resp, 6117, BACK_INFO, 0, prefix);
        else if (corrected != 0) fLogWriteMsg(resp, 6116, BACK_INFO, 0, prefix, name);
    } else {
        bk_preag_s direction{};
        fGetDefKeyDirection(d.keyDirection - '0', r.kma_usr, r.kma_cor, prefix, &direction, resp);
        t->type = direction.key_direction;
    }
    if (t->type == '0' || t->type == '1') {
        // A one-way type has one period. Type '0' takes the own period when kma_usr sorts before
        // kma_cor, type '1' when it does not; otherwise the correspondent's period applies.
        t->ownPeriod = kmaSortsBefore(r.kma_usr, r.kma_cor) == (t->type == '0') ? d.ownPeriod : d.corPeriod;
    } else {
        t->ownPeriod = d.ownPeriod;
        t->corPeriod = d.corPeriod;
    }
    std::memset(t->date, 0, sizeof t->date);
    if (d.preag.date_given == 1) {
        // Leaves out the century: "20251231" is stored as "251231".
        std::memcpy(t->date, d.preag.valid_from + 2, 6);
        fLogWriteMsg(resp, 6074, BACK_INFO, 0, prefix, d.preag.valid_from);
    } else {
        std::memcpy(t->date, d.today, 6);
        fLogWriteMsg(resp, 6074, BACK_INFO, 0, prefix, "today");
    }
    std::memcpy(t->time, "0001", 5);
    t->autoStart = d.autoStart ? 1 : 0;
    // Without a send key the value is '1', the same as for a key id that does not begin with 'M'.
    t->techno = send && send->key_id[0] == 'M' ? '0' : '1';
    if (!send) fLogWriteMsg(resp, 6104, BACK_INFO, 0, prefix);
    t->mt960 = static_cast<int16_t>(d.preag.add_mt960);
    t->distribute = static_cast<int16_t>(d.preag.distribute);
}

PairRead readPair(auth_sxxx& r, const char* own, const char* cor, const char* prefix, BACK_RESP_FN resp) {
    std::memcpy(r.own_dest, own, 8);
    std::memcpy(r.cor_dest, cor, 8);
    const int read = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 2, DBM_EQUAL);
    if (read == DBM_RC_NOT_FOUND) {
        // Everything but the two names of the pair is zeroed, so an added record starts without
        // keys or dates.
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.own_dest, own, 8);
        std::memcpy(r.cor_dest, cor, 8);
        return PairRead::Added;
    }
    if (read != 0) {
        resp(BK_SQL_FAILED, static_cast<uintptr_t>(read));
        fLogWriteMsg(resp, 6008, BACK_ERROR, 0, prefix, read, vsqlerr);
        return PairRead::Failed;
    }
    // A record marked 'D' was found, but gets its own result, so callers must not treat it as
    // Exists.
    if (r.del_approved[0] == 'D') {
        fLogWriteMsg(resp, 6143, BACK_WARNING, 0, prefix);
        return PairRead::Deleting;
    }
    return PairRead::Exists;
}

void clearKeys(auth_sxxx& r) {
    std::memset(r.snd_keys, 0, sizeof r.snd_keys);
    std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    std::memset(r.curr_date_init, 0, sizeof r.curr_date_init);
    std::memset(r.curr_date_resp, 0, sizeof r.curr_date_resp);
    std::memset(r.disc_curr_date, 0, sizeof r.disc_curr_date);
    std::memset(r.disc_curr_date_resp, 0, sizeof r.disc_curr_date_resp);
}

// Stops at the first failure, in the order own period, correspondent's period, date. Both period
// limits are themselves allowed.
int32_t checkDefaults(const back_rswift_preag_s& preag, int16_t ownPeriod, int16_t corPeriod, const char* today,
                      BACK_RESP_FN resp) {
    if (ownPeriod < kMinRenewalPeriod || ownPeriod > kMaxRenewalPeriod) {
        resp(BK_OWN_PERIOD, static_cast<uintptr_t>(ownPeriod));
        fLogWriteMsg(resp, 6070, BACK_ERROR, 0, nullptr, "own");
        return BK_OWN_PERIOD;
    }
    if (corPeriod < kMinRenewalPeriod || corPeriod > kMaxRenewalPeriod) {
        resp(BK_COR_PERIOD, static_cast<uintptr_t>(corPeriod));
        fLogWriteMsg(resp, 6070, BACK_ERROR, 0, nullptr, "correspondent");
        return BK_COR_PERIOD;
    }
    // The form of the date is checked before it is compared, and neither happens unless date_given
    // is 1.
    if (preag.date_given == 1 && (fCheckDate(preag.valid_from + 2) != 1 || fCmpDate(preag.valid_from + 2, today) < 0)) {
        resp(BK_DATE_BEFORE_TODAY, reinterpret_cast<uintptr_t>(preag.valid_from));
        fLogWriteMsg(resp, 6071, BACK_ERROR, 0, nullptr);
        return BK_DATE_BEFORE_TODAY;
    }
    return 0;
}

}  // namespace bkrec
