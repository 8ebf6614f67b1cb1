// GL, PrtToScreen and the operator text of the daemon API. Every text is
// formatted bounded by its buffer: the inserts are names, paths and reply texts
// from outside and must not run past it.
#include "daemnapi/apierror.h"
#include "daemnapi/msgtext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "daemnapi/protocol.h"
#include "osfacet/msgcat.h"

char* MessageCatalog = nullptr;
int qrxdapi_reason = 0;
// Holds the text of the latest QRXDSetErrorMessage call. Unlike GL's buffer it is shared by all
// threads of the process.
char ucaQRXDErrorMessage[120] = "";

// catalogueText is handed a bare pointer and no size, so this check is what lets GL pass its own
// buffer there. Making the GL buffer smaller than a catalogue text stops the build here.
static_assert(QRXD_GL_BUFFER_SIZE >= QRX_MSG_BUFFER_SIZE,
              "GL's buffer must hold every catalogue text");

namespace {

// One buffer per thread: the daemon service formats log lines in several threads.
thread_local char glBuffer[QRXD_GL_BUFFER_SIZE];

std::once_flag catalogueOpened;

// Fills target (QRX_MSG_BUFFER_SIZE bytes) with the catalogue text of number.
void catalogueText(char* target, unsigned int number, va_list inserts) {
    // The catalogue is opened when the first text is needed. Threads that arrive meanwhile wait
    // until the open is done, and a failed open is not tried again here.
    std::call_once(catalogueOpened, [] { QRXOpenMessageCat("msgcatmain.dll", &MessageCatalog); });
    if (MessageCatalog)
        QRXGetMessageArg(MessageCatalog, target, static_cast<unsigned short>(number), inserts);
}

}  // namespace

// The result points into the calling thread's buffer, so the next GL call on that thread
// overwrites it: print or copy it first, and do not use two GL results in one expression. The
// caller must not free it.
char* GL(unsigned int number, ...) {
    va_list args;
    va_start(args, number);
    // Only the low 16 bits of the number count, so 65536 lands here just as 0 does. Number 0 means
    // the first insert is itself a printf format: GL(0, "%s=%d", "a", 5) gives "a=5". Text beyond
    // the buffer is cut off.
    if (static_cast<unsigned short>(number) == 0) {
        const char* format = va_arg(args, const char*);
        if (format)
            vsnprintf(glBuffer, sizeof glBuffer, format, args);
        else
            glBuffer[0] = '\0';
    } else {
        catalogueText(glBuffer, number, args);
    }
    va_end(args);
    return glBuffer;
}

void PrtToScreen(const char* text) {
    // The text is an argument and not the format, so a percent sign in a path or reply text is
    // printed as it is. The line end is added here.
    printf("%s\n", text ? text : "");
    // When stdout is a pipe or a file, the line would otherwise wait in the buffer and be lost if
    // the process died.
    fflush(stdout);
}

void QRXDSetErrorMessage(unsigned int number, ...) {
    // Starts empty because catalogueText leaves its target untouched when no catalogue is open;
    // the error message then becomes empty instead of undefined bytes.
    char text[QRX_MSG_BUFFER_SIZE] = "";
    va_list args;
    va_start(args, number);
    catalogueText(text, number, args);
    va_end(args);
    // The catalogue text may be longer than the 120-byte message: of 200 characters the first 119
    // remain, followed by the terminator.
    snprintf(ucaQRXDErrorMessage, sizeof ucaQRXDErrorMessage, "%s", text);
}

// Returns string literals, which stay valid for the whole run and need no copy, unlike GL's
// result.
const char* QRXDReasonText(int reason) {
    switch (reason) {
        case 0: return "no reason was given (see the daemon log)";
        case QRXD_RS_NO_DAEMON: return "the daemon of the instance is not running (no daemon queue)";
        case QRXD_RS_SEND_FAILED: return "the daemon's command queue refused the request";
        case QRXD_RS_NO_MEMORY: return "no memory for the request";
        case QRXD_RS_BAD_QUERY: return "the query number is not one of 1 to 18";
        case QRXD_RS_NOT_SIGNED_ON: return "the process has not signed on to the daemon";
        case QRXD_RS_NO_IPC_DIR: return "QRXD_IPC_DIR is not set";
        case QRXD_RS_BAD_ARGUMENT: return "a name or argument is too long or missing";
        case QRXD_RS_BAD_VALUE_ID: return "the value number is not one of 12 to 14";
        case QRXD_RS_NOT_OPENED: return "the daemon API is not open (the daemon could not be reached)";
        case QRXD_RS_TIMEOUT: return "the daemon did not answer in time";
        case QRXD_RS_ACCESS_DENIED: return "access to the daemon's objects was denied";
        case QRXD_RS_ALIAS_TOO_LONG: return "the alias is too long";
        case QRXD_RS_APPENDIX_TOO_LONG: return "the name appendix is too long";
        case QRXD_RS_QUEUE_NAME_TOO_LONG: return "the queue name is too long";
        case QRXD_RS_NAME_TOO_LONG: return "the name is too long";
        case QRXD_RS_ARGS_TOO_LONG: return "the arguments are too long";
        case QRXD_RC_NOT_RECORDED: return "the daemon could not record the signing-on process";
        case QRXD_RC_START_SHUTDOWN: return "the start ended in a shutdown";
        case QRXD_RC_TAKEN_OVER: return "a later start, stop or force request took over";
        case QRXD_RC_NO_PROCESS: return "no process of that name is defined or running";
        case QRXD_RC_NOT_RUNNING: return "the process is not in the daemon's running list";
        case QRXD_RC_NO_ALIAS: return "the alias is not defined";
        case QRXD_RC_INSTANCE_LIMIT: return "the process runs as often as its definition allows";
        case QRXD_RC_WRONG_STATE: return "the daemon does not take the request in its present state";
        case QRXD_RC_NOT_ACCEPTED: return "the daemon does not accept the request (the system is not in a state for it)";
        case QRXD_RC_NEEDS_PROCESS: return "a process that it needs is not running";
        case QRXD_RC_EXCLUDED: return "a process that excludes it is running";
        case QRXD_RC_NAME_REGISTERED: return "the object name is registered to a living process";
        case QRXD_RC_HELD_OFF: return "a running process holds the request off";
        case QRXD_RC_NO_FLAG: return "no such flag is set";
        case QRXD_RC_OTHER_NAME: return "the process id belongs to a process of another name";
        case QRXD_RC_START_FAILED: return "the process could not be started";
        default: break;
    }
    // Reached only by numbers without a case of their own, so a named reason inside this range
    // keeps its own text. Both bounds are exclusive: the bare queue error carries no added reason
    // and gets the shorter text below.
    if (reason > QRXD_RS_QUEUE_ERROR && reason < QRXD_RS_ALIAS_TOO_LONG)
        return "the daemon's queue failed (the queue's reason added to 950)";
    if (reason == QRXD_RS_QUEUE_ERROR) return "the daemon's queue failed";
    return "unknown reason";
}
