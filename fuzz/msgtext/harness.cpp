// Message texts from the queues: the input is a message text. Its category,
// message type and summary for every network, and the address checks, must
// give only their defined results and shapes; the text lies in a heap block of
// exactly its size, and once more in a queue buffer's text field.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzzsupport.h"
#include "msgfrmts/msgfields.h"
#include "qmanager/qmgtbuf.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

template <size_t N>
bool terminated(const char (&field)[N]) {
    return memchr(field, 0, N) != nullptr;
}

bool blanks(const char* field, size_t n) { return strlen(field) == n && strspn(field, " ") == n; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    memcpy(text.get(), data, size);
    text[size] = '\0';
    size_t length = strlen(text.get());

    for (uint16_t network = 0; network <= 5; ++network) {
        uint16_t category = QrxGetMsgType(network, text.get());
        require(network == 0 || network == 5 ? category == 0 : category >= 1 && category <= 6);
    }
    for (int32_t network = 2; network <= 4; ++network) {
        auto f = std::make_unique<s_messagefields>();
        memset(f.get(), 'c', sizeof(*f));
        f->network = network;
        int32_t result = parse(text.get(), f.get());
        require(result == 0 || (network == 2 && (result == 4 || result == 8)));
        require(terminated(f->msg_type) && terminated(f->sender) && terminated(f->receiver) &&
                terminated(f->priority) && strncmp(f->prim_key, "ccc", 3) == 0);
        if (result == 8) require(blanks(f->sender, 7) && blanks(f->receiver, 9));
        if (result == 4) require(blanks(f->sender, 9) || blanks(f->receiver, 9));
        zibol::fuzz::use(strlen(f->msg_type) + strlen(f->sender) + strlen(f->receiver));
    }
    auto f = std::make_unique<s_messagefields>();
    require(QrxGetMessageType(text.get(), f.get()) == 0 && terminated(f->msg_type));

    // The checks read a short text only up to its zero; a 9-character one gets "XXX".
    std::unique_ptr<char[]> address(new char[std::max<size_t>(length + 1, 13)]);
    memcpy(address.get(), text.get(), length + 1);
    int32_t check = add_check(address.get());
    require(check == 0 || check == 8);
    check = rec_check(text.get());
    require(check == 0 || check == 8);

    auto buffer = std::make_unique<QMGTBUF>();
    buffer->netw = static_cast<int16_t>(size % 5);
    memcpy(buffer->text, data, std::min(size, sizeof(buffer->text)));  // no zero when it fills the field
    require(MsgType(buffer.get()) <= 6);
    return 0;
}
