// The readers of SWIFT key data and of the pre-agreement file: the first byte
// of the input chooses the reader (0 version 1, 1 version 2, 2 pre-agreements),
// the rest is the file. A version 2 file gets the right STK check value and
// MAC into its header, so that its records reach the conversion. Each run
// ends with one of the reader's results and leaves the store as a store.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "bkswiftf/bkswiftf.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bklog.h"
#include "fuzzsupport.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keysettings.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"

// The user log is not running here: its entries are taken and dropped.
int userlog(int, const char*, const char*, const char*, const char*) { return 0; }

namespace {

const unsigned char kStk[16] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                0x31, 0x75, 0xB9, 0xFD, 0x20, 0x64, 0xA8, 0xEC};
rdx::Connection setup;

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
    std::memcpy(file.data() + 48, "89ABCDEF", 8);
    fjkmacBreak();
    fjkmacInit(reinterpret_cast<const char*>(kStk), 16);
    for (size_t at = 412; at + 412 <= file.size(); at += 412) fjkmacNext(reinterpret_cast<const char*>(file.data() + at), 412);
    char mac[8];
    if (fjkmacEnd(mac) == 0) std::memcpy(file.data() + 56, mac, 8);
    else fjkmacBreak();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    const char* install = std::getenv("QRX_PATH");
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::Connection::open("QRXCNTRL", &setup) != 0 ||
        setup.runScriptFile(std::string(install ? install : ".") + "/samples/schema/qrxcntrl.sql") != 0 ||
        init_use_sql() != 0 || dbm_init(1) != 0)
        std::abort();
    use_tab1_s row{};
    const unsigned char zeros[16] = {};
    unsigned char storage[8];
    tpz_storage_key(storage);
    fjkst1(zeros, storage, kStk, row.stk);
    std::memcpy(row.stk_kcv, "89ABCDEF", 8);
    if (insert_tab1(&row) != 0) std::abort();
    fLogSetCtl("msgcatmain");
    fLogOpen(nullptr, nullptr);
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
    options.preag.approved = 1;
    options.key_direction = '2';
    options.own_period = 6;
    options.cor_period = 6;
    options.tt_entries = 1;
    options.tt = table;
    options.mode = (file.size() & 1) ? 1 : 0;
    uint32_t rc;
    if (reader == 0) rc = RestoreSWAut(path.c_str(), "fuzzer", &options, respond);
    else if (reader == 1) rc = RestoreSWAut2(path.c_str(), "fuzzer", &options, respond);
    else rc = RestoreSWPreag(path.c_str(), "fuzzer", &options.preag, respond);
    // A failure of the store itself would be a fault of the reader's records.
    if (rc == BK_SQL_FAILED) std::abort();
    zibol::fuzz::use(rc);
    if (setup.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;") != 0) std::abort();
    return 0;
}
