// logservr: the log server of an instance, started by the daemon. It makes the
// log server queue and its return queue, reads the records that all programs
// send (user log, message log, customization log), writes them into the log
// database QRXLOGDB, answers each request, and renames log and trace files
// whose first record is older than the log period.
//
// Usage: logservr [-D]   (-D: progress lines on standard output)
// Exit status: 0 after a stop; -1 (255) when it could not start or ended on a
// failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "cmdtools/cmdtools.h"
#include "crcsum16/crcsum16.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "logservr.h"
#include "loglibry/loglibry.h"
#include "msgtally/msgtally.h"
#include "osfacet/msgcat.h"
#include "osfacet/msgqueue.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "sockwrap/sockwrap.h"

namespace logservr {

namespace {

constexpr const char* kLogDatabase = "QRXLOGDB";
constexpr long kQueueSize = 0x40000;
constexpr size_t kHostNameMax = 8;
constexpr unsigned short kCreateFlags = 3;  // register the names for the server
// Where the server's levels lie in the system data record.
constexpr size_t kSysLogLevelOffset = 31;
constexpr size_t kSysLogPeriodOffset = 35;
// The files checked at start: all but the SWIFTLink trace.
constexpr const char* kStartLetters = "ABCDEGHI";

// Connects to the log database as the system's connect does: a database
// left by an abnormal end is restarted once.
int32_t connectLogDatabase() {
    int32_t rc = rdx::connect(kLogDatabase);
    if (rc == RDX_SQL_RESTART_NEEDED) rc = rdx::restartDatabase(kLogDatabase);
    return rc == RDX_SQL_ALREADY_CONNECTED ? 0 : rc;
}

// The levels of the system data record of the control tables: 0 or the
// control table library's result.
int readSystemData(LogServer& server) {
    BTSysData sys;
    RCODES rc{};
    uint16_t record = 1;
    uint16_t result = BTAccess(TID_SYSDATA, &sys, 0, &record, &rc);
    if (result != 0) return result;
    uint16_t level, period;
    memcpy(&level, reinterpret_cast<const char*>(&sys) + kSysLogLevelOffset, sizeof level);
    memcpy(&period, reinterpret_cast<const char*>(&sys) + kSysLogPeriodOffset, sizeof period);
    server.logLevel = level;
    server.logPeriod = period < kDefaultLogPeriod ? kDefaultLogPeriod : period;
    return 0;
}

std::string hostName() {
    QRXSocket socket;
    char name[256] = "";
    if (socket.sockGetHostName(name) != 0) return "";
    return std::string(name, strnlen(name, kHostNameMax));
}

// Makes the queues and the semaphore; false when the server cannot serve.
bool makeQueues(LogServer& server) {
    char name[QRXD_RETURN_STRING_SIZE] = "";
    bool queueNamed = QRXDGetName("LOG_PIPE_FILE", name, kCreateFlags, nullptr) == 0;
    if (queueNamed)
        server.queueName = name;
    else
        logRecord("main", 8, qrxdapi_reason, "main(): Error QRXDGetName for alias: LOG_PIPE_FILE, rc=%ld",
                  static_cast<long>(qrxdapi_reason));
    char semName[QRXD_RETURN_STRING_SIZE] = "";
    bool semNamed = QRXDGetName("LOG_PIPE_SEM", semName, kCreateFlags, nullptr) == 0;
    if (!semNamed)
        logRecord("main", 8, qrxdapi_reason, "main(): Error QRXDGetName for alias: LOG_PIPE_SEM, rc=%ld",
                  static_cast<long>(qrxdapi_reason));
    if (GetZaruRetQueue(&server.returnQueue, 'C') != 0) {
        logRecord("main", 8, 0, "ZARU Srv - Cannot create return queue");
        server.returnQueue = nullptr;
    }
    // Without a name there is no queue: the read loop ends at its first read.
    if (queueNamed) {
        server.queue = new QRXOSMessageQueue;
        if (PumCreateQueue(name, kQueueSize, server.queue) != 0) {
            logRecord("main", 8, static_cast<long>(server.queue->getLastError()),
                      "main(): Server - Cannot create queue; name = %s ", name);
            delete server.queue;
            server.queue = nullptr;
            return false;
        }
    }
    if (semNamed) {
        server.queueSema = new QRXDOSResourceSema;
        long rc = server.queueSema->create(semName);
        if (rc == 183) {
            rc = server.queueSema->open(semName);
            if (rc != 0) logRecord("main", 8, rc, "main(): Server-Cannot open semaphore of queue; name = %s ", semName);
        } else if (rc != 0) {
            logRecord("main", 8, rc, "main(): Server - Cannot create semaphore for queue; name = %s ", semName);
        }
        if (rc != 0) {
            delete server.queueSema;
            server.queueSema = nullptr;
            return false;
        }
    }
    return true;
}

// Brings the server up to its read loop; false on a failure that ends it.
bool startUp(LogServer& server) {
    Report(MSGTALLY_YEAR_AVERAGE);
    if (!makeQueues(server)) return false;
    if (readSystemData(server) != 0) {
        logRecord("main", 8, 0, "Error access SMI Information, QRXPPUML stopped");
        return false;
    }
    server.periodDate = logPeriodDate(server.today, server.logPeriod);
    debugLine(server, "Log Period date %ld\n", server.periodDate);
    bool checked = true;
    for (const char* letter = kStartLetters; *letter != '\0'; ++letter)
        if (checkLogPeriodForFile(server, *letter) != 0) checked = false;
    if (!checked) {
        logRecord("main", 8, 0, "Error checking log period, QRXPPUML stopped");
        return false;
    }
    int32_t rc = connectLogDatabase();
    if (rc != 0) {
        logRecord("main", 8, rc, "Cannot connect to database QRXLOGDB, QRXPPUML stopped");
        return false;
    }
    crc_tab_init();
    server.hostName = hostName();
    debugLine(server, "CRC %d\n",
              calccrc(reinterpret_cast<const unsigned char*>(server.hostName.data()), 1,
                      static_cast<unsigned>(server.hostName.size())));
    if (queue_srv(server) != 0) server.fatal = true;
    debugLine(server, "Closing DB connection\n");
    rdx::disconnect(kLogDatabase);
    return true;
}

void shutDown(LogServer& server) {
    if (server.logLevel == 4) logRecord("main", 0, 0, "QRXPPUML shutdown OK");
    if (server.queue != nullptr && PumCloseQueue(server.queue) != 0)
        logRecord("main", 8, 0, "ZARU: Srv - Cannot close queue");
    delete server.queue;
    server.queue = nullptr;
    if (server.queueSema != nullptr) {
        if (server.queueSemaHeld) server.queueSema->clear();
        if (server.queueSema->close() != 0) logRecord("main", 8, 0, "PPUML: Srv - Cannot close semaphore");
        delete server.queueSema;
        server.queueSema = nullptr;
    }
    if (server.returnQueue != nullptr && GetZaruRetQueue(&server.returnQueue, 'E') != 0)
        logRecord("main", 8, 0, "PPUML: Srv - Cannot close return queue");
    QRXCloseMessageCat(&server.catalogue);
    debugLine(server, "END PGM\n");
    QRXDSignoff();
}

}  // namespace

}  // namespace logservr

using namespace logservr;

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: logservr [-D]\n"
        "The log server of the instance, started by the daemon: it writes the records\n"
        "that the programs send into the log database QRXLOGDB until logstopr ends it.\n"
        "  -D  print each record\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    const bool debug = argc == 2 && strcmp(argv[1], "-D") == 0;
    if (!debug && CmdRefusesArguments("logservr", argc, argv, kUsage)) return 1;
    LogServer server;
    server.debug = debug;
    if (QRXDOpen() != 0) {
        printf(" %s %d\n", ucaQRXDErrorMessage, qrxdapi_reason);
        fflush(stdout);
        CmdSayDaemonFailure("logservr");
        traceRecord("main", 12, qrxdapi_reason, "QRXDOpen() failed");
        return -1;
    }
    if (QRXDSignon("logservr") != 0) {
        printf(" %s %d \n", ucaQRXDErrorMessage, qrxdapi_reason);
        fflush(stdout);
        CmdSayDaemonFailure("logservr");
        traceRecord("main", 12, qrxdapi_reason, "QRXDSignon() failed");
        return -1;
    }
    QRXOpenMessageCat("msgcatmain", &server.catalogue);
    server.today = todayDate();
    debugLine(server, "STRT %ld\n", server.today);

    const char* dir = QRXDQueryText(QRXD_QU_LOG_DIRECTORY);
    if (qrxdapi_reason != 0 || dir == nullptr || dir[0] == '\0') {
        logRecord("main", 8, qrxdapi_reason, "main(): failed to get log directory");
        QRXDSignoff();
        return -1;
    }
    server.logDir = dir;
    if (server.logDir.back() != '/') server.logDir += '/';

    if (!startUp(server)) server.fatal = true;
    shutDown(server);
    int exitCode = server.fatal ? -1 : 0;
    debugLine(server, "The next step is Exit, Returncode %d\n", exitCode);
    return exitCode;
}
