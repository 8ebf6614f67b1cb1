// Test helper: runs calls of the message processing interface in a process of
// its own, one per argument, and prints one line per call.
//   drop            as root: continue as user 65534 with the group zibolsys
//   open            QRXDOpen
//   load | clean | isloaded | create | storage
//   check CAP TEXT  QrxMPIfCheckMessage with an answer area of CAP bytes ("\r"
//                   and "\n" in TEXT are CR and LF)
//   handle N ID     N calls of HandlePipe with format id ID on a sample MT103
// Lines: "<call> rc=<n> ...", texts with CR and LF written as \r and \n.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "mpfrmttr/fmtpipe.h"
#include "mpfrmttr/mpapi.h"
#include "qmanager/qmgtbuf.h"

namespace {

// Keeps each result on one output line. A backslash in the text is not doubled, so a real CR and
// the two characters \r print alike.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string unescaped(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only \r and \n are converted; another pair, or a backslash at the very end, is kept as
        // it stands. The bound on i + 1 covers that last case, and the extra ++i skips the letter
        // already used.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'r' || s[i + 1] == 'n')) {
            out += s[i + 1] == 'r' ? '\r' : '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The field check in handle() looks for REF-PROBE from field 20 of this sample, so the two must
// change together.
const char kSample[] =
    "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF-PROBE\r\n:23B:CRED\r\n"
    ":32A:261217EUR100,\r\n:50K:JOHN\r\n:59:JANE\r\n:71A:SHA\r\n-}";

// Builds a whole queue buffer, then copies only the slice of QMGTQBUF_SIZE bytes at
// QMGTQBUF_OFFSET into the request. The static buffer is cleared on each call, so nothing carries
// over between requests.
void fillRequest(FmtRequest* request, int32_t formatId) {
    static QMGTBUF buffer;
    std::memset(&buffer, 0, sizeof buffer);
    std::strcpy(buffer.queue, "PRTQ");
    std::strcpy(buffer.createtime, "2026-12-17-10.00.00.000000");
    std::strcpy(buffer.mrn, "MRN0000000000001");
    buffer.netw = 1;
    buffer.length = static_cast<uint16_t>(std::strlen(kSample));
    std::memcpy(buffer.text, kSample, buffer.length);
    std::memset(request, 0, sizeof *request);
    // HandlePipe reads the answer by this type, so the process id keeps the answers of probes
    // running side by side apart. The output prints type and pid together for comparison.
    request->type = static_cast<int32_t>(getpid());
    request->formatId = formatId;
    std::memcpy(request->message, reinterpret_cast<const char*>(&buffer) + QMGTQBUF_OFFSET, QMGTQBUF_SIZE);
}

void handle(int count, int32_t formatId) {
    static FmtRequest request;
    static FmtAnswer answer;
    for (int i = 0; i < count; ++i) {
        fillRequest(&request, formatId);
        // The 0x55 pattern wipes the previous round's answer, so old text cannot pass for a new
        // one.
        std::memset(&answer, 0x55, sizeof answer);
        long rc = HandlePipe(&request, &answer);
        // After a failed call the area may hold no zero at all, hence the bounded length.
        const std::string text(answer.text, strnlen(answer.text, sizeof answer.text));
        // HandlePipe returns either a pipe error or the result from the answer. Only these two
        // values count as a received answer; for others the answer's fields print as 0 or -1.
        const bool ok = rc == 0 || rc == FMT_RESULT_FAILED;
        // The last three flags search the answer text. The truncation notice is 19 characters with
        // its CR and LF, and the size test comes first because size() - 19 would wrap on a shorter
        // text.
        std::printf("handle i=%d rc=%ld type=%d pid=%d result=%d id=%d length=%d n=%d textlen=%zu queue=%d field=%d "
                    "truncated=%d\n",
                    i, rc, ok ? answer.type : 0, static_cast<int>(getpid()), ok ? answer.result : -1,
                    ok ? answer.formatId : -1, ok ? answer.length : -1, ok ? answer.textLength : -1,
                    ok ? text.size() : 0, text.find("Queue: PRTQ") != std::string::npos,
                    text.find(":20: Transaction Reference Number\r\n        REF-PROBE") != std::string::npos,
                    text.size() >= 19 && text.compare(text.size() - 19, 19, "\r\nMessage truncated") == 0);
        std::fflush(stdout);
    }
}

void drop() {
    // Without root the identity cannot be switched, so the process keeps its user and reports
    // success.
    if (geteuid() != 0) {
        std::printf("drop rc=0 uid=%d\n", static_cast<int>(geteuid()));
        return;
    }
    struct group* g = getgrnam("zibolsys");
    gid_t gid = g ? g->gr_gid : 65534;
    // The order matters: the groups must be set while the process is still root, since setuid
    // gives up that right for good. The chain stops at the first failure, and the printed uid
    // shows where it ended.
    int rc = setgroups(1, &gid) == 0 && setgid(gid) == 0 && setuid(65534) == 0 ? 0 : 1;
    std::printf("drop rc=%d uid=%d\n", rc, static_cast<int>(geteuid()));
}

}  // namespace

int main(int argc, char** argv) {
    // All calls share one process and run from left to right, so a loaded library or a dropped
    // identity stays in effect for the arguments that follow.
    for (int i = 1; i < argc; ++i) {
        const std::string call = argv[i];
        if (call == "drop") {
            drop();
        } else if (call == "open") {
            std::printf("open rc=%d reason=%d\n", QRXDOpen(), qrxdapi_reason);
        } else if (call == "load") {
            std::printf("load rc=%d\n", QRX_MP_LoadDLL());
        } else if (call == "clean") {
            QRX_MP_CleanUp();
            std::printf("clean rc=0\n");
        } else if (call == "isloaded") {
            std::printf("isloaded rc=%d\n", QRX_MP_IsLoaded());
        } else if (call == "create") {
            std::printf("create rc=%d\n", QrxCreateMPApi("probe"));
        } else if (call == "storage") {
            char error[200] = "";
            void* s = QrxMPGetStorage(error, sizeof error);
            std::printf("storage rc=%d error=%s\n", s ? 0 : 1, error);
        } else if (call == "check" && i + 2 < argc) {
            // The increments consume the two operands. With fewer than two left the condition
            // fails, and "check" is reported as unknown.
            const int32_t capacity = std::atoi(argv[++i]);
            const std::string text = unescaped(argv[++i]);
            // At least one byte is allocated so that the area exists even for capacity 0, while
            // the call still receives the capacity as given. The fill byte reveals whether a zero
            // was really written behind the text.
            std::string answer(capacity > 0 ? capacity : 1, '\x55');
            int32_t length = capacity;
            int16_t kind = -1;
            uint16_t rc = QrxMPIfCheckMessage("mp_probe", text.c_str(), answer.data(), &length, &kind);
            // The reported length may exceed the area, so it is capped before reading. With
            // capacity 10 and length 4, zero=1 means that answer[4] is zero; a length of 10 leaves
            // no byte to test and prints zero=0.
            const int32_t shown = length < capacity ? length : capacity;
            std::string a = rc == 0 && shown > 0 ? answer.substr(0, shown) : "";
            std::printf("check rc=%d kind=%d length=%d zero=%d answer=%s\n", rc, kind, length,
                        shown < capacity && answer[shown] == '\0', escaped(a).c_str());
        } else if (call == "handle" && i + 2 < argc) {
            const int count = std::atoi(argv[i + 1]);
            const int id = std::atoi(argv[i + 2]);
            i += 2;
            handle(count, id);
        } else {
            std::printf("unknown rc=1 %s\n", call.c_str());
        }
        // Flushed after each call, so finished lines are already out if a later call blocks or
        // ends the process.
        std::fflush(stdout);
    }
    // The exit code is 0 even after failed or unknown calls; results are in the lines, and this
    // last one shows that the run reached its end.
    std::printf("done\n");
    return 0;
}
