// The customization of the operating program's instance tests, written into
// the running instance: the terminal list of "SWIFT MSG PROCESSING" (the LTs
// given, each a master terminal with its own queue list), the network data of
// "RERID AVOD", and in the ZOV tables each LT's row (login sequence number
// 0042 unless given, select sequence number 0017, reader SLORDR01), a card
// reader row on COM port 1 and three pregenerated session keys of each LT for
// its login and its select.
//   slo_tables [--lt-queue QUEUE] [--control-only] LT[=LOGINSEQ]...
// Each LT and its FIN application send from and receive into SWIN; with
// --lt-queue the LT sends from QUEUE instead (where the copies of its login
// and select go, to be routed on by QUEUE's rules), so that the FIN messages
// of SWIN are its application's alone. With --control-only it writes the
// terminal list and its queue lists alone, which no program writes: the
// network data stay as they are (the Network Data dialog changes them), the
// LT's ZOV rows and keys are the SLS administration's.
// Prints, per LT, the session keys the message process takes from those rows
// ("keys LT login=HEX select=HEX": the simulated network needs them), then
// "done", or what failed. Signs on as "slotabls".
#include <cstdio>
#include <cstring>
#include <string>

#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "slinkop.h"
#include "usereqs/keycheck.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"

namespace {

int fail(const char* what, long code) {
    std::printf("failed %s %ld\n", what, code);
    return 1;
}

void setText(char* field, size_t width, const char* text) {
    std::memset(field, 0, width);
    std::memcpy(field, text, strnlen(text, width));
}

}  // namespace

// The key of the test's session key rows: byte i is base + i.
unsigned char keyByte(char base, int i) { return static_cast<unsigned char>(base + i); }

// The session key the message process takes from the rows of base, in
// hexadecimal.
std::string sessionKey(char base) {
    unsigned char stored[16], key[16];
    for (int i = 0; i < 16; ++i) stored[i] = keyByte(base, i);
    key_transform(stored, key);
    std::string hex;
    char two[3];
    for (unsigned char b : key) {
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    return hex;
}

int main(int argc, char** argv) {
    const char* ltQueue = "SWIN";
    if (argc > 2 && std::strcmp(argv[1], "--lt-queue") == 0) {
        ltQueue = argv[2];
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    bool controlOnly = false;
    if (argc > 1 && std::strcmp(argv[1], "--control-only") == 0) {
        controlOnly = true;
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    // The LT names, and their login sequence numbers.
    std::string seqs[17];
    for (int i = 1; i < argc && i <= 16; ++i) {
        std::string a = argv[i];
        const size_t eq = a.find('=');
        seqs[i] = eq == std::string::npos ? "0042" : a.substr(eq + 1);
        if (eq != std::string::npos) argv[i][eq] = 0;
    }
    if (QRXDOpen() != 0 || QRXDSignon("slotabls") != 0) return fail("signon", qrxdapi_reason);
    RCODES rc{};
    BTProductRec base{}, swift{}, slink{};
    if (BTAccess(TID_PRODUCTS, &base, BT_KEY_PURPOSE, BT_PURPOSE_ZBASE, &rc) != 0) return fail("zbase", rc.code);
    if (BTAccess(TID_PRODUCTS, &swift, BT_KEY_PURPOSE, BT_PURPOSE_SMSGPROC, &rc) != 0) return fail("swift", rc.code);
    if (BTAccess(TID_PRODUCTS, &slink, BT_KEY_PURPOSE, BT_PURPOSE_SLINK, &rc) != 0) return fail("slink", rc.code);
    std::memset(&swift.area.swift, 0, sizeof swift.area.swift);
    for (int i = 1; i < argc && i <= 16; ++i) {
        const std::string tid = std::string(argv[i]) + "XXX";
        setText(swift.area.swift.tid[i - 1], 13, tid.c_str());
        swift.area.swift.tidFlag[i - 1] = 1;
        bstr_tidq& q = base.area.tidq[i - 1];
        for (auto& name : q.queue) setText(name, 9, BT_TIDQ_UNUSED);
        setText(q.queue[0], 9, "SWIN");
        setText(q.queue[4], 9, "SWIN");
        setText(q.queue[6], 9, ltQueue);
        setText(q.queue[10], 9, "SWIN");
    }
    slinkdata_s s{};
    s.line_type = 3;
    std::strcpy(s.acktime, "0060");
    std::strcpy(s.asstime, "0060");
    s.pdu_size = 1024;
    s.dial_type = 3;
    std::strcpy(s.dirname, "LINK1");
    std::strcpy(s.destinat, "ABCDEFGH");
    std::strcpy(s.connid, "12");
    std::strcpy(s.localdte, "123456789012");
    std::strcpy(s.remotedte, "210987654321");
    s.retries = 3;
    s.delay = 20;
    s.maxdelay = 10;
    std::memset(slink.area.raw, 0, sizeof slink.area.raw);
    std::memcpy(slink.area.raw, &s, sizeof s);
    for (BTProductRec* p : {&base, &swift})
        if (BTWrite(TID_PRODUCTS, p, &rc) != 0) return fail("write", rc.code);
    if (controlOnly) {
        std::printf("done\n");
        return 0;
    }
    if (BTWrite(TID_PRODUCTS, &slink, &rc) != 0) return fail("write", rc.code);

    if (long sql = init_use_sql(); sql != 0) return fail("init_use_sql", sql);
    rdr_tab1_s reader{};
    setText(reader.rdr_name, 8, "SLORDR01");
    setText(reader.rdr_type, 3, "SCR");
    reader.com_port = 1;
    reader.line_speed = 9600;
    reader.line_params[0] = 8;
    if (long sql = insert_rdr(&reader); sql != 0 && sql != -803) return fail("insert_rdr", sql);
    for (int i = 1; i < argc; ++i) {
        lt_tab1_s lt{};
        setText(lt.lt_name, 9, argv[i]);
        setText(lt.lt_rdr_name, 8, "SLORDR01");
        std::memcpy(lt.lt_seq_1, seqs[i].c_str(), 4);
        std::memcpy(lt.lt_seq_2, "0017", 4);
        lt.lt_num_1 = 3;  // whitelist
        lt.lt_num_2 = 2;  // kernel
        lt.lt_num_3 = 5;  // chip card set
        std::memcpy(lt.lt_code, "YY", 2);
        lt.lt_flag = 'N';
        if (long sql = insert_lt(&lt); sql != 0 && sql != -803) return fail("insert_lt", sql);
        for (char kind : {'G', 'F'}) {
            for (int seq = 0; seq < 3; ++seq) {
                lt_tab2_s key{};
                key.sk_kind = kind;
                setText(key.sk_lt_name, 9, argv[i]);
                key.sk_num_1 = 3;  // whitelist
                key.sk_num_2 = 2;  // kernel
                key.sk_num_3 = 5;  // chip card set
                key.sk_seq = static_cast<int16_t>((kind == 'G' ? 42 : 17) + seq);
                for (int b = 0; b < 16; ++b) key.sk_key[b] = keyByte(kind == 'G' ? 0x21 : 0x41, b);
                tpz_session_key_at_rest(&key);
                if (long sql = insert_lt2(&key); sql != 0 && sql != -803) return fail("insert_lt2", sql);
            }
        }
    }
    term_use_sql();
    for (int i = 1; i < argc; ++i)
        std::printf("keys %s login=%s select=%s\n", argv[i], sessionKey(0x21).c_str(), sessionKey(0x41).c_str());
    std::printf("done\n");
    return 0;
}
