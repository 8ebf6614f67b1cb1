// The daemon's command records: the input is a sequence of 224-byte records
// (a record whose first byte is 0xFF is a timer tick instead). The harness is
// the daemon of a private instance, from its idle state for each input; each
// record goes through the daemon's own acceptance (with a sender proof that
// names the record's process id, stamped by the kernel with the harness's own)
// and dispatch, and each internal step after it runs. A process id of -2 in
// the type, lPid or lArg stands for the harness's own. The signals the daemon
// sends reach only the harness itself (the instance's objects are private), so
// its handlers only count them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/cfgfile.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/logfile.h"
#include "daemnapi/sendergate.h"
#include "dmnintern.h"
#include "fuzzsupport.h"
#include "osfacet/kernelobj.h"
#include "osfacet/signals.h"

namespace {

int signalsSeen;
void countSignal(int) { ++signalsSeen; }

std::string commandQueueName;
constexpr int32_t kOwn = -2;

void resetDaemon() {
    using namespace qrxd;
    FreeAliasResources();
    FreeRunningList(&cfg.pRunningList, true);
    FreeRunningList(&cfg.pGraveList, false);
    DetachControlTables();
    st.usState = QRXD_STATE_IDLE;
    st.usMode = MODE_NONE;
    st.usCommand = 0;
    st.pendingReply = PENDING_NONE;
    st.requesterPid = 0;
    st.fTimerOn = 0;
    st.pActualStartProcess = nullptr;
    st.pActualStopProcess = nullptr;
    st.ShutdownTimer = 0;
    st.fStartFailed = false;
    st.fTerminate = false;
    st.fReadNext = true;
    cmdQueue.flush();
    replyQueue.flush();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& dir = zibol::fuzz::scratchDir();
    hLogFile = std::fopen((dir + "/log/daemon.log").c_str(), "w");
    const std::string config =
        "INSTANCE{ GENERAL( ZIBOL[\"FUZZ\"] DBNAME[\"FUZZDB\"] OWNER[\"fuzz\"] IPCD[\"" +
        std::string(std::getenv("QRXD_IPC_DIR")) + "\"] PATHLOG[\"" + dir + "/log\"] BIND[\"" + dir +
        "\"] USERGROUP[\"zibolsys\"] TIME[1] SHUTTIME[1000] LOGLEVEL[4] )\n"
        " PROCESS( NAME[\"msgconsl\"] PATH[\"msgconsl\"] FLAGS[R,N,N,0,0,N,N,10,N] )\n"
        " PROCESS( NAME[\"A\"] PATH[\"missing-program\"] FLAGS[C,N,S,2,0,N,T,10,K] )\n"
        " PROCESS( NAME[\"B\"] PATH[\"missing-program\"] FLAGS[T,N,N,1,0,N,N,10,N] )\n"
        " DEPENDENCY( DIMENSION[2] PROGRAM[\"msgconsl\",2,-] PROGRAM[\"A\",-,1] )\n"
        " IPCELEMENTS( QUEUE[\"QRXD_CMD_QUEUE,qrxdcmdqueue\"] QUEUE[\"QRXD_RPLY_QUEUE,qrxdreplyqueue\"]"
        " RESSEM[\"APP_SEMA,appsema\"] SHAREDMEM[\"APP_SEGMENT,appsegment\"] )\n}\n";
    const std::string path =
        zibol::fuzz::writeFile("fuzz.cfg", reinterpret_cast<const uint8_t*>(config.data()), config.size());
    if (ReadCfgFile(path.c_str(), &qrxd::cfg) != QRXD_CFG_OK) std::abort();
    qrxd::st.ownPid = static_cast<int32_t>(getpid());
    if (PushPrcHandle(&GlobalQRXDpPrcHandle) != 0) std::abort();
    std::strcpy(GlobalQRXDpPrcHandle->szProcessName, QRXD_DAEMON_PROCESS_NAME);
    GlobalQRXDpPrcHandle->lPid = qrxd::st.ownPid;
    GlobalQRXDpPrcHandle->pfnCmdHandler = qrxd::DaemonSelfHandler;
    // The layer made this process's alive semaphore before the private object
    // folder was chosen: one in that folder tells the daemon the sender lives.
    static QRXOSResourceSema alive;
    alive.createOpen(("_ZIBOL_ALIVE_" + std::to_string(getpid())).c_str());
    if (!qrxd::CreateDaemonQueues()) std::abort();
    commandQueueName = std::string(std::getenv("QRXD_IPC_DIR")) + "/" QRXD_CMD_QUEUE_NAME;
    if (localSignals)
        for (int n = 1; n <= 62; ++n) localSignals->signal(n, countSignal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetDaemon();
    if (hLogFile) std::rewind(hLogFile);
    for (size_t at = 0; at + sizeof(QrxdMsg) <= size && at < 32 * sizeof(QrxdMsg); at += sizeof(QrxdMsg)) {
        alignas(Mesg) QrxdMsg m;
        std::memcpy(&m, data + at, sizeof m);
        // -2 stands for the harness's own process id (the seeds cannot know it).
        const int32_t own = qrxd::st.ownPid;
        if (m.lMsgType == kOwn) m.lMsgType = own;
        if (m.lPid == kOwn) m.lPid = own;
        if (m.lArg == kOwn) m.lArg = own;
        if (data[at] == 0xFF) {
            if (qrxd::st.fReadNext) qrxd::st.usCommand = QRXD_CMD_TIMTC;
            qrxd::HandleCommand(nullptr);
        } else if (qrxd::st.fReadNext) {
            QrxdSendSenderProof(commandQueueName, m);
            if (qrxd::AcceptCommand(m)) qrxd::HandleCommand(&m);
        }
        // The internal steps that follow a command run at once, as in the loop.
        for (int step = 0; step < 64 && !qrxd::st.fReadNext; ++step) qrxd::HandleCommand(nullptr);
        qrxd::replyQueue.flush();
    }
    return 0;
}
