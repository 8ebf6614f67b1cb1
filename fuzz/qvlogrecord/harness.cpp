// The attachment's mailslot log records as the log server splits and reads
// them: a numbered record is read into its fields and formatted with the
// catalogue text, raw and statistics records are split. What must hold: the
// fields stay within their widths, at most ten inserts, a rebuilt record fits
// its 1000 bytes and reads back the same, and an insert is never a format.
#include <cstdlib>
#include <string>

#include "fuzzsupport.h"
#include "qvattach/bzvlog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> fields = BzvSplitLogRecord(text);
    if (fields.empty()) std::abort();
    BzvLogRecord r;
    if (!BzvParseLogRecord(text, &r)) return 0;
    if (r.object.size() > 24 || r.function.size() > 48 || r.inserts.size() > 10) std::abort();
    if (r.processType != 1 && r.processType != 2) std::abort();
    const std::string rebuilt = BzvBuildLogRecord(r);
    if (rebuilt.size() > BZV_LOG_RECORD_SIZE) std::abort();
    BzvLogRecord again;
    if (!BzvParseLogRecord(rebuilt, &again)) std::abort();
    if (again.number != r.number || again.flags != r.flags || again.processType != r.processType) std::abort();
    std::string line;
    globalMsgCatalog.Text(r.number, r.inserts, &line);
    BzvLogHeader(1, r.processType, r.object, r.function, "ZIB1", r.line, r.pid, r.tid, r.number);
    return 0;
}
