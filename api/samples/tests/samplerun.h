// Shared ground of the end-to-end tests of the API samples: the running
// instance of the application API tests (its UFM process alone under
// pam_wrapper, PAM_WRAPPER=1, the API programs under nss_wrapper) with the
// API user "SAMPLE", who holds the API right on API_IN, API_OUT and TP2_SND
// and whose password the samples take from QRX_SAMPLE_PASSWORD. The samples
// run to their end as programs of the installation.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "apirun.h"

namespace samplerun {

using namespace std::chrono_literals;

inline const char* const kSamplePw = "Smp1e-Pw";

struct Outcome {
    int status = -1;  // the exit value, or -1 when the program did not end by itself
    std::string out;
};

// Runs a sample program of the installation to its end.
inline Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) {
    zibol::test::Child child(zibol::test::RunningInstance::program(program), args, env);
    int st = 0;
    Outcome r;
    bool ended = child.wait(120s, &st);
    r.out = child.output();
    r.status = ended && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One record of the message file.
inline std::string record(const std::string& text) {
    const uint32_t n = static_cast<uint32_t>(text.size() + 4);
    std::string r(4, '\0');
    for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return r + text;
}
inline std::string lengthField(uint32_t n) {
    std::string r(4, '\0');
    for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return r;
}

class SampleTest : public apirun::ApiTest {
protected:
    void moreOptions(zibol::test::RunningOptions& o) override {
        const std::string r = inst.root();
        std::ofstream(r + "/passwd", std::ios::app) << "SAMPLE:x:1024:1024::/home/sample:/bin/sh\n";
        std::ofstream(r + "/passdb", std::ios::app) << "SAMPLE:" << kSamplePw << ":zibol\n";
        o.afterFill = [] {
            std::string why = addUsers();
            return why.empty() ? addSample() : why;
        };
    }
    static std::string addSample() {
        userfix::ControlDb db;
        if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return "QRXCNTRL";
        {
            // The installation itself makes no user whose password the samples ship.
            rdx::Statement s(db.db, "SELECT COUNT(*) FROM QRXUSER WHERE USERID = ?");
            s.bindChar(1, "SAMPLE", 8);
            int32_t n = -1;
            if (s.selectRow() != 0 || s.column(1, &n) != 0 || n != 0) return "a user SAMPLE after the fill";
        }
        db.add(userfix::User{.id = "SAMPLE",
                             .rights = {101},
                             .queues = {{101, "API_IN"}, {101, "API_OUT"}, {101, "TP2_SND"}},
                             .password = kSamplePw});
        db.close();
        return ::testing::Test::HasFailure() ? "the user SAMPLE" : "";
    }

    // A sample run with the sample password set (or password as given; an
    // empty one leaves the setting unset).
    Outcome sample(const std::string& program, const std::vector<std::string>& args,
               const std::string& password = kSamplePw) {
        std::vector<std::string> env = accountEnv;
        env.push_back("QRX_SAMPLE_PASSWORD=" + password);
        return runProgram(program, args, env);
    }
    std::string path(const std::string& name) const { return inst.root() + "/" + name; }

    // The rows of the message table as "QUEUE inuse=N netw=N", oldest first.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return {"<no database>"};
        rdx::Statement s(c, "SELECT MSGQUEUE, INUSE, MSGNETW FROM QRXQTAB1 ORDER BY QUEUEENTRY, PRIM_KEY");
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string q;
                int32_t inuse = 0, netw = 0;
                s.columnText(1, &q);
                s.column(2, &inuse);
                s.column(3, &netw);
                out.push_back(q + " inuse=" + std::to_string(inuse) + " netw=" + std::to_string(netw));
            }
            s.close();
        }
        c.close();
        return out;
    }
    // The stored text of a message (by reference number).
    std::string storedText(const std::string& mrn) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return "<no database>";
        rdx::Statement s(c, "SELECT MSGTEXTLG FROM QRXQTAB1 WHERE PRIM_KEY >= ? AND PRIM_KEY < ?");
        s.bindVarchar(1, mrn).bindVarchar(2, mrn + "~");
        std::string v = "<none>";
        if (s.selectRow() == 0) s.columnBlob(1, &v);
        c.close();
        return v;
    }
};

}  // namespace samplerun
