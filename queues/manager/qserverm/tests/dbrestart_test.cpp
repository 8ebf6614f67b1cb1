// The database server ends at once (as in a crash) and starts again under a
// running instance with a stream of puts and gets: the requests that meet the
// broken connections fail, the next ones connect anew, and the stream goes on
// without a restart of the system, with every acknowledged message there.
// Only on the server backend.
#include "qmgtrun.h"

#include "qmanager/qmgtbuf.h"
#include "testsupport/pgcluster.h"

namespace {

using namespace qmgtrun;

class DatabaseRestart : public QueueManagement {
protected:
    void SetUp() override {
        if (!zibol::test::usePostgres()) GTEST_SKIP() << "only a database server can go away under the instance";
        QueueManagement::SetUp();
    }
};

TEST_F(DatabaseRestart, TheStreamGoesOnOnceTheServerIsBackWithoutARestart) {
    zibol::test::PgCluster* pg = zibol::test::PgCluster::current();
    ASSERT_NE(pg, nullptr);
    Client* producer = client();
    ASSERT_EQ(field(producer->run("attach PROD"), "rc"), "0") << running.daemonLog();
    const int server = serverPid();
    std::vector<std::string> acknowledged;
    auto put = [&] {
        const std::string answer = producer->request("PROD", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}});
        const bool done = field(answer, "rc") == "0";
        if (done) acknowledged.push_back(field(answer, "mrn"));
        return done;
    };
    // Takes the oldest acknowledged message and deletes it.
    size_t taken = 0;
    auto takeOne = [&] {
        const std::string& mrn = acknowledged[taken];
        const std::string got = producer->request("PROD", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", "SWIN"}});
        if (field(got, "rc") != "0") return got;
        const std::string removed = producer->request(
            "PROD", QMGT_DELETE, {{"mrn", mrn}, {"createtime", field(got, "createtime")}, {"queue", "SWIN"}});
        if (field(removed, "rc") == "0") ++taken;
        return removed;
    };
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(put());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(field(takeOne(), "rc"), "0");

    ASSERT_TRUE(pg->stop());
    // While the server is down every request answers at once, and none is
    // acknowledged.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(put());
    ASSERT_TRUE(pg->restart());

    // The first requests after the return may meet connections that broke;
    // each one after them connects anew.
    bool back = false;
    for (int i = 0; i < 10 && !back; ++i) back = put();
    ASSERT_TRUE(back) << qmgtTrace().substr(0, 4000);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(put());
    while (taken < acknowledged.size()) {
        const std::string answer = takeOne();
        ASSERT_EQ(field(answer, "rc"), "0") << acknowledged[taken] << " " << answer;
    }
    const std::string status = producer->request("PROD", QMGT_STATUS, {{"queues", "SWIN"}});
    EXPECT_EQ(field(status, "count"), "0") << status;
    // The same queue management server served before and after: no restart.
    EXPECT_EQ(serverPid(), server);
    EXPECT_EQ(running.daemonLog().find("FORCE"), std::string::npos);
}

}  // namespace
