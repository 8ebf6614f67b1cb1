// The texts of the queue trace entries: header widths, the input part of each
// request, codes, results, and the field lists with their line breaks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "qmanager/qmgtbuf.h"
#include "qtracetext.h"

namespace {

using qmanager::requestTraceEntry;

// Zeroes the whole field first, so no bytes of an earlier value stay behind, then copies at most N
// - 1 bytes. The last byte is left zero, so a value that is too long is cut instead of losing its
// terminator.
template <size_t N>
void set(char (&field)[N], const std::string& value) {
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), std::min(value.size(), N - 1));
}

// The expected texts rest on the zeroed buffer: a case sets just the fields it is about, and an
// option or next left at 0 comes out as NULL.
std::unique_ptr<QMGTBUF> buffer(const char* requester, uint16_t request) {
    auto b = std::make_unique<QMGTBUF>();
    std::memset(b.get(), 0, sizeof *b);
    set(b->qmgtca.requester, requester);
    b->request = request;
    return b;
}

// The requester fills eight characters and two blanks follow, so T1 stands before eight blanks and
// ABC before seven.
TEST(QueueTraceText, RequestEntriesOfLevelOne) {
    struct Case {
        const char* name;
        uint16_t request;
        void (*fill)(QMGTBUF&);
        const char* expected;
    };
    const Case cases[] = {
        {"put", QMGT_PUT,
         [](QMGTBUF& b) {
             set(b.queues, "SWIN");
             set(b.mrn, "ZIBOLXXX00000001");
             set(b.createtime, "2026-12-17-12.00.00.000001");
             set(b.truid, "OPER1");
         },
         "process= T1        request= QMGT_PUT\r\noption= NULL  next= NULL  queue(s)= SWIN  return= 0  "
         "\r\nmrn= ZIBOLXXX00000001  createtime= 2026-12-17-12.00.00.000001"},
        {"status of a three-letter name", QMGT_STATUS,
         [](QMGTBUF& b) {
             set(b.qmgtca.requester, "ABC");
             set(b.queues, "USERIN");
             b.qmgtstat.messages = 3;
             b.qmgtstat.in_use = 1;
         },
         "process= ABC       request= QMGT_STATUS\r\nqueue= USERIN  return= 0  nb-of-msg= 3  nb-of-msg-inuse= 1"},
        {"end of a queue", QMGT_GETNEXT,
         [](QMGTBUF& b) {
             set(b.queues, "USERIN");
             // With return 4 and reason 119 the entry ends after the reason. The truid set below
             // is there to show that it stays out of a level one entry.
             b.qmgtca.rc = 4;
             b.qmgtca.reason = 119;
             set(b.truid, "OPER1");
         },
         "process= T1        request= QMGT_GETNEXT\r\nqueue= USERIN  next= NULL  return= 4  reason= 119  "},
        {"get by mrn and queue", QMGT_GET,
         [](QMGTBUF& b) {
             // The key kind selects the input fields of the entry: QMGT_MRNQ shows both mrn and
             // queue on the line after the option, next and key.
             b.key_kind = QMGT_MRNQ;
             b.option = QMGT_TEXT;
             b.next = QMGT_NEXT;
             set(b.mrn, "ZIBOLXXX00000001");
             set(b.queues, "USERIN");
             set(b.createtime, "2026-12-17-12.00.00.000001");
         },
         "process= T1        request= QMGT_GET\r\noption= QMGT_TEXT  next= QMGT_NEXT  key= QMGT_MRNQ\r\n"
         "mrn= ZIBOLXXX00000001  queue= USERIN\r\nreturn= 0  more-data= 0  createtime= 2026-12-17-12.00.00.000001"},
        {"route with codes", QMGT_ROUTE,
         [](QMGTBUF& b) {
             // The reason, Sql and Router parts appear here because their codes are not zero, and
             // Sql comes before Router whatever the order of setting. The source queue is the
             // second argument of requestTraceEntry, as the queues field is empty in this case.
             b.qmgtca.rc = 8;
             b.qmgtca.reason = 132;
             b.qmgtca.router_rc = 5;
             b.qmgtca.sql_code = -911;
         },
         "process= T1        request= QMGT_ROUTE\r\nsource queue= SWIN  return= 8  reason= 132  Sql= -911  "
         "Router= 5  "},
        {"delete without pipe", QMGT_DELETE,
         [](QMGTBUF& b) {
             b.qmgtca.rc = 8;
             b.qmgtca.reason = 164;
         },
         "process= T1        request= QMGT_DELETE  return= 8  reason= 164  "},
        {"unknown request", 99, [](QMGTBUF&) {}, "process= T1        request= invalid  return= 0  "},
    };
    for (const Case& c : cases) {
        auto b = buffer("T1", c.request);
        // The fill runs after buffer() has set T1, so a case can replace the requester, as the
        // status case does with ABC.
        c.fill(*b);
        EXPECT_EQ(requestTraceEntry(*b, "SWIN", 1), c.expected) << c.name;
    }
}

TEST(QueueTraceText, LevelTwoAddsFieldListsBrokenBefore80Characters) {
    auto b = buffer("T1", QMGT_PUT);
    set(b->queues, "SWIN");
    set(b->key1, std::string(20, 'A'));
    set(b->key2, std::string(20, 'B'));
    set(b->key3, std::string(20, 'C'));
    set(b->queue, "SWIN");
    set(b->truid, "OPER1");
    set(b->comment, std::string(60, 'M'));
    set(b->ack, "ACK1");
    set(b->text, "HELLO");
    b->length = 5;
    // The network number is printed in hexadecimal, so 26 is expected as 1a further down.
    b->netw = 26;
    const std::string e = requestTraceEntry(*b, "", 2);
    const size_t lists = e.find("key1= ");
    ASSERT_NE(lists, std::string::npos) << e;
    // The first two keys go on without the width test; the third breaks the line.
    const std::string keys = "key1= " + std::string(20, 'A') + "  key2= " + std::string(20, 'B') + "  \n\rkey3= " +
                             std::string(20, 'C') + "  ";
    // Each key takes 6 characters of label, 20 of value and 2 blanks, 28 in all. Two keys make 56,
    // and the third would reach 84, past the limit of 80, so the break comes before it.
    EXPECT_EQ(e.substr(lists, keys.size()), keys);
    EXPECT_NE(e.find(keys + "queue= SWIN  prt= 0  truid= OPER1  netw= 1a \r\nack= ACK1\r\ncomment= " +
                     std::string(60, 'M') + " "),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("\r\nlength= 5\r\ntext= HELLO"), std::string::npos) << e;
    EXPECT_EQ(requestTraceEntry(*b, "", 1).find("key1= "), std::string::npos);
}

// Reason 215 brings the field list into a level one entry. The last check turns the reason into
// 117 and asks for level two: the list is gone again, so for a failed read the reason counts and
// not the level.
TEST(QueueTraceText, AChecksumMismatchShowsTheFieldsAtLevelOne) {
    auto b = buffer("T1", QMGT_READ);
    b->key_kind = QMGT_MRN;
    set(b->mrn, "ZIBOLXXX00000001");
    set(b->createtime, "2026-12-17-12.00.00.000001");
    set(b->truid, "OPER9");
    b->qmgtca.rc = 8;
    b->qmgtca.reason = 215;
    const std::string e = requestTraceEntry(*b, "", 1);
    EXPECT_NE(e.find("return= 8  reason= 215  \r\nmrn= ZIBOLXXX00000001  createtime= 2026-12-17-12.00.00.000001"
                     "\r\nprt= 0  truid= OPER9  "),
              std::string::npos)
        << e;
    b->qmgtca.reason = 117;
    EXPECT_EQ(requestTraceEntry(*b, "", 2).find("truid= "), std::string::npos);
}

// These entries fill a short requester with dots up to eight characters, where the request entries
// use blanks.
TEST(QueueTraceText, AttachAndDetachEntries) {
    QMGTCA ca{};
    set(ca.requester, "ABC");
    EXPECT_EQ(qmanager::attachTraceEntry(QMGT_NULL, 32790, ca, 4),
              "process= ABC.....  request= QMGT_ATTACH  option= NULL  size= 32790\r\nreturn= 0  pipe_nb= 4");
    ca.rc = 12;
    ca.reason = 144;
    ca.router_rc = 3;
    // The pipe number 999 and the router code 3 must both be missing from the text: a failed
    // attach shows just its return code and reason.
    EXPECT_EQ(qmanager::attachTraceEntry(QMGT_SIZE, 32790, ca, 999),
              "process= ABC.....  request= QMGT_ATTACH  option= QMGT_SIZE  size= 32790\r\nreturn= 12  reason= 144  ");
    EXPECT_EQ(qmanager::detachTraceEntry(QMGT_PAUSE, ca),
              "process= ABC.....  request= QMGT_DETACH  option= QMGT_PAUSE  \r\nreturn= 12  reason= 144  ");
    set(ca.requester, "EIGHTCHR");
    // The reason still holds 144 from above, yet the expected text has none: with return 0 a
    // reason left in the area is not shown.
    ca.rc = 0;
    EXPECT_EQ(qmanager::detachTraceEntry(7, ca), "process= EIGHTCHR  request= QMGT_DETACH  option= invalid  \r\nreturn= 0  ");
}

// Fills the fields to their last byte so that no terminator is left, and sets a length of 65535.
// The entry must stop at each field's width, nine characters for the requester, and its total size
// must stay below twice the buffer.
TEST(QueueTraceText, FieldsWithoutTerminatorStayWithinTheirWidth) {
    auto b = buffer("T1", QMGT_PUT);
    std::memset(reinterpret_cast<char*>(b.get()) + QMGTQBUF_OFFSET, 'X', QMGTQBUF_SIZE);
    std::memset(b->qmgtca.requester, 'R', sizeof b->qmgtca.requester);
    b->length = 65535;
    const std::string e = requestTraceEntry(*b, "", 2);
    EXPECT_NE(e.find("process= RRRRRRRRR  request= QMGT_PUT"), std::string::npos) << e.substr(0, 80);
    EXPECT_LT(e.size(), 2 * sizeof(QMGTBUF));
}

}  // namespace
