// The road of a message through queue management in real processes: attach,
// put, route, status, get, update, delete and detach, with the request
// processor the server starts and ends, and a paused requester.
#include "qmgtshared.h"

#include "qmanager/qmgtbuf.h"

#include <regex>

namespace {

using namespace qmgtrun;

using MainRoad = SharedQueueManagement;

// Each step lives on what the one before it left: the mrn of the put drives both gets, the second
// get supplies the createtime for update and delete. Results that later lines build on are
// therefore checked with ASSERT, the others with EXPECT.
TEST_F(MainRoad, PutRouteGetUpdateDeleteAndDetachOfOneRequester) {
    Client* t1 = client();
    Client* t2 = client();
    // A third process that never attaches, so what it reports about T1's entry and objects comes
    // from shared state and not from T1's own client.
    Client* look = client();

    std::string a = t1->run("attach T1");
    ASSERT_EQ(field(a, "rc"), "0") << a << running.daemonLog();
    EXPECT_EQ(field(a, "carc"), "0") << a;
    std::string entry = t1->run("entry T1");
    EXPECT_EQ(field(entry, "index"), "0") << entry;
    EXPECT_EQ(field(entry, "state"), "1") << entry;
    // Taken while T1 is attached, because the entry is gone after the detach and the pid is still
    // needed there.
    const int processor = std::stoi(field(entry, "processor"));
    ASSERT_GT(processor, 0) << entry;
    std::vector<std::string> args = RunningInstance::argumentsOf(processor);
    // The size has to hold before the indexing below: entries 1 to 3 are compared singly, 4 to 6
    // as a list, and entry 0 is left unchecked.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_NE(args[1].find("qmgtpipe.001"), std::string::npos) << args[1];
    EXPECT_EQ(args[2], "ZIBOL");
    EXPECT_EQ(args[3], "ZIBOLXXX");
    EXPECT_EQ(std::vector<std::string>(args.begin() + 4, args.end()),
              (std::vector<std::string>{"32790", "T1", "DEBUG"}));
    EXPECT_EQ(look->run("objects 001"), "objects rc=0 pipe=1 sem=1");
    EXPECT_EQ(look->run("names 001"), "names rc=0 held=Q_Pipe_Memory,Q_Sem_Pipe,Q_Sem_Pause");

    // kMt103 spells its line breaks as a backslash and an n, so the whole text fits into the one
    // line a client command may have.
    std::string put = t1->request("T1", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}});
    ASSERT_EQ(field(put, "rc"), "0") << put;
    const std::string mrn = field(put, "mrn");
    // regex_match covers the whole string: ZIBOLXXX00000001 would pass, the same with seven digits
    // would not.
    EXPECT_TRUE(std::regex_match(mrn, std::regex("ZIBOLXXX[0-9]{8}"))) << put;

    // The requester holds the message and routes what it read.
    std::string held = t1->request("T1", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", "SWIN"}});
    ASSERT_EQ(field(held, "rc"), "0") << held;
    // Unlike request(), which begins with "req" and sets its fields anew, this sets no field
    // between the get and the send, so the route works on the message just taken.
    t1->run("again " + std::to_string(QMGT_ROUTE));
    std::string route = t1->run("send");
    ASSERT_EQ(field(route, "rc"), "0") << route;
    // The test names no target; USERIN is the choice of the sample rule for a message from SWIN.
    EXPECT_EQ(field(route, "queues"), "USERIN") << route;

    std::string status = t1->request("T1", QMGT_STATUS, {{"queues", "USERIN"}});
    EXPECT_EQ(field(status, "rc"), "0") << status;
    // An exact count, so USERIN must hold no other message when the test gets here.
    EXPECT_EQ(field(status, "count"), "1") << status;

    // Takes the message again from its new queue. T1 keeps it from here on, which is what makes
    // T2's get below fail.
    std::string get = t1->request("T1", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", "USERIN"}});
    ASSERT_EQ(field(get, "rc"), "0") << get;
    const std::string created = field(get, "createtime");

    ASSERT_EQ(field(t2->run("attach T2"), "rc"), "0");
    std::string other = t2->request("T2", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", "USERIN"}});
    // A message held by another requester gives 4 with a reason, not the 8 that a paused requester
    // gets for its requests.
    EXPECT_EQ(field(other, "rc"), "4") << other;
    EXPECT_EQ(field(other, "reason"), std::to_string(QMGT_RS_IN_USE)) << other;

    std::string update = t1->request("T1", QMGT_UPDATE, {{"num:option", std::to_string(QMGT_TRACE)},
                                                         {"mrn", mrn}, {"createtime", created},
                                                         {"queue", "USERIN"}, {"truid", "OPER1"}});
    EXPECT_EQ(field(update, "rc"), "0") << update;
    // The createtime read by the get is still accepted here, after the update has gone through
    // with the same value.
    std::string remove = t1->request("T1", QMGT_DELETE, {{"mrn", mrn}, {"createtime", created}, {"queue", "USERIN"}});
    EXPECT_EQ(field(remove, "rc"), "0") << remove;
    status = t1->request("T1", QMGT_STATUS, {{"queues", "USERIN"}});
    EXPECT_EQ(field(status, "count"), "0") << status;

    std::string d = t1->run("detach T1");
    EXPECT_EQ(field(d, "rc"), "0") << d;
    EXPECT_EQ(field(d, "carc"), "0") << d;
    // The request processor ends by itself, with 0.
    EXPECT_TRUE(waitUntil([&] { return !alive(processor); }, 30s));
    EXPECT_EQ(field(look->run("entry T1"), "rc"), "8");
    // T2 is still attached at this point, so the question is limited to number 001, the one in the
    // name of T1's pipe.
    EXPECT_EQ(look->run("objects 001"), "objects rc=0 pipe=0 sem=0");
    EXPECT_EQ(look->run("names 001"), "names rc=0 held=");
    EXPECT_EQ(running.daemonLog().find("requested KILL of process qrequest (PID=" + std::to_string(processor)),
              std::string::npos);
    // serverPid() gives 0 unless exactly one server runs, so a second server would fail here as
    // well as none.
    EXPECT_EQ(serverPid() != 0, true) << "the server runs on";
}

// The state goes from 1 to 999 and back to 1 while the pid stays the same; that pid is the proof
// of a resume instead of a new start.
TEST_F(MainRoad, PausedRequesterRefusesDetachAndRequestsAndResumesAtTheNextAttach) {
    Client* t1 = client();
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    const int processor = std::stoi(field(t1->run("entry T1"), "processor"));

    std::string paused = t1->run("detach T1 pause");
    ASSERT_EQ(field(paused, "rc"), "0") << paused;
    EXPECT_EQ(field(t1->run("entry T1"), "state"), "999");
    EXPECT_TRUE(alive(processor));

    // A plain detach is refused while paused, so the requester has to attach once more before it
    // can leave, as the end of the test does.
    std::string again = t1->run("detach T1");
    EXPECT_EQ(field(again, "rc"), "8") << again;
    EXPECT_EQ(field(again, "reason"), std::to_string(QMGT_RS_PAUSED)) << again;
    std::string request = t1->request("T1", QMGT_STATUS, {{"queues", "USERIN"}});
    EXPECT_EQ(field(request, "rc"), "8") << request;
    EXPECT_EQ(field(request, "reason"), std::to_string(QMGT_RS_PAUSED)) << request;
    EXPECT_NE(qmgtTrace().find("request process in PAUSED state"), std::string::npos);

    // The same name attaches again and finds its paused request processor.
    std::string resumed = t1->run("attach T1");
    ASSERT_EQ(field(resumed, "rc"), "0") << resumed;
    std::string entry = t1->run("entry T1");
    EXPECT_EQ(field(entry, "state"), "1") << entry;
    EXPECT_EQ(field(entry, "processor"), std::to_string(processor)) << entry;
    std::string status = t1->request("T1", QMGT_STATUS, {{"queues", "USERIN"}});
    EXPECT_EQ(field(status, "rc"), "0") << status;
    EXPECT_EQ(field(t1->run("detach T1"), "rc"), "0");
    EXPECT_TRUE(waitUntil([&] { return !alive(processor); }, 30s));
}

// Between the pause and the resume another attach may be given the ids the
// paused attach had: the resume makes its own pipe and semaphore, and the
// other requester is left alone.
TEST_F(MainRoad, AResumeAfterAnotherAttachKeepsItsOwnPipeAndSemaphore) {
    // Both rounds use the same instance and the same names, so a round must end with T1 and T3
    // detached and the processor gone before the next one attaches.
    for (const bool oneProcess : {true, false}) {
        SCOPED_TRACE(oneProcess ? "in one process" : "across two processes");
        Client* first = client();
        Client* second = oneProcess ? first : client();
        ASSERT_EQ(field(first->run("attach T1"), "rc"), "0");
        const int processor = std::stoi(field(first->run("entry T1"), "processor"));
        ASSERT_EQ(field(first->run("detach T1 pause"), "rc"), "0");
        std::string paused = first->run("entry T1");
        // The pause sets both ids in the entry to 0, which leaves the old ones free for the next
        // attach.
        EXPECT_EQ(field(paused, "pipe"), "0") << paused;
        EXPECT_EQ(field(paused, "sem"), "0") << paused;

        // T3 has to come between the pause and the resume; only then can it be given the ids T1
        // had.
        ASSERT_EQ(field(second->run("attach T3"), "rc"), "0");
        const std::string t3 = second->run("entry T3");
        std::string resumed = second->run("attach T1");
        ASSERT_EQ(field(resumed, "rc"), "0") << resumed << "\n" << qmgtTrace();
        std::string entry = second->run("entry T1");
        EXPECT_EQ(field(entry, "processor"), std::to_string(processor)) << entry;
        // Only the difference counts, since the numbers handed out are not fixed.
        EXPECT_NE(field(entry, "sem"), field(t3, "sem")) << entry << " / " << t3;
        EXPECT_NE(field(entry, "pipe"), field(t3, "pipe")) << entry << " / " << t3;
        EXPECT_EQ(field(second->request("T1", QMGT_STATUS, {{"queues", "USERIN"}}), "rc"), "0");
        EXPECT_TRUE(alive(processor));

        // T3's own processor answers at once; its detach takes back its semaphore.
        EXPECT_EQ(field(second->request("T3", QMGT_STATUS, {{"queues", "USERIN"}}), "rc"), "0");
        // With 10 s instead of the usual 60 s a detach that hangs fails sooner: run() then returns
        // its "no answer" text, in which field() finds no rc.
        EXPECT_EQ(field(second->run("detach T3", 10s), "rc"), "0");
        std::string detached = second->run("detach T1", 10s);
        EXPECT_EQ(field(detached, "rc"), "0") << detached;
        EXPECT_TRUE(waitUntil([&] { return !alive(processor); }, 30s));
        EXPECT_EQ(qmgtTrace().find("Open pipe sem error (after pause)"), std::string::npos) << qmgtTrace();
        EXPECT_EQ(field(second->run("entry T1"), "rc"), "8");
        EXPECT_EQ(field(second->run("entry T3"), "rc"), "8");
    }
}

TEST_F(MainRoad, AnAttachThatFindsItsPausedRequestProcessorGoneFailsAndTheNextOneStartsAfresh) {
    Client* t1 = client();
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    const int processor = std::stoi(field(t1->run("entry T1"), "processor"));
    ASSERT_EQ(field(t1->run("detach T1 pause"), "rc"), "0");
    // SIGKILL leaves the processor no chance to tidy up, so T1's paused entry still names a
    // process that no longer exists.
    ASSERT_EQ(::kill(processor, SIGKILL), 0);
    // Without the wait the attach could still meet the dying process.
    ASSERT_TRUE(waitUntil([&] { return !alive(processor); }, 30s));

    std::string lost = t1->run("attach T1");
    EXPECT_EQ(field(lost, "rc"), "12") << lost;
    EXPECT_EQ(field(lost, "reason"), std::to_string(QMGT_RS_PIPE_LOST)) << lost;
    // The failed attach has removed the entry too, and so the next attach starts a new processor
    // instead of looking for the lost one again.
    EXPECT_EQ(field(t1->run("entry T1"), "rc"), "8");

    std::string fresh = t1->run("attach T1");
    ASSERT_EQ(field(fresh, "rc"), "0") << fresh;
    std::string entry = t1->run("entry T1");
    EXPECT_EQ(field(entry, "state"), "1") << entry;
    EXPECT_NE(field(entry, "processor"), std::to_string(processor)) << entry;
    EXPECT_EQ(field(t1->request("T1", QMGT_STATUS, {{"queues", "USERIN"}}), "rc"), "0");
}

}  // namespace
