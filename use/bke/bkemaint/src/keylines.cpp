// The key lines of a key record (initKeyData) and the rules that keep a send
// and a receive line joined as one "Snd/Rcv" line or split them. The key
// values are never deciphered here: a key from the key exchange is no
// operator's business, and a manual key is deciphered only when the operator
// asks to see it (the bilateral keys dialog does that).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bkekeys.h"
#include "bkemaint/bkedefs.h"
#include "bkutilty/fields.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "keylines.h"

namespace {

constexpr const char* kSource = "keylines";

// Positions 0 to 2 are the send slots and 3 to 5 the receive slots, so position 4 is rcv_keys[1].
// A position here is a slot of the record, not an index of work->lines.
const auth_key_slot& slotOf(const auth_sxxx& r, int position) {
    return position < 3 ? r.snd_keys[position] : r.rcv_keys[position - 3];
}

bool used(const auth_key_slot& k) { return k.key_size != 0; }

bool established(int16_t state) { return state == 0 || state == 4 || state == 6 || state == 7 || state == 13; }

bool blankText(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        if (*c != ' ') return false;
    return true;
}

// All 8 bytes are looked at, because the check value is a fixed field that need not end in a zero
// byte.
bool hasKcv(const char* kcv) {
    for (int i = 0; i < 8; ++i)
        if (kcv[i] != ' ' && kcv[i] != '\0') return true;
    return false;
}

// The check value of a line's BK-ID ("" when it has none).
std::string kcvOf(const bk_line_s* line) {
    // A BK-ID is 2 characters of key id, 6 of date and a blank, so the check value starts at
    // offset 9. "B0240101 1A2B3C4D" gives "1A2B3C4D", while "B0240101" has only 8 characters and
    // gives "".
    const std::size_t n = strnlen(line->bk_id, sizeof line->bk_id);
    return n > 9 ? std::string(line->bk_id + 9, n - 9) : std::string();
}

// "to" of the status of the slot at position: an expired key is still shown
// as current until its successor is established (slot 3 never has one).
std::string statusTo(const auth_sxxx& r, int position, const char* validTo, const char* today) {
    // An empty or blank end date, or one not yet past, is returned as it is. The cases below
    // concern expired keys only.
    if (validTo[0] == '\0' || blankText(validTo) || fCmpDate(validTo, today) >= 0) return validTo;
    const int first = position < 3 ? 0 : 3, n = position - first;
    if (n == 2) return today;
    const auth_key_slot& next = slotOf(r, position + 1);
    bool successor = used(next) && established(next.status);
    // When the first slot's successor is used but not established, a third slot in state 0 counts
    // as the successor instead.
    if (!successor && n == 0 && used(next)) {
        const auth_key_slot& third = slotOf(r, first + 2);
        successor = used(third) && third.status == 0;
    }
    // With an end of 240301, today 240310 and no successor, the status text is built as if the key
    // ended on 240310.
    return successor ? validTo : today;
}

void addToList(GkWin dlg, bk_line_s* line) {
    if (dlg != 0) FnAddKeyLine(gk_win_get_ctl(dlg, BKE_KEY_LIST), line);
}

void update(GkWin dlg, bk_line_s* line) {
    if (dlg == 0) return;
    // A line without a copy has no list entry yet. A receive line that was joined to a send line
    // gets its first entry this way when it is split off.
    if (line->copy == nullptr)
        addToList(dlg, line);
    else
        FnUpdKeyLine(dlg, line);
}

// The line of the slot at position, or null (4002 logged).
bk_line_s* buildLine(const auth_sxxx& r, int position, int32_t id, const char* today) {
    auto* line = static_cast<bk_line_s*>(std::calloc(1, sizeof(bk_line_s)));
    if (line == nullptr) {
        FnLogMessage(4002, 1, const_cast<char*>(kSource), const_cast<char*>("initKeyData"), 8, 0, nullptr);
        return nullptr;
    }
    const auth_key_slot& k = slotOf(r, position);
    // The id is the index in work->lines and the slot is the place in the record. They differ when
    // a slot is empty: with send slots 0 and 2 used, the second line has id 1 and slot 2.
    line->id = id;
    line->slot = position;
    std::strcpy(line->fixed, "QRXBKE");
    line->pair = -1;
    std::snprintf(line->valid_from, sizeof line->valid_from, "%.6s", k.eff_date);
    std::snprintf(line->valid_to, sizeof line->valid_to, "%.*s", static_cast<int>(strnlen(k.end_date, 6)),
                  k.end_date);
    line->state = k.status;
    // The adjusted date goes into the status text only; valid_to keeps the date of the record.
    const std::string to = statusTo(r, position, line->valid_to, today);
    FnKeyStateText(k.status, line->status, sizeof line->status, line->valid_from, to.c_str());
    if (hasKcv(k.kcv))
        std::snprintf(line->bk_id, sizeof line->bk_id, "%c%c%.6s %.8s", k.key_id[0], k.key_id[1], k.eff_date, k.kcv);
    else
        std::snprintf(line->bk_id, sizeof line->bk_id, "%c%c%.6s", k.key_id[0], k.key_id[1], k.eff_date);
    return line;
}

bool uniDirectional(char exchangeCode) { return exchangeCode == '2' || exchangeCode == '3'; }

// A line that follows the previous one of its direction on a day that is
// today makes that one "Previous".
void previousRule(bk_line_s* previous, const bk_line_s* line, const char* today) {
    if (previous == nullptr || !established(static_cast<int16_t>(line->state))) return;
    // Example: the previous line in state 0 ends 240310, this one starts 240310 and today is
    // 240310. On any other day the text from FnKeyStateText stays.
    if (std::strcmp(previous->valid_to, line->valid_from) == 0 && std::strcmp(line->valid_from, today) == 0 &&
        previous->state == 0)
        std::strcpy(previous->status, "Previous");
}

}  // namespace

int16_t initKeyData(bk_work_s* work, bk_keysum_s* sum, const char* today, GkWin dlg) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    const auth_sxxx& r = work->record;
    bool candidate[3] = {};
    int32_t send = 0, receive = 0;
    // Used slots are packed to the front, so send counts lines and not slots. A line that could
    // not be allocated is skipped without leaving a gap.
    for (int s = 0; s < 3; ++s) {
        if (!used(r.snd_keys[s])) continue;
        bk_line_s* line = buildLine(r, s, send, today);
        if (line == nullptr) continue;
        ++sum->lines;
        work->lines[send] = line;
        if (uniDirectional(r.snd_keys[s].key_id[1])) {
            std::strcpy(line->direction, "Send");
        } else {
            std::strcpy(line->direction, "Snd/Rcv");
            candidate[send] = true;
        }
        if (std::strcmp(line->status, "Future") == 0) ++sum->future;
        previousRule(send > 0 ? work->lines[send - 1] : nullptr, line, today);
        // The previous line was added to the list box before previousRule could change its status,
        // so its entry is rewritten here.
        if (send > 0 && dlg != 0 && work->lines[send - 1]->copy != nullptr) FnUpdKeyLine(dlg, work->lines[send - 1]);
        addToList(dlg, line);
        ++send;
    }
    for (int s = 0; s < 3; ++s) {
        if (!used(r.rcv_keys[s])) continue;
        const int32_t position = 3 + receive;
        bk_line_s* line = buildLine(r, 3 + s, position, today);
        if (line == nullptr) continue;
        ++sum->lines;
        work->lines[position] = line;
        std::strcpy(line->direction, "Receive");
        if (!uniDirectional(r.rcv_keys[s].key_id[1])) {
            for (int c = 0; c < send; ++c) {
                // The first free send line with the same check value is taken. Clearing its
                // candidate flag keeps a second receive line from joining it too.
                if (!candidate[c] || FnSameKcv(work->lines[c], line) == 0) continue;
                candidate[c] = false;
                std::strcpy(line->direction, "Snd/Rcv");
                line->pair = c;
                work->lines[c]->pair = position;
                break;
            }
        }
        if (std::strcmp(line->status, "Future") == 0) ++sum->future;
        bk_line_s* previous = receive > 0 ? work->lines[position - 1] : nullptr;
        previousRule(previous, line, today);
        if (previous != nullptr && previous->copy != nullptr && dlg != 0) FnUpdKeyLine(dlg, previous);
        // A joined receive line is represented by the entry of its send line. FnPairKeyLines may
        // split it later, and it is added to the list then.
        if (line->pair < 0) addToList(dlg, line);
        ++receive;
    }
    sum->send = send;
    sum->receive = receive;
    // Joining above looked at the check value alone. This pass undoes each pair whose dates or
    // status differ, and it needs both directions to be built first.
    FnPairKeyLines(work, send, dlg, today);
    if (dlg == 0 && BkeSettings.hide_end_date && receive > 0) {
        bk_line_s* last = work->lines[3 + receive - 1];
        if (uniDirectional(last->bk_id[1])) std::strcpy(last->valid_to, "      ");
    }
    // Both halves of a joined pair are counted, so the number can be higher than that of the list
    // entries.
    return static_cast<int16_t>(sum->lines);
}

void FnPairKeyLines(bk_work_s* work, int32_t sendLines, GkWin dlg, const char* today) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    for (int i = 0; i < sendLines && i < 3; ++i) {
        bk_line_s* line = work->lines[i];
        if (line == nullptr) continue;
        // A bi-directional send line that found no receive line was marked "Snd/Rcv" in advance
        // and becomes a plain "Send" line here.
        if (line->pair < 0) {
            if (std::strcmp(line->direction, "Snd/Rcv") == 0) {
                std::strcpy(line->direction, "Send");
                update(dlg, line);
            }
            continue;
        }
        const bk_line_s* twin = work->lines[line->pair];
        // One entry can stand for two lines only if everything it shows holds for both. A receive
        // line turned "Previous" while its send line is not ends the pair, for example.
        if (twin != nullptr && std::strcmp(twin->valid_to, line->valid_to) == 0 &&
            std::strcmp(twin->valid_from, line->valid_from) == 0 && std::strcmp(twin->status, line->status) == 0 &&
            FnSameKcv(line, twin) == 1)
            continue;
        // The receive line is split while line->pair still holds its position; the send line is
        // released afterwards.
        if (twin != nullptr) FnSplitKeyLine(work, line->pair, dlg, today);
        std::strcpy(line->direction, "Send");
        line->pair = -1;
        update(dlg, line);
    }
}

void FnSplitKeyLine(bk_work_s* work, int32_t position, GkWin dlg, const char* today) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    bk_line_s* line = work->lines[position];
    if (line == nullptr) return;
    std::strcpy(line->direction, "Receive");
    line->pair = -1;
    // Position 5 is the last one, so it has no next line. Without a next line the split line keeps
    // its dates and status.
    const bk_line_s* next = position < 5 ? work->lines[position + 1] : nullptr;
    if (next != nullptr && next->valid_from[0] != '\0' && !blankText(next->valid_from)) {
        // A line from 240101 to 240630 whose next line starts 240401 now ends 240401.
        std::snprintf(line->valid_to, sizeof line->valid_to, "%s", next->valid_from);
        std::string to = line->valid_to;
        // As in statusTo, an end in the past is replaced by today for the status text while the
        // next key is not in state 0. The valid_to date itself is not changed.
        if (fCmpDate(to.c_str(), today) < 0 && next->state != 0) to = today;
        FnKeyStateText(static_cast<short>(line->state), line->status, sizeof line->status, line->valid_from,
                       to.c_str());
        if (std::strcmp(next->valid_from, today) == 0) std::strcpy(line->status, "Previous");
    }
    update(dlg, line);
}

int16_t FnUpdKeyLine(GkWin dlg, bk_line_s* line) {
    QRXFuncTrace ft("", "", kSource, __LINE__);
    bk_line_s* copy = line->copy;
    if (copy == nullptr) return 1;
    GkWin list = gk_win_get_ctl(dlg, BKE_KEY_LIST);
    // The entry shows what the copy holds; its index is checked by that text.
    char text[96], shown[96] = {}, now[104];
    // The line has already been changed by the caller, so the old entry text can only be rebuilt
    // from the copy. The copy must therefore not be updated before this point.
    FnKeyLineText(copy, shown, sizeof shown);
    const int n = gk_list_count(list);
    int at = copy->list_index;
    if (at < 0 || at >= n || gk_list_get_elt(list, at, now, sizeof now) == nullptr || std::strcmp(now, shown) != 0)
        for (int i = 0; i < n; ++i)
            if (gk_list_get_elt(list, i, now, sizeof now) != nullptr && std::strcmp(now, shown) == 0) at = i;
    if (at < 0 || at >= n) return 1;
    copy->list_index = at;
    // The selection is read before the text is replaced and set again afterwards.
    const bool selected = gk_list_is_sel(list, at);
    FnKeyLineText(line, text, sizeof text);
    gk_list_set_elt(list, at, text);
    if (selected) gk_list_set_sel(list, at, true);
    // The copy shows what the entry shows, so the entry is found by it.
    std::memcpy(copy->direction, line->direction, sizeof copy->direction);
    std::memcpy(copy->valid_from, line->valid_from, sizeof copy->valid_from);
    std::memcpy(copy->valid_to, line->valid_to, sizeof copy->valid_to);
    std::memcpy(copy->status, line->status, sizeof copy->status);
    std::memcpy(copy->bk_id, line->bk_id, sizeof copy->bk_id);
    // The copy takes over the shown fields and the state. The key value is not among them, so a
    // manual key does not reach the copy here.
    copy->state = line->state;
    return 1;
}

void FnKeyLineText(const bk_line_s* line, char* text, int size) {
    // Only separate receive lines lose their end date; a "Snd/Rcv" line keeps it. The text is 79
    // characters long, which fits the 96-byte buffers of FnUpdKeyLine, and that function finds
    // entries by this exact text.
    const bool hide = BkeSettings.hide_end_date && std::strcmp(line->direction, "Receive") == 0;
    std::snprintf(text, size, "%-7.7s   %-6.6s   %-6.6s   %-31.31s   %-17.17s", line->direction, line->valid_from,
                  hide ? "" : line->valid_to, line->status, line->bk_id);
}

int16_t FnKeyLineStateOrder(const bk_line_s* line, const char* date) {
    switch (line->state) {
        case 4:
        case 6:
        case 7:
        // Example for the date 240310: a start of 240401 gives 1, a start of 240310 or earlier
        // gives 0.
        case 13: return fCmpDate(line->valid_from, date) > 0 ? 1 : 0;
        case 0: return 0;
        default: return 1;
    }
}

// The dates inside the BK-IDs are not compared, so keys with different start dates can match here;
// FnPairKeyLines checks the dates itself.
int16_t FnSameKcv(const bk_line_s* send, const bk_line_s* receive) { return kcvOf(send) == kcvOf(receive) ? 1 : 0; }

void FnFreeWorkLines(bk_work_s* work) {
    // The loop variable is a reference, so the null is stored in the work area and a second call
    // finds nothing to free. The copies of the lines are not freed here.
    for (bk_line_s*& line : work->lines) {
        if (line == nullptr) continue;
        // explicit_bzero is used because a compiler may drop a plain memset on memory that is
        // freed right after.
        explicit_bzero(line->key_value, sizeof line->key_value);
        std::free(line);
        line = nullptr;
    }
}
