// fmtprocs: the format process of an instance. It loads the rule tables of
// the message processing library once into the working storage and formats
// messages for its clients: requests arrive on "FMSGINPUT", each answered on
// "FMSGOUTPUT" with the requester's process id as type, one after another.
//
// The end steps run once, from the main thread or from the handler of the
// signals 11, 15 and 3 (which runs on the signal reader thread). The main
// thread holds workLock except while it waits for a request, so the handler
// never tears down what a request in progress uses; a handler that finds the
// main thread waiting wakes it with a record of its own first, so that no pipe
// is closed under a reader.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "mpfrmttr/fmtpipe.h"
#include "mpfrmttr/mpapi.h"
#include "msgpipes/msgpipes.h"
#include "osfacet/msgcat.h"
#include "osfacet/signals.h"
#include "profilib/environ.h"
#include "ufmsrvr/syspwd.h"

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kProgram[] = "fmtprocs";
enum : int { MSG_NO_MEMORY = 4002, MSG_STARTED = 4304, MSG_ENDED = 4305 };
enum : int { ACTION_START = 68, ACTION_END = 69 };
// How long a full answer pipe is tried again before the process gives up: the
// pipes hold 64 KB, so a long answer waits until its predecessor is read.
constexpr auto kFullPipeRetry = std::chrono::seconds(30);
constexpr auto kFullPipePause = std::chrono::milliseconds(20);
// How long the signal handler waits for the main thread to leave its read.
constexpr auto kWakeWait = std::chrono::seconds(5);

#define FMT_TRACE(rc, function, ...)                                                                             \
    QRXLog(kComponent, (rc), 0, nullptr, 0, QRX_LOG_TRACE, 1, kProgram, (function), "", __FILE__, __LINE__, \
           __VA_ARGS__)
#define FMT_DIAG(rc, function, ...)                                                                              \
    QRXLog(kComponent, (rc), 0, nullptr, 0, QRX_LOG_DIAG, 1, kProgram, (function), "", __FILE__, __LINE__, \
           __VA_ARGS__)

struct FormatProcess {
    void* input = nullptr;
    void* output = nullptr;
    std::atomic<bool> pipesOpen{false};
    FmtRequest* request = nullptr;
    FmtAnswer* answer = nullptr;
    char* work = nullptr;  // the message part, zero-padded to the size of a format output
    QrxFormatFunction functions[QRX_MP_FUNCTIONS] = {};
    int32_t ids[QRX_MP_FUNCTIONS] = {};
    char names[QRX_MP_FUNCTIONS][QRX_MP_FUNCTION_NAME_SIZE] = {};
    char user[16] = "";
    std::atomic<bool> stop{false};
    std::atomic<bool> signalled{false};
    std::atomic<bool> inRead{false};
    std::mutex workLock;
    std::mutex endLock;
    bool ended = false;
};

FormatProcess fp;

[[noreturn]] void parkForever() {
    for (;;) pause();
}

// A program trace entry of a catalogue message and the user-log record of the
// same text: 0, or the result of userlog.
int traceAndUserLog(int number, int action) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage("msgcatplug", text, number, kProgram);
    FMT_TRACE(0, "main", "%s", text);
    return userlog(action, kProgram, kProgram, fp.user, text);
}

// The end steps; true when this call ran them (they run once), with the
// sign-off's result in *result. closePipes false leaves the pipe objects to the
// end of the process (a reader may still be inside them).
bool endSteps(int* result, bool closePipes = true) {
    std::lock_guard<std::mutex> g(fp.endLock);
    if (fp.ended) return false;
    fp.ended = true;
    QRXFuncTrace ft(kComponent, "endSteps", __FILE__, __LINE__);
    if (fp.pipesOpen && closePipes) {
        if (close_msg_pipe(&fp.input) != 0) FMT_TRACE(8, "endSteps", "ERROR: function call to close_msg_pipe (receive)");
        if (close_msg_pipe(&fp.output) != 0) FMT_TRACE(8, "endSteps", "ERROR: function call to close_msg_pipe (send)");
        fp.pipesOpen = false;
    }
    QrxDestroyMPApi();
    QrxMPDestroyStorage();
    std::free(fp.answer);
    fp.answer = nullptr;
    unsigned short rc = QRXDSignoff();
    if (rc != 0) FMT_DIAG(rc, "endSteps", "%s", ucaQRXDErrorMessage);
    *result = rc;
    return true;
}

// The end of a start that failed or of the serving loop, on the main thread.
int finish() {
    int result = 0;
    if (!endSteps(&result)) parkForever();  // the signal handler ends the process
    return result;
}

void onSignal(int number) {
    fp.stop = true;
    fp.signalled = true;
    if (number == 11)
        FMT_TRACE(8, "onSignal", "Error: segmentation violation signal received \n      Process terminates");
    else
        FMT_TRACE(0, "onSignal", "Info: kill or quit signal received\n Process terminates");
    // A main thread waiting for a request is woken by a record of this process.
    if (fp.inRead && fp.pipesOpen) {
        FmtRequest wake{};
        wake.type = static_cast<int32_t>(getpid());
        wake.length = FMT_SHUTDOWN_LENGTH;
        wake.formatId = FMT_ID_SHUTDOWN;
        write_msg_pipe(reinterpret_cast<Mesg*>(&wake), &fp.input);
    }
    const auto until = std::chrono::steady_clock::now() + kWakeWait;
    while (fp.inRead && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> work(fp.workLock);
    int result = 0;
    if (!endSteps(&result, !fp.inRead)) return;  // the main thread ends the process
    std::exit(result);
}

// Writes the answer, trying a full pipe again for a bounded time: 0 or the
// pipe's code.
long writeAnswer() {
    const auto until = std::chrono::steady_clock::now() + kFullPipeRetry;
    while (true) {
        long rc = write_msg_pipe(reinterpret_cast<Mesg*>(fp.answer), &fp.output);
        if (rc == 0) return 0;
        const bool full = pipelib_reason == MSGQ_RC_FULL || pipelib_reason == MSGQ_RC_NO_SPACE;
        if (!full || fp.stop || std::chrono::steady_clock::now() >= until) return rc;
        std::this_thread::sleep_for(kFullPipePause);
    }
}

// One request: the answer is written, or the stop mark is set.
void serveOne() {
    const FmtRequest& q = *fp.request;
    if (q.formatId == FMT_ID_SHUTDOWN) {
        fp.stop = true;
        QRXLog(kComponent, 0, 0, nullptr, 0, QRX_LOG_TRACE, 1, kProgram, "main", "", __FILE__, __LINE__,
               "Info: SHUTDOWN indication received; terminate");
        return;
    }
    FmtAnswer& a = *fp.answer;
    std::memset(&a, 0, sizeof a);
    a.type = q.type;
    a.formatId = q.formatId;
    // Only the ids of the table's functions run; any other id is answered as
    // a failed formatting with an empty text.
    const bool known = (q.formatId == FMT_ID_TEXT || q.formatId == FMT_ID_FORMATTED) &&
                       fp.functions[q.formatId] != nullptr;
    if (known) {
        std::memset(fp.work, 0, QRX_MP_OUTPUT_SIZE);
        std::memcpy(fp.work, q.message, sizeof q.message);
        a.result = fp.functions[q.formatId](fp.work, a.text);
        a.text[FMT_TEXT_MAX] = '\0';
    } else {
        FMT_TRACE(FMT_RESULT_FAILED, "main", "ERROR: format id %d names no format function", static_cast<int>(q.formatId));
        a.result = FMT_RESULT_FAILED;
    }
    a.textLength = static_cast<int32_t>(strnlen(a.text, FMT_TEXT_MAX));
    a.length = FMT_ANSWER_FIXED + a.textLength;
    if (writeAnswer() != 0) {
        fp.stop = true;
        FMT_TRACE(8, "main", "ERROR: write_msg_pipe()");
    }
}

// Serves until the stop mark is set; holds workLock except while it reads.
void serve(std::unique_lock<std::mutex>& work) {
    while (!fp.stop) {
        std::memset(fp.request, 0, sizeof *fp.request);
        fp.request->length = FMT_REQUEST_CAPACITY;
        fp.inRead = true;
        work.unlock();
        long rc = fp.stop ? 0 : read_msg_pipe(reinterpret_cast<Mesg*>(fp.request), &fp.input, QRXD_READ_WAIT,
                                               QRXD_READ_ANY_TYPE);
        fp.inRead = false;
        work.lock();
        if (fp.signalled) {
            work.unlock();
            parkForever();  // the handler runs the end steps
        }
        if (rc != 0) {
            fp.stop = true;
            FMT_TRACE(rc, "main", "ERROR: function call to read_msg_pipe");
            break;
        }
        serveOne();
    }
}

// The steps that report ready to the daemon before the end steps.
int readyAndFinish() {
    QRXDSendReady();
    return finish();
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: fmtprocs\n"
        "The format process of the instance, started by the daemon. It loads the rule tables\n"
        "of the message processing library (GXT_DIR/TABLES) and formats messages for the\n"
        "requests of the pipe FMSGINPUT, answering on FMSGOUTPUT; fmtstopr ends it.\n"
        "It takes no arguments: any is refused with exit code 2, and nothing is started.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("fmtprocs", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    QRXFuncTrace ft(kComponent, "main", __FILE__, __LINE__);
    char* userBuffer = fp.user;
    long pid = 0;
    get_userlogin_name(&userBuffer, &pid);

    std::unique_lock<std::mutex> work(fp.workLock);
    unsigned short rc = QRXDOpen();
    if (rc == 0) rc = QRXDSignon(kProgram);
    if (rc != 0) {
        FMT_DIAG(rc, "main", "%s", ucaQRXDErrorMessage);
        CmdSayDaemonFailure(kProgram);
        return readyAndFinish();
    }
    for (int number : {11, 15, 3}) {
        if (!localSignals || localSignals->signal(number, onSignal) != 0) {
            FMT_TRACE(8, "main", "ERROR: cannot register signal handler");
            return finish();
        }
    }
    QrxRedirectStdout(nullptr);

    if (QrxMPAllocateStorage() != 0) {
        FMT_TRACE(8, "main", "Error: QrxMPAllocateStorage() failed");
        return finish();
    }
    if (QrxCreateMPApi(fp.user) != 0) {
        FMT_TRACE(8, "main", "ERROR: QrxCreateMPApi() MAPI not created");
        return readyAndFinish();
    }
    RetrieveFormatFunctions(fp.functions, fp.ids, fp.names);

    char inName[] = "FMSGINPUT", outName[] = "FMSGOUTPUT";
    if (create_msg_pipe(inName, &fp.input) != 0) {
        close_msg_pipe(&fp.input);
        FMT_TRACE(8, "main", "ERROR: function call to create_msg_pipe (receive)");
        return readyAndFinish();
    }
    if (create_msg_pipe(outName, &fp.output) != 0) {
        close_msg_pipe(&fp.output);
        close_msg_pipe(&fp.input);
        FMT_TRACE(8, "main", "ERROR: function call to create_msg_pipe (send)");
        return readyAndFinish();
    }
    fp.pipesOpen = true;

    fp.request = static_cast<FmtRequest*>(std::calloc(1, sizeof(FmtRequest)));
    fp.answer = static_cast<FmtAnswer*>(std::calloc(1, sizeof(FmtAnswer)));
    fp.work = static_cast<char*>(std::calloc(1, QRX_MP_OUTPUT_SIZE));
    if (!fp.request || !fp.answer || !fp.work) {
        QRXLog(kComponent, 12, 0, "msgcatmain", MSG_NO_MEMORY, QRX_LOG_DIAG, 1, kProgram, "main", "", __FILE__,
               __LINE__, nullptr);
        return readyAndFinish();
    }
    QRXDSendReady();

    if (traceAndUserLog(MSG_STARTED, ACTION_START) != 0) {
        FMT_TRACE(12, "main", "ERROR: function call to userlog()");
        return finish();
    }
    serve(work);
    traceAndUserLog(MSG_ENDED, ACTION_END);
    return finish();
}
