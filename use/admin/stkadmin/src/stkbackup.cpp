// Dialogs 107 "Backup Bilateral Keys" and 108 "Restore Bilateral Keys": the
// bilateral key records rest enciphered under the STK, so they are backed up
// (own-system file, second version) before the STK changes and restored after
// it, when the restore enciphers them under the new STK.
#include <cstdio>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkrespui/bkrespui.h"
#include "bkrouter/bkrouter.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "helpbind/helpbind.h"
#include "osfacet/msgcat.h"
#include "stkadmin.h"
#include "usetabls/usetabls.h"

namespace {

const char kSource[] = "tpzctres";
const char kCatalogue[] = "msgcatmain";
// The operator cancelled the password or the file dialog: the dialog stays,
// so that the change does not go on without a backup.
constexpr short kCancelled = -1;

void logNothing(const char*) {}

// The file of a file dialog starting in the home directory, or empty.
std::string chooseFile(const char* title, bool save) {
    const char* home = stkHomeDir();
    char dir[BK_VOLUME_FILE_SIZE] = {}, name[BK_VOLUME_FILE_SIZE] = {};
    const int rc = save ? gk_dm_file_save(title, home, "", dir, sizeof dir, name, sizeof name)
                        : gk_dm_file_open(title, home, dir, sizeof dir, name, sizeof name);
    if (rc != GK_FILE_OK) return "";
    char path[BK_VOLUME_FILE_SIZE];
    bkJoinPath(dir, name, path, sizeof path);
    return path;
}

bool catalogueThere() {
    char* handle = nullptr;
    if (QRXOpenMessageCat(kCatalogue, &handle) != 0) return false;
    QRXCloseMessageCat(&handle);
    return true;
}

bool openProgress(int16_t mode, const char* function) {
    bkProgressClear();
    bkCancelled = false;
    if (bkProgressOpen(mode, 0, 0) != 0) return true;
    FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
    FnLogMessage(4002, 1, const_cast<char*>(kSource), const_cast<char*>(function), 12, 12, nullptr);
    return false;
}

// The end of the run in the information window, which stays until the
// operator closes it.
void showEnd(uint32_t result) {
    if (bkProgressWindow() == 0) return;
    bkProgressEnd(result);
    gk_win_wait_destroyed(bkProgressWindow());
}

// Around a run: the key record store opened beside the ZOV tables (the
// router reads the STK and the own KMAs through them), closed after it, and
// the ZOV tables checked. False (after 4001) when they cannot be connected.
template <class Run>
bool withStore(Run run) {
    dbm_open(1, 'S', 1);
    run();
    dbm_close(1);
    if (const long sql = init_use_sql(); sql != 0) {
        stkTraceSql("tpzstk", "E_CREATE", sql, "%d from function init_use_sql");
        char insert[16];
        std::snprintf(insert, sizeof insert, "%d", static_cast<int>(sql));
        FnPopupMsg(TPZ_MSG_ERROR, 4001, insert);
        return false;
    }
    return true;
}

}  // namespace

short BackupSTKBK() {
    QRXFuncTrace ft("", "BackupSTKBK", kSource, __LINE__);
    BkPassword pw{};
    pw.mode = BK_PW_SPECIFY;
    bkPasswordDialog(&pw);
    if (pw.ok == 0) {
        explicit_bzero(&pw, sizeof pw);
        return kCancelled;
    }
    const std::string log = std::string(stkHomeDir()) + "stkback.log";
    const std::string file = chooseFile("Select backup file...", true);
    if (file.empty()) {
        explicit_bzero(&pw, sizeof pw);
        return kCancelled;
    }
    if (!catalogueThere()) {
        explicit_bzero(&pw, sizeof pw);
        return 8;
    }
    back_bswift_aut_s selection{};
    std::snprintf(selection.kma, sizeof selection.kma, "ALL");
    selection.complete = 1;
    std::memcpy(selection.password, pw.password, 8);
    explicit_bzero(&pw, sizeof pw);
    if (!openProgress(BK_MODE_BACKUP, "BackupSTKBK")) {
        explicit_bzero(&selection, sizeof selection);
        return 8;
    }
    const uint32_t rc = Backup(BACK_Z32NOV, file.c_str(), log.c_str(), zov_user_id(), logNothing, fncBackRestResponse,
                               &selection, kCatalogue);
    explicit_bzero(&selection, sizeof selection);
    showEnd(rc);
    return static_cast<short>(rc);
}

short RestoreSTKBK() {
    QRXFuncTrace ft("", "RestoreSTKBK", kSource, __LINE__);
    const std::string log = std::string(stkHomeDir()) + "stkrest.log";
    const std::string file = chooseFile("Select restore file...", false);
    if (file.empty()) return kCancelled;
    BkPassword pw{};
    pw.mode = BK_PW_ENTER;
    bkPasswordDialog(&pw);
    if (pw.ok == 0) {
        explicit_bzero(&pw, sizeof pw);
        return kCancelled;
    }
    back_rz32_s options{};
    std::memcpy(options.password, pw.password, 8);
    explicit_bzero(&pw, sizeof pw);
    if (!catalogueThere() || !openProgress(BK_MODE_RESTORE, "RestoreSTKBK")) {
        explicit_bzero(&options, sizeof options);
        return 8;
    }
    RESTFORMAT type = REST_Z32NOV;
    const uint32_t rc = Restore(file.c_str(), log.c_str(), zov_user_id(), &type, logNothing, fncBackRestResponse,
                                &options, nullptr, kCatalogue);
    explicit_bzero(&options, sizeof options);
    showEnd(rc);
    return static_cast<short>(rc);
}

long FnBackupChoiceDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<stk_bkchoice_s*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            data->result = 1;  // closed by its frame: no change without a decision
            gk_help_set_assoc(dlg, 13060, false);
            for (int id : {1, 2, 3, 4, 5, 6, 8}) gk_help_set_assoc(gk_win_get_ctl(dlg, id), 13060, false);
            break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            switch (ev->ctlId) {
                case 1: {
                    gk_vobj_set_enabled(dlg, false);
                    short rc = 0;
                    const bool connected = withStore([&rc] { rc = BackupSTKBK(); });
                    gk_vobj_set_enabled(dlg, true);
                    if (connected && rc == 0) {
                        data->result = 0;
                        gk_vobj_destroy(dlg);
                    }
                    break;
                }
                case 3:
                    data->result = 0;
                    gk_vobj_destroy(dlg);
                    break;
                case 2:
                case 4:
                    data->result = 1;
                    gk_vobj_destroy(dlg);
                    break;
                case 5: qrx_KVFX_DisplayTopic(dlg, ev); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

long FnRestoreDlg(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 13070, false);
            for (int id : {1, 2, 3, 5}) gk_help_set_assoc(gk_win_get_ctl(dlg, id), 13070, false);
            break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == 1) {
                short rc = 0;
                const bool connected = withStore([&rc] { rc = RestoreSTKBK(); });
                if (connected && rc == 0) gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 5) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
