// The client's taking of UFM answers read off its connection: the input is a
// selector byte, a capacity byte, then the answer record as it arrives (type,
// length word, lRc, Fkt, Size, Items, data). The answer sits in a block of the
// size the client allocates for it (the list's capacity, 20 bytes for a host
// address, 13 for an LT), holding what the socket delivers: at most the block,
// with the length word set to the bytes received, as the client sets it. The
// caller's buffer is exactly as large as it says, and what the client hands
// out must stay within both.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "answers.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t selector = data[0];
    std::size_t capacity = data[1];
    data += 2;
    size -= 2;

    int kind = selector % 3;
    std::size_t room = kind == 0 ? capacity : static_cast<std::size_t>(kind == 1 ? UFM_HOSTADDR_DATA : UFM_LT_SIZE);
    std::vector<char> block(UFMAnswerBytes(room), '\0');
    std::size_t received = std::min(size, block.size());
    std::memcpy(block.data(), data, received);
    auto& answer = *reinterpret_cast<umprcout*>(block.data());
    answer.length = received >= 4 ? static_cast<int32_t>(received - 4) : 0;

    switch (kind) {
    case 0: {
        std::vector<char> buffer(capacity);
        int32_t length = static_cast<int32_t>(capacity), count = -1;
        ufmclnt::ListTarget target{buffer.empty() ? nullptr : buffer.data(), static_cast<int32_t>(capacity), &length,
                                   &count, (selector & 4) != 0};
        ufmclnt::takeList(answer.lRc, answer, target);
        if (answer.lRc == UFM_RC_OK && target.lengthOnSuccess && (length < 0 || length > static_cast<int32_t>(capacity)))
            std::abort();
        zibol::fuzz::use(static_cast<size_t>(length) + static_cast<size_t>(count));
        break;
    }
    case 1: {
        UFMUserData record{};
        ufmclnt::takeHostAddress(&record, answer);
        if (std::strlen(record.hostaddr) > UFM_HOSTADDR_DATA) std::abort();
        break;
    }
    default: {
        char lt[UFM_LT_SIZE];
        ufmclnt::takeLt(lt, answer);
        if (std::strlen(lt) >= UFM_LT_SIZE) std::abort();
        break;
    }
    }
    return 0;
}
