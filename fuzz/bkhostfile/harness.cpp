// The readers of host key files: the first byte of the input chooses the
// release (even 1, odd 2), the rest is the file with its record areas in
// clear; the harness scrambles each block's area with the password as the
// host does, so that the records reach the conversion. Each run ends with one
// of the reader's results and leaves the store as a store.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "bkhostfm/bkhostfm.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bkkeys.h"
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
constexpr char kPassword[] = "HOSTPASS";
rdx::Connection setup;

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
    const int release = data[0] % 2 == 0 ? 1 : 2;
    std::vector<uint8_t> file(data + 1, data + size);
    protect(release, file);
    const std::string path = zibol::fuzz::writeFile("host.dat", file.data(), file.size());
    fStop = 0;
    tbl_dest_kma_s table[1] = {{"CORAFRPP", "CORAKMA1XXX"}};
    back_rhost_s options{};
    options.preag.approved = 1;
    options.key_direction = '2';
    options.own_period = 6;
    options.cor_period = 6;
    options.tt_entries = 1;
    options.tt = table;
    std::memcpy(options.password, kPassword, 8);
    const uint32_t rc = release == 1 ? RestoreWYB(path.c_str(), &options, respond)
                                     : RestoreWYB96Nov(path.c_str(), &options, respond);
    zibol::fuzz::use(rc);
    if (setup.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;") != 0) std::abort();
    return 0;
}
