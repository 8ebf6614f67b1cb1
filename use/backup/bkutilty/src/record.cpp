// The default pre-agreement a restore gives a record: the one rule the host
// and the SWIFT authenticator restores share.
#include <cstring>

#include "bkutilty/bkkeys.h"
#include "bkutilty/bklog.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"

namespace bkrec {

void defaultPreag(auth_sxxx& r, Preag* t, const char* name, const PreagDefaults& d, const char* prefix,
                  BACK_RESP_FN resp) {
    const auth_key_slot* send = nullptr;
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
        t->ownPeriod = kmaSortsBefore(r.kma_usr, r.kma_cor) == (t->type == '0') ? d.ownPeriod : d.corPeriod;
    } else {
        t->ownPeriod = d.ownPeriod;
        t->corPeriod = d.corPeriod;
    }
    std::memset(t->date, 0, sizeof t->date);
    if (d.preag.date_given == 1) {
        std::memcpy(t->date, d.preag.valid_from + 2, 6);
        fLogWriteMsg(resp, 6074, BACK_INFO, 0, prefix, d.preag.valid_from);
    } else {
        std::memcpy(t->date, d.today, 6);
        fLogWriteMsg(resp, 6074, BACK_INFO, 0, prefix, "today");
    }
    std::memcpy(t->time, "0001", 5);
    t->autoStart = d.autoStart ? 1 : 0;
    t->techno = send && send->key_id[0] == 'M' ? '0' : '1';
    if (!send) fLogWriteMsg(resp, 6104, BACK_INFO, 0, prefix);
    t->mt960 = static_cast<int16_t>(d.preag.add_mt960);
    t->distribute = static_cast<int16_t>(d.preag.distribute);
}

}  // namespace bkrec
