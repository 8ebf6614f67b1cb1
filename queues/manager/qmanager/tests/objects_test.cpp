// The inter-process objects between processes of one instance: the running
// test against a server holding "Q_Sem_Name_Run", the release of a semaphore
// by a process that did not take it, the supervisor queue's command records,
// the requesters' pipes and the names of their objects.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "osfacet/msgqueue.h"
#include "probe.h"
#include "qmanager/qmgtbuf.h"
#include "qmanager/qobjects.h"

using namespace qtest;

namespace {

// The fixture starts no daemon: each test does so itself before its first connected(), because one
// of them needs a daemon that fails its first look-ups.
class QueueObjects : public zibol::test::InstanceTest {
protected:
    // Probe answers carry their command's word first.
    static std::string ok(const std::string& cmd) { return cmd.substr(0, cmd.find(' ')) + " rc=0"; }

    // A probe connected to the daemon.
    std::unique_ptr<Probe> connected() {
        // A fatal assertion can only stand in a function returning void, so a failed open is
        // recorded here and the probe is handed back all the same.
        auto p = std::make_unique<Probe>();
        EXPECT_EQ(p->run("open"), "open rc=0");
        return p;
    }

    static std::string repeated(const std::string& text, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += text;
        return out;
    }

    // Gives the hex text of n bytes that count up from seed and wrap after ff. pattern(9, 200)
    // runs from 09 to d0, since 9 + 199 is 208.
    static std::string pattern(int seed, size_t n) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(seed + i);
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
};

}  // namespace

TEST_F(QueueObjects, RunningTestFollowsTheHolderOfTheRunSemaphore) {
    auto daemon = startDaemon();
    auto server = connected();
    auto client = connected();
    EXPECT_EQ(server->run("create-sem Q_Sem_Name_Run"), "create-sem rc=0");
    EXPECT_EQ(server->run("request 0"), "request rc=0");

    // For notrun, 0 means that the unit is taken and 12 that no server holds it. The server's own
    // request with no waiting time must still end in 121 afterwards, which shows that the client's
    // test did not free the unit.
    EXPECT_EQ(client->run("notrun"), "notrun rc=0");
    EXPECT_EQ(server->run("request 0"), "request rc=121") << "the test leaves the unit with the server";

    EXPECT_EQ(server->run("clear"), "clear rc=0");
    // With the unit free, the client's test can take it, which is how it learns that nobody holds
    // it. It has to give the unit back, or the server's next request would end in 121 and a server
    // starting up would find its own semaphore blocked.
    EXPECT_EQ(client->run("notrun"), "notrun rc=12");
    EXPECT_NE(qmgtTrace(inst).find("supervisor sem /qmgt/Q_Sem_Name_Run(Q_SEM_NAME_RUN) is not blocked -> Qmgt "
                                   "server is not running ?!"),
              std::string::npos)
        << qmgtTrace(inst);
    EXPECT_EQ(server->run("request 0"), "request rc=0") << "the test gave the unit back";

    EXPECT_EQ(server->run("close-sem"), "close-sem rc=0");
    // quit() waits for the process to end, so the next test runs when no server is left. The
    // answer is 12 as before, but the trace now says "not found" instead of "is not blocked".
    ASSERT_TRUE(server->quit());
    EXPECT_EQ(client->run("notrun"), "notrun rc=12");
    EXPECT_NE(qmgtTrace(inst).find("supervisor sem /qmgt/Q_Sem_Name_Run (Q_SEM_NAME_RUN) not found -> Qmgt server "
                                   "is not running ?!"),
              std::string::npos)
        << qmgtTrace(inst);
    // Retries that fail for the same cause trace it once.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(client->run("notrun"), "notrun rc=12");
    // Six tests in a row have failed for the missing semaphore by now, the one before the loop and
    // the five in it. The trace is read once and searched from one past each hit, so a second line
    // would be counted.
    const std::string trace = qmgtTrace(inst);
    size_t notFound = 0;
    for (size_t at = trace.find("(Q_SEM_NAME_RUN) not found"); at != std::string::npos;
         at = trace.find("(Q_SEM_NAME_RUN) not found", at + 1))
        ++notFound;
    EXPECT_EQ(notFound, 1u) << trace;
    EXPECT_TRUE(client->quit());

    // The client resolved the alias once, for opening.
    std::string out = daemon.output();
    // Flags 3 mark the creator's look-up and flags 0 that of a process opening the object. The
    // client ran notrun eight times, so a single line with flags 0 shows that it kept the resolved
    // name, even after the semaphore had gone.
    EXPECT_NE(out.find("REGR alias=Q_Sem_Name_Run appendix= regflags=3\n"), std::string::npos) << out;
    size_t open = out.find("REGR alias=Q_Sem_Name_Run appendix= regflags=0\n");
    ASSERT_NE(open, std::string::npos) << out;
    EXPECT_EQ(out.find("REGR alias=Q_Sem_Name_Run appendix= regflags=0", open + 1), std::string::npos)
        << "the client resolved the alias once: " << out;
}

TEST_F(QueueObjects, FailedNameLookUpIsTracedAndAskedAgainAtTheNextTest) {
    // The daemon fails the first two look-ups of this alias, whoever asks. The client's test uses
    // up the first and the server's first create-sem the second, so the order of the calls below
    // decides which of them fails.
    auto daemon = startDaemon("Q_Sem_Name_Run:2");
    auto client = connected();
    auto server = connected();

    EXPECT_EQ(client->run("notrun"), "notrun rc=12");
    EXPECT_NE(qmgtTrace(inst).find("error getting name for alias Q_Sem_Name_Run"), std::string::npos);
    EXPECT_NE(qmgtTrace(inst).find("supervisor sem     (Q_SEM_NAME_RUN) not found"), std::string::npos)
        << qmgtTrace(inst);  // the name buffer stays three blanks

    // A look-up that fails for a semaphore function: 8, with the catalogue's text.
    EXPECT_EQ(server->run("create-sem Q_Sem_Name_Run"), "create-sem rc=8");
    EXPECT_NE(baseTrace(inst).find("QRX4023E: The daemon gave no object name for the alias Q_Sem_Name_Run."),
              std::string::npos)
        << baseTrace(inst);

    EXPECT_EQ(server->run("create-sem Q_Sem_Name_Run"), "create-sem rc=0");
    EXPECT_EQ(server->run("request 0"), "request rc=0");
    // The client's only earlier look-up failed. An answer of 0 therefore needs a new look-up, so a
    // failed name must not be kept the way a resolved one is.
    EXPECT_EQ(client->run("notrun"), "notrun rc=0");
}

TEST_F(QueueObjects, AUnitTakenByOneProcessIsGivenBackByAnother) {
    auto daemon = startDaemon();
    auto a = connected();
    auto b = connected();
    EXPECT_EQ(a->run("create-sem /qmgt/attach001"), "create-sem rc=0");
    EXPECT_EQ(a->run("request 0"), "request rc=0");
    // The semaphore has no owner: a second request by the same process is refused like anyone
    // else's, and below another process may clear it.
    EXPECT_EQ(a->run("request 0"), "request rc=121") << "the unit is taken, also for its taker";

    EXPECT_EQ(b->run("open-sem /qmgt/attach001"), "open-sem rc=0");
    EXPECT_EQ(b->run("clear"), "clear rc=0");
    EXPECT_EQ(a->run("request 0"), "request rc=0");
    EXPECT_EQ(b->run("clear"), "clear rc=0");
    // Clearing sets the unit free and does not count. After two clears in a row the first request
    // succeeds and the second ends in 121; a counting semaphore would let both through.
    EXPECT_EQ(b->run("clear"), "clear rc=0") << "clearing a free unit is no failure";
    EXPECT_EQ(a->run("request 0"), "request rc=0");
    EXPECT_EQ(a->run("request 0"), "request rc=121") << "one unit, however often it was cleared";

    EXPECT_EQ(b->run("close-sem"), "close-sem rc=0");
    EXPECT_EQ(b->run("close-sem"), "close-sem rc=6") << "no handle any more";
    EXPECT_EQ(b->run("open-sem /qmgt/none"), "open-sem rc=187");
    // The failed open left the probe without a handle, so the request ends in 6, like the second
    // close, and not in the 121 of a taken unit.
    EXPECT_EQ(b->run("request 0"), "request rc=6");
}

TEST_F(QueueObjects, SupervisorCommandTravelsAsType77WithLengthField204) {
    auto daemon = startDaemon();
    auto supervisor = connected();
    auto client = connected();
    EXPECT_EQ(supervisor->run("create-queue Q_Name"), "create-queue rc=0");
    EXPECT_EQ(client->run("open-queue Q_Name"), "open-queue rc=0");
    // The arguments are the message type, the number of command bytes and the value of the first
    // byte, which then counts up. Starting at 1 and at 9 tells the two messages apart.
    EXPECT_EQ(client->run("write-cmd 77 200 1"), "write-cmd rc=0");
    EXPECT_EQ(client->run("write-cmd 77 200 9"), "write-cmd rc=0");

    // The first message as it lies in the queue.
    QRXOSMessageQueue raw;
    // The queue is opened by its resolved name, without asking the daemon, so the bytes can be
    // seen before any reading code of the queue manager has touched them.
    ASSERT_EQ(raw.msgget("/qmgt/Q_Name", 0, nullptr), 0);
    unsigned char data[300] = {};
    long type = QMGT_SUP_MSG_TYPE;
    // The length field counts itself: 4 bytes and 200 of command make 204. Receiving takes the
    // first message off the queue, which is why the supervisor's read-cmd below gets the one that
    // starts at 9.
    ASSERT_EQ(raw.msgrcv(data, sizeof data, type, 0, 5000), 204);
    EXPECT_EQ(type, 77);
    int32_t lengthField = 0;
    std::memcpy(&lengthField, data, 4);
    EXPECT_EQ(lengthField, 204);
    // The fatal form stops at the first wrong byte instead of reporting up to 200 of them.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(data[4 + i], static_cast<unsigned char>(1 + i)) << i;

    EXPECT_EQ(supervisor->run("read-cmd"), "read-cmd rc=0 length=204 guards=intact data=" + pattern(9, 200));
    EXPECT_EQ(client->run("write-cmd 77 201 1"), "write-cmd rc=8") << "no command is longer than 200 bytes";
}

TEST_F(QueueObjects, CommandReadTrustsNeitherTheLengthFieldNorTheMessageSize) {
    auto daemon = startDaemon();
    auto supervisor = connected();
    EXPECT_EQ(supervisor->run("create-queue Q_Name"), "create-queue rc=0");
    QRXOSMessageQueue raw;
    ASSERT_EQ(raw.msgget("/qmgt/Q_Name", 0, nullptr), 0);

    // A length field far beyond what arrived: only the bytes that came are copied.
    unsigned char data[1000];
    std::memset(data, 0x41, sizeof data);
    // The message has 100 bytes, 4 of length field and 96 of command, while the field claims 5000.
    // The reader hands on the claimed length as it came but copies 96 bytes, and the other 104 of
    // the 200-byte command are zero.
    int32_t lying = 5000;
    std::memcpy(data, &lying, 4);
    ASSERT_EQ(raw.msgsnd(77, data, 100, 0), 0);
    EXPECT_EQ(supervisor->run("read-cmd"),
              "read-cmd rc=0 length=5000 guards=intact data=" + repeated("41", 96) + repeated("00", 104));

    // A message longer than any command is taken off; the next one is read.
    int32_t honest = 1000;
    std::memcpy(data, &honest, 4);
    ASSERT_EQ(raw.msgsnd(77, data, sizeof data, 0), 0);
    int32_t exact = 204;
    std::memcpy(data, &exact, 4);
    // The fill changes from 0x41 to 0x42, so the answer shows which message was read. One read-cmd
    // has to pass over the long message and return this one: dropping a command is traced but does
    // not fail the read.
    std::memset(data + 4, 0x42, 200);
    ASSERT_EQ(raw.msgsnd(77, data, 204, 0), 0);
    EXPECT_EQ(supervisor->run("read-cmd"), "read-cmd rc=0 length=204 guards=intact data=" + repeated("42", 200));
    EXPECT_NE(qmgtTrace(inst).find("dropped a command of type 77 and 1000 bytes"), std::string::npos)
        << qmgtTrace(inst);
}

TEST_F(QueueObjects, CreatingAPipeThatExistsFailsWithItsTrace) {
    auto daemon = startDaemon();
    auto a = connected();
    auto b = connected();
    EXPECT_EQ(a->run("create-pipe /qmgt/pipe.001"), "create-pipe rc=0");
    // The two failures leave their marks in different files: a pipe that exists gives 183 in the
    // base trace, a pipe that cannot be opened gives 601 in the queue manager's own trace.
    EXPECT_EQ(b->run("create-pipe /qmgt/pipe.001"), "create-pipe rc=183");
    EXPECT_NE(baseTrace(inst).find("create pipe /qmgt/pipe.001 failed, probably already exists. reas:183"),
              std::string::npos)
        << baseTrace(inst);
    EXPECT_EQ(b->run("open-pipe /qmgt/pipe.002"), "open-pipe rc=601");
    EXPECT_NE(qmgtTrace(inst).find("  601     0     0     q_open_pipe"), std::string::npos) << qmgtTrace(inst);
}

TEST_F(QueueObjects, WholeBufferGoesAsRequestAndComesBackAsReply) {
    auto daemon = startDaemon();
    auto processor = connected();
    auto client = connected();
    EXPECT_EQ(client->run("create-pipe /qmgt/pipe.001"), "create-pipe rc=0");
    EXPECT_EQ(processor->run("open-pipe /qmgt/pipe.001"), "open-pipe rc=0");
    // transact answers only after the processor has replied, so it is started without waiting.
    // With run() the test would stand still here until the time limit, because serve-pipe would
    // not have been sent yet.
    client->start("transact");
    EXPECT_EQ(processor->run("serve-pipe"), "serve-pipe rc=0 length=32790");
    EXPECT_EQ(client->await("transact"), "transact rc=0 length=32790 reply-rc=4 text=same");
    // With the creator gone, the other side's read says so.
    ASSERT_TRUE(client->quit());
    EXPECT_EQ(processor->run("serve-pipe"), "serve-pipe rc=-5 length=-5");
}

TEST_F(QueueObjects, PipeNamesCarryTheAppendixAndAreResolvedForTheCreator) {
    auto daemon = startDaemon();
    auto client = connected();
    // The appendix is the number padded to three digits, so 1 becomes 001 and 999 is the last that
    // fits. 1000 is refused with 12 and empty names before any look-up, as the daemon's output
    // shows at the end.
    EXPECT_EQ(client->run("gen-names 1"),
              "gen-names rc=0 appendix=001 pipe=/qmgt/Q_Pipe_Memory001 sem=/qmgt/Q_Sem_Pipe001");
    EXPECT_EQ(client->run("gen-names 999"),
              "gen-names rc=0 appendix=999 pipe=/qmgt/Q_Pipe_Memory999 sem=/qmgt/Q_Sem_Pipe999");
    EXPECT_EQ(client->run("gen-names 1000"), "gen-names rc=12 appendix= pipe= sem=");
    std::string out = daemon.output();
    for (const char* line : {"REGR alias=Q_Pipe_Memory appendix=001 regflags=3\n",
                             "REGR alias=Q_Sem_Pipe appendix=001 regflags=3\n",
                             "REGR alias=Q_Pipe_Memory appendix=999 regflags=3\n",
                             "REGR alias=Q_Sem_Pipe appendix=999 regflags=3\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("appendix=1000"), std::string::npos) << out;
}

TEST_F(QueueObjects, RequestBlockEventHoldsWaitersWhileSetAndReleasesThemWhenCleared) {
    auto daemon = startDaemon();
    auto server = connected();
    auto client = connected();
    EXPECT_EQ(client->run("open-event Q_Sem_Req_Block"), "open-event rc=187") << "not there before the server";
    EXPECT_EQ(server->run("create-event Q_Sem_Req_Block"), "create-event rc=0");
    EXPECT_EQ(server->run("set-event"), "set-event rc=0");
    EXPECT_EQ(client->run("open-event Q_Sem_Req_Block"), "open-event rc=0");
    // The event works the other way round from the run semaphore: while it is set, waiters are
    // held, and the wait of 50 ms ends in 121.
    EXPECT_EQ(client->run("wait-event 50"), "wait-event rc=121");
    // The wait is twice as long as the 30 seconds await() allows, so the answer 0 can only come
    // from the clearing and not from the wait running out.
    client->start("wait-event 60000");
    EXPECT_EQ(server->run("clear-event"), "clear-event rc=0");
    EXPECT_EQ(client->await("wait-event"), "wait-event rc=0");
    // Passing does not use the event up: it stays cleared, and a second wait succeeds at once.
    EXPECT_EQ(client->run("wait-event 0"), "wait-event rc=0");
    EXPECT_NE(daemon.output().find("REGR alias=Q_Sem_Req_Block appendix= regflags=3\n"), std::string::npos);
}

TEST_F(QueueObjects, PipetableSegmentIsKeptAfterTheFirstMapping) {
    auto daemon = startDaemon();
    auto server = connected();
    auto client = connected();
    // 31968 bytes are 999 entries of 32 bytes. The poke at 31967 therefore touches the last byte
    // of the table and shows that the whole size is mapped.
    EXPECT_EQ(server->run("alloc-seg Q_Shrseg_Tab 31968"), "alloc-seg rc=0");
    EXPECT_EQ(server->run("poke 31967 7"), "poke rc=0 byte=7");
    EXPECT_EQ(server->run("get-seg Q_Shrseg_Tab"), "get-seg rc=0 same") << "the kept record";
    EXPECT_EQ(client->run("alloc-seg Q_Shrseg_Tab 31968"), "alloc-seg rc=-1") << "it exists";
    EXPECT_EQ(client->run("get-seg Q_Shrseg_Tab"), "get-seg rc=0");
    EXPECT_EQ(client->run("peek 31967"), "peek rc=0 byte=7");
    EXPECT_EQ(client->run("peek 0"), "peek rc=0 byte=0") << "created zeroed";
    EXPECT_EQ(client->run("get-seg Q_Shrseg_Tab"), "get-seg rc=0 same");
    EXPECT_EQ(client->run("get-seg QUOR_SM"), "get-seg rc=-1");

    // One look-up per process for the pipetable until the record is forgotten.
    std::string out = daemon.output();
    auto count = [&](const std::string& line) {
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        return n;
    };
    // Flags 3 appear twice, for the server's creation and for the client's attempt that failed
    // because the table exists. Flags 0 appear once, for the client's first get-seg; the calls
    // answered "same" did not ask the daemon.
    EXPECT_EQ(count("REGR alias=Q_Shrseg_Tab appendix= regflags=3\n"), 2u) << out;
    EXPECT_EQ(count("REGR alias=Q_Shrseg_Tab appendix= regflags=0\n"), 1u) << out;
    EXPECT_EQ(client->run("forget-seg"), "forget-seg rc=0");
    // Twelve characters are "get-seg rc=0". The rest is cut off because a new mapping may land at
    // the old address, and then "same" would follow.
    EXPECT_EQ(client->run("get-seg Q_Shrseg_Tab").substr(0, 12), "get-seg rc=0");
    out = daemon.output();
    EXPECT_EQ(count("REGR alias=Q_Shrseg_Tab appendix= regflags=0\n"), 2u) << out;
}

// A client keeps the table mapped; a server that ended must not keep the next
// one from making its own, and the client then finds the new table.
TEST_F(QueueObjects, PipetableOfAnEndedServerGivesWayToTheNextServer) {
    auto daemon = startDaemon();
    auto client = connected();
    {
        auto server = connected();
        EXPECT_EQ(server->run("alloc-seg Q_Shrseg_Tab 31968"), "alloc-seg rc=0");
        EXPECT_EQ(server->run("poke 100 7"), "poke rc=0 byte=7");
        // The client's hold keeps its mapping alive after the server has ended. Creating the table
        // is refused while its server lives, but must succeed afterwards although this mapping
        // still exists.
        EXPECT_EQ(client->run("hold-seg"), "hold-seg rc=0");
        EXPECT_EQ(client->run("get-seg Q_Shrseg_Tab"), "get-seg rc=0");
        EXPECT_EQ(client->run("peek 100"), "peek rc=0 byte=7");
        auto living = connected();
        EXPECT_EQ(living->run("alloc-seg Q_Shrseg_Tab 31968"), "alloc-seg rc=-1") << "its server lives";
        ASSERT_TRUE(server->quit());
    }
    auto next = connected();
    EXPECT_EQ(next->run("alloc-seg Q_Shrseg_Tab 31968"), "alloc-seg rc=0");
    EXPECT_EQ(next->run("poke 100 9"), "poke rc=0 byte=9");
    // Each new mapping asks the daemon for the name (it may land at the old address).
    auto lookUps = [&] {
        const std::string out = daemon.output(), line = "REGR alias=Q_Shrseg_Tab appendix= regflags=0\n";
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        return n;
    };
    // The count is taken after the new server has made its table and covers flags 0 only, so what
    // is added from here on comes from the client's own mappings.
    const size_t before = lookUps();
    EXPECT_EQ(client->run("get-seg Q_Shrseg_Tab").substr(0, 12), "get-seg rc=0");
    EXPECT_EQ(client->run("peek 100"), "peek rc=0 byte=9") << "the new table, not the kept one";
    EXPECT_EQ(client->run("get-seg Q_Shrseg_Tab"), "get-seg rc=0 same");
    EXPECT_EQ(lookUps(), before + 1);
    // The last detach lets the table go: the next use maps it anew.
    EXPECT_EQ(client->run("release-seg"), "release-seg rc=0");
    EXPECT_EQ(client->run("get-seg Q_Shrseg_Tab").substr(0, 12), "get-seg rc=0");
    EXPECT_EQ(client->run("peek 100"), "peek rc=0 byte=9");
    // Two more than before: one for finding the new server's table and one for mapping it again
    // after the release. The get-seg answered "same" in between added none.
    EXPECT_EQ(lookUps(), before + 2);
}

// A buffer goes down a pipe up to its last byte that is not zero, and the
// reader's zeroed rest makes it the writer's whole buffer again, whatever
// the size and wherever that byte lies (also in the middle of a word).
TEST(PipeLength, ThePrefixUpToTheLastNonZeroByteAndTheZeroedRestGiveTheWholeBuffer) {
    // The sizes cover a single byte, both sides of an 8-byte word, an odd size and the full
    // buffer. Positions that fall outside a small buffer are skipped below, such as size - 9 for
    // size 7.
    const long sizes[] = {1, 7, 8, 9, 4789, QMGT_BUFFER_SIZE};
    for (long size : sizes) {
        std::vector<unsigned char> empty(static_cast<size_t>(size), 0);
        EXPECT_EQ(q_pipe_length(empty.data(), size), 1) << size;  // never an empty message
        for (long at : {0L, 1L, 7L, 8L, size / 2, size - 9, size - 8, size - 2, size - 1}) {
            if (at < 0 || at >= size) continue;
            std::vector<unsigned char> sent(static_cast<size_t>(size), 0);
            sent[0] = 'Q';
            sent[static_cast<size_t>(at)] = 0x80;
            const long length = q_pipe_length(sent.data(), size);
            // For size 9 and position 7 the length is 8: eight bytes are copied and the ninth has
            // to be zeroed by the reader. At position 0 the 0x80 replaces the 'Q' and the length
            // is 1.
            EXPECT_EQ(length, std::max(at, 0L) + 1) << size << " " << at;
            // The reader's buffer held an earlier reply everywhere.
            std::vector<unsigned char> read(static_cast<size_t>(size), 0xEE);
            std::memcpy(read.data(), sent.data(), static_cast<size_t>(length));
            q_pipe_zero_rest(read.data(), length, size);
            EXPECT_EQ(read, sent) << size << " " << at;
        }
    }
    // A request of 1 KB of text goes as its fixed part and the text.
    auto buf = std::make_unique<QMGTBUF>();
    buf->request = QMGT_PUT;
    buf->length = 1024;
    std::memset(buf->text, 'A', 1024);
    // The text starts at 4789, so the message has 4789 + 1024 = 5813 bytes instead of 32790.
    EXPECT_EQ(q_pipe_length(buf.get(), QMGT_BUFFER_SIZE), static_cast<long>(offsetof(QMGTBUF, text) + 1024));
}
