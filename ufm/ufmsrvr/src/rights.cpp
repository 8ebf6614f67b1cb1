// The server functions that answer what a user may do: rights, the queues a
// right covers, the queue lists of the application interface and of the
// client programs, the logical terminal, the logged-on users and the message
// types. Each checks the requester's logon and the check values of his
// records first (where the function needs them), then reads the rows; a list
// that does not fit the caller's buffer is answered with -203 and its need.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fnctrace/fnctrace.h"
#include "srvframe.h"
#include "ufmsrvr/hashtab.h"
#include "ufmsrvr/umserver.h"
#include "ufmsrvr/userrec.h"

using ufmsrvr::kModuleServer;
using ufmsrvr::RequestTexts;

namespace {

// The component that stands for the client programs, and the rights whose
// components hold it, tried in this order.
constexpr int32_t kClientComponent = 35;
constexpr int32_t kClientComponentRights[] = {402, 2801, 401, 2501, 2601, 2701, 404, 401, 3201, 3401, 3301, 403};
// Bits of the application interface rights.
constexpr int kApiFullBit = 1;  // right 102
constexpr int kApiBit = 2;      // right 101
// Format of the nested message-type text.
constexpr int32_t kNestedFormat = 1;

// A program that proved a user with his password in an API queue list
// request: its pid and account as the kernel told them. Queue management asks
// for it when the program attaches (umQueryProvenUser), so that it serves the
// program for that user and for no name the program merely writes.
struct PasswordProof {
    int32_t pid;
    uid_t uid;
    std::string user;
};
std::vector<PasswordProof> passwordProofs;

// A proof counts while its program runs: once the pid is gone or another
// account's, it is no one's.
bool stillHeld(const PasswordProof& p) {
    uid_t owner = 0;
    return ufmsrvr::processOwner(p.pid, &owner) && owner == p.uid;
}

// The sender proved user: its former proof and those of ended programs go.
void keepPasswordProof(const char* user) {
    const UFMSender& s = ufmsrvr::sender();
    std::erase_if(passwordProofs, [&](const PasswordProof& p) { return p.pid == s.pid || !stillHeld(p); });
    passwordProofs.push_back({s.pid, s.uid, user});
}

// The check values of the user's records: 0, -207 on a mismatch, or the
// failure's code (traced with failText).
long crcCheck(const RequestTexts& t, const char* failText) {
    int mismatch = UFM_CRC_MATCH;
    long rc = stFuCheckUserCrc(t.user, &mismatch);
    if (rc != 0) {
        UFM_TRACE(1, kModuleServer, "stFuCheckUserCrc", rc, "%s", failText);
        return rc;
    }
    if (mismatch == UFM_CRC_MATCH) return 0;
    UFM_TRACE(1, kModuleServer, "stFuCheckUserCrc", UFM_RC_CRC_MISMATCH, "CRC QRX_ERROR ('%d') detected by user '%s'",
              mismatch, t.user);
    return UFM_RC_CRC_MISMATCH;
}

const char kCrcFailure[] = "ERROR: function call to stFuCheckUserCrc()";

// The need of a list against the caller's buffer: true when it fits, else
// the warning is traced.
bool fits(long need, long buffer) {
    if (need <= buffer) return true;
    UFM_TRACE(3, kModuleServer, "umFunction", UFM_RC_BUFFER_TOO_SMALL,
              "WARNING: size of databuffer is to small: needed <%ld>, actual <%ld>", need, buffer);
    return false;
}

// The answer of a list: -203 with the need when it does not fit, else the
// rows fetched by fetch into a data area of the need's size.
template <typename Fetch>
long listAnswer(const umprcinp* in, const RequestTexts& t, umprcout** answer, long need, long unit, long buffer,
                const char* fetchFailure, Fetch fetch) {
    long items = unit > 0 ? need / unit : 0;
    if (!fits(need, buffer)) return ufmsrvr::finish(in, t, answer, UFM_RC_BUFFER_TOO_SMALL, need, items);
    umprcout* a = UFMAllocAnswer(static_cast<std::size_t>(need));
    if (!a) return ufmsrvr::fill(in, t, nullptr, answer, 0);
    long fetched = 0;
    long rc = fetch(a->Data, static_cast<std::size_t>(need), &fetched);
    if (rc != 0) {
        UFM_TRACE(1, kModuleServer, "umFunction", rc, "%s", fetchFailure);
        std::free(a);
        return ufmsrvr::finish(in, t, answer, rc);
    }
    return ufmsrvr::fill(in, t, a, answer, 0, need, fetched);
}

// The checks a queue list begins with: logon and check values.
long listChecks(const umprcinp* in, const RequestTexts& t) {
    long rc = ufmsrvr::loggedOn(in, t);
    return rc != 0 ? rc : crcCheck(t, kCrcFailure);
}

// The queues of one right, packed or in slots of unit bytes (the need counts
// unit bytes per queue).
long rightQueues(const umprcinp* in, umprcout** answer, int32_t right, long buffer, int layout, long unit) {
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long rc = listChecks(in, t);
    if (rc != 0) return ufmsrvr::finish(in, t, answer, rc);
    long need = 0;
    rc = SqlGetSizeOfQueueList(t.user, right, unit, &need);
    if (rc != 0) {
        UFM_TRACE(1, kModuleServer, "umFunction", rc, "ERROR: function call SqlGetSizeOfQueueList");
        return ufmsrvr::finish(in, t, answer, rc);
    }
    return listAnswer(in, t, answer, need, unit, buffer, "ERROR: function call to SqlGetQueueList",
                      [&](char* data, std::size_t capacity, long* items) {
                          return SqlGetQueueList(t.user, right, layout, data, capacity, items);
                      });
}

// A check function's answer: 0 held, 1 not, or the failure's code.
long heldOutcome(long rc, int held, const char* failure) {
    if (rc != 0) {
        UFM_TRACE(1, kModuleServer, "umFunction", rc, "%s", failure);
        return rc;
    }
    return held ? UFM_RC_OK : UFM_RC_NOT_HELD;
}

// The sender is the user's session process or one of its programs.
bool ofSession(const char* user) {
    const HashEntry* e = hashtabmember(user);
    return e && ufmsrvr::ofSession(e, ufmsrvr::sender().pid);
}

// The password of an API queue list request: 0 when it counts (checked, or
// the menu marker from the user's session) or none was given by the user's
// own process; else the outcome. *given: the request carries a password or
// the marker.
long apiPassword(const umprcinp* in, const RequestTexts& t, bool* given) {
    *given = t.var1[0] != '\0';
    if (!*given) {
        // No password stands for the caller's own identity only: for another
        // user the empty password is checked (and counted) as any other.
        if (ofSession(t.user) || ufmsrvr::ofOwnAccount(t.user)) return 0;
        ufmsrvr::refuse(in, t, UFM_RC_WRONG_SYSTEM_PWD, "umGetAPIQueueList",
                        "no password, and the sender is neither of his session nor of his account");
        long rc = stFuCheckPassword(t.user, "");
        return rc != 0 ? rc : long{UFM_RC_WRONG_SYSTEM_PWD};
    }
    if (std::strcmp(t.var1, UFM_MENU_SESSION_MARKER) == 0) {
        // The marker stands for a logged-on menu session: it counts only from
        // that session's process or one of its programs.
        if (ofSession(t.user)) return 0;
        if (!hashtabmember(t.user)) {
            UFM_TRACE(1, kModuleServer, "hashtabmember", UFM_RC_REQUESTER_NOT_LOGGED_ON,
                      "ERROR: user not member of hashtab");
            return UFM_RC_REQUESTER_NOT_LOGGED_ON;
        }
        return ufmsrvr::refuse(in, t, UFM_RC_REQUESTER_NOT_LOGGED_ON, "umGetAPIQueueList",
                               "the menu marker from a sender not of the session");
    }
    long rc = stFuCheckPassword(t.user, t.var1);
    if (rc != 0) ufmsrvr::logFailure(1, "umGetAPIQueueList", rc, "stFuCheckPassword(), rc=%ld for user %s", rc, t.user);
    return rc;
}

// stFuCheckAPIRights: the mask of the rights 102 and 101 the user holds, or 8.
long apiRights(const char* userId, int* mask) {
    *mask = 0;
    for (auto [right, bit] : {std::pair{UFM_RIGHT_API_FULL, kApiFullBit}, std::pair{UFM_RIGHT_API, kApiBit}}) {
        int held = 0;
        if (SqlCheckRight(userId, right, &held) != 0) {
            UFM_TRACE(1, kModuleServer, "stFuCheckAPIRights", UFM_RC_ERROR, "ERROR: function call SqlCheckRight()");
            return UFM_RC_ERROR;
        }
        if (held) *mask |= bit;
    }
    return 0;
}

// The message-type text of the rows in the flat or nested grammar, and its
// need: per row that starts a group the lengths of application, category and
// text plus 8 (nested) or 4 (flat), per further row category and text plus 4
// or 2, and 3 for the whole.
std::string messageTypeText(const std::vector<UFMMessageTypeRow>& rows, bool nested, long* need) {
    std::string text;
    long sum = 0;
    if (nested) text += "(";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const UFMMessageTypeRow& r = rows[i];
        bool starts = i == 0 || rows[i - 1].application != r.application;
        bool closes = i + 1 == rows.size() || rows[i + 1].application != r.application;
        long lengths = static_cast<long>(r.category.size() + r.text.size());
        if (starts) {
            sum += lengths + static_cast<long>(r.application.size()) + (nested ? 8 : 4);
            text += nested ? "(" + r.application + "(" : r.application + "(";
        } else {
            sum += lengths + (nested ? 4 : 2);
        }
        text += nested ? "(" + r.category + "(" + r.text + "))" : r.category + "(" + r.text + ")";
        if (closes) text += nested ? "))" : ")";
    }
    if (nested) text += ")";
    // The flat text of no rows is empty and needs nothing.
    *need = !nested && rows.empty() ? 0 : sum + 3;
    return text;
}

}  // namespace

long umCheckRight(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umCheckRight", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = ufmsrvr::loggedOnOrAdministrator(in, t, UFM_RC_REQUESTER_NOT_LOGGED_ON);
    if (outcome == 0) outcome = crcCheck(t, "ERROR: function call stFuCheckUserCrc()");
    if (outcome == 0) {
        int held = 0;
        long rc = SqlCheckRight(t.user, in->lvar1, &held);
        outcome = heldOutcome(rc, held, "ERROR: function call to SqlCheckRight()");
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umCheckQueue(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umCheckQueue", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = ufmsrvr::loggedOnOrAdministrator(in, t, UFM_RC_REQUESTER_NOT_LOGGED_ON);
    if (outcome == 0) outcome = crcCheck(t, "ERROR: function call stFuCheckUserCrc()");
    if (outcome == 0) {
        int held = 0;
        long rc = SqlCheckQueue(t.user, in->lvar1, t.var1, &held);
        outcome = heldOutcome(rc, held, "ERROR: function call to SqlCheckQueue()");
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umCheckCompId(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umCheckCompId", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = ufmsrvr::loggedOnOrAdministrator(in, t, UFM_RC_REQUESTER_NOT_LOGGED_ON);
    if (outcome == 0) {
        int held = 0;
        long rc = 0;
        if (in->lvar1 != kClientComponent) {
            rc = SqlCheckCompId(t.user, in->lvar1, &held);
        } else {
            for (int32_t right : kClientComponentRights) {
                rc = SqlCheckCompId(t.user, right / 100, &held);
                if (rc != 0 || held) break;
            }
        }
        outcome = heldOutcome(rc, held, "ERROR: function call to SqlCheckCompId()");
    }
    return ufmsrvr::finish(in, t, answer, outcome);
}

long umGetLt(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umGetLt", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long outcome = ufmsrvr::loggedOn(in, t);
    if (outcome == 0) outcome = crcCheck(t, kCrcFailure);
    char lt[UFM_LT_SIZE] = "";
    if (outcome == 0) {
        outcome = get_lt(t.user, lt);
        // A user row without an LT has none defined, as a missing row.
        if (outcome == 0 && lt[0] == '\0') outcome = UFM_RC_NO_LT;
        if (outcome != 0) UFM_TRACE(1, kModuleServer, "umGetLt", outcome, "ERROR: function call to get_lt()");
    }
    if (outcome != 0) return ufmsrvr::finish(in, t, answer, outcome, UFM_LT_SIZE);
    return ufmsrvr::finish(in, t, answer, 0, UFM_LT_SIZE, 0, lt, sizeof lt);
}

long umGetQueueList(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umGetQueueList", __FILE__, __LINE__);
    return rightQueues(in, answer, in->lvar1, in->lvar2, UFM_LIST_PACKED, UFM_QUEUE_SLOT);
}

long umGetQueueListASC(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umGetQueueListASC", __FILE__, __LINE__);
    return rightQueues(in, answer, in->lvar1, in->lvar2, UFM_LIST_SLOTS, UFM_QUEUE_SLOT);
}

long umQueryRightQueues(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umQueryRightQueues", __FILE__, __LINE__);
    return rightQueues(in, answer, in->lvar2, in->lvar1, UFM_LIST_SLOTS, sizeof(UFMClientQueue));
}

long umQueryClientQueues(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umQueryClientQueues", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    const HashEntry* e = hashtabmember(t.user);
    if (!e) {
        UFM_LOG(UFM_RC_REQUESTER_NOT_LOGGED_ON, kModuleServer, "hashtabmember", "UserId %s is not member of hashtab",
                t.user);
        return ufmsrvr::finish(in, t, answer, UFM_RC_REQUESTER_NOT_LOGGED_ON);
    }
    if (!ufmsrvr::actsFor(e, t.user))
        return ufmsrvr::finish(in, t, answer,
                               ufmsrvr::refuse(in, t, UFM_RC_REQUESTER_NOT_LOGGED_ON, "hashtabmember",
                                               "neither of the session nor of its account"));
    long rc = crcCheck(t, kCrcFailure);
    if (rc != 0) return ufmsrvr::finish(in, t, answer, rc);
    long need = 0;
    rc = SqlGetSizeOfClientQueues(t.user, &need);
    if (rc != 0) {
        UFM_TRACE(1, kModuleServer, "umQueryClientQueues", rc, "ERROR: function call SqlGetSizeOfClientQueues");
        return ufmsrvr::finish(in, t, answer, rc);
    }
    return listAnswer(in, t, answer, need, sizeof(UFMClientQueue), in->lvar1,
                      "ERROR: function call to SqlGetClientQueues",
                      [&](char* data, std::size_t capacity, long* items) {
                          return SqlGetClientQueues(t.user, data, capacity, items);
                      });
}

long umGetAPIQueueList(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umGetAPIQueueList", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long rc = check_user_record(t.user);
    if (rc != 0) {
        ufmsrvr::logFailure(1, "umGetAPIQueueList", rc, "check_user_record(), rc=%ld for user %s", rc, t.user);
        return ufmsrvr::finish(in, t, answer, rc);
    }
    bool given = false;
    rc = apiPassword(in, t, &given);
    if (rc != 0) return ufmsrvr::finish(in, t, answer, rc);
    int mask = 0;
    rc = apiRights(t.user, &mask);
    if (rc != 0) {
        ufmsrvr::logFailure(1, "umGetAPIQueueList", rc, "stFuCheckAPIRights(), rc=%ld", rc);
        return ufmsrvr::finish(in, t, answer, rc);
    }
    // Without a password the full right does not count. A user who holds
    // neither right gets no list at all, with or without one.
    bool anyRight = mask != 0;
    if (!given) mask ^= kApiFullBit;
    if (!anyRight || mask == 0) return ufmsrvr::finish(in, t, answer, UFM_RC_NO_API_RIGHT);
    rc = crcCheck(t, kCrcFailure);
    if (rc != 0) return ufmsrvr::finish(in, t, answer, rc);
    // A checked password proves the user for the sender (the menu marker and
    // no password prove an account or session, which the kernel tells anyway).
    if (given && std::strcmp(t.var1, UFM_MENU_SESSION_MARKER) != 0) keepPasswordProof(t.user);
    long need = 0;
    bool both = (mask & kApiFullBit) != 0;
    rc = both ? SqlGetSizeOfApiQueueList(t.user, &need) : SqlGetSizeOfQueueList(t.user, UFM_RIGHT_API, UFM_QUEUE_SLOT, &need);
    if (rc != 0) {
        UFM_TRACE(1, kModuleServer, "umGetAPIQueueList", rc, "ERROR: function call SqlGetSizeOfApiQueueList");
        return ufmsrvr::finish(in, t, answer, rc);
    }
    return listAnswer(in, t, answer, need, UFM_QUEUE_SLOT, in->lvar1, "ERROR: function call to SqlGetApiQueueList",
                      [&](char* data, std::size_t capacity, long* items) {
                          return both ? SqlGetApiQueueList(t.user, data, capacity, items)
                                      : SqlGetQueueList(t.user, UFM_RIGHT_API, UFM_LIST_PACKED, data, capacity, items);
                      });
}

long umGetUserList(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umGetUserList", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long n = hashtabcount();
    if (n == 0) {
        UFM_TRACE(1, kModuleServer, "umGetUserList", UFM_RC_REQUESTER_NOT_LOGGED_ON,
                  "ERROR: user not member of hashtab in GetUserList case!");
        return ufmsrvr::finish(in, t, answer, UFM_RC_REQUESTER_NOT_LOGGED_ON);
    }
    // Who is logged on where is told only to a logged-on requester, or to
    // an administrator asking as another.
    if (long rc = ufmsrvr::loggedOnOrAdministrator(in, t, UFM_RC_REQUESTER_NOT_LOGGED_ON); rc != 0)
        return ufmsrvr::finish(in, t, answer, rc);
    return listAnswer(in, t, answer, n * static_cast<long>(sizeof(UFMUserListEntry)), sizeof(UFMUserListEntry),
                      in->lvar1, "ERROR: function call to hashtabgetusers",
                      [&](char* data, std::size_t, long* items) {
                          *items = n;
                          return hashtabgetusers(data);
                      });
}

long umGetNumberOfUsers(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umGetNumberOfUsers", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    return ufmsrvr::finish(in, t, answer, 0, 0, hashtabcount());
}

long umQueryMessageTypes(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umQueryMessageTypes", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    long rc = ufmsrvr::loggedOn(in, t);
    if (rc == 0) rc = crcCheck(t, kCrcFailure);
    if (rc != 0) return ufmsrvr::finish(in, t, answer, rc);
    std::vector<UFMMessageTypeRow> rows;
    long read = SqlGetMessageTypes(t.user, &rows);
    long need = 0;
    std::string text = messageTypeText(rows, in->lvar2 == kNestedFormat, &need);
    if (!fits(need, in->lvar1)) return ufmsrvr::finish(in, t, answer, UFM_RC_BUFFER_TOO_SMALL, need);
    if (read != 0) {
        UFM_TRACE(1, kModuleServer, "umQueryMessageTypes", read, "ERROR: function call to SqlGetMessageTypes");
        return ufmsrvr::finish(in, t, answer, read);
    }
    // The data area holds the need (at most the caller's buffer): the text and zeros.
    umprcout* a = UFMAllocAnswer(static_cast<std::size_t>(need));
    if (a) std::memcpy(a->Data, text.data(), text.size());
    return ufmsrvr::fill(in, t, a, answer, 0, need);
}

long umQueryProvenUser(const umprcinp* in, umprcout** answer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "umQueryProvenUser", __FILE__, __LINE__);
    RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    // Who another process is, is told to the services only.
    const UFMSender& s = ufmsrvr::sender();
    if (s.uid != 0 && s.uid != geteuid())
        return ufmsrvr::finish(in, t, answer,
                               ufmsrvr::refuse(in, t, UFM_RC_NO_AUTHORITY, "umQueryProvenUser",
                                               "the sender is not of the services"));
    for (const PasswordProof& p : passwordProofs) {
        if (p.pid != in->lvar1 || p.uid != static_cast<uid_t>(in->lvar2) || !stillHeld(p)) continue;
        char user[UFM_USERID_SIZE] = {};
        std::memcpy(user, p.user.data(), std::min(p.user.size(), sizeof user - 1));
        return ufmsrvr::finish(in, t, answer, UFM_RC_OK, sizeof user, 1, user, sizeof user);
    }
    return ufmsrvr::finish(in, t, answer, UFM_RC_NOT_LOGGED_ON);
}
