// The LT table segment: its size, the header and entries built from INIT, and
// the searches over the entries. The address words of the segment hold offsets
// from the segment's start (the first entry at 159), so that every process
// that maps the segment can follow them.
#include <cstdlib>
#include <cstring>

#include "gpa.h"
#include "usereqs/dates.h"

// The two extra entries hold the end marks that lttBuild writes behind the last real entry.
long lttSegmentSize(int entries) { return LTT_HEAD_SIZE + (entries + 2L) * LTT_ENTRY_SIZE + 100; }

// Counts up to the end type or the full table, so an INIT area without an end entry is still
// bounded. The type is copied out because it may lie unaligned.
int lttCount(const char* init) {
    int n = 0;
    for (; n < GPA_INIT_ENTRIES; ++n) {
        int32_t type = 0;
        std::memcpy(&type, init + GPA_OFF_INIT_ENTRIES + n * sizeof(ltinit_s), 4);
        if (type == LTINIT_END) break;
    }
    return n;
}

// The index isn't checked: callers must rule out the -1 of a failed search first.
lttentry_s* lttEntry(int index) { return g.entries + index; }

int lttIndex(const lttentry_s* e) { return static_cast<int>(e - g.entries); }

// Active means that one of the eight status words is set, abort flags included.
bool lttActive(const lttentry_s* e) {
    // Entries lie unaligned in the segment: their words are read in place.
    for (int i = 0; i < 8; ++i)
        if (e->lsst[i]) return true;
    return false;
}

const char* lttName20(const lttentry_s* e) { return e->lt_name; }

// An ap of 0 accepts any entry of that LT name; from lets a caller go on behind an earlier hit.
int lttFind(const char* lt9, char ap, int from) {
    for (int i = from; i < g.n; ++i) {
        const lttentry_s* e = lttEntry(i);
        if (std::memcmp(e->lt_name, lt9, 9) != 0) continue;
        if (ap == 0 || e->ap_name[0] == ap) return i;
    }
    return -1;
}

// Relies on the table order, in which an LT stands before its aliases and applications. An LT is
// its own owner.
int lttOwnerLt(int index) {
    for (int i = index; i >= 0; --i)
        if (lttEntry(i)->is_lt) return i;
    return -1;
}

// Gives the index behind the group: with LTs at 0 and 3, the group of 0 ends at 3, and the last
// group ends at g.n.
int lttGroupEnd(int ltIndex) {
    int i = ltIndex + 1;
    while (i < g.n && !lttEntry(i)->is_lt) ++i;
    return i;
}

namespace {

void applyEnvironment() {
    // Holds up to 32 names of nine characters with no separators, so name k starts at 9 * k.
    char list[32 * 9 + 1] = {};
    int count = tpz_get_auth_lt("TPZ_SWIFT_NO_AUTH", list);
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < g.n; ++i) {
            lttentry_s* e = lttEntry(i);
            if (e->is_ap && e->ap_name[0] == 'F' && std::memcmp(e->lt_name, list + 9 * k, 9) == 0) e->no_auth = 1;
        }
    std::memset(list, 0, sizeof list);
    count = tpz_get_auth_lt("TPZ_AUTH_BACKGROUND", list);
    for (int k = 0; k < count; ++k) {
        bool found = false;
        for (int i = 0; i < g.n; ++i) {
            lttentry_s* e = lttEntry(i);
            if (e->is_lt && std::memcmp(e->lt_name, list + 9 * k, 9) == 0) {
                e->bg_auth = 1;
                found = true;
            }
        }
        // Names in this list that match no LT are reported, unlike those in the first list.
        if (!found) {
            char name[10] = {};
            std::memcpy(name, list + 9 * k, 9);
            OpIns ins;
            ins.lt = name;
            gpaMessage(5495, ins);
        }
    }
}

}  // namespace

// Expects g.head and g.segment_size to be set, with room for n + 2 entries.
void lttBuild(const char* init, int n) {
    ltthead_s* h = g.head;
    g.entries = reinterpret_cast<lttentry_s*>(reinterpret_cast<char*>(h) + LTT_HEAD_SIZE);
    g.n = n;
    h->first_entry = LTT_HEAD_SIZE;
    h->size = static_cast<int16_t>(g.segment_size);
    for (int j = 0; j < n; ++j) {
        ltinit_s in;
        std::memcpy(&in, init + GPA_OFF_INIT_ENTRIES + j * sizeof(ltinit_s), sizeof in);
        lttentry_s* e = lttEntry(j);
        e->entry_len = LTT_ENTRY_SIZE;
        std::memcpy(e->lt_name, in.lt_name, 9);
        switch (in.type) {
        case LTINIT_LT:
            e->is_lt = 1;
            e->ap_name[0] = 'G';
            break;
        case LTINIT_ALIAS: e->is_alias = 1; break;
        case LTINIT_FIN: e->is_ap = 1; break;
        default: gpaAbend("118 - invalid init command passed");
        }
        if (in.ap_field[0] != 0) std::memcpy(e->ap_name, in.ap_field, 8);
        std::memcpy(e->snd_queue, in.snd_queue, sizeof e->snd_queue);
        std::memcpy(e->rcv_queue, in.rcv_queue, 8);
        std::memcpy(e->cur_queue, in.empty_queue, 8);
        // The first send queue with a name becomes the current one; with none, empty_queue stays.
        for (const auto& q : in.snd_queue)
            if (q[0] != 0) {
                std::memcpy(e->cur_queue, q, 8);
                break;
            }
        std::memset(e->nlsn, ' ', 4);
        std::memset(e->session_no, ' ', 4);
        std::memset(e->nisn, ' ', 6);
        std::memset(e->nosn, ' ', 6);
        e->ack_slot_len = 77;
        e->osna_slot_len = 69;
        if (in.type == LTINIT_ALIAS || in.type == LTINIT_FIN) {
            std::memcpy(e->owner_name, in.owner_name, 9);
            int owner = -1;
            // Only entries before j are searched, so INIT must list an LT ahead of what belongs to
            // it.
            for (int k = 0; k < j; ++k)
                if (lttEntry(k)->is_lt && std::memcmp(lttEntry(k)->lt_name, in.owner_name, 9) == 0) {
                    owner = k;
                    break;
                }
            if (owner < 0) gpaAbend("119 - invalid init command passed");
            // An offset, not a pointer: owner 2 gives the header size plus two entry lengths.
            e->owner = LTT_HEAD_SIZE + owner * LTT_ENTRY_SIZE;
        }
        // Aliases hold no session of their own, so their numbers stay blank.
        if (in.type == LTINIT_LT || in.type == LTINIT_FIN) {
            std::memcpy(e->session_no, "0000", 4);
            gpaio.get_nlsn(e);
        }
    }
    // The entry after the last, and the one after that, carry the end mark.
    lttEntry(n)->end_mark = 0xFF;
    lttEntry(n + 1)->end_mark = 0xFF;
    // Must come last, as it searches the finished entries by name and type.
    applyEnvironment();
}
