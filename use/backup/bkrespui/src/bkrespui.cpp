// The response callback of a backup or restore run, its code table and the
// three windows it drives. The windows are made from definition tables here,
// not from the program's resources, since two programs share them.
#include "bkrespui/bkrespui.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bkrouter/bkrouter.h"
#include "guicommon/tpzcbgui.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"

// Turns the codes that a backup or restore run sends into progress lines, message boxes or
// dialogs, and gives back the user's answer. fncBackRestResponse receives each code with one data
// word, updates the progress window for progress codes, opens the volume dialog for volume
// requests and passes the rest to fncGetUserResp, which looks the code up in kCodes. The progress
// window is fed by user events sent to the handle in progress, while a timer shows currentRecord.
// A run's caller opens the window first and reports the result through bkProgressEnd. Both dialogs
// are modal and write their outcome into the caller's record.
bool bkCancelled = false;

namespace {

// --- Code table -----------------------------------------------------------

enum : int { BOX_ERROR = 1, BOX_NOTE = 2, BOX_QUESTION = 3 };
enum : int { ANS_NONE = 0, ANS_OK_CANCEL = 1, ANS_YES_NO_CANCEL = 2 };

// The fields box and answers choose the message box and its buttons. When insert is false,
// fncGetUserResp drops the first insert even if the caller passed one.
struct CodeEntry {
    uint32_t code;
    int box, answers;
    bool insert;
};

// Grouped by box, answers and insert, not sorted by code, so the lookup has to scan it. Each code
// stands here once; with a duplicate, only the first entry would be found.
const CodeEntry kCodes[] = {
    {6301, BOX_ERROR, ANS_NONE, false}, {6311, BOX_ERROR, ANS_NONE, false}, {6312, BOX_ERROR, ANS_NONE, false},
    {6322, BOX_ERROR, ANS_NONE, false}, {6323, BOX_ERROR, ANS_NONE, false}, {6328, BOX_ERROR, ANS_NONE, false},
    {6329, BOX_ERROR, ANS_NONE, false}, {6330, BOX_ERROR, ANS_NONE, false}, {6331, BOX_ERROR, ANS_NONE, false},
    {6332, BOX_ERROR, ANS_NONE, false}, {6333, BOX_ERROR, ANS_NONE, false}, {6334, BOX_ERROR, ANS_NONE, false},
    {6345, BOX_ERROR, ANS_NONE, false}, {6346, BOX_ERROR, ANS_NONE, false},
    {6302, BOX_ERROR, ANS_NONE, true},  {6304, BOX_ERROR, ANS_NONE, true},  {6305, BOX_ERROR, ANS_NONE, true},
    {6306, BOX_ERROR, ANS_NONE, true},  {6315, BOX_ERROR, ANS_NONE, true},  {6316, BOX_ERROR, ANS_NONE, true},
    {6318, BOX_ERROR, ANS_NONE, true},  {6319, BOX_ERROR, ANS_NONE, true},  {6320, BOX_ERROR, ANS_NONE, true},
    {6321, BOX_ERROR, ANS_NONE, true},  {6326, BOX_ERROR, ANS_NONE, true},  {6327, BOX_ERROR, ANS_NONE, true},
    {6335, BOX_ERROR, ANS_NONE, true},  {6342, BOX_ERROR, ANS_NONE, true},  {6343, BOX_ERROR, ANS_NONE, true},
    {6344, BOX_ERROR, ANS_NONE, true},
    {6350, BOX_NOTE, ANS_NONE, false},  {6351, BOX_NOTE, ANS_NONE, false},
    {6303, BOX_QUESTION, ANS_OK_CANCEL, false}, {6308, BOX_QUESTION, ANS_OK_CANCEL, false},
    {6309, BOX_QUESTION, ANS_OK_CANCEL, false}, {6313, BOX_QUESTION, ANS_OK_CANCEL, false},
    {6340, BOX_QUESTION, ANS_OK_CANCEL, false}, {6341, BOX_QUESTION, ANS_OK_CANCEL, false},
    {6386, BOX_QUESTION, ANS_OK_CANCEL, false},
    {6310, BOX_QUESTION, ANS_OK_CANCEL, true},  {6325, BOX_QUESTION, ANS_OK_CANCEL, true},
    {6384, BOX_QUESTION, ANS_OK_CANCEL, true},  {6385, BOX_QUESTION, ANS_OK_CANCEL, true},
    {6387, BOX_QUESTION, ANS_OK_CANCEL, true},
    {6388, BOX_QUESTION, ANS_YES_NO_CANCEL, false},
    {6381, BOX_QUESTION, ANS_YES_NO_CANCEL, true}, {6382, BOX_QUESTION, ANS_YES_NO_CANCEL, true},
    {6383, BOX_QUESTION, ANS_YES_NO_CANCEL, true}, {6389, BOX_QUESTION, ANS_YES_NO_CANCEL, true},
};
// Stops the build when an entry is added or lost without this count being changed with it.
static_assert(sizeof kCodes / sizeof kCodes[0] == 49);

// A null result means an unknown code. fncGetUserResp reports that to the user, so callers may
// pass a code on without checking it first.
const CodeEntry* findCode(uint32_t code) {
    for (const CodeEntry& e : kCodes)
        if (e.code == code) return &e;
    return nullptr;
}

// The message text, also handed to the help of the box.
void messageText(uint32_t code, const char* insert1, const char* insert2, char* text) {
    // A missing insert becomes an empty string, so no null pointer reaches the message function.
    // The text buffer must hold TPZ_MSG_TEXT_SIZE characters, as the one in fncGetUserResp does.
    FnGetMessage2(static_cast<int>(code), text, const_cast<char*>(insert1 != nullptr ? insert1 : ""),
                  const_cast<char*>(insert2 != nullptr ? insert2 : ""));
    qrx_SetMessageBuffer(text);
}

// --- Progress window ------------------------------------------------------

constexpr int kLine1 = 1, kLine2 = 2, kLine3 = 3, kClose = 4, kStop = 5, kHelp = 6;
constexpr long kFileMenu = 1022;
constexpr long kProgressTopic = 4000;
constexpr int kProgressId = BK_PROGRESS_ID;

// Allocated by bkProgressOpen and attached to the window as its data. The window's destroy event
// frees it, so nothing may use it after that.
struct Progress {
    int16_t mode;
    GkWin caller;
    int listId;
};

// The one open progress window, or 0. The destroy event sets it back to 0, and the senders of
// lines and of the end notice test it first, so a run also works without a window.
GkWin progress = 0;
long progressTimer = 0;
char currentRecord[33] = {};
int dots = 0;

// The first row describes the window, the next ones its controls, and GK_DEF_END closes the table.
// The three text lines start empty and are filled at the create event.
const GkCtlDef kProgressDef[] = {
    {GK_DEF_WINDOW, kProgressId, {0, 0, 370, 218}, "Backup/Restore Information", 0, 0},
    {GK_CTL_TEXT, kLine1, {24, 26, 344, 46}, "", 0, 0},
    {GK_CTL_TEXT, kLine2, {24, 65, 344, 85}, "", 0, 0},
    {GK_CTL_TEXT, kLine3, {24, 104, 344, 124}, "", 0, 0},
    {GK_CTL_BUTTON, kStop, {18, 169, 112, 193}, "Stop", 0, 0},
    {GK_CTL_BUTTON, kClose, {136, 169, 230, 193}, "Close", 0, 0},
    {GK_CTL_BUTTON, kHelp, {254, 169, 348, 193}, "Help", 0, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};

// A Help button arrives as a control event, so a help event is built by hand to open the topic.
void showTopic(GkWin win, long topic) {
    GkEvent ev;
    ev.type = GK_E_HELP;
    ev.helpObj = win;
    ev.helpTopic = topic;
    qrx_KVFX_DisplayTopic(win, &ev);
}

void setLine(GkWin win, int id, const char* text) { gk_vobj_set_title(gk_win_get_ctl(win, id), text); }

// Reads a line back from the window, at most 63 characters. The callback uses the shown text as
// its state, to tell whether a line has to be changed at all.
std::string lineText(GkWin win, int id) {
    char text[64] = {};
    gk_vobj_get_title(gk_win_get_ctl(win, id), text, sizeof text);
    return text;
}

// Can be called repeatedly: the handle is set to 0 after the kill, so the destroy event may call
// it again after an end or close event has already stopped the timer.
void stopTimer() {
    if (progressTimer != 0) gk_timer_kill(progressTimer);
    progressTimer = 0;
}

long progressEvent(GkWin win, GkEvent* ev) {
    Progress* data = reinterpret_cast<Progress*>(gk_vobj_get_data(win));
    switch (ev->type) {
        case GK_E_CREATE:
            // The caller's menu entry stays disabled as long as this window exists; the destroy
            // event enables it again.
            gk_menu_set_enabled(data->caller, kFileMenu, false);
            gk_vobj_set_title(win, data->mode == BK_MODE_BACKUP ? "BK Backup" : "BK Restore");
            setLine(win, kLine1, "Record");
            setLine(win, kLine2, "");
            setLine(win, kLine3, data->mode == BK_MODE_BACKUP ? "written" : "restored");
            // During a run only Stop can be used. The end event swaps the two buttons, and the
            // enabled state of Close also decides whether the window may be closed by other means.
            gk_vobj_set_enabled(gk_win_get_ctl(win, kClose), false);
            gk_vobj_set_enabled(gk_win_get_ctl(win, kStop), true);
            gk_help_set_assoc(win, kProgressTopic, true);
            progressTimer = gk_timer_create(win, 100);
            break;
        case GK_E_TIMER: setLine(win, kLine2, currentRecord); break;
        case GK_E_CONTROL:
            if (ev->ctlId == kStop) StopBackRest();
            else if (ev->ctlId == kClose) gk_vobj_destroy(win);
            else if (ev->ctlId == kHelp) showTopic(win, kProgressTopic);
            break;
        case GK_E_CLOSE:
            // A close request counts only once the Close button is enabled, that is after the end
            // event. Before that it is ignored, so the window stays while the run goes on.
            if (gk_vobj_is_enabled(gk_win_get_ctl(win, kClose))) gk_vobj_destroy(win);
            break;
        case GK_E_USER:
            if (ev->userId == BK_EV_END) {
                stopTimer();
                // The result code travels in the pointer itself, as bkProgressEnd packed it; it
                // must not be dereferenced. Zero means success, and any other value adds the words
                // about errors.
                const uintptr_t result = reinterpret_cast<uintptr_t>(ev->userData);
                // Also a run that ended on its counts says that it ended; the
                // counts stay in lines 2 and 3.
                std::string text = data->mode == BK_MODE_BACKUP ? "Backup ended" : "Restore ended";
                if (result != 0) text += ", errors occured";
                setLine(win, kLine1, text.c_str());
                gk_vobj_set_enabled(gk_win_get_ctl(win, kClose), true);
                gk_vobj_set_enabled(gk_win_get_ctl(win, kStop), false);
            } else if (ev->userId == BK_EV_CLOSE) {
                // This event closes the window without regard to the Close button. The password
                // dialog sends it when the user cancels there.
                stopTimer();
                gk_vobj_destroy(win);
            } else if (ev->userId == BK_EV_LINES) {
                const BkLines* lines = static_cast<const BkLines*>(ev->userData);
                if (std::strncmp(lines->text[0], "Record", 6) == 0) {
                    if (progressTimer == 0) progressTimer = gk_timer_create(win, 100);
                } else {
                    stopTimer();
                }
                // An empty string leaves a line as it is, while a single blank clears it. The loop
                // relies on kLine1, kLine2 and kLine3 being consecutive numbers.
                for (int i = 0; i < 3; ++i)
                    if (lines->text[i][0] != '\0') setLine(win, kLine1 + i, lines->text[i]);
            }
            break;
        case GK_E_DESTROY:
            stopTimer();
            // The menu and the focus are restored before the free because both need the caller's
            // handle from data. The focus moves only if the caller has a control with the given
            // id.
            gk_menu_set_enabled(data->caller, kFileMenu, true);
            if (GkWin list = gk_win_get_ctl(data->caller, data->listId)) gk_set_focus(list);
            std::free(data);
            progress = 0;
            break;
        default: break;
    }
    return 0;
}

// A line update to the progress window (skipped without one), then the
// pending events run.
void lines(const char* a, const char* b, const char* c) {
    if (progress == 0) return;
    BkLines l{};
    std::snprintf(l.text[0], sizeof l.text[0], "%s", a);
    std::snprintf(l.text[1], sizeof l.text[1], "%s", b);
    std::snprintf(l.text[2], sizeof l.text[2], "%s", c);
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = BK_EV_LINES;
    ev.userData = &l;
    gk_dispatch_event(progress, &ev);
    // Lets waiting events run between two updates, so that a click on Stop can be handled while a
    // run keeps sending lines.
    gk_app_process_pending_events();
}

void count(const char* format, uintptr_t n, int line) {
    char text[51];
    std::snprintf(text, sizeof text, format, static_cast<int>(n));
    lines(line == 1 ? text : "", line == 2 ? text : "", line == 3 ? text : "");
}

// --- Password dialog ------------------------------------------------------

constexpr int kPwField = 4, kPwVerifyLabel = 5, kPwVerify = 6, kPwOk = 1, kPwCancel = 2, kPwHelp = 7;

// The verify label and field are in the table for both modes; the create event hides them when an
// existing password is only entered.
const GkCtlDef kPasswordDef[] = {
    {GK_DEF_DIALOG, BK_PASSWORD_ID, {0, 0, 374, 197}, "Specify Protection Password", 0, 0},
    {GK_CTL_TEXT, 3, {24, 25, 210, 55}, "Password:", 0, 0},
    {GK_CTL_EDIT, kPwField, {214, 25, 350, 55}, "", GK_F_PASSWORD, 0},
    {GK_CTL_TEXT, kPwVerifyLabel, {24, 75, 210, 105}, "Verify Password:", 0, 0},
    {GK_CTL_EDIT, kPwVerify, {214, 75, 350, 105}, "", GK_F_PASSWORD, 0},
    {GK_CTL_BUTTON, kPwOk, {24, 143, 122, 169}, "OK", GK_F_DEFAULT, 0},
    {GK_CTL_BUTTON, kPwCancel, {138, 143, 236, 167}, "Cancel", 0, 0},
    {GK_CTL_BUTTON, kPwHelp, {252, 143, 350, 167}, "Help", 0, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};

// What the dialog keeps apart from the fields' display: the typed characters.
struct PwBuffer {
    // The field itself shows only stars, so this copy is the only place where the characters can
    // be read. passwordChange keeps length at 8 or less, which leaves room for the terminator.
    char text[17];
    int16_t length;
};
// Lives from before the dialog opens until the modal call returns. The flag resetting is true
// while the code itself writes stars into a field.
struct PwState {
    BkPassword* record;
    PwBuffer field, verify;
    bool resetting;
};

// The cast to unsigned char is needed because isalnum is undefined for negative values, which a
// plain char above 127 can have. A blank passes only for the verify field.
bool passwordChar(char c, bool verify) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || (verify && c == ' ');
}

// Setting the text can raise the same change event as typing. The flag makes passwordChange ignore
// it; otherwise the stars would be handled as input.
void showStars(GkWin ctl, int16_t length, PwState* st) {
    st->resetting = true;
    gk_vobj_set_title(ctl, std::string(static_cast<size_t>(length), '*').c_str());
    st->resetting = false;
}

// A change of one of the fields: the buffer follows the field, or the field
// goes back to the buffer.
void passwordChange(GkWin dlg, int id, PwState* st) {
    if (st->resetting) return;
    PwBuffer& buf = id == kPwField ? st->field : st->verify;
    GkWin ctl = gk_win_get_ctl(dlg, id);
    char shown[32] = {};
    gk_vobj_get_title(ctl, shown, sizeof shown);
    const int16_t length = static_cast<int16_t>(std::strlen(shown));
    long start = 0, end = 0;
    gk_edit_get_selection(ctl, &start, &end);
    // Characters already taken are shown as stars, so only the positions from buf.length on hold
    // new input. With two characters kept and "**C" in the field, length is 3 and C goes to
    // text[2].
    if (length > buf.length) {
        const char added = shown[length - 1];
        // When an existing password is entered, the character set is not checked and only the
        // limit of 8 applies. The verify field is checked in either mode.
        const bool checked = id == kPwVerify || st->record->mode == BK_PW_SPECIFY;
        if (length > 8 || (checked && !passwordChar(added, id == kPwVerify))) {
            gk_beep();
            // A refused input, such as a ninth character, leaves the buffer untouched. The field
            // is set back to as many stars as the buffer holds, with the cursor behind them.
            showStars(ctl, buf.length, st);
            gk_edit_set_selection(ctl, buf.length, buf.length);
            return;
        }
        // Characters come one change at a time; a pasted run is taken whole.
        for (int16_t i = buf.length; i < length; ++i) buf.text[i] = shown[i];
    }
    buf.length = length;
    buf.text[length] = '\0';
    showStars(ctl, length, st);
    // The selection was read before the text was replaced by stars and is put back now, so that
    // the user's cursor stays where it was.
    gk_edit_set_selection(ctl, start, end);
    // OK needs at least one character, and in specify mode also one in the verify field. Whether
    // the two agree is tested only when OK is pressed.
    const bool ready = st->field.length > 0 && (st->record->mode != BK_PW_SPECIFY || st->verify.length > 0);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, kPwOk), ready);
}

// Since showStars suppresses the change events, the state of the OK button is not updated here;
// the caller has to disable it.
void clearPasswordFields(GkWin dlg, PwState* st) {
    std::memset(&st->field, 0, sizeof st->field);
    std::memset(&st->verify, 0, sizeof st->verify);
    showStars(gk_win_get_ctl(dlg, kPwField), 0, st);
    showStars(gk_win_get_ctl(dlg, kPwVerify), 0, st);
}

long passwordEvent(GkWin dlg, GkEvent* ev) {
    PwState* st = reinterpret_cast<PwState*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            const bool specify = st->record->mode == BK_PW_SPECIFY;
            const long topic = specify ? 4700 : 5300;
            gk_help_set_assoc(dlg, topic);
            for (int id : {kPwField, kPwVerify, kPwOk, kPwCancel, kPwHelp})
                gk_help_set_assoc(gk_win_get_ctl(dlg, id), topic);
            // Preset to refused, so that only the OK branch can turn the record into a confirmed
            // one.
            st->record->ok = 0;
            gk_vobj_set_title(dlg, specify ? "Specify Protection Password" : "Enter Protection Password");
            gk_vobj_set_visible(gk_win_get_ctl(dlg, kPwVerifyLabel), specify);
            gk_vobj_set_visible(gk_win_get_ctl(dlg, kPwVerify), specify);
            gk_set_focus(gk_win_get_ctl(dlg, kPwField));
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, kPwOk), false);
            break;
        }
        case GK_E_CONTROL:
            if ((ev->ctlId == kPwField || ev->ctlId == kPwVerify) && ev->action == GK_CA_CHANGE) {
                passwordChange(dlg, ev->ctlId, st);
            } else if (ev->ctlId == kPwOk) {
                // The lengths are compared first, so "ABC" and "ABCD" differ although their first
                // three characters agree. The comparison is case sensitive because it runs on the
                // typed characters, before they are changed to upper case.
                if (st->record->mode == BK_PW_SPECIFY &&
                    (st->field.length != st->verify.length ||
                     std::memcmp(st->field.text, st->verify.text, static_cast<size_t>(st->field.length)) != 0)) {
                    FnPopupMsg(TPZ_MSG_ERROR, 3710, nullptr);
                    clearPasswordFields(dlg, st);
                    gk_set_focus(gk_win_get_ctl(dlg, kPwField));
                    gk_vobj_set_enabled(gk_win_get_ctl(dlg, kPwOk), false);
                    // The dialog stays open with both fields empty, and the user starts again in
                    // the first one.
                    break;
                }
                std::memset(st->record->password, 0, sizeof st->record->password);
                // The password is stored as eight upper case characters padded with blanks: "abc1"
                // becomes "ABC1" and four blanks.
                for (int i = 0; i < 8; ++i)
                    st->record->password[i] =
                        i < st->field.length ? static_cast<char>(std::toupper(static_cast<unsigned char>(st->field.text[i])))
                                             : ' ';
                st->record->ok = 1;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == kPwCancel) {
                st->record->ok = 0;
                bkCancelled = true;
                gk_vobj_destroy(dlg);
                // The progress window can't be closed by its own button during a run, so the
                // cancel has to send it the close event.
                if (progress != 0) {
                    GkEvent close;
                    close.type = GK_E_USER;
                    close.userId = BK_EV_CLOSE;
                    gk_dispatch_event(progress, &close);
                }
            } else if (ev->ctlId == kPwHelp) {
                showTopic(dlg, st->record->mode == BK_PW_SPECIFY ? 4700 : 5300);
            }
            break;
        case GK_E_CLOSE:
            st->record->ok = 0;
            bkCancelled = true;
            gk_vobj_destroy(dlg);
            break;
        default: break;
    }
    return 0;
}

// --- Volume dialog --------------------------------------------------------

const GkCtlDef kVolumeDef[] = {
    {GK_DEF_DIALOG, BK_VOLUME_ID, {0, 0, 520, 180}, "Specify File for Volume", 0, 0},
    {GK_CTL_TEXT, 3, {16, 13, 504, 31}, "Current volume has wrong volume number", 0, 0},
    {GK_CTL_TEXT, 4, {16, 52, 104, 70}, "Volume:", 0, 0},
    {GK_CTL_TEXT, 5, {112, 52, 152, 70}, "", 0, 0},
    {GK_CTL_TEXT, 6, {16, 78, 104, 96}, "File:", 0, 0},
    {GK_CTL_EDIT, 7, {112, 78, 368, 95}, "", GK_F_DISABLED, 0},
    {GK_CTL_BUTTON, 8, {392, 78, 502, 100}, "Specify...", 0, 0},
    {GK_CTL_BUTTON, 1, {16, 143, 120, 165}, "OK", GK_F_DEFAULT, 0},
    {GK_CTL_BUTTON, 2, {144, 143, 248, 165}, "Cancel", 0, 0},
    {GK_CTL_BUTTON, 9, {272, 143, 376, 165}, "Help", 0, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};

// Works directly on the caller's record. The path chosen with the Specify button stays in the
// field at first and reaches the record only with OK, so Cancel leaves the file name there
// unchanged.
long volumeEvent(GkWin dlg, GkEvent* ev) {
    BkVolume* rec = reinterpret_cast<BkVolume*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_vobj_set_visible(gk_win_get_ctl(dlg, 3), rec->wrongVolume != 0);
            char number[16];
            std::snprintf(number, sizeof number, "%d", rec->volume);
            gk_vobj_set_title(gk_win_get_ctl(dlg, 5), number);
            gk_vobj_set_title(gk_win_get_ctl(dlg, 7), rec->file);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == 8) {
                char dir[BK_VOLUME_FILE_SIZE] = {}, name[BK_VOLUME_FILE_SIZE] = {};
                // If the file selection does not end with GK_FILE_OK, the field keeps its old
                // path. The field is disabled for typing, so this button is the user's way to
                // change it.
                if (gk_dm_file_open("Select file name...", ".", dir, sizeof dir, name, sizeof name) == GK_FILE_OK) {
                    char path[BK_VOLUME_FILE_SIZE];
                    bkJoinPath(dir, name, path, sizeof path);
                    gk_vobj_set_title(gk_win_get_ctl(dlg, 7), path);
                }
            } else if (ev->ctlId == 1) {
                rec->ok = 1;
                // The path must be read before the dialog and its controls are destroyed.
                gk_vobj_get_title(gk_win_get_ctl(dlg, 7), rec->file, sizeof rec->file);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                rec->ok = 0;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 9) {
                showTopic(dlg, kProgressTopic);
            }
            break;
        case GK_E_CLOSE:
            rec->ok = 0;
            gk_vobj_destroy(dlg);
            break;
        default: break;
    }
    return 0;
}

// Here data is the address of a volume request, which serves as input and output: the volume
// number and file name go into the dialog, and the chosen name comes back. On Cancel the request
// stays unchanged.
uint32_t volumeRequest(uint32_t code, uintptr_t data) {
    back_volume_req_s* req = reinterpret_cast<back_volume_req_s*>(data);
    BkVolume rec{};
    rec.wrongVolume = code == BK_WRONG_VOLUME ? 1 : 0;
    rec.volume = req->volume;
    // The precision limits how far req->file is read, so a name that fills its space without a
    // terminator is not read past the limit.
    std::snprintf(rec.file, sizeof rec.file, "%.*s", static_cast<int>(BK_VOLUME_FILE_SIZE - 1), req->file);
    bkVolumeDialog(&rec);
    if (rec.ok == 0) return BK_ANS_CANCEL;
    std::snprintf(req->file, BK_VOLUME_FILE_SIZE, "%s", rec.file);
    return BK_ANS_OK;
}

}  // namespace

// Adds a slash only where one is missing: "/a" and "b" give "/a/b", "/a/" and "b" give the same,
// and an empty dir gives just "b". A result longer than n - 1 characters is cut.
void bkJoinPath(const char* dir, const char* name, char* out, int n) {
    const size_t len = std::strlen(dir);
    const bool slash = len == 0 || dir[len - 1] == '/';
    std::snprintf(out, static_cast<size_t>(n), "%s%s%s", dir, slash ? "" : "/", name);
}

uint32_t fncGetUserResp(uint32_t code, const char* insert1, const char* insert2) {
    const CodeEntry* e = findCode(code);
    char text[TPZ_MSG_TEXT_SIZE] = {};
    // An unknown code is shown as message 4000 and traced with its number, and the run gets Cancel
    // as the answer, as no box can be chosen for it.
    if (e == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        char line[96];
        std::snprintf(line, sizeof line, "RC=%d returned from BK Backup/Restore function cannot be found",
                      static_cast<int>(code));
        QRXProgTrace("", 1, "bkrespui", "fncGetUserResp", "", static_cast<int>(code), 0, __FILE__, __LINE__, line);
        return BK_ANS_CANCEL;
    }
    // Only the first insert depends on the table entry; the second is passed on in any case. The
    // callback uses it for the system's error text.
    messageText(code, e->insert ? insert1 : nullptr, insert2, text);
    switch (e->box) {
        case BOX_ERROR:
            if (e->answers == ANS_NONE) {
                gk_dm_error(text);
                return BK_ANS_OK;
            }
            return gk_dm_ask("OK", "Cancel", nullptr, text) == 0 ? BK_ANS_OK : BK_ANS_CANCEL;
        case BOX_NOTE: gk_dm_note(text); return BK_ANS_OK;
        case BOX_QUESTION:
            if (e->answers == ANS_OK_CANCEL) return gk_dm_ask("OK", "Cancel", nullptr, text) == 0 ? BK_ANS_OK : BK_ANS_CANCEL;
            // Buttons are numbered from 0 in the order given. A result other than Yes or No counts
            // as Cancel.
            switch (gk_dm_ask("Yes", "No", "Cancel", text)) {
                case 0: return BK_ANS_YES;
                case 1: return BK_ANS_NO;
                default: return BK_ANS_CANCEL;
            }
        default: return BK_ANS_CANCEL;
    }
}

// The meaning of data depends on the code: the address of a string or a volume request, a count,
// or an error number. A code must therefore be handled in the branch that matches what its sender
// passes.
uint32_t fncBackRestResponse(uint32_t code, uintptr_t data) {
    char insert[64] = {};
    switch (code) {
        case BK_PROGRESS_RECORD:
            std::snprintf(currentRecord, sizeof currentRecord, "%s", reinterpret_cast<const char*>(data));
            // After a count line the first new record puts "Record" back, which also restarts the
            // timer. As long as the line is already there, nothing is sent.
            if (progress != 0 && lineText(progress, kLine1) != "Record") lines("Record", " ", "restored");
            return BK_ANS_OK;
        case BK_PROGRESS_READ: count("%d records read", data, 1); return BK_ANS_OK;
        case BK_PROGRESS_RESTORED: {
            char text[51];
            std::snprintf(text, sizeof text, "%d records restored", static_cast<int>(data));
            lines("", text, " ");
            return BK_ANS_OK;
        }
        case BK_PROGRESS_ADDED: count("%d records added", data, 3); return BK_ANS_OK;
        case BK_PROGRESS_UPDATED: count("%d records updated", data, 2); return BK_ANS_OK;
        case BK_PROGRESS_BACKED_UP: {
            char text[51];
            std::snprintf(text, sizeof text, "%d records backed up", static_cast<int>(data));
            lines(" ", text, " ");
            return BK_ANS_OK;
        }
        case BK_RESTORE_NOTHING: lines(" ", "No records restored", " "); return BK_ANS_OK;
        case BK_BACKUP_NOTHING: lines(" ", "No records backed up", " "); return BK_ANS_OK;
        case BK_PROGRESS_DELETING: {
            // Runs from 1 to 30 and then starts at 1 again. After bkProgressClear, the thirtieth
            // call shows 30 dots and the next one a single dot; the padding to 30 columns wipes
            // the others.
            dots = dots >= 30 ? 1 : dots + 1;
            char row[31];
            std::snprintf(row, sizeof row, "%-30s", std::string(static_cast<size_t>(dots), '.').c_str());
            lines(" ", "Deleting Records ...", row);
            return BK_ANS_OK;
        }
        case BK_PREAG_EXISTS:
            // The shown text is tested first, so a repeated code does not redraw the lines. The
            // answer is Cancel without the user being asked.
            if (progress != 0 && lineText(progress, kLine2).rfind("Restoring, please", 0) != 0)
                lines(" ", "Restoring, please wait...", " ");
            return BK_ANS_CANCEL;
        case BK_BAD_FORMAT: return BK_ANS_OK;
        case BK_SAME_REMOVABLE:
            insert[0] = static_cast<char>(data);
            return fncGetUserResp(code, insert, nullptr);
        // For these codes data is the address of a string, which becomes the insert as it is. Were
        // one of them left to the default branch, its address would be printed as a number.
        case 6315: case 6318: case 6321: case 6326: case 6342: case 6381: case 6382: case 6383: case 6384: case 6389:
            return fncGetUserResp(code, reinterpret_cast<const char*>(data), nullptr);
        case 6302: case 6304: case 6305: case 6306: {
            // For these codes data is a system error number. The message gets the number and its
            // text, for example 28 and "No space left on device".
            std::snprintf(insert, sizeof insert, "%d", static_cast<int>(data));
            return fncGetUserResp(code, insert, std::strerror(static_cast<int>(data)));
        }
        case BK_WRONG_VOLUME:
        case BK_ASK_VOLUME_FILE: return volumeRequest(code, data);
        default: {
            // Codes without a branch of their own get data as a decimal insert if their entry
            // wants one. An unknown code also ends up in fncGetUserResp, which reports it.
            const CodeEntry* e = findCode(code);
            if (e != nullptr && e->insert) {
                std::snprintf(insert, sizeof insert, "%d", static_cast<int>(data));
                return fncGetUserResp(code, insert, nullptr);
            }
            return fncGetUserResp(code, nullptr, nullptr);
        }
    }
}

// Returns 0 if memory or the window can't be had. Until the window exists the data belongs to this
// function, which frees it on failure; afterwards the destroy event does. There is one handle for
// the window, so only one should be open at a time.
GkWin bkProgressOpen(int16_t mode, GkWin caller, int listId) {
    Progress* data = static_cast<Progress*>(std::calloc(1, sizeof(Progress)));
    if (data == nullptr) return 0;
    data->mode = mode;
    data->caller = caller;
    data->listId = listId;
    currentRecord[0] = '\0';
    progress = gk_win_create_def(kProgressDef, 0, progressEvent, reinterpret_cast<long>(data));
    if (progress == 0) std::free(data);
    return progress;
}

GkWin bkProgressWindow() { return progress; }

// Resets what is kept between runs but does not touch the window. The row of dots starts over only
// through this call, as bkProgressOpen clears just the record name.
void bkProgressClear() {
    dots = 0;
    currentRecord[0] = '\0';
}

void bkProgressEnd(uint32_t result) {
    if (progress == 0) return;
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = BK_EV_END;
    ev.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(result));
    gk_dispatch_event(progress, &ev);
    // Tested again because a window destroyed during the dispatch has set progress to 0. The focus
    // goes to Close, which the end event has just enabled.
    if (progress != 0) gk_set_focus(gk_win_get_ctl(progress, kClose));
}

// The outcome is in record->ok. The dialog's state holds the typed password, so it is wiped with
// explicit_bzero, which the compiler may not drop as it could a memset before a free.
void bkPasswordDialog(BkPassword* record) {
    PwState* st = static_cast<PwState*>(std::calloc(1, sizeof(PwState)));
    if (st == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
        FnLogMessage(4002, 1, const_cast<char*>("bkrespui"), const_cast<char*>("bkPasswordDialog"), 8, 0, nullptr);
        record->ok = 0;
        return;
    }
    st->record = record;
    if (gk_dlg_create_def(GK_MODAL, kPasswordDef, passwordEvent, reinterpret_cast<long>(st)) == 0)
        gk_dm_error("Can't open dialog");
    // The typed characters go no further than the record.
    explicit_bzero(st, sizeof *st);
    std::free(st);
}

void bkVolumeDialog(BkVolume* record) {
    // Set before the dialog opens, so that a dialog that can't be opened counts as Cancel for
    // volumeRequest.
    record->ok = 0;
    if (gk_dlg_create_def(GK_MODAL, kVolumeDef, volumeEvent, reinterpret_cast<long>(record)) == 0)
        gk_dm_error("Can't open dialog");
}
