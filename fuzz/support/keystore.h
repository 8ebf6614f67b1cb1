// The key record store of the harnesses of the key backup readers: the control
// database of the harness's private folder with the ZOV tables and one STK
// record, which every restore converts the file's keys under, and the user
// log opened; and the restore options the host and SWIFT readers share.
// Header only: the harness links authkydb, bkutilty, usereqs, usetabls and
// rdxapp.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkutilty/backrest.h"
#include "bkutilty/bklog.h"
#include "fuzzsupport.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keysettings.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"

namespace zibol::fuzz {

// The STK of the store and its check value, for harnesses that fit a file's
// header to it.
inline constexpr unsigned char kStk[16] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                           0x31, 0x75, 0xB9, 0xFD, 0x20, 0x64, 0xA8, 0xEC};
inline constexpr char kStkCheckValue[] = "89ABCDEF";

// The harness's own connection to the control database, for emptying the store.
inline rdx::Connection& keyStoreConnection() {
    static rdx::Connection connection;
    return connection;
}

// Makes the store (once, from LLVMFuzzerInitialize); aborts when it cannot.
inline void openKeyStore() {
    scratchDir();
    const char* install = std::getenv("QRX_PATH");
    rdx::Connection& setup = keyStoreConnection();
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::Connection::open("QRXCNTRL", &setup) != 0 ||
        setup.runScriptFile(std::string(install ? install : ".") + "/samples/schema/qrxcntrl.sql") != 0 ||
        init_use_sql() != 0 || dbm_init(1) != 0)
        std::abort();
    use_tab1_s row{};
    const unsigned char zeros[16] = {};
    unsigned char storage[8];
    tpz_storage_key(storage);
    fjkst1(zeros, storage, kStk, row.stk);
    std::memcpy(row.stk_kcv, kStkCheckValue, 8);
    if (insert_tab1(&row) != 0) std::abort();
    fLogSetCtl("msgcatmain");
    fLogOpen(nullptr, nullptr);
}

// Removes what a restore wrote, so that the next input starts from the same
// store; aborts when it cannot.
inline void emptyKeyStore() {
    if (keyStoreConnection().runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;") != 0) std::abort();
}

// The options the host and SWIFT key restores (back_rhost_s, back_rswift_aut_s)
// run with here: pre-agreements approved, keys bilateral and started by the
// own bank, six months each way, and the one entry of table as the
// destination table.
template <class Options>
void setKeyRestoreOptions(Options& options, tbl_dest_kma_s (&table)[1]) {
    options.preag.approved = 1;
    options.key_direction = '2';
    options.own_period = 6;
    options.cor_period = 6;
    options.tt_entries = 1;
    options.tt = table;
}

}  // namespace zibol::fuzz
