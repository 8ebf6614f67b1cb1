// A client of the alarm command ring for the tests, driven line by line on its
// standard input; each command answers one line that starts with its word:
//   open NAME            QRXDOpen and QRXDSignon(NAME)
//   attach | detach      ATTACH / DETACH through quor
//   put QUEUE DATA       QUEUE_PUT          raise ALARM DATA   RAISE_ALARM
//   switch ALARM N       SWITCH_ALARM       popup TEXT         POPUP
//   stop                 STOP_SHELL         cmd N              a command numbered N
//   indices              the ring's read and write index, through a handle of its own
//   event NAME           creates the event semaphore "<ALARM_SEMA name>NAME" and sets it
//   wait MS              waits up to MS ms on it (0: it was cleared)
//   define ALARM PROGRAM START EVENT QUEUE...   writes an enabled alarm definition and its
//                        queue events through alarmdb and commits ("-": an empty text)
//   log-level N          sets the log level of the system data (read by a program at its start)
//   quit
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "alarmapi/quor.h"
#include "alarmdb/alarmdb.h"
#include "ctltabls/ctltabls.h"
#include "sqlconct/sqlconct.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

void copy(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    if (text != "-") std::memcpy(field, text.data(), std::min(size, text.size()));
}

// The definition of "define"'s arguments: the SQL code of the first failing step, or 0.
int32_t define(const std::string& alarm, std::istringstream& in) {
    std::string program, start, event, queue;
    in >> program >> start >> event;
    adt d{};
    copy(d.alarmName, sizeof d.alarmName, alarm);
    d.enabled = 1;
    d.programSwitch = static_cast<int16_t>(std::stoi(start));
    copy(d.programField, sizeof d.programField, program);
    copy(d.programDir, sizeof d.programDir, "alarms");
    d.flag = 'N';
    copy(d.eventName, sizeof d.eventName, event);
    if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) return -900;
    int32_t code = SqlWriteADT(&d);
    while (code == 0 && in >> queue) code = SqlWriteQEDT(alarm.c_str(), queue.c_str());
    if (code == 0) code = static_cast<int32_t>(SqlCommitWork());
    else SqlRollbackWork();
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    return code;
}

std::string result(const std::string& word, int16_t klass, const quor_reason& r) {
    return word + " rc=" + std::to_string(klass) + " code=" + std::to_string(r.code) + " sub=" +
           std::to_string(r.data2) + " fn=" + std::to_string(r.data3) + " inst=" + std::to_string(r.data4);
}

}  // namespace

int main() {
    query_or_set_mode(QUOR_TRACE_OFF);
    quor_handle own{};
    void* event = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, a, b;
        in >> cmd >> a;
        if (cmd == "define") {
            say("define rc=" + std::to_string(define(a, in)));
            continue;
        }
        std::getline(in >> std::ws, b);
        quor_command c{};
        quor_reason r{};
        if (cmd == "open") {
            unsigned short rc = QRXDOpen();
            if (rc == 0) rc = QRXDSignon(a.c_str());
            say("open rc=" + std::to_string(rc));
            continue;
        }
        if (cmd == "attach") quor_attach(&c);
        else if (cmd == "detach") quor_detach(&c);
        else if (cmd == "put") quor_queue_put(&c, "", a.c_str(), b.c_str());
        else if (cmd == "raise") quor_raise_alarm(&c, "", a.c_str(), b.c_str());
        else if (cmd == "switch") quor_switch_alarm(&c, "", a.c_str(), static_cast<int16_t>(std::stoi(b)));
        else if (cmd == "popup") quor_popup(&c, "", (a + (b.empty() ? "" : " " + b)).c_str());
        else if (cmd == "stop") quor_stop_shell(&c);
        else if (cmd == "cmd") c.command = std::stoi(a);
        else if (cmd == "indices") {
            int16_t klass = own.open ? 0 : attach_q(&own, &r);
            if (klass != 0) {
                say(result("indices", klass, r));
                continue;
            }
            say("indices rc=0 read=" + std::to_string(own.queue->read_index) +
                " write=" + std::to_string(own.queue->write_index));
            detach_q(&own, &r);
            continue;
        } else if (cmd == "event") {
            char name[QRXD_RETURN_STRING_SIZE] = {};
            int rc = QRXDGetName("ALARM_SEMA", name, 0, nullptr);
            const std::string full = std::string(name) + a;
            if (rc == 0) rc = OsCreateEventSem(&event, full.c_str());
            if (rc == 0) rc = OsSetEventSem(event);
            say("event rc=" + std::to_string(rc) + " name=" + full);
            continue;
        } else if (cmd == "wait") {
            say("wait rc=" + std::to_string(OsWaitEventSem(event, std::stoi(a))));
            continue;
        } else if (cmd == "log-level") {
            void* sys = nullptr;
            RCODES rc{};
            uint16_t code = BTGetTablePtr(TID_SYSDATA, &sys, &rc);
            if (code == 0) {
                const int16_t level = static_cast<int16_t>(std::stoi(a));
                std::memcpy(static_cast<char*>(sys) + offsetof(BTSysData, logLevel), &level, sizeof level);
            }
            say("log-level rc=" + std::to_string(code));
            continue;
        } else if (cmd == "quit") {
            break;
        } else {
            say(cmd + " unknown");
            continue;
        }
        const int16_t klass = quor(&c, &r);
        say(result(cmd, klass, r));
    }
    if (event) OsCloseEventSem(&event);
    return 0;
}
