// Frames that do not decode drop only their own connection: the manager goes
// on serving the others and keeps every committed message.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "qvtest.h"
#include "testsupport/vexline.h"

using namespace qvtest;
using zibol::test::QueueManager;

namespace {

// Sends hand-built byte strings straight to the manager's Unix socket while a normal library
// connection stays open beside it. After each bad frame the test waits for the raw socket to be
// closed, then browses the committed message through the good connection. At the end the manager
// is killed and restarted to show that the message outlives the process too.
int rawConnect(const QueueManager& qm) {
    const std::string path = qm.home() + "/" + qm.name() + "/qm.sock";
    sockaddr_un ua{};
    ua.sun_family = AF_UNIX;
    std::strcpy(ua.sun_path, path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket call and qvtest::connect are both visible here; the three arguments select the
    // socket one.
    if (connect(fd, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0) return -1;
    return fd;
}

std::string frame(uint32_t op, const std::string& fields) {
    // The length counts the 4-byte operation and the fields but not itself: frame(99, "x") carries
    // length 5 and is 9 bytes long.
    const uint32_t len = static_cast<uint32_t>(4 + fields.size());
    return std::string(reinterpret_cast<const char*>(&len), 4) + std::string(reinterpret_cast<const char*>(&op), 4) +
           fields;
}

// True when the manager closed the connection (it reads end of file).
bool dropped(int fd) {
    char buf[256];
    for (;;) {
        // Whatever the manager sends before closing is read and thrown away. Only a clean end of
        // file counts as dropped; a read error does not.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) return false;
    }
}

}  // namespace

TEST(VexlineBadInput, BadFramesDropOnlyTheirConnection) {
    QueueManager qm("QMB1", {"define local Q1"});
    const QVHCONN good = connect("QMB1");
    // Browse access lets the loop reread the message after each case without using it up.
    const QVHOBJ o = open(good, "Q1", QVOO_OUTPUT | QVOO_BROWSE);
    ASSERT_EQ(put(good, o, "committed", QVPMO_SYNCPOINT).cc, QVCC_OK);
    Result r;
    QVCMIT(good, &r.cc, &r.rc);
    ASSERT_EQ(r.cc, QVCC_OK);

    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(104729);
    std::string noise(4096, '\0');
    for (auto& ch : noise) ch = static_cast<char>(rng());
    const std::string name(48, ' ');
    // The name field is 48 bytes: "QMB1" and 44 blanks. This valid connect frame goes first in
    // every case but the noise, so the bad frame arrives on a connection that has already
    // introduced itself.
    const std::string conn = frame(1, "QMB1" + name.substr(4));
    // One length promises almost 4 GiB, the other is smaller than the 4-byte operation it has to
    // cover.
    const uint32_t huge = 0xfffffff0u, tiny = 2;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"oversized length", conn + std::string(reinterpret_cast<const char*>(&huge), 4) + "abcd"},
        {"length below the operation", conn + std::string(reinterpret_cast<const char*>(&tiny), 4) + "ab"},
        {"unknown operation", conn + frame(99, "x")},
        {"open with its descriptor cut", conn + frame(3, "OD  \1\0\0\0")},
        {"get with its records cut", conn + frame(5, std::string(20, '\0'))},
        {"inquire with a huge selector count", conn + frame(8, std::string("\1\0\0\0\xff\xff\xff\x7f", 8))},
        {"random bytes", noise},
    };
    for (const Case& c : cases) {
        const int fd = rawConnect(qm);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        EXPECT_TRUE(dropped(fd)) << c.what;
        ::close(fd);
        std::string body;
        // Browse-first starts again from the head of the queue, so each pass must find the same
        // message.
        EXPECT_EQ(get(good, o, QVGMO_BROWSE_FIRST, &body).cc, QVCC_OK) << c.what;
        EXPECT_EQ(body, "committed") << c.what;
    }
    // A frame cut short and its connection closed: only that connection ends.
    const int fd = rawConnect(qm);
    // The whole frame is 108 bytes with length 104; after the cut only 26 of those 104 bytes
    // follow the length.
    const std::string cut = frame(6, std::string(100, 'p')).substr(0, 30);
    ASSERT_EQ(::write(fd, cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
    ::close(fd);
    EXPECT_EQ(depth(good, "Q1"), 1);
    disconnect(good);
    // And after a restart the committed message is still there.
    ASSERT_TRUE(qm.kill());
    // The put helper marks messages persistent by default, so this one must come back with the new
    // process.
    ASSERT_TRUE(qm.start());
    const QVHCONN again = connect("QMB1");
    EXPECT_EQ(depth(again, "Q1"), 1);
    disconnect(again);
}
