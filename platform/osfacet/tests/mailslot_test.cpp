// Named mailslots: whole messages in order, their size and count, the sender
// from the kernel, a name that cannot be had twice, and a writer without reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "osfacet/mailslot.h"
#include "testsupport/instance.h"

namespace {

// Each test has its own object folder.
class NamedMailslot : public zibol::test::InstanceTest {};

}  // namespace

TEST_F(NamedMailslot, MessagesArriveWholeInOrderWithSizeCountAndSender) {
    QRXOSMailslot server;
    const std::string name = "QVIA" + std::to_string(getpid());
    ASSERT_EQ(server.create(name.c_str(), 0, 1000), 0);
    long size = -1, count = -1;
    ASSERT_EQ(server.info(&size, &count), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(count, 0);

    // More than the kernel queues for one socket: the writers wait for room.
    constexpr int writers = 4, each = 30;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            QRXOSMailslot client;
            ASSERT_EQ(client.open(name.c_str()), 0);
            for (int i = 0; i < each; ++i) {
                const std::string record = std::to_string(w) + ":" + std::to_string(i) + ":" + std::string(3000, 'a' + w);
                ASSERT_EQ(client.write(record.data(), static_cast<long>(record.size())), 0);
            }
        });
    std::vector<int> next(writers, 0);
    char buf[5000];
    for (int got = 0; got < writers * each; ++got) {
        long length = 0, pid = 0, uid = -1;
        ASSERT_EQ(server.read(buf, sizeof buf, &length, &pid, &uid), 0);
        const std::string record(buf, static_cast<size_t>(length));
        const int w = record[0] - '0';
        ASSERT_EQ(record, std::to_string(w) + ":" + std::to_string(next[w]) + ":" + std::string(3000, 'a' + w));
        ++next[w];
        EXPECT_EQ(pid, getpid());
        EXPECT_EQ(uid, static_cast<long>(getuid()));
    }
    for (auto& t : threads) t.join();

    QRXOSMailslot client;
    ASSERT_EQ(client.open(name.c_str()), 0);
    ASSERT_EQ(client.write("12345", 5), 0);
    ASSERT_EQ(client.write("1", 1), 0);
    ASSERT_EQ(server.info(&size, &count), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(count, 2);
    long length = 0;
    EXPECT_EQ(server.read(buf, 4, &length), EMSGSIZE) << "too small: the message stays";
    ASSERT_EQ(server.read(buf, sizeof buf, &length), 0);
    EXPECT_EQ(length, 5);
    ASSERT_EQ(server.read(buf, sizeof buf, &length), 0);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(server.read(buf, sizeof buf, &length), ETIMEDOUT);
}

TEST_F(NamedMailslot, ANameIsHeldOnceAndAWriterNeedsAReader) {
    QRXOSMailslot client;
    EXPECT_EQ(client.open("QVIA1"), ENOENT);
    EXPECT_EQ(client.open("../x"), EINVAL);
    QRXOSMailslot first, second;
    ASSERT_EQ(first.create("QVIA1", 0, 10), 0);
    EXPECT_EQ(second.create("QVIA1", 0, 10), EADDRINUSE);
    ASSERT_EQ(client.open("QVIA1"), 0);
    first.close();
    EXPECT_NE(client.write("x", 1), 0);
    // The name is free again once its reader has gone.
    EXPECT_EQ(second.create("QVIA1", 0, 10), 0);
}
