// Transfers both ways in a running instance, each driven by a probe process
// with one link set and its transaction: local messages leave as requests or
// datagrams and wait for their replies and reports; Vexline requests and
// datagrams land in the receive queues and are routed on; what cannot be
// delivered goes to the dead-letter queue with its reason; a process ended at
// a named step is followed by one whose Recover finishes the transfer once.
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "qvattach/bzvtransaction.h"
#include "qvlocal.h"

namespace {

using qvlocal::Api;
using qvlocal::f;
using qvlocal::Qv;
using qvlocal::waitUntil;
using namespace std::chrono_literals;

// Copies the four bytes as they lie in memory, which is little-endian order only on a
// little-endian host: there 17 becomes 11 00 00 00 in hex.
std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Uses the effective user, and falls back to the number as text when the user has no passwd entry.
std::string ownUser() {
    const struct passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : std::to_string(geteuid());
}
// Makes s exactly n characters long: a shorter one is filled with blanks, a longer one is cut.
// Fixed-width descriptor fields such as the 12 bytes of UserIdentifier are compared in this form.
std::string padded(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// Starts probe processes and inspects what they leave in the queues, the message table and the
// logs. Type 1 is the parent, which carries local messages to Vexline; type 2 is the child for the
// other direction. Tests that need both at once give the child the name C, so that it has its own
// profile and log.
class AttachmentTransfer : public qvlocal::AttachmentLocalTest {
protected:
    // A probe whose link set is connected, with the transaction of its direction for link 0.
    Api* ready(int type, const std::string& sendQueues, const std::vector<std::string>& env = {},
               const std::string& name = "P") {
        return start(type, profile(sendQueues, name), env, name);
    }
    // A probe on the profile at path, which is named name.
    Api* start(int type, const std::string& path, const std::vector<std::string>& env = {},
               const std::string& name = "P") {
        const std::string command = "start " + std::to_string(type) + " " + path;
        Api* a = nullptr;
        std::string started;
        // The name of a process that was killed (the parent's and the child's
        // stay the same) is attached until queue management has seen it end.
        waitUntil(
            [&] {
                // A failed start is tried again with a new process, so the earlier probe is told
                // to quit first. The final answer is checked after the loop, which also covers a
                // wait that ran out.
                if (a) a->run("quit");
                a = probe(env);
                started = a->run(command);
                return f(started, "rc") == "0";
            },
            30s);
        // EXPECT is used because ASSERT needs a function returning void; after a failure here the
        // test goes on with the probe it got.
        EXPECT_EQ(f(started, "rc"), "0") << started << log(name);
        EXPECT_EQ(f(a->run("reconnect"), "rc"), "0") << log(name);
        EXPECT_EQ(f(a->run("tx"), "rc"), "0");
        return a;
    }
    // The first number of prepare is the link and the second the position of a ZVSendQName line in
    // the profile, counted from 0: with kSendQueues, 1 selects QVSND2. Only the result of process
    // is returned.
    std::string process(Api* a, int sendQueue = 0) {
        a->run("prepare 0 " + std::to_string(sendQueue));
        return f(a->run("process"), "rc");
    }
    // The dead-letter reasons of what the dead-letter queue holds, taken in order.
    std::vector<int32_t> deadLetters(Qv& qv, std::vector<std::string>* destinations = nullptr) {
        std::vector<int32_t> reasons;
        std::string body;
        // Taking removes the messages, so a second call reports only what was dead-lettered since
        // the first.
        while (qv.take("DLQ", &body)) {
            // The header is read in place below, so a body too short to hold it must not get that
            // far.
            if (body.size() < sizeof(QVDLH)) break;
            const QVDLH* h = reinterpret_cast<const QVDLH*>(body.data());
            reasons.push_back(h->Reason);
            if (destinations) {
                // DestQName is a 48-byte field that need not end in a zero byte, hence the bounded
                // length.
                std::string d(h->DestQName, strnlen(h->DestQName, 48));
                // Drops the trailing blanks. For a field of blanks alone find_last_not_of gives
                // npos, npos + 1 wraps to 0, and erase(0) leaves an empty name.
                d.erase(d.find_last_not_of(' ') + 1);
                destinations->push_back(d);
            }
        }
        return reasons;
    }
    // The profile at path with the first from replaced by to.
    static std::string edited(const std::string& path, const std::string& from, const std::string& to) {
        std::string text = apirun::slurp(path);
        const size_t at = text.find(from);
        // When from is missing the test is marked as failed and the file is written back
        // unchanged. Otherwise a profile without the wanted setting could let a test pass for the
        // wrong reason.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        // The temporary stream is closed with this statement, so a probe started on the returned
        // path reads the complete profile.
        std::ofstream(path) << text;
        return path;
    }
    // Waits until the probe's output from offset on holds the lines in this order.
    static bool printed(Api* a, size_t from, const std::vector<std::string>& lines) {
        return waitUntil(
            [&] {
                const std::string out = a->child().output();
                // Steps back one character so that the line break ending the earlier output counts
                // as the one in front of the first wanted line.
                size_t at = from > 0 ? from - 1 : 0;
                for (const std::string& l : lines) {
                    const size_t p = out.find("\n" + l + "\n", at);
                    if (p == std::string::npos) return false;
                    // Leaves at on the line break that ended this match, so it can also open the
                    // next one. In "\nAB\nCD\n" the line AB is found at 0, at becomes 0 + 2 + 1 =
                    // 3, and CD is found from there. Other lines may stand between the wanted
                    // ones.
                    at = p + l.size() + 1;
                }
                return true;
            },
            10s);
    }
    // Reads an identifier up to its first zero byte, or all n bytes if it has none, so shorter
    // identifiers can be compared as plain text.
    std::string id(const unsigned char* p, size_t n = 24) {
        return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
    }
};

// Position 0 is QVSND1 and position 1 is QVSND2. The third value makes the difference the tests
// rely on: with 4 a message leaves as a request and waits for a reply, with 0 it leaves as a
// datagram and does not wait.
const char* const kSendQueues = "ZVSendQName=QVSND1,QVSEM1,4,5\nZVSendQName=QVSND2,QVSEM2,0,5\n";

TEST_F(AttachmentTransfer, ARequestWaitsForItsReplyWhichRoutesItOn) {
    Api* parent = ready(1, kSendQueues);
    // The reference number returned here is the thread through the test: it becomes the MsgId of
    // the request, the key for reading the row, and the CorrelId by which the reply finds the
    // message.
    const std::string mrn = putLocal("QVSND1", "hello vexline", "SENDOK");
    ASSERT_EQ(process(parent), "0") << log();
    Qv qv;
    std::string body;
    QVMD md;
    ASSERT_TRUE(qv.take("VS1", &body, &md));
    EXPECT_EQ(md.MsgType, QVMT_REQUEST);
    EXPECT_EQ(id(md.MsgId), mrn);
    EXPECT_EQ(id(md.CorrelId), "ZVQAT=ZBLQV");
    EXPECT_EQ(std::string(md.ReplyToQ, 4), "VR1 ");
    EXPECT_EQ(std::string(md.UserIdentifier, 3), "R1 ");
    // Every field is selected: the text and the fields that are set, as elements of the link's format.
    EXPECT_EQ(body, le32(4 + 13) + "hello vexline" + le32(12 + 6) + "MSGOK   " + "SENDOK");
    EXPECT_EQ(std::string(md.Format, 8), "CNV     ");
    EXPECT_EQ(column(mrn, "MSGQUEUE"), "QVWAIT1");
    // The wait value displaces the SENDOK given by putLocal; the original has to survive elsewhere
    // until the reply restores it below.
    EXPECT_EQ(column(mrn, "MSGOK"), "ZVQWAIT");
    EXPECT_EQ(column(mrn, "MSGACK"), "REPLY");
    std::string ref, tact;
    EXPECT_FALSE(qv.take("TACT", &tact)) << "the transaction queue is empty";

    // The reply, correlated by the reference number, restores MSGOK and routes the message on.
    Api* child = ready(2, kSendQueues, {}, "C");
    QVMD reply;
    reply.MsgType = QVMT_REPLY;
    // Format is eight bytes, padded with blanks and without a terminator, so it is copied by
    // length.
    memcpy(reply.Format, QVFMT_STRING, 8);
    memcpy(reply.CorrelId, mrn.data(), mrn.size());
    reply.ApplIdentityData[0] = 'U';
    // An eight-byte field name followed by a 20-byte value: R9 and 18 zero bytes. The column must
    // come out as R9 alone.
    qv.put("VR1", std::string("MSGROUTE") + "R9" + std::string(18, '\0'), reply);
    ASSERT_EQ(process(child), "0") << log("C");
    EXPECT_EQ(column(mrn, "MSGQUEUE"), "USERIN");
    EXPECT_EQ(column(mrn, "MSGOK"), "SENDOK");
    EXPECT_EQ(column(mrn, "MSGROUTE"), "R9");
    EXPECT_FALSE(qv.take("REF", &ref)) << "the reply consumed the REF record";
    // The log is polled, since the entry may show up after the probe has already answered.
    EXPECT_TRUE(waitUntil([&] { return logged(log("C"), 4953); }, 10s)) << log("C");
}

TEST_F(AttachmentTransfer, ADatagramIsRoutedAsTheSendQueueSays) {
    Api* parent = ready(1, kSendQueues);
    const std::string mrn = putLocal("QVSND2", "a datagram");
    ASSERT_EQ(process(parent, 1), "0") << log();
    Qv qv;
    std::string body, none;
    QVMD md;
    ASSERT_TRUE(qv.take("VS1", &body, &md));
    EXPECT_EQ(md.MsgType, QVMT_DATAGRAM);
    // Nothing is expected back, so the message goes straight to USEROUT, and no REF record is
    // written for an answer to match.
    EXPECT_EQ(column(mrn, "MSGQUEUE"), "USEROUT");
    EXPECT_FALSE(qv.take("REF", &none));
    // An empty send queue: 0, and its semaphore is set.
    EXPECT_EQ(process(parent, 1), "0");
    // The second process call found nothing to send; that is a normal result, and the entry 4909
    // is what tells it from a transfer.
    EXPECT_TRUE(waitUntil([&] { return logged(log(), 4909); }, 10s));
}

TEST_F(AttachmentTransfer, RepliesAndReportsCompleteTheWaitingMessage) {
    // Reply and confirm on delivery are expected.
    const std::string queues = "ZVSendQName=QVSND1,QVSEM1,6,5\n";
    Api* parent = ready(1, queues);
    const std::string mrn = putLocal("QVSND1", "two answers", "SENDOK");
    ASSERT_EQ(process(parent), "0") << log();
    // Both expected answers are listed. Each one that arrives is struck off, so the delivery
    // report turns COD-REPLY into REPLY.
    EXPECT_EQ(column(mrn, "MSGACK"), "COD-REPLY");
    Api* child = ready(2, queues, {}, "C");
    Qv qv;
    QVMD report;
    report.MsgType = QVMT_REPORT;
    report.Feedback = QVFB_COD;
    memcpy(report.CorrelId, mrn.data(), mrn.size());
    qv.put("VR1", "", report);
    ASSERT_EQ(process(child), "0") << log("C");
    // The COD only says what is still expected; the message keeps waiting and is free.
    EXPECT_EQ(column(mrn, "MSGQUEUE"), "QVWAIT1");
    EXPECT_EQ(column(mrn, "MSGOK"), "ZVQWAIT");
    EXPECT_EQ(column(mrn, "MSGACK"), "REPLY");
    // Handling the report must give the row back; if it stayed in use, the reply that follows
    // could not complete it.
    EXPECT_EQ(column(mrn, "INUSE"), "0");
    // The reply, taken by the same process, completes it.
    QVMD reply;
    reply.MsgType = QVMT_REPLY;
    memcpy(reply.Format, QVFMT_STRING, 8);
    memcpy(reply.CorrelId, mrn.data(), mrn.size());
    qv.put("VR1", "", reply);
    ASSERT_EQ(process(child), "0") << log("C");
    EXPECT_EQ(column(mrn, "MSGQUEUE"), "USERIN");
    EXPECT_EQ(column(mrn, "MSGOK"), "SENDOK");
    std::string none;
    EXPECT_FALSE(qv.take("REF", &none)) << "the reply consumed the REF record";

    // An exception report ends the wait of another message with the negative MSGOK.
    const std::string refused = putLocal("QVSND1", "refused");
    ASSERT_EQ(process(parent), "0") << log();
    memcpy(report.CorrelId, refused.data(), refused.size());
    // A feedback other than QVFB_COD makes the same kind of report a refusal. The descriptor is
    // reused, with only the correlation and the feedback replaced.
    report.Feedback = 2053;
    qv.put("VR1", "", report);
    ASSERT_EQ(process(child), "0") << log("C");
    EXPECT_EQ(column(refused, "MSGQUEUE"), "USERIN");
    // The sender sees the refusal in MSGOK, where the positive case above shows the restored
    // SENDOK.
    EXPECT_EQ(column(refused, "MSGOK"), "ZBLNOK05");
    // A reply that matches no REF record.
    QVMD stray;
    stray.MsgType = QVMT_REPLY;
    memcpy(stray.Format, QVFMT_STRING, 8);
    memcpy(stray.CorrelId, "NOSUCHMRN", 9);
    qv.put("VR1", "", stray);
    ASSERT_EQ(process(child), "0") << log("C");
    // The exact list also proves that the two reports and the reply handled before left nothing in
    // the dead-letter queue.
    EXPECT_EQ(deadLetters(qv), (std::vector<int32_t>{2}));
}

TEST_F(AttachmentTransfer, RequestsAndDatagramsFromVexlineAndWhatCannotBeDelivered) {
    Api* child = ready(2, kSendQueues, {}, "C");
    Qv qv;
    QVMD request;
    request.MsgType = QVMT_REQUEST;
    memcpy(request.Format, "CNV     ", 8);
    memcpy(request.MsgId, "REQ1", 4);
    // Every element starts with a length that counts its own four bytes. The text is 4 + 7 = 11
    // with no name; a named field is 4 + 8 + 4 = 16, where 8 is the blank-padded name and the last
    // 4 the value INOK.
    const std::string body = le32(4 + 7) + "request" + le32(12 + 4) + "MSGOK   " + "INOK";
    qv.put("VR1", body, request);
    ASSERT_EQ(process(child), "0") << log("C");
    ASSERT_EQ(messages("USERIN"), 1);
    EXPECT_EQ(messages("QVRCVR1"), 0);
    std::string ref;
    QVMD refMd;
    ASSERT_TRUE(qv.take("REF", &ref, &refMd)) << "the REF record stays for the reply";
    // Taking the record to look at it removed it, so it goes back with its own descriptor, and the
    // later messages meet the queue as the first request left it.
    qv.put("REF", ref, refMd);

    QVMD datagram;
    // MsgType keeps its default here, which the child counts as a datagram.
    memcpy(datagram.Format, QVFMT_STRING, 8);
    qv.put("VR1", "a datagram", datagram);
    ASSERT_EQ(process(child), "0") << log("C");
    EXPECT_EQ(messages("USERIN"), 2);

    // The same request again, a message marked by the channel, an unknown
    // type and an unknown element; the last asks for exception reports.
    qv.put("VR1", body, request);
    QVMD marked = datagram;
    marked.ApplIdentityData[31] = 15;
    // The mark sits in the identity data, so the put asks for the identity context to be taken
    // from this descriptor.
    qv.put("VR1", "marked", marked, QVPMO_SET_IDENTITY_CONTEXT);
    QVMD odd = datagram;
    odd.MsgType = 16;
    qv.put("VR1", "odd", odd);
    QVMD unknown = request;
    memcpy(unknown.MsgId, "REQ2", 4);
    unknown.Report = QVRO_EXCEPTION;
    // Both lengths are correct: 4 + 1 = 5 for the text x, and 4 + 8 = 12 for a name with an empty
    // value. What makes the message undeliverable is the name alone.
    qv.put("VR1", le32(5) + "x" + le32(12) + "NOSUCHEL", unknown);
    // A message that ends in the dead-letter queue still counts as processed, so the result is 0
    // each time.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(process(child), "0") << i << log("C");
    std::vector<std::string> destinations;
    // The reasons come in the order of the puts: 3 for the repeated request, 13 for the marked
    // message, 7 for the type and 9 for the element.
    EXPECT_EQ(deadLetters(qv, &destinations), (std::vector<int32_t>{3, 13, 7, 9}));
    ASSERT_EQ(destinations.size(), 4u);
    EXPECT_EQ(destinations[1], BZV_NO_QUEUE_NAME);
    std::string sent;
    QVMD reportMd;
    ASSERT_TRUE(qv.take("VS1", &sent, &reportMd)) << "the exception report";
    EXPECT_EQ(reportMd.MsgType, QVMT_REPORT);
    // The feedback is the dead-letter reason shifted into the application range: 65536 + 9 =
    // 65545.
    EXPECT_EQ(reportMd.Feedback, 65536 + 9);
    EXPECT_EQ(std::string(reportMd.Format, 8), QVFMT_STRING);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(messages("USERIN"), 2);

    // The counters of the child: taken, moved, requests, replies, reports, datagrams, dead letters.
    EXPECT_EQ(f(child->run("counters"), "values"), "6,2,3,0,0,1,4");
    // Ends the transaction, which logs the final counters. The 6 taken are 2 moved and 4 dead
    // letters. The 3 requests include the repeated one and the one with the unknown element, while
    // the marked message and the odd type appear under no type.
    child->run("endtx");
    EXPECT_TRUE(waitUntil([&] { return logged(log("C"), 4963); }, 10s));
    EXPECT_NE(log("C").find("Vexline->ZIBOL: taken 6, moved 2"), std::string::npos) << log("C");
}

TEST_F(AttachmentTransfer, AChildEndedAfterTheLocalAddDeliversTheRequestAgainOnce) {
    Api* child = ready(2, kSendQueues, {"QVATTCH_TEST_END_AT=inbound-added"}, "C");
    Qv qv;
    QVMD request;
    request.MsgType = QVMT_REQUEST;
    memcpy(request.Format, QVFMT_STRING, 8);
    memcpy(request.MsgId, "REQ1", 4);
    qv.put("VR1", "once only", request);
    // Sent without waiting for an answer, because this process ends inside the step and will not
    // give one.
    child->send("prepare 0 0");
    child->send("process");
    ASSERT_TRUE(child->child().wait(30s));
    EXPECT_EQ(messages("QVRCVR1"), 1) << "the copy waits with ZVQWAIT";

    Api* again = ready(2, kSendQueues, {}, "C");
    EXPECT_EQ(f(again->run("recover"), "rc"), "0") << log("C");
    // Recover removes the uncommitted local copy. The request is still in VR1, so the next process
    // call delivers it afresh; keeping the copy as well would have made two.
    EXPECT_EQ(messages("QVRCVR1"), 0);
    EXPECT_TRUE(logged(log("C"), 4944)) << log("C");
    ASSERT_EQ(process(again), "0") << log("C");
    EXPECT_EQ(messages("USERIN"), 1);
    std::string none;
    EXPECT_FALSE(qv.take("VR1", &none));
}

TEST_F(AttachmentTransfer, AChildEndedAfterTheCommitIsFinishedByRecover) {
    Api* child = ready(2, kSendQueues, {"QVATTCH_TEST_END_AT=inbound-committed"}, "C");
    Qv qv;
    QVMD request;
    request.MsgType = QVMT_DATAGRAM;
    memcpy(request.Format, "CNV     ", 8);
    // The name of the variable aside, this is a datagram. Its MSGOK element is 4 + 8 + 3 = 15
    // bytes long, with the value OK7.
    qv.put("VR1", le32(4 + 4) + "text" + le32(12 + 3) + "MSGOK   " + "OK7", request);
    child->send("prepare 0 0");
    child->send("process");
    ASSERT_TRUE(child->child().wait(30s));
    Api* again = ready(2, kSendQueues, {}, "C");
    EXPECT_EQ(f(again->run("recover"), "rc"), "0") << log("C");
    // Unlike the test before, no process call is needed: the message had already left VR1 at the
    // commit, so Recover alone has to bring it to USERIN from what was recorded.
    ASSERT_EQ(messages("USERIN"), 1) << log("C");
    std::string tact;
    EXPECT_FALSE(qv.take("TACT", &tact));
}

TEST_F(AttachmentTransfer, AParentEndedBetweenItsCommitsIsFinishedByRecover) {
    // The process ends once the transfer is recorded in TACT but before the data message is put,
    // so Recover has to build the put from that record.
    Api* parent = ready(1, kSendQueues, {"QVATTCH_TEST_END_AT=outbound-tact"});
    const std::string request = putLocal("QVSND1", "request text");
    parent->send("prepare 0 0");
    parent->send("process");
    ASSERT_TRUE(parent->child().wait(30s));
    Api* again = ready(1, kSendQueues);
    EXPECT_EQ(f(again->run("recover"), "rc"), "0") << log();
    Qv qv;
    std::string body, none;
    QVMD md;
    ASSERT_TRUE(qv.take("VS1", &body, &md));
    EXPECT_EQ(id(md.MsgId), request);
    // Put without the link's RmtUser: the data message carries the process's own identity.
    EXPECT_EQ(std::string(md.UserIdentifier, 12), padded(ownUser(), 12));
    // A second data message would mean the request reached Vexline twice.
    EXPECT_FALSE(qv.take("VS1", &none)) << "put once";
    EXPECT_EQ(column(request, "MSGQUEUE"), "QVWAIT1");
    EXPECT_EQ(column(request, "MSGOK"), "ZVQWAIT");

    // A datagram finished by Recover does not wait.
    again->run("quit");
    // The probe must be gone before the next one starts under the same name.
    ASSERT_TRUE(again->child().wait(30s));
    Api* third = ready(1, kSendQueues, {"QVATTCH_TEST_END_AT=outbound-tact"});
    const std::string datagram = putLocal("QVSND2", "datagram text");
    third->send("prepare 0 1");
    third->send("process");
    ASSERT_TRUE(third->child().wait(30s));
    Api* fourth = ready(1, kSendQueues);
    EXPECT_EQ(f(fourth->run("recover"), "rc"), "0") << log();
    // The record has to tell Recover that no answer is expected; a datagram left in a wait queue
    // would stay there.
    EXPECT_EQ(column(datagram, "MSGQUEUE"), "USEROUT");
    ASSERT_TRUE(qv.take("VS1", &body, &md));
    EXPECT_EQ(md.MsgType, QVMT_DATAGRAM);
}

TEST_F(AttachmentTransfer, AParentEndedAfterTheLocalRouteHasItsDataMessagePutOnceByRecover) {
    Api* parent = ready(1, kSendQueues, {"QVATTCH_TEST_END_AT=outbound-routed"});
    const std::string request = putLocal("QVSND1", "routed before the put");
    parent->send("prepare 0 0");
    parent->send("process");
    ASSERT_TRUE(parent->child().wait(30s));
    // Routed once: the message waits, and no data message has left yet.
    EXPECT_EQ(column(request, "MSGQUEUE"), "QVWAIT1");
    EXPECT_EQ(column(request, "MSGOK"), "ZVQWAIT");
    Qv qv;
    std::string body, none;
    QVMD md;
    // Checked before the second probe starts, so the data message found afterwards can only come
    // from its recovery.
    EXPECT_FALSE(qv.take("VS1", &none));
    Api* again = ready(1, kSendQueues);
    EXPECT_EQ(f(again->run("recover"), "rc"), "0") << log();
    ASSERT_TRUE(qv.take("VS1", &body, &md));
    EXPECT_EQ(id(md.MsgId), request);
    EXPECT_EQ(body.find("routed before the put") != std::string::npos, true);
    EXPECT_FALSE(qv.take("VS1", &none)) << "put once";
    // A record left behind would make a later recovery put the message again.
    EXPECT_FALSE(qv.take("TACT", &none)) << "the transaction queue is empty";
    EXPECT_EQ(column(request, "MSGQUEUE"), "QVWAIT1") << "not routed again";
    EXPECT_EQ(column(request, "INUSE"), "0");
}

TEST_F(AttachmentTransfer, TheAnswerToAVexlineRequestLeavesAsAReply) {
    Api* child = ready(2, kSendQueues, {}, "C");
    Qv qv;
    QVMD request;
    request.MsgType = QVMT_REQUEST;
    // With this option the reply must carry the request's CorrelId; without it, by the usual
    // convention, the reply would carry the request's MsgId, REQ7.
    request.Report = QVRO_PASS_CORREL_ID;
    memcpy(request.Format, QVFMT_STRING, 8);
    memcpy(request.MsgId, "REQ7", 4);
    memcpy(request.CorrelId, "CORREL7", 7);
    qv.put("VR1", "a question", request);
    ASSERT_EQ(process(child), "0") << log("C");
    // The local answer carries the reference number of the delivered request.
    std::string mrn;
    {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        // The delivered row is read from the message table directly, because the test does not
        // know the number the child gave it. USERIN holds just this one message, so a single row
        // is enough.
        rdx::Statement st(c, "SELECT PRIM_KEY FROM QRXQTAB1 WHERE MSGQUEUE = ?");
        st.bindVarchar(1, "USERIN");
        ASSERT_EQ(st.selectRow(), 0);
        st.columnText(1, &mrn);
        c.close();
    }
    // The reference number is the first 16 characters of the key.
    mrn = mrn.substr(0, 16);
    EXPECT_EQ(putLocal("QVSND2", "the answer", "", mrn), mrn);
    Api* parent = ready(1, kSendQueues);
    // Position 1 is QVSND2, which otherwise sends datagrams. The message leaves as a reply because
    // its reference number matches the REF record of the delivered request.
    ASSERT_EQ(process(parent, 1), "0") << log();
    std::string body;
    QVMD md;
    ASSERT_TRUE(qv.take("VS1", &body, &md));
    EXPECT_EQ(md.MsgType, QVMT_REPLY);
    EXPECT_EQ(id(md.CorrelId), "CORREL7") << "the request asked for its correlation id";
    EXPECT_EQ(id(md.MsgId), mrn);
    EXPECT_TRUE(waitUntil([&] { return logged(log(), 4952); }, 10s)) << log();
    std::string ref;
    EXPECT_FALSE(qv.take("REF", &ref)) << "the reply consumed the request's REF record";
}

TEST_F(AttachmentTransfer, ARecordOfALinkThatIsGoneIsDeadLettered) {
    Qv qv;
    // Builds a transaction record by hand: 136 bytes of header filled with zeros, then four bytes
    // of message data. The link name stands at 68 and the queue name at 116.
    std::string tact(136 + 4, '\0');
    // Thirteen bytes without the terminator: the eight of TACTV1.0 and the five of ZBLQV.
    memcpy(tact.data(), "TACTV1.0ZBLQV", 13);
    memcpy(tact.data() + 68, "NOLINK", 6);
    memcpy(tact.data() + 116, "QVSND1", 6);
    memcpy(tact.data() + 136, "data", 4);
    QVMD md;
    memcpy(md.CorrelId, "OUT", 3);
    memcpy(md.MsgId, "ZIBOLXXX00000099", 16);
    qv.put("TACT", tact, md);
    Api* parent = ready(1, kSendQueues);
    EXPECT_EQ(f(parent->run("recover"), "rc"), "0") << log();
    // With its link missing from the profile the record cannot be finished, so it goes out under
    // reason 100 and Recover still succeeds. Leaving it in TACT would make every later recovery
    // meet it again.
    EXPECT_EQ(deadLetters(qv), (std::vector<int32_t>{100}));
    std::string none;
    EXPECT_FALSE(qv.take("VS1", &none)) << "no report";
    EXPECT_FALSE(qv.take("TACT", &none));
}

TEST_F(AttachmentTransfer, ScansReleaseSendQueuesAndTriggerReceiveQueues) {
    // The messages are put before the parent exists, so the scan, not a normal read, is what finds
    // them.
    for (int i = 0; i < 3; ++i) putLocal("QVSND2", "waiting " + std::to_string(i));
    Api* parent = ready(1, kSendQueues);
    EXPECT_EQ(f(parent->run("scan"), "rc"), "0") << log();
    EXPECT_TRUE(waitUntil([&] { return log().find("QVSND2 holds 3 messages") != std::string::npos; }, 10s)) << log();
    // Without the recovery switch only the first scan works.
    EXPECT_EQ(f(parent->run("scan"), "rc"), "0");
    EXPECT_TRUE(waitUntil([&] { return logged(log(), 4962); }, 10s)) << log();

    Qv qv;
    // Put while no child is running, so the scan has to notice messages that were already waiting.
    for (int i = 0; i < 5; ++i) qv.put("VR1", "untriggered");
    Api* child = ready(2, kSendQueues, {}, "C");
    EXPECT_EQ(f(child->run("scan"), "rc"), "0") << log("C");
    int triggers = 0;
    std::string body;
    QVMD md;
    while (qv.take("TRIG", &body, &md)) {
        EXPECT_EQ(std::string(md.Format, 8), QVFMT_TRIGGER);
        ++triggers;
    }
    // One trigger for each waiting message, five for five, so that a trigger started per message
    // leaves none behind.
    EXPECT_EQ(triggers, 5);
}

TEST_F(AttachmentTransfer, BadBodiesFromVexlineAreDeadLetteredAndTheNextIsDelivered) {
    Api* child = ready(2, kSendQueues, {}, "C");
    Qv qv;
    QVMD md;
    memcpy(md.Format, "CNV     ", 8);
    // Four ways to break the framing: a length of 40 with nine bytes after it, the largest 32-bit
    // length, a well-formed text of 28001 characters, and three bytes that cannot even hold a
    // length.
    const std::string bodies[] = {le32(4 + 3) + "abc" + le32(40) + "MSGOK   x", le32(0xFFFFFFFF) + "xxxxxxxx",
                                  le32(4 + 28001) + std::string(28001, 't'), "\x01\x02\x03"};
    for (const std::string& b : bodies) qv.put("VR1", b, md);
    QVMD good;
    memcpy(good.Format, QVFMT_STRING, 8);
    qv.put("VR1", "good one", good);
    // One pass per bad body and one more for the good message, which shows that a bad one neither
    // stops the child nor blocks the queue.
    for (size_t i = 0; i < std::size(bodies) + 1; ++i) EXPECT_EQ(process(child), "0") << i << log("C");
    const std::vector<int32_t> reasons = deadLetters(qv);
    ASSERT_EQ(reasons.size(), std::size(bodies));
    for (int32_t r : reasons) EXPECT_TRUE(r == 8 || r == 9 || r == 10) << r;
    // Index 2 is the long text. Its framing is right and only its size is refused, so its reason
    // is fixed, while the others may be any of the three.
    EXPECT_EQ(reasons[2], 10);
    EXPECT_EQ(messages("USERIN"), 1);
    EXPECT_EQ(messages("QVRCVD1"), 0);
}

TEST_F(AttachmentTransfer, AMessageThatArrivesWhileTheEmptyQueueIsBlockedReleasesItAgain) {
    Api* parent = ready(1, kSendQueues, {"QVATTCH_TEST_HOLD_AT=outbound-empty"});
    ASSERT_EQ(f(parent->run("prepare 0 1"), "rc"), "0");
    // Sent without waiting, since the probe stops at the held step and answers only after go;
    // answer collects the result later.
    parent->send("process");
    ASSERT_TRUE(parent->child().waitForOutput("held outbound-empty", 30s)) << parent->child().output();
    // Between the empty read and the semaphore: the depth check finds it.
    const std::string late = putLocal("QVSND2", "came late");
    parent->child().send("go");
    EXPECT_EQ(f(parent->answer("process"), "rc"), "0") << log();
    // Both entries are needed: 4909 when the empty queue is blocked, 4910 when the depth check
    // releases it. Without the release the late message would wait behind a set semaphore.
    EXPECT_TRUE(waitUntil([&] { return logged(log(), 4909) && logged(log(), 4910); }, 10s)) << log();
    EXPECT_EQ(column(late, "MSGQUEUE"), "QVSND2");
    EXPECT_EQ(column(late, "INUSE"), "0") << "released for the next read";
    // The second call reads with the preparation made before the hold.
    ASSERT_EQ(f(parent->run("process"), "rc"), "0") << log();
    Qv qv;
    std::string body;
    QVMD md;
    ASSERT_TRUE(qv.take("VS1", &body, &md));
    EXPECT_EQ(id(md.MsgId), late);
}

TEST_F(AttachmentTransfer, RedirectedOutputGetsNoStatisticsLinePerMessage) {
    Api* child = ready(2, kSendQueues, {}, "C");
    Qv qv;
    QVMD datagram;
    memcpy(datagram.Format, QVFMT_STRING, 8);
    qv.put("VR1", "not a line", datagram);
    // Only output written after this point is searched, so lines from the start of the probe do
    // not matter.
    const size_t from = child->child().output().size();
    ASSERT_EQ(process(child), "0") << log("C");
    EXPECT_EQ(f(child->run("recover"), "rc"), "0") << log("C");
    const std::string out = child->child().output().substr(from);
    EXPECT_EQ(out.find("S 38 "), std::string::npos) << out;
    EXPECT_EQ(out.find("S S 2 "), std::string::npos) << out;
}

TEST_F(AttachmentTransfer, StatisticsRecordsFramesRecoveryAndScansAndCountEachSide) {
    // Away from a terminal each record is a line of its own only for a test.
    const std::vector<std::string> lines = {"QVATTCH_TEST_STATISTICS=1"};
    Api* child = ready(2, kSendQueues, lines, "C");
    size_t from = child->child().output().size();
    EXPECT_EQ(f(child->run("recover"), "rc"), "0") << log("C");
    // Recovery and scan are framed alike, with ! at the start and - at the end; the 2 is the
    // process type.
    EXPECT_TRUE(printed(child, from, {"S S 2 !", "S S 2 -"})) << child->child().output().substr(from);
    from = child->child().output().size();
    EXPECT_EQ(f(child->run("scan"), "rc"), "0") << log("C");
    EXPECT_TRUE(printed(child, from, {"S S 2 !", "S S 2 -"})) << child->child().output().substr(from);

    // Column 38 after each receive: what was taken, then what was moved.
    Qv qv;
    QVMD datagram;
    memcpy(datagram.Format, QVFMT_STRING, 8);
    qv.put("VR1", "counted", datagram);
    from = child->child().output().size();
    ASSERT_EQ(process(child), "0") << log("C");
    // Two records for one message: taken 1 with moved 0 after the receive, then taken 1 with moved
    // 1 once it is delivered.
    EXPECT_TRUE(printed(child, from, {"S 38 1 0", "S 38 1 1"})) << child->child().output().substr(from);

    // Column 66 after each local read of the parent, and its own process type.
    Api* parent = ready(1, kSendQueues, lines);
    putLocal("QVSND2", "counted too");
    from = parent->child().output().size();
    ASSERT_EQ(process(parent, 1), "0") << log();
    EXPECT_TRUE(printed(parent, from, {"S 66 1 0"})) << parent->child().output().substr(from);
    from = parent->child().output().size();
    EXPECT_EQ(f(parent->run("recover"), "rc"), "0") << log();
    EXPECT_TRUE(printed(parent, from, {"S S 1 !", "S S 1 -"})) << parent->child().output().substr(from);

    // A service writes none: the records after it are the ones of the recovery
    // that follows once it is a console program again.
    EXPECT_EQ(f(child->run("service 1"), "rc"), "0");
    qv.put("VR1", "not shown", datagram);
    ASSERT_EQ(process(child), "0") << log("C");
    // This recovery runs in service mode and must add no frame, which the count at the end
    // confirms.
    EXPECT_EQ(f(child->run("recover"), "rc"), "0");
    EXPECT_EQ(f(child->run("service 0"), "rc"), "0");
    from = child->child().output().size();
    EXPECT_EQ(f(child->run("recover"), "rc"), "0");
    ASSERT_TRUE(printed(child, from, {"S S 2 !", "S S 2 -"}));
    const std::string all = child->child().output();
    // The datagram handled as a service was the second one taken, so its record would start with S
    // 38 2.
    EXPECT_EQ(all.find("S 38 2 "), std::string::npos) << all;
    size_t frames = 0;
    for (size_t at = all.find("S S 2 !"); at != std::string::npos; at = all.find("S S 2 !", at + 1)) ++frames;
    // The three are the first recovery, the scan and the recovery after service mode was switched
    // off; the one inside it would make four.
    EXPECT_EQ(frames, 3u) << "two recoveries and a scan outside the service" << all;
}

TEST_F(AttachmentTransfer, TheFinalCountersAreLoggedAtLogLevelOne) {
    Api* child = start(2, edited(profile(kSendQueues, "C"), "LogLevel=4", "LogLevel=1"), {}, "C");
    Qv qv;
    for (const char* id : {"REQA", "REQB", "REQC"}) {
        QVMD request;
        request.MsgType = QVMT_REQUEST;
        memcpy(request.Format, QVFMT_STRING, 8);
        // The identifiers differ because a request with a repeated one is dead-lettered.
        memcpy(request.MsgId, id, 4);
        qv.put("VR1", std::string("request ") + id, request);
    }
    QVMD datagram;
    memcpy(datagram.Format, QVFMT_STRING, 8);
    qv.put("VR1", "datagram 1", datagram);
    qv.put("VR1", "datagram 2", datagram);
    QVMD odd = datagram;
    odd.MsgType = 16;
    qv.put("VR1", "odd", odd);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(process(child), "0") << i << log("C");
    // The 6 taken are 3 requests, 2 datagrams and the odd type; 5 were moved and the odd one is
    // the dead letter.
    EXPECT_EQ(f(child->run("counters"), "values"), "6,5,3,0,0,2,1");
    child->run("endtx");
    EXPECT_TRUE(waitUntil([&] { return logged(log("C"), 4963); }, 10s)) << log("C");
    EXPECT_NE(log("C").find("Vexline->ZIBOL: taken 6, moved 5, requests 3, replies 0, reports 0, datagrams 2, dead letters 1"),
              std::string::npos)
        << log("C");
    EXPECT_FALSE(logged(log("C"), 4941)) << "a level 3 message at level 1";

    Api* parent = start(1, edited(profile(kSendQueues), "LogLevel=4", "LogLevel=1"));
    putLocal("QVSND2", "one datagram");
    ASSERT_EQ(process(parent, 1), "0") << log();
    parent->run("endtx");
    EXPECT_TRUE(waitUntil([&] { return logged(log(), 4963); }, 10s)) << log();
    EXPECT_NE(log().find("ZIBOL->Vexline: taken 1, moved 1"), std::string::npos) << log();
}

TEST_F(AttachmentTransfer, ASwiftMessageThatFailsTheChecksIsDeadLetteredWithReasonFour) {
    // The added Y switches on the check for QVRCVD1 alone, which the second half of the test
    // depends on.
    const std::string path = edited(profile(kSendQueues, "C"), "ZVRcvQName=QVRCVD1,1\n", "ZVRcvQName=QVRCVD1,1,Y\n");
    Api* child = start(2, path, {}, "C");
    Qv qv;
    // Network SWIFT ("W" in the identity data) with a text that is no SWIFT message.
    QVMD swift;
    memcpy(swift.Format, QVFMT_STRING, 8);
    swift.ApplIdentityData[0] = 'W';
    swift.Report = QVRO_EXCEPTION;
    qv.put("VR1", "no swift header here", swift, QVPMO_SET_IDENTITY_CONTEXT);
    ASSERT_EQ(process(child), "0") << log("C");
    std::vector<std::string> destinations;
    EXPECT_EQ(deadLetters(qv, &destinations), (std::vector<int32_t>{4}));
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(destinations[0], "QVRCVD1");
    // The queue with check Y ran the SWIFT check before the put (4799), which refused it (4821).
    EXPECT_TRUE(logged(log("C"), 4799) && logged(log("C"), 4821)) << log("C");
    std::string report;
    QVMD reportMd;
    ASSERT_TRUE(qv.take("VS1", &report, &reportMd)) << "the exception report";
    // Reason 4 in the application range is 65536 + 4 = 65540.
    EXPECT_EQ(reportMd.Feedback, 65536 + 4);
    EXPECT_EQ(messages("QVRCVD1"), 0);

    // The request receive queue runs no check of its own; the local header
    // check of the add refuses the same text (115), with the same reason.
    QVMD request = swift;
    request.MsgType = QVMT_REQUEST;
    // The copy inherits the W and the request for exception reports; the latter is cleared so that
    // no second report is asked for.
    request.Report = 0;
    memcpy(request.MsgId, "SWREQ", 5);
    qv.put("VR1", "no swift header here", request, QVPMO_SET_IDENTITY_CONTEXT);
    ASSERT_EQ(process(child), "0") << log("C");
    // deadLetters appends to the vector, so the name from the first half has to go.
    destinations.clear();
    EXPECT_EQ(deadLetters(qv, &destinations), (std::vector<int32_t>{4}));
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(destinations[0], "QVRCVR1");
    const std::string text = log("C");
    // First and last position are equal only when the entry occurs once; that it occurs at all was
    // shown above.
    EXPECT_EQ(text.find("=4799>"), text.rfind("=4799>")) << "checked once, on the queue with check Y";
    EXPECT_EQ(messages("QVRCVR1"), 0);
    EXPECT_EQ(messages("USERIN"), 0);
}

}  // namespace
