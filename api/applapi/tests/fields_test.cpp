// The current message end to end: QRXCreate and the limits, mappings and
// states of QRXReadField and QRXWriteField.
#include <string>

#include "apirun.h"

namespace {

using apirun::Api;
using apirun::ApiTest;
using qmgtrun::field;

// The value item of an rtext or rnum answer; "rnum rc=0 value=4" gives "4".
std::string value(const std::string& answer) { return field(" " + answer, "value"); }

// Runs without the fixture, since no instance is needed to be refused. The field id is checked
// before the attachment: id 14 gives 112, the valid ids 2 and 0 get as far as the missing
// attachment and give 5.
TEST(ApiFields, AnUnknownFieldIdGives112EvenUnattachedAndKnownOnes5) {
    Api a;
    EXPECT_EQ(a.rc("wnum 14 0"), "112");
    EXPECT_EQ(a.rc("wnum 2 2"), "5");
    EXPECT_EQ(a.rc("rtext 0"), "5");
    EXPECT_EQ(a.rc("create"), "5");
}

TEST_F(ApiTest, WrittenFieldsKeepTheirLimitsAndReadBack) {
    Api* a = attached("FIELDS");
    EXPECT_EQ(a->rc("wnum 2 2"), "203") << "no current message";
    EXPECT_EQ(a->rc("rtext 0"), "203");
    // An unknown id is refused as such here too, ahead of the missing message.
    EXPECT_EQ(a->rc("rnum 14"), "112");
    std::string created = a->run("create");
    ASSERT_EQ(field(" " + created, "rc"), "0") << created;
    const std::string mrn = field(" " + created, "mrn");
    EXPECT_EQ(mrn.size(), 16u) << created;

    struct Case {
        std::string command;
        const char* rc;
    };
    // The cases run in this order on one message, so a later accepted write replaces an earlier
    // one. For each limit there is the first value refused and the last one taken, such as 128 and
    // 127 characters for field 5. The ids answered with 114 can be read but not written.
    const Case cases[] = {
        {"wnum 2 1", "113"},          {"wnum 2 5", "113"},          {"wnum 2 2", "0"},
        {"wnum 2 3", "0"},            {"wnum 2 4", "0"},            {"wnum 3 28001", "113"},
        {"wnum 3 28000", "0"},        {"wtext 4 rep:A:9", "113"},   {"wtext 4 -", "113"},
        {"wtext 4 ABCDEFGH", "0"},    {"wtext 5 rep:k:128", "113"}, {"wtext 5 rep:k:127", "0"},
        {"wtext 6 rep:r:20", "113"},  {"wtext 6 rep:r:19", "0"},    {"wtext 7 rep:c:2000", "113"},
        {"wtext 7 rep:c:1999", "0"},  {"wtext 12 rep:m:128", "113"}, {"wtext 0 X", "114"},
        {"wtext 1 123456", "114"},    {"wtext 9 USER", "114"},      {"wtext 10 TRUSER", "114"},
    };
    for (const Case& c : cases) EXPECT_EQ(a->rc(c.command), c.rc) << c.command;

    // 4 is the last of the three accepted values; the refused 1 and 5 left no trace.
    EXPECT_EQ(value(a->run("rnum 2")), "4");
    // The 28001 refused before it was not stored in part or cut down to the limit.
    EXPECT_EQ(value(a->run("rnum 3")), "28000");
    EXPECT_EQ(value(a->run("rtext 4")), "ABCDEFGH");
    EXPECT_EQ(value(a->run("rtext 5")), std::string(127, 'k'));
    EXPECT_EQ(value(a->run("rtext 6")), std::string(19, 'r'));
    EXPECT_EQ(value(a->run("rtext 7")), std::string(1999, 'c'));
    EXPECT_EQ(value(a->run("rtext 0")), mrn) << "a refused write leaves the field";
}

// The two trailers are written in both orders, and after each write the other one must read back
// unchanged.
TEST_F(ApiTest, TheMacAndPacTrailersAreWrittenEachWithoutTheOther) {
    Api* a = attached("TRAILER");
    ASSERT_EQ(a->rc("create"), "0");
    // The PAC goes first, while the MAC is still empty, so it must be found again as field 13
    // without a MAC in front of it.
    EXPECT_EQ(a->rc("wtext 13 PACTEXT1"), "0");
    EXPECT_EQ(a->rc("wtext 12 MACTEXT1"), "0");
    EXPECT_EQ(value(a->run("rtext 13")), "PACTEXT1");
    EXPECT_EQ(a->rc("wtext 13 PACTEXT2"), "0");
    EXPECT_EQ(value(a->run("rtext 12")), "MACTEXT1");
    EXPECT_EQ(value(a->run("rtext 13")), "PACTEXT2");
    // 127 is the longest MAC accepted. Growing it from 8 characters must not run into the PAC.
    EXPECT_EQ(a->rc("wtext 12 rep:M:127"), "0");
    EXPECT_EQ(value(a->run("rtext 12")), std::string(127, 'M'));
    EXPECT_EQ(value(a->run("rtext 13")), "PACTEXT2");
}

TEST_F(ApiTest, TheTelexHeaderReadsBackItsTextsWithTheSpareFieldsEmpty) {
    Api* a = attached("TELEX");
    ASSERT_EQ(a->rc("create"), "0");
    // The probe hands a whole record whose spare fields are filled: the API
    // takes the leading 587 bytes only.
    ASSERT_EQ(a->rc("whead sender_addr0=rep:S:35,receiver_addr0=RECEIVER,dial_up1=rep:9:20,type=T,timed_time=1200,"
                    "note=NOTE,ref_text=REF1,testkey_val=KEY,spare_1=XXXXX,spare_2=YYYY"),
              "0");
    std::string head = " " + a->run("rhead");
    EXPECT_EQ(field(head, "rc"), "0") << head;
    // The 35 characters are the full length allowed, so a limit that is off by one would show
    // here.
    EXPECT_EQ(field(head, "sender_addr0"), std::string(35, 'S')) << head;
    EXPECT_EQ(field(head, "receiver_addr0"), "RECEIVER");
    EXPECT_EQ(field(head, "dial_up1"), std::string(20, '9'));
    EXPECT_EQ(field(head, "type"), "T");
    EXPECT_EQ(field(head, "timed_time"), "1200");
    EXPECT_EQ(field(head, "note"), "NOTE");
    EXPECT_EQ(field(head, "ref_text"), "REF1");
    EXPECT_EQ(field(head, "testkey_val"), "KEY");
    EXPECT_EQ(field(head, "spare_1"), "");
    EXPECT_EQ(field(head, "spare_2"), "");

    // Each value is one character longer than the longest that passes: 35 for the addresses, 20
    // for the dial-up number, one for the type and four for the time.
    for (const char* bad : {"sender_addr0=rep:S:36", "receiver_addr0=rep:R:36", "dial_up1=rep:1:21", "type=TX",
                            "type=T,timed_time=12345"})
        EXPECT_EQ(a->rc(std::string("whead ") + bad), "113") << bad;
    // The same five-character time that was refused with type T passes with type X.
    EXPECT_EQ(a->rc("whead type=X,timed_time=12345"), "0") << "the time counts for timed telexes only";
    EXPECT_EQ(field(" " + a->run("rhead"), "receiver_addr0"), "") << "a write replaces the whole header";
}

TEST_F(ApiTest, CreateGivesANewReferenceNumberExceptWhileALockedOrCreatedMessageIsPending) {
    const std::string stored = put("API_IN", "first text");
    Api* a = attached("CREATOR");
    // Read without a lock, so the message may be replaced as the current one by the create that
    // follows.
    ASSERT_EQ(a->rc("first API_IN 0"), "0");
    std::string created = a->run("create");
    ASSERT_EQ(field(" " + created, "rc"), "0") << "after a read without lock";
    const std::string mrn = field(" " + created, "mrn");
    EXPECT_EQ(mrn.size(), 16u);
    EXPECT_NE(mrn, stored);
    // The message created above has been neither added nor cleared, and a second create would lose
    // it.
    EXPECT_EQ(a->rc("create"), "204") << "a created message is pending";

    // A second program is needed, because the first still has its created message pending.
    Api* b = attached("LOCKREAD");
    ASSERT_EQ(b->rc("first API_IN 1"), "0");
    EXPECT_EQ(b->rc("create"), "204");
    EXPECT_EQ(value(b->run("rtext 0")), stored) << "the locked message stays current";
}

TEST_F(ApiTest, ReadFieldAfterDetachGives5) {
    put("API_IN", "text");
    Api* a = attached("DETACHED");
    ASSERT_EQ(a->rc("first API_IN 0"), "0");
    // Shows that the field could be read while attached, so the 5 below comes from the detach
    // alone.
    EXPECT_EQ(a->rc("rtext 0"), "0");
    ASSERT_EQ(a->rc("detach"), "0");
    EXPECT_EQ(a->rc("rtext 0"), "5");
    // Field 4 and its value are valid, which leaves the missing attachment as the reason for the
    // refusal.
    EXPECT_EQ(a->rc("wtext 4 OK"), "5");
}

}  // namespace
