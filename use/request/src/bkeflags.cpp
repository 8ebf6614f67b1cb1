// The flag and check functions of a discontinuation (bkedisc.h).
#include <cstring>

#include "usereqs/bkedisc.h"
#include "usereqs/keyslots.h"

namespace {

// An empty slot can still hold an old id, hence the test of the size as well.
bool fromExchange(const auth_key_slot& s) { return s.key_id[0] == 'B' && s.key_size != 0; }

// A slot already set to BK_DISCONTINUED fails this test, so the order of searching and flagging
// matters in the check functions.
bool checkable(const auth_key_slot& s) {
    return fromExchange(s) && (s.status == BK_ACTIVE || s.status == BK_AWAIT_967 ||
                               s.status == BK_DISCONTINUATION_ERROR);
}

// Pairs 1 to 3, the send slot before the receive slot.
template <typename Visit>
void eachSlot(auth_sxxx* r, Visit visit) {
    for (int pair = 0; pair < 3; ++pair) {
        visit(r->snd_keys[pair], true);
        visit(r->rcv_keys[pair], false);
    }
}

void copyOut(const auth_key_slot& s, bk_id_s* id, unsigned char* key) {
    // Copies 2 characters of key id, 6 of effective date and 8 of check value in one go; the three
    // fields must stay adjacent in both structures.
    std::memcpy(id, s.key_id, 16);
    std::memcpy(key, s.key, 16);
}

// The 14 characters after the key id: effective date and check value.
bool sameDateAndValue(const auth_key_slot& s, const bk_id_s& id) { return std::memcmp(s.eff_date, id.eff_date, 14) == 0; }

// The key id itself is not compared. If several slots match, the one visited last supplies the
// key, so a receive slot wins over the send slot of its pair.
bool findAuthenticating(auth_sxxx* r, const bk_id_s* id, unsigned char* key) {
    std::memset(key, 0, 16);
    bool found = false;
    eachSlot(r, [&](auth_key_slot& s, bool) {
        if (checkable(s) && sameDateAndValue(s, *id)) {
            std::memcpy(key, s.key, 16);
            found = true;
        }
    });
    return found;
}

}  // namespace

// Slots in another status keep it. The output is overwritten at each hit and ends with the last
// slot flagged.
int16_t tpz_set_all_disc(auth_sxxx* record, bk_id_s* lastKeyId, unsigned char* lastKey) {
    eachSlot(record, [&](auth_key_slot& s, bool) {
        if (fromExchange(s) && (s.status == BK_ACTIVE || s.status == BK_AWAIT_967)) {
            s.status = BK_AWAIT_967;
            copyOut(s, lastKeyId, lastKey);
        }
    });
    return 0;
}

// Flags listed keys whatever their present status. The list is the outer loop, so the last listed
// key that is found is the one returned.
int16_t tpz_set_disc(auth_sxxx* record, const bk_id_s* keyIds, int16_t count, bk_id_s* lastKeyId,
                     unsigned char* lastKey) {
    for (int i = 0; i < count; ++i) {
        eachSlot(record, [&](auth_key_slot& s, bool) {
            if (std::memcmp(s.key_id, keyIds[i].key_id, 16) != 0) return;
            s.status = BK_AWAIT_967;
            copyOut(s, lastKeyId, lastKey);
        });
    }
    return 0;
}

int16_t tpz_chk_disc(auth_sxxx* record, const bk_id_s* keyIds, int16_t count, const bk_id_s* authenticatingKeyId,
                     unsigned char* key) {
    // Must come before the loop: once flagged as discontinued, the authenticating key's slot would
    // no longer be checkable.
    const bool found = findAuthenticating(record, authenticatingKeyId, key);
    int set = 0;
    for (int i = 0; i < count; ++i) {
        eachSlot(record, [&](auth_key_slot& s, bool send) {
            if (!checkable(s) || !sameDateAndValue(s, keyIds[i])) return;
            s.status = BK_DISCONTINUED;
            // A two-way key sits in a send and a receive slot but counts once, at the receive
            // slot; types '2' and '3' count on either side. One listed two-way key held in both
            // slots thus gives 1, equal to a count of 1.
            if (!send || s.key_id[1] == '2' || s.key_id[1] == '3') ++set;
        });
    }
    // Slots that matched are already flagged when 8 is returned, so 8 does not mean an unchanged
    // record.
    return found && set == count ? 0 : 8;
}

// Here 8 is returned before a flag is touched. On success key ends as that of the last checkable
// receive slot, or stays the authenticating key if there is none.
int16_t tpz_chk_all_disc(auth_sxxx* record, const bk_id_s* authenticatingKeyId, unsigned char* key) {
    if (!findAuthenticating(record, authenticatingKeyId, key)) return 8;
    eachSlot(record, [&](auth_key_slot& s, bool send) {
        if (!checkable(s)) return;
        s.status = BK_DISCONTINUED;
        if (!send) std::memcpy(key, s.key, 16);
    });
    return 0;
}
