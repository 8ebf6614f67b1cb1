// The host link definitions in the customization database: the local node,
// the partner nodes and the ASPs, read into and written from the records of
// the ACT.
#include "hlnkcomn/hldefs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "hlnkcomn/textsec.h"
#include "loglibry/loglibry.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

constexpr const char* kModule = "OZWCUSQC";
constexpr const char* kSource = "ozwcusql";

void trace(const char* function, int32_t rc, const std::string& text) {
    QRXProgTrace("ZLINK", 1, kModule, function, "", rc, 0, kSource, 0, text.c_str());
}

// The text of a field of width bytes; a field without its terminator holds
// more than the column takes and is cut to limit with a trace line.
std::string field(const char* function, const char* value, size_t width, size_t limit) {
    size_t n = strnlen(value, width);
    if (n > limit) {
        trace(function, 0, "ERROR: length greater than " + std::to_string(limit));
        n = limit;
    }
    return std::string(value, n);
}

// A text column into a field of width bytes (null: empty); a key column
// (CHAR) loses the blanks it is padded with.
void readText(const rdx::Statement& st, int position, char* out, size_t width, bool key = false) {
    std::string value;
    int16_t indicator = 0;
    std::memset(out, 0, width);
    if (st.columnText(position, &value, &indicator) != RDX_SQL_OK || indicator < 0) return;
    while (key && !value.empty() && value.back() == ' ') value.pop_back();
    std::memcpy(out, value.data(), value.size() < width - 1 ? value.size() : width - 1);
}

int32_t readInt(const rdx::Statement& st, int position) {
    int32_t value = 0;
    int16_t indicator = 0;
    if (st.column(position, &value, &indicator) != RDX_SQL_OK || indicator < 0) return 0;
    return value;
}

std::string name8(const char* value) {
    std::string s(value, strnlen(value, 8));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

// --- connection ---

int32_t start_using_db(const char* database) {
    int32_t rc = rdx::connect(database);
    if (rc == RDX_SQL_RESTART_NEEDED) rc = rdx::restartDatabase(database);
    if (rc == RDX_SQL_ALREADY_CONNECTED) rc = RDX_SQL_OK;
    if (rc != RDX_SQL_OK) {
        char text[120];
        std::snprintf(text, sizeof text, "ERROR: cannot connect to %s, rc=%ld", database, static_cast<long>(rc));
        trace("start_using_db", rc, text);
    }
    return rc;
}

int32_t stop_using_db(const char* database) {
    int32_t rc = rdx::disconnect(database);
    if (rc != RDX_SQL_OK) trace("stop_using_db", rc, "ERROR: connect reset failed, rc=" + std::to_string(rc));
    return rc;
}

int32_t commit_db() { return rdx::commitWork(); }
int32_t rollback_db() { return rdx::rollbackWork(); }

// --- local node ---

int32_t GetLocalDef(s_localdef* def) {
    rdx::Statement st(
        "SELECT NODENAME, TRACEDIR, MSGACCESS, CMDACCESS, TPITRACE, SLEEPINT, TCITRACE, RETRYINT FROM QRXMLL");
    int32_t rc = st.selectRow();
    if (rc != RDX_SQL_OK) return rc;
    readText(st, 1, def->nodeName, sizeof def->nodeName, true);
    readText(st, 2, def->traceDirectory, sizeof def->traceDirectory);
    readText(st, 3, def->msgAccessList, sizeof def->msgAccessList);
    readText(st, 4, def->cmdAccessList, sizeof def->cmdAccessList);
    def->tpiTraceLevel = static_cast<unsigned char>(readInt(st, 5));
    def->sleepInterval = readInt(st, 6);
    def->tciTraceLevel = static_cast<unsigned char>(readInt(st, 7));
    def->retryInterval = readInt(st, 8);
    return RDX_SQL_OK;
}

int32_t PutLocalDef(s_localdef* def) {
    const std::string node = name8(def->nodeName);
    const std::string dir = field("PutLocalDef", def->traceDirectory, sizeof def->traceDirectory, 64);
    rdx::Statement exists("SELECT NODENAME FROM QRXMLL");
    int32_t rc = exists.selectRow();
    if (rc == RDX_SQL_OK) {
        rdx::Statement up("UPDATE QRXMLL SET NODENAME = ?, TRACEDIR = ?, TPITRACE = ?, TCITRACE = ?");
        return up.bindChar(1, node, 8)
            .bindVarchar(2, dir)
            .bindInt16(3, def->tpiTraceLevel)
            .bindInt16(4, def->tciTraceLevel)
            .execute();
    }
    if (rc != RDX_SQL_NOT_FOUND) return rc;
    rdx::Statement in(
        "INSERT INTO QRXMLL (NODENAME, TRACEDIR, MSGACCESS, CMDACCESS, TPITRACE, SLEEPINT, TCITRACE, RETRYINT) "
        "VALUES (?, ?, '', '', ?, 60, ?, 300)");
    rc = in.bindChar(1, node, 8).bindVarchar(2, dir).bindInt16(3, def->tpiTraceLevel).bindInt16(4, def->tciTraceLevel).execute();
    if (rc == RDX_SQL_OK) {
        def->sleepInterval = 60;
        def->retryInterval = 300;
    }
    return rc;
}

int32_t DeleteLocalDef(s_localdef* def) {
    rdx::Statement st("DELETE FROM QRXMLL WHERE NODENAME = ?");
    return st.bindChar(1, name8(def->nodeName), 8).execute();
}

int32_t SaveInboundTrace(s_localdef* def) {
    rdx::Statement st(
        "UPDATE QRXMLL SET TRACEDIR = ?, MSGACCESS = ?, CMDACCESS = ?, TPITRACE = ?, TCITRACE = ?, SLEEPINT = ?, "
        "RETRYINT = ? WHERE NODENAME = ?");
    return st.bindVarchar(1, field("SaveInboundTrace", def->traceDirectory, sizeof def->traceDirectory, 64))
        .bindVarchar(2, field("SaveInboundTrace", def->msgAccessList, sizeof def->msgAccessList, 128))
        .bindVarchar(3, field("SaveInboundTrace", def->cmdAccessList, sizeof def->cmdAccessList, 128))
        .bindInt16(4, def->tpiTraceLevel)
        .bindInt16(5, def->tciTraceLevel)
        .bindInt32(6, def->sleepInterval)
        .bindInt32(7, def->retryInterval)
        .bindChar(8, name8(def->nodeName), 8)
        .execute();
}

// --- partner nodes ---

namespace {

constexpr const char* kNodeColumns =
    "NODENAME, SYMDEST, GATEWAY, CSIUSER, CSIPASSWORD, CSISTATE, PWMETHOD, HOSTNAME, MSGPORT, TPNAME, ISCFLAGS";

// The row into the entry, its slot 1 password in clear form: 0, or 4 when the
// stored state was neither 0 nor 1.
int32_t readNode(const rdx::Statement& st, ACT_ISC_ENTRY* isc) {
    std::memset(isc, 0, sizeof *isc);
    readText(st, 1, isc->partnerNode, sizeof isc->partnerNode, true);
    readText(st, 2, isc->symbolicDestination, sizeof isc->symbolicDestination);
    readText(st, 3, isc->gatewayNode, sizeof isc->gatewayNode);
    readText(st, 4, isc->csi[0].userId, sizeof isc->csi[0].userId);
    std::string password;
    int16_t indicator = 0;
    if (st.columnBlob(5, &password, &indicator) == RDX_SQL_OK && indicator >= 0)
        std::memcpy(isc->csi[0].password, password.data(), password.size() < 8 ? password.size() : 8);
    isc->csi[0].state = static_cast<unsigned char>(readInt(st, 6));
    isc->pwMethod = static_cast<unsigned char>(readInt(st, 7));
    readText(st, 8, isc->hostName, sizeof isc->hostName);
    isc->msgPort = static_cast<uint16_t>(readInt(st, 9));
    readText(st, 10, isc->tpName, sizeof isc->tpName);
    isc->iscFlags = static_cast<unsigned char>(readInt(st, 11));
    explicit_bzero(password.data(), password.size());
    return OzwCsiFromDbForm(isc) == 0 ? 0 : 4;
}

// The stored form of slot 1: the scrambled password, state and method.
struct StoredCsi {
    unsigned char password[8] = {};
    unsigned char state = 0;
    unsigned char method = 0;
};

StoredCsi storedCsi(const ACT_ISC_ENTRY* isc) {
    StoredCsi s;
    if (isc->csi[0].password[0] == 0) return s;
    ACT_ISC_ENTRY work;
    std::memcpy(&work, isc, sizeof work);
    work.csi[0].state = OZW_CSI_STATE_SCRAMBLED;
    OzwCsiToDbForm(&work);
    std::memcpy(s.password, work.csi[0].password, 8);
    s.state = OZW_CSI_STATE_SCRAMBLED;
    s.method = isc->pwMethod != 0 ? isc->pwMethod : 1;
    explicit_bzero(&work, sizeof work);
    return s;
}

void afterStore(ACT_ISC_ENTRY* isc, const StoredCsi& s) {
    isc->csi[0].state = s.state;
    isc->pwMethod = s.method;
    std::memcpy(isc->csi[0].password, "XXXXXXXX", 8);
}

int32_t writeNode(ACT_ISC_ENTRY* isc, bool insert, const char* function) {
    const std::string host = field(function, isc->hostName, sizeof isc->hostName, 64);
    const std::string tp = field(function, isc->tpName, sizeof isc->tpName, 8);
    StoredCsi s = storedCsi(isc);
    rdx::Statement st(insert ? "INSERT INTO QRXMLISC (SYMDEST, GATEWAY, CSIUSER, CSIPASSWORD, CSISTATE, PWMETHOD, "
                               "HOSTNAME, MSGPORT, TPNAME, NODENAME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                             : "UPDATE QRXMLISC SET SYMDEST = ?, GATEWAY = ?, CSIUSER = ?, CSIPASSWORD = ?, CSISTATE = ?, "
                               "PWMETHOD = ?, HOSTNAME = ?, MSGPORT = ?, TPNAME = ? WHERE NODENAME = ?");
    int32_t rc = st.bindVarchar(1, field(function, isc->symbolicDestination, sizeof isc->symbolicDestination, 8))
                     .bindVarchar(2, field(function, isc->gatewayNode, sizeof isc->gatewayNode, 8))
                     .bindVarchar(3, field(function, isc->csi[0].userId, sizeof isc->csi[0].userId, 8))
                     .bindBlob(4, s.password, 8)
                     .bindInt16(5, s.state)
                     .bindInt16(6, s.method)
                     .bindVarchar(7, host)
                     .bindInt32(8, isc->msgPort)
                     .bindVarchar(9, tp)
                     .bindChar(10, name8(isc->partnerNode), 8)
                     .execute();
    if (rc == RDX_SQL_OK) afterStore(isc, s);
    return rc;
}

}  // namespace

int32_t CountNodeDefs(int32_t* count) {
    rdx::Statement st("SELECT COUNT(*) FROM QRXMLISC");
    int32_t rc = st.selectRow();
    *count = rc == RDX_SQL_OK ? readInt(st, 1) : 0;
    return rc;
}

int32_t GetListofNodes(void* buffer, int32_t* sqlcode) {
    *sqlcode = 0;
    rdx::Statement cursor(std::string("SELECT ") + kNodeColumns + " FROM QRXMLISC ORDER BY NODENAME");
    int32_t rc = cursor.open();
    int32_t result = 0;
    auto* entry = static_cast<ACT_ISC_ENTRY*>(buffer);
    while (rc == RDX_SQL_OK && (rc = cursor.fetch()) == RDX_SQL_OK)
        if (readNode(cursor, entry++) != 0) result = 4;
    cursor.close();
    if (rc != RDX_SQL_NOT_FOUND) {
        *sqlcode = rc;
        return 8;
    }
    return result;
}

int32_t GetNodeDef(ACT_ISC_ENTRY* isc, const char* node) {
    rdx::Statement st(std::string("SELECT ") + kNodeColumns + " FROM QRXMLISC WHERE NODENAME = ?");
    int32_t rc = st.bindChar(1, name8(node), 8).selectRow();
    if (rc != RDX_SQL_OK) {
        isc->msgPort = 0;
        std::memset(isc->csi[0].password, 0, 8);
        return rc;
    }
    return readNode(st, isc);
}

int32_t AddNodeDef(ACT_ISC_ENTRY* isc) { return writeNode(isc, true, "AddNodeDef"); }
int32_t UpdateNodeDef(ACT_ISC_ENTRY* isc) { return writeNode(isc, false, "UpdateNodeDef"); }

int32_t UpdateNodeDefForCsi(ACT_ISC_ENTRY* isc) {
    StoredCsi s = storedCsi(isc);
    rdx::Statement st("UPDATE QRXMLISC SET CSIUSER = ?, CSIPASSWORD = ?, CSISTATE = ?, PWMETHOD = ? WHERE NODENAME = ?");
    return st.bindVarchar(1, field("UpdateNodeDefForCsi", isc->csi[0].userId, sizeof isc->csi[0].userId, 8))
        .bindBlob(2, s.password, 8)
        .bindInt16(3, s.state)
        .bindInt16(4, s.method)
        .bindChar(5, name8(isc->partnerNode), 8)
        .execute();
}

int32_t SaveNodeStatus(const ACT_ISC_ENTRY* isc) {
    return rdx::Statement("UPDATE QRXMLISC SET ISCFLAGS = ? WHERE NODENAME = ?")
        .bindInt16(1, isc->iscFlags)
        .bindChar(2, name8(isc->partnerNode), 8)
        .execute();
}

int32_t DeleteNodeDef(ACT_ISC_ENTRY* isc) {
    rdx::Statement st("DELETE FROM QRXMLISC WHERE NODENAME = ?");
    return st.bindChar(1, name8(isc->partnerNode), 8).execute();
}

// --- ASPs ---

namespace {

// The configuration columns, in the order readAsp and bindConfig use.
constexpr const char* kAspConfig =
    "TRACELEVEL, FFN, LOCALMTP, SENDQ1, SENDQ2, SENDQ3, RECVQ, ACKWAITQ, PARTNERASP, PARTNERMTP, PARTNERNODE, "
    "ALARMNAME, PREFCONN, AUTOSTART, INHOLD, DISABLED, ENCRYPT, AUTHENTICATE, TRANSFERFMT, TEXTENC, UXFLAG1, "
    "UXFLAG2, AUDIT, APPLEXIT, SECEXIT, KEYMOD";
constexpr int kAspConfigCount = 26;
constexpr const char* kAspStatus = "RECVDIAG, SENDDIAG, RECVSTATUS, SENDSTATUS, LASTDELIVERED, LASTCONFIRMED";
constexpr const char* kAspRest = "SENDLAST, RECVLAST, MSGACCESS, CMDACCESS";

// ASPNAME, the configuration, the status and (with all) the rest of a row.
void readAsp(const rdx::Statement& st, ACT_ASP_ENTRY* a, bool all) {
    std::memset(a, 0, sizeof *a);
    int p = 1;
    readText(st, p++, a->localAsp, sizeof a->localAsp, true);
    a->traceLevel = static_cast<unsigned char>(readInt(st, p++));
    readText(st, p++, a->freeFormName, sizeof a->freeFormName);
    readText(st, p++, a->localMtp, sizeof a->localMtp);
    for (auto& q : a->sendQueue) readText(st, p++, q, sizeof q);
    readText(st, p++, a->receiveQueue, sizeof a->receiveQueue);
    readText(st, p++, a->ackWaitQueue, sizeof a->ackWaitQueue);
    readText(st, p++, a->partnerAsp, sizeof a->partnerAsp);
    readText(st, p++, a->partnerMtp, sizeof a->partnerMtp);
    readText(st, p++, a->partnerNode, sizeof a->partnerNode);
    readText(st, p++, a->alarmName, sizeof a->alarmName);
    a->prefConnection = static_cast<uint16_t>(readInt(st, p++));
    for (unsigned char* b : {&a->autoStart, &a->inHold, &a->disabled, &a->encrypt, &a->authenticate,
                             &a->transferFormat, &a->textEncoding, &a->userExitFlag1, &a->userExitFlag2, &a->auditFlag})
        *b = static_cast<unsigned char>(readInt(st, p++));
    readText(st, p++, a->applExit, sizeof a->applExit);
    readText(st, p++, a->securityExit, sizeof a->securityExit);
    readText(st, p++, a->keyModifier, sizeof a->keyModifier);
    readText(st, p++, a->recvDiag, sizeof a->recvDiag);
    readText(st, p++, a->sendDiag, sizeof a->sendDiag);
    a->recvStatus = static_cast<uint16_t>(readInt(st, p++));
    a->sendStatus = static_cast<uint16_t>(readInt(st, p++));
    a->lastDelivered = static_cast<uint16_t>(readInt(st, p++));
    a->lastConfirmed = static_cast<uint16_t>(readInt(st, p++));
    if (all) {
        a->sendLastActivity = static_cast<uint32_t>(readInt(st, p++));
        a->recvLastActivity = static_cast<uint32_t>(readInt(st, p++));
        readText(st, p++, a->msgAccessList, sizeof a->msgAccessList);
        readText(st, p++, a->cmdAccessList, sizeof a->cmdAccessList);
    }
    a->asoRc = 0;
    a->asiRc = 0;
    a->auditCopy = a->auditFlag;
}

// The configuration fields from position p on; the hold flag follows the
// automatic start.
int bindConfig(rdx::Statement& st, int p, const ACT_ASP_ENTRY* a, const char* function) {
    auto text = [&](const char* value, size_t width, size_t limit) {
        st.bindVarchar(p++, field(function, value, width, limit));
    };
    st.bindInt16(p++, a->traceLevel);
    text(a->freeFormName, sizeof a->freeFormName, 60);
    text(a->localMtp, sizeof a->localMtp, 8);
    for (const auto& q : a->sendQueue) text(q, sizeof q, 8);
    text(a->receiveQueue, sizeof a->receiveQueue, 8);
    text(a->ackWaitQueue, sizeof a->ackWaitQueue, 8);
    text(a->partnerAsp, sizeof a->partnerAsp, 8);
    text(a->partnerMtp, sizeof a->partnerMtp, 8);
    text(a->partnerNode, sizeof a->partnerNode, 8);
    text(a->alarmName, sizeof a->alarmName, 8);
    st.bindInt16(p++, static_cast<int16_t>(a->prefConnection));
    st.bindInt16(p++, a->autoStart);
    st.bindInt16(p++, a->autoStart ? 0 : 1);
    for (unsigned char b : {a->disabled, a->encrypt, a->authenticate, a->transferFormat, a->textEncoding,
                            a->userExitFlag1, a->userExitFlag2, a->auditFlag})
        st.bindInt16(p++, b);
    text(a->applExit, sizeof a->applExit, 8);
    text(a->securityExit, sizeof a->securityExit, 8);
    text(a->keyModifier, sizeof a->keyModifier, 8);
    return p;
}

}  // namespace

int32_t CountASPDefs(int32_t* count) {
    rdx::Statement st("SELECT COUNT(*) FROM QRXMLASP");
    int32_t rc = st.selectRow();
    *count = rc == RDX_SQL_OK ? readInt(st, 1) : 0;
    return rc;
}

int32_t GetListofASPs(void* buffer) {
    rdx::Statement cursor(std::string("SELECT ASPNAME, ") + kAspConfig + ", " + kAspStatus + ", " + kAspRest +
                          " FROM QRXMLASP ORDER BY ASPNAME");
    int32_t rc = cursor.open();
    auto* entry = static_cast<ACT_ASP_ENTRY*>(buffer);
    while (rc == RDX_SQL_OK && (rc = cursor.fetch()) == RDX_SQL_OK) readAsp(cursor, entry++, true);
    cursor.close();
    return rc == RDX_SQL_NOT_FOUND ? RDX_SQL_OK : rc;
}

int32_t GetASPDef(ACT_ASP_ENTRY* asp) {
    const std::string name = name8(asp->localAsp);
    rdx::Statement st(std::string("SELECT ASPNAME, ") + kAspConfig + ", " + kAspStatus + " FROM QRXMLASP WHERE ASPNAME = ?");
    int32_t rc = st.bindChar(1, name, 8).selectRow();
    if (rc == RDX_SQL_OK) readAsp(st, asp, false);
    return rc;
}

int32_t AddASPDef(ACT_ASP_ENTRY* asp) {
    std::string sql = std::string("INSERT INTO QRXMLASP (") + kAspConfig + ", " + kAspStatus + ", " + kAspRest +
                      ", ASPNAME) VALUES (";
    for (int i = 0; i < kAspConfigCount; ++i) sql += "?, ";
    sql += "'      ', '      ', 0, 0, 0, 0, 0, 0, ?, ?, ?)";
    rdx::Statement st(sql);
    int p = bindConfig(st, 1, asp, "AddASPDef");
    st.bindVarchar(p++, field("AddASPDef", asp->msgAccessList, sizeof asp->msgAccessList, 32));
    st.bindVarchar(p++, field("AddASPDef", asp->cmdAccessList, sizeof asp->cmdAccessList, 32));
    st.bindChar(p, name8(asp->localAsp), 8);
    int32_t rc = st.execute();
    if (rc == RDX_SQL_OK) asp->inHold = asp->autoStart ? 0 : 1;
    return rc;
}

int32_t UpdateASPDef(ACT_ASP_ENTRY* asp) {
    std::string sql = "UPDATE QRXMLASP SET ";
    std::string_view cols = kAspConfig;
    for (size_t at = 0; at < cols.size();) {
        size_t end = cols.find(',', at);
        if (end == std::string_view::npos) end = cols.size();
        sql += std::string(cols.substr(at, end - at)) + " = ?";
        at = end + 2;
        if (end < cols.size()) sql += ", ";
    }
    sql += " WHERE ASPNAME = ?";
    rdx::Statement st(sql);
    int p = bindConfig(st, 1, asp, "UpdateASPDef");
    st.bindChar(p, name8(asp->localAsp), 8);
    int32_t rc = st.execute();
    if (rc == RDX_SQL_OK) asp->inHold = asp->autoStart ? 0 : 1;
    return rc;
}

int32_t SaveASPStatus(ACT_ASP_ENTRY* a) {
    rdx::Statement st(
        "UPDATE QRXMLASP SET TRACELEVEL = ?, RECVSTATUS = ?, SENDSTATUS = ?, RECVDIAG = ?, SENDDIAG = ?, "
        "LASTDELIVERED = ?, LASTCONFIRMED = ?, SENDLAST = ?, RECVLAST = ?, INHOLD = ?, DISABLED = ?, AUDIT = ?, "
        "MSGACCESS = ?, CMDACCESS = ?, APPLEXIT = ?, SECEXIT = ?, KEYMOD = ? WHERE ASPNAME = ?");
    const char* f = "SaveASPStatus";
    return st.bindInt16(1, a->traceLevel)
        .bindInt16(2, static_cast<int16_t>(a->recvStatus))
        .bindInt16(3, static_cast<int16_t>(a->sendStatus))
        .bindVarchar(4, field(f, a->recvDiag, sizeof a->recvDiag, 6))
        .bindVarchar(5, field(f, a->sendDiag, sizeof a->sendDiag, 6))
        .bindInt32(6, a->lastDelivered)
        .bindInt32(7, a->lastConfirmed)
        .bindInt64(8, a->sendLastActivity)
        .bindInt64(9, a->recvLastActivity)
        .bindInt16(10, a->inHold)
        .bindInt16(11, a->disabled)
        .bindInt16(12, a->auditFlag)
        .bindVarchar(13, field(f, a->msgAccessList, sizeof a->msgAccessList, 32))
        .bindVarchar(14, field(f, a->cmdAccessList, sizeof a->cmdAccessList, 32))
        .bindVarchar(15, field(f, a->applExit, sizeof a->applExit, 8))
        .bindVarchar(16, field(f, a->securityExit, sizeof a->securityExit, 8))
        .bindVarchar(17, field(f, a->keyModifier, sizeof a->keyModifier, 8))
        .bindChar(18, name8(a->localAsp), 8)
        .execute();
}

int32_t DeleteASPDef(ACT_ASP_ENTRY* asp) {
    rdx::Statement st("DELETE FROM QRXMLASP WHERE ASPNAME = ?");
    return st.bindChar(1, name8(asp->localAsp), 8).execute();
}

int32_t CalculateSizeofACT(int32_t* sqlcode) {
    int32_t asps = 0, nodes = 0;
    *sqlcode = CountASPDefs(&asps);
    if (*sqlcode == RDX_SQL_OK) *sqlcode = CountNodeDefs(&nodes);
    if (*sqlcode != RDX_SQL_OK) return -1;
    return static_cast<int32_t>(OZW_ACT_HEADER_SIZE + OZW_ACT_ENTRY_SIZE * (asps + nodes));
}

bool ozwExitNameAllowed(const char* name) {
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
           std::strchr(name, '\\') == nullptr && std::strstr(name, "..") == nullptr;
}
