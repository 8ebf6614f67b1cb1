// hluxsmpl: the default application user exit of the host link. The
// acknowledgement a sender holds travels in the buckslip of the message (behind
// X'FF') and is put back into ack by the receiver; an acknowledged SWIFT input
// message, or a telex when the ASP's user exit flag 2 asks for it, goes as a
// status report carrying the acknowledgement instead of the message.
#include <cstdio>
#include <cstring>

#include "hlnkuxit/hlnkuxit.h"

namespace {

// Bits for the mask that QRXTraceField takes; they are or-ed together, so each must stay a
// distinct power of two.
constexpr unsigned long kIam = 1, kIsn = 2, kOk = 8, kAck = 16, kBuckslip = 256, kMrn = 1UL << 11,
                        kReport = 1UL << 15;

// A failed correlation is logged, and its code still goes back unchanged to the caller.
int IncomingSR() {
    QRXTraceField("QRXIncomingSR", kIam | kIsn);
    QRXTraceField("QRXIncomingSR", kReport);
    const int rc = QRXCorrelateDefaultStatusReport();
    if (rc != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Could not correlate status report; rc=%d", rc);
        QRXWriteToLogFile(text, 'E', 'R');
    }
    return rc;
}

int IncomingAM() {
    QRXTraceField("QRXIncomingAM", kIam | kIsn | kOk);
    QRXTraceField("QRXIncomingAM", kAck | kBuckslip);
    char ack[129] = "";
    int n = 0;
    // An ack already present wins: the buckslip is read only when the ack field was read and is
    // empty.
    if (QRXGetField(FLD_MSGACK, ack, sizeof ack, &n) != 0 || n > 0) return 0;
    char slip[258] = "";
    if (QRXGetField(FLD_BUCKSLIP, slip, sizeof slip, &n) != 0 || n == 0) return 0;
    const char* from = slip;
    // The marker is dropped before storing: X'FF' plus "ACK" gives n = 4, of which the 3 bytes
    // behind the marker are kept. Without the marker the whole buckslip is taken as the ack, with
    // just a log entry.
    if (static_cast<unsigned char>(slip[0]) == 0xFF) {
        ++from, --n;
    } else {
        QRXWriteToLogFile("0xFF not found inside buckslip", 'I', '.');
    }
    QRXPutField(FLD_MSGACK, from, n > 127 ? 127 : n);
    return 0;
}

int ReadyToSend() { return 0; }

// The first "{2:" decides: "{1:F01...}{2:I103" is input, "{2:O103" is not. The bound i + 3 < n
// keeps the direction letter inside the text.
bool isSwiftInput(const char* text, int n) {
    if (n < 6 || (std::strncmp(text, "{1:F01", 6) != 0 && std::strncmp(text, "{1:A01", 6) != 0)) return false;
    for (int i = 0; i + 3 < n; ++i)
        if (std::strncmp(text + i, "{2:", 3) == 0) return text[i + 3] == 'I';
    return false;
}

// Answers 1 for a status report in place of the message, 0 to send the message, anything else for
// a failure.
int Outgoing() {
    char iam[32] = "", ack[129] = "", net[4] = "", flag[4] = "";
    int n = 0, ackLength = 0;
    int result = 0;
    const bool haveIam = QRXGetField(FLD_IAM, iam, sizeof iam, &n) == 0 && n > 0;
    const int ackRc = QRXGetField(FLD_MSGACK, ack, sizeof ack, &ackLength);
    if (haveIam && ackRc == 0 && ackLength > 0 && QRXGetField(FLD_MSGNET, net, sizeof net, &n) == 0) {
        if (net[0] == '3') {
            if (QRXGetField(FLD_UEXITFLAG2, flag, sizeof flag, &n) == 0 && flag[0] == '1') result = 1;
        } else if (QRXGetField(FLD_UEXITFLAG1, flag, sizeof flag, &n) == 0 && flag[0] == '1') {
            // Static keeps 28002 bytes off the stack; successive calls share the buffer.
            static char text[28002];
            if (QRXGetField(FLD_MSGTEXT, text, sizeof text, &n) == 0 && isSwiftInput(text, n)) result = 1;
        }
    }
    if (result == 1) return 1;
    if (ackRc != 0) {
        QRXWriteToLogFile("QRXGetField(FLD_MSGACK) failed", 'I', '.');
        QRXTraceField("QRXOutgoing", kAck | kBuckslip);
        return ackRc;
    }
    if (ackLength == 0) return 0;
    // Room for the marker and the 129 bytes of ack; IncomingAM strips the marker again.
    char slip[130];
    slip[0] = static_cast<char>(0xFF);
    std::memcpy(slip + 1, ack, static_cast<size_t>(ackLength));
    return QRXPutField(FLD_BUCKSLIP, slip, ackLength + 1) == 0 ? 0 : -1;
}

int Confirmed() {
    QRXTraceField("QRXConfirmed", kIam | kMrn);
    return 0;
}

int GenerateSR() { return QRXGenerateDefaultStatusReport(); }

}  // namespace

// C linkage and default visibility export this name unmangled; the handlers have internal linkage
// and are reached through the table.
extern "C" __attribute__((visibility("default"))) int QRXInitUserExit(USRXFCN_TABLE* table) {
    table->IncomingSR = IncomingSR;
    table->IncomingAM = IncomingAM;
    table->ReadyToSend = ReadyToSend;
    table->Outgoing = Outgoing;
    table->Confirmed = Confirmed;
    table->GenerateSR = GenerateSR;
    return 0;
}
