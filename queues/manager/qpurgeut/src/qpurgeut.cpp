// qpurgeut: the queue purge utility. An operator lists the messages of one
// queue, deletes those at least a number of days old (or shows which would
// go), or moves them into an API queue of his. It works only through user and
// function management (logon, rights, queue lists) and through queue requests
// as a requester of its own; deletions and moves go to the user log.
//
// The password never comes from the command line: -p names a file readable by
// its owner only, else the password exit is asked and the console prompts
// without echo.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/osutil.h"
#include "puoptions.h"
#include "pujulian.h"
#include "qmanager/qmanager.h"
#include "ufmclnt/ufmclnt.h"
#include "osfacet/setidguard.h"

namespace {

constexpr char kProgram[] = "qpurgeut";
constexpr char kComponent[] = "QMGT_";
constexpr char kPurgeFunction[] = "PURGE";
// User log action of a deleted or moved message.
constexpr int kActionPurge = 23;
// Date and time layout: CCYYMMDD and hh:mm:ss.
constexpr long kTodayLayout = 526;
// Logon kind without host address.
constexpr int32_t kLogonKindNone = 3;
// Rights of user and function management.
enum : int32_t {
    // For the target of a move either of the two API queue rights will do; see move().
    RIGHT_API_QUEUE = 101,
    RIGHT_API_QUEUE2 = 102,
    RIGHT_DISPLAY = 401,
    RIGHT_DELETE = 402,
    RIGHT_MOVE = 404,
};

// A trace line of the tool (queue management's trace, level 2).
void trace(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 511 characters is cut. The format attribute on the declaration lets the compiler
// check the arguments against the format.
void trace(const char* function, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QRXProgTrace(kComponent, 2, kProgram, function, "", 0, 0, __FILE__, __LINE__, text);
}

// A diagnosis entry of the tool.
void diag(const char* function, long rc, const char* text) {
    // The text is passed as an argument of "%s", so a percent sign inside it, from a file name or
    // an error text for instance, is not taken as a format.
    QRXLog(kComponent, rc, 0, nullptr, 0, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kProgram, function, "", __FILE__,
           __LINE__, "%s", text);
}

template <typename... Args>
std::string format(const char* f, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, f, args...);
    return text;
}

// One run of the tool: start, password, logon and work follow each other, and end undoes what was
// reached. All requests share the single buffer buf_, so what a reply holds is valid just until
// the next request() or send().
class Purge {
public:
    // Keeps a reference and no copy, so the options must outlive the object.
    explicit Purge(const PuOptions& o) : o_(o) {}
    int run();

private:
    bool start();
    bool password(std::string* pw);
    bool logon(const std::string& pw);
    bool inList(int32_t right, const std::string& queue);
    bool work();  // false when queue management refused the attach
    void list();
    void remove();
    void testRemove();
    void countDue(const char* mark, int* would, int* inUse);
    void move();
    void end();

    // The request buffer prepared for a request of the tool.
    QMGTBUF& request(uint16_t id, uint16_t next, const std::string& queue);
    int32_t send() { return qmgt(buf_.get()); }
    void progress();
    // Reads the reference number, create time and text from buf_, so it has to be called before
    // request() clears the buffer for the next request.
    void line(const char* state) {
        if (o_.verbose) std::fputs(pu_message_line(*buf_, state).c_str(), stdout);
    }
    void logRequestFailure(const char* option, int32_t result);
    // Returns a copy, which callers keep across the next request(). The length is bounded by the
    // field, so a number that fills it to the last byte is still read correctly.
    std::string mrn() const { return std::string(buf_->mrn, strnlen(buf_->mrn, sizeof buf_->mrn)); }
    // Speaks of the last reply in buf_. remove() and move() send further requests for a message,
    // so they save this value right after the read.
    bool more() const { return buf_->qmgtca.more_data != 0; }

    const PuOptions& o_;
    std::string user_, requester_;
    UFMUserData session_{};
    QMGTCA ca_{};
    std::unique_ptr<QMGTBUF> buf_ = std::make_unique<QMGTBUF>();
    // Each flag is set after its step has succeeded and tells end() what is to be undone.
    bool signedOn_ = false, loggedOn_ = false, attached_ = false;
    bool display_ = false, delete_ = false;
    char today_[32] = {};
    int32_t cutoff_ = 0;
    long passes_ = 0;
};

// Each way out passes through end(), and the password is wiped as soon as logon has used it or its
// reading has failed.
int Purge::run() {
    if (!start()) {
        end();
        return PU_EXIT_START;
    }
    std::string pw;
    if (!password(&pw)) {
        explicit_bzero(pw.data(), pw.size());
        end();
        return PU_EXIT_START;
    }
    const bool on = logon(pw);
    explicit_bzero(pw.data(), pw.size());
    // The short circuit matters: without a successful logon no attach to queue management is
    // tried.
    const bool worked = on && work();
    end();
    // A rejected password or queue, or a refused attach, has done nothing: a
    // script must not take it for a run that worked.
    return worked ? PU_EXIT_OK : PU_EXIT_START;
}

// Fixes the user, -u before the name of the operating system user cut to 8 characters, then opens
// the daemon interface, signs on and hands the user data to user management. The first failure is
// logged and ends the run.
bool Purge::start() {
    if (!o_.user.empty()) {
        user_ = o_.user;
    } else {
        QRXString name;
        long pid = 0;
        OsGetUserName(name, pid);
        user_ = std::string(static_cast<const char*>(name)).substr(0, 8);
    }
    if (int rc = QRXDOpen(); rc != 0) {
        diag("main", rc, ucaQRXDErrorMessage);
        return false;
    }
    if (int rc = QRXDSignon(kProgram); rc != 0) {
        diag("main", rc, ucaQRXDErrorMessage);
        return false;
    }
    // Set before the user data call, so that a failure there still leads to a sign-off in end().
    signedOn_ = true;
    session_.pid = static_cast<int32_t>(getpid());
    std::snprintf(session_.UserId, sizeof session_.UserId, "%s", user_.c_str());
    if (int32_t rc = UFMSetUserData(session_); rc != 0) {
        diag("main", rc, format("Error in UFMSetUserData: RC: %d", rc).c_str());
        return false;
    }
    return true;
}

// Asks the sources in order: the file of -p, the password exit, the console. False means that a
// source refused. An empty or overlong entry gives true with an empty password and leaves the
// verdict to the check in logon().
bool Purge::password(std::string* pw) {
    if (!o_.passwordFile.empty()) {
        std::string why;
        if (pu_read_password_file(o_.passwordFile, pw, &why) != 0) {
            std::printf("qpurgeut: the password file %s %s\n", o_.passwordFile.c_str(), why.c_str());
            diag("main", 8, format("Password file refused: %s", why.c_str()).c_str());
            return false;
        }
        // The password file reader sets no limit of its own below its 255 bytes, so the limit of 8
        // characters is applied here.
        if (pw->size() > 8) {
            std::printf("You have entered a password longer than 8 characters\n");
            pw->clear();
        }
        return true;
    }
    char field[UFM_EXIT_PASSWORD_SIZE] = {};
    if (int32_t rc = UFMCallPasswordUX(kProgram, field); rc != 0) {
        explicit_bzero(field, sizeof field);
        std::printf("Your ZIBOL password was rejected\n");
        diag("main", rc, format("Error in UFM_PW_UX: RC: %d", rc).c_str());
        return false;
    }
    pw->assign(field, strnlen(field, sizeof field - 1));
    explicit_bzero(field, sizeof field);
    // An exit that returns 0 with an empty field has no password to offer, and the console is
    // asked next.
    if (!pw->empty()) return true;
    std::printf("User %s: ", user_.c_str());
    switch (pu_prompt_password(STDIN_FILENO, stdout, pw)) {
    case PU_PROMPT_EMPTY: std::printf("You did not enter a password\n"); break;
    case PU_PROMPT_TOO_LONG: std::printf("You have entered a password longer than 8 characters\n"); break;
    case PU_PROMPT_OK: break;
    }
    return true;
}

// Verifies the ZIBOL password, logs the user on and then works out the rights on the queue. A
// missing display or delete right is reported but does not end the run here; work() passes over
// the actions that need it.
bool Purge::logon(const std::string& pw) {
    constexpr char kFunction[] = "purge_CheckRights";
    UFMSetUserData(session_);
    if (int32_t rc = UFMVerifyZibolPwd(pw.c_str()); rc != 0) {
        std::printf("Your ZIBOL password was rejected\n");
        diag(kFunction, rc, format("Error in UFMVerifyZibolPwd: RC: %d", rc).c_str());
        return false;
    }
    int32_t rc = UFMLogonUser(pw.c_str(), kLogonKindNone);
    if (rc != 0) {
        diag(kFunction, rc, format("Error in UFMLogonUser: RC: %d", rc).c_str());
        if (rc == UFM_RC_OTHER_SESSION) std::printf("You are already logged on to ZIBOL with userid %s\n", user_.c_str());
        // A wrong account password ends the tool too: the product password
        // alone must not open another user's queues.
        return false;
    }
    loggedOn_ = true;

    display_ = UFMCheckQueue(o_.queue.c_str(), RIGHT_DISPLAY, &session_) == 0;
    // The right to delete includes the right to display, so a user who has just that one can list
    // the queue too.
    if (UFMCheckQueue(o_.queue.c_str(), RIGHT_DELETE, &session_) == 0) display_ = delete_ = true;
    if (!display_) std::printf("User %s has no right to display messages\n", user_.c_str());
    if (!delete_) std::printf("User %s has no right to delete messages\n", user_.c_str());

    // Applies to each kind of run: even a listing with -m goes on only when the queue is in the
    // user's list for the delete right.
    if (!inList(RIGHT_DELETE, o_.queue)) {
        std::printf("The entered Queue %s is not valid\n", o_.queue.c_str());
        return false;
    }
    return true;
}

// Fetches the queue names that the right covers and looks for an exact match. A failed fetch
// counts as not in the list, so an error never grants anything.
bool Purge::inList(int32_t right, const std::string& queue) {
    // Room for 64 names in slots of 9 bytes, 576 bytes in all. If 100 queues are reported, the
    // second fetch gets 900 bytes.
    std::vector<char> slots(9 * 64);
    int32_t count = 0;
    int32_t rc = UFMGetQueueListASC(right, slots.data(), static_cast<int32_t>(slots.size()), &count, &session_);
    if (rc == UFM_RC_BUFFER_TOO_SMALL && count > 0) {
        // The list grew beyond the room: fetched again with the size it needs.
        slots.assign(static_cast<size_t>(count) * 9, '\0');
        rc = UFMGetQueueListASC(right, slots.data(), static_cast<int32_t>(slots.size()), &count, &session_);
    }
    if (rc != 0) return false;
    // The second condition keeps the loop inside the buffer even when count is larger than the
    // number of slots it holds.
    for (int32_t i = 0; i < count && static_cast<size_t>(i + 1) * 9 <= slots.size(); ++i) {
        const char* slot = slots.data() + i * 9;
        if (queue == std::string(slot, strnlen(slot, 8))) return true;
    }
    return false;
}

// Clears the whole buffer, so nothing of the last message gets into the next request. A caller
// that needs its reference number or create time must have saved them before and must set them
// again afterwards.
QMGTBUF& Purge::request(uint16_t id, uint16_t next, const std::string& queue) {
    std::memset(buf_.get(), 0, sizeof *buf_);
    qmgt_init_ca(ca_, requester_.c_str());
    buf_->qmgtca = ca_;
    buf_->request = id;
    buf_->next = next;
    std::snprintf(buf_->queues, sizeof buf_->queues, "%s", queue.c_str());
    return *buf_;
}

// Writes a dot for the first request and then for each hundredth: 250 reads give three dots. With
// -v the message lines show the progress instead.
void Purge::progress() {
    if (o_.verbose) return;
    if (passes_ % 100 == 0) {
        std::fputc('.', stdout);
        std::fflush(stdout);
    }
    ++passes_;
}

// Takes the codes from the reply in buf_, so it must be called before the next request. The normal
// end of a queue gets its own wording, to tell it from real errors in the diagnosis log.
void Purge::logRequestFailure(const char* option, int32_t result) {
    const QMGTCA& c = buf_->qmgtca;
    const bool endOfQueue = c.rc == QMGT_RC_WARNING && c.reason == QMGT_RS_NO_MORE_MESSAGES;
    diag("PRGqmgt", result,
         format(endOfQueue ? "Empty queue or End of queue in PRGqmgt with option %s : RC: %d DOS: %d SQL: %d MER: %d "
                             "MDF: %d"
                           : "Error /warning in PRGqmgt with option %s : RC: %d DOS: %d SQL: %d MER: %d MDF: %d",
                option, c.rc, c.dos_rc, c.sql_code, c.quorvel_rc, c.more_data)
             .c_str());
    trace("PRGqmgt", "Error accessing qmgt");
}

bool Purge::work() {
    requester_ = pu_requester_name(static_cast<long>(getpid()));
    qmgt_init_ca(ca_, requester_.c_str());
    int32_t rc = qmgt_attach(&ca_);
    // The same as rc >= QMGT_RC_ERROR: an attach that ends with a warning is accepted.
    if (rc > QMGT_RC_ERROR - 1) {
        diag("main", rc, format("Qmgt_attach failed: RC: %d QMGT: %d \n", rc, ca_.reason).c_str());
        // Without an attachment no queue can be read: one line, not a run
        // of failed requests that ends as if it had worked.
        std::printf("Queue management refused the attach: RC: %d reason: %d\n", static_cast<int>(rc),
                    static_cast<int>(ca_.reason));
        return false;
    }
    attached_ = true;
    datetime(today_, kTodayLayout);
    // Computed once for the whole run, so a run that goes on past midnight keeps its cut-off. It
    // uses the first 8 characters of today_, the date.
    cutoff_ = pu_cutoff(today_, pu_days(o_));
    if (o_.verbose && ((o_.list && display_) || delete_)) {
        std::printf("\nMRN               Date       Time      Type Sender        Receiver    Prt State\n");
        std::printf("%s\n", std::string(79, '=').c_str());
    }
    // A move is tested first, so with -a and -d together the messages are moved and none is
    // deleted; the days of -d then set the age for the move.
    if (o_.move)
        move();
    else if (o_.list && display_)
        list();
    else if (o_.remove && delete_ && !o_.test)
        remove();
    else if (o_.remove && delete_ && o_.test)
        testRemove();
    // True tells that the attach was accepted. Failures of single requests appear in the output
    // and the logs, not in the exit code.
    return true;
}

void Purge::list() {
    int count = 0;
    bool first = true;
    do {
        // QMGT_RESET on the first read starts from the beginning of the queue; the reads after it
        // continue from the last position.
        request(QMGT_READNEXT, first ? QMGT_RESET : 0, o_.queue);
        int32_t rc = send();
        progress();
        const QMGTCA& c = buf_->qmgtca;
        if (rc < QMGT_RC_ERROR) {
            if (c.rc == QMGT_RC_WARNING && c.reason == QMGT_RS_NO_MORE_MESSAGES) {
                if (first) trace("List", "* Empty Queue *");
            } else {
                ++count;
                // A message in use comes back as a warning but with its contents, so it is counted
                // and shown like the others.
                const bool inUse = c.rc == QMGT_RC_WARNING && c.reason == QMGT_RS_IN_USE;
                if (inUse) trace("List", "Message with MRN %s in use, but can be displayed", mrn().c_str());
                line(inUse ? "inuse" : "O.K.");
            }
        } else {
            diag("List", rc,
                 format("Error in qmgt_readnext: RC: %d QMGT: %d %d DOS: %d SQL: %d MER: %d MDF: %d", rc, c.rc,
                        c.reason, c.dos_rc, c.sql_code, c.quorvel_rc, c.more_data)
                     .c_str());
        }
        first = false;
    } while (more());
    std::printf("\n* %d message(s) in Queue %s *\n", count, o_.queue.c_str());
    trace("List", "* %d message(s) in Queue %s *", count, o_.queue.c_str());
}

// Reads through the queue and, for each due message that is free, gets it by its key and then
// deletes it. Messages in use or gone in the meantime are counted apart and left alone.
void Purge::remove() {
    int deleted = 0, inUse = 0, notFound = 0;
    bool first = true;
    do {
        request(QMGT_READNEXT, first ? QMGT_RESET : 0, o_.queue);
        int32_t rc = send();
        progress();
        const bool wasFirst = first;
        first = false;
        // A copy, because the get and delete below overwrite buf_. goOn too must come from this
        // read, as the replies to the other requests say nothing about the rest of the queue.
        const QMGTCA c = buf_->qmgtca;
        const bool goOn = c.more_data != 0;
        if (rc >= QMGT_RC_ERROR) {
            diag("Delete", rc,
                 format("Error in qmgt_readnext: RC: %d QMGT: %d %d DOS: %d SQL: %d MER: %d MDF: %d", rc, c.rc,
                        c.reason, c.dos_rc, c.sql_code, c.quorvel_rc, c.more_data)
                     .c_str());
            if (!goOn) break;
            continue;
        }
        // A warning other than "in use" brings no message, so there is nothing to test or delete.
        if (c.rc == QMGT_RC_WARNING && c.reason != QMGT_RS_IN_USE) {
            if (wasFirst) trace("Delete", "* Empty Queue *");
            // The loop condition is the constant true, so a bare continue would never end. Each
            // path that skips a message therefore tests goOn itself.
            if (!goOn) break;
            continue;
        }
        // Tested before the in-use check, so the in-use total covers due messages only.
        if (!pu_due(buf_->createtime, cutoff_)) {
            if (!goOn) break;
            continue;
        }
        if (c.rc == QMGT_RC_WARNING) {
            trace("Delete", "Message with MRN %s in use, but can be displayed", mrn().c_str());
            line("inuse");
            ++inUse;
            if (!goOn) break;
            continue;
        }
        // The message read is got by its id (reference number and create
        // time), so that another copy of the same reference number in the
        // queue is never the one marked.
        const std::string id = mrn();
        char created[sizeof buf_->createtime];
        std::memcpy(created, buf_->createtime, sizeof created);
        request(QMGT_GET, 0, o_.queue);
        buf_->key_kind = QMGT_PRIMKEYQ;
        std::snprintf(buf_->mrn, sizeof buf_->mrn, "%s", id.c_str());
        std::memcpy(buf_->createtime, created, sizeof created);
        int32_t got = send();
        // Refers into buf_ and is thus overwritten by the delete request below. It may be used
        // only up to that point.
        const QMGTCA& g = buf_->qmgtca;
        if (got == QMGT_RC_WARNING && (g.reason == QMGT_RS_NO_MORE_MESSAGES || g.reason == QMGT_RS_NOT_FOUND)) {
            trace("Delete", "Cannot find message with MRN %s , can't be deleted", id.c_str());
            line("ntfnd");
            ++notFound;
        } else if (got == QMGT_RC_WARNING && g.reason == QMGT_RS_IN_USE) {
            // Taken by another requester between the read and the get.
            trace("Delete", "Message with MRN %s in use, but can be displayed", id.c_str());
            line("inuse");
            ++inUse;
        } else if (got < QMGT_RC_ERROR) {
            // Written before the delete, while the buffer still holds the text of the message. It
            // announces the attempt; the counter and the user log entry follow after the delete
            // has succeeded.
            line("*del*");
            request(QMGT_DELETE, 0, o_.queue);
            std::snprintf(buf_->mrn, sizeof buf_->mrn, "%s", id.c_str());
            std::memcpy(buf_->createtime, created, sizeof created);
            // The delete names its queue in the queue field as well, in addition to queues, which
            // request() fills.
            std::snprintf(buf_->queue, sizeof buf_->queue, "%s", o_.queue.c_str());
            int32_t d = send();
            if (d < QMGT_RC_ERROR) {
                ++deleted;
                trace("Delete", "* Message with MRN %s deleted *", id.c_str());
                userlog(kActionPurge, kProgram, kPurgeFunction, user_.c_str(), id.c_str());
            } else {
                diag("Delete", d,
                     format("Error in deletion of Message with MRN %s RC: %d %d", id.c_str(), d,
                            buf_->qmgtca.reason)
                         .c_str());
            }
        } else {
            diag("Delete", got,
                 format("Error in qmgt_get: RC: %d QMGT: %d %d DOS: %d SQL: %d MER: %d MDF: %d", got, g.rc, g.reason,
                        g.dos_rc, g.sql_code, g.quorvel_rc, g.more_data)
                     .c_str());
            trace("Delete", "* Unable to get message with MRN %s *", id.c_str());
            line("ntget");
        }
        if (!goOn) break;
    } while (true);
    if (o_.verbose) std::printf("\nSystemdate: %s  Deletiondate: %d", today_, pu_day_as_yyyymmdd(cutoff_));
    std::printf("\n* %d message(s) deleted in Queue %s *\n", deleted, o_.queue.c_str());
    std::printf("* %d message(s) in use *\n", inUse);
    std::printf("* %d message(s) not found: maybe deleted, routed, sent or unloaded *\n", notFound);
    trace("Delete", "* %d message(s) deleted in Queue %s *", deleted, o_.queue.c_str());
    trace("Delete", "* %d message(s) in use *", inUse);
    trace("Delete", "* %d message(s) not found: maybe deleted, routed, sent or unloaded *", notFound);
}

// A test run: reads the queue and marks each due message with what a real run
// would do to it, or "inuse"; counts both.
void Purge::countDue(const char* mark, int* would, int* inUse) {
    // Sends QMGT_READNEXT alone, so the run takes and changes no message.
    bool first = true;
    do {
        request(QMGT_READNEXT, first ? QMGT_RESET : 0, o_.queue);
        int32_t rc = send();
        progress();
        first = false;
        const QMGTCA& c = buf_->qmgtca;
        // In a do-while loop continue goes to the condition, so more() is still asked after a
        // skipped message. It speaks of the read just done, because no other request is sent in
        // between.
        if (rc >= QMGT_RC_ERROR || (c.rc == QMGT_RC_WARNING && c.reason != QMGT_RS_IN_USE)) continue;
        if (!pu_due(buf_->createtime, cutoff_)) continue;
        if (c.rc == QMGT_RC_WARNING) {
            line("inuse");
            ++*inUse;
        } else {
            line(mark);
            ++*would;
        }
    } while (more());
}

void Purge::testRemove() {
    int would = 0, inUse = 0;
    countDue("?del?", &would, &inUse);
    if (o_.verbose) std::printf("\nSystemdate: %s  Deletiondate: %d\n", today_, pu_day_as_yyyymmdd(cutoff_));
    std::printf("* %d message(s) would be deleted in Queue %s *\n", would, o_.queue.c_str());
    std::printf("* %d message(s) in use *\n", inUse);
    trace("Test", "* %d message(s) would be deleted in Queue %s *", would, o_.queue.c_str());
    trace("Test", "* %d message(s) in use *", inUse);
}

// Moves the due messages into the API queue. The target must be in the list of one of the API
// rights and in that of the move right, the source in that of the delete right; otherwise the
// refusal is traced and no message is touched.
void Purge::move() {
    const std::string& target = o_.apiQueue;
    bool allowed = true;
    if (!inList(RIGHT_API_QUEUE, target) && !inList(RIGHT_API_QUEUE2, target)) {
        trace("Move", "Target queue >%s< is not API queue", target.c_str());
        allowed = false;
    } else if (!inList(RIGHT_MOVE, target)) {
        trace("Move", "Target queue >%s< no ID_RIGHT_MOVE", target.c_str());
        allowed = false;
    } else if (!inList(RIGHT_DELETE, o_.queue)) {
        trace("Move", "Source queue >%s< no ID_RIGHT_EXPUNGE", o_.queue.c_str());
        allowed = false;
    }
    if (!allowed) {
        trace("Move", "Not allowed to move from queue %s to queue %s", o_.queue.c_str(), target.c_str());
        return;
    }

    if (o_.test) {
        int would = 0, inUse = 0;
        countDue("?move?", &would, &inUse);
        if (o_.verbose) std::printf("\nSystemdate: %s Movedate: %d\n", today_, pu_day_as_yyyymmdd(cutoff_));
        std::printf("* %d message(s) would be moved from Queue %s *\n", would, o_.queue.c_str());
        trace("Move", "* %d message(s) would be moved from Queue %s *", would, o_.queue.c_str());
        return;
    }

    int moved = 0;
    bool first = true;
    for (;;) {
        // QMGT_GETNEXT takes the message for this requester, unlike the plain read in remove().
        // Each one taken must therefore be put into the target or freed before the next is
        // fetched.
        request(QMGT_GETNEXT, first ? QMGT_RESET : 0, o_.queue);
        first = false;
        int32_t rc = send();
        progress();
        // Copied because the free or put reuses buf_; the decision to go on needs more_data from
        // this get.
        const QMGTCA c = buf_->qmgtca;
        // Any return code but 0 ends the loop, warnings included, as no message was obtained to
        // work on. The end of the queue normally arrives this way.
        if (rc != 0) {
            if (rc >= QMGT_RC_ERROR) {
                std::printf("\nError %d in %s in line %d\n", rc, "MoveSelectedMsgs", 1765);
                std::printf("  QMGT get_next reason: QMGT=%d/SQL=%d/DOS=%d\n", c.reason, c.sql_code, c.dos_rc);
            } else if (c.reason == QMGT_RS_NO_MORE_MESSAGES) {
                std::printf("Empty queue or end of queue reached\n");
            }
            logRequestFailure("QMGT_GETNEXT  ", rc);
            break;
        }
        const std::string id = mrn();
        if (!pu_due(buf_->createtime, cutoff_)) {
            // Not due: handed back at once.
            buf_->request = QMGT_FREE;
            buf_->option = 0;
            buf_->next = 0;
            // Sent in the buffer of the get, without request(), so that it still identifies the
            // message taken. A free that fails is logged and the loop goes on.
            if (int32_t f = send(); f != 0) logRequestFailure("unknown       ", f);
            if (c.more_data == 0) break;
            continue;
        }
        buf_->request = QMGT_PUT;
        // The put carries the message from the get in the same buffer, with just the queue list
        // replaced by the target. No delete request follows: taking the message out of the source
        // is left to this option.
        buf_->option = QMGT_AUTODEL;
        buf_->next = 0;
        std::memset(buf_->queues, 0, sizeof buf_->queues);
        std::snprintf(buf_->queues, sizeof buf_->queues, "%s", target.c_str());
        int32_t put = send();
        const QMGTCA& p = buf_->qmgtca;
        if (put < 5) {
            trace("Move", "Message with MRN %s moved", id.c_str());
            userlog(kActionPurge, kProgram, kPurgeFunction, user_.c_str(), id.c_str());
        } else {
            diag("Move", put, format("Error when moving message with MRN %s RC: %d %d", id.c_str(), put, p.reason).c_str());
        }
        if (put < QMGT_RC_ERROR) {
            ++moved;
            line("*move*");
        } else {
            std::printf("\nError %d in %s in line %d\n", put, "MoveSelectedMsgs", 1829);
            std::printf("  QMGT move reason: QMGT=%d/SQL=%d/DOS=%d\n", p.reason, p.sql_code, p.dos_rc);
            // A failed put ends the move at once; the total below still reports the messages moved
            // before it.
            break;
        }
        if (c.more_data == 0) break;
    }
    if (o_.verbose) std::printf("\nSystemdate: %s  To move date: %d", today_, pu_day_as_yyyymmdd(cutoff_));
    std::printf("\n* %d message(s) moved from Queue %s to Queue %s *\n", moved, o_.queue.c_str(), target.c_str());
    trace("Move", "* %d message(s) moved from Queue %s to Queue %s *", moved, o_.queue.c_str(), target.c_str());
}

// Undoes the steps in reverse order: detach, logoff, sign-off. The flags let it run after a start
// that got only part of the way, and a second call finds nothing left to undo.
void Purge::end() {
    if (attached_) {
        qmgt_init_ca(ca_, requester_.c_str());
        // A detach that fails is only logged, so that logoff and sign-off still take place.
        if (int32_t rc = qmgt_detach(0, &ca_); rc > QMGT_RC_ERROR - 1)
            diag("main", rc, format("Qmgt_detach failed: RC: %d QMGT: %d \n", rc, ca_.reason).c_str());
        attached_ = false;
    }
    if (loggedOn_) {
        UFMLogoffUser();
        loggedOn_ = false;
    }
    if (signedOn_) {
        QRXDSignoff();
        signedOn_ = false;
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    // Only the long form: -h and -? are options that the tool does not allow.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        pu_print_usage(stdout);
        return 0;
    }
    PuOptions options;
    if (pu_parse_options(argc, argv, &options, stdout) != PU_EXIT_OK) {
        // Standard output is flushed before the text goes to standard error, so the lines it
        // refers to come out ahead of it even when both go to the same place.
        std::fflush(stdout);
        std::fputs("qpurgeut: the command line was refused (see the lines above); nothing was purged\n", stderr);
        return PU_EXIT_USAGE;
    }
    Purge purge(options);
    const int result = purge.run();
    if (result != PU_EXIT_OK) {
        std::fflush(stdout);
        std::fputs("qpurgeut: the purge failed (see the lines above)\n", stderr);
    }
    return result;
}
