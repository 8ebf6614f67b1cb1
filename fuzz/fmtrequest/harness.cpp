// The format process's intake of one request record as it arrives from
// "FMSGINPUT" (type, length word, format id, message part), with its source
// compiled in and the message processing library's real format functions on
// the installed rule tables. The daemon's names of the working storage are
// given here; the answer is taken where the pipe would be written. Whatever
// the request holds, the answer must be one record of its declared length,
// its text ended within the text area.
#include <grp.h>

#include <cstdlib>
#include <cstring>
#include <string>

#define main fmtprocs_main
#include "../../msgproc/fmtprocs/fmtprocs.cpp"
#undef main
#include "fuzzsupport.h"

namespace {

bool answered = false;

}  // namespace

// The daemon's answers. The instance's names of the working storage and its semaphore, private to
// this process; any other name is not known without a daemon.
unsigned short QRXDGetName(const char* alias, char* realName, unsigned short, const char*) {
    if (std::strcmp(alias, "ShrMemDDMclass") != 0 && std::strcmp(alias, "SemaDDMclass") != 0) return 12;
    std::snprintf(realName, QRXD_RETURN_STRING_SIZE, "fz%ld%s", static_cast<long>(getpid()), alias);
    return 0;
}

// The instance's group, the process's own; no other question is answered.
void* QRXDQuery(int id, ...) {
    static std::string name;
    if (id != QRXD_QU_USERGROUP) {
        qrxdapi_reason = 921;
        return nullptr;
    }
    if (const group* g = getgrgid(getgid())) name = g->gr_name;
    qrxdapi_reason = 0;
    return name.data();
}

long write_msg_pipe(Mesg* record, void**) {
    const FmtAnswer& a = *reinterpret_cast<const FmtAnswer*>(record);
    if (a.textLength < 0 || a.textLength > FMT_TEXT_MAX || a.length != FMT_ANSWER_FIXED + a.textLength) std::abort();
    if (a.text[a.textLength] != '\0' || a.type != fp.request->type || a.formatId != fp.request->formatId) std::abort();
    answered = true;
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    const char* root = std::getenv("QRX_PATH");
    if (!root) std::abort();
    setenv("GXT_DIR", (std::string(root) + "/samples/gxt").c_str(), 1);
    const int32_t made = QrxMPAllocateStorage();
    const int32_t api = made == 0 ? QrxCreateMPApi(fp.user) : -1;
    if (made != 0 || api != 0) {
        std::fprintf(stderr, "fmtrequest: storage %d, API %d\n", made, api);
        std::abort();
    }
    RetrieveFormatFunctions(fp.functions, fp.ids, fp.names);
    fp.request = static_cast<FmtRequest*>(std::calloc(1, sizeof(FmtRequest)));
    fp.answer = static_cast<FmtAnswer*>(std::calloc(1, sizeof(FmtAnswer)));
    fp.work = static_cast<char*>(std::calloc(1, QRX_MP_OUTPUT_SIZE));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::memset(fp.request, 0, sizeof *fp.request);
    std::memcpy(fp.request, data, std::min(size, sizeof *fp.request));
    fp.stop = false;
    answered = false;
    serveOne();
    // A shutdown sets the stop mark; every other request is answered.
    if (fp.request->formatId == FMT_ID_SHUTDOWN ? !fp.stop : !answered) std::abort();
    return 0;
}
