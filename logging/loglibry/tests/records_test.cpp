// The records on disk, byte for byte: the diagnosis record and its length field
// (which counts the CRs of the line ends), the two header lines of a trace
// record with their field widths and cuts, and the component routing table
// with the directory tree. These processes run without a daemon.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "logtest.h"
#include "osfacet/kernelobj.h"

namespace fs = std::filesystem;
using namespace logtest;

namespace {

class Records : public zibol::test::InstanceTest {
protected:
    std::string log(const std::string& rel) { return inst.logDir() + "/" + rel; }
};

std::string padRight(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }
std::string padLeft(const std::string& s, size_t width) { return std::string(width - s.size(), ' ') + s; }

}  // namespace

TEST_F(Records, DiagnosisRecordMatchesTheLayoutAndCountsTheCrsInItsLength) {
    const std::string text = "first\nsecond\nthird";  // two LFs
    ProbeRun run = runProbe({"diag", "QMGT_", "X", "-", "8", "first\\nsecond\\nthird"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("diag 0"), std::string::npos) << run.output;

    std::string file = slurp(log("Logs/Base/qrxdiag.log"));
    size_t inMemory = 94 + text.size();
    ASSERT_EQ(file.size(), inMemory + 5);  // the CRs of the header's line end, the two final ones and two in the text
    std::string dateTime = file.substr(14, 18);
    EXPECT_TRUE(std::regex_match(dateTime, std::regex(R"(\d{8}  \d\d:\d\d:\d\d)"))) << dateTime;
    std::string expected = "[   -3]*" + padRight(std::to_string(inMemory + 5), 6) + dateTime + " " +
                           padRight("logprobe", 15) + " " + padRight("probeFunction", 25) + " QMGT_ X.\r\n" +
                           "        first\r\nsecond\r\nthird\r\n\r\n";
    EXPECT_EQ(file, expected);

    // The same text goes as a trace record into the component's trace file.
    auto traces = withText(traceRecords(slurp(log("Traces/QMGT/qrxqmgt.trc"))), "second");
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].lengthField, static_cast<int>(152 + text.size()));  // LFs only, no CRs
}

TEST_F(Records, TraceRecordHasItsTwoHeaderLinesAndCutsTooLongNumbers) {
    ProbeRun run = runProbe({"trace", "API  ", "1", "-12345", "7", "hello\\nworld"});
    ASSERT_EQ(run.status, 0) << run.output;

    auto records = traceRecords(slurp(log("Traces/API/qrxapi.trc")));
    ASSERT_EQ(records.size(), 1u);
    const TraceRecord& r = records[0];
    // In memory, with LF line ends, line 1 has 75 bytes and line 2 has 73; on disk
    // each ends with CR LF.
    ASSERT_EQ(r.line1.size(), 76u) << r.line1;
    ASSERT_EQ(r.line2.size(), 74u) << r.line2;
    std::string dateTime = r.line1.substr(14, 18);
    std::string pid = r.line1.substr(33, 10);
    EXPECT_TRUE(std::regex_match(pid, std::regex(R"( *[1-9]\d*)"))) << pid;
    // rc -12345 keeps its first five characters.
    EXPECT_EQ(r.line1, "[   -3]*" + padRight("163", 5) + " " + dateTime + " " + pid + " " + padRight("logprobe", 15) +
                           " -1234       7 \r\n");
    EXPECT_EQ(r.line2, padRight("probeFunction", 25) + " " + padRight("calledFn", 25) + " " +
                           padRight("logprobe.cpp", 12) + " " + padLeft("77", 6) + " \r\n");
    EXPECT_EQ(r.text, "hello\r\nworld");
    EXPECT_EQ(r.lengthField, 152 + 11);  // the text's 11 bytes with its LF
}

// The log folders are shared by the instance's group: a link or a pipe planted
// in the place of a log file is not written, and the write counts as failed.
TEST_F(Records, PlantedLinksAndPipesInPlaceOfLogFilesAreNotWritten) {
    const std::string target = inst.root() + "/target";
    writeFile(target, "keep");
    // Every regular file of the log tree, where the lost write is reported.
    auto logText = [&] {
        std::string all;
        for (const auto& e : fs::recursive_directory_iterator(inst.logDir()))
            if (e.is_regular_file() && !e.is_symlink()) all += slurp(e.path());
        return all;
    };
    struct Case {
        std::vector<std::string> args;
        std::string file;
        bool fifo;
        std::string report;  // before the path, in the report of the lost write
    } cases[] = {
        {{"diag", "QMGT_", "X", "-", "8", "planted"}, "Logs/Base/qrxdiag.log", false, "Error opening log file: "},
        {{"diag", "QMGT_", "X", "-", "8", "planted"}, "Logs/Base/qrxdiag.log", true, "Error opening log file: "},
        {{"trace", "API  ", "1", "8", "7", "planted"}, "Traces/API/qrxapi.trc", false, "Append-Open for file "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.fifo ? " (pipe)" : " (link)"));
        const std::string path = log(c.file);
        fs::create_directories(fs::path(path).parent_path());
        fs::remove(path);
        if (c.fifo) ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        else fs::create_symlink(target, path);
        ProbeRun run = runProbe(c.args);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(slurp(target), "keep");
        EXPECT_TRUE(fs::is_symlink(path) || fs::is_fifo(path));
        EXPECT_NE(logText().find(c.report + path), std::string::npos) << logText();
    }
}

TEST_F(Records, ComponentsSelectTheirTraceFilesAndOthersGoToTheBaseTrace) {
    fs::create_directories(log("Traces/SWIFTLink"));  // the library does not make this one
    struct Route {
        const char* component;
        const char* file;
    } routes[] = {
        {"API  ", "Traces/API/qrxapi.trc"},       {"UEXIT", "Traces/API/qrxapi.trc"},
        {"QMGT_", "Traces/QMGT/qrxqmgt.trc"},     {"ROUTE", "Traces/Routing/qrxroute.trc"},
        {"SLINK", "Traces/SWIFTLink/qrxswift.trc"}, {"ZLINK", "Traces/ZBLLink/qrxzlink.trc"},
        {"CUSTM", "Traces/Custom/qrxcust.trc"},   {"EXPOR", "Traces/ExpImp/qrxexpim.trc"},
        {"ZUSYS", "Traces/Base/qrxbase.trc"},     {"     ", "Traces/Base/qrxbase.trc"},
        {"", "Traces/Base/qrxbase.trc"},          {"OTHER", "Traces/Base/qrxbase.trc"},
        {"API", "Traces/Base/qrxbase.trc"},  // compared on five bytes: not padded, not "API  "
    };
    std::vector<std::string> args;
    for (size_t i = 0; i < std::size(routes); ++i) {
        args.insert(args.end(), {"trace", routes[i].component, "1", "0", "0", "route-" + std::to_string(i)});
    }
    ProbeRun run = runProbe(args);
    ASSERT_EQ(run.status, 0) << run.output;
    for (size_t i = 0; i < std::size(routes); ++i) {
        std::string tag = "route-" + std::to_string(i);
        for (const char* file : {"Traces/API/qrxapi.trc", "Traces/Base/qrxbase.trc", "Traces/QMGT/qrxqmgt.trc",
                                 "Traces/Routing/qrxroute.trc", "Traces/SWIFTLink/qrxswift.trc",
                                 "Traces/ZBLLink/qrxzlink.trc", "Traces/Custom/qrxcust.trc",
                                 "Traces/ExpImp/qrxexpim.trc"}) {
            size_t found = 0;
            for (const auto& r : traceRecords(slurp(log(file))))
                if (r.text == tag) ++found;
            EXPECT_EQ(found, std::string(file) == routes[i].file ? 1u : 0u)
                << "component \"" << routes[i].component << "\" in " << file;
        }
    }
}

TEST_F(Records, MakesTheThirteenDirectoriesButNotTheSwiftLinkOne) {
    fs::remove_all(inst.logDir());  // the log directory itself is made too
    ProbeRun run = runProbe({"trace", "ZUSYS", "1", "0", "0", "make the tree"});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* dir : {"Logs", "Logs/Base", "Logs/Client_DTS", "Logs/Daemon", "Traces", "Traces/API",
                            "Traces/Base", "Traces/QMGT", "Traces/Routing", "Traces/ZBLLink", "Traces/Custom",
                            "Traces/ExpImp", "Traces/Daemon"})
        EXPECT_TRUE(fs::is_directory(log(dir))) << dir;
    EXPECT_FALSE(fs::exists(log("Traces/SWIFTLink")));
}

// An administrator's tool run as root makes a trace file: it goes to the
// owner and group of its folder, writable by both, so that the log server
// under the service account opens it later; a file that was there keeps its
// owner and mode.
TEST_F(Records, RecordsOfSeveralProcessesNeverInterleave) {
    std::vector<zibol::test::Child> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back(zibol::test::helperPath("logprobe"), std::vector<std::string>{"many", "1000", "QMGT_"});
    for (auto& w : writers) {
        int status = 0;
        ASSERT_TRUE(w.wait(std::chrono::seconds(120), &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto records = traceRecords(slurp(log("Traces/QMGT/qrxqmgt.trc")));
    ASSERT_EQ(records.size(), 4000u);
    std::map<std::string, int> perWriter;
    std::regex text(R"(record (\d+) (\d+))");
    for (const auto& r : records) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.text, m, text)) << r.raw;
        EXPECT_EQ(r.lengthField, static_cast<int>(152 + r.text.size()));
        ++perWriter[m[1]];
    }
    ASSERT_EQ(perWriter.size(), 4u);
    for (const auto& [pid, count] : perWriter) EXPECT_EQ(count, 1000) << pid;
}

// The descriptor a process keeps for a file follows its path: a file renamed
// away (rotated) or removed between two records gets the next record in a new
// file at the path, and the old file keeps only what was written before.
TEST_F(Records, ARotatedOrRemovedFileGetsTheNextRecordInANewFileAtItsPath) {
    struct Case {
        const char* file;
        const char* command;  // "trace" or "diag"
    } cases[] = {{"Traces/QMGT/qrxqmgt.trc", "trace"}, {"Logs/Base/qrxdiag.log", "diag"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = log(c.file), rotated = path + ".old";
        auto record = [&](const char* text) -> std::vector<std::string> {
            if (std::string(c.command) == "trace") return {"trace", "QMGT_", "1", "0", "0", text};
            return {"diag", "QMGT_", "X", "R", "0", text};
        };
        std::vector<std::string> args;
        for (auto part : {record("rec-one"), {"rename", path, rotated}, record("rec-two"), {"unlink", path},
                          record("rec-three")})
            args.insert(args.end(), part.begin(), part.end());
        ProbeRun run = runProbe(args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find(" -1"), std::string::npos) << run.output;
        // The tags of the records in a file, in their order.
        auto tags = [&](const std::string& file) {
            std::vector<std::string> raws, out;
            if (std::string(c.command) == "trace")
                for (const auto& r : traceRecords(slurp(file))) raws.push_back(r.raw);
            else
                for (const auto& r : diagRecords(slurp(file))) raws.push_back(r.raw);
            std::regex tag("rec-[a-z]+");
            for (const auto& raw : raws) {
                std::smatch m;
                out.push_back(std::regex_search(raw, m, tag) ? m.str() : raw);
            }
            return out;
        };
        EXPECT_EQ(tags(rotated), std::vector<std::string>{"rec-one"});
        EXPECT_EQ(tags(path), std::vector<std::string>{"rec-three"});
    }
}

TEST_F(Records, WithoutTheDaemonFilesAreWrittenWithoutSemaphores) {
    zibol::test::Child writer(zibol::test::helperPath("logprobe"),
                              {"trace", "QMGT_", "1", "0", "0", "written", "sleepms", "3000"});
    ASSERT_TRUE(writer.waitForOutput("trace 0", std::chrono::seconds(20))) << writer.output();
    std::string name = log("Traces/QMGT/qrxqmgt.trc");
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    QRXOSResourceSema sema;
    EXPECT_EQ(sema.open(name.c_str()), QRX_OS_NOT_FOUND);
    EXPECT_EQ(withText(traceRecords(slurp(log("Traces/QMGT/qrxqmgt.trc"))), "written").size(), 1u);
}
