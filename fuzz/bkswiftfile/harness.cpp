// The readers of SWIFT key data and of the pre-agreement file: the first byte
// of the input chooses the reader (0 version 1, 1 version 2, 2 pre-agreements),
// the rest is the file. A version 2 file gets the right STK check value and
// MAC into its header, so that its records reach the conversion. Each run
// ends with one of the reader's results and leaves the store as a store.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bkswiftf/bkswiftf.h"
#include "bkutilty/bkfiles.h"
#include "fuzzsupport.h"
#include "keystore.h"
#include "usereqs/fjkmac.h"

// The user log is not running here: its entries are taken and dropped.
int userlog(int, const char*, const char*, const char*, const char*) { return 0; }

namespace {

using zibol::fuzz::kStk;

uint32_t respond(uint32_t code, uintptr_t) {
    switch (code) {
        case BK_ASK_DELETE_KMA: return BK_ANS_NO;
        case BK_ASK_VOLUME_FILE:
        case BK_WRONG_VOLUME: return BK_ANS_CANCEL;
        default: return BK_ANS_OK;
    }
}

// The header of a version 2 file made to fit: the STK's check value and the MAC of its records.
void fitHeader(std::vector<uint8_t>& file) {
    if (file.size() < 412) return;
    std::memcpy(file.data() + 48, zibol::fuzz::kStkCheckValue, 8);
    fjkmacBreak();
    fjkmacInit(reinterpret_cast<const char*>(kStk), 16);
    for (size_t at = 412; at + 412 <= file.size(); at += 412) fjkmacNext(reinterpret_cast<const char*>(file.data() + at), 412);
    char mac[8];
    if (fjkmacEnd(mac) == 0) std::memcpy(file.data() + 56, mac, 8);
    else fjkmacBreak();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::openKeyStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    const int reader = data[0] % 3;
    std::vector<uint8_t> file(data + 1, data + size);
    if (reader == 1) fitHeader(file);
    const std::string path = zibol::fuzz::writeFile("swift.bak", file.data(), file.size());
    fStop = 0;
    tbl_dest_kma_s table[1] = {{"CORAFRPP", "CORAKMA1XXX"}};
    back_rswift_aut_s options{};
    zibol::fuzz::setKeyRestoreOptions(options, table);
    options.mode = (file.size() & 1) ? 1 : 0;
    uint32_t rc;
    if (reader == 0) rc = RestoreSWAut(path.c_str(), "fuzzer", &options, respond);
    else if (reader == 1) rc = RestoreSWAut2(path.c_str(), "fuzzer", &options, respond);
    else rc = RestoreSWPreag(path.c_str(), "fuzzer", &options.preag, respond);
    // A failure of the store itself would be a fault of the reader's records.
    if (rc == BK_SQL_FAILED) std::abort();
    zibol::fuzz::use(rc);
    zibol::fuzz::emptyKeyStore();
    return 0;
}
