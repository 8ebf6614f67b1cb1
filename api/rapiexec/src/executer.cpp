// The executer: CONNECT sets up the partner's conversion and the status file
// of the application name, DELIVER checks and runs one call, DISCONNECT signs
// off from the daemon. Records are checked against the fields of their call
// before anything reads them, so that no byte beyond a record is taken as an
// argument and the exits never see a length below zero.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "rapiexit/rapiexit.h"
#include "tsistate.h"

namespace rapiexec {

namespace {

enum : int { MSG_SERVICES = 3796, MSG_NO_ENV_DIR = 4041, MSG_FILE = 4046 };

// The fewest bytes a record of the call must have (its fixed fields, and at
// least one byte of a trailing text).
size_t minimumLength(unsigned id) {
    switch (id) {
    case RAPI_ATTACH: return 61;
    case RAPI_KEYREAD: return 66;
    case RAPI_KEYNEXT: return 46;
    case RAPI_FIRSTENTRY:
    case RAPI_LASTENTRY:
    case RAPI_NEXTENTRY:
    case RAPI_PREVIOUSENTRY: return 47;
    case RAPI_READFIELD: return 44;
    case RAPI_WRITEFIELD: return 45;
    case RAPI_ADD:
    case RAPI_ROUTEADD:
    case RAPI_PUT: return 57;
    case RAPI_ROUTEPUT: return 48;
    case RAPI_DELETE: return 46;
    case RAPI_TRACE: return 44;
    case RAPI_WRITETRACE: return 43;
    case RAPI_QUERYQUEUE: return 45;
    case RAPI_WHEREIS: return 63;
    case RAPI_OPENSEM:
    case RAPI_OPENSEM2:
    case RAPI_OPENSEM3:
    case RAPI_CREATESEM: return 47;
    case RAPI_WAITSEMLIST: return 118;
    case RAPI_SETSEM:
    case RAPI_CLOSESEM:
    case RAPI_CLEARSEM: return 46;
    case RAPI_CHECK:
    case RAPI_CHECKSWIFT: return 46;
    case RAPI_QUERYQUEUEEX: return 47;
    default: return 42;
    }
}


// Level 0 goes to the log as a diagnostic record, any other level as a trace record. The error
// number is passed twice, as the reason of the record and as the last argument after the file
// name.
void fileRecord(int level, const char* function, const std::string& file, int error) {
    QRXLog("ZUSYS", 8, error, nullptr, MSG_FILE, level == 0 ? QRX_LOG_DIAG : QRX_LOG_TRACE, level, "qrxtsi", function,
           "", __FILE__, __LINE__, nullptr, file.c_str(), error);
}

// The environment directory of the instance, with a "/" at its end; empty
// when the daemon gives none.
std::string environmentDirectory(int* reason) {
    // qrxdapi_reason is taken over only when the query returns null; with a text the caller gets
    // reason 0.
    const char* text = QRXDQueryText(9);
    *reason = text ? 0 : qrxdapi_reason;
    std::string dir;
    // Blanks and semicolons are dropped wherever they stand, so "/srv/q ;" becomes "/srv/q" and
    // then "/srv/q/". A text of nothing else gives the empty string, which openStatus refuses.
    for (const char* p = text; p && *p; ++p)
        if (*p != ' ' && *p != ';') dir += *p;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// Starts a conversation by clearing what the one before left in the shared state. Each failure
// here sets s.refused after the error reply, and onDeliver then turns down every valid call except
// RAPI_DETACH.
void onConnect() {
    TsiState& s = state();
    TsiRecord& r = *s.record;
    tlog("\n%s CONNECT.Indication received\n", kPrefix);
    if (static_cast<unsigned char>(r.partnerName[0]) > ' ') {
        tlog("%s SNA symbolic partner name is %s\n", kPrefix, r.partnerName);
        tlog("%s SNA APPC inbound TP name  is %s\n", kPrefix, r.tpName);
    }
    if (r.partnerHostName) tlog("%s TCP/IP partner host name  is %s\n", kPrefix, r.partnerHostName);
    tlog("%s Client user name          is %s\n", kPrefix, r.clientUserName);
    // This must come before openStatus. The flock belongs to the open descriptor, so a descriptor
    // left from an earlier conversation of the same name would make the new lock attempt fail,
    // even within this process.
    closeStatus();
    s.refused = false;
    s.statusBroken = false;
    s.text = nullptr;
    if (s.length < RAPI_OFF_PARMS) {
        // A record this short gives no kind to rely on, so the conversion falls back to 'a', which
        // swaps nothing. It has to be set before errorReply, which writes the code through s.cnv.
        s.cnv = RapiConversion('a');
        errorReply(TSI_RC_SHORT_RECORD);
        s.refused = true;
        return;
    }
    // The 22 bytes are the 21 characters of the text and its closing zero.
    std::memcpy(s.data + RAPI_OFF_SEED, "CONNECT.Response Data", 22);
    QRXLog("ZUSYS", 0, 0, "msgcatmain.dll", MSG_SERVICES, QRX_LOG_TRACE, 3, "qrxtsi", "TsiConnect", "", __FILE__,
           __LINE__, nullptr, "qrx4xutl", "Function", __FILE__);
    tlog("%s ZIBOL services completely available\n", kPrefix);

    s.cnv = RapiConversion(s.data[RAPI_OFF_KIND]);
    // The buffer is two bytes longer than the name and starts as zeros, so a name cut off by the
    // end of the record is still terminated.
    unsigned char name[RAPI_APPL_SIZE + 2] = {};
    size_t n = s.length - RAPI_OFF_APPL;
    std::memcpy(name, s.data + RAPI_OFF_APPL, n < RAPI_APPL_SIZE + 1 ? n : RAPI_APPL_SIZE + 1);
    s.cnv.textInCut(name, RAPI_APPL_SIZE);
    // textInCut returns at once for kind "a" and then sets no end, so the terminator is set here
    // for all kinds.
    name[RAPI_APPL_SIZE] = 0;
    std::memcpy(s.appl, name, sizeof s.appl);
    tlog("%s Executer successfully initialized\n", kPrefix);
    tlog("%s Application name is %s\n", kPrefix, s.appl);

    if (uint16_t rc = openStatus(); rc != 0) {
        tlog("%s Can not open status file, rc=%d\n", kPrefix, rc);
        errorReply(rc);
        s.refused = true;
    }
}

// The order of the checks matters: length, decryption, MAC, API id, earlier refusal, length for
// the call. Each one relies on those before it, and runCall is reached only when all have passed.
// A failed check answers through errorReply and, unless the call was turned down for an earlier
// failure, marks the conversation as refused.
void onDeliver() {
    TsiState& s = state();
    tlog("\n%s DELIVER.Indication received\n", kPrefix);
    // Without its API id and return code a record cannot even be refused in place.
    if (s.length < RAPI_OFF_PARMS) {
        errorReply(TSI_RC_SHORT_RECORD);
        s.refused = true;
        return;
    }
    const unsigned short exitLength = static_cast<unsigned short>(s.length - RAPI_OFF_KIND);
    uint16_t exitRc = 0;
    // Decryption comes first because the MAC is taken over the plain bytes. prepareReply does the
    // reverse for the answer: it generates the MAC, then encrypts.
    if (QRX4ExitDecrypt(s.appl, s.data + RAPI_OFF_KIND, exitLength) != 0) exitRc = TSI_RC_DECRYPT;
    else if (QRX4ExitMacVerify(s.appl, s.data + RAPI_OFF_KIND, exitLength, s.data + RAPI_OFF_MAC) != 0)
        exitRc = TSI_RC_MAC;
    if (exitRc != 0) {
        tlog("%s ZIBOL security checks failed, rc=%d\n", kPrefix, exitRc);
        errorReply(exitRc);
        s.refused = true;
        return;
    }
    tlog("%s ZIBOL security checks successful\n", kPrefix);

    const uint16_t id = s.cnv.getU16(s.data + RAPI_OFF_APIID);
    // The id is stored back in the server's order, so later readers of the record need no
    // conversion. On a little-endian server the bytes 00 04 of a reversing partner are read as
    // 0x0400, swapped to 4 and stored as 04 00.
    std::memcpy(s.data + RAPI_OFF_APIID, &id, sizeof id);
    tlog("%s Detected API ID is %d \n", kPrefix, id);
    tlog("%s API function    is %s \n", kPrefix, rapiIdName(id));
    if (!rapiValidId(id)) {
        tlog("%s Incorrect API ID %d detected\n", kPrefix, id);
        errorReply(TSI_RC_API_ID);
        s.refused = true;
        return;
    }
    // RAPI_DETACH passes both this test and the next one, so a partner can still detach after a
    // refusal or after the status file was lost.
    if (s.refused && id != RAPI_DETACH) return errorReply(TSI_RC_REFUSED_BEFORE);
    if (s.statusBroken && id != RAPI_DETACH) return errorReply(TSI_RC_STATUS_FILE);
    if (s.length < minimumLength(id)) {
        tlog("%s Record of %d bytes is too short for its call\n", kPrefix, s.length);
        errorReply(TSI_RC_SHORT_RECORD);
        s.refused = true;
        return;
    }
    runCall(id);
}

// The result of the signoff goes to the log only; record->result keeps the 0 set by TsiExecute.
// The status file is closed in either case, which also frees its lock for another conversation.
void onDisconnect() {
    TsiState& s = state();
    tlog("\n%s DISCONNECT.Indication received\n", kPrefix);
    unsigned short rc = QRXDSignoff();
    if (rc == 0) tlog("%s ZIBOL signoff successful\n", kPrefix);
    else tlog("%s ZIBOL signoff failed, rc=%d\n", kPrefix, rc);
    closeStatus();
    s.text = nullptr;
}

}  // namespace

// One state for the whole process, built on first use. All functions here work on it without
// locking, so a process can serve one conversation at a time.
TsiState& state() {
    static TsiState s;
    return s;
}

void tlog(const char* format, ...) {
    FILE* log = state().log;
    if (!log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
}

// Completes a reply whose n bytes from RAPI_OFF_KIND on are already in place. The stored length
// also counts the bytes before that offset and is in the server's order; the sum must fit 16 bits.
// After a successful return the area is encrypted and must not be changed.
uint16_t prepareReply(size_t n) {
    TsiState& s = state();
    const uint16_t length = static_cast<uint16_t>(RAPI_OFF_KIND + n);
    std::memcpy(s.data + RAPI_OFF_LENGTH, &length, sizeof length);
    const unsigned short exitLength = static_cast<unsigned short>(n);
    if (QRX4ExitMacGen(s.appl, s.data + RAPI_OFF_KIND, exitLength, s.data + RAPI_OFF_MAC) != 0) return TSI_RC_MAC;
    if (QRX4ExitEncrypt(s.appl, s.data + RAPI_OFF_KIND, exitLength) != 0) return TSI_RC_ENCRYPT;
    return 0;
}

// Reports one code twice: in record->result in the server's order, where the caller tests it for
// 0, and in the record in the partner's order. prepareReply comes last because it computes the MAC
// and encrypts what has been written.
void errorReply(uint16_t code) {
    TsiState& s = state();
    tlog("%s Error RC = %d received\n", kPrefix, code);
    s.record->result = code;
    s.cnv.putU16(s.data + RAPI_OFF_RC, code);
    prepareReply(8);
}

// Returns 0 with s.statusFd open and locked, else the code for the partner. The lock lasts until
// closeStatus closes the descriptor.
uint16_t openStatus() {
    TsiState& s = state();
    int reason = 0;
    const std::string dir = environmentDirectory(&reason);
    if (dir.empty()) {
        const std::string why = std::to_string(reason);
        QRXLog("ZUSYS", 8, reason, nullptr, MSG_NO_ENV_DIR, QRX_LOG_DIAG, 0, "qrxtsi", "OpenStatusFile", "", __FILE__,
               __LINE__, nullptr, reason);
        return TSI_RC_NO_ENV_DIR;
    }
    // The name comes from the partner: it must stay a file of the directory.
    if (std::strchr(s.appl, '/') != nullptr) {
        tlog("%s Unable to open statusfile %s\n", kPrefix, s.appl);
        return TSI_RC_STATUS_FILE;
    }
    s.statusPath = dir + s.appl + ".CTL";
    bool created = false;
    // The first attempt is made without O_CREAT to tell an existing file from a new one, which
    // needs a first record. O_NOFOLLOW makes the open fail when the name itself is a symbolic
    // link.
    int fd = open(s.statusPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        tlog("%s Statusfile %s opened\n", kPrefix, s.statusPath.c_str());
    } else {
        // Logged as trace only, since a missing file is normal for a name used for the first time.
        // Failure of the second attempt is logged as a diagnostic.
        fileRecord(4, "OpenStatusFile", s.statusPath, errno);
        fd = open(s.statusPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
        if (fd < 0) {
            fileRecord(0, "OpenStatusFile", s.statusPath, errno);
            tlog("%s Unable to open statusfile %s\n", kPrefix, s.statusPath.c_str());
            return TSI_RC_STATUS_FILE;
        }
        created = true;
        tlog("%s Statusfile %s created\n", kPrefix, s.statusPath.c_str());
    }
    // One conversation of a name at a time: a second one would overwrite the
    // record that a repetition of the first must be answered from.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        tlog("%s Statusfile %s is in use by another conversation\n", kPrefix, s.statusPath.c_str());
        close(fd);
        return TSI_RC_STATUS_FILE;
    }
    // Must be set before writeStatus, which writes through s.statusFd.
    s.statusFd = fd;
    if (created) {
        const unsigned char zero[4] = {0, 0, 0, 0};
        return writeStatus(TSI_STATE_NONE, zero, 99);
    }
    return 0;
}

// Setting -1 makes a second call harmless and lets readStatus and writeStatus see that no file is
// open.
void closeStatus() {
    TsiState& s = state();
    if (s.statusFd >= 0) close(s.statusFd);
    s.statusFd = -1;
}

uint16_t readStatus(TsiStatus* status) {
    TsiState& s = state();
    *status = TsiStatus{};
    ssize_t n = s.statusFd >= 0 ? pread(s.statusFd, status, sizeof *status, 0) : -1;
    // An empty file is no error: the caller gets 0 and a default TsiStatus. A record of any other
    // wrong size is an error, and the partly filled status is reset.
    if (n == 0) return 0;
    if (n != static_cast<ssize_t>(sizeof *status)) {
        fileRecord(0, "ReadStatus", s.statusPath, n < 0 ? errno : EIO);
        *status = TsiStatus{};
        return TSI_RC_STATUS_FILE;
    }
    return 0;
}

// Replaces the single record at offset 0. If that fails, the file is removed so that no outdated
// record can answer a later repetition, and s.statusBroken makes onDeliver refuse everything but
// RAPI_DETACH until the next CONNECT.
uint16_t writeStatus(uint16_t stateValue, const unsigned char token[4], uint16_t rc) {
    TsiState& s = state();
    TsiStatus record;
    record.state = stateValue;
    std::memcpy(record.token, token, sizeof record.token);
    record.rc = rc;
    if (s.statusFd >= 0 && pwrite(s.statusFd, &record, sizeof record, 0) == static_cast<ssize_t>(sizeof record))
        return 0;
    // Logged before closeStatus, which resets the descriptor tested here and may change errno.
    fileRecord(0, "WriteStatus", s.statusPath, s.statusFd < 0 ? EBADF : errno);
    closeStatus();
    unlink(s.statusPath.c_str());
    s.statusBroken = true;
    return TSI_RC_STATUS_FILE;
}

}  // namespace rapiexec

const char* rapiIdName(unsigned id) {
    static const char* const names[] = {
        "DUMMY",        "QRXAttach",        "QRXDetach",     "QRXCreate",      "QRXKeyRead",      "QRXKeyNext",
        "QRXFirstEntry", "QRXLastEntry",    "QRXNextEntry",  "QRXPreviousEntry", "QRXReadField",  "QRXWriteField",
        "QRXAdd",       "QRXRouteAdd",      "QRXPut",        "QRXRoutePut",    "QRXClear",        "QRXDelete",
        "QRXFree",      "QRXTrace",         "QRXWriteTrace", "QRXQueryQueue",  "QRXWhereIs",      "QRXOpenSem",
        "QRXOpenSem",   "QRXOpenSem",       "QRXOpenSem",    "QRXOpenSem",     "QRXOpenSem",      "QRXOpenSem",
        "QRXOpenSem",   "QRXOpenSem",       "QRXWaitSemList", "QRXCreateSem",  "QRXSetSem",       "QRXCloseSem",
        "QRXClearSem",  "QRXOpenSem",       "QRXCheck",      "QRXCheckSwiftMsg", "RemoteQRXQueryQueueEx",
    };
    // The table has 41 names: id 40 gives the last one, 41 gives "". The result is never null, so
    // onDeliver can print it before it has checked the id.
    return id < sizeof names / sizeof names[0] ? names[id] : "";
}

void TsiExecute(TsiRecord* record, FILE* log, int traceLevel) {
    using namespace rapiexec;
    TsiState& s = state();
    s.record = record;
    s.data = record->dataArea;
    s.log = log;
    s.trace = traceLevel;
    record->result = 0;
    // A DISCONNECT is handled before the data area is read, so it needs no valid record there.
    if (record->recordType == TSI_DISCONNECT) return onDisconnect();
    // The length arrives high byte first whatever the partner's kind: 01 2C is 300. It is cut to
    // the buffer size and stored back in the server's order. Any type other than CONNECT and
    // DISCONNECT is treated as DELIVER.
    s.length = static_cast<uint16_t>((s.data[0] << 8) | s.data[1]);
    if (s.length > RAPI_BUFFER_SIZE) s.length = RAPI_BUFFER_SIZE;
    std::memcpy(s.data, &s.length, sizeof s.length);
    if (record->recordType == TSI_CONNECT) return onConnect();
    onDeliver();
}
