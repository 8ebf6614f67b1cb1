// The operating GUI's readers of the shared segments: the input is the
// message ring (200 slots of 128 bytes, zero-padded when shorter), shown as
// the Display Messages window fills and updates its list, and, from its
// start, two LT table entries as the LT Status window shows them. The readers
// must stay within the slots and entries (texts of the ring are not
// NUL-terminated when full) and keep the list at 200 lines at most.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<gpa_msg_entry> ring(GPA_MSG_SLOTS);
    std::memcpy(ring.data(), data, std::min(size, sizeof(gpa_msg_entry) * GPA_MSG_SLOTS));
    std::vector<std::string> lines;
    RingList list{[&] { return static_cast<int>(lines.size()); },
                  [&](const std::string& l) { lines.push_back(l); },
                  [&] { lines.erase(lines.begin()); }};
    RingPosition pos;
    ring_fill(ring.data(), &pos, list);
    // The writer goes on: every slot newer than the last one shown.
    if (pos.last < INT32_MAX)
        for (auto& slot : ring) slot.time = pos.last + 1;
    ring_append(ring.data(), &pos, list);
    if (lines.size() > GPA_MSG_SLOTS) __builtin_trap();

    lttentry_s entries[2];
    std::memset(entries, 0, sizeof entries);
    std::memcpy(entries, data, std::min(size, sizeof entries));
    for (int i = 0; i < 2; ++i) {
        const lttentry_s* e = &entries[i];
        std::string shown = status_text(e, i) + association_text(e) + next_expected(e->last_isn) +
                            next_expected(e->last_osn);
        for (const auto& q : e->snd_queue) shown += queue_name(q);
        if (shown.empty()) __builtin_trap();
    }
    return 0;
}
