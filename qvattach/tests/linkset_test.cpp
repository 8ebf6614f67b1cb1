// The link set's Vexline side against a queue manager of the test's own: the
// connect with its start of a stopped manager, the dead-letter queue, depths
// of aliases, triggers and termination messages, dead letters, browsing by
// content and the results of gets, puts and units of work. The local side is
// in linklocal_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qvattach/bzvexcept.h"
#include "qvattach/bzvlinkset.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "testsupport/vexline.h"

namespace {

using zibol::test::slurp;

// The number is searched for between "=" and ">", so a shorter one cannot match inside a longer
// one: 473 gives "=473>", which is not part of "=4731>".
bool logged(const std::string& log, int number) { return log.find("=" + std::to_string(number) + ">") != std::string::npos; }

// The records of a log with a number: header and text lines.
std::string linesOf(const std::string& log, int number) {
    std::istringstream in(log);
    std::string out, l;
    while (std::getline(in, l)) {
        if (l.find("=" + std::to_string(number) + ">") == std::string::npos) continue;
        out += l + "\n";
        // The line after a matching header is taken as its text without a test of its own. A
        // header that ends the log is returned alone, so a record still being written gives a
        // shorter result.
        if (std::getline(in, l)) out += l + "\n";
    }
    return out;
}

// The link sections of profile() also name VR2, which is missing here because SetUp defines it as
// an alias of VR2B.
const char* const kQueues[] = {"REF", "TRIG", "TACT", "DLQ", "ERRQ", "VR1", "VS1", "VR2B", "VS2"};

// SetUp points this at the directory of the running test. The free function profile() reads it, so
// a profile must be built after SetUp has set it.
std::string logDir = "/tmp";

// Builds a profile with a common section and two links; the calls below count links from 0, so L1
// is 0 and L2 is 1. The extra text lands at the end of the common section, before [L1], and must
// end with a newline. An empty errq leaves the QVIAErrQName line out altogether.
std::string profile(const std::string& extra = "", const std::string& errq = "ERRQ") {
    return "[ZVQATTACHMENT]\nZBLUser=OPER1\nZBLPwd=pw1\nQVQMgrName=QM1\nQVRefQName=REF\nQVTrigQName=TRIG\n"
           "QVTActQName=TACT\nScanInterval=30\nLogLevel=4\nZBLName=ZBLNAME\nZVQName=ZVQ\nLogDir=" + logDir + "\n" +
           (errq.empty() ? std::string() : "QVIAErrQName=" + errq + "\n") + extra +
           "[L1]\nZVSendQName=SQ1,SEM1,1,5,3\nZVRcvQName=RQ1,1\nZVRcvQName=RR1,2,Y\nZVWaitQName=WQ1\n"
           "QVSendQName=VS1\nQVRcvQName=VR1\nRmtUser=R1\nConvExitName=CNV\n"
           "[L2]\nZVSendQName=SQ2,SEM2,1,5,3\nZVRcvQName=RQ2,1\nZVWaitQName=WQ2\nQVSendQName=VS2\nQVRcvQName=VR2\n"
           "RmtUser=R2\nConvExitName=CNV\n";
}

class Links : public BzvLinkSet {
public:
    // With NoCheck the tests call Connect or Reconnect themselves and can look at the return code.
    // The four-argument constructor of BzvLinkSet reports a dead-letter queue it cannot open by
    // throwing instead.
    Links(BzvOptionParser& o, int type, void* term) : BzvLinkSet(o, type, static_cast<unsigned long>(getpid()), term, NoCheck{}) {}
};

// Plain Vexline calls of the test through the loaded library.
struct Qv {
    // These pointers are looked up when a Qv is built, and the tests make their link set first. A
    // Qv declared after the link set is also destroyed before it, and both are gone before
    // TearDown cleans up the loaded libraries.
    decltype(&QVCONN) conn = reinterpret_cast<decltype(&QVCONN)>(BZVOS::QVEntry("QVCONN"));
    decltype(&QVOPEN) open = reinterpret_cast<decltype(&QVOPEN)>(BZVOS::QVEntry("QVOPEN"));
    decltype(&QVPUT1) put1 = reinterpret_cast<decltype(&QVPUT1)>(BZVOS::QVEntry("QVPUT1"));
    decltype(&QVGET) get = reinterpret_cast<decltype(&QVGET)>(BZVOS::QVEntry("QVGET"));
    decltype(&QVCLOSE) close = reinterpret_cast<decltype(&QVCLOSE)>(BZVOS::QVEntry("QVCLOSE"));
    decltype(&QVDISC) disc = reinterpret_cast<decltype(&QVDISC)>(BZVOS::QVEntry("QVDISC"));
    // If the connect leaves the handle at this value, the destructor skips the disconnect.
    QVHCONN h = QVHC_UNUSABLE;
    Qv() {
        QVLONG cc, rc;
        conn("QM1", &h, &cc, &rc);
    }
    ~Qv() {
        QVLONG cc, rc;
        if (h != QVHC_UNUSABLE) disc(&h, &cc, &rc);
    }
    static QVOD od(const std::string& q) {
        QVOD d;
        // Object names are 48 bytes, padded with blanks and without a terminator, so q may be at
        // most 48 characters long.
        memset(d.ObjectName, ' ', 48);
        memcpy(d.ObjectName, q.data(), q.size());
        return d;
    }
    // The descriptor is passed by value: whatever the put writes into it stays in the copy, and a
    // caller can use one descriptor with fixed identifiers for several messages. The result is the
    // reason code; the completion code is dropped.
    QVLONG put(const std::string& q, const std::string& body, QVMD md = QVMD{}) {
        QVOD d = od(q);
        QVPMO pmo;
        QVLONG cc, rc;
        put1(h, &d, &md, &pmo, static_cast<QVLONG>(body.size()), body.data(), &cc, &rc);
        return rc;
    }
    // Takes the oldest message of q: its body, "" when there is none.
    bool take(const std::string& q, std::string* body, QVMD* md = nullptr) {
        QVOD d = od(q);
        QVHOBJ o = 0;
        QVLONG cc, rc;
        open(h, &d, QVOO_INPUT_SHARED, &o, &cc, &rc);
        QVMD local;
        QVGMO gmo;
        std::string buf(65536, '\0');
        QVLONG n = 0;
        get(h, o, md ? md : &local, &gmo, 65536, buf.data(), &n, &cc, &rc);
        // Both result codes of the close go into rc, so that cc still holds the completion code of
        // the get for the test on the next line.
        close(h, &o, 0, &rc, &rc);
        // A warning counts as a failure here too, and body then keeps its old value.
        if (cc != QVCC_OK) return false;
        *body = buf.substr(0, static_cast<size_t>(n));
        return true;
    }
};

class AttachmentLinkSet : public zibol::test::InstanceTest {
protected:
    std::string dir, logFile;
    void* term = nullptr;
    std::unique_ptr<BzvLogger> logger;
    std::unique_ptr<BzvLogServer> server;
    std::unique_ptr<zibol::test::QueueManager> qm;
    std::unique_ptr<BzvOptionParser> options;
    std::vector<BzvOptionEntry> table;

    void SetUp() override {
        dir = inst.root() + "/qvls";
        logDir = dir;
        std::filesystem::create_directories(dir);
        // The server gets a profile of its own, apart from the P.ATN that parse() rewrites during
        // a test. Its base name is also that of the log file, SERVER.LOG, which log() reads.
        std::ofstream(dir + "/SERVER.ATN") << "[ZVQATTACHMENT]\nLogDir=" << dir << "\n";
        setenv("QRX_EVENTLOG_FILE", (dir + "/events").c_str(), 1);
        setenv("ZBLNLS", (std::string(std::getenv("QRX_PATH")) + "/nls").c_str(), 1);
        std::vector<std::string> defs;
        for (const char* q : kQueues) defs.push_back(std::string("define local ") + q);
        // Link 2 receives through this alias, which lets the depth test tell an alias from its
        // base queue.
        defs.push_back("define alias VR2 VR2B");
        // This names the manager's own dead-letter queue, the one a link set is expected to find
        // when its profile names none.
        defs.push_back("dlq DLQ");
        qm = std::make_unique<zibol::test::QueueManager>("QM1", defs);
        ASSERT_TRUE(qm->running());
        int32_t error = 0;
        term = BZVOS::CreateEvent(3, nullptr, &error);
        logger = std::make_unique<BzvLogger>();
        logger->EventLogInit("ZIBOL", "ZIB1");
        server = std::make_unique<BzvLogServer>(term, logger.get(), (dir + "/SERVER.ATN").c_str());
        ASSERT_TRUE(server->waitReady(3000));
        logFile = dir + "/SERVER.LOG";
    }
    void TearDown() override {
        // The server was built on the termination event and the logger, so it goes before the
        // event is closed. The libraries are cleaned up while the queue manager is still there.
        server.reset();
        BZVOS::CloseEvent(term);
        BZVOS::QVIACleanUpDLLs();
        qm.reset();
    }
    // The log file as far as the server has written it, once it holds number.
    std::string log(int number = 0) {
        std::string text;
        // With number 0 the condition holds at the first read, so the log is returned as it
        // stands. Otherwise the file is read again for up to 10 seconds. A timeout is not reported
        // here: the last text comes back and the caller has to check it.
        zibol::test::waitUntil(
            [&] {
                text = slurp(logFile);
                return number == 0 || logged(text, number);
            },
            std::chrono::seconds(number ? 10 : 0));
        return text;
    }
    BzvOptionParser& parse(const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the profile is complete
        // on disk before the parser opens it. Each call overwrites the profile of the call before.
        std::ofstream(dir + "/P.ATN") << text;
        // Static, so that the argument strings and the pointers to them outlive this call. A new
        // list of arguments may move the strings, which is why argv is cleared and filled again
        // each time.
        static std::vector<std::string> args;
        args = {"qvattch", "-F", dir + "/P.ATN"};
        static std::vector<char*> argv;
        argv.clear();
        for (auto& a : args) argv.push_back(a.data());
        table = BzvOptionTable();
        // The parser holds a pointer to table, which therefore has to be filled first. The parser
        // of an earlier call is destroyed here; tests that parse twice reset their link set before
        // they do.
        options = std::make_unique<BzvOptionParser>(&table, false);
        options->parse(static_cast<int>(argv.size()), argv.data());
        BzvSetLogLevel(4);
        return *options;
    }
    // A child's link set, connected and with its queues open.
    std::unique_ptr<Links> make(int type, const std::string& text) {
        try {
            return std::make_unique<Links>(parse(text), type, term);
        } catch (const BZVQVIA_PrimException& e) {
            // The exception would end the test anyway; the failure added here puts its number and
            // the log into the report first.
            ADD_FAILURE() << "profile refused: " << e.number() << "\n" << log();
            throw;
        }
    }
    std::unique_ptr<Links> open(int type = 2, const std::string& text = profile()) {
        auto l = make(type, text);
        // An ASSERT cannot be used in a function that returns a value, so a failed Reconnect is
        // recorded and the test carries on with the link set.
        EXPECT_EQ(l->Reconnect(), 0) << log();
        return l;
    }
};

TEST_F(AttachmentLinkSet, ServerModeStartsAStoppedManagerOnce) {
    // strqvm of the installation tree, counted on its way.
    const std::string real = std::getenv("QRX_PATH");
    const std::string tree = inst.root() + "/tree";
    std::filesystem::create_directories(tree + "/bin");
    std::ofstream(tree + "/bin/strqvm") << "#!/bin/sh\necho \"$@\" >> " << dir << "/starts\nexec " << real
                                        << "/bin/strqvm \"$@\"\n";
    // A file written through a stream has no execute permission, so the script could not be run
    // without this.
    chmod((tree + "/bin/strqvm").c_str(), 0755);
    ASSERT_TRUE(qm->stop());
    auto l = make(1, profile());
    setenv("QRX_PATH", tree.c_str(), 1);
    const int rc = l->Connect();
    setenv("QRX_PATH", real.c_str(), 1);
    EXPECT_EQ(rc, 0);
    const std::string text = log(4732);
    // The record of the refused connect carries reason 2059, the one that leads to the start.
    EXPECT_NE(linesOf(text, 4731).find("2059"), std::string::npos) << text;
    EXPECT_TRUE(logged(text, 4797));
    EXPECT_TRUE(logged(text, 4732));
    // Exactly one line means one start, with the manager's name as the sole argument.
    EXPECT_EQ(slurp(dir + "/starts"), "QM1\n");
    l.reset();

    // The client library never starts a manager.
    ASSERT_TRUE(qm->stop());
    l = make(1, profile("QVClient=Y\n"));
    EXPECT_EQ(l->Connect(), 1);
    const std::string client = log(4731);
    // The log still holds the records of the first half, so the absence of a new 4797 record shows
    // as an unchanged length.
    EXPECT_EQ(linesOf(client, 4797).size(), linesOf(text, 4797).size());
    EXPECT_EQ(slurp(dir + "/starts"), "QM1\n");
}

TEST_F(AttachmentLinkSet, ClientModeLearnsTheManagersName) {
    // The 14 characters of "QVQMgrName=QM1" are replaced. The position comes from a profile
    // without the extra line, which is valid because the extra text stands after the manager's
    // name and does not shift it.
    auto l = std::make_unique<Links>(parse(std::string(profile("QVClient=Y\n")).replace(
                                         profile().find("QVQMgrName=QM1"), 14, "QVQMgrName=*QM")),
                                     2, term);
    ASSERT_EQ(l->Connect(), 0) << log();
    // The profile gives "*QM"; after the connect the link set holds the real name, QM1.
    EXPECT_EQ(l->queueManager(), "QM1");
    const std::string text = log(4825);
    EXPECT_NE(linesOf(text, 4825).find("*QM"), std::string::npos) << linesOf(text, 4825);
}

TEST_F(AttachmentLinkSet, DeadLetterQueueOfTheManagerOrOfTheProfile) {
    // The second argument leaves QVIAErrQName out, so the name expected below has to come from the
    // manager, where SetUp set DLQ.
    auto l = make(2, profile("", ""));
    ASSERT_EQ(l->Connect(), 0);
    EXPECT_EQ(l->text(BZV_ROW_COMMON, BZV_ITEM_QVIAERRQNAME), "DLQ");
    std::string text = log(4738);
    EXPECT_TRUE(logged(text, 4735) && logged(text, 4738)) << text;
    l.reset();
    l = make(2, profile());
    ASSERT_EQ(l->Connect(), 0);
    EXPECT_EQ(l->text(BZV_ROW_COMMON, BZV_ITEM_QVIAERRQNAME), "ERRQ");
    text = log(4842);
    EXPECT_TRUE(logged(text, 4842));
    EXPECT_EQ(linesOf(text, 4735).size(), linesOf(log(4738), 4735).size());
    l.reset();
    // A dead-letter queue that cannot be opened stops the construction.
    BzvOptionParser& o = parse(profile("", "NOSUCHQ"));
    bool thrown = false;
    try {
        // This constructor opens the queues itself, unlike the one used by Links, so the unknown
        // queue shows up as an exception and not as a return code.
        BzvLinkSet full(o, 2, static_cast<unsigned long>(getpid()), term);
    } catch (const BZVQVIA_PrimException&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(logged(log(4796), 4796));
}

TEST_F(AttachmentLinkSet, DepthOfAnAliasIsItsBaseQueues) {
    auto l = open();
    Qv qv;
    // The messages go to the base queue, while link 1 knows just the alias VR2. A depth of 3
    // therefore proves that the alias was resolved; link 0 reads VR1, which stays at 0.
    for (int i = 0; i < 3; ++i) qv.put("VR2B", "m");
    // Starts at -1 so that a call that leaves the value alone cannot pass for an empty queue.
    int32_t depth = -1;
    ASSERT_EQ(l->QueueDepth(1, BZV_Q_RECEIVE, BZV_NO_SENDQ, &depth), 0);
    EXPECT_EQ(depth, 3);
    EXPECT_TRUE(logged(log(4806), 4806));
    ASSERT_EQ(l->QueueDepth(0, BZV_Q_RECEIVE, BZV_NO_SENDQ, &depth), 0);
    EXPECT_EQ(depth, 0);
    // A queue the section does not have.
    EXPECT_EQ(l->QueueDepth(BZV_ROW_COMMON, BZV_Q_RECEIVE, BZV_NO_SENDQ, &depth), 1);
    EXPECT_TRUE(logged(log(4724), 4724));
}

TEST_F(AttachmentLinkSet, TriggerMessagesAndTheirReader) {
    auto l = open();
    ASSERT_EQ(l->PutTriggers("VR1", 5), 0);
    Qv qv;
    for (int i = 0; i < 5; ++i) {
        std::string body;
        QVMD md;
        ASSERT_TRUE(qv.take("TRIG", &body, &md)) << i;
        // 684 bytes is a whole trigger message; the cut one further down is one byte short of it,
        // at 683.
        ASSERT_EQ(body.size(), 684u);
        EXPECT_EQ(std::string(md.Format, 8), QVFMT_TRIGGER);
        const QVTM* tm = reinterpret_cast<const QVTM*>(body.data());
        EXPECT_EQ(std::string(tm->StrucId, 4), "TM  ");
        EXPECT_EQ(std::string(tm->QName, 3), "VR1");
        // Comparing the blank after the name as well shows that the field holds this name and not
        // a longer one that starts the same.
        EXPECT_EQ(std::string(tm->ProcessName, 8), "QVATTCH ");
        EXPECT_EQ(tm->ApplType, 11);
        EXPECT_EQ(std::string(tm->ApplId, 8), "ZBLNAME ");
    }
    std::string none;
    // Five triggers were asked for and five were taken, so a sixth would be one too many.
    EXPECT_FALSE(qv.take("TRIG", &none));

    // A trigger of link 2, one for a queue of no link, another message, a cut
    // trigger, then the termination message.
    QVTM tm;
    memset(tm.QName, ' ', 48);
    memcpy(tm.QName, "VR2", 3);
    QVMD trig;
    memcpy(trig.Format, QVFMT_TRIGGER, 8);
    qv.put("TRIG", std::string(reinterpret_cast<const char*>(&tm), sizeof tm), trig);
    // The new name has the same three characters' length as VR2, so nothing of the old one is left
    // in the blank-padded field.
    memcpy(tm.QName, "XYZ", 3);
    qv.put("TRIG", std::string(reinterpret_cast<const char*>(&tm), sizeof tm), trig);
    qv.put("TRIG", "hello");
    qv.put("TRIG", std::string(reinterpret_cast<const char*>(&tm), 683), trig);
    QVMD end;
    memcpy(end.Format, "TERMQVIA", 8);
    qv.put("TRIG", "ZBLNAME", end);

    int link = -1;
    EXPECT_EQ(l->TriggerGet(&link), 0);
    // VR2 is the receive queue of section L2, which has index 1.
    EXPECT_EQ(link, 1);
    EXPECT_EQ(l->TriggerGet(&link), 1);
    EXPECT_EQ(link, BZV_TRIGGER_NO_LINK);
    // This one call passes over two messages, "hello" and the cut trigger, dead-letters both and
    // ends at the termination message.
    EXPECT_EQ(l->TriggerGet(&link), BZV_RC_EMPTY);
    std::vector<int32_t> reasons;
    std::string body;
    QVMD md;
    // The descriptor is reset before each take, so nothing of the last message goes into the next
    // get.
    while (qv.take("DLQ", &body, &(md = QVMD{}))) {
        ASSERT_GE(body.size(), sizeof(QVDLH));
        const QVDLH* h = reinterpret_cast<const QVDLH*>(body.data());
        reasons.push_back(h->Reason);
        EXPECT_EQ(std::string(h->DestQName, 5), "TRIG ");
    }
    // The profile's QVIAErrQName is the attachment's dead-letter queue.
    while (qv.take("ERRQ", &body, &(md = QVMD{}))) {
        const QVDLH* h = reinterpret_cast<const QVDLH*>(body.data());
        reasons.push_back(h->Reason);
        EXPECT_EQ(std::string(h->DestQName, 5), "TRIG ");
    }
    // Reason 12 belongs to the trigger for XYZ, a queue of no link, and 11 to "hello" and the cut
    // trigger, in the order they were read. The good trigger and the termination message leave no
    // dead letter.
    EXPECT_EQ(reasons, (std::vector<int32_t>{12, 11, 11})) << log();
}

TEST_F(AttachmentLinkSet, TriggerWaitEndsOnlyOnTermination) {
    auto l = open();
    Qv qv;
    qv.put("TRIG", "not a trigger");
    // The wait returns 0 for any arrival that is not a termination, even a message that is no
    // trigger.
    EXPECT_EQ(l->TriggerWait(100), 0);
    // The message is still there, for TriggerGet to dead-letter.
    int32_t depth = -1;
    ASSERT_EQ(l->QueueDepth(BZV_ROW_COMMON, BZV_Q_INITIATION, BZV_NO_SENDQ, &depth), 0);
    EXPECT_EQ(depth, 1);
    int link = 0;
    // The message is moved to the dead-letter queue and the call reads on; the queue is then
    // empty, which is the result.
    EXPECT_EQ(l->TriggerGet(&link), BZV_RC_EMPTY);
    ASSERT_EQ(l->PutTriggers("VR1", 1), 0);
    EXPECT_EQ(l->TriggerWait(100), 0);
    EXPECT_EQ(l->TriggerGet(&link), 0);
    EXPECT_EQ(link, 0);
    // The trigger was taken by TriggerGet, so this wait runs out on an empty queue.
    EXPECT_EQ(l->TriggerWait(50), BZV_RC_EMPTY);
    ASSERT_EQ(l->PutTermination(1, "ZBLNAME", "QVIA-MSG"), 0);
    // Here 1 stands for the termination message, against 0 for other messages and BZV_RC_EMPTY for
    // none.
    EXPECT_EQ(l->TriggerWait(100), 1);
}

TEST_F(AttachmentLinkSet, DeadLetterRecord) {
    auto l = open();
    BzvMessage m(&l->logger(), "ZBLNAME");
    m.setCurrent(BZV_BUF_DATA);
    memcpy(m.md(0).Format, "CNV     ", 8);
    // Encoding 273 and character set 500 differ from the 546 and 0 expected in the dead letter's
    // own descriptor, so the checks can tell the two sets of values apart.
    m.md(0).Encoding = 273;
    m.md(0).CodedCharSetId = 500;
    memcpy(m.md(0).PutDate, "20261219", 8);
    memcpy(m.md(0).PutTime, "11223344", 8);
    memcpy(m.buffer(0).data, "payload", 7);
    m.buffer(0).length = 7;
    // Put outside a unit of work, the record is visible to the test's own connection without a
    // Syncpoint.
    ASSERT_EQ(l->DeadLetter(m, "VR1", 9, QVPMO_NO_SYNCPOINT), 0);
    Qv qv;
    std::string body;
    QVMD md;
    ASSERT_TRUE(qv.take("ERRQ", &body, &md));
    // The descriptor now describes the header in front of the data; the format, encoding and
    // character set of the original message move into that header.
    EXPECT_EQ(std::string(md.Format, 8), "QVDEAD  ");
    EXPECT_EQ(md.Encoding, 546);
    EXPECT_EQ(md.CodedCharSetId, 0);
    EXPECT_EQ(md.Persistence, 1);
    // The header takes 172 bytes and the 7 bytes of "payload" follow it unchanged, 179 in all.
    ASSERT_EQ(body.size(), 172u + 7);
    const QVDLH* h = reinterpret_cast<const QVDLH*>(body.data());
    EXPECT_EQ(std::string(h->StrucId, 4), "DLH ");
    EXPECT_EQ(h->Version, 1);
    EXPECT_EQ(h->Reason, 9);
    EXPECT_EQ(std::string(h->DestQName, 4), "VR1 ");
    EXPECT_EQ(std::string(h->DestQMgrName, 4), "QM1 ");
    EXPECT_EQ(h->Encoding, 273);
    EXPECT_EQ(h->CodedCharSetId, 500);
    EXPECT_EQ(std::string(h->Format, 8), "CNV     ");
    EXPECT_EQ(h->PutApplType, 11);
    EXPECT_EQ(std::string(h->PutApplName, 8), "QVATTCH ");
    EXPECT_EQ(std::string(h->PutDate, 8), "20261219");
    EXPECT_EQ(std::string(h->PutTime, 8), "11223344");
    EXPECT_EQ(body.substr(172), "payload");
}

TEST_F(AttachmentLinkSet, BrowseMatchTakesOnlyThisInstancesRecord) {
    auto l = open();
    Qv qv;
    // The records are zero-filled, with an 8-byte prefix and the instance name at offset 8: 8 + 5
    // bytes for OTHER, 8 + 7 for ZBLNAME.
    std::string other(196, '\0'), mine(196, '\0');
    memcpy(other.data(), "REF V1.0OTHER", 13);
    memcpy(mine.data(), "REF V1.0ZBLNAME", 15);
    QVMD md;
    memcpy(md.CorrelId, "C1", 2);
    // The other instance's record goes in first and with the same correlation identifier, so a
    // search by identifier alone would return the wrong one.
    qv.put("REF", other, md);
    qv.put("REF", mine, md);
    BzvMessage m(&l->logger(), "ZBLNAME");
    m.setCurrent(BZV_BUF_REF);
    unsigned char correl[24] = {'C', '1'};
    ASSERT_EQ(l->BrowseMatch(BZV_ROW_COMMON, BZV_Q_REFERENCE, QVGMO_BROWSE_FIRST, nullptr, correl, "ZBLNAME",
                             BZV_TEST_INSTANCE, m),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.buffer(BZV_BUF_REF).data) + 8, 7), "ZBLNAME");
    ASSERT_EQ(l->Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, m), 0);
    int32_t depth = -1;
    l->QueueDepth(BZV_ROW_COMMON, BZV_Q_REFERENCE, BZV_NO_SENDQ, &depth);
    // One of the two records is left after the commit; the next search shows that it is not this
    // instance's.
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(l->BrowseMatch(BZV_ROW_COMMON, BZV_Q_REFERENCE, QVGMO_BROWSE_FIRST, nullptr, correl, "ZBLNAME",
                             BZV_TEST_INSTANCE, m),
              BZV_RC_EMPTY);
    unsigned char otherCorrel[24] = {'C', '2'};
    EXPECT_EQ(l->BrowseMatch(BZV_ROW_COMMON, BZV_Q_REFERENCE, QVGMO_BROWSE_FIRST, nullptr, otherCorrel, "",
                             BZV_TEST_INSTANCE, m),
              BZV_RC_EMPTY);
}

// Another instance's record with the same identifiers, first in the queue:
// it is given back untouched and this instance's record is the one taken.
TEST_F(AttachmentLinkSet, TakeMatchGivesBackAnotherInstancesRecordAndTakesOwn) {
    auto l = open();
    Qv qv;
    std::string other(136, '\0'), mine(136, '\0');
    memcpy(other.data(), "TACTV1.0OTHER", 13);
    memcpy(mine.data(), "TACTV1.0ZBLNAME", 15);
    QVMD md;
    memcpy(md.MsgId, "MRN0001", 7);
    memcpy(md.CorrelId, "IN", 2);
    qv.put("TACT", other, md);
    qv.put("TACT", mine, md);
    BzvMessage m(&l->logger(), "ZBLNAME");
    m.setCurrent(BZV_BUF_TACT);
    const unsigned char mid[24] = {'M', 'R', 'N', '0', '0', '0', '1'}, cid[24] = {'I', 'N'};
    // Both identifiers fit both records, so the instance name in the body decides.
    ASSERT_EQ(l->TakeMatch(BZV_ROW_COMMON, BZV_Q_TRANSACTION, mid, cid, "ZBLNAME", BZV_TEST_INSTANCE, m), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.buffer(BZV_BUF_TACT).data) + 8, 7), "ZBLNAME");
    ASSERT_EQ(l->Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, m), 0);
    // The other instance's record still matches by its identifiers, but the name test rejects it,
    // so the result is the same as for an empty queue.
    EXPECT_EQ(l->TakeMatch(BZV_ROW_COMMON, BZV_Q_TRANSACTION, mid, cid, "ZBLNAME", BZV_TEST_INSTANCE, m), BZV_RC_EMPTY);
    const unsigned char otherMid[24] = {'M', 'R', 'N', '0', '0', '0', '2'};
    EXPECT_EQ(l->TakeMatch(BZV_ROW_COMMON, BZV_Q_TRANSACTION, otherMid, cid, "", BZV_TEST_INSTANCE, m), BZV_RC_EMPTY);
    std::string left;
    // The test reads over a connection of its own, so finding the record here shows that it is
    // back in the queue and not held in the link set's unit of work.
    ASSERT_TRUE(qv.take("TACT", &left));
    EXPECT_EQ(left.substr(8, 5), "OTHER");
    EXPECT_FALSE(qv.take("TACT", &left));
}

TEST_F(AttachmentLinkSet, ResultsOfGetsPutsAndUnitsOfWork) {
    auto l = open();
    BzvMessage m(&l->logger(), "ZBLNAME");
    m.setCurrent(BZV_BUF_DATA);
    EXPECT_EQ(l->Get(0, BZV_Q_RECEIVE, QVGMO_SYNCPOINT, m), BZV_RC_EMPTY);
    EXPECT_TRUE(logged(log(4745), 4745));
    // A message longer than the data buffer is taken cut, as a warning.
    Qv qv;
    qv.put("VR1", std::string(BZV_DATA_CAPACITY + 10, 'x'));
    EXPECT_EQ(l->Get(0, BZV_Q_RECEIVE, QVGMO_SYNCPOINT, m), BZV_RC_TRUNCATED);
    // The length is that of the part kept in the buffer, not the 10 bytes more that the message
    // had.
    EXPECT_EQ(m.buffer(0).length, BZV_DATA_CAPACITY);
    EXPECT_EQ(l->Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, m), 0);
    // Flags outside the known bits are refused.
    EXPECT_EQ(l->Syncpoint(BZV_SP_COMMIT | 0x04, m), 1);
    EXPECT_EQ(l->Syncpoint(0x100, m), 1);
    EXPECT_TRUE(logged(log(4763), 4763));
    // A quiescing manager ends gets and puts with 501.
    ASSERT_EQ(qm->admin("quiesce").substr(0, 2), "OK");
    // VR1 is empty by now, yet the result is not BZV_RC_EMPTY: the quiescing manager takes
    // precedence.
    EXPECT_EQ(l->Get(0, BZV_Q_RECEIVE, QVGMO_SYNCPOINT, m), BZV_RC_QUIESCING);
    memcpy(m.buffer(0).data, "x", 1);
    m.buffer(0).length = 1;
    EXPECT_EQ(l->Put(0, BZV_Q_SEND, 0, m, QVPMO_SYNCPOINT), BZV_RC_QUIESCING);
}

TEST_F(AttachmentLinkSet, CommitAfterTheManagerWasKilled) {
    auto l = open();
    BzvMessage m(&l->logger(), "ZBLNAME");
    m.setCurrent(BZV_BUF_DATA);
    memcpy(m.buffer(0).data, "x", 1);
    m.buffer(0).length = 1;
    // The put stays in an open unit of work, so the commit below has something to lose when the
    // manager is killed.
    ASSERT_EQ(l->Put(0, BZV_Q_SEND, 0, m, QVPMO_SYNCPOINT), 0);
    ASSERT_TRUE(qm->kill());
    // A manager that is gone gives the same result as one that is quiescing, so a caller cannot
    // tell them apart by this code.
    EXPECT_EQ(l->Syncpoint(BZV_SP_VEXLINE | BZV_SP_COMMIT, m), BZV_RC_QUIESCING);
}

TEST_F(AttachmentLinkSet, OldTerminationMessagesAreRemoved) {
    auto l = open(1);
    Qv qv;
    QVMD end;
    memcpy(end.Format, "TERMQVIA", 8);
    // The old messages carry both the termination format and this identifier, the same text that
    // the wait test passes to PutTermination. Two of them are put to show that removal does not
    // stop after the first.
    memcpy(end.MsgId, "QVIA-MSG", 8);
    qv.put("TRIG", "old", end);
    qv.put("TRIG", "old", end);
    qv.put("TRIG", "keep");
    l->RemoveTerminationMessages();
    std::string body;
    ASSERT_TRUE(qv.take("TRIG", &body));
    // The ordinary message has neither mark and stood behind the two others; it has to survive the
    // removal.
    EXPECT_EQ(body, "keep");
    EXPECT_FALSE(qv.take("TRIG", &body));
}

}  // namespace
