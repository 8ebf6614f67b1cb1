// A process of a test instance: talks to the daemon through the daemon API,
// step by step, as its arguments say and then, after the step "stdin", as the
// lines of its standard input say. After each step it prints
//   R <n> <step> rc=<result> reason=<qrxdapi_reason> num=<number> text=<text>
// on standard output and, with the first argument o=<name>, appends the same
// line to $DMNTEST_OUT/<name>. Steps:
//   open | signon NAME | signoff | ready | print | sleep MS | hold [MS]
//   getname ALIAS APPENDIX|- FLAGS | free ALIAS APPENDIX | clear ALIAS APPENDIX
//   query ID [NAME|PID] | rawquery ID [NAME|PID] (sent as it stands, any id)
//   setflag V1 V2 | clrflag | start | conf | stop | force | fatal | term | status
//   kill NAME PID | sigproc PID SIG | siginst NAME SIG | startprc NAME ARGS|-
//   setvalue ID VALUE | raw CODE SYNC (an empty command record of that code)
//   forge CODE PID [TYPE [NAME]] (a waited record whose lPid is PID, typed TYPE
//   or with the own pid, with process name NAME, and a sender proof that names
//   PID as well) | oversized (a 300-byte record) | signal PID N
//   exit CODE (ends without signing off) | stdin
//   logend [keep|hang] (the layer's signals 15 and 9 are reported as "end 15" or
//   "end 9" before the process ends by them; with keep a 15 is only reported,
//   with hang its handler never returns)
//   flood MS (state queries without pause for MS milliseconds, or until the
//   next line comes on standard input; num = how many)
//   close (QRXDClose) | proofs N (N sender proofs that no record follows)
// A process ends by itself after 60 s (or $DMNTEST_LIFE_S), so that none
// outlives a test.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "osfacet/signals.h"

namespace {

std::string outFile;
int stepNo = 0;
bool fromStdin = false;

// True when the steps come from standard input and the next line waits there.
bool lineWaits() {
    if (!fromStdin) return false;
    pollfd in{0, POLLIN, 0};
    return poll(&in, 1, 0) > 0;
}

void report(const std::string& step, int rc, int number, const std::string& text) {
    std::string clean = text;
    for (char& c : clean)
        if (c == '\n') c = '|';
    char line[9000];
    std::snprintf(line, sizeof line, "R %d %s rc=%d reason=%d num=%d text=%s\n", ++stepNo, step.c_str(), rc,
                  qrxdapi_reason, number, clean.c_str());
    std::fputs(line, stdout);
    std::fflush(stdout);
    if (!outFile.empty()) std::ofstream(outFile, std::ios::app) << line;
}

std::string arg(const std::vector<std::string>& w, size_t i) { return i < w.size() ? w[i] : ""; }

std::string endMode;

void reportEnd(int number) {
    report("end", number, 0, "end " + std::to_string(number));
    if (number == QRX_SIG_TERM && endMode == "keep") return;
    if (number == QRX_SIG_TERM && endMode == "hang")
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    std::fflush(nullptr);
    _exit(number == QRX_SIG_TERM ? 0 : 0xff);
}
const char* dash(const std::string& s) { return s == "-" ? "" : s.c_str(); }

// Sends a record through the command queue directly, bypassing the API's own
// filling of the sender fields.
int sendRaw(QrxdMsg& m, long length) {
    QRXOSMessageQueue queue;
    const char* ipc = std::getenv("QRXD_IPC_DIR");
    std::string name = std::string(ipc ? ipc : "") + "/" QRXD_CMD_QUEUE_NAME;
    long rc = queue.msgget(name.c_str(), 0, nullptr);
    if (rc != 0) return static_cast<int>(rc);
    // The forger's best try at the kernel-checked proof: it names PID, the
    // kernel stamps it with the forger's own.
    QrxdSendSenderProof(name, m);
    std::vector<char> data(static_cast<size_t>(length), 0);
    std::memcpy(data.data(), reinterpret_cast<char*>(&m) + 4,
                std::min(static_cast<size_t>(length), sizeof m - 4));
    return static_cast<int>(queue.msgsnd(m.lMsgType, data.data(), length, 0));
}

// One step; false when the process is to end.
bool run(const std::vector<std::string>& w) {
    const std::string step = arg(w, 0);
    int rc = 0, number = 0;
    std::string text;
    if (step.empty()) return true;
    if (step == "open") {
        rc = QRXDOpen();
        text = ucaQRXDErrorMessage;
    } else if (step == "signon") {
        rc = QRXDSignon(arg(w, 1).c_str());
        text = ucaQRXDErrorMessage;
    } else if (step == "close") {
        rc = QRXDClose();
    } else if (step == "proofs") {
        alignas(Mesg) QrxdMsg m;
        std::memset(&m, 0, sizeof m);
        m.lPid = static_cast<int32_t>(getpid());
        m.usCommand = QRXD_CMD_QUERY;
        const char* ipc = std::getenv("QRXD_IPC_DIR");
        const std::string name = std::string(ipc ? ipc : "") + "/" QRXD_CMD_QUEUE_NAME;
        for (int i = std::atoi(arg(w, 1).c_str()); i > 0 && rc == 0; --i, ++number) {
            m.usMsgCounter = static_cast<uint16_t>(60000 + i);
            rc = QrxdSendSenderProof(name, m);
        }
    } else if (step == "signoff") {
        rc = QRXDSignoff();
    } else if (step == "ready") {
        rc = QRXDSendReady();
    } else if (step == "print") {
        rc = QRXDPrintDaemonOutput();
    } else if (step == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arg(w, 1).c_str())));
    } else if (step == "hold") {
        report(step, 0, 0, "holding");
        int ms = w.size() > 1 ? std::atoi(arg(w, 1).c_str()) : 60000;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    } else if (step == "getname") {
        char name[QRXD_RETURN_STRING_SIZE] = "";
        rc = QRXDGetName(arg(w, 1).c_str(), name, static_cast<unsigned short>(std::atoi(arg(w, 3).c_str())),
                         dash(arg(w, 2)));
        text = name;
    } else if (step == "free") {
        rc = QRXDFreeResource(arg(w, 1).c_str(), dash(arg(w, 2)));
    } else if (step == "clear") {
        rc = QRXDClearResource(arg(w, 1).c_str(), dash(arg(w, 2)));
    } else if (step == "query" || step == "rawquery") {
        const int id = std::atoi(arg(w, 1).c_str());
        alignas(Mesg) QrxdMsg m;
        std::memset(&m, 0, sizeof m);
        m.usCommand = QRXD_CMD_QUERY;
        m.usQueryId = static_cast<uint16_t>(id);
        if (id == QRXD_QU_PROCESSNAME)
            m.lArg = std::atoi(arg(w, 2).c_str());
        else
            std::snprintf(m.szTargetName, sizeof m.szTargetName, "%s", arg(w, 2).c_str());
        if (step == "rawquery") {
            alignas(Mesg) QrxdReply reply;
            rc = QRXDSyncCmd(&m, &reply, sizeof reply, QRXD_WAIT_DEFAULT);
            number = reply.iNumber;
            text = std::string(reply.szReturnString, strnlen(reply.szReturnString, sizeof reply.szReturnString));
        } else if (id == 1 || id == 3 || (id >= 12 && id <= 14)) {
            number = id <= 3 ? QRXDQueryNumber(id, arg(w, 2).c_str()) : QRXDQueryNumber(id);
        } else {
            const char* answer = id == QRXD_QU_PROCESSNAME ? QRXDQueryText(id, std::atoi(arg(w, 2).c_str()))
                                 : id == 2                 ? QRXDQueryText(id, arg(w, 2).c_str())
                                                           : QRXDQueryText(id);
            text = answer ? answer : "(null)";
        }
    } else if (step == "setflag") {
        rc = QRXDSetFlag(std::atoi(arg(w, 1).c_str()), std::atoi(arg(w, 2).c_str()));
    } else if (step == "clrflag") {
        alignas(Mesg) QrxdMsg m;
        std::memset(&m, 0, sizeof m);
        m.usCommand = QRXD_CMD_CLRFG;
        alignas(Mesg) QrxdReply reply;
        rc = QRXDSyncCmd(&m, &reply, sizeof reply, QRXD_WAIT_DEFAULT);
    } else if (step == "start") {
        rc = QRXDStart();
        text = ucaQRXDErrorMessage;
    } else if (step == "conf") {
        rc = QRXDConfig();
        text = ucaQRXDErrorMessage;
    } else if (step == "stop") {
        rc = QRXDStop();
        text = ucaQRXDErrorMessage;
    } else if (step == "force") {
        rc = QRXDShutdown(1);
        text = ucaQRXDErrorMessage;
    } else if (step == "fatal") {
        rc = QRXDForce();
    } else if (step == "term") {
        rc = QRXDTerm();
        text = ucaQRXDErrorMessage;
    } else if (step == "status") {
        short state = 0;
        const char* status = QRXDStatus(&state);
        number = state;
        text = status ? status : "";
        rc = qrxdapi_reason;
    } else if (step == "kill") {
        rc = QRXDKillProcess(arg(w, 1).c_str(), std::atoi(arg(w, 2).c_str()));
    } else if (step == "sigproc") {
        rc = QRXDSigToProcess(std::atoi(arg(w, 1).c_str()), std::atoi(arg(w, 2).c_str()));
    } else if (step == "siginst") {
        rc = QRXDSigToInstances(arg(w, 1).c_str(), std::atoi(arg(w, 2).c_str()));
    } else if (step == "startprc") {
        int pid = 0;
        rc = QRXDStartProcess(arg(w, 1).c_str(), w.size() > 2 ? dash(arg(w, 2)) : nullptr, &pid);
        number = pid;
    } else if (step == "setvalue") {
        rc = QRXDSetValue(static_cast<unsigned>(std::atoi(arg(w, 1).c_str())), std::atoi(arg(w, 2).c_str()));
    } else if (step == "raw") {
        alignas(Mesg) QrxdMsg m;
        std::memset(&m, 0, sizeof m);
        m.usCommand = static_cast<uint16_t>(std::atoi(arg(w, 1).c_str()));
        if (std::atoi(arg(w, 2).c_str())) {
            alignas(Mesg) QrxdReply reply;
            std::memset(&reply, 0, sizeof reply);
            rc = QRXDSyncCmd(&m, &reply, sizeof reply, 5000);
            number = reply.usRc;
        } else {
            rc = QRXDAsyncCmd(&m);
        }
    } else if (step == "forge") {
        alignas(Mesg) QrxdMsg m;
        std::memset(&m, 0, sizeof m);
        m.usCommand = static_cast<uint16_t>(std::atoi(arg(w, 1).c_str()));
        m.lMsgType = w.size() > 3 ? std::atoi(arg(w, 3).c_str()) : static_cast<int32_t>(getpid());
        m.lLength = QRXD_MSG_LENGTH;
        m.lPid = std::atoi(arg(w, 2).c_str());
        m.usSync = 1;
        std::strncpy(m.szProcessName, arg(w, 4).c_str(), sizeof m.szProcessName - 1);
        rc = sendRaw(m, QRXD_MSG_LENGTH);
    } else if (step == "oversized") {
        alignas(Mesg) QrxdMsg m;
        std::memset(&m, 0, sizeof m);
        m.lMsgType = static_cast<int32_t>(getpid());
        m.lPid = m.lMsgType;
        m.usCommand = QRXD_CMD_QUERY;
        m.usQueryId = QRXD_QU_STATE;
        m.usSync = 1;
        rc = sendRaw(m, 300);
    } else if (step == "signal") {
        rc = localSignals ? static_cast<int>(localSignals->kill(std::atoi(arg(w, 1).c_str()),
                                                                std::atoi(arg(w, 2).c_str())))
                          : -1;
    } else if (step == "flood") {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(arg(w, 1).c_str()));
        while (std::chrono::steady_clock::now() < end && !lineWaits() && QRXDQueryText(QRXD_QU_STATE)) ++number;
    } else if (step == "logend") {
        endMode = arg(w, 1);
        rc = localSignals ? static_cast<int>(localSignals->signal(QRX_SIG_TERM, reportEnd) |
                                             localSignals->signal(QRX_SIG_KILL, reportEnd))
                          : -1;
    } else if (step == "crash") {
        // A real fault, so that the trap handler runs as at any crash.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (step == "exit") {
        report(step, 0, 0, "");
        std::exit(std::atoi(arg(w, 1).c_str()));
    } else {
        report(step, -1, 0, "unknown step");
        return true;
    }
    report(step, rc, number, text);
    return true;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string word;
    while (in >> word) w.push_back(word);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    const char* life = std::getenv("DMNTEST_LIFE_S");
    const int lifeSeconds = life && std::atoi(life) > 0 ? std::atoi(life) : 60;
    std::thread([lifeSeconds] {
        std::this_thread::sleep_for(std::chrono::seconds(lifeSeconds));
        std::_Exit(99);
    }).detach();
    int first = 1;
    if (argc > 1 && std::strncmp(argv[1], "o=", 2) == 0) {
        const char* dir = std::getenv("DMNTEST_OUT");
        outFile = std::string(dir ? dir : ".") + "/" + (argv[1] + 2);
        first = 2;
    }
    std::printf("PID %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    if (!outFile.empty()) std::ofstream(outFile, std::ios::app) << "PID " << getpid() << "\n";

    std::vector<std::string> step;
    for (int i = first; i <= argc; ++i) {
        // Steps are separated by "," or start at a known step word.
        if (i == argc || std::strcmp(argv[i], ",") == 0) {
            if (!step.empty() && step[0] == "stdin") {
                std::string line;
                fromStdin = true;
                while (std::getline(std::cin, line)) {
                    if (line == "quit") return 0;
                    run(words(line));
                }
                return 0;
            }
            run(step);
            step.clear();
            continue;
        }
        step.push_back(argv[i]);
    }
    return 0;
}
