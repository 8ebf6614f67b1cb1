// The readers of host key files: the first byte of the input chooses the
// release (even 1, odd 2), the rest is the file with its record areas in
// clear; the harness scrambles each block's area with the password as the
// host does, so that the records reach the conversion. Each run ends with one
// of the reader's results and leaves the store as a store.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bkhostfm/bkhostfm.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bkkeys.h"
#include "fuzzsupport.h"
#include "keystore.h"
#include "usereqs/fjkmac.h"

// The user log is not running here: its entries are taken and dropped.
int userlog(int, const char*, const char*, const char*, const char*) { return 0; }

namespace {

using zibol::fuzz::kStk;
constexpr char kPassword[] = "HOSTPASS";

uint32_t respond(uint32_t, uintptr_t) { return BK_ANS_OK; }

// The areas of the blocks scrambled, with the prefix (blocks of 6500) or without.
void protect(int release, std::vector<uint8_t>& file) {
    const bool prefix = file.size() >= 4 && file[0] == 0x19 && file[1] == 0x64 && file[2] == 0 && file[3] == 0;
    const size_t header = prefix ? 6500 : 6492, block = prefix ? 6500 : 6496;
    const size_t area = release == 1 ? 6112 : block - 4;
    for (size_t at = header; at + block <= file.size(); at += block)
        fEncodeRecord(kPassword, static_cast<int32_t>(area), file.data() + at + 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::openKeyStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    const int release = data[0] % 2 == 0 ? 1 : 2;
    std::vector<uint8_t> file(data + 1, data + size);
    protect(release, file);
    const std::string path = zibol::fuzz::writeFile("host.dat", file.data(), file.size());
    fStop = 0;
    tbl_dest_kma_s table[1] = {{"CORAFRPP", "CORAKMA1XXX"}};
    back_rhost_s options{};
    zibol::fuzz::setKeyRestoreOptions(options, table);
    std::memcpy(options.password, kPassword, 8);
    const uint32_t rc = release == 1 ? RestoreWYB(path.c_str(), &options, respond)
                                     : RestoreWYB96Nov(path.c_str(), &options, respond);
    zibol::fuzz::use(rc);
    zibol::fuzz::emptyKeyStore();
    return 0;
}
