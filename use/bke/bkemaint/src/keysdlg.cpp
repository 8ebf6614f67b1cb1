// Dialog 105 "Correspondent - Bilateral Keys": the keys of one relationship,
// its BKE counters, transaction references and pre-agreement state. Manual
// keys are entered, changed and shown here, future keys get a new date, keys
// of the key exchange are marked for discontinuation and the counters raised
// or reset; everything stays in memory until "Save", which enciphers new
// manual keys under the secure transmission key, writes the record (read
// again first: another user's change meanwhile is not overwritten), asks for
// the marked discontinuations and writes the user log. A manual key is
// deciphered only when the operator asks to see it; the secure transmission
// key and every key value held are wiped when the dialog ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkekeys.h"
#include "bkemain.h"
#include "bkemaint/bkedefs.h"
#include "bkutilty/bkkeys.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "keysdlg.h"
#include "rdx/sqlcode.h"
#include "usereqs/dates.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"

namespace {

constexpr const char* kModule = "bke_keys";

// The state of the one open dialog.
struct KeysDlg {
    // The window this dialog was opened from; create and save pass it on to read and to write the
    // selected record.
    GkWin main = 0;
    // Allocated zeroed in create and freed in destroy. Null means the dialog has no data, and
    // FnKeysDlgEvent then ignores control events. Its six lines are indexed 0 to 2 for send keys
    // and 3 to 5 for receive keys.
    bk_work_s* work = nullptr;
    auth_sxxx opened;          // the record as read at the open
    bk_keysum_s sum{};
    // Set by plusOne and reset. It makes save write log message 145 and makes cancel ask before
    // the change is dropped.
    bool counterChanged = false;
    // The +1 question is asked until it is answered with yes once; later steps in the same dialog
    // go through without it.
    bool counterConfirmed = false;
    // The result of FnOpenKeysDialog: becomes true only after a successful write under a
    // pre-agreement whose distribute field is 1.
    bool distribute = false;
    bool stkUsable = false;    // false when the ZOV parameters could not be read
    // Clear key material: filled by readStk, used by storedManualKey and fillSlots, wiped in
    // destroy.
    unsigned char stk[16] = {};
    // Six date characters and a terminating null, taken once in create, so that all comparisons in
    // one dialog use the same day.
    char today[7] = {};
};
// The state of the open Keys dialog.
KeysDlg* keysState = nullptr;

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }
void enable(GkWin dlg, int id, bool on) { gk_vobj_set_enabled(ctl(dlg, id), on); }
GkWin keyList(GkWin dlg) { return ctl(dlg, BKE_KEY_LIST); }

// Returns a reference into the work record, so keysState->work must be set and the record read
// before this or one of the three tests below is called.
const bkrec::Preag& approvedPreag() { return *bkrec::approved(keysState->work->record); }
// An own period of 0 stands for "no approved pre-agreement". The period is also the number of
// months a send key is valid, so a usable one is not 0.
bool hasApproved() { return approvedPreag().ownPeriod != 0; }
bool manualGeneration() { return hasApproved() && approvedPreag().techno == '0'; }
// With a type below '2' one manual key serves both directions; newKeyType then offers "Snd/Rcv"
// instead of choosing a direction.
bool biDirectional() { return approvedPreag().type < '2'; }

std::string relation(const auth_sxxx& r) {
    char text[24];
    std::snprintf(text, sizeof text, "%.8s,%.8s", r.cor_dest, r.own_dest);
    return text;
}

void noMemory(const char* label) {
    FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
    FnLogMessage(4002, 1, const_cast<char*>(kModule), const_cast<char*>(label), 8, 0, nullptr);
}

// For notes the operator can switch off by a setting; errors and questions do not go through here.
void info(int number) {
    if (BkeSettings.show_info) FnPopupMsg(TPZ_MSG_NOTE, number, nullptr);
}

// True when the first button, the one labelled with yes, is chosen. The message text is passed as
// an argument to "%s" so that a percent sign in it is not taken for a format.
bool ask(int number, const char* yes, const char* no) {
    char text[TPZ_MSG_TEXT_SIZE];
    FnGetMessage(number, text, nullptr);
    return qrx_xvt_dm_post_ask(yes, no, nullptr, "%s", text) == 0;
}

void showCounters(GkWin dlg) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", keysState->work->record.own_counter);
    gk_vobj_set_title(ctl(dlg, BKE_KEYS_OWN_COUNTER), text);
    std::snprintf(text, sizeof text, "%d", keysState->work->record.cor_counter);
    gk_vobj_set_title(ctl(dlg, BKE_KEYS_COR_COUNTER), text);
}

// Counts the used lines of one direction: first is 0 for send or 3 for receive, and the result is
// 0 to 3.
int count(int first) {
    int n = 0;
    for (int i = first; i < first + 3; ++i)
        if (keysState->work->lines[i] != nullptr) ++n;
    return n;
}

// A key used in both directions has two lines but counts once: its receive half (id above 2 with a
// twin) is left out. A pair at positions 1 and 4, both "Future", gives 1, not 2.
int futureCount() {
    int n = 0;
    for (const bk_line_s* l : keysState->work->lines)
        if (l != nullptr && std::strcmp(l->status, "Future") == 0 && !(l->id > 2 && l->pair >= 0)) ++n;
    return n;
}

// Must run again whenever lines are added or removed, as the buttons depend on the three counts:
// send, receive and future.
void newKeyButton(GkWin dlg) {
    const int32_t counts[3] = {count(0), count(3), futureCount()};
    FnSetKeyButtons(keysState->work, dlg, counts);
}

// The ZOV parameters' secure transmission key in clear; failing that, keys
// are shown without values and no new key can be enciphered.
void readStk() {
    auto* row = static_cast<use_tab1_s*>(std::calloc(1, sizeof(use_tab1_s)));
    if (row == nullptr) {
        noMemory("E_CREATE");
        return;
    }
    const long rc = get_tab1_1(row);
    if (rc == 0) {
        fDecipherSTK(row->stk, row->stk_kcv, keysState->stk);
        keysState->stkUsable = true;
    } else if (rc == RDX_SQL_NOT_FOUND) {
        std::memset(keysState->stk, 0, sizeof keysState->stk);
        keysState->stkUsable = true;
    } else {
        FnPopupMsg(TPZ_MSG_ERROR, 4003, nullptr);
        char text[48];
        std::snprintf(text, sizeof text, "%ld from function get_tab1_1", rc);
        FnLogMessage(4005, 1, const_cast<char*>(kModule), const_cast<char*>("E_CREATE"), static_cast<short>(rc), 0,
                     text);
    }
    // The row held the stored key and its check value, so it is wiped before the memory goes back
    // to the heap.
    explicit_bzero(row, sizeof *row);
    std::free(row);
}

// The clear value of a stored manual key as hexadecimal text (empty when the
// key cannot be deciphered).
void storedManualKey(const bk_line_s* line, char* out, std::size_t size) {
    out[0] = '\0';
    // A slot below 0 marks a key entered in this dialog, which has no stored form yet. Keys whose
    // id does not start with 'M' are never deciphered, and without a usable transmission key the
    // text stays empty.
    if (line->slot < 0 || line->bk_id[0] != 'M' || !keysState->stkUsable) return;
    // The key comes from the record as opened, not from the work lines: slots 0 to 2 are send
    // keys, 3 to 5 receive keys. Slot 4, for example, is rcv_keys[1].
    const auth_key_slot& k = line->slot < 3 ? keysState->opened.snd_keys[line->slot] : keysState->opened.rcv_keys[line->slot - 3];
    unsigned char clear[16];
    std::memcpy(clear, k.key, sizeof clear);
    fCipherKey(1, keysState->stk, nullptr, clear);
    char hex[33] = {};
    short written = 0;
    trans_to_rdr(clear, 16, hex, &written);
    // key_size counts hexadecimal digits, not bytes. The 16 bytes always give 32 digits; for a
    // size of 16 only the first 16 are shown, as the rest is the filling that fillSlots adds.
    const int length = k.key_size == 16 ? 16 : 32;
    std::snprintf(out, size, "%.*s", length, hex);
    explicit_bzero(clear, sizeof clear);
    explicit_bzero(hex, sizeof hex);
}

// The status text depends on the state and both dates, so this has to be called after any of them
// changes. Some callers then overwrite the text with "Previous".
void statusOf(bk_line_s* l) {
    FnKeyStateText(static_cast<short>(l->state), l->status, sizeof l->status, l->valid_from, l->valid_to);
}

// Tells whether a new key may take the place of this line. One group of states always allows it, a
// second only while the key's start date is still after today, and any other state, such as the 0
// of a newly entered key, never does.
bool replaceable(const bk_line_s* l) {
    switch (l->state) {
        case 1:
        case 2:
        case 3:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12: return true;
        case 4:
        case 6:
        case 7:
        case 13: return fCmpDate(l->valid_from, keysState->today) > 0;
        default: return false;
    }
}

// The line at the highest used position of one direction, or null if the direction has none.
// Callers treat it as the newest key.
bk_line_s* lastOf(int first) {
    bk_line_s* last = nullptr;
    for (int i = first; i < first + 3; ++i)
        if (keysState->work->lines[i] != nullptr) last = keysState->work->lines[i];
    return last;
}

// The type of a new manual key.
const char* newKeyType() {
    // The order of the tests decides: a missing or replaceable send key is filled first, then a
    // receive key. Only when both directions end in a key that must stay do the counts and dates
    // matter.
    if (biDirectional()) return "Snd/Rcv";
    const bk_line_s* send = lastOf(0);
    const bk_line_s* receive = lastOf(3);
    if (send == nullptr || replaceable(send)) return "Send";
    if (receive == nullptr || replaceable(receive)) return "Receive";
    bool futureSend = false;
    for (int i = 0; i < 3; ++i)
        if (keysState->work->lines[i] != nullptr && std::strcmp(keysState->work->lines[i]->status, "Future") == 0) futureSend = true;
    // Keeps the two directions in step. With two send keys and one receive key, the last send key
    // starting later than the receive key, the next one is "Receive"; with equal counts and no
    // future send key it is "Send".
    if (futureSend || (count(3) < count(0) && fCmpDate(send->valid_from, receive->valid_from) > 0)) return "Receive";
    return "Send";
}

// Removes the line at position from the list and the work area; its twin of
// the other direction becomes a line of its own.
void dropLine(GkWin dlg, int position) {
    bk_line_s* l = keysState->work->lines[position];
    if (l == nullptr) return;
    // The twin stores this line's position in pair. That has to be cleared, or it would later
    // refer to an empty position or to another key.
    if (l->pair >= 0 && keysState->work->lines[l->pair] != nullptr) {
        bk_line_s* twin = keysState->work->lines[l->pair];
        twin->pair = -1;
        std::strcpy(twin->direction, twin->id > 2 ? "Receive" : "Send");
        // A twin without a list copy was shown only through the line now being removed, so it
        // needs an entry of its own; one already listed is just redrawn.
        if (twin->copy == nullptr)
            FnAddKeyLine(keyList(dlg), twin);
        else
            FnUpdKeyLine(dlg, twin);
    }
    if (l->copy != nullptr && FnRemoveKeyLine(l->copy, keyList(dlg)) == 0) FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
    // The line may hold a key typed in clear, so the value is wiped before the free.
    explicit_bzero(l->key_value, sizeof l->key_value);
    std::free(l);
    keysState->work->lines[position] = nullptr;
}

// Adds a new manual key of one direction (first 0 send, 3 receive): the
// position it got, or -1.
int addKey(GkWin dlg, int first, const char* key, const char* validFrom, bool listed) {
    bk_line_s* last = lastOf(first);
    if (last != nullptr && replaceable(last)) dropLine(dlg, last->id);
    // All three places are taken by keys that must stay, so the slots are shifted first. The count
    // is read again below, after the shift, because the position is derived from it.
    if (count(first) == 3) FnShiftKeySlots(keysState->work, keyList(dlg), first);
    const int position = first + count(first);
    auto* l = static_cast<bk_line_s*>(std::calloc(1, sizeof(bk_line_s)));
    if (l == nullptr) {
        noMemory("PB_NEW");
        return -1;
    }
    l->id = position;
    // Not in the stored record: fillSlots takes nothing from an old slot and storedManualKey
    // returns no value for it.
    l->slot = -1;
    // Starts without a twin; newKeyAccepted sets pair when the key is for both directions. Since 0
    // is a valid position, the zero from calloc would not do.
    l->pair = -1;
    std::strcpy(l->fixed, "QRXBKE");
    // A given date is used for the receive half of a two-way key, so that both halves start on the
    // same day. Otherwise the default is worked out from the lines already there.
    if (validFrom != nullptr) {
        std::snprintf(l->valid_from, sizeof l->valid_from, "%s", validFrom);
    } else {
        FnDefaultValidFrom(l->valid_from, keysState->work, position);
        if (position > first && keysState->work->lines[position - 1] != nullptr)
            FnUpdKeyLine(dlg, keysState->work->lines[position - 1]);
    }
    // Each direction has its own period in months, so the two halves of one key can start together
    // and still end on different dates.
    const int months = first == 0 ? approvedPreag().ownPeriod : approvedPreag().corPeriod;
    char to[8] = {};
    get_new_date(l->valid_from, months, to);
    std::snprintf(l->valid_to, sizeof l->valid_to, "%.6s", to);
    l->state = 0;
    statusOf(l);
    std::strcpy(l->direction, first == 0 ? "Send" : "Receive");
    // The id is 'M' for manual, the pre-agreement type and the start date. The first character is
    // what later allows the key to be shown, and newDate rewrites the date from the third
    // character on.
    std::snprintf(l->bk_id, sizeof l->bk_id, "M%c%s", approvedPreag().type, l->valid_from);
    std::snprintf(l->key_value, sizeof l->key_value, "%s", key);
    keysState->work->lines[position] = l;
    // Only one key of a direction can be current: if the new key starts at once, the one before it
    // is relabelled here without recomputing its status.
    if (std::strcmp(l->status, "Current") == 0 && position > first && keysState->work->lines[position - 1] != nullptr) {
        std::strcpy(keysState->work->lines[position - 1]->status, "Previous");
        FnUpdKeyLine(dlg, keysState->work->lines[position - 1]);
    }
    // The caller passes false for a two-way key, whose single list entry can be made only after
    // both halves exist and the direction text is set.
    if (listed) FnAddKeyLine(keyList(dlg), l);
    return position;
}

// Takes over the result of the manual key dialog. A two-way key becomes two lines linked through
// pair, of which only the send line is listed; if memory allowed just one half, that half is
// listed as an ordinary line.
void newKeyAccepted(GkWin dlg, const bk_manual_s& m) {
    const bool both = std::strcmp(m.key_type, "Snd/Rcv") == 0;
    int send = -1;
    if (both || std::strcmp(m.key_type, "Send") == 0) send = addKey(dlg, 0, m.key_value, nullptr, !both);
    if (both || std::strcmp(m.key_type, "Receive") == 0) {
        const char* from = both && send >= 0 ? keysState->work->lines[send]->valid_from : nullptr;
        const int receive = addKey(dlg, 3, m.key_value, from, !both);
        if (both && send >= 0 && receive >= 0) {
            bk_line_s* s = keysState->work->lines[send];
            bk_line_s* r = keysState->work->lines[receive];
            std::strcpy(s->direction, "Snd/Rcv");
            std::strcpy(r->direction, "Snd/Rcv");
            s->pair = receive;
            r->pair = send;
            FnAddKeyLine(keyList(dlg), s);
        } else if (both && send >= 0) {
            FnAddKeyLine(keyList(dlg), keysState->work->lines[send]);
        } else if (both && receive >= 0) {
            FnAddKeyLine(keyList(dlg), keysState->work->lines[receive]);
        }
    }
    FnPairKeyLines(keysState->work, count(0), dlg, keysState->today);
    if (manualGeneration()) newKeyButton(dlg);
}

// The selected line (by the selection index), or null.
bk_line_s* selectedLine() {
    const int s = keysState->work->selected;
    return s >= 0 && s < 6 ? keysState->work->lines[s] : nullptr;
}

void detailsOrNew(GkWin dlg) {
    bk_manual_s& m = keysState->work->manual;
    // The structure is reused for each call of the dialog, so a value from an earlier one must not
    // remain in it.
    explicit_bzero(m.key_value, sizeof m.key_value);
    // Without an approved pre-agreement a manual key is only shown.
    m.view_only = hasApproved() ? 0 : 1;
    bk_line_s* line = selectedLine();
    // The same button serves both purposes: with no line selected it means "New", otherwise
    // "Details".
    const bool isNew = hasApproved() && keysState->work->selected < 0;
    if (isNew) {
        std::snprintf(m.key_type, sizeof m.key_type, "%s", newKeyType());
    } else {
        // Only a manual key is ever deciphered.
        if (line == nullptr || line->bk_id[0] != 'M') return;
        std::snprintf(m.key_type, sizeof m.key_type, "%s", line->direction);
        // A value typed earlier in this dialog goes before the stored one, which it will replace
        // at "Save".
        if (line->key_value[0] != '\0')
            std::snprintf(m.key_value, sizeof m.key_value, "%s", line->key_value);
        else
            storedManualKey(line, m.key_value, sizeof m.key_value);
    }
    if (gk_dlg_create_res(GK_MODAL, 108, FnManualKeyDlgEvent, reinterpret_cast<long>(&m)) == 0)
        gk_dm_error("Can't open dialog");
    // Leaves without touching the lines or enabling "Save", but not before the shown value is
    // wiped.
    if (m.view_only || m.cancelled) {
        explicit_bzero(m.key_value, sizeof m.key_value);
        return;
    }
    if (isNew) {
        newKeyAccepted(dlg, m);
    } else {
        std::snprintf(line->key_value, sizeof line->key_value, "%s", m.key_value);
        // Both halves of a two-way key must hold the same value, because fillSlots enciphers each
        // line into its own slot.
        if (line->pair >= 0 && keysState->work->lines[line->pair] != nullptr)
            std::snprintf(keysState->work->lines[line->pair]->key_value, sizeof line->key_value, "%s", m.key_value);
    }
    explicit_bzero(m.key_value, sizeof m.key_value);
    enable(dlg, BKE_KEYS_SAVE, true);
}

// The work line whose list copy shows list entry i.
bk_line_s* lineOfEntry(GkWin dlg, int i) {
    // The list control knows only text. The text leads to the list copy, and the copy's address,
    // compared with each line's copy pointer, leads to the work line. Null when either step finds
    // nothing.
    char text[128] = {};
    gk_list_get_elt(keyList(dlg), i, text, sizeof text);
    const bk_line_s* copy = FnFindKeyLine(text);
    for (bk_line_s* l : keysState->work->lines)
        if (l != nullptr && copy != nullptr && l->copy == copy) return l;
    return nullptr;
}

// Only marks the lines; the discontinuation itself is requested by save through
// fncCheckAndDiscontinue. Lines marked before an entry that cannot be found stay marked.
void discontinue(GkWin dlg) {
    if (!ask(3609, "Yes", "No")) return;
    enable(dlg, BKE_KEYS_SAVE, true);
    int rows[6] = {};
    const int n = gk_list_get_sel_indexes(keyList(dlg), rows, 6);
    for (int i = 0; i < n; ++i) {
        bk_line_s* l = lineOfEntry(dlg, rows[i]);
        if (l == nullptr) {
            FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
            return;
        }
        l->state = 4;
        l->discontinue = 1;
        statusOf(l);
        // The twin gets the same state so that both directions read alike, but the discontinue
        // mark is set only on the selected line.
        if (l->pair >= 0 && keysState->work->lines[l->pair] != nullptr) {
            keysState->work->lines[l->pair]->state = 4;
            statusOf(keysState->work->lines[l->pair]);
        }
        FnUpdKeyLine(dlg, l);
    }
    enable(dlg, BKE_KEY_DISC, false);
    enable(dlg, BKE_KEY_CHDATE, false);
    info(3613);
}

// The line before l in its direction ends on date.
void previousEndsOn(GkWin dlg, const bk_line_s* l, const char* date) {
    // The first line of a direction has none before it: id 3 is the first receive key, and without
    // this test its predecessor would be taken from the send key at 2.
    const int first = l->id < 3 ? 0 : 3;
    if (l->id == first) return;
    bk_line_s* previous = keysState->work->lines[l->id - 1];
    if (previous == nullptr) return;
    std::snprintf(previous->valid_to, sizeof previous->valid_to, "%s", date);
    statusOf(previous);
    // When the successor starts today or earlier, a predecessor in state 0 is no longer the
    // current one, whatever its dates alone would give.
    if (fCmpDate(date, keysState->today) <= 0 && previous->state == 0) std::strcpy(previous->status, "Previous");
    if (previous->copy != nullptr) FnUpdKeyLine(dlg, previous);
}

void newDate(GkWin dlg, bk_line_s* l, const char* date) {
    std::snprintf(l->valid_from, sizeof l->valid_from, "%s", date);
    // The id contains the start date after its first two characters and has to follow it.
    std::memcpy(l->bk_id + 2, date, 6);
    const int months = l->id < 3 ? approvedPreag().ownPeriod : approvedPreag().corPeriod;
    char to[8] = {};
    get_new_date(date, months, to);
    std::snprintf(l->valid_to, sizeof l->valid_to, "%.6s", to);
    statusOf(l);
    // Joins the periods without a gap: if the key at position 1 now starts on a date, the key at
    // position 0 ends on that same date.
    previousEndsOn(dlg, l, date);
}

void changeDate(GkWin dlg) {
    bk_line_s* l = selectedLine();
    if (l == nullptr) return;
    auto* rec = static_cast<bk_chdate_s*>(std::calloc(1, sizeof(bk_chdate_s)));
    if (rec == nullptr) {
        noMemory("E_PB_CH_DATE");
        return;
    }
    std::snprintf(rec->key_type, sizeof rec->key_type, "%s", l->direction);
    std::snprintf(rec->date, sizeof rec->date, "%.6s", l->valid_from);
    if (gk_dlg_create_res(GK_MODAL, 109, FnChangeDateDlgEvent, reinterpret_cast<long>(rec)) == 0)
        gk_dm_error("Can't open dialog");
    if (!rec->cancelled) {
        newDate(dlg, l, rec->date);
        // The twin is moved as well, so both halves keep one start date; each end date comes from
        // its own direction's period.
        if (l->pair >= 0 && keysState->work->lines[l->pair] != nullptr) newDate(dlg, keysState->work->lines[l->pair], rec->date);
        FnUpdKeyLine(dlg, l);
        FnPairKeyLines(keysState->work, count(0), dlg, keysState->today);
        // A key starting today is no longer a future key, so its date cannot be changed a second
        // time.
        if (std::strcmp(rec->date, keysState->today) == 0) enable(dlg, BKE_KEY_CHDATE, false);
        enable(dlg, BKE_KEYS_SAVE, true);
    }
    std::free(rec);
}

void selectionChanged(GkWin dlg) {
    const int n = gk_list_get_sel_count(keyList(dlg));
    if (n <= 0) {
        // Without a selection a new key can be entered only under manual generation; in the other
        // case none of the three buttons has anything to work on.
        if (manualGeneration()) {
            newKeyButton(dlg);
        } else {
            for (int id : {int(BKE_KEY_DISC), int(BKE_KEY_CHDATE), int(BKE_KEY_NEW)}) enable(dlg, id, false);
        }
        return;
    }
    const int all = FnCheckSelDiscontinue(dlg, keysState->work);
    if (n == 1) {
        enable(dlg, BKE_KEY_DISC, all == 1);
        FnSetSelKeyButtons(keysState->work, dlg);
    } else {
        // Several lines can be discontinued together, provided the check returned 1 for the
        // selection. Date change and details work on one line and are switched off.
        enable(dlg, BKE_KEY_DISC, all == 1);
        enable(dlg, BKE_KEY_CHDATE, false);
        enable(dlg, BKE_KEY_NEW, false);
        gk_vobj_set_title(ctl(dlg, BKE_KEY_NEW), "Details");
    }
}

void plusOne(GkWin dlg) {
    if (!keysState->counterConfirmed) {
        if (!ask(3618, "Yes", "No")) return;
        keysState->counterConfirmed = true;
    }
    ++keysState->work->record.own_counter;
    keysState->counterChanged = true;
    showCounters(dlg);
    enable(dlg, BKE_KEYS_SAVE, true);
}

// Sets both counters to 1, not 0. Like plusOne it changes only the work record; the stored record
// follows at "Save".
void reset(GkWin dlg) {
    if (!ask(3617, "Yes", "No")) return;
    keysState->work->record.own_counter = 1;
    keysState->work->record.cor_counter = 1;
    keysState->counterChanged = true;
    showCounters(dlg);
    enable(dlg, BKE_KEYS_SAVE, true);
}

// The key slots of the record from the lines. False when a new manual key
// cannot be enciphered.
bool fillSlots(auth_sxxx& r) {
    // The slots are built again from nothing. Unchanged keys therefore have to be copied from the
    // opened record, as r no longer holds them.
    std::memset(r.snd_keys, 0, sizeof r.snd_keys);
    std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    int filled[2] = {0, 0};
    for (const bk_line_s* l : keysState->work->lines) {
        if (l == nullptr) continue;
        const int dir = l->id < 3 ? 0 : 1;
        // Slots are filled without gaps in line order: send lines at 0 and 2 go to send slots 0
        // and 1. A line's own slot number still refers to the opened record.
        auth_key_slot& k = dir == 0 ? r.snd_keys[filled[0]++] : r.rcv_keys[filled[1]++];
        const auth_key_slot* old =
            l->slot < 0 ? nullptr : l->slot < 3 ? &keysState->opened.snd_keys[l->slot] : &keysState->opened.rcv_keys[l->slot - 3];
        k.key_id[0] = l->bk_id[0];
        k.key_id[1] = l->bk_id[1];
        std::memcpy(k.eff_date, l->valid_from, 6);
        // The end date may be shorter than six characters; only what is there is copied, and the
        // rest stays zero from the clearing above.
        std::memcpy(k.end_date, l->valid_to, strnlen(l->valid_to, 6));
        k.status = static_cast<int16_t>(l->state);
        if (old != nullptr) std::memcpy(k.kcv, old->kcv, sizeof k.kcv);
        if (l->key_value[0] != '\0') {
            if (!keysState->stkUsable) return false;
            const std::size_t n = std::strlen(l->key_value);
            // A single-length key is stored as the key and 16 "0".
            char text[33];
            std::memset(text, '0', 32);
            std::memcpy(text, l->key_value, n < 32 ? n : 32);
            text[32] = '\0';
            short written = 0;
            trans_to_cbt(text, 32, k.key, &written);
            explicit_bzero(text, sizeof text);
            fCipherKey(1, keysState->stk, nullptr, k.key);
            k.key_size = static_cast<int16_t>(n);
        } else if (old != nullptr) {
            std::memcpy(k.key, old->key, sizeof k.key);
            k.key_size = old->key_size;
        }
    }
    return true;
}

// Saves and closes; a failure keeps the dialog open with its changes.
void save(GkWin dlg) {
    // Works on a copy, so a failed encipherment or write leaves the work record as it was.
    auth_sxxx r = keysState->work->record;
    if (!fillSlots(r)) {
        FnPopupMsg(TPZ_MSG_ERROR, 4003, nullptr);
        explicit_bzero(r.snd_keys, sizeof r.snd_keys);
        explicit_bzero(r.rcv_keys, sizeof r.rcv_keys);
        return;
    }
    bool added = false, moved = false, changed = false;
    for (int i = 0; i < 6; ++i) {
        const auth_key_slot& before = i < 3 ? keysState->opened.snd_keys[i] : keysState->opened.rcv_keys[i - 3];
        const auth_key_slot& now = i < 3 ? r.snd_keys[i] : r.rcv_keys[i - 3];
        // An empty slot is passed over, so a removed key sets none of the flags.
        if (now.key_size == 0) continue;
        // Slots are compared by position with the opened record. Each slot counts as one kind
        // only, but different slots can set different flags: a third send key next to two old ones
        // sets added, and a new date in slot 1 sets moved as well.
        if (before.key_size == 0)
            added = true;
        else if (std::memcmp(before.eff_date, now.eff_date, 6) != 0)
            moved = true;
        else if (std::memcmp(before.key, now.key, 16) != 0)
            changed = true;
    }
    if (added || moved || changed) {
        // The manual key changer (USERID_KEY_UPD).
        std::memset(r.user_ext[0], 0, sizeof r.user_ext[0]);
        std::memcpy(r.user_ext[0], zov_user_id(), strnlen(zov_user_id(), 8));
    }
    // Nothing after this point may run unless the record was written: discontinuations and log
    // entries would otherwise describe a change that was not stored.
    if (!FnWriteReadRecord(keysState->main, r, -1)) return;
    if (approvedPreag().distribute == 1) keysState->distribute = true;
    keysState->work->record = r;
    // The record is already written here, so a failure is only traced and does not stop the log
    // entries or the closing.
    if (fncCheckAndDiscontinue(keysState->work) != 0)
        QRXProgTrace("     ", 1, kModule, "PB_SAVE", "", 12, 12, __FILE__, __LINE__,
                     "Function fncCheckAndDiscontinue failed");
    const std::string rel = relation(r);
    if (keysState->counterChanged && FnWriteUserLog(145, rel.c_str()) != 0) return;
    if (added && FnWriteUserLog(138, ("User added authentication key (" + rel + ")").c_str()) != 0) return;
    if (moved && FnWriteUserLog(83, rel.c_str()) != 0) return;
    if (changed && FnWriteUserLog(140, ("User updated authentication key (" + rel + ")").c_str()) != 0) return;
    gk_vobj_destroy(dlg);
}

void cancel(GkWin dlg) {
    // Only a counter change leads to a question; entered or changed keys are dropped without one.
    if (keysState->counterChanged && !ask(3619, "yes", "No")) return;
    gk_vobj_destroy(dlg);
}

void statusText(GkWin dlg, const auth_sxxx& r) {
    std::string s = std::string("Record is ") + (r.susp_approved[0] == 'S' ? "Suspended" : "Active");
    // Compares the approved state with the requested one: approved 'S' and requested 'N' means a
    // reactivation waits for approval, and a requested 'S' shows as a pending suspension. A
    // pending deletion is added independently.
    if (r.suspended[0] == 'S')
        s += ", Suspend pending";
    else if (r.susp_approved[0] == 'S' && r.suspended[0] == 'N')
        s += ", Re-Active pending";
    if (r.deleted[0] == 'D') s += ", Delete pending";
    gk_vobj_set_title(ctl(dlg, BKE_KEYS_STATUS), s.c_str());
}

// Returns false when the data cannot be had; FnKeysDlgEvent then destroys the dialog, and destroy
// copes with whatever had been allocated by then.
bool create(GkWin dlg) {
    gk_help_set_assoc(dlg, 19530, false);
    for (int id : {1, 2, 4, 5, 14, 17, 18, 19, 20, 22, 23, 24, 26, 28, 31}) gk_help_set_assoc(ctl(dlg, id), 19530);
    for (int id : {int(BKE_KEYS_SAVE), int(BKE_KEY_NEW), int(BKE_KEY_DISC), int(BKE_KEY_CHDATE)}) enable(dlg, id, false);
    enable(dlg, BKE_KEYS_PLUS_ONE, true);
    enable(dlg, BKE_KEYS_RESET, true);
    char today[16] = {};
    get_gm_date13(today);
    // Only the first six characters are needed; the seventh byte of today remains the terminating
    // null.
    std::memcpy(keysState->today, today, 6);
    if (FnGetLBData(keysState->main) == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        return false;
    }
    keysState->work = static_cast<bk_work_s*>(std::calloc(1, sizeof(bk_work_s)));
    if (keysState->work == nullptr) {
        noMemory("E_CREATE");
        return false;
    }
    bk_work_s& w = *keysState->work;
    if (!FnReadSelectedRecord(keysState->main, &w.record)) return false;
    // The baseline for the whole dialog: fillSlots takes unchanged keys from it and save finds the
    // changes by comparing with it, so it must be copied before anything alters the work record.
    keysState->opened = w.record;
    w.size = sizeof w;
    w.selected = -1;
    const auth_sxxx& r = w.record;
    std::snprintf(w.manual.relation, sizeof w.manual.relation, "%s", relation(r).c_str());
    gk_vobj_set_title(ctl(dlg, BKE_KEYS_OWN_DEST), r.own_dest);
    gk_vobj_set_title(ctl(dlg, BKE_KEYS_COR_DEST), r.cor_dest);
    gk_vobj_set_title(ctl(dlg, BKE_KEYS_OWN_KMA), r.kma_usr);
    gk_vobj_set_title(ctl(dlg, BKE_KEYS_COR_KMA), r.kma_cor);
    if (!hasApproved()) {
        w.manual.view_only = 1;
        enable(dlg, BKE_KEYS_PLUS_ONE, false);
        enable(dlg, BKE_KEYS_RESET, false);
    }
    readStk();
    initKeyData(&w, &keysState->sum, keysState->today, dlg);
    if (fncCheckCorrectKeyState(&w, dlg) != 0) FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
    // With no keys at all, "New" is offered directly, unless the pre-agreement's exclusion field
    // is 1.
    if (keysState->sum.lines == 0) {
        if (manualGeneration() && approvedPreag().exclusion != 1) {
            gk_vobj_set_title(ctl(dlg, BKE_KEY_NEW), "New");
            enable(dlg, BKE_KEY_NEW, true);
            w.selected = -1;
        }
    } else if (manualGeneration()) {
        newKeyButton(dlg);
    }
    gk_vobj_set_title(ctl(dlg, BKE_KEYS_PREAG_GROUP), "Pre-agreement");
    // The counters are not changed by hand when the keys are entered manually, so the buttons
    // enabled at the start are switched off again.
    if (manualGeneration()) {
        enable(dlg, BKE_KEYS_PLUS_ONE, false);
        enable(dlg, BKE_KEYS_RESET, false);
    }
    // The lowest bit marks a pre-agreement still waiting for approval. If an approved one exists
    // too, the two fields describe one each; otherwise they form a single statement, such as
    // "Pre-agreement" and "not approved".
    const bool waiting = (r.preag_state & 1) != 0;
    if (hasApproved() && waiting) {
        gk_vobj_set_title(ctl(dlg, BKE_KEYS_PREAG_1), "- Current approved");
        gk_vobj_set_title(ctl(dlg, BKE_KEYS_PREAG_2), "- New not approved");
    } else {
        gk_vobj_set_title(ctl(dlg, BKE_KEYS_PREAG_1), "Pre-agreement");
        gk_vobj_set_title(ctl(dlg, BKE_KEYS_PREAG_2), waiting ? "not approved" : "  approved");
    }
    showCounters(dlg);
    FnFillTrnList(dlg, &r);
    statusText(dlg, r);
    return true;
}

void destroy() {
    FnFreeKeyLines();
    // The work area is missing when create failed early. Its lines are released first, since
    // wiping it would lose the pointers to them.
    if (keysState->work != nullptr) {
        FnFreeWorkLines(keysState->work);
        // explicit_bzero is used because a plain memset just before free may be removed by the
        // compiler.
        explicit_bzero(keysState->work, sizeof *keysState->work);
        std::free(keysState->work);
        keysState->work = nullptr;
    }
    explicit_bzero(keysState->stk, sizeof keysState->stk);
    explicit_bzero(&keysState->opened, sizeof keysState->opened);
}

}  // namespace

long FnKeysDlgEvent(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            if (!create(dlg)) gk_vobj_destroy(dlg);
            return 0;
        case GK_E_CONTROL:
            // Control events can arrive without a work area, and the handlers below all use it
            // unchecked.
            if (keysState->work == nullptr) return 0;
            switch (ev->ctlId) {
                case BKE_KEY_LIST:
                    if (ev->action == GK_CA_SELECT) selectionChanged(dlg);
                    break;
                case BKE_KEY_NEW: detailsOrNew(dlg); break;
                case BKE_KEY_DISC: discontinue(dlg); break;
                case BKE_KEY_CHDATE: changeDate(dlg); break;
                case BKE_KEYS_PLUS_ONE: plusOne(dlg); break;
                case BKE_KEYS_RESET: reset(dlg); break;
                case BKE_KEYS_SAVE: save(dlg); break;
                case BKE_KEYS_CANCEL: cancel(dlg); break;
                case BKE_KEYS_HELP: {
                    GkEvent help{};
                    help.type = GK_E_HELP;
                    help.helpObj = dlg;
                    help.helpTopic = 19530;
                    qrx_KVFX_DisplayTopic(dlg, &help);
                    break;
                }
                default: break;
            }
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        case GK_E_DESTROY: destroy(); return 0;
        default: return 0;
    }
}

bool FnOpenKeysDialog(GkWin main) {
    // The state lives on this stack frame. That works because the dialog is modal: the call
    // returns only after it has ended, and keysState is then cleared so that it does not point to
    // a dead object.
    KeysDlg state;
    state.main = main;
    keysState = &state;
    if (gk_dlg_create_res(GK_MODAL, 105, FnKeysDlgEvent, reinterpret_cast<long>(main)) == 0)
        gk_dm_error("Can't open dialog");
    keysState = nullptr;
    return state.distribute;
}
