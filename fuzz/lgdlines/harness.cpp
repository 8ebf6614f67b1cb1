// The display lines of the logged-on users program from user-list records as
// the UFM process's answer brings them (42 bytes each; the last short one is
// padded with zeros). The harness checks that every line keeps its widths:
// a user id of at most 8 characters,, the address of exactly 33, a known kind
// and a list line of the fixed format's length.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzzsupport.h"
#include "lgdlines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at < size && at < 42 * 16; at += sizeof(UFMUserListEntry)) {
        UFMUserListEntry entry{};
        std::memcpy(&entry, data + at, std::min(sizeof entry, size - at));
        // As the program takes the records: each text ends within its field.
        entry.user[sizeof entry.user - 1] = '\0';
        entry.hostaddr[sizeof entry.hostaddr - 1] = '\0';
        // A valid client address would ask the network's resolver: the local
        // one stands in for every such address.
        in_addr a{};
        if (entry.kind == 1 && inet_pton(AF_INET, entry.hostaddr, &a) == 1) std::strcpy(entry.hostaddr, "127.0.0.1");
        LGDDisplayLine line;
        BuildDisplayLine(entry, &line);
        if (strnlen(line.user, sizeof line.user) > 8 || strnlen(line.address, sizeof line.address) != LGD_ADDRESS_WIDTH ||
            line.address[LGD_ADDRESS_WIDTH] != '\0')
            std::abort();
        if (line.kind != 0 && line.kind != 1 && line.kind != 4 && line.kind != 5) std::abort();
        const std::string text = LgdListLine(line, at == 0);
        if (text.size() != 71) std::abort();
        zibol::fuzz::use(text.size());
    }
    return 0;
}
