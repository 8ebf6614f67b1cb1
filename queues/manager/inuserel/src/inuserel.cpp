// inuserel: frees the messages that a requester holds in use and no longer
// releases (its program ended without detaching). Given a message reference
// number it finds the requesters that hold messages with that number, lists
// what each holds and, when the operator confirms, attaches under the
// requester's name and detaches again: the request processor started for the
// attach releases every mark of the requester on this workstation. The
// message database is only read here, with an exact test of the reference
// number (an underscore or percent sign in it is a plain character).
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basetool/cmdargs.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/zaru.h"
#include "osfacet/osutil.h"
#include "osfacet/signals.h"
#include "qmanager/qmanager.h"
#include "qmanager/qpipetab.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "osfacet/setidguard.h"

namespace {

constexpr char kProcessName[] = "applapi";
constexpr char kProgram[] = "inuserel";
constexpr char kDatabase[] = "QRXQMSGC";
constexpr size_t kMrnLength = 16;
constexpr size_t kOperatorLength = 19;
constexpr size_t kMaxRequesters = 20;
constexpr int kNoMemory = 8;
// No message with the MRN is in use: nothing was released.
constexpr int kNothingInUse = 1;
// User log action of a release (with the purge utility's deletions and moves).
constexpr int kActionRelease = 23;
// How long an ended request processor may take to go.
constexpr int kProcessorEndMs = 30000;

// One row of a listing.
struct Row {
    std::string id, requester, workstation, time, xxx, queue;
};

void usage() {
    std::printf("\n+---------------------------------------------------------+\n");
    std::printf("!  inuserel <mrn>                                         !\n");
    std::printf("!                                                         !\n");
    std::printf("!  <mrn> Message Reference Number of message to be freed. !\n");
    std::printf("!                                                         !\n");
    std::printf("!  Note:                                                  !\n");
    std::printf("!                                                         !\n");
    std::printf("+---------------------------------------------------------+\n\n");
}

// The database's text for the outcome in area.
void databaseText(const sqlca& area) {
    char text[512];
    if (rdxFormatMessage(text, sizeof text, &area, 78) > 0) std::printf("%s", text);
}

std::string column(const rdx::Statement& st, int position, size_t width) {
    std::string v;
    int16_t indicator = 0;
    if (st.columnText(position, &v, &indicator) != RDX_SQL_OK || indicator < 0) v.clear();
    if (v.size() > width) v.resize(width);
    return v;
}

class Release {
public:
    Release(std::string mrn, std::string op) : mrn_(std::move(mrn)), operator_(std::move(op)) {}
    int run();

private:
    bool findRequesters();
    int32_t readRows(const char* sql, const std::string& value, std::vector<Row>* rows);
    void fetchFailure(int32_t code);
    bool releaseOne(const std::string& requester);
    void endOrphan(const std::string& requester);

    std::string mrn_, operator_;
    std::vector<std::string> requesters_;
    sqlca failure_{};
    int result_ = 0;
};

constexpr char kRowsOfMrn[] =
    "SELECT PRIM_KEY, INUSE_REQ, INUSE_WS, INUSE_TIME, INUSE_XXX, MSGQUEUE FROM QRXQTAB1 "
    "WHERE substr(PRIM_KEY, 1, 16) = ? AND INUSE <> 0 ORDER BY PRIM_KEY";
constexpr char kRowsOfRequester[] =
    "SELECT PRIM_KEY, INUSE_REQ, INUSE_WS, INUSE_TIME, INUSE_XXX, MSGQUEUE FROM QRXQTAB1 "
    "WHERE INUSE_REQ = ? AND INUSE <> 0 ORDER BY PRIM_KEY";

int32_t Release::readRows(const char* sql, const std::string& value, std::vector<Row>* rows) {
    rows->clear();
    rdx::Statement st(sql);
    st.bindVarchar(1, value);
    int32_t code = st.open();
    while (code == RDX_SQL_OK) {
        code = st.fetch();
        if (code != RDX_SQL_OK) break;
        rows->push_back(Row{column(st, 1, 42), column(st, 2, 8), column(st, 3, 8), column(st, 4, 25),
                            column(st, 5, 8), column(st, 6, 8)});
    }
    // The failing statement's outcome, kept for the report past the close.
    failure_ = rdx::lastSqlca();
    if (st.isOpen()) st.close();
    rdx::current().rollback();
    if (code == RDX_SQL_NOT_FOUND) return RDX_SQL_OK;
    return code;
}

void Release::fetchFailure(int32_t code) {
    if (code == RDX_SQL_NO_PRIVILEGE) {
        std::printf("\nERROR: User '%s' does not have the privilege\n", operator_.c_str());
        std::printf("       to start program.\n\n");
    } else {
        std::printf("\nERROR: Could not fetch data record (rc=%d).\n", code);
        databaseText(failure_);
    }
    result_ = code;
}

bool Release::findRequesters() {
    std::vector<Row> rows;
    if (int32_t code = readRows(kRowsOfMrn, mrn_, &rows); code != RDX_SQL_OK) {
        fetchFailure(code);
        return false;
    }
    for (const Row& r : rows) {
        bool known = false;
        for (const std::string& q : requesters_) known = known || q == r.requester;
        if (!known && requesters_.size() < kMaxRequesters) requesters_.push_back(r.requester);
    }
    if (requesters_.empty()) {
        std::printf("\nWARNING: No in use message found with mrn '%s'.\n", mrn_.c_str());
        std::fflush(stdout);
        CmdSayFailure(kProgram, "no message with the MRN \"%s\" is in use; nothing was released", mrn_.c_str());
        result_ = kNothingInUse;
        return false;
    }
    std::printf("\nMessages with mrn '%s' locked by requestor: ", mrn_.c_str());
    for (size_t i = 0; i < requesters_.size(); ++i) std::printf("%s'%s'", i ? ", " : "", requesters_[i].c_str());
    std::printf("\n");
    return true;
}

// One requester: false when the release failed in a way that ends the run.
bool Release::releaseOne(const std::string& requester) {
    std::vector<Row> rows;
    if (int32_t code = readRows(kRowsOfRequester, requester, &rows); code != RDX_SQL_OK) {
        fetchFailure(code);
        return false;
    }
    if (rows.empty()) return true;
    std::printf("\nFollowing messages are in use by requestor '%s':\n", requester.c_str());
    std::printf("\n%-17.16s %-8.8s %-8.8s %-8.8s %-26.26s %s\n", "MRN", "QUEUE", "REQ.", "STAT", "TIME", "XXX");
    std::printf("%s\n", std::string(80, '-').c_str());
    for (const Row& r : rows)
        std::printf("%-17.16s %-8.8s %-8.8s %-8.8s %s %s\n", r.id.c_str(), r.queue.c_str(), r.requester.c_str(),
                    r.workstation.c_str(), r.time.c_str(), r.xxx.c_str());

    std::printf("\nDo you really want to free them (y/N):\n");
    std::fflush(stdout);
    char answer[64];
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        std::printf("\nERROR: Could not read input.\n");
        return true;
    }
    if (answer[0] != 'y' && answer[0] != 'Y') {
        std::printf("\nNot Freed!\n");
        return true;
    }

    endOrphan(requester);
    QMGTCA ca{};
    qmgt_init_ca(ca, requester.c_str());
    int32_t rc = qmgt_attach(&ca);
    if (rc >= 5) {
        if (ca.reason == QMGT_RS_ENTRY_EXISTS) {
            std::printf("\nERROR: The message with mrn '%s' can not be freed \n", mrn_.c_str());
            std::printf("       because requestor '%s' is still active.\n\n", requester.c_str());
        } else {
            std::printf("\nERROR: Unable to attach to QMGT with requestor '%s'.\n       (rc=%ld, qmgt=%ld, sql=%ld, "
                        "dos=%ld)\n\n",
                        requester.c_str(), static_cast<long>(rc), static_cast<long>(ca.reason),
                        static_cast<long>(ca.sql_code), static_cast<long>(ca.dos_rc));
        }
        result_ = rc;
        return false;
    }
    QMGTCA detach{};
    qmgt_init_ca(detach, requester.c_str());
    if (int32_t d = qmgt_detach(0, &detach); d >= 5) {
        std::printf("\nERROR: Unable to detach from QMGT with requestor '%s'.\n       (rc=%ld, qmgt=%ld, sql=%ld, "
                    "dos=%ld)\n\n",
                    requester.c_str(), static_cast<long>(d), static_cast<long>(detach.reason),
                    static_cast<long>(detach.sql_code), static_cast<long>(detach.dos_rc));
        result_ = d;
    }
    // Who released whose messages: the operator answers for it in the user log.
    const std::string text = "Messages in use by requestor '" + requester + "' freed by operator '" + operator_ + "'";
    userlog(kActionRelease, kProgram, "release", operator_.c_str(), text.c_str());

    if (int32_t code = readRows(kRowsOfRequester, requester, &rows); code != RDX_SQL_OK) {
        fetchFailure(code);
        return false;
    }
    if (rows.empty())
        std::printf("\nMessages in use by requestor '%s' are freed successfully.\n\n", requester.c_str());
    else
        std::printf("\nERROR: Messages are still in use by requestor '%s'.\n\n", requester.c_str());
    return true;
}

// A holder whose program is gone still has its entry until its request
// processor looks at the pipe again. That processor can serve nobody: it is
// ended here, and once it has gone its entry is given up, so that the attach
// under the name follows at once. A holder whose program lives is left alone.
void Release::endOrphan(const std::string& requester) {
    long index = 0;
    _pipe_tab_elt entry{};
    if (q_search_pipe(requester.c_str(), &index, &entry) != 0 || entry.state != QMGT_PIPE_ATTACHED) return;
    if (entry.client_pid <= 0 || localSignals == nullptr || localSignals->kill(entry.client_pid, QRX_SIG_ALIVE) == 0)
        return;
    bool gone = entry.processor_pid <= 0;
    if (!gone) {
        // Opened before the kill, so that a reused id cannot be waited on.
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, entry.processor_pid, 0));
        if (fd < 0) {
            gone = errno == ESRCH;
        } else {
            // Refused when it has just ended by itself: the wait then ends at once.
            QRXDKillProcess("qrequest", entry.processor_pid);
            pollfd ended{fd, POLLIN, 0};
            int rc;
            do rc = poll(&ended, 1, kProcessorEndMs);
            while (rc < 0 && errno == EINTR);
            gone = rc > 0;
            close(fd);
        }
    }
    _pipe_tab_elt now{};
    if (gone && q_search_pipe(requester.c_str(), &index, &now) == 0 && now.client_pid == entry.client_pid &&
        now.processor_pid == entry.processor_pid)
        q_delete_pipetable_entry(requester.c_str(), index);
}

int Release::run() {
    if (int rc = QRXDOpen(); rc != 0) {
        std::printf("\nERROR: Function call to 'QRXDOpen()' (rc=%d, rs=%d).\n", rc, qrxdapi_reason);
        std::fflush(stdout);
        CmdSayDaemonFailure(kProgram);
        return rc;
    }
    if (int rc = QRXDSignon(kProcessName); rc != 0) {
        std::printf("\nERROR: Function call to 'QRXDSignon()' (rc=%d, rs=%d).\n", rc, qrxdapi_reason);
        std::fflush(stdout);
        CmdSayDaemonFailure(kProgram);
        return rc;
    }
    int32_t code = rdx::connect(kDatabase);
    if (code != RDX_SQL_OK) {
        std::printf("\nERROR: Could not connect to database (rc=%d).\n", code);
        databaseText(rdx::lastSqlca());
        result_ = code;
    } else {
        if (findRequesters()) {
            for (const std::string& requester : requesters_)
                if (!releaseOne(requester)) break;
        }
        rdx::disconnect(kDatabase);
    }
    if (int rc = QRXDSignoff(); rc != 0) {
        std::printf("\nERROR: Function call to 'QRXDSignoff()' (rc=%d, rs=%d).\n", rc, qrxdapi_reason);
        result_ = rc;
    }
    std::fflush(stdout);
    return result_;
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    if (CmdWantsHelp(argc, argv)) {
        std::printf("Usage: inuserel <mrn>");
        usage();
        std::printf("Exit code 0 after a release; 1 when no message with the MRN is in use; 2 for\n"
                    "a wrong command line; else the code of the last failure.\n");
        return 0;
    }
    if (argc != 2) {
        usage();
        std::fflush(stdout);
        return CmdUsageError("inuserel", nullptr, "expected exactly one argument, the MRN (given %d)", argc - 1);
    }
    if (argv[1][0] == '-') return CmdUsageError("inuserel", nullptr, "unknown option \"%s\"", argv[1]);
    const std::string mrn(argv[1], strnlen(argv[1], kMrnLength));
    QRXString name;
    long pid = 0;
    OsGetUserName(name, pid);
    std::string op(static_cast<const char*>(name));
    if (op.size() > kOperatorLength) op.resize(kOperatorLength);
    Release release(mrn, op);
    const int result = release.run();
    // A database code is negative: the status keeps its low 8 bits, the line the whole.
    if (result < 0 || result > 255) CmdSayFailure("inuserel", "ended with code %d", result);
    return result & 0xFF;
}
