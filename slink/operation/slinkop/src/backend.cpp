// The back end of slinkop: commands to the message process over the GPA pipes,
// the start of the message process with its INIT command, the LT list built
// from the LT table segment, the ZOV tables and the defaults file, the
// defaults saved at the end, and the catalogue messages.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "basetool/settingms.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/kernelobj.h"
#include "osfacet/msgcat.h"
#include "profilib/defaults.h"
#include "slinkcmd/slinkcmd.h"
#include "slinkgpa/gpacmd.h"
#include "slinkop.h"
#include "ufmclnt/ufmclnt.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"
#include "usrclss/user.h"

// Commands travel one way through the shared record slo_cmd: a cmd_ function completes or builds
// it, send_gpa_cmd flushes the pipes and writes it, and wait_gpa_answer later fetches the answer
// into slo_ret. What the window shows travels the other way, out of the shared segment behind
// slo_ltt, which mapLtt maps and remaps. load_lt_list has to run before refresh_lt_list, because
// it fills slo_lts, and the refresh looks up just the names held there. The saved settings enter
// through load_refresh_defaults and load_lt_list and leave through save_defaults.
ltthead_s* slo_ltt = nullptr;
slo_lt_s* slo_lts = nullptr;
int slo_lt_count = 0;
// Set by refresh_lt_list once the table shows an end; from then on that function returns 0 without
// touching the table or the list.
bool slo_ended = false;
int slo_connected = 0;
// The three values of SLO,REFRESH. They stay at 5 unless load_refresh_defaults reads all three
// from the defaults file.
int16_t slo_intervals[3] = {5, 5, 5};
char slo_user[34] = {};

// The id starts at the second byte of slo_user. The buffer begins as zeros, so the result is an
// empty string until it is filled.
const char* slo_user_id() { return slo_user + 1; }

namespace {

const char* const kProgram = "slinkop";
void* cmdPipe = nullptr;
void* retPipe = nullptr;
char* mainCatalog = nullptr;
char* plugCatalog = nullptr;
QRXOSNamedSharedMemory* lttSegment = nullptr;

// The defaults file path: the user's home directory and "zblux.def"; empty
// when the home directory is not known.
std::string defaultsPath() {
    QRXUUser user;
    std::string home = user.homeDir();
    if (home.empty()) return "";
    if (home.back() != '/') home += '/';
    return home + "zblux.def";
}

// The first LT entry of the mapped LT table.
lttentry_s* entryAt(int i) {
    return reinterpret_cast<lttentry_s*>(reinterpret_cast<char*>(slo_ltt) + LTT_HEAD_SIZE + i * LTT_ENTRY_SIZE);
}

// The number of entries that the mapped segment holds.
int entryRoom() {
    // The division drops a partial entry at the end. If the head takes 159 bytes and an entry 596,
    // a segment of 3835 bytes gives 3676 / 596 = 6 entries.
    if (!lttSegment) return 0;
    return static_cast<int>((lttSegment->getSize() - LTT_HEAD_SIZE) / LTT_ENTRY_SIZE);
}

// Keeps the current mapping while the segment is still the one behind its name, otherwise drops it
// and opens the new one. A remap invalidates slo_ltt and entry pointers taken earlier, so callers
// fetch them again after each call. Returns 0 when mapped; after 12 both slo_ltt and lttSegment
// are null.
int mapLtt() {
    if (slo_ltt && lttSegment && !lttSegment->replaced()) return 0;
    if (lttSegment) {
        lttSegment->close();
        delete lttSegment;
        lttSegment = nullptr;
        slo_ltt = nullptr;
    }
    char name[QRXD_RETURN_STRING_SIZE] = "";
    if (QRXDGetName("GPA_SEG_LTT", name, 0, "") != 0) return 12;
    auto* shm = new QRXOSNamedSharedMemory;
    void* at = shm->open(name);
    // A segment too small for the head and one entry counts as not there, so code that reads
    // slo_ltt or entry 0 after a return of 0 stays inside the mapping.
    if (!at || shm->getSize() < LTT_HEAD_SIZE + LTT_ENTRY_SIZE) {
        delete shm;
        return 12;
    }
    lttSegment = shm;
    slo_ltt = static_cast<ltthead_s*>(at);
    return 0;
}

// Link state 8 is the one shown as connected. With no table mapped, as when load_lt_list finds no
// LTs, the line reads disconnected.
void setLineStatus(GkWin win) {
    slo_connected = slo_ltt && slo_ltt->link_state == 8 ? 1 : 0;
    gk_vobj_set_title(gk_win_get_ctl(win, 4), slo_connected ? "connected" : "disconnected");
}

// The queue list of a terminal for the INIT command.
int tidQueues(const char* tid, bstr_tidq* list) {
    // Has the signature build_init expects of its callback and folds every failure code into 8.
    RCODES rc{};
    return BTGetTidQList(tid, list, &rc) == 0 ? 0 : 8;
}

// Writes text to the diagnosis log under "SLINK"; a failed write ends the
// program after message 4308.
void diagLog(const char* function, const char* text) {
    if (QRXDiagLog(kProgram, function, text, "SLINK", '.', 'E') != 0) {
        show_msg(MSG_ERROR, 4308, pLoggingBuf);
        gk_app_destroy();
    }
}

}  // namespace

void slo_sleep_seconds(int n) {
    // The length of a second is read at the first call and then kept for the life of the program.
    // With 250 ms to the second, a pause of 5 lasts 1250 ms.
    static const int secondMs = gpa_pause_second_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(n * secondMs));
}

long slo_timer_ms(long seconds) {
    static const long secondMs = SettingMs("QRX_SLINKOP_SECOND_MS", 10, 1000, 1000);
    return seconds * secondMs;
}

// ---- catalogue messages --------------------------------------------------------

int open_msg_cats() {
    // A catalogue that is already open is skipped, so a call repeated after a failure on the
    // second one does not open the first again.
    if (!mainCatalog && QRXOpenMessageCat("msgcatmain", &mainCatalog) != 0) return 12;
    if (!plugCatalog && QRXOpenMessageCat("msgcatplug", &plugCatalog) != 0) return 12;
    return 0;
}

// Both catalogues are tried even if the first fails to close; one failure is enough for the result
// 12.
int close_msg_cats() {
    int rc = 0;
    if (mainCatalog && QRXCloseMessageCat(&mainCatalog) != 0) rc = 12;
    if (plugCatalog && QRXCloseMessageCat(&plugCatalog) != 0) rc = 12;
    return rc;
}

// The buffer must hold QRX_MSG_BUFFER_SIZE bytes, since that is the bound of the copy. Before
// open_msg_cats has run, the catalogue is addressed by its name instead of its handle. A null
// insert becomes an empty one.
void get_msg_text(int number, char* buffer, const char* insert) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(mainCatalog ? mainCatalog : "msgcatmain", text, number, insert ? insert : "");
    std::snprintf(buffer, QRX_MSG_BUFFER_SIZE, "%s", text);
    qrx_SetMessageBuffer(buffer);
}

namespace {

void showText(int kind, char* text) {
    qrx_SetMessageBuffer(text);
    // Only MSG_NOTE gets the note dialog; MSG_WARNING and every other kind appear as an error.
    if (kind == MSG_NOTE) gk_dm_note(text);
    else gk_dm_error(text);
}

}  // namespace

void show_msg(int kind, int number, const char* insert) {
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg_text(number, text, insert);
    showText(kind, text);
}

// For messages whose insert is a number: the code goes to the catalogue as an int, which is why
// this does not pass through get_msg_text and its text insert.
void show_msg_code(int kind, int number, long code) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(mainCatalog ? mainCatalog : "msgcatmain", text, number, static_cast<int>(code));
    showText(kind, text);
}

// Answer 1 means true and 0 means false. There is no return after the fatal message, so the
// function relies on gk_dm_fatal not coming back.
bool ask_msg(int number, const char* insert) {
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg_text(number, text, insert);
    const int answer = qrx_xvt_dm_post_ask("No", "Yes", nullptr, "%s", text);
    if (answer == 1) return true;
    if (answer == 0) return false;
    gk_dm_fatal("Invalid return from xvt_dm_post_ask");
}

// Trace texts come from the plug catalogue, dialog texts from the main one. The file and line
// recorded are those of this call, so the function argument is what tells the reader where the
// event arose. A trace that cannot be written ends the program after message 4308.
void trace_msg(int number, int level, const char* function, int rc, int reason, const char* insert) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(plugCatalog ? plugCatalog : "msgcatplug", text, number, insert ? insert : "");
    if (QRXProgTrace("     ", level, kProgram, function, "", rc, reason, __FILE__, __LINE__, text) != 0) {
        show_msg(MSG_ERROR, 4308, pLoggingBuf);
        gk_app_destroy();
    }
}

void trace_text(int level, const char* function, const std::string& text) {
    if (QRXProgTrace("     ", level, kProgram, function, "", 0, 0, __FILE__, __LINE__, text.c_str()) != 0) {
        show_msg(MSG_ERROR, 4308, pLoggingBuf);
        gk_app_destroy();
    }
}

void slo_userlog(int action, const char* function, const char* text) {
    userlog(action, kProgram, function, slo_user_id(), text);
}

// ---- the GPA pipes and the commands ----------------------------------------------

void create_gpa_pipes() {
    // Makes only the handles that are null, so calling it again leaves existing pipes as they are.
    if (!cmdPipe) QRXOSCreateMsgQueue(&cmdPipe);
    if (!retPipe) QRXOSCreateMsgQueue(&retPipe);
}

void free_gpa_pipes() {
    if (cmdPipe) QRXOSFreeMsgQueue(&cmdPipe);
    if (retPipe) QRXOSFreeMsgQueue(&retPipe);
    cmdPipe = retPipe = nullptr;
}

void renew_gpa_pipes() {
    // The detach comes first because create_gpa_pipes passes over any handle that is not null.
    if (cmdPipe || retPipe) detach_gpapipes(&cmdPipe, &retPipe);
    create_gpa_pipes();
}

// Sends whatever slo_cmd holds, so the record must be complete before the call. Returns 12 when
// the pipes cannot be attached, 4 when a flush fails and 8 when the write fails; each case is
// traced here, so callers need not trace it again.
int send_gpa_cmd() {
    if (attach_umodpipes(&cmdPipe, &retPipe) != 0) {
        trace_msg(3, 1, "send_gpa_cmd", 12, 0, "");
        return 12;
    }
    // Flushing before the write keeps an answer left from an earlier command from being taken by
    // wait_gpa_answer as the answer to this one.
    if (qflush(&cmdPipe) != 0 || qflush(&retPipe) != 0) {
        trace_msg(1, 1, "send_gpa_cmd", 4, 0, "");
        return 4;
    }
    if (write_gpa_cmd(&slo_cmd, &cmdPipe) != 0) {
        trace_msg(2, 1, "send_gpa_cmd", 8, 0, "");
        return 8;
    }
    return 0;
}

int cmd_login() {
    // Must precede the send, which writes slo_cmd as it stands. The trace line follows only a
    // successful send, so it stands for a command that is in the pipe, not for one that was
    // carried out.
    finish_login();
    const int rc = send_gpa_cmd();
    if (rc == 0) trace_text(3, "cmd_login", login_trace_text());
    return rc;
}

int cmd_select() {
    finish_select();
    const int rc = send_gpa_cmd();
    if (rc == 0) trace_text(3, "cmd_select", select_trace_text());
    return rc;
}

int cmd_quit(const char* lt, const char* stamp) {
    build_quit(lt, stamp);
    const int rc = send_gpa_cmd();
    char text[128];
    // The precisions cap what is read: at most 9 characters of the LT name and 6 of the stamp, so
    // fixed-width fields of those sizes need no terminating zero.
    std::snprintf(text, sizeof text, "QUIT initiated (LT:%9.9s, AP:%3.3s, timestamp:%6.6s)", lt, "FIN", stamp);
    if (rc == 0) trace_text(3, "cmd_quit", text);
    return rc;
}

int cmd_logout(const char* lt, const char* stamp) {
    build_logout(lt, stamp);
    const int rc = send_gpa_cmd();
    char text[128];
    std::snprintf(text, sizeof text, "LOGOUT initiated (LT:%9.9s, timestamp:%6.6s)", lt, stamp);
    if (rc == 0) trace_text(3, "cmd_logout", text);
    return rc;
}

int cmd_abort(const char* lt, const char* ap) {
    build_abort(lt, ap);
    const int rc = send_gpa_cmd();
    char text[128];
    std::snprintf(text, sizeof text, "ABORT initiated (LT:%9.9s, AP:%3.3s)", lt, ap);
    if (rc == 0) trace_text(3, "cmd_abort", text);
    return rc;
}

int cmd_terminate() {
    build_terminate();
    const int rc = send_gpa_cmd();
    if (rc == 0) trace_text(3, "cmd_terminate", "TERMINATE RERID Avod initiated");
    return rc;
}

// Unlike cmd_terminate it also detaches the pipes and writes the user log. The result is 0 whether
// or not the command could be sent, which lets start_slink use it as cleanup on its own error
// paths.
int stop_slink() {
    build_terminate();
    send_gpa_cmd();
    detach_gpapipes(&cmdPipe, &retPipe);
    slo_userlog(69, "stop_slink", "DGPA stopped");
    return 0;
}

// Three results, not a yes or no: 1 for one or more instances, 0 for none and 8 when the query
// failed. A caller that only tests for non-zero would take a failed query for a running process.
int gpa_running() {
    const int count = QRXDQueryNumber(QRXD_QU_INSTCOUNT, "slinkgpa");
    // The count alone cannot show a failure, so the reason code decides whether it may be used.
    if (qrxdapi_reason != 0) {
        char reason[32];
        std::snprintf(reason, sizeof reason, "%d", qrxdapi_reason);
        trace_msg(18, 1, "gpa_running", 8, qrxdapi_reason, reason);
        return 8;
    }
    return count != 0 ? 1 : 0;
}

// With startFlag 1 the process is started before INIT is sent; with any other value INIT goes to
// one that already runs. Returns 0 when INIT is written, 4 when the process could not be started
// and 8 for every other failure. The answer is not read here; that is left to wait_gpa_answer.
int start_slink(int startFlag) {
    RCODES rc{};
    BTProductRec swift{}, slink{};
    if (BTAccess(TID_PRODUCTS, &swift, BT_KEY_PURPOSE, BT_PURPOSE_SMSGPROC, &rc) != 0 ||
        BTAccess(TID_PRODUCTS, &slink, BT_KEY_PURPOSE, BT_PURPOSE_SLINK, &rc) != 0)
        return 8;
    slinkdata_s s;
    mvadata_s m;
    std::memcpy(&s, slink.area.raw, sizeof s);
    std::memcpy(&m, &swift.area.swift, sizeof m);
    std::string text;
    // INIT is built before anything is started, so a configuration that cannot give a valid
    // command leaves no process behind. On failure, text carries the insert or the log line for
    // the case.
    switch (build_init(&s, &m, tidQueues, &text)) {
        case INIT_OK: break;
        case INIT_NETWORK: {
            char message[QRX_MSG_BUFFER_SIZE];
            get_msg_text(8919, message, text.c_str());
            diagLog("start_slink", message);
            show_msg(MSG_ERROR, 8919, text.c_str());
            return 8;
        }
        case INIT_SAMPLE_LT:
            trace_msg(11, 1, "start_slink", 8, 0, text.c_str());
            show_msg(MSG_NOTE, 8916, text.c_str());
            return 8;
        case INIT_NO_RECEIVE:
        // These two cases go to the diagnosis log only; no dialog appears.
        case INIT_NO_SEND: diagLog("start_slink", text.c_str()); return 8;
        default: return 8;
    }
    if (startFlag == 1) {
        int pid = 0;
        if (QRXDStartProcess("slinkgpa", "", &pid) != 0) {
            QRXLog("SLINK", 8, qrxdapi_reason, nullptr, 8922, QRX_LOG_DIAG, 1, kProgram, "start_slink",
                   "QRXDStartProcess", __FILE__, __LINE__, "", ucaQRXDErrorMessage);
            char shown[QRX_MSG_BUFFER_SIZE];
            std::snprintf(shown, sizeof shown, "%s", QRXLogGetLastMsg(1));
            showText(MSG_WARNING, shown);
            trace_msg(5, 1, "start_slink", 4, qrxdapi_reason, "slinkgpa");
            return 4;
        }
        slo_userlog(68, "start_slink", "DGPA started");
        // Gives the new process time to come up before the pipes are attached, flushed and
        // written.
        slo_sleep_seconds(5);
    }
    if (attach_umodpipes(&cmdPipe, &retPipe) != 0) {
        trace_msg(3, 1, "start_slink", 8, 0, "");
        return 8;
    }
    // The answer pipe is flushed as well, so that the next answer read belongs to this INIT.
    if (qflush(&retPipe) != 0 || qflush(&cmdPipe) != 0) {
        trace_msg(1, 1, "start_slink", 8, 0, "");
        stop_slink();
        return 8;
    }
    if (write_gpa_cmd(&slo_cmd, &cmdPipe) != 0) {
        trace_msg(2, 1, "start_slink", 8, 0, "");
        stop_slink();
        return 8;
    }
    slo_sleep_seconds(5);
    return 0;
}

// Each look is a receive of up to a second that the message process's write
// of the answer wakes at once; only a look that ends early without an answer
// (the pipe's partner gone) is waited out, to keep the 60 seconds' bound.
int wait_gpa_answer(int checkFlag) {
    // The receive, the sleep and the clock are handed in as functions, so the waiting logic itself
    // touches neither the pipe nor the system time.
    const int rc = wait_answer([] { return read_gpa_ret(&slo_ret, &retPipe); },
                               [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); },
                               [] { return std::chrono::steady_clock::now(); });
    if (rc != 0) {
        trace_msg(14, 1, "wait_gpa_answer", 4, 0, "");
        return 4;
    }
    gret answer;
    std::memcpy(&answer, slo_ret.data, sizeof answer);
    // With checkFlag 1 a non-zero result counts as failure; otherwise the arrival of an answer is
    // enough. An INIT identical to the current one is answered with result 1, which gives 8 here
    // with the flag and 0 without it.
    if (checkFlag == 1 && answer.result != 0) {
        char result[16];
        std::snprintf(result, sizeof result, "%d", answer.result);
        trace_msg(15, 1, "wait_gpa_answer", 8, answer.result, result);
        return 8;
    }
    return 0;
}

// ---- the LT list -----------------------------------------------------------------

namespace {

// The six settings of an LT from the open defaults tree: true when read.
bool readLtDefaults(const char* name, slo_lt_s* lt) {
    char path[64];
    std::snprintf(path, sizeof path, "SLO,LT_DEFS,%s", name);
    unsigned short count = 0, length = 0;
    char insert[128];
    // Six values are enough although save_defaults writes seven: the last, the technology, is not
    // read back, because load_lt_list derives it from the destination table.
    if (QRXRCGetDefaultDimensions(path, &count, &length) != 0 || count < 6) {
        std::snprintf(insert, sizeof insert, "rs=%d from function 'QRXRCGetDefaultDimensions'", qrxrc_reason);
        trace_msg(4310, 1, "load_lt_list", 4, qrxrc_reason, insert);
        return false;
    }
    char** values = QRXRCNewPtrArray(count, static_cast<unsigned short>(length < 15 ? 15 : length));
    if (!values) {
        std::snprintf(insert, sizeof insert, "rs=%d from function 'QRXRCNewPtrArray'", qrxrc_reason);
        trace_msg(4310, 1, "load_lt_list", 4, qrxrc_reason, insert);
        return false;
    }
    // The settings are assigned only when all six are there. On a false return lt is unchanged and
    // the caller fills it with defaultSettings.
    const bool ok = QRXRCGetDefault(path, values) >= 6;
    if (ok) {
        lt->login_source = static_cast<int16_t>(std::atoi(values[0]));
        lt->select_source = static_cast<int16_t>(std::atoi(values[1]));
        lt->show_login = std::atoi(values[2]);
        lt->show_select = std::atoi(values[3]);
        lt->show_logout = std::atoi(values[4]);
        lt->show_quit = std::atoi(values[5]);
    } else {
        std::snprintf(insert, sizeof insert, "rs=%d from function 'QRXRCGetDefault'", qrxrc_reason);
        trace_msg(4310, 1, "load_lt_list", 4, qrxrc_reason, insert);
    }
    QRXRCFreePtrArray(values);
    return ok;
}

void defaultSettings(slo_lt_s* lt) {
    lt->login_source = lt->select_source = KEY_DISK_OR_READER;
    lt->show_login = lt->show_select = 1;
    lt->show_logout = lt->show_quit = 0;
}

// The table's number fields carry no terminating zero, so the digits are copied into a zeroed
// buffer first; width must stay below 16 to keep one zero. "07" with width 2 gives 7, and a blank
// field gives 0.
int16_t digits(const char* field, int width) {
    char copy[16] = {};
    std::memcpy(copy, field, static_cast<size_t>(width));
    return static_cast<int16_t>(std::atoi(copy));
}

}  // namespace

// Returns 0 when all went well, 4 when the LT count or the reader of some LT could not be read, 8
// for lack of memory and 12 without the LT table. Missing or unreadable defaults do not stop it:
// the LTs then get the built-in settings.
int load_lt_list(GkWin win) {
    gk_set_busy();
    GkWin list = gk_win_get_ctl(win, 1);
    bool withDefaults = false;
    const std::string path = defaultsPath();
    if (path.empty()) {
        trace_msg(4310, 1, "load_lt_list", 4, 0, "HOME Directory not set");
    } else if (OpenDefaultsFile(path.c_str(), 0) != 0) {
        // Only lack of memory ends the load here. Any other failure to open, such as a file that
        // does not exist yet, passes without a trace and leaves withDefaults false.
        if (qrxrc_reason == QRXRC_NO_MEMORY) {
            char insert[400];
            std::snprintf(insert, sizeof insert, "rs=%d from function 'OpenDefaultsFile', fn=%s", qrxrc_reason,
                          path.c_str());
            trace_msg(4310, 1, "load_lt_list", 8, qrxrc_reason, insert);
            return 8;
        }
    } else if (ReadDefaultsFile(0) != 0) {
        char insert[128];
        std::snprintf(insert, sizeof insert, "rs=%d from function 'ReadDefaultsFile'", qrxrc_reason);
        trace_msg(4310, 1, "load_lt_list", 4, qrxrc_reason, insert);
        CloseDefaultsFile();
    } else {
        withDefaults = true;
    }
    // Later exits go through here so that the defaults file, which stays open while the LTs are
    // read, is closed exactly when it was opened and read.
    auto done = [&](int rc) {
        if (withDefaults) CloseDefaultsFile();
        return rc;
    };

    short count = 0;
    if (get_lt_count(&count) != 0) return done(4);
    int result = 0;
    if (count > 0) {
        slo_lts = static_cast<slo_lt_s*>(std::calloc(static_cast<size_t>(count), sizeof(slo_lt_s)));
        if (!slo_lts) {
            trace_msg(4002, 1, "load_lt_list", 8, 0, "slo_lt_s");
            return done(8);
        }
        if (mapLtt() != 0) {
            trace_msg(6, 1, "load_lt_list", 12, 0, "LT memory");
            return done(12);
        }
        const int room = entryRoom();
        slo_lt_count = 0;
        // An LT entry is followed by its application entry, so i stops one short of the room: with
        // 6 entries it runs from 0 to 4 and entryAt(i + 1) stays inside the segment. The second
        // bound keeps slo_lts within the size allocated from the database count.
        for (int i = 0; i + 1 < room && slo_lt_count < count; ++i) {
            lttentry_s* e = entryAt(i);
            if (e->end_mark == 0xFF) break;
            // Entry 0 is taken as an LT whatever its flag says; from entry 1 on, only entries
            // flagged as LTs count, which passes over the application entries.
            if (i > 0 && e->is_lt == 0) continue;
            lttentry_s* ap = entryAt(i + 1);
            // The list line and the slo_lts element are added together, so line k of the window
            // belongs to slo_lts[k]. refresh_lt_list rebuilds the list in the same order.
            xvt_list_add(list, -1, format_lt_line(e, ap).c_str());
            slo_lt_s* lt = &slo_lts[slo_lt_count++];
            std::memcpy(lt->name, e->lt_name, 9);
            lt->name[9] = 0;
            std::memcpy(lt->select_state, ap->selct, 3);
            std::memset(lt->delivery, 0, sizeof lt->delivery);
            std::memcpy(lt->delivery, ap->delivery_text, 180);
            // Cuts trailing blanks and zeros from the 180 characters, stopping at the last other
            // character; blanks inside the text stay.
            for (int k = 179; k >= 0 && (lt->delivery[k] == ' ' || lt->delivery[k] == 0); --k) lt->delivery[k] = 0;
            lt_tab1_s row{};
            std::memcpy(row.lt_name, e->lt_name, 9);
            if (get_lt_1(&row) == 0) std::memcpy(lt->reader, row.lt_rdr_name, 8);
            else result = 4;
            term_lt();
            // The two sequence numbers come from different entries: the login's from the LT entry,
            // the select's from the application entry after it.
            std::memcpy(lt->login_seq, e->nlsn, 4);
            std::memcpy(lt->select_seq, ap->nlsn, 4);
            lt->kernel = digits(e->kernel, 1);
            lt->whitelist = digits(e->whl, 2);
            lt->icc_set = digits(e->icc_set, 6);
            dest_tab1_s dest{};
            // The destination key is the first 8 characters of the name, one fewer than the LT
            // name itself.
            std::memcpy(dest.dest, e->lt_name, 8);
            const long sql = get_dest_1(&dest);
            if (sql != 0) {
                char insert[96];
                std::snprintf(insert, sizeof insert, "%ld from function get_dest_1, dest=%8.8s", sql, e->lt_name);
                trace_msg(4005, 1, "load_lt_list", 4, static_cast<int>(sql), insert);
                // A failed lookup is traced and the LT is treated as using ICC; the return code of
                // the load does not change.
                lt->technology = TECH_ICC;
            } else {
                lt->technology = std::strncmp(dest.dest_ext_10, "ICC", 3) == 0 ? TECH_ICC : TECH_PAPER;
            }
            // The order matters: without an open defaults tree readLtDefaults is not called at
            // all, and the built-in settings apply.
            if (!withDefaults || !readLtDefaults(lt->name, lt)) defaultSettings(lt);
        }
    }
    if (gk_list_count(list) == 0) {
        gk_menu_set_enabled(win, 1009, false);
    } else {
        gk_list_set_sel(list, 0, true);
        gk_menu_set_enabled(win, 1009, true);
    }
    gk_menu_update(win);
    setLineStatus(win);
    return done(result);
}

int refresh_lt_list(GkWin win) {
    if (slo_ended) return 0;
    GkWin list = gk_win_get_ctl(win, 1);
    // Read before the list is cleared, since the selection is lost with the lines.
    const int selected = gk_list_get_first_sel(list);
    if (mapLtt() != 0) return 12;
    // Either flag ends the display for good: slo_ended is set first, then the menu and lines are
    // reset. Only an abnormal end brings up a message; a stop is just traced.
    if (slo_ltt->abend == 1 || slo_ltt->stop == 1) {
        slo_ended = true;
        set_menu_state(win);
        reset_lt_lines(list);
        char text[64];
        std::snprintf(text, sizeof text, "Abend flag: %d, term flag: %d", slo_ltt->abend, slo_ltt->stop);
        trace_text(3, "refresh_lt_list", text);
        if (slo_ltt->abend == 1) show_msg(MSG_ERROR, 8917);
        return 0;
    }
    if (!xvt_list_clear(list)) return 8;
    // Every exit after this has to resume the list, as the one for a missing entry does.
    gk_list_suspend(list);
    for (int i = 0; i < slo_lt_count; ++i) {
        // The lookup may remap the segment, so e is used within this pass only and is not kept.
        lttentry_s* e = find_ltt_entry(slo_lts[i].name);
        if (!e) {
            gk_list_resume(list);
            show_msg(MSG_ERROR, 4000);
            return 8;
        }
        // Stays inside the segment because find_ltt_entry never returns the last entry. It agrees
        // with entryAt only while the struct size equals LTT_ENTRY_SIZE.
        lttentry_s* ap = e + 1;
        std::memcpy(slo_lts[i].login_seq, e->nlsn, 4);
        std::memcpy(slo_lts[i].select_seq, ap->nlsn, 4);
        xvt_list_add(list, -1, format_lt_line(e, ap).c_str());
    }
    gk_list_resume(list);
    const int n = gk_list_count(list);
    if (n > 0) gk_list_set_sel(list, selected >= 0 && selected < n ? selected : 0, true);
    setLineStatus(win);
    set_menu_state(win);
    return 0;
}

// Searches the program's own array, not the shared table. Names are compared over 9 characters; an
// unknown name is traced and gives null, which callers must expect.
slo_lt_s* find_lt_entry(const char* name) {
    for (int i = 0; i < slo_lt_count; ++i)
        if (std::strncmp(slo_lts[i].name, name, 9) == 0) return &slo_lts[i];
    trace_msg(4000, 1, "find_lt_entry", 8, 0, name);
    return nullptr;
}

// The result points into the shared segment and is valid only until the next remap or
// slo_forget_ltt. A table that cannot be mapped and a name that is not in it look the same to the
// caller: null, with trace 4000.
lttentry_s* find_ltt_entry(const char* name) {
    if (mapLtt() == 0) {
        const int room = entryRoom();
        for (int i = 0; i + 1 < room; ++i) {
            lttentry_s* e = entryAt(i);
            if (e->end_mark == 0xFF) break;
            if ((i == 0 || e->is_lt != 0) && std::strncmp(e->lt_name, name, 9) == 0) return e;
        }
    }
    trace_msg(4000, 1, "find_ltt_entry", 8, 0, name);
    return nullptr;
}

// Works from the text already shown and not from the table, so it needs no mapped segment.
void reset_lt_lines(GkWin list) {
    const int n = gk_list_count(list);
    for (int i = 0; i < n; ++i) {
        char line[128] = "";
        gk_list_get_elt(list, i, line, sizeof line);
        gk_list_set_elt(list, i, reset_line(line).c_str());
    }
}

int refresh_after_cmd(GkWin win) {
    // The pause gives the message process time to act on the command and update the table before
    // it is read.
    slo_sleep_seconds(2);
    if (refresh_lt_list(win) != 0) return 8;
    return set_menu_state(win) != 0 ? 8 : 0;
}

// Drops the mapping so that the next mapLtt opens the segment afresh; entry pointers still held
// become invalid. slo_lts is separate memory and stays.
void slo_forget_ltt() {
    if (lttSegment) {
        lttSegment->close();
        delete lttSegment;
    }
    lttSegment = nullptr;
    slo_ltt = nullptr;
}

// ---- defaults ----------------------------------------------------------------------

namespace {

// Adds "@name" with the values (null-ended) under path.
bool addDefault(const char* path, const char* name, const std::vector<std::string>& values) {
    char** array = QRXRCNewPtrArray(10, 15);
    if (!array) return false;
    std::snprintf(array[0], 16, "@%s", name);
    // Slot 0 holds the name, so at most nine values fit and further ones are dropped. Each text is
    // cut to 15 characters. With no values only the name is added, which makes a parent node such
    // as SLO.
    for (size_t i = 0; i < values.size() && i + 1 < 10; ++i) std::snprintf(array[i + 1], 16, "%s", values[i].c_str());
    const bool ok = QRXRCAddDefault(path, array) == 0;
    QRXRCFreePtrArray(array);
    return ok;
}

// The reason code is put into the trace before the file is closed, as closing could change it.
// Returns 8 so that save_defaults can return the call directly; the file has to be open at this
// point.
int saveFailed(const char* function) {
    char insert[96];
    std::snprintf(insert, sizeof insert, "rs=%d from function '%s'", qrxrc_reason, function);
    trace_msg(4311, 1, "save_defaults", 8, qrxrc_reason, insert);
    CloseDefaultsFile();
    return 8;
}

}  // namespace

int save_defaults() {
    const std::string path = defaultsPath();
    if (path.empty()) {
        trace_msg(4311, 1, "save_defaults", 8, 0, "HOME Directory not set");
        return 8;
    }
    const unsigned short opened = OpenDefaultsFile(path.c_str(), QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // Code 4 with the reason QRXRC_CREATED is a success: the file is new, so there is nothing to
    // read or remove.
    const bool fresh = opened == 4 && qrxrc_reason == QRXRC_CREATED;
    if (opened != 0 && !fresh) {
        char insert[96];
        std::snprintf(insert, sizeof insert, "rs=%d from function 'OpenDefaultsFile'", qrxrc_reason);
        trace_msg(4311, 1, "save_defaults", 8, qrxrc_reason, insert);
        return 8;
    }
    if (!fresh) {
        // The existing tree is read first so that entries outside SLO are kept when the file is
        // written. The old SLO branch is then removed whole, which also drops LTs no longer in the
        // list; its absence is no error.
        if (ReadDefaultsFile(0) != 0) return saveFailed("ReadDefaultsFile");
        if (QRXRCRmvDefault("SLO", nullptr) != 0 && qrxrc_reason != QRXRC_NOT_FOUND)
            return saveFailed("QRXRCRmvDefault");
    }
    // Parents are added before their children: SLO, then REFRESH and LT_DEFS under it, then one
    // node for each LT.
    if (!addDefault("", "SLO", {})) return saveFailed("QRXRCAddDefault");
    if (!addDefault("SLO", "REFRESH",
                    {std::to_string(slo_intervals[0]), std::to_string(slo_intervals[1]),
                     std::to_string(slo_intervals[2])}))
        return saveFailed("QRXRCAddDefault");
    if (!addDefault("SLO", "LT_DEFS", {})) return saveFailed("QRXRCAddDefault");
    for (int i = 0; i < slo_lt_count; ++i) {
        const slo_lt_s& lt = slo_lts[i];
        char name[10];
        std::snprintf(name, sizeof name, "%s", lt.name);
        // Removes the blanks that pad the name, so "BANKDEFF " is stored as "@BANKDEFF".
        for (int k = 8; k >= 0 && name[k] == ' '; --k) name[k] = 0;
        if (!addDefault("SLO,LT_DEFS", name,
                        {std::to_string(lt.login_source), std::to_string(lt.select_source),
                         std::to_string(lt.show_login), std::to_string(lt.show_select),
                         std::to_string(lt.show_logout), std::to_string(lt.show_quit),
                         std::to_string(lt.technology)}))
            return saveFailed("QRXRCAddDefault");
    }
    // The tree is written only after every node has been added; an earlier failure leaves through
    // saveFailed without reaching this call.
    if (WriteDefaultsFile() != 0) return saveFailed("WriteDefaultsFile");
    CloseDefaultsFile();
    return 0;
}

// Returns 0 when the three intervals were read, 4 when there are none to read and 8 on a read
// error or lack of memory. On 4 and 8 slo_intervals keeps its earlier values.
int load_refresh_defaults() {
    const std::string path = defaultsPath();
    if (path.empty()) return 4;
    if (OpenDefaultsFile(path.c_str(), 0) != 0) {
        if (qrxrc_reason != QRXRC_NO_MEMORY) return 4;
        trace_msg(4310, 1, "load_refresh_defaults", 8, qrxrc_reason, "OpenDefaultsFile");
        return 8;
    }
    if (ReadDefaultsFile(0) != 0) {
        trace_msg(4310, 1, "load_refresh_defaults", 8, qrxrc_reason, "ReadDefaultsFile");
        CloseDefaultsFile();
        return 8;
    }
    unsigned short count = 0, length = 0;
    if (QRXRCGetDefaultDimensions("SLO,REFRESH", &count, &length) != 0 || count < 3) {
        CloseDefaultsFile();
        return 4;
    }
    // Stays 4 if the array cannot be allocated or fewer than three values come back. The intervals
    // are set all together or not at all.
    int rc = 4;
    if (char** values = QRXRCNewPtrArray(count, 15)) {
        if (QRXRCGetDefault("SLO,REFRESH", values) >= 3) {
            for (int i = 0; i < 3; ++i) slo_intervals[i] = static_cast<int16_t>(std::atoi(values[i]));
            rc = 0;
        }
        QRXRCFreePtrArray(values);
    }
    CloseDefaultsFile();
    return rc;
}
