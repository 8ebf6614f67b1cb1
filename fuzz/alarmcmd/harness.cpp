// The alarm command server's execution of one command from the alarm ring.
// The input's first 376 bytes are the command; the rest are the alarm
// definitions the database gives, one a line: alarm|program|directory|event
// semaphore|start (a digit). No program is started: the start is recorded,
// and what it would be given must be a name without a folder and exactly two
// arguments, the alarm name and the alarm data, whatever the command holds.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "alrmintern.h"
#include "dmnobjts/dmnobjts.h"
#include "fuzzsupport.h"
#include "osfacet/process.h"
#include "rdx/sqlcode.h"

namespace {

std::vector<alrm::Definition> definitions;
quor_command current;

std::string cut(const char* text, size_t width) {
    const std::string s(text, strnlen(text, width));
    return s.substr(0, s.find(' '));
}

}  // namespace

namespace alrm {

int32_t readQueueDefinitions(const std::string&, std::vector<Definition>* rows, int32_t* failedRow) {
    *rows = definitions;
    *failedRow = 0;
    return rows->empty() ? RDX_SQL_NOT_FOUND : RDX_SQL_OK;
}

int32_t readDefinition(const std::string&, Definition* row) {
    if (definitions.empty()) return RDX_SQL_NOT_FOUND;
    *row = definitions.front();
    return RDX_SQL_OK;
}

int32_t setEnabled(const std::string&, int16_t) { return RDX_SQL_OK; }
int32_t commit() { return RDX_SQL_OK; }

}  // namespace alrm

// The start, recorded: a name without a folder (one of the bin folder, or none
// found), the alarm name and data as two arguments.
long QRXOSProcess::startAndWait(const char* program, const char* arguments, long& exitCode, long) {
    exitCode = 0;
    const std::string name = program;
    if (name.find_first_of("/\\") != std::string::npos) std::abort();
    const std::vector<std::string> args = QRXOSSplitArguments(arguments);
    if (args.size() != 2) std::abort();
    if (current.command == QUOR_ALERT_PROGRAM) {
        const auto& a = current.u.alert_program;
        if (args[0] != cut(a.alarm, sizeof a.alarm) || args[1] != std::string(a.data, strnlen(a.data, sizeof a.data)))
            std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zibol::fuzz::scratchDir();
    std::memset(&current, 0, sizeof current);
    std::memcpy(&current, data, std::min(size, sizeof current));
    definitions.clear();
    if (size > sizeof current) {
        std::istringstream lines(std::string(reinterpret_cast<const char*>(data) + sizeof current, size - sizeof current));
        std::string line;
        while (definitions.size() < 4 && std::getline(lines, line)) {
            std::istringstream parts(line);
            alrm::Definition d;
            std::string start;
            std::getline(parts, d.alarm, '|');
            std::getline(parts, d.program, '|');
            std::getline(parts, d.directory, '|');
            std::getline(parts, d.eventSem, '|');
            std::getline(parts, start, '|');
            d.start = static_cast<int16_t>(start.empty() ? 0 : start[0] - '0');
            definitions.push_back(d);
        }
    }
    quor_reason reason{};
    const int16_t klass = alrm::execute(current, &reason);
    if (klass != 0 && klass != 4 && klass != 8) std::abort();
    return 0;
}
