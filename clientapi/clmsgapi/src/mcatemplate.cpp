// Message templates through the template server: the list of the templates a
// user may use, the read of one from the server's area, and the store of a new
// one in the template table, after which the server is told to reload its
// list. The library reads the area by the readers' protocol of the server,
// one enter paired with one leave on every path, and never writes it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcatemplates.h"
#include "daemnapi/protocol.h"
#include "loglibry/zaru.h"
#include "mcamsg.h"
#include "mcalog.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "tmplsrvr/tptshare.h"
#include "ufmclnt/ufmclnt.h"

namespace {

// Serves reads of templates from the template server's shared area and changes from the table in
// the control database. A plain read enters the area, and if the list or the template is not ready
// it leaves, sends a request and looks again until a change count moves. A change begins with a
// locking read, which leaves a row locked in an open unit of work and notes it in templateLock;
// replace, delete or release must then name that template and end the unit. After a committed
// change Server::invalidate tells the server and waits a limited time for it to take notice. The
// exported calls at the end trace their arguments and results around these workers.
enum : int32_t {
    kInUse = 200,
    kNotLocked = 201,
    kExists = 202,
    kNoTemplate = 203,
    kEmpty = 204,
    kWrongType = 208,
    kNoLt = 209,
    kOtherLt = 210,
    kNoUseRight = 211,
    kNoChangeRight = 212,
    kOtherLocked = 213,
    kBadId = 214,
};
constexpr int32_t kUseRight = 2501;
constexpr int32_t kChangeRight = 3301;
// The server answers within six seconds, else it is taken as not running; the
// area is looked at often within them, so an answer is seen soon after it is
// written.
constexpr int kAnswerMs = 6000;
// 6000 / 20 gives at most 300 looks. Time spent entering the area is not counted, so the real wait
// can be somewhat longer than six seconds.
constexpr int kLookMs = 20;

// The text of a failure with its template message.
int32_t refuse(int32_t code, int32_t message, const char* function, const std::string& insert, int severity = 8) {
    // Hands the code back, so that a caller can log a failure and return it in one statement. The
    // insert is the text placed with the message, mostly the user or template concerned.
    mca::fail(severity, code, message, function, insert.c_str());
    return code;
}

// lt holds 12 characters and a terminator, which is why it is compared over 13 characters
// elsewhere.
struct User {
    UFMUserData data{};
    char lt[13] = {};
};

// The user may use templates (right 2501) or change them (3301): signed on,
// the right, an LT.
int32_t checkUser(User* u, const char* function, int32_t right = kUseRight) {
    // The user data must be fetched first, because the right, the LT and the inserts of the later
    // refusals depend on it. Until then there is no user id to report.
    if (UFMGetUserData(&u->data) != 0) return refuse(MCA_RC_NOT_LOGGED_ON, MCA_MSG_NOT_LOGGED_ON, function, "unknown");
    if (UFMCheckRight(right, &u->data) != 0)
        return right == kUseRight ? refuse(kNoUseRight, 6501, function, u->data.UserId)
                                  : refuse(kNoChangeRight, 6502, function, u->data.UserId);
    // An empty LT is refused like a failed call. The later comparisons with a template's LT can
    // thus rely on a non-empty value here.
    if (UFMGetLt(u->lt, &u->data) != 0 || u->lt[0] == '\0') return refuse(kNoLt, 6506, function, u->data.UserId);
    return MCA_RC_OK;
}

// The template this process holds locked for a change, all empty when none:
// its row stays locked in the open unit of work of the control database.
struct TemplateLock {
    // Each field is 8 characters and a terminator. The first byte of id doubles as the flag: zero
    // means that no template is locked.
    char id[9];
    char application[9];
    char category[9];
    char type[9];
};
// One slot serves the whole process, so at most one template is locked at a time. lockTemplate
// sets it after its checks have passed, and replace, delete and release clear it together with
// ending the unit of work.
TemplateLock templateLock{};

void clearLock() { templateLock = TemplateLock{}; }

// The id names the locked template; else 201, logged with what was asked.
int32_t checkLocked(const char* id, const char* user, const char* function, const char* what) {
    // Comparing 9 characters includes the terminator, so "ABC" does not match a locked "ABCD". A
    // null id, or no lock at all, falls through to the refusal.
    if (id && templateLock.id[0] && std::strncmp(id, templateLock.id, 9) == 0) return MCA_RC_OK;
    char text[160];
    std::snprintf(text, sizeof text, "User: <%s>; Template to %s: <%.9s>; Locked Template: <%s> ", user, what,
                  id ? id : "(null)", templateLock.id);
    mca::trace(function, "%s", text);
    return refuse(kNotLocked, 6505, function, text);
}

// The control database's connection: a template's unit of work is its own,
// and ending it leaves the units of the process's other databases alone.
rdx::Connection controlDb() { return rdx::connection("QRXCNTRL"); }

// Copies at most width characters, never more than the array holds less one, and zeroes the rest,
// so the result is terminated in every case. "ABCDEFGHIJ" with width 8 in a char[9] becomes
// "ABCDEFGH". A null source gives an empty field, and a source without a terminator is read no
// further than width.
template <size_t N>
void put(char (&to)[N], const char* from, size_t width = N - 1) {
    std::memset(to, 0, N);
    if (from) std::memcpy(to, from, strnlen(from, width < N - 1 ? width : N - 1));
}

// The template server's objects of one call: the area and its semaphores (for
// reads), and its request queue.
class Server {
public:
    explicit Server(const char* function) : function_(function) {}
    // Gives back what is still held, leaving the area before closing the objects needed for that.
    // This is what allows a worker to return early while inside the area.
    ~Server() {
        if (inside_) leave();
        if (opened_) TptCloseObjects(objects_);
    }
    // opened_ is set just on success, so the destructor does not close objects that were never
    // opened.
    bool openArea() {
        if (TptOpenForReading(objects_) != TPT_RC_OK) {
            mca::fail(mca::kSevere, MCA_RC_FAILED, MCA_MSG_GENERAL, function_, "Unable to attach to the template shared memory.");
            return false;
        }
        opened_ = true;
        return true;
    }
    // Also keeps the user id that send() puts into each request, so it has to be called before
    // send() or invalidate().
    bool openQueue(const char* user) {
        char name[QRXD_RETURN_STRING_SIZE];
        if (TptGetRealName(TPT_ALIAS_MSG_QUEUE, name) != 0 || queue_.msgget(name, 0) != 0) {
            mca::fail(mca::kSevere, MCA_RC_FAILED, MCA_MSG_GENERAL, function_, "Unable to open the template message queue");
            return false;
        }
        put(user_, user);
        return true;
    }
    // A successful enter must be matched by one leave; inside_ remembers it, so the destructor can
    // supply a leave that an early return skipped.
    bool enter() {
        if (TptEnterRead(objects_) != TPT_RC_OK) {
            mca::fail(mca::kSevere, MCA_RC_FAILED, MCA_MSG_GENERAL, function_, "Error from reader semaphore.");
            return false;
        }
        inside_ = true;
        return true;
    }
    // Does nothing when outside, so an extra call is harmless. inside_ is cleared even if
    // TptLeaveRead fails, which keeps the destructor from leaving a second time.
    void leave() {
        if (inside_ && TptLeaveRead(objects_) != TPT_RC_OK)
            mca::trace(function_, "Error from the protect count semaphore.");
        inside_ = false;
    }
    // The request is sent without waiting, so a full queue shows up as a failure and does not
    // block the client. The answer does not come back through the queue but is seen in the area,
    // through awaitAnswer().
    bool send(int32_t id, const char* name) {
        TptRequest r{};
        r.request_id = id;
        put(r.user_id, user_);
        put(r.template_id, name, 8);
        if (queue_.msgsnd(0, &r, sizeof r, MSGQ_IPC_NOWAIT) != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "errno %ld from msgsnd()", queue_.getLastError());
            mca::fail(mca::kSevere, MCA_RC_FAILED, MCA_MSG_GENERAL, function_, text);
            return false;
        }
        return true;
    }
    // Waits outside the area until answered() holds inside it (then true, and
    // inside), or the time is up (false, outside).
    template <typename F>
    bool awaitAnswer(F answered) {
        // Sleeps before the first look and leaves before the next sleep, so this reader does not
        // hold the area while it waits. The test runs just while inside, and a failed enter ends
        // the wait with false as well.
        for (int waited = 0; waited < kAnswerMs; waited += kLookMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
            if (!enter()) return false;
            if (answered()) return true;
            leave();
        }
        return false;
    }
    // Sends an invalidation (of the list, or of one template's texts) and
    // waits until the server has taken it (its change count moved), so that
    // a read right after the change meets neither the old list nor the old
    // texts. Without the area there is nothing kept to wait for, and a server
    // that does not take it in time is only traced: the change is committed.
    bool invalidate(int32_t request, const char* name) {
        const bool wholeList = request == TPT_REQ_INV_LIST;
        // The replace, delete and put workers open just the queue, so the area is usually opened
        // here. opened_ is updated with it, so that the destructor closes what this call opened.
        bool watch = opened_ || TptOpenForReading(objects_) == TPT_RC_OK;
        opened_ = opened_ || watch;
        int32_t listBefore = 0, entryBefore = 0;
        // The counts are read before the request is sent. Read afterwards, they could already
        // include the server's change, and the wait would then run its full time for a move that
        // had happened.
        if (watch && enter()) {
            listBefore = TptHeader(area())->list_change;
            // For the whole list no entry is searched, and at stays -1; the list's own count is
            // enough.
            const int32_t at = wholeList ? -1 : find(name);
            if (at >= 0) entryBefore = TptEntryAt(area(), at)->change_count;
            watch = wholeList || at >= 0;  // a template not listed has no texts kept
            leave();
        } else {
            watch = false;
        }
        // False is returned just when the request could not be sent. The caller then reports a
        // failure although its change to the table is committed.
        if (!send(request, name)) return false;
        if (!watch) return true;
        // A moved list count settles both kinds of request, as the entry may have been rebuilt
        // with the list. With listBefore 7, a count of 8 ends the wait at once; with 7 still
        // there, a single template is judged by its own count or by having gone from the list.
        const bool taken = awaitAnswer([&] {
            if (TptHeader(area())->list_change != listBefore) return true;
            if (wholeList) return false;
            const int32_t at = find(name);
            return at < 0 || TptEntryAt(area(), at)->change_count != entryBefore;
        });
        // A true answer returns inside the area, so the leave belongs here. After a timeout
        // awaitAnswer has already left.
        if (taken)
            leave();
        else
            mca::trace(function_, "the template server has not yet taken the change of <%s>", name);
        return true;
    }
    void* area() { return objects_.area; }
    // Must be called inside the area. The index holds just until the area is left, since the list
    // can change meanwhile; callers search again after entering again. Returns -1 when no entry
    // has the id.
    int32_t find(const char* id) {
        TptSharedArea* h = TptHeader(objects_.area);
        for (int32_t i = 0; i < h->entry_count; ++i)
            if (std::strncmp(TptEntryAt(objects_.area, i)->template_id, id, 9) == 0) return i;
        return -1;
    }
    // A text of the area at offset, bounded by the area.
    std::string text(int32_t offset, size_t width) const {
        // An offset of zero or less, or past the end, reads as an empty text. Near the end the
        // width is cut: with 10 bytes left and a width of 100, at most 10 are read. The string is
        // a copy, so it stays valid after the area is left.
        if (offset <= 0 || offset >= TPT_AREA_SIZE) return "";
        const char* at = static_cast<const char*>(objects_.area) + offset;
        return std::string(at, strnlen(at, std::min<size_t>(width, static_cast<size_t>(TPT_AREA_SIZE - offset))));
    }

private:
    // Kept as a plain pointer and used in every trace of the object, so the name passed in must
    // outlive the Server. The callers here pass string literals.
    const char* function_;
    TptObjects objects_;
    QRXDOSMessageQueue queue_;
    char user_[9] = {};
    // These two flags record what the destructor has to undo: opened_ the attached objects,
    // inside_ an enter without its leave.
    bool opened_ = false;
    bool inside_ = false;
};

// Turns a fixed-width field into a string, ending at its first zero byte or at n characters, so
// the field needs no terminator.
std::string field(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }

// The kind goes in twice, as the action code and as an 8-bit index, so it has to stay below 256;
// the kinds used here run from 208 to 212. A record that cannot be written is traced and does not
// alter the result of the call.
void templateLog(int kind, const char* id, const char* app, const char* cat, const char* type, const char* user,
                 const char* text, const char* function) {
    ZaruUserLogArea a{};
    put(a.actionCode, ZaruActionCode(kind));
    put(a.field1, id, 8);
    put(a.field3, app, 8);
    put(a.field4, cat, 8);
    put(a.field5, type, 8);
    put(a.userId, user, 8);
    a.actionIndex = static_cast<uint8_t>(kind);
    if (QRXUserLogWrite(mca::kModule, function, &a, text) != 0) mca::trace(function, "user log record %d not sent", kind);
}

// Limits a long text to its first 96 characters in the trace. A text of 96 or more gets the dots,
// a shorter one is shown whole.
std::string textTrace(const char* text) {
    if (!text) return "(null)";
    const size_t n = strnlen(text, 96);
    return std::string(text, n) + (n >= 96 ? "..." : "");
}

// strnlen stops at 9, so an id of nine or more characters gives 9 and is refused. Null and empty
// give 0 and are refused too, and so is "AB CD", for its blank.
bool validId(const char* id) {
    const size_t n = id ? strnlen(id, 9) : 0;
    return n >= 1 && n <= 8 && std::memchr(id, ' ', n) == nullptr;
}

// Builds the list in three steps: the message types the user accepts, a current list in the
// server's area, then one copied entry for each template that passes both filters. *list must be
// null on entry, as the test for an empty result relies on it.
int32_t listTemplates(McaTemplateListEntry** list, unsigned long* count) {
    const char* function = "MCAGetTemplateList";
    User u;
    if (int32_t rc = checkUser(&u, function); rc != 0) return rc;
    McaApplEntry* types = nullptr;
    if (MCAQueryMessageTypeList(&types) != 0) {
        MCAFreeMessageTypeList(types);
        return MCA_RC_FAILED;
    }
    Server server(function);
    int32_t rc = MCA_RC_OK;
    // The steps run in order and stop at the first failure; each logs its own error, and the
    // destructor undoes those that succeeded.
    if (!server.openArea() || !server.openQueue(u.data.UserId) || !server.enter()) {
        rc = MCA_RC_FAILED;
    } else {
        TptSharedArea* h = TptHeader(server.area());
        // The version is noted while still inside, then the area is left so the wait happens
        // outside. With version 7, the wait ends as soon as list_change is no longer 7, and it
        // ends inside the area, where the loop below needs to be.
        if (h->list_invalid) {
            const int32_t version = h->list_change;
            server.leave();
            if (!server.send(TPT_REQ_GET_LIST, "") ||
                !server.awaitAnswer([&] { return TptHeader(server.area())->list_change != version; })) {
                mca::fail(mca::kSevere, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "Template server did not respond in time.");
                rc = MCA_RC_FAILED;
            }
        }
        // Two cases give kEmpty with different messages: 6509 when the server has no templates at
        // all, and 6512 further down when there are some but none passes the filters for this
        // user.
        if (rc == MCA_RC_OK && h->entry_count == 0) {
            rc = refuse(kEmpty, 6509, function, "");
        } else if (rc == MCA_RC_OK) {
            // tail points at the link to fill next, first the caller's head and then the last
            // entry's next. Entries thus keep the order of the area, without a special case for
            // the first.
            McaTemplateListEntry** tail = list;
            for (int32_t i = 0; i < h->entry_count; ++i) {
                const TptEntry* e = TptEntryAt(server.area(), i);
                // A template without an LT is open to every LT. One with an LT is listed just for
                // users of that LT, compared over 13 characters so that a longer name with the
                // same beginning does not match.
                if (e->missing || (e->template_lt[0] && std::strncmp(e->template_lt, u.lt, 13) != 0)) continue;
                if (!mcaTypeAccepted(types, e->application, e->category, e->message_type)) continue;
                // The zeroed memory also sets next to null, which ends the list at whichever entry
                // is last.
                auto* n = static_cast<McaTemplateListEntry*>(std::calloc(1, sizeof(McaTemplateListEntry)));
                if (!n) {
                    mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, function, "Null calloc");
                    // Entries linked so far remain in *list although the call reports a failure,
                    // so the list has to be freed in that case too.
                    rc = MCA_RC_FAILED;
                    continue;
                }
                put(n->id, e->template_id, 8);
                put(n->description, e->description, 100);
                put(n->lt, e->template_lt, 12);
                put(n->application, e->application, 8);
                put(n->category, e->category, 8);
                put(n->type, e->message_type, 8);
                *tail = n;
                tail = &n->next;
                ++*count;
            }
            if (rc == MCA_RC_OK && !*list) rc = refuse(kEmpty, 6512, function, "");
        }
    }
    MCAFreeMessageTypeList(types);
    return rc;
}

// Reads a template from the template server's area, for MCAGetTemplate
// (forData false: rights, LT and type checked, the read logged) or for
// MCAGetTemplateData (the locked template, as the server holds it).
int32_t readTemplate(const char* id, McaTemplateHeader* header, MsgType* type, McaTemplateData* data,
                     McaTemplateRData* rdata, bool forData = false) {
    const char* function = forData ? "MCAGetTemplateData" : "MCAGetTemplate";
    User u;
    // The data read checks the sign-on and the lock, and it fetches no LT: u.lt stays empty. The
    // LT check below is therefore tied to !forData.
    if (forData) {
        if (UFMGetUserData(&u.data) != 0)
            return refuse(MCA_RC_NOT_LOGGED_ON, MCA_MSG_NOT_LOGGED_ON, function, "Unable to get User Data.");
        if (int32_t rc = checkLocked(id, u.data.UserId, function, "get"); rc != 0) return rc;
    } else if (int32_t rc = checkUser(&u, function); rc != 0) {
        return rc;
    }
    if (!id || !header || !type || !data || !rdata)
        return refuse(MCA_RC_FAILED, MCA_MSG_GENERAL, function, "A required argument is missing.");
    Server server(function);
    if (!server.openArea() || !server.openQueue(u.data.UserId) || !server.enter()) return MCA_RC_FAILED;
    int32_t at = server.find(id);
    // An entry can be listed without its texts being loaded. Both cases, not listed and not
    // loaded, need a request to the server before anything can be copied.
    if (at < 0 || !TptEntryAt(server.area(), at)->loaded) {
        // The count is taken inside the area and before the request, so that the server's answer
        // shows as a difference from it. -1 stands for a template that had no entry.
        const int32_t before = at < 0 ? -1 : TptEntryAt(server.area(), at)->change_count;
        server.leave();
        if (!server.send(TPT_REQ_GET_TEMPLATE, id)) return MCA_RC_FAILED;
        int32_t result = MCA_RC_OK;
        // The entry is searched at each look, since its index may have moved. If the count was 4
        // and still is 4, the wait goes on; at 5 the entry's flags decide: loaded gives success,
        // missing gives kNoTemplate, neither gives kInUse. at and result keep what the last look
        // found.
        const bool answered = server.awaitAnswer([&] {
            at = server.find(id);
            if (at < 0) return result = kNoTemplate, true;
            const TptEntry* e = TptEntryAt(server.area(), at);
            if (e->change_count == before) return false;
            result = e->loaded ? int32_t{MCA_RC_OK} : e->missing ? int32_t{kNoTemplate} : int32_t{kInUse};
            return true;
        });
        if (!answered) {
            const std::string text = forData ? "Template server did not respond in time for template <" +
                                                   field(id, 8) + ">."
                                             : std::string("Template server did not respond in time");
            mca::fail(mca::kSevere, MCA_RC_FAILED, MCA_MSG_GENERAL, function, text.c_str());
            return MCA_RC_FAILED;
        }
        // This returns while still inside the area, and the destructor of server does the leave.
        if (result != MCA_RC_OK) return refuse(result, result == kNoTemplate ? 6503 : 6504, function, id);
    }
    const TptEntry* e = TptEntryAt(server.area(), at);
    // The LT of the template holds for every read, not only for a change.
    if (!forData && e->template_lt[0] && std::strncmp(e->template_lt, u.lt, 13) != 0)
        return refuse(kOtherLt, 6507, function, id);
    server.leave();
    if (!forData && !CheckMsgType(e->application, e->category, e->message_type)) {
        char text[160];
        std::snprintf(text, sizeof text, "User: <%s>; Template: <%s>; Appl: <%s>; Cat: <%s>; Type: <%s>.", u.data.UserId,
                      id, e->application, e->category, e->message_type);
        mca::trace(function, "%s", text);
        return refuse(kWrongType, 6508, function, id);
    }
    // The area was left for the type check, so the entry is looked up afresh. If it has gone or
    // lost its texts in between, the call answers kInUse and does not copy from an old index.
    if (!server.enter()) return MCA_RC_FAILED;
    at = server.find(id);
    if (at < 0 || !TptEntryAt(server.area(), at)->loaded) return refuse(kInUse, 6504, function, id);
    e = TptEntryAt(server.area(), at);
    put(header->id, e->template_id, 8);
    put(header->description, e->description, 100);
    put(header->lt, e->template_lt, 12);
    std::memset(type, 0, sizeof *type);
    put(type->application, e->application, 8);
    put(type->category, e->category, 8);
    put(type->type, e->message_type, 8);
    std::memset(data, 0, sizeof *data);
    // The widths are one less than the arrays, and the arrays were zeroed just before, so the last
    // byte stays zero and ends the text. An offset outside the area yields an empty text.
    const std::string text = server.text(e->data_offset, sizeof data->text - 1);
    const std::string more = server.text(e->text_offset, sizeof data->additionalData - 1);
    std::memcpy(data->text, text.data(), text.size());
    std::memcpy(data->additionalData, more.data(), more.size());
    put(rdata->user, e->owner_user, 8);
    put(rdata->date, e->owner_stamp, 10);
    // Everything the caller gets has been copied by now. The code after this uses the caller's
    // records and no longer the entry.
    server.leave();
    // The data read writes no log record; the locking read that must precede it has already logged
    // the template.
    if (!forData)
        templateLog(208, id, type->application, type->category, type->type, u.data.UserId,
                    "Get template successfully finished", function);
    return MCA_RC_OK;
}

// Reads a template for a change: its row stays locked in the open unit of
// work of the control database until replace, delete or release ends it.
int32_t lockTemplate(const char* id, McaTemplateHeader* header, MsgType* type, McaTemplateData* data,
                     McaTemplateRData* rdata) {
    const char* function = "MCAGetTemplate";
    User u;
    if (int32_t rc = checkUser(&u, function); rc != 0) return rc;
    // checkUser has tested the right to use templates, so a locking read needs both rights.
    // Replace and delete ask just for the right to change.
    if (UFMCheckRight(kChangeRight, &u.data) != 0) return refuse(kNoChangeRight, 6502, function, u.data.UserId);
    if (!id || !header || !type || !data || !rdata)
        return refuse(MCA_RC_FAILED, MCA_MSG_GENERAL, function, "A required argument is missing.");
    {
        // The server's objects must be there, though this read goes to the table.
        Server server(function);
        if (!server.openArea() || !server.openQueue(u.data.UserId)) return MCA_RC_FAILED;
    }
    // A second lock would share the same unit of work, and ending one would release the other. The
    // held template has to be replaced, deleted or released first, even when the same id is asked
    // for again.
    if (templateLock.id[0]) return refuse(kOtherLocked, 6510, function, templateLock.id);
    if (SqlSetConnection("QRXCNTRL") != 0)
        return refuse(MCA_RC_FAILED, MCA_MSG_GENERAL, function, "No connection to the control database.");
    // NOWAIT makes a row locked by someone else fail at once rather than block the client. The
    // columnText numbers below follow the order of this select list, so the two must be changed
    // together.
    rdx::Statement s(
        "SELECT TMPLTID, DESCRIPTION, LTNAME, APPLICATION, CATEGORY, MSGTYPE, USERID, USERSTAMP, TMPLTDATA, "
        "TMPLTTEXT FROM QRXTMPLT WHERE TMPLTID = ? FOR UPDATE NOWAIT");
    s.bindChar(1, id, 8);
    const int32_t sql = s.selectRow();
    if (sql != 0) {
        // The error area is copied before the rollback, which is itself a database call and could
        // replace it. The rollback comes ahead of all the returns, so no unit of work stays open
        // after a failed read.
        const sqlca area = rdx::lastSqlca();
        controlDb().rollback();
        // A row locked elsewhere and a missing row are expected outcomes with messages of their
        // own. Other codes are logged as SQL errors.
        if (sql == RDX_SQL_DEADLOCK_OR_TIMEOUT) return refuse(kInUse, 6504, function, id);
        if (sql == RDX_SQL_NOT_FOUND) return refuse(kNoTemplate, 6503, function, id);
        SqlCheckError(mca::kModule, function, __FILE__, __LINE__, &area);
        const std::string text = "SQL error when getting template <" + field(id, 8) + ">.";
        mca::fail(mca::kError, sql, MCA_MSG_GENERAL, function, text.c_str());
        return MCA_RC_FAILED;
    }
    std::string key, description, lt, application, category, msgType, user, stamp, text, more;
    s.columnText(1, &key);
    s.columnText(2, &description);
    s.columnText(3, &lt);
    s.columnText(4, &application);
    s.columnText(5, &category);
    s.columnText(6, &msgType);
    s.columnText(7, &user);
    s.columnText(8, &stamp);
    s.columnText(9, &text);
    // A negative indicator marks a NULL column, so a template stored without additional text is
    // returned with an empty one.
    int16_t isNull = 0;
    s.columnText(10, &more, &isNull);
    if (isNull < 0) more.clear();
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // The row is already locked at this point, so this refusal and the next must roll back to free
    // it. templateLock is not yet set and needs no clearing.
    if (!lt.empty() && lt != u.lt) {
        controlDb().rollback();
        return refuse(kOtherLt, 6507, function, key);
    }
    if (!CheckMsgType(application.c_str(), category.c_str(), msgType.c_str())) {
        controlDb().rollback();
        char line[160];
        std::snprintf(line, sizeof line, "User: <%s>; Template: <%s>; Appl: <%s>; Cat: <%s>; Type: <%s>.",
                      u.data.UserId, key.c_str(), application.c_str(), category.c_str(), msgType.c_str());
        mca::trace(function, "%s", line);
        return refuse(kWrongType, 6508, function, key);
    }
    put(header->id, key.c_str(), 8);
    put(header->description, description.c_str(), 100);
    put(header->lt, lt.c_str(), 12);
    std::memset(type, 0, sizeof *type);
    put(type->application, application.c_str(), 8);
    put(type->category, category.c_str(), 8);
    put(type->type, msgType.c_str(), 8);
    std::memset(data, 0, sizeof *data);
    // Without a width, put() uses the whole array less the terminator, so longer column texts are
    // cut to fit.
    put(data->text, text.c_str());
    put(data->additionalData, more.c_str());
    put(rdata->user, user.c_str(), 8);
    put(rdata->date, stamp.c_str(), 10);
    templateLog(208, key.c_str(), type->application, type->category, type->type, u.data.UserId,
                "Get template successfully finished", function);
    // Set last, when nothing can fail any more, so the slot and the locked row agree. The trailing
    // blanks were taken off key above: "AB" padded to eight characters is kept as "AB", the form
    // that checkLocked compares with the caller's id. The function returns without commit or
    // rollback, which is what keeps the row locked.
    put(templateLock.id, key.c_str(), 8);
    put(templateLock.application, type->application);
    put(templateLock.category, type->category);
    put(templateLock.type, type->type);
    return MCA_RC_OK;
}

// Gives the local date as year, month and day in ten characters, the width with which the readers
// copy the stamp back.
std::string today() {
    char stamp[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d", &local);
    return stamp;
}

// Commits the unit of a change; a failure rolls it back.
bool commitChange(const char* function, const std::string& failure) {
    // Ending the unit also frees the row locked by lockTemplate, whether the commit succeeds or
    // the rollback follows. The failure text comes from the caller, as it names the operation and
    // the template.
    if (controlDb().commit() == 0) return true;
    controlDb().rollback();
    mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, failure.c_str());
    return false;
}

// The checks up to the connection return with the lock still held, so the caller can correct its
// input and try again. From clearLock() on the lock is gone, and another attempt needs a new
// locking read.
int32_t replaceTemplate(const McaTemplateHeader* header, const McaTemplateData* data) {
    const char* function = "MCAReplaceTemplate";
    User u;
    if (int32_t rc = checkUser(&u, function, kChangeRight); rc != 0) return rc;
    if (!header || !data) return refuse(MCA_RC_FAILED, MCA_MSG_GENERAL, function, "A required argument is missing.");
    Server server(function);
    // The queue is opened before the table is touched. If the server's queue cannot be reached,
    // the call ends here with nothing changed and the lock kept.
    if (!server.openQueue(u.data.UserId)) return MCA_RC_FAILED;
    const std::string id = field(header->id, 8);
    if (int32_t rc = checkLocked(id.c_str(), u.data.UserId, function, "replace"); rc != 0) return rc;
    std::string text = field(data->text, sizeof data->text - 1);
    // Works on the local copy, so the caller's record stays as it was. The change is made in place
    // and does not alter the length the string already has.
    fncReplaceHeaderLT(text.data(), u.lt);
    const std::string lt = field(header->lt, 12);
    // The header may carry no LT or the user's own. Any other is refused, and the lock remains.
    if (!lt.empty() && lt != u.lt) {
        char line[160];
        std::snprintf(line, sizeof line, "User: <%s>; Template: <%s>; UserLT: <%s>; TemplateLT: <%s>.", u.data.UserId,
                      id.c_str(), u.lt, lt.c_str());
        mca::trace(function, "%s", line);
        return refuse(kOtherLt, 6507, function, id);
    }
    if (SqlSetConnection("QRXCNTRL") != 0)
        return refuse(MCA_RC_FAILED, MCA_MSG_GENERAL, function, "No connection to the control database.");
    // The update is attempted: the lock ends with this call, whatever follows.
    const TemplateLock locked = templateLock;
    clearLock();
    // Application, category and type come from the copy of the lock, so a replace cannot alter
    // them. LTNAME gets the user's LT, which means that a template without one belongs to that LT
    // from then on.
    rdx::Statement s(
        "UPDATE QRXTMPLT SET DESCRIPTION = ?, USERID = ?, USERSTAMP = ?, TMPLTDATA = ?, TMPLTTEXT = ?, LTNAME = ?, "
        "APPLICATION = ?, CATEGORY = ?, MSGTYPE = ? WHERE TMPLTID = ?");
    s.bindVarchar(1, field(header->description, 100)).bindVarchar(2, field(u.data.UserId, 8)).bindVarchar(3, today());
    s.bindVarchar(4, text).bindVarchar(5, field(data->additionalData, sizeof data->additionalData - 1));
    s.bindVarchar(6, u.lt).bindVarchar(7, locked.application).bindVarchar(8, locked.category);
    s.bindVarchar(9, locked.type).bindChar(10, id.c_str(), 8);
    const std::string failure = "SQL error when replacing template <" + id + ">.";
    // The rollback ends the unit and with it the row lock, matching the slot that was cleared
    // above.
    if (const int32_t sql = s.execute(); sql != 0) {
        controlDb().rollback();
        mca::fail(mca::kError, sql, MCA_MSG_GENERAL, function, failure.c_str());
        return MCA_RC_FAILED;
    }
    if (!commitChange(function, failure)) return MCA_RC_FAILED;
    templateLog(212, id.c_str(), locked.application, locked.category, locked.type, u.data.UserId,
                "Replace template successfully finished", function);
    // One template's texts have changed and not the set of templates, so just that entry is
    // invalidated. This must follow the commit, or the server could read the old row again.
    return server.invalidate(TPT_REQ_INV_TEMPLATE, id.c_str()) ? MCA_RC_OK : MCA_RC_FAILED;
}

// Checks the right to change and the lock, but not the LT again, since lockTemplate has already
// refused templates of another LT.
int32_t deleteTemplate(const char* id) {
    const char* function = "MCADeleteTemplate";
    User u;
    if (int32_t rc = checkUser(&u, function, kChangeRight); rc != 0) return rc;
    Server server(function);
    if (!server.openQueue(u.data.UserId)) return MCA_RC_FAILED;
    if (int32_t rc = checkLocked(id, u.data.UserId, function, "delete"); rc != 0) return rc;
    if (SqlSetConnection("QRXCNTRL") != 0)
        return refuse(MCA_RC_FAILED, MCA_MSG_GENERAL, function, "No connection to the control database.");
    // The copy is needed because clearLock() empties the slot, while the statement, the messages
    // and the log below still use the id and the type fields.
    const TemplateLock locked = templateLock;
    clearLock();
    rdx::Statement s("DELETE FROM QRXTMPLT WHERE TMPLTID = ?");
    s.bindChar(1, locked.id, 8);
    if (const int32_t sql = s.execute(); sql != 0) {
        controlDb().rollback();
        const std::string text = std::string("Error when deleting template ") + locked.id;
        mca::fail(mca::kError, sql, MCA_MSG_GENERAL, function, text.c_str());
        return MCA_RC_FAILED;
    }
    if (!commitChange(function, std::string("SQL error when deleting template <") + locked.id + ">."))
        return MCA_RC_FAILED;
    templateLog(209, locked.id, locked.application, locked.category, locked.type, u.data.UserId,
                "Delete template successfully finished", function);
    // A deleted template disappears from the list, so the whole list is invalidated here, whereas
    // a replace invalidates one entry.
    return server.invalidate(TPT_REQ_INV_LIST, locked.id) ? MCA_RC_OK : MCA_RC_FAILED;
}

// Asks for a signed-on user and the matching lock, but tests no right, so a lock can be given up
// even if the right was withdrawn meanwhile.
int32_t releaseTemplate(const char* id) {
    const char* function = "MCAReleaseTemplate";
    UFMUserData user{};
    if (UFMGetUserData(&user) != 0) return refuse(MCA_RC_NOT_LOGGED_ON, MCA_MSG_NOT_LOGGED_ON, function, "unknown");
    if (int32_t rc = checkLocked(id, user.UserId, function, "release"); rc != 0) return rc;
    if (SqlSetConnection("QRXCNTRL") != 0)
        return refuse(MCA_RC_FAILED, MCA_MSG_GENERAL, function, "No connection to the control database.");
    // Cleared before the commit, so the slot is free even if the commit fails; commitChange then
    // rolls back, which ends the unit as well.
    const TemplateLock locked = templateLock;
    clearLock();
    // Nothing was changed in this unit; the commit serves to free the locked row. For the same
    // reason the server is not told.
    if (!commitChange(function, std::string("SQL error when releasing template <") + locked.id + ">."))
        return MCA_RC_FAILED;
    templateLog(211, locked.id, "", "", "", user.UserId, "Release template successfully finished", function);
    return MCA_RC_OK;
}

// Stores a new template under the signed-on user's LT. It neither needs nor touches templateLock,
// and checkUser is called with its default, the right to use templates.
int32_t storeTemplate(const McaTemplateHeader* header, const MsgType* type, const McaTemplateData* data) {
    const char* function = "MCAPutTemplate";
    User u;
    if (int32_t rc = checkUser(&u, function); rc != 0) return rc;
    if (!header || !type || !data) {
        mca::trace(function, "a required argument is missing");
        return MCA_RC_FAILED;
    }
    // Checked before the server and the database are involved. The field is read over 9
    // characters, so an id that is too long is noticed and not silently cut to 8.
    if (!validId(header->id)) {
        mca::trace(function, "templateID : %.9sXXX", header->id);
        return refuse(kBadId, 6514, function, field(header->id, 9), mca::kWarning);
    }
    Server server(function);
    if (!server.openQueue(u.data.UserId)) return MCA_RC_FAILED;
    if (!CheckMsgType(type->application, type->category, type->type)) return refuse(kWrongType, 6508, function, header->id);
    std::string text = field(data->text, sizeof data->text - 1);
    fncReplaceHeaderLT(text.data(), u.lt);
    if (SqlSetConnection("QRXCNTRL") != 0) return MCA_RC_FAILED;
    const std::string stamp = today();
    rdx::Statement s(
        "INSERT INTO QRXTMPLT (TMPLTID, DESCRIPTION, LTNAME, APPLICATION, CATEGORY, MSGTYPE, USERID, USERSTAMP, "
        "TMPLTDATA, TMPLTTEXT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The LT stored is the user's own; header->lt is not used. The parameter numbers follow the
    // column list of the INSERT.
    s.bindChar(1, header->id, 8).bindVarchar(2, field(header->description, 100)).bindVarchar(3, u.lt);
    s.bindVarchar(4, field(type->application, 8)).bindVarchar(5, field(type->category, 8));
    s.bindVarchar(6, field(type->type, 8)).bindVarchar(7, field(u.data.UserId, 8)).bindVarchar(8, stamp);
    s.bindVarchar(9, text).bindVarchar(10, field(data->additionalData, sizeof data->additionalData - 1));
    const int32_t sql = s.execute();
    // The table's key decides whether the id is taken, with no separate lookup beforehand, so two
    // clients storing the same id at once cannot both succeed. The rollback ends the unit before
    // the code is sorted into in use, exists or another error.
    if (sql != 0) {
        controlDb().rollback();
        if (sql == RDX_SQL_DEADLOCK_OR_TIMEOUT) return refuse(kInUse, 6504, function, header->id);
        if (sql == RDX_SQL_DUPLICATE_KEY) return refuse(kExists, 6511, function, header->id);
        char detail[64];
        std::snprintf(detail, sizeof detail, "Error from SQL INSERT (%d)", static_cast<int>(sql));
        mca::fail(mca::kError, sql, MCA_MSG_GENERAL, function, detail);
        return MCA_RC_FAILED;
    }
    templateLog(210, header->id, type->application, type->category, type->type, u.data.UserId,
                "Put template successfully finished", function);
    if (controlDb().commit() != 0) {
        controlDb().rollback();
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "Error from SQL COMMIT");
        return MCA_RC_FAILED;
    }
    // The new template is in no entry yet, so the whole list is invalidated and the name stays
    // empty.
    return server.invalidate(TPT_REQ_INV_LIST, "") ? MCA_RC_OK : MCA_RC_FAILED;
}

// The widths are one more than the text, 9 for an id of 8, so a field without its terminator would
// show one character more in the trace. Null is written as "(null)", which lets the exported calls
// trace arguments before checking them.
std::string recordText(const McaTemplateHeader* h) {
    if (!h) return "(null)";
    return "(" + field(h->id, 9) + ", " + field(h->description, 101) + ", " + field(h->lt, 13) + ")";
}
std::string recordText(const MsgType* t) { return mca::type(t); }
// The main text is shortened by textTrace, while the additional data is traced in full.
std::string recordText(const McaTemplateData* d) {
    if (!d) return "(null)";
    return "(" + textTrace(d->text) + ", " + field(d->additionalData, sizeof d->additionalData) + ")";
}
std::string recordText(const McaTemplateRData* r) {
    if (!r) return "(null)";
    return "(" + field(r->user, 9) + ", " + field(r->date, 11) + ")";
}

}  // namespace

// The caller's pointer is set to null first, as listTemplates depends on it, so it is defined
// after a failure too. QNAME is traced and has no effect on the result.
extern "C" int32_t MCAGetTemplateList(const char* QNAME, McaTemplateListEntry** psTHdrLst) {
    const char* function = "MCAGetTemplateList";
    mca::trace(function, "Param: QNAME = %s", QNAME ? QNAME : "(null)");
    mca::trace(function, "Param: psTHdrLst = %p", static_cast<void*>(psTHdrLst));
    unsigned long count = 0;
    int32_t rc = MCA_RC_FAILED;
    if (psTHdrLst) {
        *psTHdrLst = nullptr;
        rc = listTemplates(psTHdrLst, &count);
    }
    const McaTemplateListEntry* f = psTHdrLst ? *psTHdrLst : nullptr;
    // Shows the number of entries and the fields of the first one, which keeps the trace to one
    // line however long the list is.
    if (f)
        mca::trace(function, "Return: lRcValue = %ld, psTHdrLst: Elements = %lu, ((%s, %s, %s), (%s, %s, %s))",
                   static_cast<long>(rc), count, f->id, f->description, f->lt, f->application, f->category, f->type);
    else
        mca::trace(function, "Return: lRcValue = %ld, psTHdrLst: Elements = %lu", static_cast<long>(rc), count);
    return rc;
}

// next is read before the entry is freed, since the memory may not be touched afterwards. A null
// list is accepted and gives MCA_RC_OK.
extern "C" int32_t MCAFreeTemplateList(McaTemplateListEntry* psTHdrLst) {
    mca::trace("MCAFreeTemplateList", "Param: psTHdrLst = %p", static_cast<void*>(psTHdrLst));
    while (psTHdrLst) {
        McaTemplateListEntry* next = psTHdrLst->next;
        std::free(psTHdrLst);
        psTHdrLst = next;
    }
    mca::trace("MCAFreeTemplateList", "Return: lRcValue = %ld", 0L);
    return MCA_RC_OK;
}

// Any nonzero fLock takes the locking read from the table; zero reads the server's area and leaves
// no lock. pszFunctionID is just traced.
extern "C" int32_t MCAGetTemplate(const char* pszFunctionID, const char* pszTmpltId, int32_t fLock,
                                  McaTemplateHeader* psTmpltHdr, MsgType* psMsgType, McaTemplateData* psTmpltData,
                                  McaTemplateRData* psTmpltRData) {
    const char* function = "MCAGetTemplate";
    mca::trace(function, "Param: pszFunctionID = %s, pszTmpltId = %s, fLock = %d", pszFunctionID ? pszFunctionID : "(null)",
               pszTmpltId ? pszTmpltId : "(null)", static_cast<int>(fLock));
    const int32_t rc = fLock ? lockTemplate(pszTmpltId, psTmpltHdr, psMsgType, psTmpltData, psTmpltRData)
                             : readTemplate(pszTmpltId, psTmpltHdr, psMsgType, psTmpltData, psTmpltRData);
    // The output records are traced on success alone, as a refused call may leave them unfilled.
    const bool ok = rc == MCA_RC_OK;
    mca::trace(function, "Return: lRcValue = %ld", static_cast<long>(rc));
    mca::trace(function, "Return: psTmpltHdr = %s", recordText(ok ? psTmpltHdr : nullptr).c_str());
    mca::trace(function, "Return: psMsgType = %s", recordText(ok ? psMsgType : nullptr).c_str());
    mca::trace(function, "Return: psTmpltData = %s", recordText(ok ? psTmpltData : nullptr).c_str());
    mca::trace(function, "Return: psTmpltRData = %s", recordText(ok ? psTmpltRData : nullptr).c_str());
    return rc;
}

// Works just for the template this process has locked through MCAGetTemplate with fLock set;
// otherwise the answer is kNotLocked. It returns the texts as the server's area holds them and
// leaves the lock in place.
extern "C" int32_t MCAGetTemplateData(const char* pszTmpltId, McaTemplateHeader* psTmpltHdr, MsgType* psMsgType,
                                      McaTemplateData* psTmpltData, McaTemplateRData* psTmpltRData) {
    const char* function = "MCAGetTemplateData";
    mca::trace(function, "Param: pszTmpltId = %s", pszTmpltId ? pszTmpltId : "(null)");
    const int32_t rc = readTemplate(pszTmpltId, psTmpltHdr, psMsgType, psTmpltData, psTmpltRData, true);
    const bool ok = rc == MCA_RC_OK;
    mca::trace(function, "Return: lRcValue = %ld", static_cast<long>(rc));
    mca::trace(function, "Return: psTmpltHdr = %s", recordText(ok ? psTmpltHdr : nullptr).c_str());
    mca::trace(function, "Return: psMsgType = %s", recordText(ok ? psMsgType : nullptr).c_str());
    mca::trace(function, "Return: psTmpltData = %s", recordText(ok ? psTmpltData : nullptr).c_str());
    mca::trace(function, "Return: psTmpltRData = %s", recordText(ok ? psTmpltRData : nullptr).c_str());
    return rc;
}

// The template to replace is taken from psTmpltHdr->id, which must name the locked one; pszTmpltId
// goes to the trace.
extern "C" int32_t MCAReplaceTemplate(const char* pszTmpltId, const McaTemplateHeader* psTmpltHdr,
                                      const McaTemplateData* psTmpltData) {
    const char* function = "MCAReplaceTemplate";
    mca::trace(function, "Param: pszTmpltId = %s", pszTmpltId ? pszTmpltId : "(null)");
    mca::trace(function, "Param: psTmpltHdr = %s", recordText(psTmpltHdr).c_str());
    mca::trace(function, "Param: psTmpltData = %s", recordText(psTmpltData).c_str());
    const int32_t rc = replaceTemplate(psTmpltHdr, psTmpltData);
    mca::trace(function, "Return: lRcValue = %ld", static_cast<long>(rc));
    return rc;
}

// Needs a preceding MCAGetTemplate with fLock set for the same id, and the lock has ended once the
// delete has been attempted.
extern "C" int32_t MCADeleteTemplate(const char* pszTmpltId) {
    const char* function = "MCADeleteTemplate";
    mca::trace(function, "Param: pszTmpltId = %s", pszTmpltId ? pszTmpltId : "(null)");
    const int32_t rc = deleteTemplate(pszTmpltId);
    mca::trace(function, "Return: lRcValue = %ld", static_cast<long>(rc));
    return rc;
}

// Ends a lock without a change, for a caller that read a template for a change and then decided
// against it.
extern "C" int32_t MCAReleaseTemplate(const char* pszTmpltId) {
    const char* function = "MCAReleaseTemplate";
    mca::trace(function, "Param: pszTmpltId = %s", pszTmpltId ? pszTmpltId : "(null)");
    const int32_t rc = releaseTemplate(pszTmpltId);
    mca::trace(function, "Return: lRcValue = %ld", static_cast<long>(rc));
    return rc;
}

// Stores a new template and refuses an id that exists with kExists; changing an existing one goes
// through the lock and MCAReplaceTemplate. pszFunctionID is just traced.
extern "C" int32_t MCAPutTemplate(const char* pszFunctionID, const McaTemplateHeader* psTmpltHdr,
                                  const MsgType* psMsgType, const McaTemplateData* psTmpltData) {
    const char* function = "MCAPutTemplate";
    mca::trace(function, "Param: pszFunctionID = %s", pszFunctionID ? pszFunctionID : "(null)");
    mca::trace(function, "Param: psTmpltHdr = %s", recordText(psTmpltHdr).c_str());
    mca::trace(function, "Param: psMsgType = %s", recordText(psMsgType).c_str());
    mca::trace(function, "Param: psTmpltData = %s", recordText(psTmpltData).c_str());
    const int32_t rc = storeTemplate(psTmpltHdr, psMsgType, psTmpltData);
    mca::trace(function, "Return: lRcValue = %ld", static_cast<long>(rc));
    return rc;
}

// Stops no process: it traces the call and reports success.
extern "C" int32_t MCAStopDBServerProcess() {
    mca::trace("MCAStopDBServerProcess", "Return: lRc = %ld", 0L);
    return MCA_RC_OK;
}
