// usebtch: the ZOV batch process. Signs on, creates its stop segment, reads
// its queue names and works in rounds over the ZOV command, message and error
// queues until usebstop sets the stop word.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "authkydb/authkydb.h"
#include "basetool/cmdargs.h"
#include "batch.h"
#include "keyrec/auth_sxxx.h"
#include "daemnapi/daemnapi.h"
#include "options.h"
#include "osfacet/osutil.h"
#include "qmanager/qmgtbuf.h"
#include "rdx/sqlcode.h"
#include "usereqs/bkequeue.h"
#include "usereqs/cmd999.h"
#include "usereqs/keys.h"
#include "usereqs/keysettings.h"
#include "usereqs/mt999key.h"
#include "usereqs/netmsgs.h"
#include "usereqs/pathname.h"
#include "usereqs/segments.h"
#include "usereqs/trace.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"

namespace usebtch {

namespace {

enum { CMD_QUEUE = 0, MSG_QUEUE = 1, ERR_QUEUE = 2 };

// The command words after whose call the record goes to the send queue.
const char* const kAnswered[] = {"BKE MANUAL START", "BKE DISCONTINUAT", "BKE PREAGREEMENT", "SESS KEY REQUEST",
                                 "BKE SUSPENSION R", "BKE DELETE RECOR", "BKE DISTRIBUTE K"};

char* const stkKcv = batch().stkKcv;

// ZOV table 1 that cannot be read ends the process.
[[noreturn]] void table1Failed(long rc) {
    char code[24];
    std::snprintf(code, sizeof code, "%3.3ld", rc < 0 ? -rc : rc);
    diagnose("start", 9116, code);
    fjkabnd("TPZ9116 - access error usetab1");
}

void readTable1(use_tab1_s* row) {
    const long rc = get_tab1_1(row);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) table1Failed(rc);
}

void sendAsNew() {
    Batch& b = batch();
    b.routingOn = false;
    std::memcpy(b.queue, queue_snd_c, sizeof b.queue);
    getMrn();
    route();
}

// The key check: once the check value of ZOV table 1 names an installed key,
// the working key is derived (in memory only) and the key is ready.
void checkKey() {
    Batch& b = batch();
    unsigned char key[16];
    const long rc = tpz_working_key(key, stkKcv);
    std::memset(key, 0, sizeof key);
    if (rc == 0) {
        b.keyReady = true;
    } else if (rc == 4) {
        if (!b.keyMissingReported) diagnose("round", 9072);
        b.keyMissingReported = true;
    } else {
        table1Failed(rc);
    }
}

bool messageQueue() {
    Batch& b = batch();
    if (queue_rcv_m[0] == '\0') return false;
    b.newMrn[0] = '\0';
    std::memcpy(b.queue, queue_rcv_m, sizeof b.queue);
    if (readNext(MSG_QUEUE) != READ_DONE) return false;
    std::memcpy(b.inputMrn, b.buffer->mrn, 16);
    b.inputMrn[16] = '\0';
    b.narrative[0] = '\0';
    b.lastText[0] = '\0';
    b.routed = false;
    char type[4];
    useb_message_type(&b.msg, type);
    if (std::strcmp(type, "960") == 0)
        handleMt960();
    else if (std::strcmp(type, "961") == 0)
        handleMt961();
    else if (std::strcmp(type, "962") == 0)
        handleMt962();
    else if (std::strcmp(type, "963") == 0)
        handleMt963();
    else if (std::strcmp(type, "964") == 0 || std::strcmp(type, "965") == 0)
        handleMt964();
    else if (std::strcmp(type, "966") == 0)
        handleMt966();
    else if (std::strcmp(type, "967") == 0)
        handleMt967();
    else if (std::strcmp(type, "087") == 0)
        handleMt087();
    else if (std::strcmp(type, "076") == 0)
        handleMt076();
    else if (std::strcmp(type, "092") == 0)
        handleMt092();
    else if (std::strcmp(type, "094") == 0)
        handleMt094();
    else
        routeOn();
    return true;
}

bool errorQueue() {
    Batch& b = batch();
    if (queue_rcv_e[0] == '\0') return false;
    std::memcpy(b.queue, queue_rcv_e, sizeof b.queue);
    if (readNext(ERR_QUEUE) != READ_DONE) return false;
    b.lastText[0] = '\0';
    handleRefused();
    return true;
}

void startUp() {
    Batch& b = batch();
    installClock();
    auto daemonCause = [] {
        return "reason " + std::to_string(qrxdapi_reason) + ": " + QRXDReasonText(qrxdapi_reason);
    };
    if (QRXDOpen() != 0) fjkabndBecause("USEBTCH: access to deamon failed", daemonCause());
    if (QRXDSignon("usebtch") != 0) fjkabndBecause("USEBTCH: Process signon failed", daemonCause());
    loglevel();
    log_level = 4;
    char path[256] = {};
    get_path_name(path);
    std::snprintf(gpTRA->path, sizeof gpTRA->path, "%sUSEBTCH.DAT", path);
    gpTRA->max_size = 204800;
    fjkxopen();

    auto* segment = static_cast<char*>(my_alloc_shr(STOP_SEGMENT_SIZE, "TPZCUSE.SEG", &b.segment));
    if (segment == nullptr) fjkabnd("100 - storage allocation failed");
    b.stop = reinterpret_cast<volatile int16_t*>(segment + 2);
    *b.stop = 0;

    trace("start3", "", 0);
    // One read through the keyed record store makes its connection; what it
    // finds is not used.
    dbm_open(1, 'S', 1);
    static auth_sxxx probe;
    dbm_read(1057, reinterpret_cast<char*>(&probe), 1, 1024);
    init_use_sql();
    readVersion(true);
    const char* usepc = std::getenv("QRX_USEPC");
    if (usebtch_usepc_noted(usepc)) diagnose("start", 9302, usepc);
    if (stopAsked()) {
        progTrace("USEBTCH, normally ended...1 ");
        QRXDSignoff();
        std::exit(0);
    }
    trace("start5", "", 0);
    readerProcessing();
    if (stopAsked()) {
        QRXDSignoff();
        progTrace("USEBTCH, normally ended...2 ");
        std::exit(0);
    }
    if (tpz_get_queues("        ") != 0) diagnose("start", 9147);
    trace("start6", queue_rcv_c, 8);
    if (stopAsked()) {
        QRXDSignoff();
        progTrace("USEBTCH, normally ended...3 ");
        std::exit(0);
    }
    use_tab0_s tab0{};
    if (get_tab0(&tab0) == 0) {
        std::memcpy(dest_ckc, tab0.dest_ckc, 12);
        std::memcpy(dest_cmc, tab0.dest_cmc, 12);
        std::memcpy(dest_sup1, tab0.dest_sup1, 12);
        std::memcpy(dest_sup2, tab0.dest_sup1, 12);
        cv_max_expiry = tab0.cv_max_expiry;
        cv_time_out = tab0.cv_time_out;
    }
    b.buffer = static_cast<QMGTBUF*>(my_alloc(QUEUE_BUFFER_SIZE));
    if (b.buffer == nullptr) fjkabnd("300 - storage allocation failed");
    attach();
    if (stopAsked()) endNormally();
    tpz_set_attach_ind();
    if (stopAsked()) endNormally();
    dateWork();
    if (stopAsked()) endNormally();
    initAuthWork();
    buildLtTable();
    char built[32];
    std::snprintf(built, sizeof built, "start10 lt entries %d", ltTable().built);
    trace("start10", built, static_cast<int>(std::strlen(built)));
}

// One round: true when it read something.
bool round() {
    Batch& b = batch();
    log_level = static_cast<short>(loglevel());
    trace("round", "", 0);
    readVersion(false);
    dateWork();
    if (stopAsked()) return false;
    if (!b.keyReady) checkKey();
    bool busy = queue_rcv_c[0] != '\0' && commandQueue();
    // Background authentication: a further pass only after one that found a
    // message, four at most.
    if (ltTable().count > 0)
        for (int pass = 0; pass < 4 && backgroundPass(); ++pass) busy = true;
    if (b.keyReady) {
        busy = messageQueue() || busy;
        // A negative acknowledgement starts the next round at once.
        if (errorQueue()) return true;
    }
    return busy;
}

}  // namespace

void readVersion(bool startUp) {
    Batch& b = batch();
    use_tab1_s row{};
    readTable1(&row);
    // The version field is a 16-bit number (the length of the text, 3 once a
    // version was written) followed by the 3-character version text.
    if (row.param_text.length == 0) {
        std::memcpy(b.version, "000", 4);
        b.versionNumber = 3;
        if (startUp) diagnose("start", 9251);
        return;
    }
    std::memcpy(b.version, row.param_text.data, 3);
    b.version[3] = '\0';
    b.versionNumber = row.param_text.length;
    if (startUp) diagnose("start", 9252, b.version);
}

bool commandQueue() {
    Batch& b = batch();
    std::memcpy(b.queue, queue_rcv_c, sizeof b.queue);
    if (readNext(CMD_QUEUE) != READ_DONE) return false;
    // The terminal the link received the command on: queue management keeps
    // tid only as the services' own programs wrote it.
    char deliveredOn[sizeof b.buffer->tid] = {};
    std::memcpy(deliveredOn, b.buffer->tid, sizeof deliveredOn - 1);
    b.routingOn = true;
    char type[4];
    const bool command = std::strcmp(useb_message_type(&b.msg, type), "999") == 0;
    // The command never stays in the command queue, whatever it does.
    route();
    if (!command || !b.msg.whole || b.msg.length > APDU_TEXT_SIZE) return true;
    static apdu01tx_s area;
    std::memset(&area, 0, sizeof area);
    std::memcpy(area.text, b.msg.text, static_cast<size_t>(b.msg.length));
    area.length = static_cast<int16_t>(b.msg.length + 4);
    const int16_t rc = proc_cmd_999(&area, stkKcv, b.buffer, deliveredOn[0] != '\0' ? deliveredOn : nullptr);
    // The answer's length comes from the command processing: never beyond
    // the area it wrote.
    int n = area.length - 4;
    if (n < 0) n = 0;
    if (n > APDU_TEXT_SIZE) n = APDU_TEXT_SIZE;
    std::memcpy(b.msg.text, area.text, static_cast<size_t>(n));
    b.msg.length = n;
    b.msg.text[n] = '\0';
    if (rc == 8) {
        sendAsNew();
        return true;
    }
    if (n >= 75)
        for (const char* word : kAnswered)
            if (std::memcmp(b.msg.text + 59, word, 16) == 0) {
                trace("msg 999", b.msg.text, n < 500 ? n : 500);
                sendAsNew();
                break;
            }
    return true;
}

// The pause after a round that found nothing: 5 seconds of the process's
// second (secondMs), or less once usebstop sets the stop word: it wakes the
// waiters on the segment's first word (which holds the stop word) after it.
void idlePause() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * secondMs());
    auto* word = reinterpret_cast<uint32_t*>(const_cast<int16_t*>(batch().stop) - 1);
    if (reinterpret_cast<uintptr_t>(word) % alignof(uint32_t) != 0) {
        std::this_thread::sleep_until(until);
        return;
    }
    for (;;) {
        const uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
        if (stopAsked()) return;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec wait = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        ::syscall(SYS_futex, word, FUTEX_WAIT, seen, &wait, nullptr, 0);
    }
}

}  // namespace usebtch

int main(int argc, char** argv) {
    using namespace usebtch;
    static const char* const kUsage =
        "Usage: usebtch\n"
        "The ZOV batch process, started by the daemon from its start list: signs on,\n"
        "creates its stop segment and works in rounds over the ZOV command, message\n"
        "and error queues until usebstop asks it to end. It takes no arguments: any\n"
        "is refused with exit code 2, and nothing is started.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("usebtch", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    // Keys are stored and read under the installation's storage key only.
    if (tpz_require_storage_key() != TPZ_KEYS_OK) return 8;
    startUp();
    while (!stopAsked()) {
        if (!round() && !stopAsked()) idlePause();
    }
    endNormally();
}
