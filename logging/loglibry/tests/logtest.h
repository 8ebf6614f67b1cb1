// Shared pieces of the logging library tests: running the probe process,
// reading the files it wrote, and splitting them into records as the readers of
// the files (console, viewer, merger) find them.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace logtest {

using zibol::test::slurp;

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct ProbeRun {
    int status = -1;  // exit status, -1 when it did not end normally in time
    std::string output;
};

// Runs the probe with args; env entries are added to (or override) the environment.
inline ProbeRun runProbe(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::string& program = zibol::test::helperPath("logprobe")) {
    zibol::test::Child child(program, args, env);
    ProbeRun run;
    int status = 0;
    bool ended = child.wait(timeout, &status);
    run.output = child.output();
    if (ended && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// One trace record as it lies in a trace file.
struct TraceRecord {
    std::string counter;  // "[    1]"
    int lengthField = 0;
    std::string line1, line2;  // with their CR LF
    std::string text;          // with its CR LF line ends
    std::string raw;
};

// Splits a trace file; every byte must belong to a record (a failure names the offset).
inline std::vector<TraceRecord> traceRecords(const std::string& file) {
    std::vector<TraceRecord> out;
    size_t pos = 0;
    while (pos < file.size()) {
        TraceRecord r;
        size_t e1 = file.find("\r\n", pos);
        size_t e2 = e1 == std::string::npos ? e1 : file.find("\r\n", e1 + 2);
        size_t end = e2 == std::string::npos ? e2 : file.find("  \r\n\r\n", e2 + 2);
        if (end == std::string::npos || file.compare(pos, 1, "[") != 0) {
            ADD_FAILURE() << "no trace record at offset " << pos;
            break;
        }
        r.line1 = file.substr(pos, e1 + 2 - pos);
        r.line2 = file.substr(e1 + 2, e2 + 2 - (e1 + 2));
        r.text = file.substr(e2 + 2, end - (e2 + 2));
        r.raw = file.substr(pos, end + 6 - pos);
        r.counter = r.line1.substr(0, 7);
        r.lengthField = atoi(r.line1.substr(8, 5).c_str());
        out.push_back(r);
        pos = end + 6;
    }
    return out;
}

// One diagnosis record: found by its marks, its length taken from bytes 8 to 13.
struct DiagRecord {
    std::string counter;
    int lengthField = 0;
    std::string raw;
};

inline std::vector<DiagRecord> diagRecords(const std::string& file) {
    std::vector<DiagRecord> out;
    size_t pos = 0;
    while (pos < file.size()) {
        if (file.size() - pos < 95 || file[pos] != '[' || file[pos + 6] != ']' || file[pos + 7] != '*' ||
            file[pos + 26] != ':' || file[pos + 29] != ':') {
            ADD_FAILURE() << "no diagnosis record at offset " << pos;
            break;
        }
        DiagRecord r;
        r.counter = file.substr(pos, 7);
        r.lengthField = atoi(file.substr(pos + 8, 6).c_str());
        if (r.lengthField < 95 || pos + static_cast<size_t>(r.lengthField) > file.size()) {
            ADD_FAILURE() << "bad diagnosis length " << r.lengthField << " at offset " << pos;
            break;
        }
        r.raw = file.substr(pos, static_cast<size_t>(r.lengthField));
        out.push_back(r);
        pos += static_cast<size_t>(r.lengthField);
    }
    return out;
}

// Records whose text contains needle.
inline std::vector<TraceRecord> withText(const std::vector<TraceRecord>& records, const std::string& needle) {
    std::vector<TraceRecord> out;
    for (const auto& r : records)
        if (r.text.find(needle) != std::string::npos) out.push_back(r);
    return out;
}

}  // namespace logtest
