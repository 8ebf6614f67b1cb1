// The queue trace as the client library writes it at the levels of the system
// data. (The timings of the client calls, which end with the terminate tool,
// are tested with it.)
#include "qmgtshared.h"

#include <sqlite3.h>

#include <cstdlib>

#include "qmanager/qmgtbuf.h"

namespace {

using namespace qmgtrun;

using QueueTrace = SharedQueueManagement;

// The entry texts, added to the trace since before, that contain what. A
// record ends where the next one begins ("\r\n\r\n["); the trace writer wrote
// every line feed of the text as "\r\n", which is undone here.
std::vector<std::string> entries(const std::string& trace, size_t before, const std::string& what) {
    // Each text found starts at what itself, not at the opening bracket of its record, so a test
    // can compare the start of an entry with rfind(expected, 0) == 0u.
    std::vector<std::string> found;
    const std::string added = trace.substr(before);
    for (size_t at = added.find(what); at != std::string::npos; at = added.find(what, at + 1)) {
        // The end is searched in the raw trace, before the line feeds are undone. The last record
        // has no successor, so npos there means that it runs to the end of the trace.
        size_t end = added.find("\r\n\r\n[", at);
        std::string e = added.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!e.empty() && (e.back() == '\n' || e.back() == '\r')) e.pop_back();
        // Only a carriage return directly before a line feed is dropped. A "\r\n" of the entry
        // stands in the trace as "\r\r\n" and comes back as "\r\n"; a "\n\r" stands as "\r\n\r"
        // and comes back as "\n\r". The expected texts of the tests need both kept apart.
        std::string text;
        for (size_t i = 0; i < e.size(); ++i)
            if (!(e[i] == '\r' && i + 1 < e.size() && e[i + 1] == '\n')) text += e[i];
        found.push_back(text);
        if (end == std::string::npos) break;
        // The next search starts inside the separator, past the rest of this record, so a second
        // occurrence of what in one record does not count as another entry.
        at = end;
    }
    return found;
}

TEST_F(QueueTrace, LevelOneWritesHeaderInputCodesAndResultsOfARequest) {
    Client* t1 = client();
    ASSERT_EQ(t1->run("trace-level 0"), "trace-level rc=0");
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    size_t before = qmgtTrace().size();
    ASSERT_EQ(field(t1->request("T1", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}}), "rc"), "0");
    EXPECT_TRUE(entries(qmgtTrace(), before, "process= T1").empty()) << "level 0 writes nothing";

    ASSERT_EQ(t1->run("trace-level 1"), "trace-level rc=0");
    // The size is taken again so that only the second put is searched; its entry is the one
    // expected below.
    before = qmgtTrace().size();
    std::string put = t1->request("T1", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}, {"truid", "OPER1"}});
    ASSERT_EQ(field(put, "rc"), "0");
    std::vector<std::string> found = entries(qmgtTrace(), before, "process= T1");
    ASSERT_EQ(found.size(), 1u) << qmgtTrace().substr(before);
    const std::string& e = found[0];
    // The message number and creation time are taken from the answer of the same put, so the entry
    // must agree with what the client got back.
    EXPECT_EQ(e.rfind("process= T1        request= QMGT_PUT\r\noption= NULL  next= NULL  queue(s)= SWIN  "
                      "return= 0  \r\nmrn= " + field(put, "mrn") + "  createtime= " + field(put, "createtime"),
                      0),
              0u)
        << e;
    // The request did carry a truid and a text, so their absence shows that level 1 leaves these
    // lists out, not that they were empty.
    EXPECT_EQ(e.find("truid= "), std::string::npos) << e;
    EXPECT_EQ(e.find("text= "), std::string::npos) << e;
}

TEST_F(QueueTrace, LevelTwoAddsTheFieldListsInLinesOfAtMost80Characters) {
    Client* t1 = client();
    ASSERT_EQ(t1->run("trace-level 2"), "trace-level rc=0");
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    // Tracing is already on during the attach, whose entry also starts with "process= T1". Taking
    // the size after it keeps the count below at one.
    size_t before = qmgtTrace().size();
    // With its label "comment= " (9 characters) this makes 69 characters, too many to share a line
    // of 80 with much else, so the writer has to break the line before it.
    const std::string comment(60, 'C');
    std::string put = t1->request("T1", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}, {"truid", "OPER1"},
                                                   {"trfun", "FUNC1"}, {"comment", comment}});
    ASSERT_EQ(field(put, "rc"), "0");
    std::vector<std::string> found = entries(qmgtTrace(), before, "process= T1");
    ASSERT_EQ(found.size(), 1u);
    const std::string& e = found[0];
    const size_t lists = e.find("truid= OPER1  trfun= FUNC1  ");
    ASSERT_NE(lists, std::string::npos) << e;
    EXPECT_NE(e.find("prt= 0  "), std::string::npos) << e;
    EXPECT_NE(e.find("netw= 0 "), std::string::npos) << e;
    // Lines within the field lists break with "\n\r", whereas the length line after them is
    // introduced by "\r\n".
    EXPECT_NE(e.find("\n\rcomment= " + comment), std::string::npos) << e;
    EXPECT_NE(e.find("\r\nlength= "), std::string::npos) << e;
    // Every line of the lists before the text stays within 80 characters.
    const std::string fields = e.substr(lists, e.find("\r\nlength= ") - lists);
    // Either break character ends a line, so a two-character break only adds an empty line of
    // length 0. The step at fields.size() measures the last line, which has no break behind it,
    // and is tested before fields[at] is read.
    size_t start = 0;
    for (size_t at = 0; at <= fields.size(); ++at) {
        if (at == fields.size() || fields[at] == '\n' || fields[at] == '\r') {
            EXPECT_LE(at - start, 80u) << fields.substr(start, at - start);
            start = at + 1;
        }
    }

    // The end of a queue: header, input part and codes only.
    before = qmgtTrace().size();
    std::string next = t1->request("T1", QMGT_GETNEXT, {{"queues", "USERIN"}});
    ASSERT_EQ(field(next, "reason"), std::to_string(QMGT_RS_NO_MORE_MESSAGES)) << next;
    // The request name is part of the search text, so only the entry of this call can match.
    found = entries(qmgtTrace(), before, "process= T1        request= QMGT_GETNEXT");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rfind("process= T1        request= QMGT_GETNEXT\r\nqueue= USERIN  next= NULL  "
                             "return= 4  reason= 119  ", 0), 0u) << found[0];
    // Level 2 is still set, yet without a message returned the entry stops after the codes.
    EXPECT_EQ(found[0].find("more-data"), std::string::npos) << found[0];
    EXPECT_EQ(found[0].find("prt= "), std::string::npos) << found[0];
}

TEST_F(QueueTrace, AChecksumMismatchShowsTheMessageAlsoAtLevelOne) {
    Client* t1 = client();
    ASSERT_EQ(t1->run("trace-level 1"), "trace-level rc=0");
    ASSERT_EQ(field(t1->run("attach T1"), "rc"), "0");
    std::string put = t1->request("T1", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}, {"truid", "OPER1"}});
    ASSERT_EQ(field(put, "rc"), "0");
    const std::string mrn = field(put, "mrn");

    // A tool outside the system changes the row.
    if (auto* pg = zibol::test::PgCluster::current()) {
        std::string out;
        // The row changes behind the queue manager's back, so whatever it keeps to detect changes
        // still belongs to OPER1.
        ASSERT_TRUE(pg->psql("QRXQMSGC", "UPDATE QRXQTAB1 SET MSGTRUID = 'OPER9'", &out)) << out;
    } else {
        const std::string db = std::string(std::getenv("RDX_HOME")) + "/" + std::getenv("RDXINSTANCE") + "/QRXQMSGC.sqlite";
        sqlite3* h = nullptr;
        // Without SQLITE_OPEN_CREATE a wrong path fails here instead of leaving a new, empty
        // database behind.
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // Another connection may hold the lock; SQLite then retries for up to 10 seconds before
        // the update fails as busy.
        sqlite3_busy_timeout(h, 10000);
        EXPECT_EQ(sqlite3_exec(h, "UPDATE QRXQTAB1 SET MSGTRUID = 'OPER9'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    }

    size_t before = qmgtTrace().size();
    std::string read = t1->request("T1", QMGT_READ, {{"num:key_kind", "1"}, {"mrn", mrn}});
    ASSERT_EQ(field(read, "rc"), "8") << read;
    ASSERT_EQ(field(read, "reason"), std::to_string(QMGT_RS_CHANGED_EXTERNALLY)) << read;
    std::vector<std::string> found = entries(qmgtTrace(), before, "process= T1        request= QMGT_READ");
    ASSERT_EQ(found.size(), 1u) << qmgtTrace().substr(before);
    EXPECT_NE(found[0].find("return= 8  reason= 215  "), std::string::npos) << found[0];
    EXPECT_NE(found[0].find("\r\nmrn= " + mrn + "  createtime= " + field(read, "createtime") + "\r\n"),
              std::string::npos)
        << found[0];
    // OPER9 is the value written from outside, so the entry shows the row as it was read, not as
    // it was put. The first test shows that level 1 otherwise leaves truid out.
    EXPECT_NE(found[0].find("truid= OPER9  "), std::string::npos) << found[0];
}

TEST_F(QueueTrace, AttachEntryShowsDotsCodesAndThePipetableIndex) {
    Client* c = client();
    ASSERT_EQ(c->run("trace-level 1"), "trace-level rc=0");
    size_t before = qmgtTrace().size();
    ASSERT_EQ(field(c->run("attach ABC"), "rc"), "0");
    // Attach and detach entries fill the name to 8 characters with dots (ABC and five dots), while
    // the other requests fill it with blanks, as the status entry below shows.
    std::vector<std::string> found = entries(qmgtTrace(), before, "process= ABC.....");
    ASSERT_EQ(found.size(), 1u) << qmgtTrace().substr(before);
    EXPECT_EQ(found[0].rfind("process= ABC.....  request= QMGT_ATTACH  option= NULL  size= 32790\r\nreturn= 0  "
                             "pipe_nb= 0", 0),
              0u)
        << found[0];
    before = qmgtTrace().size();
    ASSERT_EQ(field(c->request("ABC", QMGT_STATUS, {{"queues", "USERIN"}}), "rc"), "0");
    found = entries(qmgtTrace(), before, "process= ABC");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rfind("process= ABC       request= QMGT_STATUS\r\nqueue= USERIN  return= 0  nb-of-msg= 0  "
                             "nb-of-msg-inuse= 0", 0),
              0u)
        << found[0];
    // The attach entry holds the same dotted name, so the search must start behind it.
    before = qmgtTrace().size();
    ASSERT_EQ(field(c->run("detach ABC"), "rc"), "0");
    found = entries(qmgtTrace(), before, "process= ABC.....");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rfind("process= ABC.....  request= QMGT_DETACH  option= NULL  \r\nreturn= 0  ", 0), 0u)
        << found[0];
}

}  // namespace
