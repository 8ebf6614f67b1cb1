// Queue kinds, triggering, inquiry, the client library's default manager, and
// what calls answer while the manager quiesces, stops or has been killed.
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

#include "qvtest.h"
#include "testsupport/vexline.h"

using namespace qvtest;
using zibol::test::QueueManager;

// Gives each test a manager of its own, set up by the definition commands passed to the
// constructor, so that it can be quiesced, stopped or killed without disturbing the others. Most
// tests go through the qvtest helpers; one loads the client library at run time and calls it
// through looked-up pointers. Where a call has to block, a second thread makes it on its own
// connection while the main thread changes the manager's state. Results are judged mainly by
// reason code and queue depth.
TEST(VexlineKinds, EveryCommittedPutToATriggeredQueueGivesOneTriggerMessage) {
    QueueManager qm("QMK1", {"define local RQ", "define local INITQ", "trigger RQ INITQ QVATTCH ZBL1"});
    const QVHCONN h = connect("QMK1");
    const QVHOBJ o = open(h, "RQ", QVOO_OUTPUT);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(put(h, o, "data " + std::to_string(i), QVPMO_SYNCPOINT).cc, QVCC_OK);
    // The puts are still uncommitted, so they must not have announced anything yet.
    EXPECT_EQ(depth(h, "INITQ"), 0);
    Result r;
    QVCMIT(h, &r.cc, &r.rc);
    ASSERT_EQ(r.cc, QVCC_OK);
    const QVHOBJ in = open(h, "INITQ", QVOO_INPUT_SHARED);
    // One commit covering five puts must give five trigger messages, not one for the whole unit.
    for (int i = 0; i < 5; ++i) {
        std::string body;
        QVMD md;
        ASSERT_EQ(get(h, in, QVGMO_NO_SYNCPOINT, &body, &md).cc, QVCC_OK);
        // Checked fatally, because the memcpy below reads sizeof(QVTM) bytes from the body.
        ASSERT_EQ(body.size(), sizeof(QVTM));
        EXPECT_EQ(std::string(md.Format, 8), QVFMT_TRIGGER);
        QVTM tm;
        std::memcpy(&tm, body.data(), sizeof tm);
        EXPECT_EQ(std::string(tm.StrucId, 4), "TM  ");
        // The blank after RQ is part of the comparison, so a longer name beginning with RQ would
        // fail.
        EXPECT_EQ(std::string(tm.QName, 3), "RQ ");
        EXPECT_EQ(std::string(tm.ProcessName, 8), "QVATTCH ");
        // Unlike the blank-padded names above, ApplId is compared as a string ended by a zero
        // byte.
        EXPECT_STREQ(tm.ApplId, "ZBL1");
    }
    EXPECT_EQ(get(h, in, QVGMO_NO_SYNCPOINT).rc, QVRC_NO_MSG_AVAILABLE);
    disconnect(h);
}

// Trigger messages live in the manager's memory only: a killed manager comes
// back with the announced message and without its announcement, which the
// reader's first scan makes again from the queue's depth.
TEST(VexlineKinds, AKilledManagerKeepsTheTriggeredMessageButNotItsTriggerMessage) {
    QueueManager qm("QMK6", {"define local RQ", "define local INITQ", "trigger RQ INITQ QVATTCH ZBL1"});
    {
        // The block keeps this connection apart from the one made after the restart; it is
        // disconnected before the manager comes back.
        const QVHCONN h = connect("QMK6");
        const QVHOBJ o = open(h, "RQ", QVOO_OUTPUT);
        ASSERT_EQ(put(h, o, "announced", QVPMO_SYNCPOINT).cc, QVCC_OK);
        Result r;
        QVCMIT(h, &r.cc, &r.rc);
        ASSERT_EQ(r.cc, QVCC_OK);
        EXPECT_EQ(depth(h, "INITQ"), 1);
        // A trigger message taken and given back is there again, once.
        const QVHOBJ in = open(h, "INITQ", QVOO_INPUT_SHARED);
        ASSERT_EQ(get(h, in, QVGMO_SYNCPOINT).cc, QVCC_OK);
        // Backing out returns the trigger message to INITQ. A depth of 1 shows it was neither lost
        // nor created a second time for the message still on RQ.
        QVBACK(h, &r.cc, &r.rc);
        EXPECT_EQ(depth(h, "INITQ"), 1);
        ASSERT_TRUE(qm.kill());
        disconnect(h);
    }
    ASSERT_TRUE(qm.start());
    const QVHCONN h = connect("QMK6");
    EXPECT_EQ(depth(h, "INITQ"), 0);
    const QVHOBJ in = open(h, "RQ", QVOO_INPUT_SHARED);
    std::string body;
    EXPECT_EQ(get(h, in, QVGMO_NO_SYNCPOINT, &body).cc, QVCC_OK);
    EXPECT_EQ(body, "announced");
    disconnect(h);
}

TEST(VexlineKinds, InquireGivesBaseDeadLetterNameAndDepth) {
    QueueManager qm("QMK2", {"define local Q1", "define alias A1 Q1", "define local DLQ", "dlq DLQ"});
    const QVHCONN h = connect("QMK2");
    // A put through the alias lands on its base.
    const QVHOBJ viaAlias = open(h, "A1", QVOO_OUTPUT | QVOO_INQUIRE);
    // These two puts are also what the depth case below counts: it asks Q1 and expects 2.
    ASSERT_EQ(put(h, viaAlias, "x", QVPMO_NO_SYNCPOINT).cc, QVCC_OK);
    ASSERT_EQ(put(h, viaAlias, "y", QVPMO_NO_SYNCPOINT).cc, QVCC_OK);
    // Each row is one inquiry and its expected answer. Asking a local queue for its base name is
    // only a warning with a blank result, while an unknown selector fails the call. The empty
    // object name goes with the manager type.
    struct Case {
        std::string object;
        QVLONG type, selector;
        QVLONG cc, rc;
        std::string chars;  // trimmed; or the depth
    } cases[] = {
        {"A1", QVOT_Q, QVCA_BASE_Q_NAME, QVCC_OK, 0, "Q1"},
        {"Q1", QVOT_Q, QVCA_BASE_Q_NAME, QVCC_WARNING, QVRC_SELECTOR_NOT_FOR_TYPE, ""},
        {"", QVOT_Q_MGR, QVCA_DEAD_LETTER_Q_NAME, QVCC_OK, 0, "DLQ"},
        {"", QVOT_Q_MGR, QVCA_Q_MGR_NAME, QVCC_OK, 0, "QMK2"},
        {"Q1", QVOT_Q, QVIA_CURRENT_Q_DEPTH, QVCC_OK, 0, "2"},
        {"Q1", QVOT_Q, 9999, QVCC_FAILED, QVRC_SELECTOR_ERROR, ""},
    };
    for (const Case& c : cases) {
        Result r;
        QVHOBJ o = open(h, c.object, QVOO_INQUIRE, &r, c.type);
        ASSERT_EQ(r.cc, QVCC_OK) << c.object;
        char chars[100];
        QVLONG ints[1] = {-1};
        // In this table selectors below 2000 return an integer and the rest characters. The
        // inquiry gets room for one kind only: one integer and no characters, or no integers and
        // 100 characters.
        const bool isInt = c.selector < 2000;
        QVINQ(h, o, 1, &c.selector, isInt ? 1 : 0, ints, isInt ? 0 : 100, chars, &r.cc, &r.rc);
        EXPECT_EQ(r.cc, c.cc) << c.object << " " << c.selector;
        EXPECT_EQ(r.rc, c.rc) << c.object << " " << c.selector;
        // A failed inquiry gives no value to compare.
        if (c.cc == QVCC_FAILED) continue;
        char trimmed[101];
        ASSERT_EQ(qvTrim(chars, 48, trimmed), 1);
        EXPECT_EQ(isInt ? std::to_string(ints[0]) : std::string(trimmed), c.chars) << c.selector;
        QVCLOSE(h, &o, 0, &r.cc, &r.rc);
    }
    Result r;
    open(h, "NOSUCHQ", QVOO_INQUIRE, &r);
    EXPECT_EQ(r.rc, QVRC_UNKNOWN_OBJECT_NAME);
    disconnect(h);
}

// The client library, loaded by name as the attachment loads it.
TEST(VexlineKinds, ClientLibraryReachesTheDefaultManagerOverTcp) {
    QueueManager qm("QMK3", {"define local Q1"});
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps the
    // library's names out of the global scope, so its entries are reached through dlsym. QRX_PATH
    // must be set.
    void* lib = dlopen((std::string(std::getenv("QRX_PATH")) + "/lib/libqvic32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* entry : {"QVBACK", "QVBEGIN", "QVCLOSE", "QVCMIT", "QVCONN", "QVCONNX", "QVDISC", "QVGET", "QVINQ",
                              "QVOPEN", "QVPUT", "QVPUT1", "QVSET", "qvTrim"})
        EXPECT_NE(dlsym(lib, entry), nullptr) << entry;
    // decltype takes just the type from the header's declaration; the address called is the one
    // found in the loaded library.
    auto conn = reinterpret_cast<decltype(&QVCONN)>(dlsym(lib, "QVCONN"));
    auto openq = reinterpret_cast<decltype(&QVOPEN)>(dlsym(lib, "QVOPEN"));
    auto inq = reinterpret_cast<decltype(&QVINQ)>(dlsym(lib, "QVINQ"));
    auto put1 = reinterpret_cast<decltype(&QVPUT1)>(dlsym(lib, "QVPUT1"));
    auto begin = reinterpret_cast<decltype(&QVBEGIN)>(dlsym(lib, "QVBEGIN"));
    auto disc = reinterpret_cast<decltype(&QVDISC)>(dlsym(lib, "QVDISC"));
    char name[48];
    std::memset(name, ' ', 48);
    // An asterisk padded with blanks names no particular manager; the inquiry below shows that it
    // led to QMK3.
    name[0] = '*';
    QVHCONN h = QVHC_UNUSABLE;
    Result r;
    conn(name, &h, &r.cc, &r.rc);
    ASSERT_EQ(r.cc, QVCC_OK) << r.rc;
    QVOD od;
    od.ObjectType = QVOT_Q_MGR;
    QVHOBJ o = -1;
    openq(h, &od, QVOO_INQUIRE, &o, &r.cc, &r.rc);
    ASSERT_EQ(r.cc, QVCC_OK);
    QVLONG sel = QVCA_Q_MGR_NAME;
    char chars[48];
    inq(h, o, 1, &sel, 0, nullptr, 48, chars, &r.cc, &r.rc);
    // The name comes back blank-padded without a terminator, so five characters are compared,
    // including the first blank.
    EXPECT_EQ(std::string(chars, 5), "QMK3 ");
    begin(h, nullptr, &r.cc, &r.rc);
    EXPECT_EQ(r.cc, QVCC_FAILED);
    // Over TCP the manager learns the user from the kernel as well.
    QVOD q;
    // Copies two characters and leaves the rest of ObjectName as QVOD initialises it. QVPUT1 takes
    // this descriptor in place of an open handle.
    std::memcpy(q.ObjectName, "Q1", 2);
    QVMD md;
    QVPMO pmo;
    put1(h, &q, &md, &pmo, 3, "tcp", &r.cc, &r.rc);
    ASSERT_EQ(r.cc, QVCC_OK);
    const std::string me = std::string(getpwuid(geteuid())->pw_name).substr(0, 12);
    // QVPUT1 has filled in the descriptor, so the recorded user can be read without getting the
    // message.
    EXPECT_EQ(std::string(md.UserIdentifier, me.size()), me);
    disc(&h, &r.cc, &r.rc);
    // Unloading comes after the disconnect, because the looked-up pointers are no longer valid
    // once the library is gone.
    dlclose(lib);
}

TEST(VexlineKinds, QuiesceStopAndKillAnswerTheirReasons) {
    QueueManager qm("QMK4", {"define local Q1", "define local Q2"});
    // Two connections are needed: one sits in a blocking get while the other shows what ordinary
    // calls answer.
    const QVHCONN waiting = connect("QMK4"), other = connect("QMK4");
    const QVHOBJ in = open(waiting, "Q1", QVOO_INPUT_SHARED);
    auto quiesced = std::async(std::launch::async, [&] {
        return get(waiting, in, QVGMO_WAIT | QVGMO_SYNCPOINT | QVGMO_FAIL_IF_QUIESCING, nullptr, nullptr, 60000);
    });
    int status = -1;
    qm.admin("quiesce", &status);
    EXPECT_EQ(status, 0);
    // The get has a 60-second interval but asked to fail on quiescing, so it ends with that reason
    // instead of waiting on.
    EXPECT_EQ(quiesced.get().rc, QVRC_Q_MGR_QUIESCING);
    Result r;
    // A quiescing manager turns away new connections, though those already made can go on working.
    connect("QMK4", &r);
    EXPECT_EQ(r.rc, QVRC_Q_MGR_QUIESCING);
    // Without fail-if-quiescing a call still works.
    const QVHOBJ out = open(other, "Q1", QVOO_OUTPUT);
    EXPECT_EQ(put(other, out, "still", QVPMO_NO_SYNCPOINT).cc, QVCC_OK);

    // Q1 now holds "still", so a get there would return at once; the blocking get needs the empty
    // Q2.
    const QVHOBJ empty = open(waiting, "Q2", QVOO_INPUT_SHARED);
    // The manager is still quiescing, so fail-if-quiescing is left out here; with it the get would
    // not stay waiting for the stop.
    auto stopped = std::async(std::launch::async,
                              [&] { return get(waiting, empty, QVGMO_WAIT | QVGMO_SYNCPOINT, nullptr, nullptr, 60000); });
    qm.admin("stop", &status);
    EXPECT_EQ(stopped.get().rc, QVRC_Q_MGR_STOPPING);
    EXPECT_EQ(put(other, out, "too late", QVPMO_NO_SYNCPOINT).rc, QVRC_Q_MGR_STOPPING);
    QVCMIT(other, &r.cc, &r.rc);
    EXPECT_EQ(r.rc, QVRC_Q_MGR_STOPPING);
    disconnect(waiting);
    disconnect(other);
    ASSERT_TRUE(qm.stop());
    // With the process gone the reason changes from stopping to not available.
    connect("QMK4", &r);
    EXPECT_EQ(r.rc, QVRC_Q_MGR_NOT_AVAILABLE);

    ASSERT_TRUE(qm.start());
    const QVHCONN h = connect("QMK4");
    EXPECT_EQ(depth(h, "Q1"), 1);  // the committed message survived the stop
    ASSERT_TRUE(qm.kill());
    // After a kill the client still holds its old handle, and both this open and the put below
    // report the broken connection.
    const QVHOBJ o = open(h, "Q1", QVOO_OUTPUT, &r);
    EXPECT_EQ(r.rc, QVRC_CONNECTION_BROKEN);
    EXPECT_EQ(put(h, o, "gone", QVPMO_NO_SYNCPOINT).rc, QVRC_CONNECTION_BROKEN);
    disconnect(h);
}

TEST(VexlineKinds, AdminPutWakesAWaiterAndShowListsIt) {
    QueueManager qm("QMK5", {"define local Q1"});
    const QVHCONN h = connect("QMK5");
    // The waiter only browses, so the message is still queued for the show command afterwards.
    const QVHOBJ in = open(h, "Q1", QVOO_INPUT_SHARED | QVOO_BROWSE);
    auto waiter = std::async(std::launch::async, [&] {
        std::string body;
        Result r = get(h, in, QVGMO_WAIT | QVGMO_BROWSE_FIRST, &body, nullptr, 60000);
        return std::make_pair(r, body);
    });
    int status = -1;
    // Everything after the queue name becomes the body, including the blank between the words.
    qm.admin("put Q1 hello there", &status);
    EXPECT_EQ(status, 0);
    auto [r, body] = waiter.get();
    EXPECT_EQ(r.cc, QVCC_OK);
    EXPECT_EQ(body, "hello there");
    const std::string shown = qm.admin("show Q1", &status);
    // Show prints the body in hex: 68 65 6c 6c 6f is "hello", 20 the blank and 74 68 65 72 65
    // "there".
    EXPECT_NE(shown.find("body 68656c6c6f207468657265"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Format 'QVSTR   '"), std::string::npos) << shown;
    qm.admin("frobnicate", &status);
    EXPECT_NE(status, 0);
    qm.admin("define alias Q1 Q2", &status);  // Q1 is a local queue already
    EXPECT_NE(status, 0);
    disconnect(h);
}
