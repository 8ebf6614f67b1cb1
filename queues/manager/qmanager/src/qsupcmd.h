// How the supervisor reads what other processes of the instance wrote: a
// command record from "Q_Name" taken apart within its field widths, and the
// requester's entry looked up in the pipetable by index and name. Any process
// of the instance may write both, so nothing here trusts a terminator, a
// length or an index.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "qmanager/qmgtbuf.h"

namespace qmanager {

// A command as the supervisor uses it: every text within its field.
struct SupervisorCommand {
    uint16_t command = 0;
    uint16_t option = 0;
    int32_t index = 0;
    std::string size, pipeName, semName, requester;
};

template <size_t N>
std::string fieldOf(const char (&field)[N]) {
    return std::string(field, strnlen(field, N - 1));
}

inline SupervisorCommand takeApart(const QMGTSUPCMD& c) {
    SupervisorCommand cmd;
    cmd.command = c.command;
    cmd.option = c.option;
    cmd.index = c.index;
    cmd.size = fieldOf(c.size);
    cmd.pipeName = fieldOf(c.pipe_name);
    cmd.semName = fieldOf(c.sem_name);
    cmd.requester = fieldOf(c.requester);
    return cmd;
}

// The requester's entry (attached or paused, under exactly that name) in
// table: at index only (onlyAt), or the first from index on (a negative index
// counts as 0). Its index and in *pid its processor's pid; -1 when there is
// none.
inline long findRequesterEntry(const _pipe_tab_elt* table, long index, bool onlyAt, const std::string& requester,
                               int32_t* pid) {
    if (index >= QMGT_PIPETABLE_ENTRIES || (onlyAt && index < 0)) return -1;
    const long last = onlyAt ? index : QMGT_PIPETABLE_ENTRIES - 1;
    for (long i = index < 0 ? 0 : index; i <= last; ++i) {
        const _pipe_tab_elt& e = table[i];
        if (e.state == QMGT_PIPE_FREE || strnlen(e.requester, sizeof e.requester) != requester.size() ||
            std::memcmp(e.requester, requester.data(), requester.size()) != 0)
            continue;
        if (pid != nullptr) *pid = e.processor_pid;
        return i;
    }
    return -1;
}

}  // namespace qmanager
