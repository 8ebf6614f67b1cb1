// rapitcps behind netstrtr on loopback, driven by a partner written from the
// protocol: the framing of segments, the calls and their reply layouts, the
// three partner kinds, the refusals that end a conversation, the conversation
// security check and the repetition check of the status file.
#include <gtest/gtest.h>

#include "rapirun.h"

namespace {

using namespace rapirun;

std::string at(const Bytes& b, size_t offset) {
    if (b.size() <= offset) return "";
    return std::string(reinterpret_cast<const char*>(b.data() + offset), strnlen(reinterpret_cast<const char*>(b.data() + offset), b.size() - offset));
}

const std::string kHundred =
    "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:REF1\r\n:32A:010101USD1,\r\n-}"
    "0123456789012XY";

TEST_F(RapiTest, FirstRecordConfirmationsAndSendInvitations) {
    Partner a;
    Connection c(port);
    ASSERT_TRUE(c.ok());
    Bytes first = a.first("apiuser", apirun::kApiPw, "RTEST");
    ASSERT_TRUE(c.send(first));
    ASSERT_TRUE(c.send(kInvite));
    Bytes reply = c.segment();
    ASSERT_EQ(reply.size(), first.size()) << conversationLogs();
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[1], first.size());
    EXPECT_EQ(at(reply, 4), "CONNECT.Response Data");
    EXPECT_EQ(reply[4 + 21], 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(c.send(kConfirmRequest));
        EXPECT_EQ(c.receive(5), kConfirmed) << i;
    }
    // An invitation whose segment id is 00 00 is still an invitation.
    ASSERT_TRUE(c.send(a.attach("apiuser", apirun::kApiPw, "API")));
    ASSERT_TRUE(c.send(bytes({0x00, 0x05, 0x00, 0x00, 0xF7})));
    Bytes attach = c.segment();
    ASSERT_EQ(attach.size(), 42u);
    EXPECT_EQ(a.get16(attach, 38), 0u) << apiTrace();
    EXPECT_EQ(c.roundTrip(a.call(2)).size(), 42u);
    c.send(kDeallocate);
    EXPECT_TRUE(c.closedByServer());
    ASSERT_TRUE(waitLog("Control segment ID is invalid, FF81 assumed"));
    EXPECT_TRUE(waitLog("Successfully disconnected from API server")) << conversationLogs();
    // Each state is a step of the log (trace level 3) whose result is the
    // state it led to: hand-over, confirmation, send, and the end (255).
    const std::string log = conversationLogs();
    for (const char* step : {"< Fsm_rcv(1)", "< Fsm_had(0)", "< Fsm_rcv(2)", "< Fsm_cfm(0)", "< Fsm_rcv(3)",
                             "< Fsm_snd(0)", "< Fsm_rcv(5)", "< Fsm_dlc(255)"})
        EXPECT_NE(log.find(std::string("QRXTCI     1 ") + step + "\n"), std::string::npos) << step << "\n" << log;
}

// A partner whose security check proved another account attaches for apiuser
// (another account) or zibol (the server's own account) only with that
// user's password.
TEST_F(RapiTest, AnAttachWithoutPasswordForAnotherUserThanThePartnerIsRefused) {
    Partner a;
    const int before = messages("API_IN");
    {
        Connection c(port);
        ASSERT_TRUE(c.ok());
        ASSERT_EQ(c.roundTrip(a.first("noqueue", apirun::kNoQueuePw, "RNOPW")).size(), 64u) << conversationLogs();
        for (const char* user : {"apiuser", "zibol"}) {
            Bytes r = c.roundTrip(a.attach(user, "", "API"));
            ASSERT_EQ(r.size(), 42u) << user;
            EXPECT_EQ(a.get16(r, 38), 415u) << user << apiTrace();
        }
        EXPECT_EQ(a.get16(c.roundTrip(a.attach("apiuser", apirun::kApiPw, "API")), 38), 0u) << "with his password";
        c.send(kDeallocate);
    }
    EXPECT_EQ(messages("API_IN"), before);
}

// The instance's semaphores and trace are no partner's before an attach:
// every semaphore and trace call answers 5, no semaphore is made and nothing
// is written.
TEST_F(RapiTest, SemaphoreAndTraceCallsWithoutAnAttachAnswerNotAttached) {
    Partner a;
    auto c = session(a, "RNOSEM", false);
    Bytes named(46, 0);
    a.put(named, 46, "RNOSEMAPHORE", 200);
    for (unsigned id : {33u, 23u, 24u, 37u}) {
        Bytes r = c->roundTrip(a.call(id, named));
        ASSERT_EQ(r.size(), 46u) << id;
        EXPECT_EQ(a.get16(r, 38), 5u) << id;
    }
    Bytes handle(46, 0);
    for (unsigned id : {34u, 35u, 36u}) EXPECT_EQ(a.get16(c->roundTrip(a.call(id, handle)), 38), 5u) << id;
    Bytes list(118, 0);
    a.u16(list, 116, 1);
    EXPECT_EQ(a.get16(c->roundTrip(a.call(32, list)), 38), 5u);
    Bytes on(44, 0);
    a.u16(on, 42, 1);
    EXPECT_EQ(a.get16(c->roundTrip(a.call(19, on)), 38), 5u);
    Bytes text(42, 0);
    a.put(text, 42, "UNATTACHED-PARTNER-TEXT", 240);
    EXPECT_EQ(a.get16(c->roundTrip(a.call(20, text)), 38), 5u);
    c->send(kDeallocate);
    EXPECT_EQ(apiTrace().find("UNATTACHED-PARTNER-TEXT"), std::string::npos);
}

TEST_F(RapiTest, CallsPutReadAndRewriteMessagesWithTheirReplyLayouts) {
    Partner a;
    auto c = session(a, "RCALLS");
    const int before = messages("API_IN");
    ASSERT_EQ(c->roundTrip(a.call(3)).size(), 42u);
    ASSERT_EQ(a.get16(c->roundTrip(a.writeNumber(2, 2)), 38), 0u);
    Bytes mrnReply = c->roundTrip(a.readField(0));
    ASSERT_EQ(mrnReply.size(), 2044u);
    const std::string mrn = at(mrnReply, 44);
    ASSERT_EQ(mrn.size(), 16u) << mrn;
    Bytes added = c->roundTrip(a.add(12, 0x01020304, "API_IN", kHundred));
    ASSERT_EQ(a.get16(added, 38), 0u) << apiTrace();
    EXPECT_EQ(messages("API_IN"), before + 1);

    Bytes read = c->roundTrip(a.keyRead("API_IN", 1, mrn));
    ASSERT_EQ(read.size(), 175u) << conversationLogs();
    EXPECT_EQ(a.get16(read, 44), 100u);
    EXPECT_EQ(std::string(read.begin() + 74, read.begin() + 174), kHundred);
    EXPECT_EQ(at(read, 65), "API_IN");
    Bytes missing = c->roundTrip(a.keyRead("API_IN", 1, "0000000000000000"));
    ASSERT_EQ(missing.size(), 75u);
    EXPECT_NE(a.get16(missing, 38), 0u);
    EXPECT_EQ(a.get16(missing, 44), 0u);

    // Put carries its text from 57, RoutePut from 48.
    ASSERT_EQ(a.get16(c->roundTrip(a.keyRead("API_IN", 1, mrn, 1)), 38), 0u);
    const std::string putText = kHundred.substr(0, 90) + "PUT-AT-57!";
    Bytes put(57, 0);
    uint32_t token = 7;
    std::memcpy(put.data() + 42, &token, 4);
    a.u16(put, 46, static_cast<unsigned>(putText.size()));
    put.insert(put.end(), putText.begin(), putText.end());
    ASSERT_EQ(a.get16(c->roundTrip(a.call(14, put)), 38), 0u) << apiTrace();
    EXPECT_EQ(column(mrn, "MSGTEXTLG"), putText);
    EXPECT_EQ(c->roundTrip(a.call(2)).size(), 42u);
    c->send(kDeallocate);
    ASSERT_TRUE(c->closedByServer());
    c = session(a, "RROUTE");
    ASSERT_EQ(a.get16(c->roundTrip(a.keyRead("API_IN", 1, mrn, 1)), 38), 0u) << apiTrace();
    const std::string routedText = kHundred.substr(0, 90) + "ROUTE-AT48";
    Bytes routePut(48, 0);
    token = 8;
    std::memcpy(routePut.data() + 42, &token, 4);
    a.u16(routePut, 46, static_cast<unsigned>(routedText.size()));
    routePut.insert(routePut.end(), routedText.begin(), routedText.end());
    EXPECT_EQ(a.get16(c->roundTrip(a.call(15, routePut)), 38), 0u) << apiTrace();
    EXPECT_EQ(column(mrn, "MSGTEXTLG"), routedText);
    EXPECT_EQ(c->roundTrip(a.call(2)).size(), 42u);
    c->send(kDeallocate);
    EXPECT_TRUE(c->closedByServer());
}

TEST_F(RapiTest, EbcdicAndReversedPartnersAreConvertedBothWays) {
    EXPECT_EQ(toEbcdic("ABC"), "\xC1\xC2\xC3");
    for (unsigned char kind : {'e', 'r'}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(kind)));
        Partner p{kind};
        auto c = session(p, kind == 'e' ? "REBCDIC" : "RREVERSE");
        Bytes created = c->roundTrip(p.call(3));
        ASSERT_EQ(created.size(), 42u);
        // The API id comes back in the server's order: its bytes reversed.
        EXPECT_EQ(created[36], 3);
        EXPECT_EQ(created[37], 0);
        EXPECT_EQ(p.get16(c->roundTrip(p.writeNumber(2, 2)), 38), 0u);
        EXPECT_EQ(p.get16(c->roundTrip(p.writeText(4, "OKAYOKAY9")), 38), 0u) << "cut to 8";
        Bytes ok = c->roundTrip(p.readField(4));
        EXPECT_EQ(at(ok, 44), p.text("OKAYOKAY"));
        Bytes mrnReply = c->roundTrip(p.readField(0));
        std::string mrn = at(mrnReply, 44);
        const std::string plain = kHundred.substr(0, 97) + "ABC";
        ASSERT_EQ(p.get16(c->roundTrip(p.add(12, 0x0A0B0C0D, "API_IN", plain)), 38), 0u) << apiTrace();
        // The stored text is the ASCII text; the reply carries it in the partner's code.
        Bytes read = c->roundTrip(p.keyRead("API_IN", 1, kind == 'e' ? [&] {
            std::string t;
            iconv_t cd = iconv_open("ISO-8859-1", "IBM037");
            t.resize(mrn.size());
            char* in = mrn.data();
            char* o = t.data();
            size_t il = mrn.size(), ol = t.size();
            iconv(cd, &in, &il, &o, &ol);
            iconv_close(cd);
            return t;
        }() : mrn));
        ASSERT_EQ(read.size(), 175u) << conversationLogs();
        EXPECT_EQ(std::string(read.begin() + 74, read.begin() + 174), p.text(plain));
        c->roundTrip(p.call(2));
        c->send(kDeallocate);
    }
    Partner a;
    auto c = session(a, "RASCII");
    c->roundTrip(a.call(3));
    EXPECT_EQ(a.get16(c->roundTrip(a.writeText(4, "OKAYOKAY9")), 38), 113u);
    EXPECT_EQ(a.get16(c->roundTrip(a.call(3)), 36), 3u) << "kind a: the id as sent";
}

TEST_F(RapiTest, RefusedRecordsEndTheConversation) {
    Partner a;
    {
        auto c = session(a, "RBADID");
        c->send(a.call(25));
        c->send(kInvite);
        EXPECT_EQ(c->receive(6, 10000), kErrorSegment) << "F5 and nothing else";
        EXPECT_TRUE(waitLog("Incorrect API ID 25 detected"));
        EXPECT_TRUE(waitLog("Successfully disconnected from API server"));
    }
    for (unsigned length : {4u, 32768u, 65535u}) {
        Connection c(port);
        c.send(bytes({static_cast<int>(length >> 8), static_cast<int>(length & 0xFF), 0, 0, 0, 0}));
        EXPECT_TRUE(c.receive(1, 10000).empty()) << length;
    }
    {
        auto c = session(a, "RSHORT");
        EXPECT_EQ(c->roundTrip(bytes({0, 8, 0, 0, 0, 0, 0, 0})), kErrorSegment);
    }
    {
        auto c = session(a, "RSHORT2");
        Bytes keyRead = a.keyRead("API_IN", 1, "X");
        keyRead.resize(50);
        Partner::setLength(keyRead);
        EXPECT_EQ(c->roundTrip(keyRead), kErrorSegment);
        EXPECT_TRUE(waitLog("Error RC = 7017 received"));
    }
    {
        auto c = session(a, "RMENU", false);
        Bytes r = c->roundTrip(a.attach("apiuser", apirun::kApiPw, "MEN"));
        ASSERT_EQ(r.size(), 42u);
        EXPECT_EQ(a.get16(r, 38), 119u);
        c->send(kDeallocate);
    }
    // A text call before any create is answered by the API's code.
    {
        auto c = session(a, "RNOTEXT");
        Bytes r = c->roundTrip(a.add(12, 1, "API_IN", "text"));
        EXPECT_EQ(a.get16(r, 38), 202u);
        c->send(kDeallocate);
    }
}

// A detach frees the API's text buffer: text calls after it are refused by the
// API (not attached; after a new attach, no created message) and nothing is
// copied into the freed buffer; the conversation goes on to its end.
TEST_F(RapiTest, TextCallsAfterADetachAreRefusedByTheApi) {
    Partner a;
    auto c = session(a, "RDETACH");
    ASSERT_EQ(a.get16(c->roundTrip(a.call(3)), 38), 0u) << apiTrace();
    // The created message is given up first: a detach with a message pending
    // keeps the session.
    ASSERT_EQ(a.get16(c->roundTrip(a.call(16)), 38), 0u) << apiTrace();
    ASSERT_EQ(a.get16(c->roundTrip(a.call(2)), 38), 0u) << apiTrace();
    const std::string full(28000, 'X');
    Bytes put(57, 0);
    a.u16(put, 46, static_cast<unsigned>(full.size()));
    put.insert(put.end(), full.begin(), full.end());
    Bytes check(46, 0);
    a.u16(check, 44, static_cast<unsigned>(full.size()));
    check.insert(check.end(), full.begin(), full.end());
    struct Case {
        const char* what;
        Bytes record;
    } cases[] = {{"add", a.add(12, 0x0D0D0001, "API_IN", full)}, {"route add", a.add(13, 0x0D0D0002, "API_IN", full)},
                 {"put", a.call(14, put)}, {"check", a.call(38, check)}};
    for (const Case& k : cases) {
        Bytes r = c->roundTrip(k.record);
        ASSERT_GE(r.size(), 42u) << k.what << conversationLogs();
        EXPECT_EQ(a.get16(r, 38), 5u) << k.what;
    }
    ASSERT_EQ(a.get16(c->roundTrip(a.attach("apiuser", apirun::kApiPw, "API")), 38), 0u) << apiTrace();
    EXPECT_EQ(a.get16(c->roundTrip(a.add(12, 0x0D0D0003, "API_IN", full)), 38), 202u);
    EXPECT_EQ(a.get16(c->roundTrip(a.call(2)), 38), 0u);
    c->send(kDeallocate);
    EXPECT_TRUE(c->closedByServer());
    EXPECT_TRUE(waitLog("Successfully disconnected from API server")) << conversationLogs();
}

TEST_F(RapiTest, ConversationSecurityChecksTheAccountAndMasksPasswordsInTheDumps) {
    Partner a;
    {
        Connection c(port);
        c.send(a.first("apiuser", "wrongpw", "RSEC"));
        EXPECT_EQ(c.receive(6, 20000), kErrorSegment);
        EXPECT_TRUE(waitLog("User apiuser is defined but password is invalid"));
        EXPECT_TRUE(waitLog("RC = 09 , RS = 45"));
    }
    {
        Connection c(port);
        c.send(a.first("", "x", "RSEC"));
        EXPECT_EQ(c.receive(6, 20000), kErrorSegment);
        EXPECT_TRUE(waitLog("RC = 09 , RS = 3D"));
    }
    {
        Connection c(port);
        c.send(a.first("NOBODY", "x", "RSEC"));
        EXPECT_EQ(c.receive(6, 20000), kErrorSegment);
        EXPECT_TRUE(waitLog("Looking for lowercase user"));
        EXPECT_TRUE(waitLog("Client user nobody is not authorized"));
        EXPECT_TRUE(waitLog("RC = 09 , RS = 43"));
    }
    {
        auto c = session(a, "RDUMP");
        c->send(kDeallocate);
        ASSERT_TRUE(c->closedByServer());
    }
    ASSERT_TRUE(waitConversationsEnded());
    const std::string logText = conversationLogs();
    // Bytes 16 to 23 of the first record, and 51 to 58 of the attach.
    EXPECT_NE(logText.find("QRXTCI_trc 000010  ********  ********  "), std::string::npos) << logText;
    EXPECT_NE(logText.find("QRXTCI_trc 000030  720000**  ********  ******"), std::string::npos) << logText;
    EXPECT_EQ(logText.find(apirun::kApiPw), std::string::npos);
    for (const auto& f : std::filesystem::directory_iterator(logs)) {
        struct stat st {};
        ASSERT_EQ(lstat(f.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.path();
        EXPECT_NE(f.path().filename().string().find("_"), std::string::npos);
    }
    EXPECT_EQ(logText.find("NSS_WRAPPER_PASSWD"), std::string::npos) << "only the instance's variables";
    EXPECT_NE(running.diagnosis().find("null security exits"), std::string::npos);
}

TEST_F(RapiTest, RepetitionOfALostReplyIsAnsweredFromTheStatusFile) {
    // A new status file: state 0, token 0, return code 99; a ten-character name
    // is cut to eight.
    Partner a;
    {
        auto c = session(a, "REPEATAPPX", false);
        const Bytes fresh = bytes({0, 0, 0, 0, 0, 0, 99, 0});
        const std::string got = apirun::slurp(statusFile("REPEATAP"));
        EXPECT_EQ(Bytes(got.begin(), got.end()), fresh);
        // A second conversation of the name while the first runs.
        Connection second(port);
        second.send(a.first("apiuser", apirun::kApiPw, "REPEATAPPX"));
        second.send(kInvite);
        EXPECT_EQ(second.receive(6, 20000), kErrorSegment);
        EXPECT_TRUE(waitLog("Can not open status file, rc=7019"));
        c->send(kDeallocate);
    }
    ASSERT_TRUE(waitConversationsEnded());
    dispatcher.kill(SIGTERM);
    dispatcher.wait(10s);
    startDispatcher("TS=3", {"QRX_TEST_RAPI_END_AFTER=12"});
    const int before = messages("API_IN");
    const uint32_t token = 0x11223344;
    const size_t processors = requestProcessors();
    {
        auto c = session(a, "REPEATAP");
        c->roundTrip(a.call(3));
        c->roundTrip(a.writeNumber(2, 2));
        c->send(a.add(12, token, "API_IN", kHundred));
        c->send(kInvite);
        EXPECT_TRUE(c->closedByServer()) << "the server ends after the call, before its reply";
    }
    ASSERT_TRUE(waitConversationsEnded());
    EXPECT_EQ(messages("API_IN"), before + 1);
    // The name is free again once the request processor of the ended server
    // has seen its partner gone and removed its entry.
    ASSERT_TRUE(waitRequestProcessors(processors));
    ASSERT_TRUE(waitNameFree("REPEATAP"));
    std::string st = apirun::slurp(statusFile("REPEATAP"));
    ASSERT_EQ(st.size(), 8u);
    EXPECT_EQ(st[0], 3);
    EXPECT_EQ(std::memcmp(st.data() + 2, &token, 4), 0);
    EXPECT_EQ(st[6], 0);

    dispatcher.kill(SIGTERM);
    dispatcher.wait(10s);
    startDispatcher("TS=3");
    {
        auto c = session(a, "REPEATAP");
        ASSERT_EQ(a.get16(c->roundTrip(a.call(3)), 38), 0u);
        c->roundTrip(a.writeNumber(2, 2));
        Bytes r = c->roundTrip(a.add(12, token, "API_IN", kHundred));
        ASSERT_EQ(r.size(), 42u);
        EXPECT_EQ(a.get16(r, 38), 0u) << "the stored return code";
        // The prepared message was cleared: nothing to add any more.
        EXPECT_EQ(a.get16(c->roundTrip(a.readField(0)), 38), 203u);
        // A different token runs the call.
        c->roundTrip(a.call(3));
        c->roundTrip(a.writeNumber(2, 2));
        EXPECT_EQ(a.get16(c->roundTrip(a.add(12, token + 1, "API_IN", kHundred)), 38), 0u);
        c->roundTrip(a.call(2));
        c->send(kDeallocate);
    }
    ASSERT_TRUE(waitConversationsEnded());
    EXPECT_EQ(messages("API_IN"), before + 2);
    st = apirun::slurp(statusFile("REPEATAP"));
    ASSERT_EQ(st.size(), 8u);
    EXPECT_EQ(st[0], 1);
}

TEST_F(RapiTest, FailingExitsRefuseTheRecordAndKeepTheStatusForARepetition) {
    const std::string exits = zibol::test::helperPath("librapi_failexit.so");
    Partner a;
    dispatcher.kill(SIGTERM);
    dispatcher.wait(10s);
    startDispatcher("TS=3", {"QRX_TEST_FAIL_EXIT=decrypt"}, exits);
    {
        auto c = session(a, "REXITD", false);
        EXPECT_EQ(c->roundTrip(a.call(3)), kErrorSegment);
        EXPECT_TRUE(waitLog("ZIBOL security checks failed, rc=7013"));
    }
    ASSERT_TRUE(waitConversationsEnded());
    dispatcher.kill(SIGTERM);
    dispatcher.wait(10s);
    startDispatcher("TS=3", {"QRX_TEST_FAIL_EXIT=macgen"}, exits);
    const int before = messages("API_IN");
    const size_t processors = requestProcessors();
    const uint32_t token = 0x5A5A0001;
    {
        auto c = session(a, "REXITM");
        c->roundTrip(a.call(3));
        c->roundTrip(a.writeNumber(2, 2));
        // The reply that its MAC could not protect is not sent.
        EXPECT_EQ(c->roundTrip(a.add(12, token, "API_IN", kHundred)), kErrorSegment);
        EXPECT_TRUE(waitLog("Error RC = 7015 received"));
    }
    ASSERT_TRUE(waitConversationsEnded());
    EXPECT_EQ(messages("API_IN"), before + 1);
    std::string st = apirun::slurp(statusFile("REXITM"));
    ASSERT_EQ(st.size(), 8u);
    EXPECT_EQ(st[0], 3) << "left at carried out";
    // The conversation ended without a detach: its name attaches again once
    // its request processor is gone.
    ASSERT_TRUE(waitRequestProcessors(processors));
    ASSERT_TRUE(waitNameFree("REXITM"));
    dispatcher.kill(SIGTERM);
    dispatcher.wait(10s);
    startDispatcher("TS=3");
    {
        auto c = session(a, "REXITM");
        c->roundTrip(a.call(3));
        c->roundTrip(a.writeNumber(2, 2));
        EXPECT_EQ(a.get16(c->roundTrip(a.add(12, token, "API_IN", kHundred)), 38), 0u);
        c->roundTrip(a.call(2));
        c->send(kDeallocate);
    }
    ASSERT_TRUE(waitConversationsEnded());
    EXPECT_EQ(messages("API_IN"), before + 1) << "answered from the status file";
}

}  // namespace
