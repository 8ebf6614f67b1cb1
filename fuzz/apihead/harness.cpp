// The SWIFT header rules of the application API on a message text as a
// program or a remote host hands it over: the check must stay within the
// text and answer either a pass or one of its element names.
#include <cstdlib>
#include <cstring>
#include <string>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const elements[] = {
        "Basic Header Identifier",  "Application Identifier",   "Data Unit Identifier",
        "own SWIFT LT Identifier",  "Session Number",           "Sequence Number",
        "End of Basic Header",      "Application Header Identifier", "SWIFT Message Type",
        "Direction Identifier",     "Recipient's Address",      "Message Priority",
        "Delivery Monitoring",      "Obsolence Period",         "End of Application Header",
        "Input Time",               "Message Input Reference",  "Output Date",
        "Output Time"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* element = applapi::fncCheckSwiftHead(text);
    if (element == nullptr) return 0;
    for (const char* e : elements)
        if (std::strcmp(e, element) == 0) return 0;
    std::abort();
}
