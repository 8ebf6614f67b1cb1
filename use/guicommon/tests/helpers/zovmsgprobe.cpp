// A GUI program that compiles both forms of the message functions and calls
// them as its arguments say, one call per word group, at the start of its task
// window; then it ends. What the helpers hand to the help binding and to the
// trace writer goes into the kit's transcript:
//   popup K N [INSERT]   FnPopupMsg       popup2 K N   FnPopupMsg2
//   post K N [INSERT]    FnPostCatMsg     get N [INSERT]  FnGetMessage
//   getcat N             FnGetCatMsg      log N [INSERT]  FnLogMessage
//   plog N               FnPLogMessage    catlog N [INSERT]  FnLogCatMsg
//   opentwice            FnOpenMessageCatalogs twice
// ZOV_PROBE_TRACE_RC makes every trace write give that result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guicommon/catmsg.h"
#include "guicommon/tpzcbgui.h"
#include "guikit/guikit.h"
#include "ufmclnt/ufmlog.h"

// The help binding's message buffer and the trace writer, seen by the probe.
void qrx_SetMessageBuffer(const char* text) {
    gk_transcript("message buffer %zu \"%s\"", std::strlen(text), text);
}

unsigned short QRXProgTrace(const char* component, int level, const char* module, const char* function,
                            const char* calledFunction, int rc, int reason, const char* file, int line,
                            const char* text) {
    (void)calledFunction;
    (void)line;
    gk_transcript("trace component=[%s] level=%d module=%s function=%s source=%s rc=%d reason=%d text=\"%s\"",
                  component, level, module, function, file, rc, reason, text);
    const char* rcText = std::getenv("ZOV_PROBE_TRACE_RC");
    return static_cast<unsigned short>(rcText != nullptr ? std::atoi(rcText) : 0);
}

namespace {

int gArgc = 0;
char** gArgv = nullptr;

void* insertAt(int at) { return at < gArgc ? gArgv[at] : nullptr; }

void run() {
    static char logged[] = "the last text of the UFM client";
    pLoggingBuf = logged;
    FnCatMsgSource = "zovmsgprobe";
    if (FnOpenCatalogs() != 0) gk_transcript("FnOpenCatalogs failed");
    for (int i = 1; i < gArgc && !gk_app_ending();) {
        const std::string verb = gArgv[i];
        auto num = [&](int at) { return at < gArgc ? std::atoi(gArgv[at]) : 0; };
        char text[TPZ_MSG_TEXT_SIZE] = {};
        if (verb == "popup" || verb == "popup2" || verb == "post") {
            const int kind = num(i + 1), number = num(i + 2);
            void* insert = verb == "popup2" ? nullptr : insertAt(i + 3);
            if (verb == "popup") FnPopupMsg(kind, number, insert);
            else if (verb == "popup2") FnPopupMsg2(kind, number, insert);
            else FnPostCatMsg(kind, number, insert);
            i += verb == "popup2" ? 3 : 4;
        } else if (verb == "get" || verb == "getcat") {
            if (verb == "get") FnGetMessage(num(i + 1), text, insertAt(i + 2));
            else FnGetCatMsg(num(i + 1), text, insertAt(i + 2));
            gk_transcript("got %zu \"%s\"", std::strlen(text), text);
            i += 3;
        } else if (verb == "log" || verb == "plog") {
            char module[] = "probemod", function[] = "probefn";
            const short rc = verb == "log" ? FnLogMessage(num(i + 1), 1, module, function, 12, 7, insertAt(i + 2))
                                           : FnPLogMessage(num(i + 1), 1, module, function, 12, 7, insertAt(i + 2));
            gk_transcript("log result %d", rc);
            i += 3;
        } else if (verb == "catlog") {
            const short rc = FnLogCatMsg(num(i + 1), 1, "probemod", "probefn", 12, 7, insertAt(i + 2));
            gk_transcript("catlog result %d", rc);
            i += 3;
        } else if (verb == "opentwice") {
            const short a = FnOpenMessageCatalogs(nullptr), b = FnOpenMessageCatalogs(nullptr);
            gk_transcript("open %d %d", a, b);
            ++i;
        } else {
            gk_transcript("unknown word %s", verb.c_str());
            ++i;
        }
    }
    if (!gk_app_ending()) gk_app_destroy();
}

long taskHandler(GkWin, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) run();
    if (ev->type == GK_E_DESTROY) {
        gk_transcript("destroy handler");
        FnCloseCatalogs();
        FnCloseMessageCatalogs();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    gArgc = argc;
    gArgv = argv;
    GkAppConfig config;
    config.baseName = "zovmsgprobe";
    config.appName = config.taskTitle = "Message probe";
    config.resources = gk_program_resources;
    config.ownArguments = true;
    return gk_app_create(argc, argv, &config, taskHandler, 0);
}
