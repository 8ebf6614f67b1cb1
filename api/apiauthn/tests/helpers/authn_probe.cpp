// A program on the authentication and checksum extension: before any attach,
// after a refused attach and attached as the user of its arguments
// (authn_probe user wrong-password password), one line per call.
#include <cstdio>
#include <cstring>
#include <string>

#include "apiauthn/apiauthn.h"
#include "applapi/applapi.h"

namespace {

const std::string kMessage =
    "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFAXXXN}{4:\r\n:20:REF1\r\n:32A:091230EUR1,00\r\n-}";

void checksum(const char* label) {
    char text[200] = {};
    std::memcpy(text, kMessage.data(), kMessage.size());
    uint32_t length = static_cast<uint32_t>(kMessage.size());
    const int32_t rc = QRXChecksum(sizeof text, &length, text, 0);
    // Prints only what the call appended to the 87 characters: nothing after a refusal, the 22 of
    // the trailer block after success.
    std::printf("%s rc=%d length=%u text=%s\n", label, rc, length, std::string(text, length).substr(kMessage.size()).c_str());
}

void authenticate(const char* label) {
    char text[200] = {};
    std::memcpy(text, kMessage.data(), kMessage.size());
    unsigned short length = static_cast<unsigned short>(kMessage.size());
    // The extra zeroed byte ends the string for printf even when the call fills the whole area
    // without a terminator.
    char explanation[QRX_AUTH_EXPLANATION_SIZE + 1] = {};
    const unsigned short rc = QRXAuthenticate(sizeof text, &length, text, 0, explanation);
    std::printf("%s rc=%u length=%u explanation=%s\n", label, rc, length, explanation);
}

}  // namespace

// The order of the calls is the test. The first pair runs before the daemon queues are open and
// gets 1; the refused attach opens them without attaching, so the second pair gets 5.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: authn_probe user wrong-password password\n");
        return 2;
    }
    checksum("checksum-unopened");
    authenticate("authenticate-unopened");
    QRXSetAppl("AUTHN");
    std::printf("attach-wrong rc=%u\n", QRXAttach(argv[1], argv[2], "API"));
    checksum("checksum-unattached");
    authenticate("authenticate-unattached");
    std::printf("attach rc=%u\n", QRXAttach(argv[1], argv[3], "API"));
    checksum("checksum");
    authenticate("authenticate");
    std::printf("detach rc=%u\n", QRXDetach());
    std::fflush(stdout);
    // Return codes of the calls do not affect the exit status; the caller has to read them from
    // the printed lines.
    return 0;
}
