// The partner transaction program of the CPI-C tests, started by cpictpst:
//   cpic_partner serve RESULTFILE   accepts, receives, confirms, answers a turn
//                                   with the last record upper-cased and ends
//   cpic_partner silent RESULTFILE  accepts and says nothing until the
//                                   conversation ends (at most 20 seconds)
// Every step is appended to RESULTFILE as one line.
#include <poll.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpic/cpic.h"
#include "cpicwrap/cpicwrap.h"

static const char* resultFile;

static void note(const char* format, ...) {
    FILE* f = std::fopen(resultFile, "a");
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
    resultFile = argv[2];
    std::string mode = argv[1];
    const char* fdText = std::getenv("QRX_CPIC_CONV_FD");
    int convFd = fdText ? std::atoi(fdText) : -1;

    QRXSNA sna;
    long rc = sna.cpicAccept(10);
    note("accept %ld", rc);
    if (rc != 0) return 1;
    unsigned char uid[9], plu[18];
    if (sna.cpicExtractUID(uid) == 0) note("uid=%s", uid);
    if (sna.cpicExtractPLU(plu) == 0) note("plu=%s", plu);

    if (mode == "silent") {
        // Wait for the end of the connection without any verb (data that comes
        // meanwhile stays unread).
        pollfd p{convFd, POLLRDHUP, 0};
        int n = poll(&p, 1, 20000);
        note(n > 0 ? "ended" : "still open");
        return 0;
    }

    std::string last;
    for (int i = 0; i < 20; ++i) {
        unsigned char buf[100];
        long dataReceived = -7, length = -7, status = -7, rts = -7;
        rc = sna.cpicReceive(buf, sizeof buf, &dataReceived, &length, &status, &rts, 10);
        if (rc != 0) {
            note("recv %ld", rc);
            break;
        }
        if (dataReceived == CM_COMPLETE_DATA_RECEIVED || dataReceived == CM_INCOMPLETE_DATA_RECEIVED) {
            last.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(length));
            note("data %s dr=%ld", last.c_str(), dataReceived);
        }
        if (status == CM_CONFIRM_RECEIVED || status == CM_CONFIRM_DEALLOC_RECEIVED) {
            note("confirmed %ld", sna.cpicConfirmed(10));
            if (status == CM_CONFIRM_DEALLOC_RECEIVED) break;
        }
        if (status == CM_SEND_RECEIVED) {
            for (char& c : last) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            long toSend = 0;
            note("sent %ld", sna.cpicSend(reinterpret_cast<unsigned char*>(last.data()),
                                         static_cast<long>(last.size()), &toSend, 10));
            note("dealloc %ld", sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10));
            break;
        }
    }
    return 0;
}
