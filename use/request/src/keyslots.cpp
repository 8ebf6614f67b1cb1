// Key slot selection and the status reset after an error report (keyslots.h).
#include "usereqs/keyslots.h"

#include <cstring>
#include <utility>

#include "usereqs/dates.h"

namespace {

bool holdsKey(const auth_key_slot& s) { return s.key_size != 0; }

bool completed(int16_t status) {
    return status == BK_ACTIVE || status == BK_AWAIT_967 || status == BK_DISCONTINUED || status == BK_TIMEOUT_967 ||
           status == BK_DISCONTINUATION_ERROR;
}

bool inProgress(int16_t status) {
    return status == BK_AWAIT_961 || status == BK_AWAIT_962 || status == BK_AWAIT_963 ||
           (status >= BK_TIMEOUT_961 && status <= BK_ERROR_CORRESPONDENT);
}

// Whether the slot's effective date lies after today (YYMMDD).
bool afterToday(const auth_key_slot& s, const date_s_s& today) {
    return chk_date6(s.eff_date, reinterpret_cast<const char*>(&today)) > 0;
}

int16_t chooseSlot(auth_key_slot (&slots)[3], int16_t* slot) {
    date_s_s today;
    get_gm_date(&today);
    int16_t a = !holdsKey(slots[0]) ? 0 : (!holdsKey(slots[1]) ? 1 : 2);
    if (!holdsKey(slots[a]) && a != 0) {
        const auth_key_slot& before = slots[a - 1];
        if (inProgress(before.status) || afterToday(before, today)) a = static_cast<int16_t>(a - 1);
    }
    int16_t result = holdsKey(slots[a]) && completed(slots[a].status) ? 1 : 0;
    if (a == 2 && holdsKey(slots[2]) && !afterToday(slots[2], today) && completed(slots[2].status)) {
        slots[0] = slots[1];
        slots[1] = slots[2];
        slots[2].key_size = 0;
        result = 1;
    }
    *slot = a;
    return result;
}

int16_t findStatus(int16_t status, const auth_key_slot (&slots)[3], int16_t* slot) {
    int16_t last = 9;
    for (int16_t i = 0; i < 3; ++i) {
        if (slots[i].status == status) {
            *slot = i;
            return 0;
        }
        if (slots[i].status >= BK_AWAIT_961 && slots[i].status <= BK_AWAIT_963) last = i;
    }
    *slot = last;
    return 8;
}

// The two references are equal when every "_" is read as a blank.
bool sameReference(const char* stored, const char* given) {
    for (int i = 0; i < 16; ++i) {
        const char a = stored[i] == '_' ? ' ' : stored[i];
        const char b = given[i] == '_' ? ' ' : given[i];
        if (a != b) return false;
    }
    return true;
}

void clearDate(char (&field)[7]) { std::memset(field, 0, sizeof field); }

bool untouched(int16_t status) {
    return status == BK_ACTIVE || status == BK_DISCONTINUED || status == BK_TIMEOUT_967 ||
           status == BK_DISCONTINUATION_ERROR;
}

bool biDirectional(const auth_key_slot& s) { return s.key_id[1] == '0' || s.key_id[1] == '1'; }

// Resets the slots of one direction that are still in an exchange: a
// discontinuation becomes an error of it, every other an error found by the
// correspondent, clearing the date of the step. The number reset; bi tells
// whether one of them held a bi-directional key.
int resetOpen(auth_sxxx* r, auth_key_slot (&slots)[3], bool clearDates, bool* bi) {
    int n = 0;
    for (auth_key_slot& s : slots) {
        if (untouched(s.status)) continue;
        if (biDirectional(s)) *bi = true;
        if (s.status == BK_AWAIT_967) {
            s.status = BK_DISCONTINUATION_ERROR;
            if (clearDates) clearDate(r->disc_curr_date);
        } else {
            if (clearDates) {
                if (s.status == BK_AWAIT_961 || s.status == BK_AWAIT_963)
                    clearDate(r->curr_date_init);
                else
                    clearDate(r->curr_date_resp);
            }
            s.status = BK_ERROR_CORRESPONDENT;
        }
        ++n;
    }
    return n;
}

// Resets a slot whose key id matched. answered: this side answered the
// exchange. The result of the slot: 4 when an answered key was active, else 0.
int16_t resetMatched(auth_sxxx* r, auth_key_slot& s, bool answered, const date_s_s& today) {
    if (s.status == BK_AWAIT_967) {
        s.status = BK_DISCONTINUATION_ERROR;
        clearDate(r->disc_curr_date);
        return 0;
    }
    if (answered)
        clearDate(r->curr_date_resp);
    else if (s.status == BK_AWAIT_961 || s.status == BK_AWAIT_963)
        clearDate(r->curr_date_init);
    else
        clearDate(r->curr_date_resp);
    const bool wasActive = s.status == BK_ACTIVE;
    s.status = wasActive && !afterToday(s, today) ? BK_DISCONTINUED : BK_ERROR_CORRESPONDENT;
    return answered && wasActive ? 4 : 0;
}

}  // namespace

int16_t look_for_key(auth_sxxx* record, int16_t* slot) { return chooseSlot(record->snd_keys, slot); }
int16_t look_for_key_rcv(auth_sxxx* record, int16_t* slot) { return chooseSlot(record->rcv_keys, slot); }

int16_t look_for_key_c(int16_t status, auth_sxxx* record, int16_t* slot) {
    return findStatus(status, record->snd_keys, slot);
}
int16_t look_for_key_rcv_c(int16_t status, auth_sxxx* record, int16_t* slot) {
    return findStatus(status, record->rcv_keys, slot);
}

int16_t reset_key_status(const char* keyId, const char* reference, auth_sxxx* record) {
    bool answered;
    if (sameReference(record->trn_init_snd, reference))
        answered = false;
    else if (sameReference(record->trn_resp_snd, reference))
        answered = true;
    else
        return 16;

    if (keyId[0] != '\0') {
        date_s_s today;
        get_cur_date(&today);
        bool matched = false;
        int16_t result = 0;
        for (int pair = 0; pair < 3; ++pair) {
            auth_key_slot* order[2] = {&record->snd_keys[pair], &record->rcv_keys[pair]};
            if (answered) std::swap(order[0], order[1]);
            for (auth_key_slot* s : order) {
                if (std::memcmp(s->key_id, keyId, 16) != 0) continue;
                matched = true;
                if (resetMatched(record, *s, answered, today) == 4) result = 4;
            }
        }
        return matched ? result : 16;
    }

    auth_key_slot(&first)[3] = answered ? record->rcv_keys : record->snd_keys;
    auth_key_slot(&second)[3] = answered ? record->snd_keys : record->rcv_keys;
    bool bi = false;
    const int firstReset = resetOpen(record, first, true, &bi);
    if (firstReset > 0 && !bi) return 0;
    bool ignored = false;
    const int secondReset = resetOpen(record, second, false, &ignored);
    if (answered) return firstReset + secondReset > 0 ? 0 : 16;
    return firstReset > 0 ? 0 : 16;
}
