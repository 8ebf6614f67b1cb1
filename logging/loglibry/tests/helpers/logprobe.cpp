// Test helper: a process that logs as the tests tell it. Each argument word
// starts a command with its fixed number of arguments; results go to standard
// output as "<command> <result>" lines. In texts "\n" stands for a line feed.
//
//   trace COMP LEVEL RC REASON TEXT     QRXProgTrace
//   diag COMP C1 C2 RC TEXT             QRXDiagLogExt with file, line, rc, reason 0
//   log FLAGS COMP LEVEL RC TEXT        QRXLog with the text as "%s" insert
//   logcat FLAGS COMP NUMBER INSERT     QRXLog of a msgcatmain message with one insert
//   longlog N                           QRXLog (flag 0x02, level 1) of a text of N characters
//   writelog LEVEL NUMBER INSERT        WriteLog with one insert ("-": none)
//   nested RC                           three nested functions, then a trace record with RC
//   func                                one traced function that logs nothing
//   many N COMP                         N trace records "record <pid> <i>" at level 1
//   logpath ASK                         GetLogPath (ASK 1: ask the daemon)
//   lastmsg WHICH                       QRXLogGetLastMsg
//   daemon                              QRXDOpen (when the daemon API is present)
//   signon NAME                         QRXDSignon
//   waitsig N SECONDS                   waits for signal N ("ready" first)
//   custwrite N                         LogCustWrite of N characters
//   custopen / custcommit / custrollback
//   userlog INDEX USER TEXT             userlog
//   userlogposted INDEX USER TEXT       userlogPosted
//   signal FIFO                         writes one byte into FIFO
//   counter N / counterposted N         QRXLogIncrementCounter / ...Posted
//   msglog LENGTH FLAG                  QRXLogMessagelog of a buffer with that text length
//   msglogposted LENGTH FLAG            the same record posted
//   stop / savelog                      stop_zaru, LogSaveLog
//   sleepms N
//   rmdir PATH                          removes the empty directory PATH (room again)
//   rename FROM TO / unlink PATH        renames or removes a file (a rotation of a trace file)
//   newcounter VALUE                    frees the name of the instance's counter segment and
//                                       makes a new one there holding VALUE (a new instance start)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "daemonapi_probe.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/kernelobj.h"
#include "osfacet/signals.h"

namespace {

std::string unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            out += '\n';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

void say(const char* command, long result) {
    printf("%s %ld\n", command, result);
    fflush(stdout);
}

std::atomic<int> signalSeen{0};
void onSignal(int number) { signalSeen.store(number); }

int innermost(int rc) {
    QRXFuncTrace trace("QMGT_", "innermost", __FILE__, __LINE__);
    return QRXProgTrace("ZUSYS", 1, "", "innermost", "called", rc, 0, __FILE__, __LINE__, "failure in innermost");
}
int middle(int rc) {
    QRXFuncTrace trace("", "middle", __FILE__, __LINE__);
    return innermost(rc);
}
int outer(int rc) {
    QRXFuncTrace trace("API  ", "outer", __FILE__, __LINE__);
    return middle(rc);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string cmd = argv[i];
        auto arg = [&](int k) -> const char* { return i + k < argc ? argv[i + k] : ""; };
        if (cmd == "trace") {
            say("trace", QRXProgTrace(arg(1), atoi(arg(2)), "probe", "probeFunction", "calledFn", atoi(arg(3)),
                                      atoi(arg(4)), __FILE__, 77, unescape(arg(5)).c_str()));
            i += 5;
        } else if (cmd == "diag") {
            std::string text = unescape(arg(5));
            say("diag", QRXDiagLogExt("probe", "probeFunction", text.c_str(), arg(1), arg(2)[0] == '-' ? 0 : arg(2)[0],
                                      arg(3)[0] == '-' ? 0 : arg(3)[0], 4, "probe.cpp", 55, atoi(arg(4)), 0));
            i += 5;
        } else if (cmd == "log") {
            say("log", QRXLog(arg(2), atoi(arg(4)), 0, nullptr, 0, static_cast<int>(strtol(arg(1), nullptr, 0)),
                              atoi(arg(3)), "probe", "probeFunction", "calledFn", __FILE__, 88, "%s",
                              unescape(arg(5)).c_str()));
            i += 5;
        } else if (cmd == "logcat") {
            say("logcat", QRXLog(arg(2), 8, 0, nullptr, atoi(arg(3)), static_cast<int>(strtol(arg(1), nullptr, 0)), 1,
                                 "probe", "probeFunction", "calledFn", __FILE__, 99, nullptr, arg(4)));
            i += 4;
        } else if (cmd == "longlog") {
            std::string text(static_cast<size_t>(atoi(arg(1))), 'y');
            say("longlog", QRXLog("ZUSYS", 0, 0, nullptr, 0, QRX_LOG_TRACE, 1, "probe", "probeFunction", "", __FILE__,
                                  98, "%s", text.c_str()));
            i += 1;
        } else if (cmd == "writelog") {
            const char* insert = strcmp(arg(3), "-") == 0 ? "" : arg(3);
            say("writelog", WriteLog(atoi(arg(1)), "probe", "probeFunction", atoi(arg(2)), 8, 3, insert, ""));
            i += 3;
        } else if (cmd == "nested") {
            say("nested", outer(atoi(arg(1))));
            i += 1;
        } else if (cmd == "func") {
            QRXFuncTrace trace("ZUSYS", "probeFunc", __FILE__, __LINE__);
        } else if (cmd == "many") {
            int n = atoi(arg(1));
            long failures = 0;
            for (int k = 0; k < n; ++k) {
                std::string text = "record " + std::to_string(getpid()) + " " + std::to_string(k);
                failures += QRXProgTrace(arg(2), 1, "", "many", "", 0, 0, __FILE__, __LINE__, text.c_str()) != 0;
            }
            say("many", failures);
            i += 2;
        } else if (cmd == "rmdir") {
            say("rmdir", rmdir(arg(1)));
            i += 1;
        } else if (cmd == "logpath") {
            QRXString path;
            GetLogPath(path, atoi(arg(1)));
            printf("logpath %s\n", static_cast<const char*>(path));
            fflush(stdout);
            i += 1;
        } else if (cmd == "lastmsg") {
            printf("lastmsg %s\n", QRXLogGetLastMsg(atoi(arg(1))));
            fflush(stdout);
            i += 1;
        } else if (cmd == "daemon") {
            say("daemon", probeDaemonOpen());
        } else if (cmd == "signon") {
            say("signon", probeDaemonSignon(arg(1)));
            i += 1;
        } else if (cmd == "waitsig") {
            int number = atoi(arg(1));
            localSignals->signal(number, onSignal);
            say("ready", 0);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(atoi(arg(2)));
            while (signalSeen.load() != number && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            say("waitsig", signalSeen.load());
            i += 2;
        } else if (cmd == "custwrite") {
            std::string text(static_cast<size_t>(atoi(arg(1))), 'x');
            say("custwrite", LogCustWrite("CUSTM", "probeFunction", text.c_str()));
            i += 1;
        } else if (cmd == "custopen") {
            say("custopen", LogCustOpen());
        } else if (cmd == "custcommit") {
            say("custcommit", LogCustCommit());
        } else if (cmd == "custrollback") {
            say("custrollback", LogCustRollback());
        } else if (cmd == "userlog") {
            say("userlog", userlog(atoi(arg(1)), "MENU", "probeFunction", arg(2), arg(3)));
            i += 3;
        } else if (cmd == "userlogposted") {
            say("userlogposted", userlogPosted(atoi(arg(1)), "MENU", "probeFunction", arg(2), arg(3)));
            i += 3;
        } else if (cmd == "signal") {
            int fd = open(arg(1), O_WRONLY);
            say("signal", fd >= 0 && write(fd, "x", 1) == 1 ? 0 : 1);
            if (fd >= 0) close(fd);
            i += 1;
        } else if (cmd == "counter") {
            say("counter", QRXLogIncrementCounter(atoi(arg(1))));
            i += 1;
        } else if (cmd == "counterposted") {
            say("counterposted", QRXLogIncrementCounterPosted(atoi(arg(1))));
            i += 1;
        } else if (cmd == "msglog" || cmd == "msglogposted") {
            std::vector<char> buffer(32468, 0);
            uint16_t length = static_cast<uint16_t>(atoi(arg(1)));
            memcpy(buffer.data() + ZARU_MSGLOG_LENGTH_OFFSET, &length, 2);
            memcpy(buffer.data() + 29, "MESSAGE-ID-16CHR", 16);
            buffer[238] = 1;
            for (size_t k = 0; k < length && ZARU_MSGLOG_TEXT_OFFSET + k < buffer.size(); ++k)
                buffer[ZARU_MSGLOG_TEXT_OFFSET + k] = static_cast<char>('a' + k % 26);
            const bool posted = cmd == "msglogposted";
            say(cmd.c_str(), (posted ? QRXLogMessagelogPosted : QRXLogMessagelog)("QMGT_", buffer.data(), atoi(arg(2))));
            i += 2;
        } else if (cmd == "stop") {
            say("stop", stop_zaru());
        } else if (cmd == "savelog") {
            say("savelog", LogSaveLog());
        } else if (cmd == "rename") {
            say("rename", rename(arg(1), arg(2)));
            i += 2;
        } else if (cmd == "unlink") {
            say("unlink", unlink(arg(1)));
            i += 1;
        } else if (cmd == "newcounter") {
            const std::string name = std::string(getenv("QRXD_IPC_DIR")) + "/ZARU_COUNTER_MEM";
            static QRXOSNamedSharedMemory fresh;  // held until the probe ends
            QRXOSNamedSharedMemory old;
            long released = old.open(name.c_str()) != nullptr ? QRXOSReleaseObjectName(name.c_str(), old.creatorPid()) : 8;
            old.close();
            void* address = released == 0 ? fresh.create(name.c_str(), 5) : nullptr;
            if (address != nullptr) {
                int32_t value = atoi(arg(1));
                memcpy(address, &value, sizeof value);
            }
            say("newcounter", address != nullptr ? 0 : 8);
            i += 1;
        } else if (cmd == "sleepms") {
            std::this_thread::sleep_for(std::chrono::milliseconds(atoi(arg(1))));
            i += 1;
        } else {
            fprintf(stderr, "logprobe: unknown command %s\n", cmd.c_str());
            return 2;
        }
    }
    return 0;
}
