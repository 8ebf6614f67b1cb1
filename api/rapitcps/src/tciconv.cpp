// The conversation of the remote API server over TCP/IP (see tciconv.h). Its log
// (rapiexec/rapilog.h) shows only the instance's variables of the environment, and
// its dumps never show a password.
#include "tciconv.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "osfacet/osutil.h"
#include "rapiexec/rapilog.h"
#include "rapiexit/rapiexit.h"
#include "usrclss/user.h"

#pragma weak QRX4ExitNullExits

namespace {

constexpr const char* kName = "QRXTCI";
constexpr size_t kDumpLimit = 1024;
// Both constants are complete segments: the length 5 with the high byte first, the segment ID 81
// FF, and the function byte, F6 to confirm or F5 to report an error.
const unsigned char kConfirm[5] = {0x00, 0x05, 0x81, 0xFF, 0xF6};
const unsigned char kErrorSegment[5] = {0x00, 0x05, 0x81, 0xFF, 0xF5};
const char kTerminalNote[] = "\nQRXTCI must not be started from a display terminal\n\n";

// Fetches the code and fills c.socketErrorText in the same call, so it has to run before that text
// is logged.
int socketError(TciContext& c) { return static_cast<int>(c.socket.sockError(c.socketErrorText)); }

// The text goes to standard output as it stands, followed by the terminal note; the standard error
// line skips its leading newlines to stay on one line.
void startupMessage(const char* text) {
    std::printf("%s%s", text, kTerminalNote);
    std::fflush(stdout);
    // The line where a caller looks: what failed, and who starts this program.
    std::fprintf(stderr, "rapitcps: %s; it is started by the TCP dispatcher netstrtr for one connection\n",
                 text + std::strspn(text, "\n"));
}

// The dumps of trace level 3, at most 1024 bytes, with the password bytes masked.
void dump(TciContext& c, bool inbound, const unsigned char* data, size_t length) {
    if (c.trace < 3 || !c.log) return;
    // One flag for each byte that can be shown. The loop below stops at kDumpLimit, so masked + at
    // stays inside this array; a larger limit has to enlarge both together.
    bool masked[kDumpLimit] = {};
    if (inbound) {
        // Until firstRecord is set, an inbound record is taken as the one with the security
        // fields, and its password field is hidden. Later only an attach record has bytes to hide,
        // the eight at offsets 51 to 58. The length test comes first so that the id is looked up
        // only when its two bytes were received.
        if (!c.firstRecord) {
            for (size_t i = RAPI_OFF_PASSWORD; i < RAPI_OFF_PASSWORD + RAPI_SECURITY_FIELD; ++i) masked[i] = true;
        } else if (length > RAPI_OFF_APIID + 1 && RapiRecordId(c.kind, data) == RAPI_ATTACH) {
            for (size_t i = 51; i < 59; ++i) masked[i] = true;
        }
    }
    const char* way = inbound ? "Inbound" : "Outbound";
    RapiLogf(c, inbound ? "\n%s_trc %s data begin -----------------------------------------------*"
                        : "%s_trc %s data begin ----------------------------------------------*",
             kName, way);
    // A record of 1500 bytes shows its first 1024 in 64 lines of 16 and ends with the truncation
    // line instead of the end line.
    const size_t shown = length < kDumpLimit ? length : kDumpLimit;
    for (size_t at = 0; at < shown; at += 16) {
        size_t n = shown - at < 16 ? shown - at : 16;
        RapiLogf(c, "\n%s_trc %6.6X  %s", kName, static_cast<unsigned>(at),
                 TciDumpLine(data + at, n, masked + at).c_str());
    }
    if (length > kDumpLimit)
        RapiLogf(c, "\n%s_trc %s data trace truncated after 1024 bytes ---------------------*\n", kName, way);
    else
        RapiLogf(c, "\n%s_trc %s data end -------------------------------------------------*\n", kName, way);
}

// Reads one segment: the next state (1 data, 2 confirmation, 3 invitation, 5
// end); false when reading failed.
bool Tci_rds_ctlseg(TciContext& c, const unsigned char head[2]) {
    RapiStep step(c, "Tci_rds_ctlseg");
    unsigned char rest[3];
    // The caller has already taken the two length bytes, so three of the five remain: two of
    // segment ID and one of function.
    if (c.socket.sockReceive(reinterpret_cast<char*>(rest), 3, 0) != 3) {
        RapiLogf(c, "\n%s_Rds_CrtlSeg Incomplete control segment received\n", kName);
        RapiSetError(c, 8, socketError(c), 3, __LINE__, "Tci_rds_ctlseg");
        c.state = TCI_DEALLOCATE;
        step.done(1);
        return false;
    }
    // The ID is put together low byte first for the log, so the segment 00 05 81 FF F1 appears as
    // 0005 FF81 F1.
    RapiLogf(c, "\n%s_Rds_ctlseg Control segment received is %4.4X %4.4X %2.2X\n", kName, (head[0] << 8) | head[1],
             rest[0] | (rest[1] << 8), rest[2]);
    // A wrong ID is only logged; the function byte alone decides what happens next.
    if (rest[0] != 0x81 || rest[1] != 0xFF)
        RapiLogf(c, "%s_Rds_ctlseg Control segment ID is invalid, %4.4X assumed\n", kName, 0xFF81);
    // F1 ends the conversation, F7 invites this side to send its reply, and F8 asks for a
    // confirmation. Another value sets an error and deallocates, and the false result keeps
    // Fsm_rcv from acting on the state.
    switch (rest[2]) {
    case 0xF1: c.state = TCI_DEALLOCATE; break;
    case 0xF7: c.state = TCI_SEND; break;
    case 0xF8: c.state = TCI_CONFIRM; break;
    default:
        RapiLogf(c, "\n%s_Rds_CrtlSeg Function ID is invalid, %2.2X\n", kName, rest[2]);
        RapiSetError(c, 8, 42, 2, __LINE__, "Tci_rds_ctlseg");
        c.state = TCI_DEALLOCATE;
        step.done(1);
        return false;
    }
    step.done(0);
    return true;
}

// Reads the rest of a data segment into c.buffer behind its length field. The caller guarantees 6
// <= length <= RAPI_BUFFER_SIZE, which keeps length - 2 positive and the read inside the buffer.
bool Tci_rds_txtseg(TciContext& c, unsigned length) {
    RapiStep step(c, "Tci_rds_txtseg");
    // Nothing of an earlier record may be read as a field of this one.
    std::memset(c.buffer, 0, RAPI_BUFFER_SIZE);
    // The length bytes were read separately and the buffer has just been cleared, so they are put
    // back in the order they arrived, high byte first.
    c.buffer[0] = static_cast<unsigned char>(length >> 8);
    c.buffer[1] = static_cast<unsigned char>(length);
    if (c.socket.sockReceive(reinterpret_cast<char*>(c.buffer + 2), length - 2, 0) != static_cast<long>(length - 2)) {
        RapiLogf(c, "\n%s_Rds_txtseg Incomplete data segment received\n", kName);
        RapiSetError(c, 8, socketError(c), 3, __LINE__, "Tci_rds_txtseg");
        c.state = TCI_DEALLOCATE;
        step.done(1);
        return false;
    }
    // The new record has overwritten whatever reply the buffer held, so there is nothing to send
    // until Fsm_had sets the flag again.
    c.replyReady = false;
    c.state = TCI_HAND_OVER;
    dump(c, true, c.buffer, length);
    step.done(0);
    return true;
}

// Reads the two length bytes, high byte first, and picks the reader from the total, which counts
// those two bytes as well: 00 05 is a control segment, 00 2A a data segment of 42 bytes. Each
// false return leaves the state at TCI_DEALLOCATE.
bool Tci_rds(TciContext& c) {
    RapiStep step(c, "Tci_rds");
    unsigned char head[2];
    if (c.socket.sockReceive(reinterpret_cast<char*>(head), 2, c.receiveSeconds) != 2) {
        RapiLogf(c, "\n%s_Rds No data received, terminate normally\n", kName);
        RapiSetError(c, 8, socketError(c), 3, __LINE__, "Tci_rds");
        c.state = TCI_DEALLOCATE;
        step.done(1);
        return false;
    }
    const unsigned length = (head[0] << 8) | head[1];
    bool ok;
    if (length == 5) ok = Tci_rds_ctlseg(c, head);
    else if (length >= 6 && length <= RAPI_BUFFER_SIZE) ok = Tci_rds_txtseg(c, length);
    else {
        RapiLogf(c, "\n%s_Rds Invalid data received: %4.4X\n", kName, length);
        c.state = TCI_DEALLOCATE;
        ok = false;
    }
    step.done(ok ? 0 : 1);
    return ok;
}

// Goes through the function pointer in the context, so a test can supply its own account check,
// and gives each attempt its own step in the log.
int checkOnce(TciContext& c, const char* user, const char* password) {
    RapiStep step(c, "CS_cpuu");
    int outcome = c.checkAccount(c, user, password);
    step.done(outcome);
    return outcome;
}

// Checks the user and password of the first record. On success the state stays TCI_HAND_OVER and
// the record goes on to the executer; the failure branches set TCI_ERROR, so the record is not
// handed over.
void Tci_cvs(TciContext& c) {
    RapiStep step(c, "Tci_cvs");
    char user[RAPI_SECURITY_FIELD + 1] = {};
    char password[RAPI_SECURITY_FIELD + 1] = {};
    unsigned char mask[8];
    // The seed is in bytes 4 to 7, high byte first whatever the partner's kind. Each byte is
    // widened to 32 bits before the shift, so that a high byte of 0x80 or more does not overflow a
    // signed int.
    const int32_t seed = static_cast<int32_t>((uint32_t{c.buffer[4]} << 24) | (uint32_t{c.buffer[5]} << 16) |
                                              (uint32_t{c.buffer[6]} << 8) | c.buffer[7]);
    TciPasswordMask(seed, mask);
    std::memcpy(user, c.buffer + RAPI_OFF_USER, RAPI_SECURITY_FIELD);
    // XOR with the mask gives back the plain password in the local array only; c.buffer keeps the
    // bytes as received. Both arrays are one byte longer than the field and start zeroed, so a
    // full-width value is still terminated.
    for (size_t i = 0; i < RAPI_SECURITY_FIELD; ++i)
        password[i] = static_cast<char>(c.buffer[RAPI_OFF_PASSWORD + i] ^ mask[i]);
    int outcome;
    if (user[0] == 0 || password[0] == 0) {
        RapiSetError(c, 9, 61, 2, __LINE__, "Tci_cvs");
        RapiLogf(c, "%s_cvs Conversation security information is missing\n", kName);
        c.state = TCI_ERROR;
        outcome = -1;
    } else {
        outcome = checkOnce(c, user, password);
        // Only an unknown user gets a second attempt, with user and password both in lower case; a
        // wrong password for a known user is final. The conversion happens in place, so the log
        // lines and clientUserName below show the lower-case name after a retry.
        if (outcome == TCI_USER_NOT_VALID) {
            RapiLogf(c, "%s_cpu Looking for lowercase user in the WIN/NT user data base\n", kName);
            for (char* p = user; *p; ++p)
                if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
            for (char* p = password; *p; ++p)
                if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
            outcome = checkOnce(c, user, password);
        }
        std::snprintf(c.record.clientUserName, sizeof c.record.clientUserName, "%s", user);
        if (outcome == TCI_USER_PASSED) {
            RapiLogf(c, "%s_cvs User %s is authorized to access the API server\n\n", kName, user);
        } else if (outcome == TCI_USER_BAD_PASSWORD) {
            RapiSetError(c, 9, 69, 2, __LINE__, "Tci_cvs");
            RapiLogf(c, "%s_cvs User %s is defined but password is invalid\n\n", kName, user);
            c.state = TCI_ERROR;
        } else {
            RapiSetError(c, 9, 67, 2, __LINE__, "Tci_cvs");
            RapiLogf(c, "%s_cvs Client user %s is not authorized\n", kName, user);
            c.state = TCI_ERROR;
        }
    }
    // The array is not read again, so a plain memset could be dropped by the optimizer;
    // explicit_bzero is not. The line stands after the branches so that each of them passes
    // through it.
    explicit_bzero(password, sizeof password);
    step.done(outcome);
}

void Fsm_rcv(TciContext& c) {
    // Tci_rds has already set TCI_DEALLOCATE, so the conversation ends without an error segment
    // being sent to the partner.
    if (!Tci_rds(c)) {
        RapiLogf(c, "%s_rcv End conversation because of a local problem\n", kName);
        return;
    }
    switch (c.state) {
    case TCI_HAND_OVER:
        // The check runs after the whole record is in the buffer and before the hand-over step,
        // and it may replace the state that this switch has just tested.
        if (!c.firstRecord) Tci_cvs(c);
        break;
    case TCI_CONFIRM: RapiLogf(c, "%s_rcv Transfer confirmation requested by partner TP\n", kName); break;
    case TCI_SEND: RapiLogf(c, "%s_rcv Send invitation received by partner TP\n", kName); break;
    case TCI_DEALLOCATE: RapiLogf(c, "%s_rcv Conversation deallocated by partner TP\n", kName); break;
    default:
        RapiSetError(c, 8, 51, 2, __LINE__, "Fsm_rcv");
        RapiLogf(c, "%s_rcv Invalid set of control indicators\n", kName);
        c.state = TCI_ERROR;
        break;
    }
}

// The reply is not sent here. It waits in c.buffer with replyReady set while the machine goes back
// to receiving, and goes out when the partner sends an invitation, function F7.
void Fsm_had(TciContext& c) {
    if (RapiHandOver(c, "Initial data segment", true)) {
        c.replyReady = true;
        c.state = TCI_RECEIVE;
    } else {
        c.state = TCI_ERROR;
    }
}

void Fsm_cfm(TciContext& c) {
    unsigned char seg[5];
    // sockSend is given a writable char pointer, so the constant segment is copied to a local
    // array first.
    std::memcpy(seg, kConfirm, sizeof seg);
    long n = c.socket.sockSend(reinterpret_cast<char*>(seg), sizeof seg, c.sendSeconds);
    if (n == static_cast<long>(sizeof seg)) {
        RapiLogf(c, "%s_cfm Conversation has been confirmed\n", kName);
        c.state = TCI_RECEIVE;
    } else {
        c.state = TCI_ERROR;
        // A result of 0 is logged as a timeout; the socket's error is then fetched and recorded
        // for a timeout and for other failures alike.
        if (n == 0) RapiLogf(c, "%s_cfm Confirmation error; timeout occured\n", kName);
        int e = socketError(c);
        RapiSetError(c, 50, e, 3, __LINE__, "Fsm_cfm");
        RapiLogf(c, "%s_cfm Confirmation error; rc=%d\n", kName, e);
        RapiLogf(c, "%s_cfm %s\n", kName, c.socketErrorText);
    }
}

// Sends the reply waiting in c.buffer, or the previous one again when the partner repeats its
// invitation. An invitation before any reply exists is an error.
void Fsm_snd(TciContext& c) {
    uint16_t length;
    if (c.replyReady) {
        // The executer leaves the length in host order, while the partner expects the high byte
        // first. On a little-endian machine a 42-byte reply has 2A 00 here and goes out as 00 2A.
        // A length below 6 or beyond the buffer is replaced by the full buffer size.
        std::memcpy(&length, c.buffer, sizeof length);
        if (length < 6 || length > RAPI_BUFFER_SIZE) length = static_cast<uint16_t>(RAPI_BUFFER_SIZE);
        c.buffer[0] = static_cast<unsigned char>(length >> 8);
        c.buffer[1] = static_cast<unsigned char>(length);
        c.sentLength = length;
        // Clearing the flag keeps a repeated invitation out of this branch. The length bytes are
        // already in sending order by then, and reading them again in host order would give a
        // wrong length.
        c.replyReady = false;
    } else if (c.sentLength != 0) {
        // A repeated invitation gets the same reply once more.
        length = c.sentLength;
    } else {
        RapiSetError(c, 8, 51, 2, __LINE__, "Fsm_snd");
        RapiLogf(c, "%s_rcv Invalid set of control indicators\n", kName);
        c.state = TCI_ERROR;
        return;
    }
    RapiLogf(c, "%s_snd Return %d bytes of API response data\n", kName, length);
    dump(c, false, c.buffer, length);
    long n = c.socket.sockSend(reinterpret_cast<char*>(c.buffer), length, c.sendSeconds);
    if (n == length) {
        RapiLogf(c, "%s_snd API response data returned to client\n", kName);
        c.state = TCI_RECEIVE;
    } else {
        if (n == 0) RapiLogf(c, "%s_snd Send data error; timeout occured\n", kName);
        int e = socketError(c);
        RapiSetError(c, 45, e, 3, __LINE__, "Fsm_snd");
        RapiLogf(c, "%s_snd Error occured during send of data; rc=%d\n", kName, e);
        RapiLogf(c, "%s_snd %s\n", kName, c.socketErrorText);
        c.state = TCI_ERROR;
    }
}

// Logs the recorded error and tries to tell the partner. The next state is TCI_DEALLOCATE whether
// or not the segment could be sent, so a broken connection cannot keep the machine in the error
// state.
void Fsm_err(TciContext& c) {
    RapiLogf(c, "\n%s_err Error found, RC = %2.2X , RS = %2.2X\n", kName, c.error.rc, c.error.rs);
    RapiLogf(c, "%s_err Error is %s\n", kName, c.error.text);
    unsigned char seg[5];
    std::memcpy(seg, kErrorSegment, sizeof seg);
    if (c.socket.sockSend(reinterpret_cast<char*>(seg), sizeof seg, c.sendSeconds) == static_cast<long>(sizeof seg)) {
        RapiLogf(c, "%s_err Error control segment has been sent\n", kName);
    } else {
        int e = socketError(c);
        RapiLogf(c, "%s_err Could not send error ctrl seg.; rc=%d\n", kName, e);
        RapiLogf(c, "%s_err %s\n", kName, c.socketErrorText);
    }
    c.state = TCI_DEALLOCATE;
}

void Fsm_dlc(TciContext& c) {
    RapiDisconnect(c, false, "Disconnect from API server is not necessary");
}

// The target needs room for 81 bytes, 80 characters and the terminator. One trailing separator is
// removed, so "/var/log/" becomes "/var/log", but a lone "/" is kept because it names the root.
void copyDirectory(char* target, const char* text) {
    std::snprintf(target, 81, "%s", text);
    size_t n = std::strlen(target);
    if (n > 1 && (target[n - 1] == '\\' || target[n - 1] == '/')) target[n - 1] = 0;
}

// The "T" options: TS=level, TP=directory, TCP=DELAY, TD.
void option(TciContext& c, const char* arg) {
    // An argument that RapiTraceOption accepts is finished here. Of the rest, only those starting
    // with T are looked at, and unknown ones are ignored without a message.
    if (RapiTraceOption(c, arg) || (arg[0] != 'T' && arg[0] != 't')) return;
    const char second = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
    // Allows spaces around the equals sign within one argument, so "TCP = delay" yields "delay";
    // without an equals sign it returns null.
    auto valueOf = [](const char* p) -> const char* {
        while (*p == ' ') ++p;
        if (*p != '=') return nullptr;
        ++p;
        while (*p == ' ') ++p;
        return p;
    };
    if (second == 'C' && arg[2] == 'P') {
        const char* v = valueOf(arg + 3);
        if (v) {
            std::string word;
            for (const char* p = v; *p; ++p) word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
            if (word == "DELAY") c.delay = true;
        }
    } else if (second == 'D') {
        c.wait100 = true;
    }
}

const char* accountErrorName(int e) {
    switch (e) {
    case QRXUUser::NO_SUCH_USER: return "notFound";
    case QRXUUser::ACCESS_DENIED: return "noAccess";
    case QRXUUser::NO_HOME_DIR: return "homeDirEmpty";
    default: return "CurrentUser.error()";
    }
}

}  // namespace

// Looks the user up first and then tests the password on the same object. A missing home directory
// does not count against the user, since the account itself was found.
int CS_cpu(TciContext& c, const char* user, const char* password) {
    QRXUUser account(user);
    if (account.isOk() || account.error() == QRXUUser::NO_HOME_DIR) {
        account.checkPassword(password);
        // isOk() is asked a second time because checkPassword leaves its verdict in the object.
        if (account.isOk()) return TCI_USER_PASSED;
        RapiLogf(c, "\n%s_cpu Password of User %s is invalid; %d\n", kName, user, static_cast<int>(account.error()));
        return TCI_USER_BAD_PASSWORD;
    }
    RapiLogf(c, "\n%s_cpu Error validate user %s; %d\n", kName, user, static_cast<int>(account.error()));
    return TCI_USER_NOT_VALID;
}

// Builds the hex column in groups of four bytes and then the character column, padding both when
// count is below 16 so that the lines align: 32 digits, 8 blanks, 2, 16 and 2 make 60. The bytes
// 41 42 00 with the second masked give "41**00" and "A*.".
std::string TciDumpLine(const unsigned char* bytes, size_t count, const bool* masked) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < 16; ++i) {
        if (i < count && masked[i]) text += "**";
        else if (i < count) {
            text += hex[bytes[i] >> 4];
            text += hex[bytes[i] & 15];
        } else {
            text += "  ";
        }
        if (i % 4 == 3) text += "  ";
    }
    text += "* ";
    for (size_t i = 0; i < 16; ++i) {
        if (i >= count) text += ' ';
        else if (masked[i]) text += '*';
        else text += bytes[i] < 0x20 ? '.' : static_cast<char>(bytes[i]);
    }
    text += " *";
    return text;
}

// The wait for a partner's next segment: 60 s, unless QRX_RAPI_RECEIVE_S in
// the environment sets 1 to 60 seconds (test instances use it to reach the
// silent partner's end without waiting a minute).
unsigned long receiveWait() {
    const char* text = std::getenv("QRX_RAPI_RECEIVE_S");
    if (text == nullptr || *text == '\0') return 60;
    char* end = nullptr;
    const long s = std::strtol(text, &end, 10);
    // The whole text must be a number within the range: "5" gives 5, while "5s", "abc", "0" and
    // "61" all fall back to 60.
    return *end == '\0' && s >= 1 && s <= 60 ? static_cast<unsigned long>(s) : 60;
}

bool TciArguments(TciContext& c, int argc, char** argv) {
    c.argc = argc;
    c.argv = argv;
    c.state = TCI_ENDED;
    c.receiveSeconds = receiveWait();
    // A number as the first argument selects the dispatcher's form; anything else, or no argument,
    // selects the form started by name.
    if (argc >= 2 && RapiIsNumber(argv[1])) {
        // The dispatcher's form: socket handle, IPC directory, options.
        if (argc < 3 || std::strlen(argv[2]) == 0 || std::strlen(argv[2]) > 80 || std::strlen(argv[1]) > 9) {
            RapiSetError(c, 8, argc < 3 ? 10 : 11, 1, __LINE__, "TciArguments");
            startupMessage("\nQRXTCI is started with invalid arguments");
            return false;
        }
        c.handle = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
        std::snprintf(c.ipcDirectory, sizeof c.ipcDirectory, "%s", argv[2]);
        for (int i = 0; i < argc; ++i) option(c, argv[i]);
        return true;
    }
    // The started-by-name form: the IPC directory is the directory of the
    // program name, the connection is standard input.
    std::string self = argc > 0 ? argv[0] : "";
    size_t slash = self.rfind('/');
    std::string dir = slash == std::string::npos ? "" : self.substr(0, slash);
    // The result always starts with a slash: "/srv/x/rapitcps" gives "/srv/x", "bin/rapitcps"
    // gives "/bin", and a bare program name gives "/".
    if (dir.empty() || dir[0] != '/') dir = "/" + dir;
    if (dir.size() > 80) {
        startupMessage("\nQRXTCI is started with invalid arguments");
        return false;
    }
    std::snprintf(c.ipcDirectory, sizeof c.ipcDirectory, "%s", dir.c_str());
    c.handle = 0;
    bool logGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "trace") {
            // Never the shared temporary directory: the instance's log directory.
            c.logDirectory[0] = 0;
            logGiven = true;
        } else if (a.size() > 1 && a.front() == '/' && a.back() == '/') {
            copyDirectory(c.logDirectory, a.c_str());
            logGiven = true;
        } else if (a == "delay") {
            c.delay = true;
        }
    }
    // A log argument sets the full trace level, and the T options are then not read at all; they
    // count only when neither "trace" nor a directory was given.
    if (logGiven) c.trace = 3;
    else
        for (int i = 0; i < argc; ++i) option(c, argv[i]);
    return true;
}

bool TciSetup(TciContext& c) {
    if (c.wait100) sleep(100);
    // The variable is put into the environment before the log is opened and before the sign-on, so
    // that code called later in this process can find the directory there.
    const std::string env = std::string("QRXD_IPC_DIR=") + c.ipcDirectory;
    OSPutenvEq(env.c_str());
    if (c.trace != 0 && RapiOpenLog(c, "TCI"))
        RapiLogf(c, "%s     Conversation start on %s\n", kName, RapiNow().c_str());
    RapiLogf(c, "\n%s_int Put environment '%s'", kName, env.c_str());
    // The symbol is weak: with an exit library that does not define it, its address is null and
    // calling it would crash, so the address is tested first.
    if (&QRX4ExitNullExits != nullptr && QRX4ExitNullExits() == 1) {
        QRXLog("ZUSYS", 4, 0, nullptr, 0, QRX_LOG_DIAG, 0, "qrxtci", "TciSetup", "", __FILE__, __LINE__,
               "The remote API server runs with the null security exits: records are neither encrypted nor "
               "authenticated.");
        RapiLogf(c, "\n%s_int WARNING: null security exits in use, records are neither encrypted nor authenticated\n",
                 kName);
    }
    unsigned short rc = 0;
    if (const char* failed = RapiSignOn(c, "qrxtci", "TciSetup", &rc)) {
        RapiLogf(c, "\n%s_int Setup ZIBOL failed, %s %d\n", kName, failed, rc);
        RapiLogf(c, "\n%s_int %s\n", kName, ucaQRXDErrorMessage);
        startupMessage("\nQRXTCI unable to set up ZIBOL environment");
        return false;
    }

    c.socket.sockSetHandle(c.handle);
    // Each call runs only while the ones before it returned 0, so the first failure reaches the
    // single error branch below with its socket error still the latest.
    long src = c.socket.sockPeerName(c.peerName);
    if (src == 0) src = c.socket.sockPeerAddr(c.peerAddress);
    if (src == 0) src = c.socket.sockLocalName(c.localName);
    if (src == 0) src = c.socket.sockLocalAddr(c.localAddress);
    // TCP_NODELAY is switched on unless the DELAY option was given, so that short segments leave
    // at once.
    if (src == 0) src = static_cast<long>(c.socket.sockOption(QRX_SO_TCP_NODELAY, c.delay ? 0 : 1));
    if (src != 0) {
        int e = socketError(c);
        RapiSetError(c, 8, e, 3, __LINE__, "TciSetup");
        RapiLogf(c, "\n%s_sok Setup socket connection failed %d\n", kName, e);
        RapiLogf(c, "%s_sok %s\n", kName, c.socketErrorText);
        startupMessage("\nQRXTCI is not connected to a partner host system");
        // The sign-on has succeeded by this point, so it is undone before the set-up gives up.
        QRXDSignoff();
        return false;
    }
    c.record.partnerHostName = c.peerName;
    RapiLogf(c, "\n%s     Local host name    is %s\n", kName, c.localName);
    RapiLogf(c, "%s     Local host addr    is %s\n\n", kName, c.localAddress);
    RapiLogf(c, "%s     Partner host name  is %s\n", kName, c.peerName);
    RapiLogf(c, "%s     Partner address    is %s\n\n", kName, c.peerAddress);
    RapiLogEnvironment(c, "     ");
    for (int i = 0; i < c.argc; ++i) RapiLogf(c, "%s     Argument %2d is %s\n", kName, i + 1, c.argv[i]);
    {
        RapiStep step(c, "CS_ccu");
        QRXUUser self;
        if (self.isOk()) RapiLogf(c, "\n%s_ccu User ID  is %s, Name is %s\n", kName, self.id(), self.name());
        else
            RapiLogf(c, "\n%s_ccu error occurred by User ID  %s, rc is %d, '%s'\n", kName, self.id(),
                     static_cast<int>(self.error()), accountErrorName(self.error()));
        step.done(self.isOk() ? 0 : 1);
    }
    if (!RapiTakeBuffer(c, "TciSetup")) return false;
    c.state = TCI_RECEIVE;
    return true;
}

void TciAdopt(TciContext& c, int fd) {
    c.socket.sockSetHandle(static_cast<unsigned>(fd));
    // An existing buffer is kept. The record is then pointed at it, so the executer works on the
    // very bytes that the socket steps read and send.
    if (!c.buffer) c.buffer = static_cast<unsigned char*>(std::calloc(1, RAPI_BUFFER_SIZE));
    c.record.dataArea = c.buffer;
    c.record.partnerHostName = c.peerName;
    c.state = TCI_RECEIVE;
}

void TciConversation(TciContext& c) {
    // By state: receive, hand over, confirm, send, error, deallocate.
    static void (*const steps[6])(TciContext&) = {Fsm_rcv, Fsm_had, Fsm_cfm, Fsm_snd, Fsm_err, Fsm_dlc};
    RapiRunStates(c, steps);
    RapiStep step(c, "Tci_trm");
    if (c.socket.sockClose() != 0) RapiLogf(c, "\n%s_trm sockClose error occurred; rc=%d\n", kName, socketError(c));
    RapiLogf(c, "\n%s_trm Receiving TCP/IP task is about to terminate\n", kName);
    RapiLogf(c, "\n%s     Conversation end   %s\n", kName, RapiNow().c_str());
    step.done(0);
    // The log is closed last, because the socket close and the end lines above still write to it.
    RapiCloseLog(c);
}
