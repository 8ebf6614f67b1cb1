// The readers of own-system key files: the first byte of the input chooses
// the file (0 the current format under the transport protection, 1 the
// current format under the old protection, 2 release 2, 3 release 1), the rest
// is the file with its records in clear. The harness protects the records as
// the writer would, puts the right STK check value, protection fields and HMAC
// into the header, so that the records reach the conversion. Each run ends
// with one of the reader's results and leaves the store as a store.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bksystmf/bksystmf.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bkkeys.h"
#include "fuzzsupport.h"
#include "keystore.h"
#include "protection.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keysettings.h"
#include "z32record.h"

// The user log is not running here: its entries are taken and dropped.
int userlog(int, const char*, const char*, const char*, const char*) { return 0; }

namespace {

using zibol::fuzz::kStk;
constexpr char kPassword[] = "FUZZPASS";

uint32_t respond(uint32_t code, uintptr_t) {
    switch (code) {
        case BK_ASK_DELETE_KMA:
        case BK_ASK_DELETE_ALL: return BK_ANS_NO;
        case BK_ASK_VOLUME_FILE:
        case BK_WRONG_VOLUME: return BK_ANS_CANCEL;
        default: return BK_ANS_OK;
    }
}

// The file as the writer protects it.
void protect(int kind, std::vector<uint8_t>& file) {
    if (file.size() < bksys::kHeaderSize) return;
    uint8_t* h = file.data();
    std::memcpy(h + 48, zibol::fuzz::kStkCheckValue, 8);
    const uint32_t size = kind == 2 ? bksys::kRecord2Size : kind == 3 ? bksys::kRecord1Size : bksys::kRecordSize;
    if (kind == 0) {
        unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        bksys::TransportKeys keys;
        bksys::deriveKeys(kPassword, salt, 1, &keys);
        std::memcpy(h + 56, kStk, 16);
        bksys::cipherStk(keys, h + 56);
        std::memcpy(h + bksys::kMarkerAt, bksys::kMarker, 8);
        std::memcpy(h + bksys::kSaltAt, bksys::hex(salt, 16).c_str(), 32);
        std::memcpy(h + bksys::kIterationsAt, "00000001", 8);
        bksys::FileMac mac(keys);
        uint32_t number = 2;
        for (size_t at = bksys::kHeaderSize; at + size <= file.size(); at += size, ++number) {
            bksys::cipherRecord(keys, 1, number, file.data() + at, size);
            mac.add(file.data() + at, size);
        }
        bksys::addHeaderFields(mac, h);
        std::memcpy(h + bksys::kHmacAt, mac.end().c_str(), 64);
        return;
    }
    unsigned char storage[8];
    const unsigned char zeros[16] = {};
    tpz_storage_key(storage);
    fjkst1(zeros, storage, kStk, h + 56);
    if (kind == 1) std::memset(h + bksys::kMarkerAt, ' ', 8);
    if (kind == 3) return;
    for (size_t at = bksys::kHeaderSize; at + size <= file.size(); at += size)
        fEncodeRecord(kPassword, static_cast<int32_t>(size), file.data() + at);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::openKeyStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    const int kind = data[0] % 4;
    std::vector<uint8_t> file(data + 1, data + size);
    protect(kind, file);
    const std::string path = zibol::fuzz::writeFile("own.bak", file.data(), file.size());
    fStop = 0;
    back_rz32_s options{};
    std::memcpy(options.password, kPassword, 8);
    uint32_t rc;
    if (kind <= 1) rc = RestoreZ32Nov(path.c_str(), &options, respond);
    else rc = RestoreZ32(path.c_str(), kind == 2 ? REST_Z32 : REST_Z31, kind == 2 ? &options : nullptr, respond);
    zibol::fuzz::use(rc);
    zibol::fuzz::emptyKeyStore();
    return 0;
}
