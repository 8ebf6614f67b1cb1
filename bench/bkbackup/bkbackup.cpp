// bkbackupbench: the own-system key file against the key record store, in one run
// on one fresh instance (its control database, an STK):
// (a) dbm_read of every key record in key order (mode 2, as the writer reads);
// (b) Backup of format 1 with "ALL" and a complete file to a fixed disk, the
//     protection password's derivation included once;
// (c) dbm_add of the same records into an empty store;
// (d) Restore of that file into an empty store (the HMAC pass over the file,
//     then the records).
// Prints the times, the rates and the ratios (b)/(a) and (d)/(c), and stops
// with an error unless the restored store holds every record once.
//
//   bkbackupbench [-n records] [-k]     (default 5000; -k keeps the run's folder)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "benchproc.h"
#include "benchrun.h"
#include "bkrouter/bkrouter.h"
#include "bkutilty/bkkeys.h"
#include "keyrec_testing.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keysettings.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"

// No log server runs here: the user log entries of the runs are dropped.
int userlog(int, const char*, const char*, const char*, const char*) { return 0; }

namespace {

long gRecords = 5000;
bool gKeep = false;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bkbackupbench: %s\n", why.c_str());
    std::exit(1);
}

uint32_t failures = 0;
uint32_t respond(uint32_t code, uintptr_t) {
    switch (code) {
        case BK_ASK_DELETE_ALL: return BK_ANS_NO;
        case BK_PROGRESS_RECORD: case BK_PROGRESS_BACKED_UP: case BK_PROGRESS_READ: case BK_PROGRESS_ADDED:
        case BK_PROGRESS_UPDATED: case BK_CONFIRM_OWN: case BK_PROGRESS_DELETING:
            return BK_ANS_OK;
        default:
            ++failures;
            std::fprintf(stderr, "bkbackupbench: code %u\n", code);
            return BK_ANS_OK;
    }
}

uint32_t options(RESTFORMAT, void** record) {
    static back_rz32_s o{};
    std::memcpy(o.password, "BENCH   ", 8);
    *record = &o;
    return 0;
}

const unsigned char kStk[16] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                0x31, 0x75, 0xB9, 0xFD, 0x20, 0x64, 0xA8, 0xEC};

// A key record with a key in force in each direction and both pre-agreements.
auth_sxxx record(long i) {
    char own[9], cor[9];
    std::snprintf(own, sizeof own, "BK%c%cBEBB", static_cast<char>('A' + i / 26 / 26 % 26),
                  static_cast<char>('A' + i / 26 % 26));
    std::snprintf(cor, sizeof cor, "CR%c%cFRPP", static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 676 % 26));
    auth_sxxx r = keyrectest::makeRecord(own, cor);
    std::memset(r.kma_usr, 0, sizeof r.kma_usr);
    std::memcpy(r.kma_usr, own, 8);
    for (auth_key_slot* s : {&r.snd_keys[0], &r.rcv_keys[0]}) {
        unsigned char clear[16];
        for (int k = 0; k < 16; ++k) clear[k] = static_cast<unsigned char>(i + 7 * k);
        char hex[33] = {};
        short n = 0;
        trans_to_rdr(clear, 16, hex, &n);
        char kcv[9] = {};
        gen_bk_kcv(hex, 32, kcv);
        std::memcpy(s->kcv, kcv, 8);
        std::memcpy(s->key, clear, 16);
        fCipherKey(0, kStk, kcv, s->key);
        s->status = 0;
    }
    std::memset(r.kma_addr, 0, sizeof r.kma_addr);
    std::memcpy(r.kma_addr, "Bank\r\nStreet", 12);
    return r;
}

void clearStore(rdx::Connection& c) {
    if (c.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;") != 0) die("cannot empty the store");
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] = "usage: bkbackupbench [-n records] [-k]\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s", kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "-k") == 0) {
            gKeep = true;
        } else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            char* end = nullptr;
            gRecords = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || gRecords < 1 || gRecords > 17000)
                benchproc::refuseArguments(kUsage, "-n takes 1 to 17000 records");
        } else {
            benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[i]).c_str());
        }
    }
    setenv("QRX_PATH", benchproc::installation().c_str(), 1);
    if (gKeep) setenv("ZIBOL_KEEP_TEST_DIRS", "1", 1);
    zibol::test::Instance inst;
    if (!gKeep) benchproc::removeRunFolderAtEnd(inst.root());
    rdx::Connection direct;
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::Connection::open("QRXCNTRL", &direct) != 0 ||
        direct.runScriptFile(benchproc::installation() + "/samples/schema/qrxcntrl.sql") != 0)
        die("cannot make the control database");
    if (init_use_sql() != 0 || dbm_init(1) != 0) die("cannot open the key record store");
    use_tab1_s row{};
    const unsigned char zeros[16] = {};
    unsigned char storage[8];
    tpz_storage_key(storage);
    fjkst1(zeros, storage, kStk, row.stk);
    std::memcpy(row.stk_kcv, "89ABCDEF", 8);
    if (insert_tab1(&row) != 0) die("cannot store the STK");
    for (long i = 0; i < gRecords; ++i) {
        auth_sxxx r = record(i);
        if (dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1) != 0) die("cannot fill the store");
    }

    // (a) every record read.
    std::vector<auth_sxxx> records;
    double t = now();
    auth_sxxx r{};
    for (int p = DBM_FIRST; dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 2, p) == 0; p = DBM_NEXT)
        records.push_back(r);
    const double read = now() - t;
    if (static_cast<long>(records.size()) != gRecords) die("the walk did not read every record");

    // (b) the backup.
    const std::string file = inst.root() + "/all.bak", log = inst.root() + "/bkbackup.log";
    back_bswift_aut_s selection{};
    std::strcpy(selection.kma, "ALL");
    selection.complete = 1;
    std::memcpy(selection.password, "BENCH   ", 8);
    t = now();
    if (Backup(BACK_Z32NOV, file.c_str(), log.c_str(), "bench", nullptr, respond, &selection, "msgcatmain") != 0)
        die("the backup failed");
    const double backup = now() - t;

    // (c) the same records added into an empty store.
    clearStore(direct);
    t = now();
    for (auth_sxxx& each : records)
        if (dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&each), 1) != 0) die("cannot add a record");
    const double add = now() - t;

    // (d) the restore into an empty store.
    clearStore(direct);
    RESTFORMAT type = REST_NONE;
    t = now();
    if (Restore(file.c_str(), log.c_str(), "bench", &type, nullptr, respond, nullptr, options, "msgcatmain") != 0)
        die("the restore failed");
    const double restore = now() - t;
    rdx::Statement count(direct, "SELECT COUNT(*) FROM QRXXAUTK");
    int64_t n = 0;
    if (count.selectRow() != 0 || count.column(1, &n) != 0 || n != gRecords) die("the restore did not add every record");
    if (failures != 0) die("a run reported a failure");

    std::printf("records %ld\n", gRecords);
    std::printf("(a) dbm_read of every record   %8.3f s  %8.0f records/s\n", read, gRecords / read);
    std::printf("(b) backup ALL, complete        %8.3f s  %8.0f records/s\n", backup, gRecords / backup);
    std::printf("(c) dbm_add into an empty store %8.3f s  %8.0f records/s\n", add, gRecords / add);
    std::printf("(d) restore into an empty store %8.3f s  %8.0f records/s\n", restore, gRecords / restore);
    std::printf("(b)/(a) %.2f   (d)/(c) %.2f\n", backup / read, restore / add);
    term_use_sql();
    direct.close();
    return 0;
}
