// Queue management when things go wrong: requests that fail their checks,
// names that are not or already attached, a requester killed while it holds a
// message, a supervisor queue that is full, and supervisor commands whose
// sender the kernel does not prove. (Calls without a server are tested with
// the terminate tool.)
#include "qmgtshared.h"

#include "qmanager/qmgtbuf.h"

namespace {

using namespace qmgtrun;

using Failures = SharedQueueManagement;

TEST_F(Failures, ChecksStopARequestBeforeThePipeAndNamesMustBeAttachedOnce) {
    Client* t1 = client();
    // T1 is not attached: a failed check answers before the pipe is looked for.
    std::string read = t1->request("T1", QMGT_READ, {{"num:key_kind", "0"}, {"mrn", "ZIBOLXXX00000001"}});
    EXPECT_EQ(field(read, "rc"), "8") << read;
    EXPECT_EQ(field(read, "reason"), std::to_string(QMGT_RS_INVALID_KEY)) << read;
    std::string put = t1->request("T1", QMGT_PUT, {{"queues", "SWIN"}, {"num:length", "28001"}});
    EXPECT_EQ(field(put, "rc"), "8") << put;
    EXPECT_EQ(field(put, "reason"), std::to_string(QMGT_RS_TEXT_TOO_LONG)) << put;
    EXPECT_EQ(qmgtTrace().find("no pipe for the given requester T1"), std::string::npos);

    std::string unknown = t1->request("T1", QMGT_STATUS, {{"queues", "USERIN"}, {"num:reason", "77"}});
    EXPECT_EQ(field(unknown, "rc"), "8") << unknown;
    EXPECT_EQ(field(unknown, "carc"), "8") << unknown;
    EXPECT_EQ(field(unknown, "reason"), "77") << unknown;

    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    Client* other = client();
    std::string twice = other->run("attach T1");
    EXPECT_EQ(field(twice, "rc"), "12") << twice;
    EXPECT_EQ(field(twice, "reason"), std::to_string(QMGT_RS_ENTRY_EXISTS)) << twice;
    EXPECT_EQ(field(t1->run("entry T1"), "client"), std::to_string(t1->child().pid()));
    EXPECT_EQ(field(t1->run("detach T1"), "rc"), "0");
}

TEST_F(Failures, AKilledRequesterFreesItsEntryNameAndMessage) {
    Client* t1 = client();
    Client* t2 = client();
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    const int processor = std::stoi(field(t1->run("entry T1"), "processor"));
    std::string put = t1->request("T1", QMGT_PUT, {{"queues", "USERIN"}, {"text", kMt103}});
    ASSERT_EQ(field(put, "rc"), "0") << put;
    const std::string mrn = field(put, "mrn");
    std::string held = t1->request("T1", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", "USERIN"}});
    ASSERT_EQ(field(held, "rc"), "0") << held;

    t1->child().kill(SIGKILL);
    ASSERT_TRUE(t1->child().wait(10s));
    EXPECT_TRUE(waitUntil([&] { return !alive(processor); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return qmgtTrace().find("requestor <T1> terminated before sending QMGT_DETACH") !=
                                       std::string::npos; },
                          10s));
    EXPECT_EQ(field(t2->run("entry T1"), "rc"), "8");

    // T2 meets the mark until the name attaches again, whose processor frees it.
    ASSERT_EQ(field(t2->run("attach T2"), "rc"), "0");
    std::string blocked = t2->request("T2", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", "USERIN"}});
    EXPECT_EQ(field(blocked, "reason"), std::to_string(QMGT_RS_IN_USE)) << blocked;
    Client* again = client();
    std::string a = again->run("attach T1");
    ASSERT_EQ(field(a, "rc"), "0") << a;
    std::string got = t2->request("T2", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", "USERIN"}});
    EXPECT_EQ(field(got, "rc"), "0") << got;
}

// A program started again at once after it was killed (as a service manager
// restarts it) attaches under its name: the attach waits for the request
// processor of the killed one to see it gone and end, instead of refusing 161.
TEST_F(Failures, ANameWhoseHolderWasKilledAttachesAgainAtOnce) {
    Client* t4 = client();
    ASSERT_EQ(field(t4->run("attach T4"), "rc"), "0");
    t4->child().kill(SIGKILL);
    ASSERT_TRUE(t4->child().wait(10s));
    Client* again = client();
    const std::string a = again->run("attach T4");
    EXPECT_EQ(field(a, "rc"), "0") << a;
    EXPECT_EQ(field(again->run("entry T4"), "client"), std::to_string(again->child().pid()));
    EXPECT_EQ(field(again->run("detach T4"), "rc"), "0");
}

// The request processor of a requester that ended without a detach lets go
// of what it holds under its entry's number before it frees the entry: the
// next attach may take that number at once, and its processor could not
// have the pause semaphore's name while the old one held it (the attach
// then failed). The pipetable's lock, held here, keeps the entry from being
// freed: the names must be let go of all the same.
TEST_F(Failures, ARequesterThatEndsWithoutDetachGivesUpItsNamesBeforeItsEntry) {
    Client* t5 = client();
    ASSERT_EQ(field(t5->run("attach T5"), "rc"), "0");
    const std::string entry = t5->run("entry T5");
    const int processor = std::stoi(field(entry, "processor"));
    char appendix[12];
    std::snprintf(appendix, sizeof appendix, "%03d", std::stoi(field(entry, "index")) + 1);
    Client* look = client();
    EXPECT_NE(look->run(std::string("names ") + appendix).find("Q_Sem_Pause"), std::string::npos);
    Client* locker = client();
    ASSERT_EQ(locker->run("lock"), "lock rc=0");
    t5->child().kill(SIGKILL);
    ASSERT_TRUE(t5->child().wait(10s));
    std::string names;
    EXPECT_TRUE(waitUntil([&] {
        names = look->run(std::string("names ") + appendix);
        return names == "names rc=0 held=";
    }, 20s)) << names;
    EXPECT_TRUE(alive(processor)) << "the processor ended before it could free the entry";
    ASSERT_EQ(locker->run("unlock"), "unlock rc=0");
    EXPECT_TRUE(waitUntil([&] { return !alive(processor); }, 30s));
    EXPECT_EQ(field(look->run("entry T5"), "rc"), "8");

    // The next attach takes the number and is served.
    Client* t6 = client();
    ASSERT_EQ(field(t6->run("attach T6"), "rc"), "0");
    EXPECT_EQ(field(t6->run("entry T6"), "index"), field(entry, "index"));
    std::string status = t6->request("T6", QMGT_STATUS, {{"queues", "USERIN"}});
    EXPECT_EQ(field(status, "rc"), "0") << status;
    EXPECT_EQ(field(t6->run("detach T6"), "rc"), "0");
}

TEST_F(Failures, AFullSupervisorQueueFailsTheAttachAndLeavesNothingBehind) {
    const int server = serverPid();
    ASSERT_GT(server, 0);
    Client* filler = client();
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    std::string flood = filler->run("flood 50");
    EXPECT_EQ(flood, "flood rc=0 written=50");

    Client* t3 = client();
    std::string a = t3->run("attach T3");
    EXPECT_EQ(field(a, "rc"), "12") << a;
    EXPECT_EQ(field(a, "carc"), "12") << a;
    EXPECT_NE(qmgtTrace().find("cannot write in the queue Q_Name"), std::string::npos);
    EXPECT_EQ(field(filler->run("entry T3"), "rc"), "8");
    EXPECT_EQ(filler->run("objects 001"), "objects rc=0 pipe=0 sem=0");
    EXPECT_EQ(filler->run("names 001"), "names rc=0 held=");

    // Once the server has read the flood, the queue takes the attach again.
    ASSERT_EQ(::kill(server, SIGCONT), 0);
    std::string later;
    EXPECT_TRUE(waitUntil([&] {
        later = t3->run("attach T3");
        return field(later, "rc") == "0";
    }, 30s)) << later;
    EXPECT_EQ(field(t3->run("detach T3"), "rc"), "0");
}

// Any process of the instance's group may write the supervisor's queue: a
// detach of another requester's entry, with no proof or with the proof of a
// process that does not hold the entry, and a terminate with no proof end
// nothing; the requester's own detach does.
TEST_F(Failures, ADetachOrTerminateIsTakenOnlyFromItsProvenSender) {
    Client* t1 = client();
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    const std::string entry = t1->run("entry T1");
    const int processor = std::stoi(field(entry, "processor"));
    Client* other = client();
    for (const std::string& forged : {"forge detach T1 " + field(entry, "index"),
                                      "forge detach T1 " + field(entry, "index") + " prove", std::string("forge terminate")})
        EXPECT_EQ(field(other->run(forged), "rc"), "0") << forged;
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string d = diagnosis();
            return d.find("QMGT_DETACH of requester T1 refused: the kernel does not confirm its sender") !=
                       std::string::npos &&
                   d.find("QMGT_DETACH of requester T1 refused: PID=" + std::to_string(other->child().pid())) !=
                       std::string::npos &&
                   d.find("QMGT_TERMINATE refused: the kernel does not confirm its sender") != std::string::npos;
        },
        10s))
        << diagnosis() << qmgtTrace();
    EXPECT_TRUE(alive(processor));
    EXPECT_GT(serverPid(), 0);
    std::string status = t1->request("T1", QMGT_STATUS, {{"queues", "USERIN"}});
    EXPECT_EQ(field(status, "rc"), "0") << status;
    EXPECT_EQ(field(t1->run("detach T1"), "rc"), "0");
    EXPECT_TRUE(waitUntil([&] { return !alive(processor); }, 30s));
}

// A requester whose proof cannot reach the supervisor's gate would send a
// command that the supervisor refuses without an answer: its detach fails at
// once instead of waiting out the wait for the answer, and sends nothing.
TEST_F(Failures, ADetachWhoseSenderCannotBeProvedFailsAtOnceAndSendsNothing) {
    Client* t1 = client();
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    const int processor = std::stoi(field(t1->run("entry T1"), "processor"));
    const std::string gate = field(t1->run("gate"), "path");
    ASSERT_FALSE(gate.empty());
    const std::string aside = gate + ".aside";
    ASSERT_EQ(::rename(gate.c_str(), aside.c_str()), 0) << gate;
    const std::string refused = t1->run("detach T1");
    ASSERT_EQ(::rename(aside.c_str(), gate.c_str()), 0) << gate;
    EXPECT_EQ(field(refused, "rc"), "12") << refused;
    EXPECT_EQ(field(refused, "reason"), std::to_string(QMGT_RS_OS_ERROR)) << refused;
    EXPECT_EQ(field(refused, "dos"), std::to_string(ENOENT)) << refused;
    EXPECT_EQ(diagnosis().find("QMGT_DETACH of requester T1 refused"), std::string::npos)
        << "nothing unproven reached the supervisor";
    // The requester's end frees its entry as after any failed detach.
    t1->child().kill(SIGKILL);
    ASSERT_TRUE(t1->child().wait(10s));
    EXPECT_TRUE(waitUntil([&] { return !alive(processor); }, 30s));
}

}  // namespace
