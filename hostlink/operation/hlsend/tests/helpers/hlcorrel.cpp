// hlcorrel: plays the inbound AS interface for the sender tests: attaches the
// ACT and the inbound queue request server for the ASP, loads its user exit
// and correlates one status report for the identifier, whose report data are
// the acknowledgement given. Prints "AckCorrelate <result>".
// With -show it prints the sending state of the ASP's entry instead (with
// -release after it cleared the hold flag):
// "hold=<n> active=<n> status=<n> text=<status text> sent=<n>".
// Usage: hlcorrel <ASP> <identifier> [acknowledgement] | hlcorrel -show|-release <ASP>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hlnkcomn/act.h"
#include "hlnkprot/ozwasi.h"
#include "qmanager/qmgtbuf.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Usage: hlcorrel <ASP> <identifier> [acknowledgement]\n", stderr);
        return 2;
    }
    const bool release = std::strcmp(argv[1], "-release") == 0;
    const bool show = release || std::strcmp(argv[1], "-show") == 0;
    std::strcpy(ProgramName, "ozwasi");
    std::snprintf(Reqname, sizeof Reqname, "%.8s", argv[show ? 2 : 1]);
    ACT_HEADER* act = nullptr;
    if (const int32_t rc = ozwAact(&act, "hlcorrel"); rc != 0 || act == nullptr) {
        std::printf("ozwAact %d\n", rc);
        return 1;
    }
    ACT_ASP_ENTRY* asp = ozwlae(Reqname, act);
    if (asp == nullptr) {
        std::printf("no ASP %s\n", Reqname);
        return 1;
    }
    if (show) {
        if (release) asp->inHold = 0;
        std::printf("hold=%d active=%d status=%d text=%.6s sent=%u\n", asp->inHold, asp->sendActive, asp->sendStatus,
                    asp->sendDiag, asp->messagesSent);
        std::fflush(stdout);
        ozwDact(act);
        return 0;
    }
    static QMGTCntrVar cv{};
    if (OzwInitCntrVar(&cv, true, Reqname) != 0 || OzwAttachServer(&cv) != 0) {
        std::printf("OzwAttachServer failed\n");
        return 1;
    }
    OzwAsiUseServer(&cv);
    if (const int32_t rc = OzwAsiLoadUserExit(asp, nullptr); rc != 0) std::printf("OzwAsiLoadUserExit %d\n", rc);
    P2_SR_PRM_AREA sr{};
    sr.type = 0x0112;
    std::snprintf(sr.iam, sizeof sr.iam, "%.16s", argv[2]);
    std::strcpy(sr.mipSequence, "0001");
    std::strcpy(sr.receiptRc, "00");
    if (argc > 3) {
        std::snprintf(sr.ack, sizeof sr.ack, "%s", argv[3]);
        const size_t n = std::strlen(argv[3]);
        auto* e = static_cast<unsigned char*>(std::malloc(n + 5));
        const uint16_t length = static_cast<uint16_t>(n + 4), id = 0x9503;
        std::memcpy(e, &length, 2);
        std::memcpy(e + 2, &id, 2);
        std::memcpy(e + 4, argv[3], n + 1);
        sr.reportData[0] = e;
    }
    const int32_t rc = AckCorrelate(&sr, asp, nullptr);
    std::printf("AckCorrelate %d\n", rc);
    std::fflush(stdout);
    OzwDetachServer(&cv);
    ozwDact(act);
    std::free(sr.reportData[0]);
    return 0;
}
