// The application user exit of the sender tests: ReadyToSend holds back a
// message whose text begins with "hold"; Outgoing sends one whose text begins
// with "report" as a status report of the default data; IncomingSR kills its
// own process when the report's acknowledgement begins with "die" (a
// correlation killed between its read of the waiting message and its route).
// Every other function accepts.
#include <signal.h>

#include <cstring>

#include "hlnkuxit/hlnkuxit.h"

namespace {

bool fieldBegins(FIELDTYPE field, const char* word) {
    static char text[28002];
    int n = 0;
    return QRXGetField(field, text, sizeof text, &n) == 0 && n >= static_cast<int>(std::strlen(word)) &&
           std::strncmp(text, word, std::strlen(word)) == 0;
}
bool textBegins(const char* word) { return fieldBegins(FLD_MSGTEXT, word); }

int accept() { return 0; }
int readyToSend() { return textBegins("hold") ? 1 : 0; }
int outgoing() { return textBegins("report") ? 1 : 0; }
int generateSR() { return QRXGenerateDefaultStatusReport(); }
int incomingSR() {
    if (fieldBegins(FLD_MSGACK, "die")) raise(SIGKILL);
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int QRXInitUserExit(USRXFCN_TABLE* table) {
    table->IncomingSR = incomingSR;
    table->IncomingAM = accept;
    table->ReadyToSend = readyToSend;
    table->Outgoing = outgoing;
    table->Confirmed = accept;
    table->GenerateSR = generateSR;
    return 0;
}
