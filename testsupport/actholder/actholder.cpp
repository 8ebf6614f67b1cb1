// Holds the host link's application control table for tests, in place of the
// host link daemon: signs on under its name, creates and fills the ACT, marks
// it filled with its own process id as the daemon's, and answers
// "ACT created <size>" (or "CreateACT <rc>" and ends). On signal 15 it frees
// the ACT, answers "ACT freed <rc>", signs off and ends.
// With -a it only signs on under its name, answers "AttachACT <rc>" and ends.
// The trace wrap limits are the daemon's 10, or N of the inbound programs with -wN;
// -fXX sets the ISC flags XX (hexadecimal) of every partner node.
// With -a, -pPASSWORD puts the password into conversation security slot 1 of
// every partner node of the held ACT ("-p" alone empties the slot's password),
// and -uUSER the conversation user of that slot (before the password).
// Usage: actholder [-a [-uUSER] [-pPASSWORD]] [-wN] [-fXX] [process name]   (default "actholder")
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basetool/cmdargs.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/textsec.h"
#include "osfacet/signals.h"

namespace {
const char* kUsage = "Usage: actholder [-a [-uUSER] [-pPASSWORD]] [-wN] [-fXX] [process name]\n"
                     "Creates the host link's ACT, holds it until signal 15, then frees it.\n"
                     "-a: attaches the ACT and answers with the result only.\n"
                     "-uUSER: with -a, the conversation user of slot 1 of every partner node.\n"
                     "-pPASSWORD: with -a, the password of slot 1 of every partner node (-p: none).\n"
                     "-wN: the trace wrap limit N (1 to 255) of the inbound programs (default 10).\n"
                     "-fXX: the ISC flags XX (hexadecimal) of every partner node.\n";
}

namespace {
int stopPipe[2] = {-1, -1};
void onStop(int) {
    const char c = 1;
    (void)!write(stopPipe[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("actholder", argc, argv, kUsage, {"-a", "-w", "-f", "-p", "-u"})) return CMD_EXIT_USAGE;
    bool attachOnly = false;
    int wrap = 10;
    long flags = -1;
    const char* name = nullptr;
    const char* password = nullptr;
    const char* user = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-a") == 0) {
            attachOnly = true;
        } else if (std::strncmp(argv[i], "-w", 2) == 0) {
            wrap = std::atoi(argv[i] + 2);
            if (wrap < 1 || wrap > 255) return CmdUsageError("actholder", kUsage, "the wrap limit is not 1 to 255");
        } else if (std::strncmp(argv[i], "-p", 2) == 0) {
            password = argv[i] + 2;
        } else if (std::strncmp(argv[i], "-u", 2) == 0) {
            user = argv[i] + 2;
        } else if (std::strncmp(argv[i], "-f", 2) == 0) {
            char* end = nullptr;
            flags = std::strtol(argv[i] + 2, &end, 16);
            if (argv[i][2] == 0 || *end != 0 || flags < 0 || flags > 0xFF)
                return CmdUsageError("actholder", kUsage, "the ISC flags are not two hexadecimal digits");
        } else if (name == nullptr) {
            name = argv[i];
        } else {
            return CmdUsageError("actholder", kUsage, "too many arguments");
        }
    }
    if (name == nullptr) name = "actholder";

    // Signal 15 reaches the layer's reader thread, which may take a real
    // SIGTERM before any mask of this thread: its entry wakes the main thread.
    QRXOSStartSignals();
    if (pipe(stopPipe) != 0 || !localSignals || localSignals->signal(QRX_SIG_TERM, onStop) != 0) {
        CmdSayFailure("actholder", "the entry of signal 15 could not be set");
        return 1;
    }

    if (unsigned short rc = QRXDOpen(); rc != 0) {
        CmdSayFailure("actholder", "QRXDOpen() returned %u", rc);
        return 1;
    }
    if (unsigned short rc = QRXDSignon(name); rc != 0) {
        CmdSayFailure("actholder", "QRXDSignon(%s) returned %u", name, rc);
        return 1;
    }
    ACT_HEADER* act = nullptr;
    if (attachOnly) {
        int32_t rc = AttachACT(&act);
        if (rc == 0 && user != nullptr)
            for (int i = 0; i < act->iscCount; ++i)
                std::snprintf(ozwIscAt(act, i)->csi[0].userId, sizeof ozwIscAt(act, i)->csi[0].userId, "%s", user);
        if (rc == 0 && password != nullptr)
            for (int i = 0; i < act->iscCount; ++i) {
                ACT_ISC_ENTRY* isc = ozwIscAt(act, i);
                if (*password != 0) {
                    ozwAenc(act, isc, password, 1);
                    isc->pwMethod = 1;
                } else {
                    std::memset(isc->csi[0].password, 0, sizeof isc->csi[0].password);
                    isc->csi[0].state = OZW_CSI_STATE_NONE;
                }
            }
        std::printf("AttachACT %d\n", rc);
        DetachACT(act);
        QRXDSignoff();
        return 0;
    }
    int32_t rc = CreateACT(&act);
    if (rc != 0) {
        std::printf("CreateACT %d\n", rc);
        std::fflush(stdout);
        QRXDSignoff();
        return 1;
    }
    act->daemonPid = static_cast<uint32_t>(getpid());
    // The trace wrap limits as the daemon sets them after the creation.
    act->tpiTraceWrap = act->tciTraceWrap = static_cast<unsigned char>(wrap);
    for (int i = 0; i < act->aspCount; ++i) ozwAspAt(act, i)->traceWrap = 10;
    if (flags >= 0)
        for (int i = 0; i < act->iscCount; ++i)
            ozwIscAt(act, i)->iscFlags = static_cast<unsigned char>(flags);
    std::memcpy(act->name, "OZWACT", 7);
    const uint32_t size = act->iscOffset + OZW_ACT_ENTRY_SIZE * act->iscCount;
    std::printf("ACT created %u\n", size);
    std::fflush(stdout);

    char stop = 0;
    while (read(stopPipe[0], &stop, 1) < 0 && errno == EINTR) {
    }
    rc = FreeACT(act);
    std::printf("ACT freed %d\n", rc);
    std::fflush(stdout);
    QRXDSignoff();
    return rc == 0 ? 0 : 1;
}
