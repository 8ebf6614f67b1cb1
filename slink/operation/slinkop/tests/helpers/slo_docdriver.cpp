// A stand-in of slinkop's start for the tests of its definition dialogs and
// document windows: signs on as "slinkop" in a running instance, creates the
// LT table (one LT "SLOTESTAA" with its FIN entry) and an empty message ring,
// puts the LT's ZOV row in, makes the sender gate of the command pipe (as the
// message process does, so that a command goes at once instead of after the
// wait for a gate), and opens an LT list window 101 with that LT's line whose
// menu bar runs slinkop's own commands. No message process runs.
//   slo_docdriver [connected] [connect-on=FILE] [reload-on=FILE] [network] [source=N]
// connected: the line status is "connected" (connect-on: from the moment FILE
// exists, looked for every 200 ms); reload-on: once FILE exists, the Display
// Messages window gets the reload event that the start of the RERID Avod
// posts to it; network: the network data of
// "RERID AVOD" is first set to values out of range (retries 50, delay 10,
// recovery 90, PDU size 1000); source: the LT's login key source.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "dmnobjts/osfuncs.h"
#include "definitions.h"
#include "usereqs/segments.h"
#include "usetabls/lts.h"
#include "usetabls/usetabls.h"

namespace {

bool connected = false, network = false;
std::string connectOn, reloadOn;
bool reloaded = false;
int16_t source = KEY_DISK_OR_READER;
lttentry_s* entries = nullptr;

void setText(char* field, size_t width, const char* text) {
    std::memset(field, 0, width);
    std::memcpy(field, text, strnlen(text, width));
}

bool writeNetworkData() {
    RCODES rc{};
    BTProductRec slink{};
    if (BTAccess(TID_PRODUCTS, &slink, BT_KEY_PURPOSE, BT_PURPOSE_SLINK, &rc) != 0) return false;
    slinkdata_s s{};
    s.line_type = 3;
    std::strcpy(s.acktime, "0060");
    std::strcpy(s.asstime, "0060");
    s.pdu_size = 1000;
    s.dial_type = 3;
    std::strcpy(s.dirname, "LINK1");
    std::strcpy(s.destinat, "ABCDEFGH");
    std::strcpy(s.connid, "12");
    std::strcpy(s.localdte, "123456789012");
    std::strcpy(s.remotedte, "210987654321");
    s.retries = 50;
    s.delay = 10;
    s.maxdelay = 90;
    std::memset(slink.area.raw, 0, sizeof slink.area.raw);
    std::memcpy(slink.area.raw, &s, sizeof s);
    return BTWrite(TID_PRODUCTS, &slink, &rc) == 0;
}

// The gate of the command pipe: the commands' sender proofs arrive here and
// stay unread, as their records do in the pipe.
QrxdSenderGate commandGate;

bool makeCommandGate() {
    char name[128] = {};
    return QRXDGetName("GPA_CMD_PIPE", name, 0, nullptr) == 0 && commandGate.create(name, nullptr) == 0;
}

// The handles of the two segments, freed when the program ends.
void* lttHandle = nullptr;
void* msgHandle = nullptr;

bool makeSegments() {
    const long size = LTT_HEAD_SIZE + 3 * LTT_ENTRY_SIZE;
    auto* head = static_cast<char*>(my_alloc_shr(size, "GPA_SEG_LTT", &lttHandle));
    if (!head || !my_alloc_shr(GPA_SEG_MSG_SIZE, "GPA_SEG_MSG", &msgHandle)) return false;
    reinterpret_cast<ltthead_s*>(head)->size = static_cast<int16_t>(size);
    entries = reinterpret_cast<lttentry_s*>(head + LTT_HEAD_SIZE);
    lttentry_s* lt = &entries[0];
    lttentry_s* ap = &entries[1];
    for (lttentry_s* e : {lt, ap}) {
        e->entry_len = LTT_ENTRY_SIZE;
        std::memcpy(e->lt_name, "SLOTESTAA", 9);
        std::memset(e->last_isn, '0', 6);
        std::memset(e->last_osn, '0', 6);
        std::memcpy(e->nlsn, "0042", 4);
    }
    lt->is_lt = 1;
    ap->is_ap = 1;
    std::memcpy(ap->ap_name, "FIN     ", 8);
    setText(lt->snd_queue[0], 8, "SWOUT");
    setText(lt->snd_queue[2], 8, "SWURG");
    setText(lt->snd_queue[3], 8, "SWNORM");
    setText(ap->snd_queue[0], 8, "SLASEND");
    lt->lsst[2] = 1;
    lt->recovery_words[2] = 1;
    lt->isno = 2;
    lt->osno = 1;
    std::memcpy(lt->last_isn, "999999", 6);
    std::memcpy(lt->last_osn, "000041", 6);
    std::memcpy(lt->session_no, "0007", 4);
    lt->window = 5;
    ap->recovery_words[4] = 1;
    std::memcpy(ap->session_no, "0003", 4);
    ap->window = 7;
    entries[2].end_mark = 0xFF;
    return true;
}

bool putZovRow() {
    lt_tab1_s row{};
    setText(row.lt_name, 9, "SLOTESTAA");
    std::memcpy(row.lt_seq_1, "0042", 4);
    std::memcpy(row.lt_seq_2, "0017", 4);
    row.lt_num_1 = 3;
    row.lt_num_2 = 2;
    row.lt_num_3 = 5;
    std::memcpy(row.lt_code, "YY", 2);
    row.lt_flag = 'N';
    const long sql = insert_lt(&row);
    return sql == 0 || sql == -803;
}

long listHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            slo_list_win = win;
            GkWin list = gk_win_get_ctl(win, 1);
            xvt_list_add(list, -1, format_lt_line(&entries[0], &entries[1]).c_str());
            gk_list_set_sel(list, 0, true);
            for (long id : {1009L, 1008L, 1011L, 1005L, 1004L}) gk_menu_set_enabled(win, id, true);
            gk_menu_update(win);
            gk_vobj_set_title(gk_win_get_ctl(win, 4), connected ? "connected" : "disconnected");
            if (!connectOn.empty() || !reloadOn.empty()) gk_timer_create(win, 200);
            break;
        }
        case GK_E_TIMER:
            if (!connectOn.empty() && !slo_connected && access(connectOn.c_str(), F_OK) == 0) {
                slo_connected = 1;
                gk_vobj_set_title(gk_win_get_ctl(win, 4), "connected");
            }
            if (!reloadOn.empty() && !reloaded && slo_display_win && access(reloadOn.c_str(), F_OK) == 0) {
                reloaded = true;
                GkEvent ev;
                ev.type = GK_E_USER;
                ev.userId = 3;
                gk_post_event_from_thread(slo_display_win, &ev);
            }
            break;
        case GK_E_CLOSE: gk_app_destroy(); break;
        case GK_E_DESTROY: slo_list_win = 0; break;
        case GK_E_COMMAND: slo_menu_command(win, ev->command); break;
        default: break;
    }
    return 0;
}

bool startUp() {
    if (QRXDOpen() != 0 || QRXDSignon("slinkop") != 0) {
        gk_dm_error("signon failed");
        return false;
    }
    if (open_msg_cats() != 0 || init_use_sql() != 0 || !putZovRow() || !makeSegments() || !makeCommandGate() ||
        (network && !writeNetworkData())) {
        gk_dm_error("set-up failed");
        return false;
    }
    slo_lts = static_cast<slo_lt_s*>(std::calloc(1, sizeof(slo_lt_s)));
    slo_lt_s* lt = slo_lts;
    new (lt) slo_lt_s{};
    std::strcpy(lt->name, "SLOTESTAA");
    lt->login_source = source;
    lt->show_logout = lt->show_quit = 1;
    std::memcpy(lt->select_state, "YYY", 3);
    slo_lt_count = 1;
    slo_connected = connected ? 1 : 0;
    slo_intervals[0] = 0;
    slo_intervals[1] = 1;
    slo_intervals[2] = 0;
    if (gk_win_create_res(101, gk_task_win(), listHandler, 0) == 0) return false;
    return true;
}

long taskHandler(GkWin, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            if (!startUp()) gk_app_destroy();
            break;
        case GK_E_DESTROY:
            term_use_sql();
            QRXDSignoff();
            close_msg_cats();
            for (void** handle : {&lttHandle, &msgHandle})
                if (*handle) OsFreeNamedSharedMem(handle);
            commandGate.close();
            break;
        case GK_E_CLOSE: gk_app_destroy(); break;
        case GK_E_QUIT: gk_app_allow_quit(); break;
        case GK_E_COMMAND: slo_menu_command(gk_task_win(), ev->command); break;
        default: break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "connected") connected = true;
        if (a == "network") network = true;
        if (a.rfind("connect-on=", 0) == 0) connectOn = a.substr(11);
        if (a.rfind("reload-on=", 0) == 0) reloadOn = a.substr(10);
        if (a.rfind("source=", 0) == 0) source = static_cast<int16_t>(std::atoi(a.c_str() + 7));
    }
    GkAppConfig config;
    config.menuBarId = 0;
    config.baseName = "slinkop";
    config.appName = config.taskTitle = "RERID Avod Operating";
    config.resources = gk_program_resources;
    return gk_app_create(argc, argv, &config, taskHandler, 0);
}
