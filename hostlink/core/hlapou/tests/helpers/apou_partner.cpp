// The partner transaction program of the APPC transport tests, started by
// cpictpst:
//   apou_partner take LOG      records every record and confirms every request
//   apou_partner reject LOG    rejects the first PDU with Send_Error and a report
//   apou_partner dropout LOG   confirms the first PDU, then abends the conversation
// Each step is appended to LOG as one line: "uid=...", "rec <length> <id>" (a
// heading record adds "+8121"), "confirmed <rc>", "recv <rc>", "rejected".
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpic/cpic.h"
#include "cpicwrap/cpicwrap.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"

static const char* logFile;

static void note(const char* format, ...) {
    FILE* f = std::fopen(logFile, "a");
    if (!f) return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(f, format, ap);
    va_end(ap);
    std::fputc('\n', f);
    std::fclose(f);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    logFile = argv[2];
    const std::string mode = argv[1];
    QRXSNA sna;
    long rc = sna.cpicAccept(10);
    if (rc != 0) {
        note("accept %ld", rc);
        return 1;
    }
    unsigned char uid[9] = {};
    if (sna.cpicExtractUID(uid) == 0) note("uid=%s", uid);
    static unsigned char buf[32767];
    bool rejected = false;
    for (;;) {
        long data = 0, length = 0, status = 0, rts = 0;
        rc = sna.cpicReceive(buf, sizeof buf, &data, &length, &status, &rts, 10);
        if (rc != 0) {
            note("recv %ld", rc);
            return 0;
        }
        if (data != CM_NO_DATA_RECEIVED) {
            const unsigned ll = buf[0] << 8 | buf[1];
            const bool heading = length > static_cast<long>(ll) + 3 && buf[ll + 2] == 0x81 && buf[ll + 3] == 0x21;
            note("rec %ld %02X%02X%s", length, buf[2], buf[3], heading ? " +8121" : "");
            if (mode == "reject" && !rejected) {
                rejected = true;
                note("senderror %ld", sna.cpicSendError(&rts, 10));
                union {
                    ERR_REPORT report;
                    unsigned char room[1024];
                } r{};
                ozwGerr(&r.report, "AR0102");
                unsigned char wire[1024];
                ozwcvo(r.room, wire, nullptr);
                sna.cpicSetPrepRecvType(CM_PREP_TO_RECEIVE_FLUSH);
                sna.cpicSetSendType(CM_SEND_AND_PREP_TO_RECEIVE);
                note("rejected %ld", sna.cpicSend(wire, r.report.length, &rts, 10));
            }
        }
        if (status == CM_CONFIRM_RECEIVED || status == CM_CONFIRM_DEALLOC_RECEIVED) {
            note("confirmed %ld", sna.cpicConfirmed(10));
            if (mode == "dropout") {
                note("abend %ld", sna.cpicDeallocate(CM_DEALLOCATE_ABEND, 10));
                return 0;
            }
            if (status == CM_CONFIRM_DEALLOC_RECEIVED) return 0;
        }
    }
}
