// The start of a program from the main menu: the program is started by name
// as a child process and the menu waits up to ten one-second pauses for its
// sign-on (signal 30, which its daemon sign-on sends) or its end (signal 20).
// The pauses are timer ticks, so that the menu keeps answering; start requests
// that come meanwhile are ignored.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basetool/settingms.h"
#include "fnctrace/fnctrace.h"
#include "menuwndw.h"
#include "osfacet/osutil.h"
#include "osfacet/signals.h"
#include "progparm.h"

namespace {

constexpr int kPauses = 10;
constexpr long kPauseMs = 1000;
constexpr long kStartEnded = 1999;  // last error of a child that ended during the wait
constexpr char kCustomizerCommand[] = "qrxczgui";
constexpr char kCustomizerProgram[] = "custgui";

// The length of a pause: a second, unless QRX_MENUWNDW_PAUSE_MS sets 10 to
// 1000 ms (tests see a start's wait through without waiting out its seconds).
long pauseMs() {
    static const long ms = SettingMs("QRX_MENUWNDW_PAUSE_MS", 10, kPauseMs, kPauseMs);
    return ms;
}

void onSignal30(int) { menu.signalled = true; }

void onChildEnded(int) {
    long sender = localSignals != nullptr ? localSignals->wait() : -1;
    menu.lastEnded = sender;
    if (sender > 0 && sender == menu.childPid) menu.ended = true;
}

// The end of a wait: signal 30 ignored again, the menu free for the next start.
void endWait(long result) {
    if (menu.waitTimer != 0) gk_timer_kill(menu.waitTimer);
    menu.waitTimer = 0;
    localSignals->signal(30, QRX_SIG_IGN);
    menu.busy = false;
    gk_transcript("start wait ended: result %ld after %d pauses", result, menu.pauses);
}

// Starts the command and begins the wait: 0, or 8 with the last error.
long startAndWait(const char* command, const char* arguments) {
    QRXFuncTrace trace("", "startAndWait", __FILE__, __LINE__);
    menu.busy = true;
    menu.signalled = false;
    menu.ended = false;
    menu.pauses = 0;
    if (localSignals->signal(30, onSignal30) != 0) {
        menu.lastError = localSignals->getLastError();
        menu.busy = false;
        return 8;
    }
    long rc = menu.process.start(command, arguments, 0);
    if (rc != 0) {
        menu.childPid = -1;
        menu.lastError = rc;
        localSignals->signal(30, QRX_SIG_IGN);
        menu.busy = false;
        return 8;
    }
    menu.childPid = menu.process.getChildPid();
    if (menu.childPid <= 0) {
        menu.lastError = 0;
        localSignals->signal(30, QRX_SIG_IGN);
        menu.busy = false;
        return 8;
    }
    // A child that ended before its id was known here.
    if (menu.lastEnded == menu.childPid) menu.ended = true;
    menu.waitTimer = gk_timer_create(gk_task_win(), pauseMs());
    if (menu.waitTimer == 0) endWait(0);
    return 0;
}

}  // namespace

bool MenuInstallChildEnded() {
    return localSignals != nullptr && localSignals->signal(QRX_SIG_CHILD_ENDED, onChildEnded) == 0 &&
           localSignals->signal(30, QRX_SIG_IGN) == 0;
}

void MenuWaitTick() {
    ++menu.pauses;
    if (menu.signalled) {
        endWait(menu.ended ? 4 : 0);
    } else if (menu.ended) {
        menu.lastError = kStartEnded;
        endWait(4);
    } else if (menu.pauses >= kPauses) {
        endWait(0);
    }
}

long startPgm(const char* program) {
    QRXFuncTrace trace("", "startPgm", __FILE__, __LINE__);
    gk_set_busy();
    std::string arguments;
    if (strcasecmp(program, "gxtclnt") == 0) {
        arguments = "/LOCAL";
        long pid = 0;
        OsGetPid(&pid);
        char number[16];
        std::snprintf(number, sizeof number, "%ld", pid);
        OSPutenv("GXTCLNTPID", number);
        const char* gxt = getenv("GXT_DIR");
        OSPutenv("KVF_PATH32", gxt != nullptr ? gxt : "");
    }
    if (!menu.argsRead) {
        char args[1025] = "";
        OsGetProgArgs(args, sizeof args);
        MenuParseProgramParm(args, menu.designated, sizeof menu.designated, menu.extraArgs, sizeof menu.extraArgs);
        menu.argsRead = true;
    }
    if (menu.designated[0] != '\0' && menu.extraArgs[0] != '\0' && strcasecmp(program, menu.designated) == 0)
        arguments += std::string(arguments.empty() ? "" : " ") + menu.extraArgs;
    // In customization mode the menu offers the customizer by its command
    // name; the program behind it is custgui.
    if (strcasecmp(program, kCustomizerCommand) == 0) program = kCustomizerProgram;
    long result = startAndWait(program, arguments.c_str());
    if (result == 8) {
        MenuTraceMessage(54, 1, "qrxcjgut", "startPgm", 8, static_cast<int>(menu.lastError), program);
        gk_transcript("start of %s failed: last error %ld", program, menu.lastError);
    }
    return result;
}
