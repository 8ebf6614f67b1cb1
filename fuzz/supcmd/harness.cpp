// The supervisor's reading of a command record from "Q_Name" and of the
// pipetable that it looks the requester up in: the input is the 200-byte
// record (shorter inputs are padded with zeros), then an image of the table
// (what is missing stays zero). The harness checks that every text stays
// within its field and that an entry found lies in the table and carries the
// command's requester.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzzsupport.h"
#include "qmanager/qmgtbuf.h"
#include "qsupcmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QMGTSUPCMD record{};
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    auto table = std::make_unique<_pipe_tab_elt[]>(QMGT_PIPETABLE_ENTRIES);
    if (size > sizeof record) {
        const size_t rest = size - sizeof record;
        std::memcpy(table.get(), data + sizeof record, std::min<size_t>(rest, QMGT_PIPETABLE_SIZE));
    }

    const qmanager::SupervisorCommand cmd = qmanager::takeApart(record);
    if (cmd.size.size() >= sizeof record.size || cmd.pipeName.size() >= sizeof record.pipe_name ||
        cmd.semName.size() >= sizeof record.sem_name || cmd.requester.size() >= sizeof record.requester)
        std::abort();
    for (const std::string* text : {&cmd.size, &cmd.pipeName, &cmd.semName, &cmd.requester})
        if (text->find('\0') != std::string::npos) std::abort();

    for (bool onlyAt : {true, false}) {
        int32_t pid = -1;
        const long at = qmanager::findRequesterEntry(table.get(), cmd.index, onlyAt, cmd.requester, &pid);
        if (at == -1) continue;
        if (at < 0 || at >= QMGT_PIPETABLE_ENTRIES || (onlyAt && at != cmd.index)) std::abort();
        const _pipe_tab_elt& e = table[at];
        if (e.state == QMGT_PIPE_FREE || pid != e.processor_pid ||
            std::string(e.requester, strnlen(e.requester, sizeof e.requester)) != cmd.requester)
            std::abort();
        zibol::fuzz::use(static_cast<size_t>(at));
    }
    return 0;
}
