// The message process's modules in this test process, with a GpaIo of the
// test: the LT table from INIT, the command answers, the control and command
// records toward the engine with their windows, the queue access results, and
// the status indications. The engine's side and queue management are the
// test's fakes; nothing else runs.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpa.h"
#include "testsupport/mtcheck.h"
#include "usereqs/checksum.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keysettings.h"
#include "usereqs/timers.h"
#include "usereqs/trace.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// A field of an unaligned record by value: the checks bind no reference to it.
template <class T>
T v(T x) {
    return x;
}

// Carries the abend text as its what(). abendThrow raises it where the process would end, so a
// test can catch it and compare the whole text, such as "118 - invalid init command passed", and
// then go on with the state the process left behind.
struct Abended : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One record toward the network. The text is converted to ASCII for the checks, while the names,
// the session key and the sequence field are looked at in the record itself; the names there must
// be converted with memetoa before they are compared.
struct Written {
    std::string text;  // ASCII
    fjkdint_s record;  // as written (EBCDIC)
};

// One ROUTE request. The queue is the one the message comes from, not its target. The fakes fill
// this by position, so a new or moved member must be followed in queue() and in FinPath::serve.
struct Routed {
    std::string queue, tid, key1, text;
    uint16_t option;
};

// The world around the process for one test. What the process sends out is appended to the vectors
// in its order of arrival; what it is to read next waits in the deques. The two functions are
// optional hooks: onSleep looks at the process while it believes it is waiting, and queue replaces
// the default queue management.
struct Fake {
    std::vector<Written> msgs;
    std::vector<fjkdint_s> cmds;
    std::vector<gret> answers;
    std::deque<fjkdint_s> fromEngineCmd, fromEngineMsg, fromGui;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::string> ring;
    std::vector<Routed> routed;
    std::vector<uint16_t> requests;
    std::vector<int> sleeps;
    std::function<void(int)> onSleep;
    std::function<int32_t(QMGTBUF*)> queue;
    std::map<std::string, std::vector<char>> segments;
    int attaches = 0, detaches = 0, starts = 0, ends = 0;
    bool writeFull = false;
};
// The functions put into GpaIo are free functions without a context argument, so they reach the
// running test's data through this pointer. SetUp must point it at the fixture's member before the
// process calls one of them.
Fake* fake = nullptr;

int writeMsg(const fjkdint_s* r, long length, long* lastError) {
    // The full pipe: error 604 and return value 8, with nothing recorded. The caller keeps the
    // record and has to try again, which the test of the full pipe counts by its sleeps.
    if (fake->writeFull) {
        *lastError = 604;
        return 8;
    }
    // The record is written with its used length, not its full size. data_len counts 4 more than
    // the text, and 127 more bytes make up the length of the write: a login with data_len 106 has
    // 102 characters of text and is written as 233 bytes.
    EXPECT_EQ(length, r->data_len + 127);
    Written w;
    // Takes the whole structure whatever length says, so the pointer passed must refer to a
    // complete fjkdint_s and not to a buffer cut to the written length.
    std::memcpy(&w.record, r, sizeof w.record);
    w.text.assign(r->data, static_cast<size_t>(r->data_len - 4));
    memetoa(w.text.data(), w.text.data(), w.text.size());
    fake->msgs.push_back(w);
    return 0;
}
int writeCmd(const fjkdint_s* r) {
    fake->cmds.push_back(*r);
    return 0;
}
// An empty queue answers -1, which the process takes as nothing to read; the output record is then
// left untouched. Otherwise the oldest record is handed over once and removed.
int pop(std::deque<fjkdint_s>& q, fjkdint_s* r) {
    if (q.empty()) return -1;
    *r = q.front();
    q.pop_front();
    return 0;
}
int readEngineCmd(fjkdint_s* r) { return pop(fake->fromEngineCmd, r); }
int readEngineMsg(fjkdint_s* r) { return pop(fake->fromEngineMsg, r); }
int readCmd(fjkdint_s* r, long) { return pop(fake->fromGui, r); }
// The answer to the operating GUI is a gret laid at the start of the record's data. The length is
// checked with every answer, so each test that gets one also proves the 320.
int writeRet(fjkdint_s* r) {
    EXPECT_EQ(v(r->data_len), 320);
    gret a;
    std::memcpy(&a, r->data, sizeof a);
    fake->answers.push_back(a);
    return 0;
}
// Returns at once, so cycles run without any time passing. A test that needs time to move on puts
// its own wait in this place.
void waitIdle() {}
int32_t attach(QMGTCA* ca) {
    EXPECT_EQ(std::string(ca->requester), "SLINKGPA");
    ++fake->attaches;
    return 0;
}
int32_t detach(uint16_t, QMGTCA*) {
    ++fake->detaches;
    return 0;
}
// The request code is noted before anything else, so it is recorded even when the hook takes over.
// Without a hook GETMRN gives the same number each time, copied with its terminator (16 characters
// and a zero), ROUTE is recorded, and every other request answers 0 with the buffer as the caller
// left it.
int32_t queue(QMGTBUF* b) {
    fake->requests.push_back(b->request);
    if (fake->queue) return fake->queue(b);
    if (b->request == QMGT_GETMRN) std::memcpy(b->mrn, "MRN0000000000001", 17);
    if (b->request == QMGT_ROUTE)
        fake->routed.push_back({b->queue, b->tid, b->key1, std::string(b->text, b->length), b->option});
    return 0;
}
int nlsn(lttentry_s* e) {
    std::memcpy(e->nlsn, "0007", 4);
    return 0;
}
int updNlsn(lttentry_s*) { return 0; }
void* allocShared(long size, const char* alias) {
    // The map keeps its elements in place when others are added, so the pointer returned for one
    // alias stays valid while further segments are allocated. A new allocation under the same
    // alias zeroes the memory and may move it, so older pointers into that segment must not be
    // used afterwards.
    auto& s = fake->segments[alias];
    s.assign(static_cast<size_t>(size), 0);
    return s.data();
}
int probe() { return 0; }
long startEngine(long* pid) {
    ++fake->starts;
    *pid = 4242;
    return 0;
}
void endEngine(long) { ++fake->ends; }
// Notes the seconds and returns without sleeping. The hook runs at this point, inside the
// process's wait, which is the one way to see state that is set before the wait and cleared after
// it.
void sleepFor(int s) {
    fake->sleeps.push_back(s);
    if (fake->onSleep) fake->onSleep(s);
}
// The caller relies on an abend never returning. The throw keeps that promise and unwinds out of
// the process's functions into the test's catch.
[[noreturn]] void abendThrow(const char* code) { throw Abended(code); }
int ring(const char* text) {
    fake->ring.emplace_back(text);
    return 0;
}
void written(int number, const char* text) { fake->messages.emplace_back(number, text); }

// An INIT entry.
struct Def {
    // type is LTINIT_LT, LTINIT_FIN or LTINIT_END; q1 to q4 become the four send queues. An empty
    // string leaves its field at zero, except that an empty "empty" becomes EMPTYQ and an empty
    // "rcv" becomes RCVQ.
    int32_t type;
    std::string name, ap, owner, q1, q2, q3, q4, empty, rcv;
};

class GpaCore : public ::testing::Test {
public:
    void SetUp() override {
        // Several tests call SetUp again in their middle to start over, so it must replace
        // everything the earlier part left: the fake's records and hooks, the process's state and
        // the INIT record. Settings made before that second call, such as retries, have to be made
        // again.
        f = Fake{};
        fake = &f;
        // The buffers of the process outlive each reset of its state.
        GpaState fresh;
        fresh.gpa_rec = g.gpa_rec;
        fresh.ret_rec = g.ret_rec;
        fresh.eng_rec = g.eng_rec;
        fresh.cmd_rec = g.cmd_rec;
        fresh.spare_rec = g.spare_rec;
        fresh.qbuf = g.qbuf;
        g = fresh;
        // Starting from an empty GpaIo also drops the functions that single tests add, such as
        // count and log_message. The list below does not set those, so they would otherwise reach
        // into the next test.
        gpaio = GpaIo{};
        gpaio.write_osi_msg = writeMsg;
        gpaio.write_osi_cmd = writeCmd;
        gpaio.read_osi_cmd = readEngineCmd;
        gpaio.read_osi_msg = readEngineMsg;
        gpaio.read_cmd = readCmd;
        gpaio.write_ret = writeRet;
        gpaio.wait_idle = waitIdle;
        gpaio.qmgt_attach = attach;
        gpaio.qmgt = queue;
        gpaio.qmgt_detach = detach;
        gpaio.get_nlsn = nlsn;
        gpaio.upd_nlsn = updNlsn;
        gpaio.alloc_shared = allocShared;
        gpaio.probe_adapter = probe;
        gpaio.start_engine = startEngine;
        gpaio.end_engine = endEngine;
        gpaio.sleep_seconds = sleepFor;
        gpaio.abend = abendThrow;
        gpaio.put_ring = ring;
        gpaio.message_written = written;
        // Comes after the old buffers were carried over into the new state, and before command()
        // writes into g.gpa_rec.
        gpaAllocate();
        std::memset(init, 0, sizeof init);
        // The least INIT that is accepted together with some entries: the command code 1 in the
        // first four bytes, the answer time, the link name and the destination. Tests write
        // further fields at their offsets before doInit sends the record.
        const int32_t one = 1;
        std::memcpy(init, &one, 4);
        const int16_t ack = 60;
        std::memcpy(init + GPA_OFF_INIT_ACKTIME, &ack, 2);
        std::strcpy(init + GPA_OFF_INIT_LINK, "LINK1");
        std::strcpy(init + GPA_OFF_INIT_DEST, "ABCDEFGH");
    }
    void TearDown() override {
        // The timer is registered by its name and is not part of g, so the new state made in SetUp
        // does not take it away.
        dsltim(DSLTIM_REMOVE, "FJKDGPA ", nullptr, nullptr, nullptr);
        // Every record toward the network is a message the network parses.
        for (const Written& w : f.msgs) EXPECT_EQ(zibol::test::mt::problems(w.text), "");
    }

    void entry(int i, const Def& d) {
        ltinit_s e{};
        e.type = d.type;
        // The fields have a fixed width, are filled up with blanks and have no terminator; a
        // longer string is cut. "F" in the 8 characters of ap_field becomes an F and seven blanks.
        auto put = [](char* to, size_t n, const std::string& s, char pad) {
            std::memset(to, pad, n);
            std::memcpy(to, s.data(), std::min(n, s.size()));
        };
        put(e.lt_name, 9, d.name, ' ');
        if (!d.ap.empty()) put(e.ap_field, 8, d.ap, ' ');
        if (!d.owner.empty()) put(e.owner_name, 9, d.owner, ' ');
        if (!d.q1.empty()) put(e.snd_queue[0], 8, d.q1, ' ');
        if (!d.q2.empty()) put(e.snd_queue[1], 8, d.q2, ' ');
        if (!d.q3.empty()) put(e.snd_queue[2], 8, d.q3, ' ');
        if (!d.q4.empty()) put(e.snd_queue[3], 8, d.q4, ' ');
        // These two fields are filled for every entry, the end entry included, so an LT without
        // any send queue still has a queue to fall back on.
        put(e.empty_queue, 8, d.empty.empty() ? "EMPTYQ" : d.empty, ' ');
        put(e.rcv_queue, 8, d.rcv.empty() ? "RCVQ" : d.rcv, ' ');
        std::memcpy(init + GPA_OFF_INIT_ENTRIES + i * sizeof(ltinit_s), &e, sizeof e);
    }
    void end(int i) { entry(i, {LTINIT_END, "", "", "", "", "", "", "", "", ""}); }
    // Two LTs A and B, each followed by its FIN application.
    void twoLts(const std::string& a = "BANKDEFFA", const std::string& b = "BANKDEFFB") {
        // Tests address the entries by these indices: 0 and 2 are the LTs, 1 and 3 their
        // applications. The queues differ on purpose: entry 0 has only its second send queue,
        // entry 2 has none and must fall back on BEMPTY, and entry 1 has its own receive queue.
        entry(0, {LTINIT_LT, a, "", "", "", "LTQ2", "", "", "", "LTRCV"});
        entry(1, {LTINIT_FIN, a, "F", a, "FINQ1", "", "", "", "", "FINRCV"});
        entry(2, {LTINIT_LT, b, "", "", "", "", "", "", "BEMPTY", ""});
        entry(3, {LTINIT_FIN, b, "F", b, "", "", "", "", "", ""});
        end(4);
    }
    void command(const char* data, size_t length) {
        // The data is zeroed first, so that a short command does not see the remains of a longer
        // one before it, for example of the INIT record.
        std::memset(g.gpa_rec->data, 0, FJK_DINT_DATA_SIZE);
        std::memcpy(g.gpa_rec->data, data, length);
        // The argument is true until an INIT has been accepted, which tells gpaCommand whether it
        // is handling the first INIT or a command of the running process.
        gpaCommand(!g.gpaiinok);
        if (!g.gpaiinok) return;
    }
    void doInit() {
        command(init, sizeof init);
        // These values are set by hand after the command. They cannot come before it, since g.head
        // refers to the table that the INIT builds, and they are not reached when the INIT abends.
        // A msg_window of 1 means that one record may go to the engine on the message side.
        g.gpaiinok = true;
        g.head->init_accepted = 1;
        g.msg_window = 1;
    }
    // A command is 512 zero bytes with its code in the first four. The tests then place the fields
    // at their offsets, and what they leave out stays zero, which the process treats as not given.
    std::vector<char> cmd(int32_t code) {
        std::vector<char> c(512, 0);
        std::memcpy(c.data(), &code, 4);
        return c;
    }
    // Writes neither blanks nor a terminator, so a second call at the same offset replaces the old
    // value fully only if the new one is at least as long. The LT names used here all have nine
    // characters.
    static void text(std::vector<char>& c, int at, const std::string& s) { std::memcpy(c.data() + at, s.data(), s.size()); }
    void send(const std::vector<char>& c) { command(c.data(), c.size()); }
    // LOGIN of lt with the session key transformed as the operating GUI does.
    void login(const std::string& lt, const unsigned char* key = nullptr) {
        auto c = cmd(GPA_CMD_LOGIN);
        text(c, GPA_OFF_LT, lt);
        text(c, GPA_OFF_LOGIN_SEQ, "0042");
        // The command carries the key transformed, never in clear: the operand is derived from the
        // storage key, and fjkst1 applies it to the 16 key bytes. gpaCommand has to get the clear
        // key back, which the login test compares. Without a key of the test the bytes 0x21 to
        // 0x30 are used.
        unsigned char clear[16], storage[8], operand[16], sent[16];
        for (int i = 0; i < 16; ++i) clear[i] = key ? key[i] : static_cast<unsigned char>(0x21 + i);
        tpz_storage_key(storage);
        tpz_key_transform_operand(operand);
        fjkst1(operand, storage, clear, sent);
        std::memcpy(c.data() + GPA_OFF_LOGIN_KEY, sent, 16);
        send(c);
    }
    lttentry_s* entryOf(int i) { return lttEntry(i); }
    std::vector<int> numbers() const {
        std::vector<int> n;
        for (const auto& m : f.messages) n.push_back(m.first);
        return n;
    }
    bool wrote(int number) const {
        for (const auto& m : f.messages)
            if (m.first == number) return true;
        return false;
    }
    // A status indication of the engine, names in EBCDIC as it writes them.
    fjkdint_s indication(int16_t code, const char* name3, uint8_t sub = 0, const char* nameB = nullptr, int at = 9,
                         const char* name2 = nullptr) {
        fjkdint_s r{};
        r.buf_len = FJK_DINT_SIZE;
        r.kind_flags = 4;
        r.status_code = code;
        // Names are taken as 20 bytes whatever they contain, zero bytes included, so the pointer
        // must have 20 readable bytes behind it. The connection's name begins with nine zeros and
        // would be lost if it were handled as a C string.
        if (name3) mematoe(r.name3, name3, 20);
        if (name2) mematoe(r.name2, name2, 20);
        // Only an indication with code 0 carries data: the sub-kind in the first byte and perhaps
        // a name at the given place. A name at 9 makes 29 bytes and data_len 33; at 1 it makes 21
        // bytes and data_len 25. With another code data_len is 4, which means no data.
        if (code == 0) {
            r.data[0] = static_cast<char>(sub);
            int length = 1;
            if (nameB) {
                mematoe(r.data + at, nameB, 20);
                length = at + 20;
            }
            r.data_len = static_cast<int16_t>(length + 4);
        } else {
            r.data_len = 4;
        }
        return r;
    }
    void indicate(const fjkdint_s& r) {
        // The record is queued and read in the same call, so its effects on the stage, the entries
        // and the messages can be checked right after it.
        f.fromEngineMsg.push_back(r);
        gpaReadEngineMessages();
    }
    // The bits say which window the engine gives back: 1 the message window, 2 the command window.
    static fjkdint_s ack(int bits) {
        fjkdint_s r{};
        r.ack_flags = bits;
        return r;
    }
    // The link up with LT i logged in (as a login answer would leave it).
    void up() {
        // Sets the state of the link only. The status and recovery words of the entries stay as
        // they are and have to be set by the test, as Records::SetUp does for its two LTs.
        g.stage = Stage::Up;
        g.gpaltcdc = 0;
    }

    Fake f;
    char init[GPA_INIT_SIZE];
};

// ---- the LT table ---------------------------------------------------------------

TEST_F(GpaCore, InitWithTwoLtsBuildsTheTableAnswersAndStartsTheEngine) {
    twoLts();
    doInit();
    // The size is 159 bytes before the first entry, 596 for each entry and for two more behind
    // them, and 100 at the end. Four entries give 159 + 6 * 596 + 100 = 3835.
    ASSERT_EQ(f.segments["GPA_SEG_LTT"].size(), 3835u);
    EXPECT_EQ(f.segments["GPA_SEG_MSG"].size(), 25600u);
    EXPECT_EQ(v(g.n), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v(entryOf(i)->end_mark), 0) << i;
    EXPECT_EQ(v(entryOf(4)->end_mark), 0xFF);
    EXPECT_EQ(v(entryOf(5)->end_mark), 0xFF);
    // These offsets are read from the raw segment and not through the structure, so a member that
    // moves in the head is noticed even when the code that writes it and the code that reads it
    // have moved together.
    const char* base = f.segments["GPA_SEG_LTT"].data();
    EXPECT_EQ(base[99], 1);
    EXPECT_STREQ(base + 78, "LINK1");
    int32_t pid = 0;
    std::memcpy(&pid, base + 66, 4);
    EXPECT_EQ(pid, 4242);
    EXPECT_EQ(v(g.head->first_entry), 159);
    EXPECT_EQ(v(g.head->size), 3835);
    // Entries: names, kinds, queues, owners as offsets in the segment.
    const lttentry_s* a = entryOf(0);
    const lttentry_s* fin = entryOf(1);
    EXPECT_EQ(v(a->is_lt), 1);
    EXPECT_EQ(v(a->ap_name[0]), 'G');
    // The first send queue of this LT is empty, so the current queue must be the first one that
    // has a name, here the second.
    EXPECT_EQ(std::string(a->cur_queue, 8), "LTQ2    ");
    EXPECT_EQ(std::string(a->session_no, 4), "0000");
    EXPECT_EQ(std::string(a->nlsn, 4), "0007");
    EXPECT_EQ(std::string(a->nisn, 6), "      ");
    EXPECT_EQ(v(fin->is_ap), 1);
    EXPECT_EQ(v(fin->ap_name[0]), 'F');
    // owner is the offset of the LT's entry from the start of the segment, not a pointer: 159 is
    // entry 0, and 159 + 2 * 596 = 1351 is entry 2.
    EXPECT_EQ(v(fin->owner), 159);
    EXPECT_EQ(std::string(fin->cur_queue, 8), "FINQ1   ");
    EXPECT_EQ(std::string(fin->rcv_queue, 8), "FINRCV  ");
    EXPECT_EQ(v(entryOf(3)->owner), 159 + 2 * 596);
    EXPECT_EQ(std::string(entryOf(2)->cur_queue, 8), "BEMPTY  ");
    EXPECT_EQ(v(a->ack_slot_len), 77);
    EXPECT_EQ(v(a->osna_slot_len), 69);
    EXPECT_EQ(v(f.starts), 1);
    EXPECT_EQ(v(f.attaches), 1);
    EXPECT_TRUE(wrote(9920));
    ASSERT_EQ(f.answers.size(), 1u);
    EXPECT_EQ(v(f.answers[0].kind), 12);
    EXPECT_EQ(v(f.answers[0].result), 0);
    // The engine gets the link parameters at once.
    ASSERT_EQ(f.cmds.size(), 1u);
    EXPECT_EQ(v(f.cmds[0].data_len), 196);
    // The command window starts at 3, and the link parameters have already used one place of it.
    EXPECT_EQ(v(g.cmd_window), 2);
}

// The end entry itself is not counted. With no entry in front of it the table still has the two
// extra entries, 159 + 2 * 596 + 100 = 1451, and the first of them already bears the end mark.
TEST_F(GpaCore, TheTableSizeFollowsTheEntriesBeforeTheEndEntry) {
    end(0);
    doInit();
    EXPECT_EQ(f.segments["GPA_SEG_LTT"].size(), 1451u);
    EXPECT_EQ(v(entryOf(0)->end_mark), 0xFF);
    EXPECT_EQ(v(g.n), 0);

    SetUp();
    for (int i = 0; i < 32; i += 2) {
        // i / 2 runs from 0 to 15, which gives 16 LTs from BANKDEAFA to BANKDEPFA. Each is
        // followed by its application, so all 32 entries are in use, and no end entry is written
        // behind them.
        const std::string name = "BANKDE" + std::string(1, static_cast<char>('A' + i / 2)) + "FA";
        entry(i, {LTINIT_LT, name, "", "", "Q1", "", "", "", "", ""});
        entry(i + 1, {LTINIT_FIN, name, "F", name, "Q1", "", "", "", "", ""});
    }
    doInit();
    EXPECT_EQ(v(g.n), 32);
    EXPECT_EQ(f.segments["GPA_SEG_LTT"].size(), 159u + 34 * 596 + 100);
}

// Two different refusals: type 4 is no known entry type and gives 118; an application whose owner
// BANKDEFFX names none of the LTs gives 119. The text is compared in a catch, because EXPECT_THROW
// would only prove that some abend came.
TEST_F(GpaCore, ABadEntryTypeOrAnOwnerOfNoLtEndsTheProcess) {
    entry(0, {4, "BANKDEFFA", "", "", "Q1", "", "", "", "", ""});
    end(1);
    try {
        doInit();
        FAIL() << "no abend";
    } catch (const Abended& e) {
        EXPECT_STREQ(e.what(), "118 - invalid init command passed");
    }
    SetUp();
    entry(0, {LTINIT_LT, "BANKDEFFA", "", "", "Q1", "", "", "", "", ""});
    entry(1, {LTINIT_FIN, "BANKDEFFA", "F", "BANKDEFFX", "Q1", "", "", "", "", ""});
    end(2);
    try {
        doInit();
        FAIL() << "no abend";
    } catch (const Abended& e) {
        EXPECT_STREQ(e.what(), "119 - invalid init command passed");
    }
}

TEST_F(GpaCore, TheEnvironmentMarksEntriesAndReportsUnknownBackgroundLts) {
    // The variables must be set before doInit, since the entries are marked while the table is
    // built. Each holds a list of LT names separated by blanks. BANKXXXXX has no entry and is
    // therefore reported with 5495, while the known name beside it still takes effect.
    setenv("TPZ_SWIFT_NO_AUTH", "BANKDEFFB", 1);
    setenv("TPZ_AUTH_BACKGROUND", "BANKDEFFA BANKXXXXX", 1);
    twoLts();
    doInit();
    // The environment belongs to the whole test process, so the variables are removed at once and
    // not at the end of the test, where a failed check could leave them for the tests that follow.
    unsetenv("TPZ_SWIFT_NO_AUTH");
    unsetenv("TPZ_AUTH_BACKGROUND");
    EXPECT_EQ(v(entryOf(3)->no_auth), 1);
    EXPECT_EQ(v(entryOf(1)->no_auth), 0);
    EXPECT_EQ(v(entryOf(0)->bg_auth), 1);
    // The mark without authentication lands on the application of the LT named (entry 3), the
    // background mark on the LT itself (entry 0).
    EXPECT_TRUE(wrote(5495));
    // A LOGIN of the background LT is refused and nothing is sent.
    login("BANKDEFFA");
    EXPECT_TRUE(wrote(9895));
    EXPECT_EQ(v(entryOf(0)->lsst[L_LOGIN_REQ]), 0);
    gpaControlCycle();
    EXPECT_TRUE(f.msgs.empty());
}

// ---- the command record of INIT --------------------------------------------------

TEST_F(GpaCore, TheLinkParameterCommandCarriesTheInitFieldsAtItsOffsets) {
    twoLts();
    const int32_t p1 = 256, p2 = 512, v20 = 3, v24 = 9, line = 1;
    // Each field gets a different value, so a field copied to the wrong place shows. The INIT
    // offsets 12, 16, 24 and 28 go to 20, 24, 28 and 32 of the command's data.
    std::memcpy(init + 12, &p1, 4);
    std::memcpy(init + 16, &p2, 4);
    std::memcpy(init + 20, &v20, 4);
    std::memcpy(init + 24, &v24, 4);
    std::memcpy(init + 28, &line, 4);
    std::memcpy(init + 40, "AB1CD", 5);
    std::memcpy(init + 45, "0041", 4);  // the rest of the 30 bytes stays zero
    std::memcpy(init + 75, "XYZWVUTS", 8);
    const int16_t dial = 3, suspend = 1;
    std::memcpy(init + 2601, &dial, 2);
    std::strcpy(init + 2641, "12");
    std::strcpy(init + 2644, "123456789012345");
    std::memcpy(init + 2676, &suspend, 2);
    doInit();
    ASSERT_EQ(f.cmds.size(), 1u);
    const fjkdint_s& c = f.cmds[0];
    EXPECT_EQ(v(c.data_len), 196);
    EXPECT_EQ(v(c.max_data_len), 204);
    const char* d = c.data;
    // From here on this variable hides the function template v, so fields of the packed record can
    // no longer be passed through v() in this test. Values are copied out with memcpy, as the
    // offsets are not aligned.
    int32_t v = 0;
    std::memcpy(&v, d, 4);
    EXPECT_EQ(v, 1);
    std::memcpy(&v, d + 20, 4);
    EXPECT_EQ(v, 256);
    std::memcpy(&v, d + 24, 4);
    EXPECT_EQ(v, 512);
    // The 9 from INIT offset 24 belongs here and not the 3 from offset 20; copying the
    // neighbouring fields in one piece would put the wrong one in this place.
    std::memcpy(&v, d + 28, 4);
    EXPECT_EQ(v, 9);
    std::memcpy(&v, d + 32, 4);
    EXPECT_EQ(v, 1);
    char e[40];
    mematoe(e, "AB1CD", 5);
    EXPECT_EQ(std::string(d + 36, 5), std::string(e, 5));
    mematoe(e, "0041", 4);
    EXPECT_EQ(std::string(d + 41, 4), std::string(e, 4));
    // The field at 41 is 30 bytes long. Its four characters are converted, and the 26 zero bytes
    // behind them must go out as 0x40, the EBCDIC blank, not as zeros.
    EXPECT_EQ(std::string(d + 45, 26), std::string(26, '\x40'));
    // INIT has eight characters here, but only the first five are carried over; the byte behind
    // them is already a blank.
    mematoe(e, "XYZWV", 5);
    EXPECT_EQ(std::string(d + 71, 5), std::string(e, 5));
    EXPECT_EQ(static_cast<unsigned char>(d[76]), 0x40);
    int16_t s = 0;
    std::memcpy(&s, d + 101, 2);
    EXPECT_EQ(s, 3);
    EXPECT_STREQ(d + 107, "LINK1");
    EXPECT_STREQ(d + 132, "ABCDEFGH");
    EXPECT_STREQ(d + 141, "12");
    EXPECT_STREQ(d + 144, "123456789012345");
    std::memcpy(&s, d + 176, 2);
    EXPECT_EQ(s, 1);
}

// ---- answers ------------------------------------------------------------------

TEST_F(GpaCore, InitAgainAnswersByTheLinkStateAndAChangedOneRestartsTheEngine) {
    twoLts();
    doInit();
    f.answers.clear();
    // The same INIT again while the link is not up: result 1, and the engine that is running
    // stays.
    command(init, sizeof init);
    ASSERT_EQ(f.answers.size(), 1u);
    EXPECT_EQ(v(f.answers[0].result), 1);
    EXPECT_EQ(v(f.starts), 1);

    init[GPA_OFF_INIT_LINK] = 'M';
    bool reinitDuringWait = false;
    // The flag is visible only during the wait of 20 seconds: set before it and cleared before the
    // command returns. So it is looked at from inside the sleep.
    f.onSleep = [&](int s) {
        if (s == 20) reinitDuringWait = g.head->reinit == 1;
    };
    command(init, sizeof init);
    ASSERT_EQ(f.answers.size(), 2u);
    EXPECT_EQ(v(f.answers[1].result), 0);
    EXPECT_TRUE(reinitDuringWait);
    EXPECT_EQ(v(g.head->reinit), 0);
    EXPECT_EQ(v(f.starts), 2);
    EXPECT_EQ(v(f.ends), 1) << "the engine of the old parameters is ended first";
    // The list begins with the first INIT, whose start of the engine waited 2 seconds. The restart
    // adds the wait of 20 and the 2 of the new start.
    EXPECT_EQ(v(f.sleeps), (std::vector<int>{2, 20, 2}));
    EXPECT_STREQ(g.head->link_id, "MINK1");

    // With the link up the same INIT is answered with 16 instead of 1.
    up();
    command(init, sizeof init);
    EXPECT_EQ(v(f.answers.back().result), 16);
}

// Without an application the status gives one answer for each entry of the LT, first the LT itself
// (G), then FIN (F); with an application only that one. An LT not in the table is answered with
// result 8, an unknown command code with 12.
TEST_F(GpaCore, LtStatusAnswersPerEntryAndUnknownCommandsAre12) {
    twoLts();
    doInit();
    f.answers.clear();
    auto c = cmd(GPA_CMD_LT_STATUS);
    text(c, GPA_OFF_LT, "BANKDEFFA");
    send(c);
    ASSERT_EQ(f.answers.size(), 2u);
    EXPECT_EQ(v(f.answers[0].kind), 12);
    EXPECT_EQ(v(f.answers[0].result), 0);
    EXPECT_EQ(v(f.answers[0].ap_name[0]), 'G');
    EXPECT_EQ(v(f.answers[1].ap_name[0]), 'F');
    EXPECT_EQ(std::string(f.answers[1].lt_name, 9), "BANKDEFFA");
    c[GPA_OFF_STATUS_AP] = 'F';
    send(c);
    EXPECT_EQ(f.answers.size(), 3u);
    text(c, GPA_OFF_LT, "BANKXXXXX");
    send(c);
    ASSERT_EQ(f.answers.size(), 4u);
    EXPECT_EQ(v(f.answers[3].result), 8);
    send(cmd(99));
    ASSERT_EQ(f.answers.size(), 5u);
    EXPECT_EQ(v(f.answers[4].kind), 12);
    EXPECT_EQ(v(f.answers[4].result), 12);
}

// ---- login and the control records ------------------------------------------------

TEST_F(GpaCore, TheLoginCarriesField501WithItsMacOverACopyAndTheKeysInTheRecord) {
    twoLts();
    doInit();
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    login("BANKDEFFA", key);
    EXPECT_TRUE(wrote(9927));
    EXPECT_EQ(std::memcmp(entryOf(0)->session_key, key, 16), 0) << "deciphered from the command";
    ASSERT_TRUE(gpaControlCycle());
    ASSERT_EQ(f.msgs.size(), 1u);
    const Written& w = f.msgs[0];
    // 106 is the text and 4: the head of 27 characters, the 64 of field 501 and the 11 that close
    // it make 102.
    EXPECT_EQ(v(w.record.data_len), 106);
    const std::string head = "{1:L02BANKDEFFAXXX}{4:{501:";
    ASSERT_EQ(w.text.substr(0, head.size()), head);
    EXPECT_EQ(w.text.substr(head.size() + 64), "}{110:001}}");
    const std::string f501 = w.text.substr(head.size(), 64);
    // Field 501 begins with 8 characters that include the time. Then come the login sequence
    // number at 8 and the recovery counter at 12, which is zero for a first login; the MAC stands
    // at 32 and the rest from 40 is blank.
    EXPECT_EQ(f501.substr(8, 4), "0042");
    EXPECT_EQ(f501.substr(12, 4), "0000");
    // The MAC covers the first 12 characters only, so the recovery counter behind them is not part
    // of it. It is calculated over a zeroed copy, as the process does it; over the field in its
    // place the result could depend on what follows.
    char copy[64] = {}, mac[9] = {};
    std::memcpy(copy, f501.data(), 12);
    fjkmaca3(reinterpret_cast<const char*>(key), 16, copy, 12, mac);
    EXPECT_EQ(f501.substr(32, 8), std::string(mac, 8));
    EXPECT_EQ(f501.substr(40), std::string(24, ' '));
    EXPECT_EQ(std::memcmp(w.record.session_key, key, 16), 0);
    // Without retries the sequence field of the record stays zero; the next test shows it filled.
    EXPECT_EQ(v(w.record.seq_rec[0]), 0);
    // The connection name in name 1, the entry's 20 characters in name 2.
    char n1[20];
    // The connection has a name of the same 20 characters as an entry, but with nine zero bytes
    // where an entry has its LT, and an L behind them where the LT's entry has an A.
    memetoa(n1, w.record.name1, 20);
    EXPECT_EQ(std::string(n1, 9), std::string(9, '\0'));
    EXPECT_EQ(n1[9], 'L');
    char n2[20];
    memetoa(n2, w.record.name2, 20);
    EXPECT_EQ(std::string(n2, 9), "BANKDEFFA");
    EXPECT_EQ(n2[9], 'A');
    EXPECT_EQ(v(g.stage), Stage::FirstLoginSent);
    EXPECT_EQ(v(entryOf(0)->lsst[L_LOGIN_SENT]), 1);
    EXPECT_EQ(v(entryOf(0)->lsst[L_LOGIN_REQ]), 0);
    EXPECT_TRUE(wrote(9901));
    // The stored copy: a new message routed from the LT's queue, LT in tid.
    ASSERT_EQ(f.routed.size(), 1u);
    EXPECT_EQ(v(f.routed[0].queue), "LTQ2");
    EXPECT_EQ(v(f.routed[0].tid), "BANKDEFFA");
    EXPECT_EQ(f.routed[0].text, w.text);
    EXPECT_EQ(v(f.routed[0].option), 0);
}

// Retries add the 7 characters of {329:Y}, so data_len goes from 106 to 113. The record now also
// carries the sequence number 0042 and the counter 0000.
TEST_F(GpaCore, WithRetriesTheLoginCarriesField329AndTheSequenceInTheRecord) {
    const int32_t retries = 3;
    std::memcpy(init + GPA_OFF_INIT_RETRIES, &retries, 4);
    twoLts();
    doInit();
    login("BANKDEFFA");
    ASSERT_TRUE(gpaControlCycle());
    ASSERT_EQ(f.msgs.size(), 1u);
    EXPECT_EQ(v(f.msgs[0].record.data_len), 113);
    EXPECT_EQ(f.msgs[0].text.substr(f.msgs[0].text.size() - 17), "{110:001}{329:Y}}");
    EXPECT_EQ(std::string(f.msgs[0].record.seq_rec, 8), "00420000");
}

TEST_F(GpaCore, TheSecondLoginWaitsForTheIndicationOfTheFirstAndItsTimeDiffersByOneSecond) {
    twoLts();
    doInit();
    login("BANKDEFFA");
    login("BANKDEFFB");
    ASSERT_TRUE(gpaControlCycle());
    // The window is given back by hand, so the refusal that follows can only come from the stage
    // of the link.
    g.msg_window = 1;
    EXPECT_FALSE(gpaControlCycle()) << "only an LT abort goes while the first login is sent";
    // The network confirms the connection: the link is up; the login is
    // still in flight until the engine reports its transmission.
    const std::string conn(g.conn_name, 20);
    // Two separate conditions hold back the second login. Sub-kind 5 with the connection's name
    // brings the link up, and only the data marker 0xFF with that name as name 2 ends the
    // transmission of the first login.
    indicate(indication(0, nullptr, 5, conn.c_str()));
    EXPECT_EQ(v(g.stage), Stage::Up);
    EXPECT_FALSE(gpaControlCycle());
    indicate(indication(0, nullptr, 0xFF, nullptr, 9, conn.c_str()));
    EXPECT_FALSE(g.in_flight);
    ASSERT_TRUE(gpaControlCycle());
    ASSERT_EQ(f.msgs.size(), 2u);
    EXPECT_EQ(f.msgs[1].text.substr(6, 9), "BANKDEFFB");
    auto seconds = [](const std::string& t) {
        // The time begins two characters into field 501, which itself begins at 27.
        const std::string hms = t.substr(27 + 2, 6);
        return std::stoi(hms.substr(0, 2)) * 3600 + std::stoi(hms.substr(2, 2)) * 60 + std::stoi(hms.substr(4, 2));
    };
    const int d = seconds(f.msgs[1].text) - seconds(f.msgs[0].text);
    // The times of two logins may differ by one second in either direction. Across midnight the
    // same second shows as 86399: from 23:59:59 to 00:00:00 is 0 - 86399.
    EXPECT_TRUE(d == 1 || d == -1 || d == 86399 || d == -86399) << d;
    EXPECT_FALSE(gpaControlCycle() && f.msgs.size() > 2);
}

// Both fields are built within the same second of the clock, yet the second must bear a later
// time, so that no two logins of an LT are alike. The remainder takes care of midnight: (0 - 86399
// + 86400) % 86400 is 1.
TEST_F(GpaCore, TwoLoginsBuiltInOneSecondDifferByOneSecond) {
    twoLts();
    doInit();
    lttentry_s* a = entryOf(0);
    gpaAuthField(a, false, false);
    const std::string first(a->auth_field + 2, 6);
    gpaAuthField(a, false, false);
    const std::string second(a->auth_field + 2, 6);
    auto s = [](const std::string& hms) {
        return std::stoi(hms.substr(0, 2)) * 3600 + std::stoi(hms.substr(2, 2)) * 60 + std::stoi(hms.substr(4, 2));
    };
    EXPECT_EQ((s(second) - s(first) + 86400) % 86400, 1) << first << " " << second;
}

// A LT open on an up link, its FIN application given by the test.
class Records : public GpaCore {
public:
    void SetUp() override {
        GpaCore::SetUp();
        // The second LT has a 0 as its 8th character, which makes it a test and training LT; its
        // records get the trailer TNG.
        twoLts("BANKDEFFA", "BANKDEF0B");
        doInit();
        up();
        // Only the two LTs are opened; the applications stay closed until a test opens them. An
        // input sequence number of 000099 makes the next record number 000100, which also shows
        // the carry into the next digit.
        for (int lt : {0, 2}) {
            lttentry_s* e = entryOf(lt);
            e->lsst[L_OPEN] = 1;
            e->recovery_words[2] = 1;
            e->window = 5;
            std::memcpy(e->session_no, "0012", 4);
            std::memcpy(e->nisn, "000099", 6);
        }
        // The messages of the INIT are dropped, so that the tests can check for an empty list or
        // count from zero.
        f.messages.clear();
    }
    void selectOf(const std::string& lt, int32_t window, const std::string& state, const std::string& delivery) {
        auto c = cmd(GPA_CMD_SELECT);
        text(c, GPA_OFF_LT, lt);
        text(c, GPA_OFF_SELECT_AP, "FIN");
        text(c, GPA_OFF_SELECT_SEQ, "0003");
        std::memcpy(c.data() + GPA_OFF_SELECT_WINDOW, &window, 4);
        text(c, GPA_OFF_SELECT_STATE, state);
        text(c, GPA_OFF_SELECT_DELIVERY, delivery);
        send(c);
    }
    const Written& built() {
        // Opens the window and lets one control record go. The reference returned points into the
        // fake's vector: a further record or a new SetUp makes it invalid, so a test must finish
        // with one record before it builds the next.
        g.msg_window = 1;
        EXPECT_TRUE(gpaControlCycle());
        return f.msgs.back();
    }
};

TEST_F(Records, SelectCapsTheWindowAndTheDeliveryTextAndBuildsItsRecord) {
    selectOf("BANKDEFFA", 25, "YNY", std::string(200, 'D'));
    const lttentry_s* fin = entryOf(1);
    // Values over the limit are cut and not refused: a window of 25 becomes 20, which is also what
    // field 110 of the record says, and 200 characters of delivery text become 180.
    EXPECT_EQ(v(fin->window), 20);
    EXPECT_EQ(v(fin->delivery_len), 180);
    EXPECT_EQ(std::string(fin->delivery_text, 180), std::string(180, 'D'));
    EXPECT_TRUE(wrote(9915));
    const Written& w = built();
    EXPECT_EQ(v(w.record.data_len), 138);
    EXPECT_EQ(w.text.substr(0, 37), "{1:A03BANKDEFFAXXX0012000100}{4:{101:");
    EXPECT_EQ(w.text.substr(w.text.size() - 25), "{110:020}{204:YN}{208:Y}}");
    // The select is a record of the LT: it takes the LT's session and next number, and the LT's
    // count and transmission mark change. Only the mark that an answer is awaited is set in the
    // application's own entry.
    EXPECT_EQ(std::string(entryOf(0)->nisn, 6), "000100");
    EXPECT_EQ(v(entryOf(0)->isno), 1);
    EXPECT_EQ(v(entryOf(0)->tx_pending), 1);
    EXPECT_EQ(v(entryOf(1)->lsst[L_LOGIN_SENT]), 1);
    EXPECT_EQ(v(f.routed.back().queue), "FINQ1");
    EXPECT_EQ(v(f.routed.back().tid), "BANKDEFFA");

    // With 'Y' as second selection character the delivery text goes along.
    SetUp();
    selectOf("BANKDEFFA", 10, "YYN", "ABCDEF");
    EXPECT_EQ(v(entryOf(1)->window), 10);
    const Written& d = built();
    // The 12 characters of {338:ABCDEF} are added to the 138 of the select without delivery text,
    // which makes 150.
    EXPECT_EQ(v(d.record.data_len), 144 + 6);
    EXPECT_NE(d.text.find("{338:ABCDEF}"), std::string::npos);
}

TEST_F(Records, QuitLogoutAndAbortsHaveTheirLengthsAndTestAndTrainingLtsAddTheTrailer) {
    struct Case {
        std::string name;
        std::function<void(Records&)> prepare;
        // The data_len of the record, 4 more than the characters of begins, which despite its name
        // is compared with the whole text. The quit with a time has 29 characters of header and 16
        // of block 4, so 49.
        int length;
        std::string begins;
    };
    const std::vector<Case> cases = {
        {"quit", [](Records& t) {
             // A quit belongs to the application's session, so the entry gets a session and number
             // unlike those of its LT: 0013 and 000005 lead to 0013000006 in the header, where the
             // LT's own would give 0012000100.
             lttentry_s* a = t.entryOf(1);
             a->lsst[L_OPEN] = 1; a->recovery_words[2] = 1; std::memcpy(a->session_no, "0013", 4);
             std::memcpy(a->nisn, "000005", 6);
             auto c = t.cmd(GPA_CMD_QUIT); text(c, GPA_OFF_LT, "BANKDEFFA"); text(c, GPA_OFF_QUIT_AP, "FIN");
             text(c, GPA_OFF_QUIT_STAMP, "171200"); t.send(c); },
         49, "{1:F05BANKDEFFAXXX0013000006}{4:{173:171200}}"},
        {"quit without time", [](Records& t) {
             lttentry_s* a = t.entryOf(1);
             a->lsst[L_OPEN] = 1; a->recovery_words[2] = 1; std::memcpy(a->session_no, "0013", 4);
             std::memcpy(a->nisn, "000005", 6);
             auto c = t.cmd(GPA_CMD_QUIT); text(c, GPA_OFF_LT, "BANKDEFFA"); text(c, GPA_OFF_QUIT_AP, "FIN");
             t.send(c); },
         33, "{1:F05BANKDEFFAXXX0013000006}"},
        {"logout", [](Records& t) {
             auto c = t.cmd(GPA_CMD_LOGOUT); text(c, GPA_OFF_LT, "BANKDEFFA"); text(c, GPA_OFF_LOGOUT_STAMP, "171230");
             t.send(c); },
         49, "{1:A06BANKDEFFAXXX0012000100}{4:{173:171230}}"},
        {"logout without time", [](Records& t) {
             auto c = t.cmd(GPA_CMD_LOGOUT); text(c, GPA_OFF_LT, "BANKDEFFA"); t.send(c); },
         33, "{1:A06BANKDEFFAXXX0012000100}"},
        {"application abort", [](Records& t) {
             // The application must be open to be aborted. Its abort goes out under the LT's
             // session 0012 and without a sequence number; the abort of the LT below bears
             // neither.
             t.entryOf(1)->lsst[L_OPEN] = 1;
             auto c = t.cmd(GPA_CMD_ABORT); text(c, GPA_OFF_LT, "BANKDEFFA"); text(c, GPA_OFF_ABORT_AP, "FIN");
             t.send(c); },
         47, "{1:A33BANKDEFFAXXX0012}{4:{101:F}{441:U01}}"},
        {"LT abort", [](Records& t) {
             auto c = t.cmd(GPA_CMD_ABORT); text(c, GPA_OFF_LT, "BANKDEFFA"); text(c, GPA_OFF_ABORT_AP, "GPA");
             t.send(c); },
         36, "{1:L35BANKDEFFAXXX}{4:{441:U01}}"},
        {"test and training logout", [](Records& t) {
             auto c = t.cmd(GPA_CMD_LOGOUT); text(c, GPA_OFF_LT, "BANKDEF0B"); t.send(c); },
         43, "{1:A06BANKDEF0BXXX0012000100}{5:{TNG:}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh state, because the record before it has moved the sequence
        // numbers and the status words.
        SetUp();
        c.prepare(*this);
        const Written& w = built();
        EXPECT_EQ(v(w.record.data_len), c.length);
        EXPECT_EQ(w.text, c.begins);
        EXPECT_EQ(f.routed.size(), 1u);
    }
    // The select and quit of a test and training LT carry it too, and the
    // stored copy's key1 the ISN.
    SetUp();
    selectOf("BANKDEF0B", 10, "YNN", "");
    const Written& s = built();
    // 148 is the select's 138 and the 10 characters of {5:{TNG:}}.
    EXPECT_EQ(v(s.record.data_len), 148);
    EXPECT_EQ(s.text.substr(s.text.size() - 10), "{5:{TNG:}}");
    EXPECT_EQ(f.routed.back().key1, "000100");
}

TEST_F(Records, ALogoutWaitsForActiveApplicationsAndCancelsALoginNotSent) {
    // With an application still open the logout is accepted and noted (9905), but not sent. It
    // goes out in the first cycle that finds all applications of the LT closed.
    entryOf(1)->lsst[L_OPEN] = 1;
    auto c = cmd(GPA_CMD_LOGOUT);
    text(c, GPA_OFF_LT, "BANKDEFFA");
    send(c);
    EXPECT_TRUE(wrote(9905));
    g.msg_window = 1;
    EXPECT_FALSE(gpaControlCycle());
    entryOf(1)->lsst[L_OPEN] = 0;
    EXPECT_TRUE(gpaControlCycle());
    // A second LT whose login was requested only: LOGOUT takes it back.
    lttentry_s* b = entryOf(2);
    // A login that was only requested has not reached the network, so there is nothing to log out
    // from: the request is withdrawn with 9912 and no record is built.
    std::memset(b->lsst, 0, sizeof b->lsst);
    b->lsst[L_LOGIN_REQ] = 1;
    text(c, GPA_OFF_LT, "BANKDEF0B");
    send(c);
    EXPECT_TRUE(wrote(9912));
    EXPECT_EQ(v(b->lsst[L_LOGIN_REQ]), 0);
}

// ---- windows ------------------------------------------------------------------

TEST_F(GpaCore, TheWindowsHoldRecordsUntilTheEngineAcknowledgesAndEngineRecordsAreStillRead) {
    twoLts();
    doInit();
    // The link parameters took one of the three command places.
    for (int i = 0; i < 4; ++i) send(cmd(GPA_CMD_ENGINE_STATUS));
    // The list includes the link parameters of the INIT. Two of the four status commands found a
    // place, the other two wait.
    EXPECT_EQ(f.cmds.size(), 3u);
    EXPECT_EQ(v(g.cmd_window), 0);
    login("BANKDEFFA");
    login("BANKDEFFB");
    ASSERT_TRUE(gpaCycle());
    EXPECT_EQ(f.msgs.size(), 1u);
    // Both windows shut: the engine's records are read all the same.
    const std::string conn(g.conn_name, 20);
    f.fromEngineMsg.push_back(indication(0, nullptr, 5, conn.c_str()));
    f.fromEngineMsg.push_back(indication(0, nullptr, 0xFF, nullptr, 9, conn.c_str()));
    fjkdint_s status{};
    // A status record of the engine: 6 in the first four bytes and the value at offset 12. It
    // leads to an answer of kind 13 with that value for the GUI.
    const int32_t six = 6, value = 8;
    std::memcpy(status.data, &six, 4);
    std::memcpy(status.data + 12, &value, 4);
    f.fromEngineCmd.push_back(status);
    f.answers.clear();
    ASSERT_TRUE(gpaCycle());
    EXPECT_EQ(v(g.stage), Stage::Up);
    ASSERT_EQ(f.answers.size(), 1u);
    EXPECT_EQ(v(f.answers[0].kind), 13);
    EXPECT_EQ(v(f.answers[0].engine_status), 8);
    // The second login would now be allowed by the stage of the link. Only the shut message window
    // still holds it back, which this cycle proves.
    ASSERT_TRUE(gpaCycle());
    EXPECT_EQ(f.msgs.size(), 1u);
    EXPECT_EQ(f.cmds.size(), 3u);
    // Each acknowledgement lets exactly one more record go.
    f.fromEngineCmd.push_back(ack(2));
    ASSERT_TRUE(gpaCycle());
    EXPECT_EQ(f.cmds.size(), 4u);
    EXPECT_EQ(f.msgs.size(), 1u);
    // The first acknowledgement was for the command side and let out one command but no message.
    // This one is for the message side and lets out the second login, while the last command goes
    // on waiting.
    f.fromEngineCmd.push_back(ack(1));
    ASSERT_TRUE(gpaCycle());
    ASSERT_TRUE(gpaCycle());
    EXPECT_EQ(f.msgs.size(), 2u);
    EXPECT_EQ(f.cmds.size(), 4u);
    EXPECT_EQ(f.msgs[1].text.substr(6, 9), "BANKDEFFB");
}

// ---- queue access ------------------------------------------------------------------

TEST_F(GpaCore, QueueResultsAreSortedIntoDoneNoMessageRetryAndEnd) {
    twoLts();
    doInit();
    struct Step {
        int32_t rc, reason, sql;
    };
    std::deque<Step> script;
    // Plays the results of the script one after another, each for one request. Once the script is
    // used up, requests succeed, so a retry too many does not fail by itself; the checks look at
    // the sleeps instead.
    f.queue = [&](QMGTBUF* b) -> int32_t {
        if (script.empty()) return 0;
        const Step s = script.front();
        script.pop_front();
        b->qmgtca.rc = s.rc;
        b->qmgtca.reason = s.reason;
        b->qmgtca.sql_code = s.sql;
        return s.rc;
    };
    // UPDATE: a database time-out once is retried after 3 seconds.
    script = {{8, 133, -911}, {0, 0, 0}};
    EXPECT_EQ(qUpdate("Q1"), 0);
    EXPECT_EQ(f.sleeps.back(), 3);
    EXPECT_EQ(v(f.detaches), 0);
    // Twice ends the process after the detach.
    script = {{8, 133, -911}, {8, 133, -911}};
    try {
        qUpdate("Q1");
        FAIL() << "no abend";
    } catch (const Abended& e) {
        EXPECT_STREQ(e.what(), "105 - qmgt update failed");
    }
    // The process detaches before it ends. As the abend only throws here, the test goes on with a
    // detached process and therefore attaches again before the next calls.
    EXPECT_EQ(v(f.detaches), 1);
    // Another failure of UPDATE is not retried.
    qAttach();
    f.sleeps.clear();
    script = {{8, 133, -902}};
    EXPECT_THROW(qUpdate("Q1"), Abended);
    EXPECT_TRUE(f.sleeps.empty());

    // GETNEXT on an empty queue: 100 and the skip counter of its kind.
    qAttach();
    lttentry_s* e = entryOf(0);
    script = {{4, 119, 0}};
    EXPECT_EQ(qGetNext("Q1", e, 2), 100);
    // The kind of the queue, counted from 1, selects the counter, so kind 2 uses index 1. Reasons
    // 119 and 117 both mean that there is nothing to take.
    EXPECT_EQ(v(e->skip_count[1]), 1);
    script = {{4, 117, 0}};
    EXPECT_EQ(qGetNext("Q1", e, 2), 100);
    EXPECT_EQ(v(e->skip_count[1]), 2);
    script = {{8, 215, 0}};
    EXPECT_EQ(qGetNext("Q1", e, 2), 8) << "changed outside: returned to the caller";
    script = {{8, 131, 0}};
    EXPECT_THROW(qGetNext("Q1", e, 2), Abended);

    // FREE of a message not in use counts as done; GET of a held one gives 100.
    qAttach();
    script = {{8, 212, 0}};
    // Freeing aims at a message that is not in use, so one that already is not in use is a
    // success. One that is no longer there gives 100, and every other failure tried here is handed
    // back without ending the process, unlike for GET and GETNEXT.
    EXPECT_EQ(qFree("Q1", "MRN0000000000001", nullptr), 0);
    script = {{4, 119, 0}};
    EXPECT_EQ(qFree("Q1", "MRN0000000000001", nullptr), 100);
    script = {{8, 131, 0}};
    EXPECT_EQ(qFree("Q1", "MRN0000000000001", nullptr), 8) << "traced and ignored";
    script = {{4, 116, 0}};
    EXPECT_EQ(qGet("Q1", "MRN0000000000001", nullptr), 100);
    script = {{8, 116, 0}};
    EXPECT_EQ(qGet("Q1", "MRN0000000000001", nullptr), 100);
    script = {{8, 131, 0}};
    EXPECT_THROW(qGet("Q1", "MRN0000000000001", nullptr), Abended);
    // A failed attach ends the process.
    script.clear();
    // Stands in for the usual attach until the next SetUp. The code is set in the control area as
    // well as returned, as a real attach does.
    gpaio.qmgt_attach = [](QMGTCA* ca) -> int32_t {
        ca->rc = 12;
        return 12;
    };
    try {
        qAttach();
        FAIL();
    } catch (const Abended& x) {
        EXPECT_STREQ(x.what(), "103 - qmgt attach failed");
    }
}

TEST_F(GpaCore, AFullEnginePipeIsTriedTwentyTimesFiveSecondsApart) {
    twoLts();
    doInit();
    login("BANKDEFFA");
    f.writeFull = true;
    f.sleeps.clear();
    try {
        gpaControlCycle();
        FAIL();
    } catch (const Abended& e) {
        EXPECT_STREQ(e.what(), "126 - write pipe error OSI_M");
    }
    // Twenty tries have 19 waits between them, 95 seconds in all. After the last failure the
    // process ends at once instead of waiting once more.
    EXPECT_EQ(v(f.sleeps), std::vector<int>(19, 5));
    EXPECT_EQ(f.ring.back(), "        write_osi_m: full condition");
}

// ---- status indications ------------------------------------------------------------------

TEST_F(Records, StatusCodesEndTheirEntryOrTheLink) {
    // Code 2 for an entry aborts it and clears its record in transmission.
    lttentry_s* a = entryOf(0);
    a->tx_pending = 1;
    // Builds the entry's stamp, without which its 20-character name is not complete. The engine
    // refers to an entry by that name, so this has to come before lttName20.
    gpaAuthField(a, false, false);
    const std::string name(lttName20(a), 20);
    indicate(indication(2, name.c_str()));
    EXPECT_EQ(v(a->lsst[L_ABORT_REQ]), 1);
    EXPECT_EQ(v(a->lsst[L_OPEN]), 0);
    EXPECT_EQ(v(a->tx_pending), 0);
    EXPECT_TRUE(wrote(9954));
    EXPECT_NE(f.messages.back().second.find("TIME OUT"), std::string::npos) << f.messages.back().second;
    // A name of no entry changes nothing.
    const size_t before = f.messages.size();
    indicate(indication(1, "BANKXXXXXA0000000000"));
    EXPECT_EQ(f.messages.size(), before);
}

TEST_F(Records, CodeThreeForTheLinkWithRetriesStartsTheRecoveryWithItsMessages) {
    g.retries = 3;
    g.delay = 30;
    g.maxdelay = 600;
    gpaAuthField(entryOf(0), false, true);
    g.conn_named = true;
    // No login was sent in this test, so the connection gets its name by hand: nine zero bytes, an
    // L and ten digits, 20 characters together. The indication must bear the same name to be taken
    // as one for the link and not for an entry.
    std::memset(g.conn_name, 0, 20);
    g.conn_name[9] = 'L';
    std::memcpy(g.conn_name + 10, "1217120000", 10);
    indicate(indication(3, g.conn_name));
    EXPECT_EQ(v(g.gpairesync), 1);
    EXPECT_EQ(v(g.retry_count), 1);
    ASSERT_GE(f.messages.size(), 2u);
    // The order matters here: first the reason for the break, with the connection shown as CBT,
    // then 9996 with the delay before the next login.
    const auto& m9954 = f.messages[f.messages.size() - 2];
    EXPECT_EQ(v(m9954.first), 9954);
    EXPECT_NE(m9954.second.find("CBT      "), std::string::npos) << m9954.second;
    EXPECT_NE(m9954.second.find("AI ABORT IND"), std::string::npos);
    EXPECT_EQ(v(f.messages.back().first), 9996);
    EXPECT_NE(f.messages.back().second.find("30"), std::string::npos) << f.messages.back().second;
    // The open LT is marked for recovery and for a new login at once, while the link itself goes
    // down. Both marks together make the next login a recovery login.
    EXPECT_EQ(v(entryOf(0)->lsst[L_RESYNC_REQ]), 1);
    EXPECT_EQ(v(entryOf(0)->lsst[L_LOGIN_REQ]), 1);
    EXPECT_EQ(v(g.stage), Stage::Down);
    // While the recovery runs a further code 3 is passed over.
    const size_t n = f.messages.size();
    indicate(indication(3, g.conn_name));
    EXPECT_EQ(f.messages.size(), n);

    // Without retries a broken link clears every entry at once.
    SetUp();
    // With no retries there is no recovery to wait for: the entries are cleared within the same
    // call, and as none is active any more the link is reset with 9951.
    g.retries = 0;
    indicate(indication(3, std::string(20, '\0').c_str()));
    EXPECT_EQ(v(g.gpairesync), 0);
    EXPECT_FALSE(lttActive(entryOf(0)));
    EXPECT_FALSE(wrote(9996));
    EXPECT_TRUE(wrote(9951)) << "nothing active: the link is reset";
}

TEST_F(Records, SubKindsMoveTheStageAndTheRecoveryWords) {
    lttentry_s* a = entryOf(0);
    // A suspend while the link is not up changes nothing.
    g.stage = Stage::FirstLoginSent;
    indicate(indication(0, nullptr, 2));
    EXPECT_EQ(v(g.stage), Stage::FirstLoginSent);
    EXPECT_EQ(v(a->recovery_words[2]), 1);
    EXPECT_TRUE(f.messages.empty());
    // While up it loses the link: r2 becomes r3.
    up();
    // The recovery words are a small state machine for each entry: 2 stands for an established
    // association, 3 for one that was lost with the link, 4 for one whose suspension is confirmed.
    // Each step clears the old word and sets the next.
    indicate(indication(0, nullptr, 2));
    EXPECT_EQ(v(g.stage), Stage::Lost);
    EXPECT_TRUE(wrote(9960));
    EXPECT_EQ(v(a->recovery_words[2]), 0);
    EXPECT_EQ(v(a->recovery_words[3]), 1);
    EXPECT_FALSE(wrote(9961));
    // Confirmation of an entry with r3: r4, then the suspension check, which
    // suspends once no entry waits any more.
    gpaAuthField(a, false, false);
    const std::string na(lttName20(a), 20);
    // Entries 1 and 3 were never established and have no recovery words set, so the check waits
    // only for the two LTs.
    lttentry_s* b = entryOf(2);
    gpaAuthField(b, false, false);
    const std::string nb(lttName20(b), 20);
    indicate(indication(0, nullptr, 5, na.c_str()));
    EXPECT_EQ(v(a->recovery_words[3]), 0);
    EXPECT_EQ(v(a->recovery_words[4]), 1);
    EXPECT_FALSE(wrote(9961)) << "the second LT still waits";
    indicate(indication(0, nullptr, 5, nb.c_str()));
    EXPECT_TRUE(wrote(9961));
    EXPECT_EQ(v(g.stage), Stage::Resuming);
    EXPECT_EQ(v(g.gpaisust), 1);
    // While the link is suspended the interval of the acknowledgement timer is raised to 3600, so
    // that it does not fall due in the usual time.
    EXPECT_EQ(v(g.gpackint), 3600);
    // The data marker: naming an entry clears its transmission mark only.
    a->tx_pending = 1;
    g.in_flight = true;
    // The data marker is told apart by its name: an entry's name clears that entry's mark, the
    // connection's name would end the transmission of the first login. in_flight must therefore
    // survive this one.
    indicate(indication(0, nullptr, 0xFF, nullptr, 9, na.c_str()));
    EXPECT_EQ(v(a->tx_pending), 0);
    EXPECT_TRUE(g.in_flight);
    EXPECT_EQ(v(a->recovery_words[4]), 1);
}

TEST_F(Records, ADisconnectOfTheConnectionSetsTheLinkDown) {
    g.conn_named = true;
    std::memset(g.conn_name, 0, 20);
    g.conn_name[9] = 'L';
    std::memcpy(g.conn_name + 10, "1217120000", 10);
    g.in_flight = true;
    indicate(indication(0, nullptr, 4, g.conn_name));
    EXPECT_EQ(v(g.stage), Stage::Down);
    EXPECT_EQ(v(g.gpaltcdc), 1);
    // Without this a later login would wait for a transmission report that a closed connection can
    // no longer give.
    EXPECT_FALSE(g.in_flight);
    EXPECT_FALSE(lttActive(entryOf(0))) << "entries with recovery words are cleared";
}

TEST_F(Records, TerminateClearsTheEntriesAndSendsTheEngineItsCommand) {
    f.cmds.clear();
    send(cmd(GPA_CMD_TERMINATE));
    // 9900 comes once for each of the four entries, also for the two applications that were never
    // open. 9925 must be the last message, after all entries are cleared.
    int ended = 0;
    for (int n : numbers()) ended += n == 9900;
    EXPECT_EQ(ended, 4);
    EXPECT_EQ(numbers().back(), 9925);
    EXPECT_TRUE(g.stop_request);
    ASSERT_EQ(f.cmds.size(), 1u);
    int32_t code = 0;
    std::memcpy(&code, f.cmds[0].data, 4);
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(lttActive(entryOf(0)));
    // A false from the cycle is the sign for the caller's loop to end.
    EXPECT_FALSE(gpaCycle());
}

TEST_F(Records, AbortOfTheWholeLinkClearsEverythingAndSendsCommand7InTheSameCycle) {
    f.cmds.clear();
    auto c = cmd(GPA_CMD_ABORT);
    // The name CBT in the place of an LT means the link as a whole.
    text(c, GPA_OFF_LT, "CBT");
    // The command goes through the input queue and not through send(), because the cycle itself
    // has to read it: only so can the test show that the engine's command follows in the same
    // cycle. The copy of the buffer supplies the record's header, and the command then replaces
    // the data.
    f.fromGui.push_back(*g.gpa_rec);
    std::memcpy(f.fromGui.back().data, c.data(), c.size());
    ASSERT_TRUE(gpaCycle());
    EXPECT_TRUE(wrote(9908));
    EXPECT_TRUE(wrote(9951));
    EXPECT_FALSE(lttActive(entryOf(0)));
    ASSERT_EQ(f.cmds.size(), 1u);
    int32_t code = 0;
    std::memcpy(&code, f.cmds[0].data, 4);
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(g.cbt_aborting);
}

TEST_F(GpaCore, TheCommandTraceMasksTheSessionKeyOfALogin) {
    twoLts();
    doInit();
    char dir[] = "/tmp/gpatraceXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/SLINKGPA.DAT";
    std::snprintf(gpTRA->path, sizeof gpTRA->path, "%s", path.c_str());
    gpTRA->max_size = 0x300000;
    fjkxopen();
    // The level is raised for this login only and then put back, because it is a global that the
    // other tests share.
    const short level = log_level;
    log_level = 3;
    const unsigned char key[16] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x17, 0x28,
                                   0x39, 0x4A, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F, 0x10};
    login("BANKDEFFA", key);
    log_level = level;
    std::ifstream in(path, std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), {});
    // The trace has been read into memory, so the file and its directory can go before the checks;
    // a failing check leaves nothing behind.
    unlink(path.c_str());
    rmdir(dir);
    // Without this check an empty trace would pass the two below. Those look for the transformed
    // key as well as for the clear one, since either would give the key away to somebody who can
    // undo the transformation.
    EXPECT_NE(trace.find("BANKDEFFA"), std::string::npos) << "the command is traced";
    unsigned char storage[8], operand[16], sent[16];
    tpz_storage_key(storage);
    tpz_key_transform_operand(operand);
    fjkst1(operand, storage, key, sent);
    EXPECT_EQ(trace.find(std::string(reinterpret_cast<const char*>(sent), 8)), std::string::npos);
    EXPECT_EQ(trace.find(std::string(reinterpret_cast<const char*>(key), 8)), std::string::npos);
}

TEST_F(GpaCore, OperatorMessagesFillTheirInserts) {
    OpIns ins;
    ins.lt = "BANKDEFFA";
    ins.ap = "A";
    ins.value4 = "0012";
    ins.text = "0042";
    ins.seq1 = "000001";
    ins.seq2 = "000002";
    gpaMessage(9900, ins);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_NE(f.messages[0].second.find("BANKDEFFA APC ended: session 0012, sequence 0042, ISN 000001, OSN 000002"),
              std::string::npos)
        << f.messages[0].second;
    OpIns cbt;
    const char conn[20] = {};
    // An LT of zero bytes is the connection's name and is shown as CBT.
    cbt.lt = conn;
    gpaMessage(9901, cbt);
    EXPECT_NE(f.messages[1].second.find("LT CBT sent"), std::string::npos) << f.messages[1].second;
}

}  // namespace

// ---- the message path ------------------------------------------------------------

// A small queue manager: messages by queue with their fields, in use after
// GETNEXT, away after ROUTE.
struct QMsg {
    std::string mrn, text, ack, key1, key2;
    bool inUse = false;
};

class FinPath : public Records {
public:
    void SetUp() override {
        Records::SetUp();
        // The LT is already open from Records; this opens its FIN application as a select answer
        // would. The window of 3 is small enough to be filled by a test, and without
        // authentication the messages get a fixed text in their ack field.
        fin = entryOf(1);
        fin->lsst[L_OPEN] = 1;
        fin->recovery_words[2] = 1;
        fin->window = 3;
        fin->no_auth = 1;
        fin->ap_id = 'F';
        std::memcpy(fin->login_stamp, "1217120000", 10);
        std::memcpy(fin->session_no, "0012", 4);
        // All counters start at zero, so the first message sent has ISN 000001 and the first
        // output message expected has OSN 000001.
        for (char* s : {fin->nisn, fin->nosn, fin->last_isn, fin->last_osn, fin->last_tisn, fin->last_tosn})
            std::memcpy(s, "000000", 6);
        gpaAllocateAreas(fin);
        g.gpackint = 60;
        // Set last, because the SetUp of the base replaces the fake and with it the hook. The INIT
        // therefore still runs with the simple queue management.
        f.queue = [this](QMGTBUF* b) { return serve(b); };
    }
    int32_t serve(QMGTBUF* b) {
        // The field has 8 characters and need not have a terminator, hence the bounded length.
        // Most requests name their queue in queues; ROUTE names its source in queue.
        const std::string q(b->queues, strnlen(b->queues, 8));
        auto notFound = [b] {
            b->qmgtca.rc = 4;
            b->qmgtca.reason = QMGT_RS_NO_MORE_MESSAGES;
            return 4;
        };
        auto put = [b](const QMsg& m) {
            std::memcpy(b->mrn, m.mrn.c_str(), 17);
            b->length = static_cast<uint16_t>(m.text.size());
            std::memcpy(b->text, m.text.data(), m.text.size());
            // The fields are zeroed before they are filled, since the process uses one buffer
            // again and again and a shorter value would keep the end of the one before.
            std::memset(b->ack, 0, sizeof b->ack);
            std::memcpy(b->ack, m.ack.data(), std::min(m.ack.size(), sizeof b->ack));
            std::memset(b->key1, 0, sizeof b->key1);
            std::memcpy(b->key1, m.key1.data(), m.key1.size());
        };
        auto find = [&](const std::string& mrn) -> QMsg* {
            for (auto& m : queues[q])
                if (m.mrn == mrn) return &m;
            return nullptr;
        };
        const std::string mrn(b->mrn, strnlen(b->mrn, 16));
        switch (b->request) {
        case QMGT_GETMRN: std::snprintf(b->mrn, 17, "MRN%013d", ++mrns); return 0;
        // Gives the messages in the order they were put and marks each as in use, so the next call
        // takes the following one. A message comes back only after a FREE.
        case QMGT_GETNEXT:
            for (auto& m : queues[q])
                if (!m.inUse) {
                    m.inUse = true;
                    put(m);
                    return 0;
                }
            return notFound();
        case QMGT_GET:
            if (QMsg* m = find(mrn)) {
                put(*m);
                // As the store answers: a message in use comes with a warning.
                if (!m->inUse) return 0;
                b->qmgtca.rc = 4;
                b->qmgtca.reason = QMGT_RS_IN_USE;
                return 4;
            }
            return notFound();
        // A message that is not there is not reported: the request succeeds, but updates and
        // updatedTexts do not grow. A test that counts updates thus sees only those that changed
        // something.
        case QMGT_UPDATE:
            if (QMsg* m = find(mrn)) {
                m->text.assign(b->text, b->length);
                m->ack.assign(b->ack, strnlen(b->ack, sizeof b->ack));
                m->key1.assign(b->key1, strnlen(b->key1, sizeof b->key1));
                ++updates;
                updatedTexts.push_back(m->text);
                updatedNext.push_back(b->next);
            }
            return 0;
        case QMGT_FREE:
            if (QMsg* m = find(mrn)) {
                m->inUse = false;
                return 0;
            }
            return notFound();
        case QMGT_ROUTE: {
            const std::string from(b->queue, strnlen(b->queue, 8));
            Routed r{from, b->tid, b->key1, std::string(b->text, b->length), b->option};
            r.tid = std::string(b->tid, strnlen(b->tid, 12));
            f.routed.push_back(r);
            routedAck.push_back(std::string(b->ack, strnlen(b->ack, sizeof b->ack)));
            routedKey2.push_back(std::string(b->key2, strnlen(b->key2, sizeof b->key2)));
            // The message leaves its queue by its number. A control record such as a login is
            // routed as a new message and is found in no list, so it is only recorded.
            auto& list = queues[from];
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].mrn == mrn) list.erase(list.begin() + static_cast<long>(i));
            return 0;
        }
        }
        return 0;
    }
    void putMessage(const std::string& queue, const std::string& text) {
        char mrn[17];
        // Q and 15 digits fill the 16 characters of a message number. The counter is shared with
        // GETMRN, and the different first letter keeps the numbers apart.
        std::snprintf(mrn, sizeof mrn, "Q%015d", ++mrns);
        queues[queue].push_back({mrn, text, "", "", ""});
    }
    // Block 4 of an MT 103 with its mandatory fields.
    static inline const std::string kMt103 =
        "{4:\r\n:20:REF1\r\n:23B:CRED\r\n:32A:261217EUR500,00\r\n:50K:/12345678\r\nORDERING CUSTOMER\r\n"
        ":59:/87654321\r\nBENEFICIARY\r\n:71A:SHA\r\n-}";
    // An input message of the FIN application of BANKDEFFA.
    static std::string input(const std::string& block4 = kMt103, const std::string& rest = "") {
        return "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}" + block4 + rest;
    }
    // The checksum of the trailer: the address with 'X' as its 9th character
    // and block 4, in EBCDIC.
    static std::string checksumOf(std::string address, const std::string& block4) {
        // The 9th character of the address does not enter the checksum as it stands: BANKDEFFAXXX
        // is taken as BANKDEFFXXXX.
        address[8] = 'X';
        const std::string in = address + block4;
        std::vector<char> d(8 + in.size(), 0);
        // The layout fjkcsum reads: a length at offset 4, which counts the text and 4 more, and
        // the text from offset 8 in EBCDIC. The 12 characters of the result are EBCDIC too and are
        // converted for the comparison.
        const int16_t block = static_cast<int16_t>(in.size() + 4);
        std::memcpy(d.data() + 4, &block, 2);
        mematoe(d.data() + 8, in.data(), in.size());
        char out[12];
        fjkcsum(d.data(), out);
        memetoa(out, out, 12);
        return std::string(out, 12);
    }
    // A PDU of the network for the entry of name2.
    fjkdint_s pduFor(const std::string& text, const lttentry_s* e) {
        fjkdint_s r{};
        r.buf_len = FJK_DINT_SIZE;
        r.data_len = static_cast<int16_t>(text.size() + 4);
        mematoe(r.data, text.data(), text.size());
        // Without an entry name 2 stays zero, and the process has to find the entry from the text.
        // The answers to login and select arrive in this way, those to messages with the name.
        if (e) mematoe(r.name2, lttName20(e), 20);
        return r;
    }
    void receive(const std::string& text, const lttentry_s* e = nullptr) {
        f.fromEngineMsg.push_back(pduFor(text, e));
        gpaReadEngineMessages();
    }
    bool sendOne() {
        // Removes what would hold back a record for reasons of transmission: the shut window and
        // the marks of the application and its LT. What still refuses is then the application's
        // own window or the skip of its queue. True means that anything was written, be it a
        // message or an acknowledgement.
        g.msg_window = 1;
        fin->tx_pending = 0;
        entryOf(0)->tx_pending = 0;
        const size_t before = f.msgs.size();
        gpaMessageCycle();
        return f.msgs.size() > before;
    }
    bool inRing(const std::string& part) const {
        for (const auto& r : f.ring)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }
    std::string output(const std::string& osn, bool chk = true, const std::string& type = "103") {
        // Sent by BANKUS33 at 12:00 as its ISN 123456 of session 0042.
        const std::string head =
            "{1:F01BANKDEFFAXXX0012" + osn + "}{2:O" + type + "1200261217BANKUS33AXXX00421234562612171201N}";
        std::string b4 = kMt103;
        // The text is changed before the checksum is taken over it; the checksum uses the address
        // of the receiving LT.
        b4.replace(b4.find("REF1"), 4, "OUT");
        std::string t = head + b4;
        if (chk) t += "{5:{CHK:" + checksumOf("BANKDEFFAXXX", b4) + "}}";
        return t;
    }

    size_t message9973() const {
        // Gives the place of ISN 000002 in the first 9973 written, and npos both when there is no
        // such message and when it names another ISN.
        for (const auto& m : f.messages)
            if (m.first == 9973) return m.second.find("000002");
        return std::string::npos;
    }

    lttentry_s* fin = nullptr;
    // SetUp does not clear these members. After a second SetUp messages of the first part are
    // still in their queue, in use, so GETNEXT passes them over and the message put next is taken.
    std::map<std::string, std::vector<QMsg>> queues;
    std::vector<std::string> routedAck, routedKey2, updatedTexts;
    std::vector<uint16_t> updatedNext;
    int mrns = 0, updates = 0;
};

std::map<int, int> counted;
int countIt(int counter) {
    ++counted[counter];
    return 0;
}

TEST_F(FinPath, AMessageIsNumberedCheckedStoredWithItsPdeAndRoutedOnByItsAcknowledgement) {
    counted.clear();
    gpaio.count = countIt;
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    const std::string sent = f.msgs.back().text;
    // In the header the session stands at 18 and the ISN at 22, behind the 12 characters of the
    // address. Both were zeros in the message put and are filled in when it is sent.
    EXPECT_EQ(sent.substr(18, 4), "0012");
    EXPECT_EQ(sent.substr(22, 6), "000001");
    const std::string& b4 = kMt103;
    EXPECT_EQ(sent.substr(sent.find(b4) + b4.size()), "{5:{CHK:" + checksumOf("BANKUS33XXXX", b4) + "}}");
    EXPECT_EQ(sent.find("{PDE:"), std::string::npos);
    // The stored copy has the 38-character PDE trailer in block 5.
    const std::string storedText = queues["FINQ1"][0].text;
    const size_t pde = storedText.find("{PDE:");
    ASSERT_NE(pde, std::string::npos);
    EXPECT_EQ(storedText.find('}', pde) - pde + 1, 38u);
    // The trailer is {PDE:, the time and date in 10 characters, the 22 characters of address,
    // session and ISN, and the closing brace: 5 + 10 + 22 + 1 = 38. The reference therefore begins
    // 15 behind the brace.
    EXPECT_EQ(storedText.substr(pde + 15, 22), "BANKDEFFAXXX0012000001");
    // Sent without authentication: the ack field names the LT and the receiver.
    EXPECT_EQ(queues["FINQ1"][0].ack.substr(0, 69), "QRX9982I: No authentication for this message BANKDEFFA/BANKUS33XXXX. ");
    EXPECT_EQ(v(fin->isno), 1);
    EXPECT_EQ(std::string(fin->nisn, 6), "000001");
    // The sent message occupies a slot with its ISN and its expiry until the acknowledgement
    // comes. The slot is what connects the acknowledgement with the stored message.
    ASSERT_NE(gpaOldestSlot(fin), nullptr);
    EXPECT_EQ(std::string(gpaOldestSlot(fin)->isn, 6), "000001");
    EXPECT_NE(gpaOldestSlot(fin)->expiry[0], 0);
    EXPECT_EQ(v(fin->tx_pending), 1);

    // The network's acknowledgement.
    EXPECT_EQ(counted[1], 1);
    const std::string ackText = "{1:F21BANKDEFFAXXX0012000001}{4:{177:2612171200}{451:0}}";
    receive(ackText, fin);
    ASSERT_EQ(f.routed.size(), 1u);
    EXPECT_EQ(f.routed[0].queue, "FINQ1");
    EXPECT_EQ(f.routed[0].key1, "000001");
    EXPECT_EQ(f.routed[0].text.find("{PDE:"), std::string::npos);
    EXPECT_EQ(routedAck[0].substr(0, ackText.size()), ackText);
    EXPECT_EQ(v(fin->isno), 0);
    EXPECT_EQ(gpaOldestSlot(fin), nullptr);
    EXPECT_TRUE(queues["FINQ1"].empty());
}

// A power cut between the acknowledgement's update and its route leaves the
// message in its send queue: stored with its trailer, the next session sends
// it only as a possible duplicate, never again as a new message.
TEST_F(FinPath, TheAcknowledgementsUpdateKeepsThePdeTrailerThatOnlyTheRouteTakesAway) {
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    receive("{1:F21BANKDEFFAXXX0012000001}{4:{177:2612171200}{451:0}}", fin);
    ASSERT_EQ(updatedTexts.size(), 2u) << "the trailer's update, then the acknowledgement's";
    EXPECT_NE(updatedTexts[1].find("{PDE:"), std::string::npos);
    ASSERT_EQ(f.routed.size(), 1u);
    EXPECT_EQ(f.routed[0].text.find("{PDE:"), std::string::npos);
    // The stored text without the 38 characters of its trailer must be the routed text, so the
    // route takes away nothing else.
    EXPECT_EQ(updatedTexts[1].substr(0, updatedTexts[1].find("{PDE:")) +
                  updatedTexts[1].substr(updatedTexts[1].find("{PDE:") + 38),
              f.routed[0].text);
}

// The stored ISN must be on the disk before the message goes on the line; the
// acknowledgement, which the next session receives again for a message left
// in its send queue, is made durable by the route after it.
TEST_F(FinPath, OnlyTheTrailersUpdateWaitsForTheDisk) {
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    ASSERT_EQ(updatedNext.size(), 1u);
    EXPECT_EQ(updatedNext[0], QMGT_NULL);
    receive("{1:F21BANKDEFFAXXX0012000001}{4:{177:2612171200}{451:0}}", fin);
    ASSERT_EQ(updatedNext.size(), 2u);
    EXPECT_EQ(updatedNext[1], QMGT_UNFORCED);
    ASSERT_EQ(f.routed.size(), 1u);
}

TEST_F(FinPath, ACertificateRequestWithItsBlock4InBraceFormGetsItsChecksumOverThatBlock) {
    // This block 4 does not end in -} but in nested braces. Its end must be found at the brace
    // that matches its first one, or the checksum would cover only a part of it.
    const std::string b4 = "{4:{20:ZIBOLXXX00000001}{604:CSM(MCL/RFC RCV/SWHQBECA ORG/BANKDEFF EXP/0312 " +
                           std::string(200, 'T') + ")}}";
    putMessage("FINQ1", "{1:F01BANKDEFFAXXX0000000000}{2:I075SWHQBECAXCKCS2020}" + b4);
    ASSERT_TRUE(sendOne());
    const std::string sent = f.msgs.back().text;
    EXPECT_EQ(sent.substr(sent.find(b4) + b4.size()), "{5:{CHK:" + checksumOf("SWHQBECAXCKC", b4) + "}}");
}

TEST_F(FinPath, AnAcknowledgementOfAnotherIsnAbortsTheEntry) {
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    // The slot that waits belongs to ISN 000001. An acknowledgement for 000002 means that both
    // sides count differently, so the whole entry is aborted, not just this message.
    receive("{1:F21BANKDEFFAXXX0012000002}{4:{177:2612171200}{451:0}}", fin);
    EXPECT_TRUE(wrote(9972));
    EXPECT_EQ(v(fin->lsst[L_ABORT_REQ]), 1);
    EXPECT_EQ(v(fin->lsst[L_OPEN]), 0);
}

TEST_F(FinPath, TextsTooLongOrNotTheEntrysAreRoutedAwayWithTheirReason) {
    struct Case {
        std::string text;
        int message;
    };
    // 9 characters open the block in front of the filler and 4 close it behind; the rest up to the
    // wanted size is left for the X. The two assertions on the sizes guard this arithmetic if the
    // headers change.
    const std::string longBlock = "{4:\r\n:20:" + std::string(10821 - input("").size() - 9 - 4, 'X') + "\r\n-}";
    // 10000 characters fit the type's maximum only without the checksum trailer.
    const std::string fullBlock = "{4:\r\n:20:" + std::string(10000 - input("").size() - 9 - 4, 'X') + "\r\n-}";
    const std::vector<Case> cases = {
        {input(longBlock), 9994},
        {input(fullBlock), 9994},
        {"{1:F01BANKDEFFAXXX0000000000}{2:O1031200BANKUS33XXXXN}{4:\r\n:20:R\r\n-}", 9971},
        {"{1:F01BANKXXXXAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:R\r\n-}", 9970},
        {"{1:A01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:R\r\n-}", 9970},
        {"{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:R\r\n", 9988},
    };
    ASSERT_EQ(cases[0].text.size(), 10821u);
    ASSERT_EQ(cases[1].text.size(), 10000u);
    for (const auto& c : cases) {
        f.messages.clear();
        f.routed.clear();
        routedAck.clear();
        putMessage("FINQ1", c.text);
        EXPECT_FALSE(sendOne()) << c.message;
        EXPECT_TRUE(wrote(c.message)) << c.message;
        ASSERT_EQ(f.routed.size(), 1u) << c.message;
        EXPECT_EQ(f.routed[0].queue, "FINQ1");
        EXPECT_NE(routedAck[0].find(std::to_string(c.message)), std::string::npos) << routedAck[0];
        EXPECT_FALSE(inRing(std::to_string(c.message))) << c.message;
        // A message that is turned away must not use up a sequence number or a place in the
        // window, or the next good one would leave a gap toward the network.
        EXPECT_EQ(std::string(fin->nisn, 6), "000000") << c.message;
        EXPECT_EQ(v(fin->isno), 0);
        // The turn that found no further message has started the skip of this queue; without the
        // reset the next case would not be read at all.
        fin->skip_count[0] = 0;
    }
}

TEST_F(FinPath, AnExistingChecksumIsReplacedNotAdded) {
    const std::string& b4 = kMt103;
    putMessage("FINQ1", input(b4, "{5:{CHK:000000000000}}"));
    ASSERT_TRUE(sendOne());
    const std::string sent = f.msgs.back().text;
    EXPECT_EQ(sent.substr(sent.find(b4) + b4.size()), "{5:{CHK:" + checksumOf("BANKUS33XXXX", b4) + "}}");
}

TEST_F(FinPath, TheWindowStopsSendingUntilAnAcknowledgementComes) {
    for (int i = 0; i < 4; ++i) putMessage("FINQ1", input());
    EXPECT_TRUE(sendOne());
    EXPECT_TRUE(sendOne());
    EXPECT_TRUE(sendOne());
    EXPECT_EQ(v(fin->isno), 3);
    // The fourth message meets a full window of 3 and stays in its queue. The acknowledgement of
    // the first frees one place, and the fourth then goes out with ISN 000004, so the refused
    // attempt has cost no number.
    EXPECT_FALSE(sendOne());
    receive("{1:F21BANKDEFFAXXX0012000001}{4:{177:2612171200}{451:0}}", fin);
    EXPECT_EQ(v(fin->isno), 2);
    EXPECT_TRUE(sendOne());
    EXPECT_EQ(f.msgs.back().text.substr(22, 6), "000004");
}

TEST_F(FinPath, ATestAndTrainingLtGetsItsTrailerOnceBehindTheChecksum) {
    lttentry_s* b = entryOf(3);
    b->lsst[L_OPEN] = 1;
    b->recovery_words[2] = 1;
    b->window = 3;
    b->no_auth = 1;
    std::memcpy(b->session_no, "0012", 4);
    std::memcpy(b->nisn, "000000", 6);
    std::memcpy(b->snd_queue[0], "TTQ     ", 8);
    gpaAllocateAreas(b);
    // With the other application closed, each cycle can only serve this entry, so the last record
    // written is surely its own.
    fin->lsst[L_OPEN] = 0;
    const std::string head = "{1:F01BANKDEF0BXXX0000000000}{2:I103BANKUS33XXXXN}";
    const std::string& b4 = kMt103;
    putMessage("TTQ", head + b4);
    // The second message already has both trailers, with a wrong checksum. The loop expects the
    // same block 5 for both: the checksum replaced and TNG not doubled.
    putMessage("TTQ", head + b4 + "{5:{CHK:111111111111}{TNG:}}");
    for (int i = 0; i < 2; ++i) {
        g.msg_window = 1;
        b->tx_pending = 0;
        ASSERT_TRUE(gpaMessageCycle()) << i;
        const std::string sent = f.msgs.back().text;
        EXPECT_EQ(sent.substr(sent.find(b4) + b4.size()), "{5:{CHK:" + checksumOf("BANKUS33XXXX", b4) + "}{TNG:}}")
            << i;
    }
}

TEST_F(FinPath, AnOutputMessageIsStoredAcknowledgedAndItsAcknowledgementSentFirst) {
    receive(output("000001"), fin);
    ASSERT_EQ(f.routed.size(), 1u);
    EXPECT_EQ(f.routed[0].queue, "FINRCV");
    EXPECT_EQ(routedKey2[0], "000001");
    // Received without authentication: the LT and the sender of the MIR.
    EXPECT_EQ(routedAck[0].substr(0, 69), "QRX9982I: No authentication for this message BANKDEFFA/BANKUS33AXXX. ");
    EXPECT_EQ(std::string(fin->nosn, 6), "000001");
    // Counts the output messages whose acknowledgement has not been sent yet; it falls back to 0
    // when the acknowledgement goes out.
    EXPECT_EQ(v(fin->osno), 1);
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    const std::string ack = f.msgs.back().text;
    // 29 characters of header and 27 of block 4. The acknowledgement has the OSN in its header,
    // and it goes before the input message that is already waiting.
    EXPECT_EQ(ack.size(), 56u);
    EXPECT_EQ(ack.substr(0, 29), "{1:F21BANKDEFFAXXX0012000001}");
    EXPECT_EQ(ack.substr(ack.size() - 8), "{451:0}}");
    EXPECT_EQ(v(fin->osno), 0);
    // Then the message.
    ASSERT_TRUE(sendOne());
    EXPECT_EQ(f.msgs.back().text.substr(4, 2), "01");
}

TEST_F(FinPath, AnOutputMessageWithoutChecksumIsAcknowledgedNegativelyAndStored) {
    receive(output("000001", false), fin);
    ASSERT_EQ(f.routed.size(), 1u);
    EXPECT_TRUE(wrote(9987));
    EXPECT_FALSE(inRing("9987"));
    // The message is authenticated all the same (this entry takes it
    // unauthenticated): the result is its ack field.
    EXPECT_NE(routedAck[0].find("9982"), std::string::npos) << routedAck[0];
    ASSERT_TRUE(sendOne());
    const std::string ack = f.msgs.back().text;
    // A negative acknowledgement is 9 characters longer, for {405:Y01}: 56 + 9 = 65, and 69 with
    // the 4 that data_len adds.
    EXPECT_EQ(v(f.msgs.back().record.data_len), 69);
    EXPECT_EQ(ack.size(), 65u);
    EXPECT_EQ(ack.substr(ack.size() - 17), "{451:1}{405:Y01}}");
}

TEST_F(FinPath, OutputSequenceFaultsAndLogoutRequests) {
    // The first output message should have OSN 000001, so 000002 shows that one is missing. The
    // message itself is kept although the entry is aborted.
    receive(output("000002"), fin);
    EXPECT_TRUE(wrote(9975));
    EXPECT_EQ(v(fin->lsst[L_ABORT_REQ]), 1);
    EXPECT_EQ(f.routed.size(), 1u);  // stored all the same

    SetUp();
    // With a window of 1 the network may not send a second message before the first is
    // acknowledged. No send cycle runs between the two, so the second one exceeds the window.
    fin->window = 1;
    receive(output("000001"), fin);
    receive(output("000002"), fin);
    EXPECT_TRUE(wrote(9976));
    EXPECT_EQ(v(fin->lsst[L_ABORT_REQ]), 1);

    SetUp();
    receive(output("000001", true, "009"), fin);
    EXPECT_TRUE(wrote(9965));
    // The request to end goes to the LT and not to the application whose session brought the
    // message.
    EXPECT_EQ(v(entryOf(0)->lsst[L_END_REQ]), 1);
}

// An empty send queue is skipped for ten cycles and looked at again in the
// eleventh; the arrival event of a put into it ends the skip at once, that
// of another queue does not.
TEST_F(FinPath, AnArrivalEndsTheSkipOfItsQueueAndWithoutOneTheQueueKeepsItsPace) {
    EXPECT_FALSE(sendOne());
    EXPECT_EQ(v(fin->skip_count[0]), 1);
    putMessage("FINQ1", input());
    for (int cycle = 1; cycle <= 10; ++cycle) EXPECT_FALSE(sendOne()) << "cycle " << cycle;
    EXPECT_TRUE(sendOne()) << "taken in the eleventh cycle";

    SetUp();
    EXPECT_FALSE(sendOne());
    putMessage("FINQ1", input());
    gpaQueueArrived("LTQ2");
    EXPECT_FALSE(sendOne()) << "another queue's arrival";
    gpaQueueArrived("FINQ1");
    EXPECT_EQ(v(fin->skip_count[0]), 0);
    EXPECT_TRUE(sendOne());
}

// The clock of the timers, moved on only by the idle waits of the cycles,
// each of which lasts its bound of 200 ms: the process is idle throughout.
long idleMs = 0;
// A fixed starting point makes the test independent of the real time. The clock shows whole
// seconds, so it takes five waits of 200 ms before it moves.
time_t idleClock() { return 1797000000 + idleMs / 1000; }
void idleWait() { idleMs += 200; }

// In an idle process the answer timer of a message falls due at the first
// cycle after its expiry: within one idle wait (200 ms) of it, 9974 is
// written and the entry aborted.
TEST_F(FinPath, AnAnswerTimerFallsDueWithinOneIdleWaitOfItsExpiry) {
    idleMs = 0;
    // The clock must be in place before the message is sent, since the expiry in its slot is
    // calculated from it.
    fjkSetClock(idleClock);
    gpaio.wait_idle = idleWait;
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    const long expiry = g.gpackint * 1000L;
    long cycleStart = 0;
    // The limit only keeps a timer that never falls due from running forever: 2000 waits are 400
    // seconds, far more than the answer time of 60.
    for (int cycle = 0; cycle < 2000 && !wrote(9974); ++cycle) {
        // Noted before the cycle, because the wait inside it moves the clock. With an expiry at
        // 60000 ms the cycle that finds it due must begin at 60000 or later, but before 60200.
        cycleStart = idleMs;
        gpaCycle();
    }
    // The clock is global, so it goes back to the real one before the checks and before any other
    // test.
    fjkSetClock(nullptr);
    EXPECT_TRUE(wrote(9974));
    EXPECT_EQ(v(fin->lsst[L_ABORT_REQ]), 1);
    EXPECT_GE(cycleStart, expiry);
    EXPECT_LT(cycleStart, expiry + 200) << "not within one idle wait of its expiry";
}

TEST_F(FinPath, NoAcknowledgementInTimeAbortsButAnAnswerTimerWins) {
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    // Expiry times are compared as characters, so a stamp of zeros lies before every real time and
    // the timer counts as run out without a wait.
    std::memset(gpaOldestSlot(fin)->expiry, '0', 11);
    gpaTimerExpired();
    EXPECT_TRUE(wrote(9974));
    EXPECT_EQ(v(fin->lsst[L_ABORT_REQ]), 1);

    SetUp();
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    std::memset(gpaOldestSlot(fin)->expiry, '0', 11);
    // Now two timers have run out, that of the acknowledgement and that of an answer to the end
    // request. Only the second is reported (9934), so the entry is not ended twice for two
    // reasons.
    fin->lsst[L_END_SENT] = 1;
    std::memset(fin->expiry, '0', 11);
    gpaTimerExpired();
    EXPECT_TRUE(wrote(9934));
    EXPECT_FALSE(wrote(9974));

    // No answer to a login in time.
    SetUp();
    lttentry_s* lt = entryOf(0);
    std::memset(lt->lsst, 0, sizeof lt->lsst);
    lt->lsst[L_LOGIN_SENT] = 1;
    std::memset(lt->expiry, '0', 11);
    gpaTimerExpired();
    EXPECT_TRUE(wrote(9904));
    EXPECT_EQ(v(lt->lsst[L_ABORT_REQ]), 1);
}

TEST_F(FinPath, GarbageFromTheNetworkIsReportedAndStored) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"{1:F01", 9959},
        {"{1", 9968},
        {"{1:F01BANKDEFFAXXX0012000001}{2:O1031200BANKUS33XXXX}", 9959},
        {std::string("\x01\xff{{}}\x7f garbage", 14), 9968},
        {"{1:F99BANKDEFFAXXX0012000001}", 9968},
        {"{1:A14BANKZZZZZXXX0012000001}", 9959},
    };
    for (const auto& [text, number] : cases) {
        f.messages.clear();
        f.routed.clear();
        receive(text, nullptr);
        // The number tells what could not be read or assigned, while 9950 with the beginning of
        // the record always follows. The record is stored in each case, so nothing the network
        // sent is lost.
        EXPECT_TRUE(wrote(number)) << text;
        EXPECT_TRUE(wrote(9950)) << text;
        EXPECT_EQ(f.routed.size(), 1u) << text;
    }
    // The record's beginning shows in 9950, unprintable bytes as dots.
    f.messages.clear();
    receive(std::string("{1:A99\x01\x02", 8) + std::string(100, 'Z'));
    ASSERT_EQ(v(f.messages.back().first), 9950);
    // 70 characters are shown: the 8 of the beginning, its two control bytes as dots, and the
    // first 62 Z.
    EXPECT_EQ(f.messages.back().second, "QRX9950I{1:A99.." + std::string(62, 'Z'));
    // Without block 4 a message of the entry is acknowledged negatively.
    f.routed.clear();
    // The same text without an entry's name gave 9959 above. With the name it can be assigned, and
    // so it gets a negative acknowledgement.
    receive("{1:F01BANKDEFFAXXX0012000001}{2:O1031200BANKUS33XXXX}", fin);
    EXPECT_TRUE(wrote(9987));
    EXPECT_EQ(f.routed.size(), 1u);
}

// ---- login and select answers, the replay ----------------------------------------

class Answers : public FinPath {
public:
    // The answer's MAC over the 32 characters at from, with the entry's key.
    static void sign(std::string& t, size_t from, const lttentry_s* e) {
        char copy[64] = {};
        // Covers 32 characters from the given place and puts the 8 of the MAC directly behind
        // them. In a login answer these are 27 to 58, with the MAC at 59; in a select answer 44 to
        // 75, with the MAC at 76. A field within the range must be set before signing.
        std::memcpy(copy, t.data() + from, 32);
        char mac[9] = {};
        fjkmaca3(reinterpret_cast<const char*>(e->session_key), 16, copy, 32, mac);
        t.replace(from + 32, 8, mac, 8);
    }
    static std::string daysFromToday(int days) {
        const time_t t = time(nullptr) + days * 86400L;
        struct tm tm {};
        localtime_r(&t, &tm);
        char d[32];
        std::snprintf(d, sizeof d, "%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
        return d;
    }
    std::string loginAnswer(int days = 0, const std::string& tail = "") {
        std::string t(130, ' ');
        t.replace(0, 15, "{1:A22BANKDEFFA");
        // The places are read back in the tests below: the sequence number at 39 becomes nlsn, the
        // session at 97, the date at 107 and the window at 123. Of the fields set here only the
        // one at 39 lies in the range of the MAC.
        t.replace(39, 4, "0043");
        t.replace(77, 4, "0001");
        t.replace(97, 4, "0031");
        t.replace(107, 6, daysFromToday(days));
        t.replace(123, 3, "004");
        sign(t, 27, entryOf(0));
        return t + tail;
    }
    std::string selectAnswer(const std::string& tail) {
        std::string t(160, ' ');
        t.replace(0, 15, "{1:A23BANKDEFFA");
        // The application's letter at 37 selects the entry. The session is at 114 and the window
        // at 140; the YN at 149 and the N at 157 together become the entry's selection YNN.
        t.replace(22, 6, "000100");
        t[37] = 'F';
        t.replace(56, 4, "0044");
        t.replace(94, 4, "0001");
        t.replace(114, 4, "0012");
        t.replace(140, 3, "003");
        t.replace(149, 2, "YN");
        t[157] = 'N';
        sign(t, 44, fin);
        return t + tail;
    }
    void awaitLogin(lttentry_s* e) {
        // Puts the entry into the state after its login or select was sent, with a known key. It
        // has to be called before the answer is composed, because the answer is signed with the
        // entry's key.
        std::memset(e->lsst, 0, sizeof e->lsst);
        e->lsst[L_LOGIN_SENT] = 1;
        for (int i = 0; i < 16; ++i) e->session_key[i] = static_cast<unsigned char>(0x30 + i);
    }
    std::string message(int number) const {
        for (const auto& m : f.messages)
            if (m.first == number) return m.second;
        return "";
    }
};

TEST_F(Answers, ALoginAnswerOpensTheLtWithItsWindowSessionAndSequences) {
    lttentry_s* lt = entryOf(0);
    // The entry has no areas now, so the check at the end proves that the opening itself allocates
    // them.
    gpaFreeAreas(lt);
    awaitLogin(lt);
    receive(loginAnswer());
    EXPECT_TRUE(wrote(9902)) << (f.messages.empty() ? "" : f.messages.back().second);
    EXPECT_EQ(v(lt->lsst[L_OPEN]), 1);
    EXPECT_EQ(v(lt->lsst[L_LOGIN_SENT]), 0);
    EXPECT_EQ(v(lt->recovery_words[1]), 1);
    EXPECT_EQ(v(lt->window), 4);
    EXPECT_EQ(std::string(lt->session_no, 4), "0031");
    EXPECT_EQ(std::string(lt->nlsn, 4), "0043");
    EXPECT_EQ(std::string(lt->nisn, 6), "000000");
    EXPECT_NE(gpaAreas(lt), nullptr);
    EXPECT_EQ(f.routed.back().queue, "LTRCV");
}

TEST_F(Answers, ALoginAnswerTooOldOrWithAWrongMacAbortsTheLogin) {
    lttentry_s* lt = entryOf(0);
    awaitLogin(lt);
    // A date 15 days away from today is refused, here one in the future; the last part shows that
    // 14 days back are still accepted.
    receive(loginAnswer(15));
    EXPECT_TRUE(wrote(9939));
    EXPECT_NE(message(9903).find("CHECK DATE"), std::string::npos);
    EXPECT_EQ(v(lt->lsst[L_ABORT_REQ]), 1);
    EXPECT_EQ(v(lt->lsst[L_OPEN]), 0);

    f.messages.clear();
    // The abort has taken away the mark that an answer is awaited, so the entry is prepared again
    // for the next one.
    awaitLogin(lt);
    std::string t = loginAnswer();
    t[40] = '9';  // the MAC no longer fits
    receive(t);
    EXPECT_NE(message(9903).find("MAC ERROR   "), std::string::npos);
    EXPECT_EQ(v(lt->lsst[L_ABORT_REQ]), 1);

    // 14 days are still fine.
    f.messages.clear();
    awaitLogin(lt);
    receive(loginAnswer(-14));
    EXPECT_TRUE(wrote(9902));
}

TEST_F(Answers, ANegativeLoginAnswerL33TakesTheSequenceNumber) {
    lttentry_s* lt = entryOf(0);
    awaitLogin(lt);
    std::string t(120, ' ');
    t.replace(0, 15, "{1:A42BANKDEFFA");
    t.replace(39, 4, "0077");
    t.replace(97, 3, "L33");
    receive(t);
    // The number is taken over from the refusal so that the next login can use it. The LT itself
    // is inactive afterwards.
    EXPECT_EQ(std::string(lt->nlsn, 4), "0077");
    EXPECT_NE(message(9903).find("L33"), std::string::npos);
    EXPECT_FALSE(lttActive(lt));
}

TEST_F(Answers, ASelectAnswerWithoutField333AbortsAndWithItSetsTheSequences) {
    awaitLogin(fin);
    receive(selectAnswer("{4:{330:x}}"));
    EXPECT_NE(message(9923).find("No Field 333"), std::string::npos);
    EXPECT_EQ(v(fin->lsst[L_ABORT_REQ]), 1);

    f.messages.clear();
    awaitLogin(fin);
    gpaFreeAreas(fin);
    // As the network composes it: opened 2612171707, LT, session, ISN, OSN.
    receive(selectAnswer("{4:{333:2612171707BANKDEFFAXXX0002000007000009}}"));
    EXPECT_TRUE(wrote(9922)) << message(9923);
    EXPECT_EQ(std::string(fin->nisn, 6), "000007");
    EXPECT_EQ(std::string(fin->nosn, 6), "000009");
    EXPECT_EQ(std::string(fin->selct, 3), "YNN");
    EXPECT_NE(gpaAreas(fin), nullptr);
}

TEST_F(Answers, ALoginAnswerWithField330ForAnEntryWithoutAreasAllocatesThemFirst) {
    lttentry_s* lt = entryOf(0);
    gpaFreeAreas(lt);
    awaitLogin(lt);
    // Places 12 to 15 of the authentication field hold the recovery counter, which an answer with
    // field 330 is compared with. The last sequence numbers must agree with the zeros in the field
    // too, or the answer ends in 9999.
    std::memcpy(lt->auth_field + 12, "0001", 4);
    std::memcpy(lt->last_isn, "000000", 6);
    std::memcpy(lt->last_tosn, "000000", 6);
    receive(loginAnswer(0, "{330:0031000000000000000000000000}"));
    EXPECT_TRUE(wrote(9902));
    EXPECT_FALSE(wrote(9999));
    EXPECT_NE(gpaAreas(lt), nullptr);
    EXPECT_EQ(std::string(lt->nisn, 6), "000000");
}

TEST_F(Answers, TheReplaySendsTheUnacknowledgedMessagesAgainWithoutTheirPde) {
    putMessage("FINQ1", input());
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    ASSERT_TRUE(sendOne());
    EXPECT_EQ(v(fin->isno), 2);
    ASSERT_NE(queues["FINQ1"][1].text.find("{PDE:"), std::string::npos);
    // The link broke; the network received ISN 1 and nothing after it.
    awaitLogin(fin);
    fin->lsst[L_RESYNC_REQ] = 1;
    std::memcpy(fin->auth_field + 12, "0001", 4);
    // Field 330 has the session and four sequence numbers of 6 digits. The network has ISN 000001,
    // so the first message goes on waiting for its acknowledgement, and only the second is taken
    // back: the count falls to 1, the next number follows 000001 again, and the message is freed
    // without its trailer.
    receive(selectAnswer("{4:{330:0012000001000001000000000000}}"));
    EXPECT_FALSE(wrote(9999)) << message(9923);
    EXPECT_EQ(v(fin->isno), 1);
    EXPECT_EQ(std::string(fin->nisn, 6), "000001");
    EXPECT_EQ(queues["FINQ1"][1].text.find("{PDE:"), std::string::npos);
    EXPECT_FALSE(queues["FINQ1"][1].inUse);
    fin->recovery_words[2] = 1;
    ASSERT_TRUE(sendOne());
    const std::string again = f.msgs.back().text;
    // The message is sent as a new one under the number it had before, since the network never
    // received it. With its PDE trailer it would have counted as a possible duplicate.
    EXPECT_EQ(again.substr(22, 6), "000002");
    EXPECT_EQ(again.find("{PDE:"), std::string::npos);

    // A recovery counter that does not match is a mismatch.
    f.messages.clear();
    awaitLogin(fin);
    fin->lsst[L_RESYNC_REQ] = 1;
    // The answer carries the counter 0001, the entry now has 0005. They belong to different
    // attempts, so the sequence numbers cannot be relied on and the entry is aborted.
    std::memcpy(fin->auth_field + 12, "0005", 4);
    receive(selectAnswer("{4:{330:0012000001000001000000000000}}"));
    EXPECT_TRUE(wrote(9999));
    EXPECT_EQ(v(fin->lsst[L_ABORT_REQ]), 1);
}

TEST_F(FinPath, ARecoveryLoginFollowsTheDelayAndTheFourthBreakEndsTheRetries) {
    g.retries = 3;
    g.delay = 30;
    g.maxdelay = 600;
    lttentry_s* lt = entryOf(0);
    gpaAuthField(lt, false, true);
    std::memcpy(lt->auth_field + 12, "0004", 4);
    for (char* s : {lt->last_isn, lt->last_tisn, lt->last_osn, lt->last_tosn}) std::memcpy(s, "000000", 6);
    std::string conn(20, '\0');
    conn[9] = 'L';
    std::memcpy(g.conn_name, conn.data(), 20);
    g.conn_named = true;
    for (int round = 1; round <= 3; ++round) {
        f.messages.clear();
        indicate(indication(3, conn.c_str()));
        ASSERT_EQ(v(g.gpairesync), 1) << round;
        EXPECT_EQ(v(g.retry_count), round);
        EXPECT_TRUE(wrote(9996));
        // Called directly in place of waiting for the delay. It allows the next login and gives
        // back the message window, which the broken link could no longer do with an
        // acknowledgement.
        gpaTimerExpired();
        EXPECT_TRUE(wrote(9997));
        EXPECT_EQ(v(g.msg_window), 1);
        // The next login is the recovery login, its counter one higher.
        const size_t before = f.msgs.size();
        ASSERT_TRUE(gpaControlCycle()) << round;
        ASSERT_EQ(f.msgs.size(), before + 1);
        const Written& w = f.msgs.back();
        EXPECT_EQ(v(w.record.data_len), 148) << w.text;
        EXPECT_NE(w.text.find("{329:Y}{330:"), std::string::npos) << w.text;
        char counter[12];
        std::snprintf(counter, sizeof counter, "%04d", 4 + round);
        // The counter starts at 0004 and rises with each recovery login, to 0005, 0006 and 0007.
        EXPECT_EQ(std::string(lt->auth_field + 12, 4), counter);
        // The link comes up again and breaks once more.
        lt->lsst[L_LOGIN_SENT] = 0;
        lt->lsst[L_OPEN] = 1;
        lt->recovery_words[2] = 1;
        up();
    }
    f.messages.clear();
    // Three retries have been used, so this break is final: 9998 instead of 9996, and all four
    // entries are cleared.
    indicate(indication(3, conn.c_str()));
    EXPECT_TRUE(wrote(9998));
    EXPECT_FALSE(wrote(9996));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(lttActive(entryOf(i))) << i;
}

TEST_F(FinPath, ClearingAnEntryFreesTheMessagesWaitingForAcknowledgement) {
    putMessage("FINQ1", input());
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    ASSERT_TRUE(sendOne());
    ASSERT_TRUE(queues["FINQ1"][0].inUse);
    // One of the two messages has disappeared, so clearing must get over a FREE that finds
    // nothing: it reports that message with its ISN 000002 and still frees the other.
    queues["FINQ1"].erase(queues["FINQ1"].begin() + 1);  // gone meanwhile
    gpaClearEntry(fin);
    EXPECT_FALSE(queues["FINQ1"][0].inUse);
    EXPECT_NE(message9973(), std::string::npos);
    EXPECT_EQ(gpaAreas(fin), nullptr);
    EXPECT_EQ(v(fin->isno), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v(fin->reset_flag[k]), 1);
}

TEST_F(FinPath, AnAcknowledgedMessageGoneFromItsQueueIsReportedAndItsSlotRemoved) {
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    queues["FINQ1"].clear();
    receive("{1:F21BANKDEFFAXXX0012000001}{4:{177:2612171200}{451:0}}", fin);
    EXPECT_TRUE(wrote(9973));
    EXPECT_TRUE(f.routed.empty());
    // The acknowledgement counts although its message is gone: the slot is removed and the last
    // acknowledged number moves on. Otherwise the place in the window would stay taken for the
    // rest of the session.
    EXPECT_EQ(v(fin->isno), 0);
    EXPECT_EQ(gpaOldestSlot(fin), nullptr);
    EXPECT_EQ(std::string(fin->last_tisn, 6), "000001");
}

// The link suspended with messages waiting for their acknowledgement: their
// timers stop (a time that ran out meanwhile aborts nothing) and start
// afresh when the entry is re-established; a missing acknowledgement then
// ends the entry as before.
TEST_F(FinPath, ASuspensionStopsTheAcknowledgementTimersAndTheResumptionStartsThemAfresh) {
    putMessage("FINQ1", input());
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    ASSERT_TRUE(sendOne());
    ASSERT_EQ(v(fin->isno), 2);
    AckAreas* a = gpaAreas(fin);
    ASSERT_NE(a, nullptr);
    for (int k = 0; k < 2; ++k) ASSERT_NE(a->acks[k].expiry[0], 0) << k;
    std::string conn(20, '\0');
    conn[9] = 'L';
    std::memcpy(g.conn_name, conn.data(), 20);
    g.conn_named = true;
    lttentry_s* lt = entryOf(0);
    gpaAuthField(lt, false, false);
    gpaAuthField(fin, false, false);
    const std::string nlt(lttName20(lt), 20), nfin(lttName20(fin), 20);
    // The second LT and its application take no part, so the check for the suspension waits only
    // for the two entries that are confirmed below.
    for (int other : {2, 3}) std::memset(entryOf(other)->recovery_words, 0, sizeof entryOf(other)->recovery_words);

    indicate(indication(0, nullptr, 2));
    ASSERT_EQ(v(g.stage), Stage::Lost);
    // A zero in the first character means that no timer runs for the slot. The slot itself stays,
    // as the message is still unacknowledged.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(a->acks[k].expiry[0], 0) << k;
    // Far longer than the answer time passes while the link is away.
    gpaTimerExpired();
    gpaSetProcessTimer();
    EXPECT_FALSE(wrote(9974));
    EXPECT_EQ(v(fin->lsst[L_ABORT_REQ]), 0);
    EXPECT_EQ(v(fin->lsst[L_OPEN]), 1);

    // The associations confirm their resumption, the link is suspended for
    // a while, resumes, and the entries are re-established.
    indicate(indication(0, nullptr, 5, nlt.c_str()));
    indicate(indication(0, nullptr, 5, nfin.c_str()));
    ASSERT_EQ(v(g.stage), Stage::Resuming);
    EXPECT_EQ(v(g.gpackint), 3600);
    gpaTimerExpired();
    EXPECT_FALSE(wrote(9974));
    // Sub-kind 3 has its name directly behind the first byte, at 1 and not at 9. With the
    // connection's name it brings the link up, with an entry's name it re-establishes that entry,
    // so the link must come first.
    indicate(indication(0, nullptr, 3, conn.c_str(), 1));
    ASSERT_EQ(v(g.stage), Stage::Up);
    indicate(indication(0, nullptr, 3, nlt.c_str(), 1));
    indicate(indication(0, nullptr, 3, nfin.c_str(), 1));
    EXPECT_EQ(v(fin->recovery_words[2]), 1);
    EXPECT_EQ(v(g.gpackint), 60);
    // The new expiry must lie between now and now plus 60 seconds. Both limits are taken after the
    // resumption, so the upper one cannot be too early, however slowly the test runs.
    char now[11], later[11];
    gpaStamp(0, now);
    gpaStamp(60, later);
    for (int k = 0; k < 2; ++k) {
        EXPECT_GT(std::memcmp(a->acks[k].expiry, now, 11), 0) << k;
        EXPECT_LE(std::memcmp(a->acks[k].expiry, later, 11), 0) << k;
    }
    gpaTimerExpired();
    EXPECT_FALSE(wrote(9974));

    // The answer time runs out now: the entry ends as without a suspension.
    std::memset(a->acks[0].expiry, '0', 11);
    gpaTimerExpired();
    EXPECT_TRUE(wrote(9974));
    EXPECT_EQ(v(fin->lsst[L_ABORT_REQ]), 1);
}

// A checksum trailer already in the text gets the checksum as its value,
// whatever the value's length was; every other trailer and brace stays.
TEST_F(FinPath, AnExistingChecksumTrailerOfAnyLengthTakesTheValueAndNothingElseChanges) {
    const std::string b4 = "{4:\r\n:20:REF1\r\n-}";
    const std::string chk = "{CHK:" + checksumOf("BANKUS33XXXX", b4) + "}";
    const std::string pde = "{PDE:1200261217BANKDEFFAXXX0012000001}";
    // The old values have 5, 0, 12 and 16 characters. The expected texts keep the order of the
    // trailers, so the checksum stays where it stood and what follows it moves up or back.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{5:{CHK:12345}{TNG:}}", "{5:" + chk + "{TNG:}}"},
        {"{5:{CHK:}" + pde + "}", "{5:" + chk + pde + "}"},
        {"{5:{CHK:}}", "{5:" + chk + "}"},
        {"{5:{CHK:000000000000}}", "{5:" + chk + "}"},
        {"{5:{CHK:1234567890123456}{MAC:ABCD1234}}", "{5:" + chk + "{MAC:ABCD1234}}"},
    };
    for (const auto& [trailers, expected] : cases) {
        std::string t = input(b4, trailers);
        ASSERT_EQ(gpaTrailers(t), 0) << trailers;
        EXPECT_EQ(t, input(b4, expected)) << trailers;
        size_t n = 0;
        for (size_t at = t.find("{CHK:"); at != std::string::npos; at = t.find("{CHK:", at + 1)) ++n;
        EXPECT_EQ(n, 1u) << t;
    }
    // A trailer that is never closed is a malformed text.
    std::string open = input(b4, "{5:{CHK:1234");
    // Without a closing brace the end of the value is not known, so the text is refused with 16
    // and not repaired.
    EXPECT_EQ(gpaTrailers(open), 16);
}

// What the message log got, and how far the record had come by then.
struct LogSeen {
    std::string text;
    int16_t netw;
    size_t routed, written;
};
std::vector<LogSeen> logSeen;
int logIt(const void* qbuf) {
    const auto* b = static_cast<const QMGTBUF*>(qbuf);
    // The two sizes are the numbers of records routed and written at the moment of logging. They
    // make the order of the steps visible, which the finished lists would no longer show.
    logSeen.push_back({std::string(b->text, b->length), b->netw, fake->routed.size(), fake->msgs.size()});
    return 0;
}
std::map<int, int> controlCounted;
int countControl(int counter) {
    ++controlCounted[counter];
    return 0;
}

// A login and a select: each is stored and routed first, then logged (type
// 2) and counted as sent, and only then written to the engine.
TEST_F(GpaCore, ControlRecordsAreStoredLoggedAndCountedBeforeTheyGoToTheEngine) {
    // These are globals, because the functions in GpaIo have no context; they keep the entries of
    // earlier tests until they are cleared.
    logSeen.clear();
    controlCounted.clear();
    gpaio.log_message = logIt;
    gpaio.count = countControl;
    twoLts();
    doInit();
    login("BANKDEFFA");
    ASSERT_TRUE(gpaControlCycle());
    ASSERT_EQ(logSeen.size(), 1u);
    EXPECT_EQ(logSeen[0].text, f.msgs.back().text);
    EXPECT_EQ(logSeen[0].netw, 2);
    EXPECT_EQ(logSeen[0].routed, 1u) << "stored before it is logged";
    EXPECT_EQ(logSeen[0].written, 0u) << "logged before it is written";
    EXPECT_EQ(f.routed[0].text, f.msgs.back().text);
    EXPECT_EQ(controlCounted[1], 1);

    // The LT opened: its select goes the same way.
    lttentry_s* lt = entryOf(0);
    // Opens the LT by hand as a login answer would, and ends the transmission of the first login,
    // which would otherwise hold back the select.
    lt->lsst[L_LOGIN_SENT] = 0;
    lt->lsst[L_OPEN] = 1;
    lt->recovery_words[2] = 1;
    lt->window = 5;
    std::memcpy(lt->session_no, "0012", 4);
    std::memcpy(lt->nisn, "000000", 6);
    g.stage = Stage::Up;
    g.gpaltcdc = 0;
    g.in_flight = false;
    auto c = cmd(GPA_CMD_SELECT);
    text(c, GPA_OFF_LT, "BANKDEFFA");
    text(c, GPA_OFF_SELECT_AP, "FIN");
    text(c, GPA_OFF_SELECT_SEQ, "0003");
    const int32_t window = 5;
    std::memcpy(c.data() + GPA_OFF_SELECT_WINDOW, &window, 4);
    text(c, GPA_OFF_SELECT_STATE, "YNY");
    send(c);
    g.msg_window = 1;
    ASSERT_TRUE(gpaControlCycle());
    ASSERT_EQ(logSeen.size(), 2u);
    EXPECT_EQ(logSeen[1].text.substr(0, 6), "{1:A03");
    EXPECT_EQ(logSeen[1].routed, 2u);
    // One record has been written so far, the login; the select is logged before it becomes the
    // second.
    EXPECT_EQ(logSeen[1].written, 1u);
    EXPECT_EQ(controlCounted[1], 2);
    EXPECT_EQ(controlCounted[0], 0);
}

// Message 9973 goes to the message log as well.
TEST_F(FinPath, AMessageGoneFromItsQueueIsInTheMessageLog) {
    logSeen.clear();
    gpaio.log_message = logIt;
    putMessage("FINQ1", input());
    ASSERT_TRUE(sendOne());
    queues["FINQ1"].clear();
    // Sending has already logged the message. The list is emptied again, so that the two entries
    // expected can only come from receiving the acknowledgement.
    logSeen.clear();
    receive("{1:F21BANKDEFFAXXX0012000001}{4:{177:2612171200}{451:0}}", fin);
    ASSERT_TRUE(wrote(9973));
    ASSERT_EQ(logSeen.size(), 2u);  // the acknowledgement, then the message
    EXPECT_EQ(logSeen[1].text.substr(0, 8), "QRX9973E") << logSeen[1].text;
    EXPECT_NE(logSeen[1].text.find("000001"), std::string::npos) << logSeen[1].text;
}

// A negative select answer: "S34" (the network proposes a secure select)
// takes the whitelist, kernel and card set numbers and shows them; "S33"
// takes the select sequence number only.
TEST_F(Answers, ANegativeSelectAnswerS34TakesTheProposedNumbers) {
    auto negative = [](const std::string& reason) {
        std::string t(130, ' ');
        t.replace(0, 15, "{1:A43BANKDEFFA");
        t.replace(22, 6, "000100");
        t[37] = 'F';
        t.replace(56, 4, "0044");
        // Ten characters in one piece: 07 for whl, then the kernel beginning with 3, and the last
        // six, 123456, for icc_set.
        t.replace(84, 10, "0730123456");
        t.replace(114, 3, reason);
        return t;
    };
    awaitLogin(fin);
    receive(negative("S34"));
    EXPECT_NE(message(9923).find("S34"), std::string::npos) << message(9923);
    ASSERT_TRUE(wrote(9995));
    const std::string shown = message(9995);
    EXPECT_NE(shown.find("07"), std::string::npos) << shown;
    EXPECT_NE(shown.find("123456"), std::string::npos) << shown;
    EXPECT_EQ(std::string(fin->whl, 2), "07");
    EXPECT_EQ(fin->kernel[0], '3');
    EXPECT_EQ(std::string(fin->icc_set, 6), "123456");
    EXPECT_FALSE(lttActive(fin));

    f.messages.clear();
    // Emptied, so that the check below shows that S33 leaves the field alone and does not merely
    // find the old value.
    std::memset(fin->whl, 0, sizeof fin->whl);
    awaitLogin(fin);
    receive(negative("S33"));
    EXPECT_EQ(std::string(fin->nlsn, 4), "0044");
    EXPECT_FALSE(wrote(9995));
    EXPECT_EQ(fin->whl[0], 0);

    // With the random of a secure select already there, nothing is proposed.
    f.messages.clear();
    awaitLogin(fin);
    std::memcpy(fin->login_rand, "RAND", 4);
    receive(negative("S34"));
    EXPECT_FALSE(wrote(9995));
}
