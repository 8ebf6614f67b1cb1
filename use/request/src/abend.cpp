// The abnormal end of a RERID Avod process.
#include "usereqs/abend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "usereqs/segments.h"
#include "usereqs/trace.h"

char qrxab0 = 0;
const char* qrxab1 = "";
const char* qrxab2 = "RERID AVOD is abnormally terminated \r\n";

namespace {

const char* programName() {
    switch (qrxab0) {
    case 'G': return "SLINKGPA";
    case 'E': return "SLENGINE";
    case 'X': return "QRXX25";
    default: return "USEREQS";
    }
}

}  // namespace

void fjknabnd(const char* code) {
    char message[1024] = {};
    get_msg(9993, message);
    // The catalogue text ends in a line end, which becomes one blank. A text
    // without one (the catalogue could not be read) keeps all its characters.
    size_t n = strnlen(message, sizeof message - 2);
    if (n >= 2 && message[n - 2] == '\r' && message[n - 1] == '\n') n -= 2;
    else if (n >= 1 && message[n - 1] == '\n') n -= 1;
    message[n] = ' ';
    message[n + 1] = 0;

    if (lttp) {
        if (lttp->stop == 1) {
            QRXDSignoff();
            std::exit(0);
        }
        lttp->abend = 1;
    }

    // "Abend code: " and the code fill 55 characters; a longer code stands whole.
    std::string line = std::string("Abend code: ") + (code ? code : "");
    if (line.size() < 55) line.append(55 - line.size(), ' ');
    std::string abend = std::string(qrxab1 ? qrxab1 : "") + line + "\r\n";
    const std::string diag = std::string(message) + abend;
    const std::string trace = abend + (qrxab2 ? qrxab2 : "");

    QRXDiagLog(programName(), " ", diag.c_str(), "SLINK", 82, 69);
    fjkntrac("ABND", "INF", '1', 1, 0, "abend code", trace.data(),
             static_cast<uint16_t>(trace.size() > 0xFFFF ? 0xFFFF : trace.size()));
    QRXDSignoff();
    std::exit(12);
}
