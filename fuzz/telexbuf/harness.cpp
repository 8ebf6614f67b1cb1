// Telex and SWIFT control data as they lie in a queue: the input is a telex
// buffer (its first 832 bytes; a shorter input is padded with 0xFF), whose first
// 255 bytes also serve as a trailer buffer. The header check, the rendering, the
// record readers and the telex addresses must keep to their results and sizes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzzsupport.h"
#include "msgfrmts/ctldata.h"
#include "msgfrmts/msgfields.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();  // the check's trace records go there
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto buffer = std::make_unique<BUFTELEX>();
    memset(buffer.get(), 0xFF, sizeof(BUFTELEX));
    memcpy(buffer.get(), data, std::min(size, sizeof(BUFTELEX)));
    const BUFTELEX before = *buffer;

    std::unique_ptr<char[]> text(new char[QRX_TXCHECK_TEXT_SIZE]);
    int32_t result = QRXCheckTxHeader16(buffer.get(), text.get());
    require(result == 0 || result == 40);
    if (result == 40)
        require(strnlen(text.get(), QRX_TXCHECK_TEXT_SIZE) < QRX_TXCHECK_TEXT_SIZE &&
                strncmp(text.get(), "TX_HEADER\r\n", 11) == 0);
    require(memcmp(&before, buffer.get(), sizeof(before)) == 0);

    std::unique_ptr<char[]> out(new char[QRX_TLXPRINT_SIZE]);
    QRXTlxHeadPrint(buffer.get(), out.get());
    require(strnlen(out.get(), QRX_TLXPRINT_SIZE) < QRX_TLXPRINT_SIZE);

    auto telex = std::make_unique<TELEX>();
    QRXReadTelex16(telex.get(), buffer.get());
    require(telex->header.note[64] == '\0' && telex->info.appl_doc_no[50] == '\0');
    auto back = std::make_unique<BUFTELEX>();
    QRXWriteTelex16(back.get(), telex.get());
    require(back->terminator == '\0');

    auto f = std::make_unique<s_messagefields>();
    f->network = 3;
    QrxGetTelexSndRcv(buffer.get(), f.get());
    require(strnlen(f->sender, sizeof(f->sender)) <= 12 && strnlen(f->receiver, sizeof(f->receiver)) <= 12);

    auto trailers = std::make_unique<BUFSWIFT>();
    memcpy(trailers.get(), buffer.get(), sizeof(BUFSWIFT));
    auto swift = std::make_unique<SWIFT>();
    QRXReadSwift16(swift.get(), trailers.get());
    require(swift->mac[127] == '\0' && swift->pac[127] == '\0');
    zibol::fuzz::use(strlen(out.get()) + strlen(swift->mac));
    return 0;
}
