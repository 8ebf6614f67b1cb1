// The API session end to end: application names, attach and its refusals
// with the user check of user and function management, the requester names
// in queue management, the daemon sign-on, and detach.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "apirun.h"

namespace {

using apirun::Api;
using apirun::ApiTest;
using apirun::kApiPw;
using apirun::kInitialPw;
using apirun::Child;
using apirun::RunningInstance;
using apirun::waitUntil;
using qmgtrun::field;
using namespace std::chrono_literals;

// Carries no application name: the requester name comes from an earlier setappl or, without one,
// from the program.
const std::string kAttachApi = std::string("attach apiuser ") + kApiPw + " API";

TEST(ApiName, SetApplChecksLengthAndReservedPrefixesAndAnEmptyNameLeavesItEmpty) {
    struct Case {
        const char* name;
        const char* rc;
    };
    // The reserved prefixes are refused in all lower or all upper case; the mixed Qrxab passes.
    // Eight characters are the limit: ABCDEFGH is accepted, ABCDEFGHI with nine gives 21.
    for (const Case& c : {Case{"qrxAB", "106"}, Case{"QRXab", "106"}, Case{"tpzA", "106"}, Case{"joqX", "106"},
                          Case{"OZW", "106"}, Case{"ABCDEFGHI", "21"}, Case{"Qrxab", "0"}, Case{"ABCDEFGH", "0"}}) {
        // A new program for each case, because an accepted name cannot be replaced: a second
        // setappl gives 20.
        Api a;
        EXPECT_EQ(a.rc(std::string("setappl ") + c.name), c.rc) << c.name;
    }
    Api empty;
    EXPECT_EQ(empty.rc("setappl ="), "0");
    EXPECT_EQ(empty.rc("setappl LATER"), "0") << "the empty name left the name unset";
    EXPECT_EQ(empty.rc("setappl OTHER"), "20");
}

TEST_F(ApiTest, ASecondSetApplGives20AndTheFirstNameIsTheRequesterName) {
    Api* a = api();
    EXPECT_EQ(a->rc("setappl first"), "0");
    EXPECT_EQ(a->rc("setappl SECOND"), "20");
    ASSERT_EQ(a->rc(kAttachApi), "0") << apiTrace();
    // The name is put into capitals for queue management, so first is entered as FIRST. The client
    // field ties the entry to this very process.
    std::string entry = queue->run("entry FIRST");
    EXPECT_EQ(field(entry, "rc"), "0") << entry;
    EXPECT_EQ(field(entry, "client"), std::to_string(a->pid())) << entry;
    EXPECT_NE(field(queue->run("entry SECOND"), "rc"), "0");
}

TEST_F(ApiTest, WithoutANameTheProgramFileNameAndTheRequestedNameBecomeRequesterNames) {
    Api* own = api("demotool");
    ASSERT_EQ(own->rc(kAttachApi), "0") << apiTrace();
    // The two sources are cut differently: the file name demotool to seven characters, the
    // requested abcdefghij to eight. Both end up in capitals.
    EXPECT_EQ(field(queue->run("entry DEMOTOO"), "client"), std::to_string(own->pid()));

    Api* requested = api();
    ASSERT_EQ(requested->rc(std::string("attachreq apiuser ") + kApiPw + " API abcdefghij"), "0") << apiTrace();
    EXPECT_EQ(field(queue->run("entry ABCDEFGH"), "client"), std::to_string(requested->pid()));
}

TEST_F(ApiTest, ANameAttachedTwiceIsRefusedWith3AndTheSecondProcessIsSignedOff) {
    Api* first = attached("TWICE");
    EXPECT_TRUE(signedOn(first->pid())) << status();
    EXPECT_EQ(first->rc(kAttachApi), "3") << "the session is attached already";
    EXPECT_EQ(field(queue->run("entry TWICE"), "client"), std::to_string(first->pid()))
        << "the queue management attachment stays";

    Api* second = api();
    // setappl does not look for other holders of the name; the clash shows only at the attach.
    EXPECT_EQ(second->rc("setappl TWICE"), "0");
    EXPECT_EQ(second->rc(kAttachApi), "3");
    EXPECT_NE(apiTrace().find("QMGT API already attached"), std::string::npos) << apiTrace();
    EXPECT_FALSE(signedOn(second->pid())) << status();

    // Detach gives the name back; the next attach takes it again.
    EXPECT_EQ(first->rc("detach"), "0");
    EXPECT_NE(field(queue->run("entry TWICE"), "rc"), "0");
    // No setappl comes before it: the program keeps its name through a detach.
    EXPECT_EQ(first->rc(kAttachApi), "0");
    EXPECT_EQ(field(queue->run("entry TWICE"), "client"), std::to_string(first->pid()));
}

TEST_F(ApiTest, AnUnknownAttachTypeGives119AndLeavesTheProcessSignedOff) {
    // The type must match exactly: lower case, a longer word and a mere beginning of USR are all
    // refused.
    for (const char* type : {"api", "APIX", "US"}) {
        Api* a = api();
        EXPECT_EQ(a->rc(std::string("attach apiuser ") + kApiPw + " " + type), "119") << type;
        EXPECT_FALSE(signedOn(a->pid())) << type << "\n" << status();
    }
    Api* a = api();
    EXPECT_EQ(a->rc(std::string("attach apiuser ") + kApiPw + " -"), "119");
    // One program can take all these calls because a refused attach leaves it free to try again.
    // Nine characters are too many for the password (109) and for the user (118), and a missing
    // user gives 118 as well.
    EXPECT_EQ(a->rc("attach apiuser 123456789 API"), "109");
    EXPECT_EQ(a->rc("attach - - API"), "118");
    EXPECT_EQ(a->rc("attach abcdefghi - API"), "118");
    EXPECT_FALSE(signedOn(a->pid())) << status();
}

TEST_F(ApiTest, AttachChecksTheUserWithUserManagementAndWritesTheUserLog) {
    Api* wrong = api();
    EXPECT_EQ(wrong->rc("setappl WRONGPW"), "0");
    EXPECT_EQ(wrong->rc("attach apiuser wr0ng-Pw API"), "415");
    EXPECT_NE(apiTrace().find("API password does not match with your system password"), std::string::npos)
        << apiTrace();
    EXPECT_TRUE(waitUserLog("WRONGPW apiuser API: No Authorization for API user to attach to ZIBOL"));
    EXPECT_FALSE(signedOn(wrong->pid())) << status();

    Api* none = api();
    EXPECT_EQ(none->rc("setappl NOQ"), "0");
    // The password passes here; what fails is the list of queues behind the user's API right, as
    // the trace says. The process must end up signed off in this case too.
    EXPECT_EQ(none->rc(std::string("attach noqueue ") + apirun::kNoQueuePw + " API"), "23");
    EXPECT_NE(apiTrace().find("There is no API queue assigned to the appropriate right"), std::string::npos);
    EXPECT_FALSE(signedOn(none->pid())) << status();

    Api* good = attached("GOODAPI");
    EXPECT_TRUE(waitUserLog("GOODAPI apiuser API: API user authorized to attach to ZIBOL"));
    EXPECT_TRUE(signedOn(good->pid())) << status();
    // Checked after a successful attach with this password, so that a log or trace that recorded
    // it would show it.
    for (const std::string& row : userLog()) EXPECT_EQ(row.find(kApiPw), std::string::npos) << row;
    EXPECT_EQ(apiTrace().find(kApiPw), std::string::npos) << "no password in the trace";
}

TEST_F(ApiTest, AnAttachWithoutPasswordCountsOnlyForTheCallersOwnAccount) {
    // apiuser is another account than the one the program runs under: no
    // password and an empty one are checked as wrong passwords.
    for (const char* password : {"-", "="}) {
        Api* other = api();
        EXPECT_EQ(other->rc(std::string("attach apiuser ") + password + " API"), "415") << password;
        EXPECT_FALSE(signedOn(other->pid())) << status();
    }
    // zibol is the program's own account: no password is needed, and his API
    // right has no queues.
    Api* own = api();
    // 23 and not 415: the call got past the password check and failed on the queue list.
    EXPECT_EQ(own->rc("attach zibol - API"), "23");
    EXPECT_NE(apiTrace().find("There is no API queue assigned to the appropriate right"), std::string::npos);
}

// A program of an ordinary account in the user group (the machine's test
// account zibolts, here with a build of its own) is served for the product
// user it proves with his password, on that user's queues only; a wrong
// password is refused with the API's code and a line on its standard error.
// An account in no group of the instance gets nothing.
TEST_F(ApiTest, AProgramOfAnOrdinaryAccountIsServedForTheUserItProvesWithHisPassword) {
    const struct passwd* ts = getpwnam("zibolts");
    const struct passwd* none = getpwnam("zibolnone");
    const struct group* users = getgrnam("zibolsys");
    if (geteuid() != 0 || !ts || !none || !users)
        GTEST_SKIP() << "needs root and the test accounts zibolts (in zibolsys) and zibolnone";
    // Standard error goes to a file of the account's.
    const std::string errors = inst.root() + "/acct-stderr";
    std::ofstream(errors).close();
    ASSERT_EQ(chown(errors.c_str(), ts->pw_uid, ts->pw_gid), 0);
    // Builds the words to put in front of the program's command line. In sh -c the first word
    // after the script becomes $0, here setpriv, and the rest become $@. Shell and setpriv each
    // replace themselves through exec, so the program keeps the process id that was started. The
    // >> keeps the lines of programs started earlier.
    auto as = [&](const struct passwd* pw, const std::string& groups) {
        return std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>" + errors, "/usr/bin/setpriv",
                                        "--reuid=" + std::to_string(pw->pw_uid),
                                        "--regid=" + std::to_string(pw->pw_gid), "--groups=" + groups};
    };
    const std::vector<std::string> ofUsers = as(ts, std::to_string(users->gr_gid));

    for (const char* type : {"API", "USR"}) {
        Api* a = api("api_probe", {}, ofUsers);
        EXPECT_EQ(a->rc("setappl ACCTAPI"), "0");
        ASSERT_EQ(a->rc(std::string("attach acctuser ") + apirun::kAcctPw + " " + type), "0")
            << type << "\n" << apirun::slurp(errors) << running.diagnosis();
        a->run("create");
        ASSERT_EQ(a->rc("wnum 2 2"), "0");
        ASSERT_EQ(a->rc("wnum 3 5"), "0");
        // In this literal \\n is a backslash and an n, not a line end, so the command stays on one
        // line.
        ASSERT_EQ(a->rc("settext {1:F01BANKDEFFAXXX0000123456}{2:I103BANKUSNYXXXXN}{4:\\n:20:OWN\\n-}"), "0");
        ASSERT_EQ(a->rc("add API_IN"), "0") << running.diagnosis();
        EXPECT_EQ(a->rc("first API_IN 0"), "0");
        EXPECT_EQ(a->rc("first API_OUT 0"), "102") << "another user's queue";
        EXPECT_EQ(a->rc("detach"), "0");
        EXPECT_EQ(messages("API_IN"), 1);
        // Needed for the second round, which again expects exactly one message in API_IN.
        ASSERT_EQ(clearMessages(), "");
    }
    EXPECT_EQ(running.diagnosis().find("attach of requester ACCTAPI refused"), std::string::npos)
        << running.diagnosis();

    Api* wrong = api("api_probe", {}, ofUsers);
    EXPECT_EQ(wrong->rc("setappl ACCTWRNG"), "0");
    EXPECT_EQ(wrong->rc("attach acctuser wr0ng-Pw API"), "415");
    EXPECT_NE(apirun::slurp(errors).find("ACCTWRNG: the attach of user acctuser was refused (415)"),
              std::string::npos)
        << apirun::slurp(errors);
    EXPECT_FALSE(signedOn(wrong->pid())) << status();
    // The right password once more, so that the wrong one counts towards no lock.
    Api* again = api("api_probe", {}, ofUsers);
    EXPECT_EQ(again->rc(std::string("attach acctuser ") + apirun::kAcctPw + " API"), "0");
    EXPECT_EQ(again->rc("detach"), "0");

    Api* outside = api("api_probe", {}, as(none, std::to_string(none->pw_gid)));
    // The password is the right one, so the refusal does not come from the password check. A code
    // other than 0 is required, none in particular.
    EXPECT_NE(outside->rc(std::string("attach acctuser ") + apirun::kAcctPw + " API"), "0");
    EXPECT_FALSE(signedOn(outside->pid())) << status();
}

TEST_F(ApiTest, AMenuProgramAttachesAsTheSessionUserWithAnEmptyQueueList) {
    menuSession();
    Api* menu = menuProgram("MENUPROG");
    EXPECT_TRUE(waitUserLog("MENUPROG zibol API: API user authorized to attach to ZIBOL"));
    // An empty queue list does not stop this attach, whereas an attach with type API gives 23 for
    // it. Here the queue is refused only when it is used.
    EXPECT_EQ(menu->rc("first API_IN 0"), "102") << "a menu session without API queues";
    EXPECT_EQ(menu->rc("detach"), "0");

    // Without a session the registration fails.
    Api* alone = api();
    // User and password are left out, as the user comes from the menu session; with no session
    // there is none to take.
    EXPECT_EQ(alone->rc("attach - - MEN"), "416");
    EXPECT_FALSE(signedOn(alone->pid()));
}

// Queue management ends here, so the test has an instance of its own.
class ApiQueueDown : public ApiTest {};

TEST_F(ApiQueueDown, WithQueueManagementDownTheAttachGives1) {
    std::string out;
    ASSERT_EQ(running.run("qtermcmd", {}, &out, 60s), 0) << out;
    // qtermcmd may return before the server process has ended, and an attach in that gap would not
    // meet the state this test is about.
    ASSERT_TRUE(waitUntil([] { return RunningInstance::pidsOf("qserverm").empty(); }, 60s));
    Api* a = api();
    EXPECT_EQ(a->rc("setappl DOWN"), "0");
    EXPECT_EQ(a->rc(kAttachApi), "1");
    EXPECT_NE(apiTrace().find("QMGT not running"), std::string::npos) << apiTrace();
    EXPECT_FALSE(signedOn(a->pid()));
}

TEST_F(ApiTest, DetachWithALockedMessageGives204StaysAttachedAndStillSignsOff) {
    put("API_IN", "locked text");
    Api* a = attached("LOCKER");
    EXPECT_EQ(a->rc("first API_IN 1"), "0");
    EXPECT_EQ(a->rc("detach"), "204");
    // The two halves of a detach part ways here: the daemon sign-on ends, while the queue
    // management entry and the current message stay. A caller that gets 204 is still attached.
    EXPECT_FALSE(signedOn(a->pid())) << status();
    EXPECT_EQ(field(queue->run("entry LOCKER"), "client"), std::to_string(a->pid())) << "still attached";
    EXPECT_EQ(a->rc("rtext 0").substr(0, 1), "0") << "the session keeps its message";

    Api* idle = api();
    EXPECT_EQ(idle->rc("detach"), "5");
}

TEST_F(ApiTest, ANormalDetachWritesTheUserLogAndEndsTheRequestProcessor) {
    Api* a = attached("LEAVER");
    // Read while attached, because the entry that holds the processor's id is gone after the
    // detach.
    std::string entry = queue->run("entry LEAVER");
    const int processor = std::atoi(field(entry, "processor").c_str());
    // atoi gives 0 when there is no number; the test must stop then, as the wait below would watch
    // no real process.
    ASSERT_GT(processor, 0) << entry;
    EXPECT_EQ(a->rc("detach"), "0");
    EXPECT_TRUE(waitUserLog("LEAVER apiuser API: Application detached"));
    EXPECT_TRUE(waitUntil([&] { return !apirun::alive(processor); }, 30s));
    EXPECT_FALSE(signedOn(a->pid())) << status();
    // 5 rather than 203: there is no session any more, not merely no current message.
    EXPECT_EQ(a->rc("rtext 0"), "5");
    EXPECT_EQ(a->rc("detach"), "5");
}

TEST_F(ApiTest, ATextBufferThatCannotBeAllocatedGives6AndTheNameIsFreeAtOnce) {
    Api* a = api();
    EXPECT_EQ(a->rc("setappl NOMEM"), "0");
    EXPECT_EQ(a->rc("failalloc"), "0");
    EXPECT_EQ(a->rc(kAttachApi), "6");
    // The failed attach must undo both the queue management attachment and the daemon sign-on; a
    // leftover entry would keep the name taken for the retry below.
    EXPECT_NE(field(queue->run("entry NOMEM"), "rc"), "0") << "detached from queue management";
    EXPECT_FALSE(signedOn(a->pid())) << status();
    EXPECT_EQ(a->rc("rtext 0"), "5");
    // The failure set by failalloc counts for one attach only: this one works without a further
    // command, and under the name given before.
    EXPECT_EQ(a->rc(kAttachApi), "0");
    EXPECT_EQ(field(queue->run("entry NOMEM"), "client"), std::to_string(a->pid()));
}

}  // namespace
