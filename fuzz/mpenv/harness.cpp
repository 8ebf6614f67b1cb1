// The message environment strings: the input is the start of a queue buffer
// (the rest is zero), taken as a telex message when its first byte is odd. The
// three strings must stay inside their buffers with the shape of their items.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "mpfrmttr/mpenv.h"
#include "qmanager/qmgtbuf.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkEnvironment(const char* env, size_t size, const char* name) {
    size_t length = strnlen(env, size);
    require(length < size);
    if (length == 0) return;
    std::string first = std::string(":ZIBOL:") + name + "\xFF";
    require(strncmp(env, first.c_str(), first.size()) == 0 && env[length - 1] == '\xFF');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    return QrxMPAllocEnv() == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto buffer = std::make_unique<QMGTBUF>();
    memcpy(buffer.get(), data, std::min(size, sizeof(QMGTBUF)));
    if (size > 0 && (data[0] & 1)) buffer->netw = 3;
    QrxMPSetQmgtBuf(buffer.get());
    checkEnvironment(QrxMPMapQmgtToData(), QRX_MP_DATA_ENV_SIZE, "relUXQ");
    checkEnvironment(QrxMPMapQmgtToTelexEnv(), QRX_MP_TELEX_ENV_SIZE, "envTelex");
    checkEnvironment(QrxMPMapQmgtToZLinkEnv(), QRX_MP_ZLINK_ENV_SIZE, "envZlink");
    QrxMPSetQmgtBuf(nullptr);
    return 0;
}
