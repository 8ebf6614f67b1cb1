// A RERID Avod process of a test instance, driven line by line through its
// standard input. First argument: the name it signs on with. After each step
// it prints "R <step> rc=<result> <detail>". Steps:
//   attach                 attach_osipipes (prints "created" or "opened" per pipe)
//   sems                   creates the four OSI semaphores (initial 0, maximum 1)
//                          and keeps their handles in a private LT table header
//   writem LEN             write_osi_m of a message record with data length LEN
//   writec                 write_osi_c of the command buffer
//   readc                  read_osi_c
//   ltt SIZE               my_alloc_shr of "GPA_SEG_LTT" (SIZE bytes) as lttp
//   ring SIZE              my_alloc_shr of "GPA_SEG_MSG" (SIZE bytes)
//   map                    alloc_shr (prints whether lttp is the private header)
//   put N TAG              N x put_msg("TAG:<pid>:<i>")
//   gpacmd                 creates "GPA_CMD_PIPE" and its sender gate as the message process does
//   gparet                 creates "GPA_RET_PIPE" as the message process does
//   readcmd                polls read_gpa_cmd for 10 s; prints the first bytes' sum
//   writeret BYTE          write_gpa_ret of a record filled with BYTE
//   trace PATH             opens the trace file PATH at log level 3
//   abend G|E|X TEXT...    fjknabnd(TEXT) as that process
//   stop                   sets the orderly-stop byte of lttp
//   quit                   signs off and ends with 0
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "usereqs/abend.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/osipipes.h"
#include "usereqs/segments.h"
#include "usereqs/trace.h"

namespace {

void report(const std::string& step, int rc, const std::string& detail = "") {
    std::printf("R %s rc=%d %s\n", step.c_str(), rc, detail.c_str());
    std::fflush(stdout);
}

std::string resolved(const char* alias) {
    char name[128] = {};
    QRXDGetName(alias, name, 0, nullptr);
    return name;
}

QRXDOSMessageQueue gpaCmd, gpaMsg, aevcCmd, aevcMsg, cmdPipe, retPipe;
QrxdSenderGate cmdGate;
fjkdint_s cmdBuffer, msgBuffer;
fjkcbtcb_s cbt;
ltthead_s ownHead;
QRXOSSemaphore sems[4];
void* lttHandle = nullptr;
void* ringHandle = nullptr;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (QRXDOpen() != 0 || QRXDSignon(argv[1]) != 0) {
        std::printf("signon failed %s\n", ucaQRXDErrorMessage);
        return 3;
    }
    std::printf("signed on\n");
    std::fflush(stdout);
    cbt.cmd_buffer = &cmdBuffer;
    cbt.msg_buffer = &msgBuffer;
    cbt.gpa_cmd_pipe = &gpaCmd;
    cbt.gpa_msg_pipe = &gpaMsg;
    cbt.aevc_cmd_pipe = &aevcCmd;
    cbt.aevc_msg_pipe = &aevcMsg;
    qrxcbt = &cbt;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string step;
        in >> step;
        if (step == "attach") {
            std::string detail;
            for (const char* alias : {"AEVC_OSI_CMD_PIPE", "AEVC_OSI_MSG_PIPE", "GPA_OSI_CMD_PIPE", "GPA_OSI_MSG_PIPE"}) {
                QRXOSMessageQueue probe;
                detail += probe.exists(resolved(alias).c_str()) ? "opened " : "created ";
            }
            report(step, attach_osipipes(&gpaCmd, &gpaMsg, &aevcCmd, &aevcMsg), detail);
        } else if (step == "sems") {
            int rc = 0;
            const char* aliases[4] = {"QRXGPA_AEVC_OSI_C_SEM", "QRXGPA_AEVC_OSI_M_SEM", "QRXGPA_GPA_OSI_C_SEM",
                                      "QRXGPA_GPA_OSI_M_SEM"};
            for (int i = 0; i < 4; ++i) {
                rc |= static_cast<int>(sems[i].create(resolved(aliases[i]).c_str(), 0, 1));
                ownHead.sem_handles[i] = fjkSemHandle(&sems[i]);
            }
            if (!lttp) lttp = &ownHead;
            report(step, rc);
        } else if (step == "writem") {
            long n = 0;
            in >> n;
            std::memset(&msgBuffer, 'm', sizeof msgBuffer);
            msgBuffer.buf_len = FJK_DINT_SIZE;
            msgBuffer.data_len = static_cast<int16_t>(n);
            msgBuffer.used_len = static_cast<int16_t>(123 + n);
            report(step, write_osi_m(&cbt));
        } else if (step == "writec") {
            std::memset(&cmdBuffer, 'c', sizeof cmdBuffer);
            report(step, write_osi_c(&cbt));
        } else if (step == "readc") {
            const int rc = read_osi_c(&cbt);
            report(step, rc, "index_no=" + std::to_string(index_no));
        } else if (step == "ltt" || step == "ring") {
            long size = 0;
            in >> size;
            void* at = step == "ltt" ? my_alloc_shr(size, "GPA_SEG_LTT", &lttHandle)
                                     : my_alloc_shr(size, "GPA_SEG_MSG", &ringHandle);
            if (step == "ltt" && at) lttp = static_cast<ltthead_s*>(at);
            report(step, at ? 0 : 8);
        } else if (step == "map") {
            const int rc = alloc_shr(&ringHandle, &lttHandle);
            report(step, rc, lttp == &ownHead ? "lttp=own" : "lttp=mapped");
        } else if (step == "put") {
            int n = 0;
            std::string tag;
            in >> n >> tag;
            for (int i = 0; i < n; ++i) {
                char text[GPA_MSG_TEXT_SIZE + 1];
                std::snprintf(text, sizeof text, "%s:%d:%d", tag.c_str(), static_cast<int>(getpid()), i);
                put_msg(text);
            }
            report(step, 0);
        } else if (step == "gpacmd" || step == "gparet") {
            QRXDOSMessageQueue& q = step == "gpacmd" ? cmdPipe : retPipe;
            const std::string name = resolved(step == "gpacmd" ? "GPA_CMD_PIPE" : "GPA_RET_PIPE");
            int rc = static_cast<int>(q.msgget(name.c_str(), MSGQ_IPC_CREAT));
            // The operating GUI sends its commands only to a message process that has a gate.
            if (rc == 0 && step == "gpacmd") rc = cmdGate.create(name, "zibolsys");
            report(step, rc);
        } else if (step == "readcmd") {
            fjkdint_s record;
            int rc = -1;
            for (int i = 0; i < 1000 && rc != 0; ++i) {
                rc = read_gpa_cmd(&record, &cmdPipe);
                if (rc != 0) usleep(10000);
            }
            unsigned long sum = 0;
            const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
            for (int i = 0; i < FJK_DINT_SIZE - 4; ++i) sum = sum * 31 + bytes[i];
            report(step, rc, "sum=" + std::to_string(sum));
        } else if (step == "writeret") {
            int byte = 0;
            in >> byte;
            fjkdint_s record;
            std::memset(&record, byte, sizeof record);
            report(step, write_gpa_ret(&record, &retPipe));
        } else if (step == "trace") {
            std::string path;
            in >> path;
            std::snprintf(gpTRA->path, sizeof gpTRA->path, "%s", path.c_str());
            log_level = 3;
            report(step, fjkxopen());
        } else if (step == "abend") {
            std::string who, text;
            in >> who;
            std::getline(in >> std::ws, text);
            qrxab0 = who[0];
            qrxab1 = who == "G" ? "------ critical error - SLINKGPA process ------\n\r"
                                : "------ Critical error - SLENGINE process ------\r\n";
            fjknabnd(text.c_str());
        } else if (step == "stop") {
            if (lttp) lttp->stop = 1;
            report(step, lttp ? 0 : 8);
        } else if (step == "quit") {
            QRXDSignoff();
            return 0;
        } else {
            report(step, -99);
        }
    }
    QRXDSignoff();
    return 0;
}
