// The ASP control files: open results and reasons, the record written by an
// update, the file mode, and whole records after a kill in the middle.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "crcsum16/crcsum16.h"
#include "hlnksvc/hlnksvc.h"
#include "selfdaemon.h"
#include "testsupport/instance.h"

namespace {

std::string envDir;

class CtlFileTest : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        envDir = inst.dataDir();
        while (!envDir.empty() && envDir.back() == '/') envDir.pop_back();
        // The directory is named without a closing "/": the library adds it.
        daemon = std::make_unique<hlnksvc_test::SelfDaemon>(envDir);
        crc_tab_init();
    }
    void TearDown() override {
        CloseCtlrecRequestor();
        CloseCtlrecServer();
        daemon.reset();
    }
    std::string path(const char* ext) const { return envDir + "/ASP1" + ext; }
    void writeBytes(const char* ext, const std::string& bytes) const {
        std::ofstream(path(ext), std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string readBytes(const char* ext) const {
        std::ifstream in(path(ext), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::unique_ptr<hlnksvc_test::SelfDaemon> daemon;
};

// Opens one kind of file: its result, and whether a record was handed out.
struct Kind {
    const char* ext;
    size_t size;
    int32_t (*init)(void** rec);
    int32_t (*update)(void* rec);
    int32_t (*close)();
};

const Kind kinds[] = {
    {".cts", sizeof(ctlrec_requestor),
     [](void** rec) {
         ctlrec_requestor* r = nullptr;
         int32_t rc = InitReqCtrlRec("ASP1", &r, O_RDWR | O_CREAT);
         *rec = r;
         return rc;
     },
     [](void* rec) { return UpdateCtlrecRequestor(static_cast<ctlrec_requestor*>(rec)); }, CloseCtlrecRequestor},
    {".ctr", sizeof(ctlrec_server),
     [](void** rec) {
         ctlrec_server* r = nullptr;
         int32_t rc = InitSrvCtrlRec("ASP1", &r, O_RDWR | O_CREAT);
         *rec = r;
         return rc;
     },
     [](void* rec) { return UpdateCtlrecServer(static_cast<ctlrec_server*>(rec)); }, CloseCtlrecServer},
};

TEST_F(CtlFileTest, OpenChecksSizeAndCrcAndUpdateWritesAWholeRecord) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.ext);
        // A new (empty) file: 4, reason 8100, a record of zeros; the update
        // writes the whole record with its CRC at the end.
        void* rec = nullptr;
        ASSERT_EQ(k.init(&rec), 4);
        EXPECT_EQ(qrxozwfl_reason, 8100);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(std::string(static_cast<char*>(rec), k.size), std::string(k.size, '\0'));
        struct stat st;
        ASSERT_EQ(stat(path(k.ext).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0660u);
        static_cast<unsigned char*>(rec)[0] = 1;
        ASSERT_EQ(k.update(rec), 0);
        std::string bytes = readBytes(k.ext);
        ASSERT_EQ(bytes.size(), k.size);
        unsigned short crc = calccrc(reinterpret_cast<const unsigned char*>(bytes.data()), 1, k.size - 2);
        EXPECT_EQ(std::memcmp(&crc, bytes.data() + k.size - 2, 2), 0);
        ASSERT_EQ(stat(path(k.ext).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0660u);

        // A second open without close: 8, reason 101; no file is touched.
        void* again = nullptr;
        EXPECT_EQ(k.init(&again), 8);
        EXPECT_EQ(qrxozwfl_reason, 101);
        EXPECT_EQ(readBytes(k.ext), bytes);
        ASSERT_EQ(k.close(), 0);
        EXPECT_EQ(k.close(), 8);

        // The written record reads back valid.
        ASSERT_EQ(k.init(&rec), 0);
        EXPECT_EQ(static_cast<unsigned char*>(rec)[0], 1);
        ASSERT_EQ(k.close(), 0);

        // Wrong size, changed bytes anywhere before the CRC: 8 with 102 or
        // 103, no record handed out, the file left open for the caller.
        struct Bad {
            std::string bytes;
            int32_t reason;
        };
        std::vector<Bad> bad = {{bytes.substr(0, k.size - 1), 102}, {bytes.substr(0, 1), 102}};
        for (size_t at : {size_t{0}, k.size / 2, k.size - 3}) {
            std::string b = bytes;
            b[at] ^= 0x20;
            bad.push_back({b, 103});
        }
        for (const Bad& b : bad) {
            writeBytes(k.ext, b.bytes);
            rec = nullptr;
            EXPECT_EQ(k.init(&rec), 8);
            EXPECT_EQ(qrxozwfl_reason, b.reason);
            EXPECT_EQ(rec, nullptr);
            EXPECT_EQ(k.close(), 0);
        }
        // Bytes behind the record are not read.
        writeBytes(k.ext, bytes + "trailing");
        EXPECT_EQ(k.init(&rec), 0);
        EXPECT_EQ(k.close(), 0);
    }
}

TEST_F(CtlFileTest, MissingFileWithoutCreateFailsWithTheSystemError) {
    ctlrec_requestor* r = nullptr;
    EXPECT_EQ(InitReqCtrlRec("NOASP", &r, O_RDONLY), -8);
    EXPECT_EQ(qrxozwfl_reason, ENOENT);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(UpdateCtlrecRequestor(r), 8);
}

TEST_F(CtlFileTest, KilledDuringUpdatesLeavesAValidRecord) {
    // A child rewrites the record in a loop and tells through a pipe how many
    // updates it finished; it is killed after a varying number of them, and
    // each time the file must hold a whole record that passes its CRC.
    for (int round = 0; round < 20; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            ctlrec_requestor* r = nullptr;
            int32_t rc = InitReqCtrlRec("ASP1", &r, O_RDWR | O_CREAT);
            if (rc != 0 && rc != 4) _exit(1);
            for (int32_t n = 1;; ++n) {
                r->current = n;
                std::snprintf(r->iam, sizeof r->iam, "IAM%013d", n);
                if (UpdateCtlrecRequestor(r) != 0) _exit(2);
                char c = 'u';
                if (write(fds[1], &c, 1) != 1) _exit(3);
            }
        }
        close(fds[1]);
        char c;
        for (int i = 0; i <= round * 3; ++i) ASSERT_EQ(read(fds[0], &c, 1), 1);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status));
        ctlrec_requestor* r = nullptr;
        ASSERT_EQ(InitReqCtrlRec("ASP1", &r, O_RDWR), 0) << "round " << round << " reason " << qrxozwfl_reason;
        EXPECT_GE(r->current, round * 3 + 1);
        ASSERT_EQ(CloseCtlrecRequestor(), 0);
    }
}

}  // namespace
