// The scripted partner hlpeer for the layer tests, and the trace file of a
// test conversation.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace hlnkprot_test {

using namespace std::chrono_literals;

using zibol::test::slurp;

// The partner on a free port with its script (see hlpeer.cpp), and its log.
struct Peer {
    Peer(const std::string& dir, const std::vector<std::string>& script) : log(dir + "/peer.log") {
        std::filesystem::create_directories(dir);
        std::vector<std::string> args = {log};
        args.insert(args.end(), script.begin(), script.end());
        child = zibol::test::Child(zibol::test::helperPath("hlpeer"), args);
        EXPECT_TRUE(child.waitForOutput("port ", 10s)) << child.output();
        port = std::atoi(child.output().c_str() + child.output().find("port ") + 5);
    }
    std::string text() const { return slurp(log); }
    // Waits until the log holds what (the partner writes each line as it comes).
    bool holds(const std::string& what) const {
        return zibol::test::waitUntil([&] { return text().find(what) != std::string::npos; }, 10s);
    }
    // The line of the last segment of the id (4 hex digits).
    std::string last(const std::string& id) const {
        const std::string t = text();
        const size_t at = t.rfind(" " + id + " ");
        return at == std::string::npos ? "" : t.substr(at, t.find('\n', at) - at);
    }
    std::string log;
    zibol::test::Child child;
    int port = 0;
};

// A trace file of the layers, read back whole.
struct TraceFile {
    TraceFile() : file(tmpfile()) {}
    ~TraceFile() { std::fclose(file); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
    std::string text() {
        std::fflush(file);
        std::rewind(file);
        std::string t;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) t.append(buf, n);
        return t;
    }
    FILE* file;
};

// The diagnostic code of an error report, in ASCII.
inline std::string diagnosticOf(const unsigned char* report) {
    char d[7] = {};
    std::memcpy(d, reinterpret_cast<const ERR_REPORT*>(report)->diag, 6);
    ozweta(d, d);
    return d;
}

}  // namespace hlnkprot_test
