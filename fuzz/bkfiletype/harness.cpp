// The type of a restore file from its header: the input is the file. A file
// under 16 bytes is refused with 6312, a recognised type is one of 1 to 8 with
// a label, and exactly one code is sent for each refusal.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bkutilty/bkfiles.h"
#include "fuzzsupport.h"

namespace {

int codesSent = 0;
uint32_t lastCode = 0;

uint32_t respond(uint32_t code, uintptr_t) {
    ++codesSent;
    lastCode = code;
    return BK_ANS_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zibol::fuzz::writeFile("restore.bak", data, size);
    codesSent = 0;
    RESTFORMAT type = REST_NONE;
    const int32_t rc = fGetFileType(path.c_str(), &type, respond);
    if (size < 16 && rc != static_cast<int32_t>(BK_NOT_BACKUP_FILE)) std::abort();
    if (rc == 0 && (type < REST_Z32 || type > REST_WYB96NOV || !fGetRestLabel(type))) std::abort();
    if (rc != 0 && (codesSent != 1 || lastCode != static_cast<uint32_t>(rc))) std::abort();
    RESTFORMAT again = REST_NONE;
    if (fFileTypeOfHeader(data, static_cast<uint32_t>(size), &again) != rc || again != type) std::abort();
    zibol::fuzz::use(static_cast<size_t>(type));
    return 0;
}
