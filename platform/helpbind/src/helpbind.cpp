// The help binding: the GUI kit's help file and event hook, the HTML help of
// the program (topics by number, the help menu commands) and the full
// descriptions of system messages in the messages help, reached through the
// HTML Help stand-in, which is loaded by name at the first use.
#include "helpbind/helpbind.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "htmlhelp/htmlhelp.h"
#include "loglibry/loglibry.h"
#include "osfacet/library.h"
#include "osfacet/osutil.h"

namespace {

// Help commands of the kit's help menu.
enum : long {
    // FIRST and LAST bound the range the hook takes as help commands. A number inside it without a
    // case in helpCommand is still swallowed, so a new command above 32462 needs LAST moved too.
    HELP_CMD_FIRST = 32450,
    HELP_CMD_HOW_TO_USE = 32452,
    HELP_CMD_WINDOW = 32453,
    HELP_CMD_KEYBOARD = 32454,
    HELP_CMD_SEARCH = 32455,
    HELP_CMD_CONTENTS_SEARCH = 32457,
    HELP_CMD_FOCUS = 32458,
    HELP_CMD_ABOUT = 32460,
    HELP_CMD_CONTENTS = 32462,
    HELP_CMD_LAST = 32462,
};

constexpr size_t kMessageBufferSize = 800;
constexpr size_t kHelpDirSize = 260;

char messageBuffer[kMessageBufferSize];
// True from qrx_SetMessageBuffer until help on a box uses the text. While it is false, such help
// takes the last traced message instead.
bool messageBufferSet = false;
// Both paths are heap copies owned here and freed by qrx_KVFX_Destroy. While a path is null,
// callHelp returns 0 for it.
char* programHelpPath = nullptr;
char* messagesHelpPath = nullptr;
// Static, because QrxSetHelpPath returns a pointer to it that callers read after the call.
char helpDirectory[kHelpDirSize];

// Also records that loading was tried. It is kept for the life of the process, since htmlHelp
// points into the library.
QRXOSLibrary* helpLibrary = nullptr;
HtmlHelpFunction htmlHelp = nullptr;

// The HTML Help entry, loaded once; null when the stand-in cannot be loaded.
HtmlHelpFunction helpEntry() {
    // After a failed load helpLibrary is set and htmlHelp is still null, so later calls return
    // null at once without trying again.
    if (htmlHelp != nullptr || helpLibrary != nullptr) return htmlHelp;
    helpLibrary = new QRXOSLibrary;
    if (helpLibrary->loadLibrary("hhctrl") == 0)
        htmlHelp = reinterpret_cast<HtmlHelpFunction>(helpLibrary->getProcAddress("HtmlHelpA"));
    return htmlHelp;
}

// The meaning of data depends on the command: a pointer to a page name, a context number, or 0. A
// missing library and a missing path both give 0, which callers read as "did not open".
long callHelp(const char* file, unsigned int command, uintptr_t data) {
    HtmlHelpFunction fn = helpEntry();
    if (fn == nullptr || file == nullptr) return 0;
    return fn(gk_task_win(), file, command, data);
}

long displayPage(const char* page) {
    return callHelp(programHelpPath, HTMLHELP_DISPLAY_TOPIC, reinterpret_cast<uintptr_t>(page));
}

// Showing a topic: the table of contents, and when that opened, the topic's context.
long showTopic(long topic) {
    // A help event for topic 20101 in the msgconsl program thus shows index.html first and then
    // msgconsl.htm#t20101. If the contents do not open, the topic is not tried.
    if (callHelp(programHelpPath, HTMLHELP_DISPLAY_TOC, 0) == 0) return 0;
    return callHelp(programHelpPath, HTMLHELP_HELP_CONTEXT, static_cast<uintptr_t>(topic));
}

void showObjectTopic(GkWin obj) {
    long topic = gk_help_get_assoc(obj);
    // Topic 0 means that the object has none of its own. Only the direct parent is asked, not the
    // whole chain above it.
    if (topic == 0) topic = gk_help_get_assoc(gk_vobj_get_parent(obj));
    showTopic(topic);
}

void helpCommand(GkWin window, long command) {
    switch (command) {
        case HELP_CMD_HOW_TO_USE: displayPage("qrx2honh.htm"); break;
        case HELP_CMD_WINDOW: showTopic(gk_help_get_assoc(window)); break;
        case HELP_CMD_KEYBOARD: displayPage("qrx2honk.htm"); break;
        case HELP_CMD_SEARCH: callHelp(programHelpPath, HTMLHELP_DISPLAY_INDEX, 0); break;
        case HELP_CMD_CONTENTS_SEARCH:
            // The contents are opened first and the search is then asked for in the same help
            // file; the result of the first call does not stop the second.
            callHelp(programHelpPath, HTMLHELP_DISPLAY_TOC, 0);
            callHelp(programHelpPath, HTMLHELP_DISPLAY_SEARCH, reinterpret_cast<uintptr_t>(""));
            break;
        case HELP_CMD_FOCUS: {
            // From the task window this command shows nothing, yet the hook still counts it as
            // answered.
            if (window == gk_task_win()) break;
            GkWin focus = gk_get_focus();
            // The focused control's own topic wins; without a focus or a topic, the top window's
            // topic is shown.
            if (focus != 0 && gk_help_get_assoc(focus) != 0) showTopic(gk_help_get_assoc(focus));
            else showTopic(gk_help_get_assoc(gk_get_focus_top()));
            break;
        }
        case HELP_CMD_ABOUT: displayPage("qrx2honv.htm"); break;
        case HELP_CMD_CONTENTS: callHelp(programHelpPath, HTMLHELP_DISPLAY_TOC, 0); break;
        default: break;  // 32450, 32451, 32456, 32459, 32461
    }
}

bool isBoxTopic(long topic) {
    return topic == 32050 || topic == 32060 || topic == 32070 || topic == 32080 || topic == 32120 || topic == 32130;
}

// Serves help events that name no object. The order decides: fixed topics first, then boxes, then
// the kit's own help commands, and last the topic tied to the menu command.
void helpWithoutObject(GkWin window, const GkEvent* event) {
    long topic = event->helpTopic;
    if (topic == 32030 || topic == 32040 || topic == 32100 || topic == 32110) {
        showTopic(topic);
        return;
    }
    if (isBoxTopic(topic)) {
        // Help on a box describes its message: the text handed in since the last
        // use, else the process's last traced message.
        if (!messageBufferSet) snprintf(messageBuffer, sizeof messageBuffer, "%s", QRXLogGetLastMsg(0));
        // The text serves one request only, so that help on a later box does not describe an old
        // message.
        messageBufferSet = false;
        // The copy is needed because qrx_KVFX_ShowFullDescription may call qrx_SetMessageBuffer,
        // which clears messageBuffer while the message is still in use as an argument.
        std::string text = messageBuffer;
        qrx_KVFX_ShowFullDescription(text.c_str(), window);
        return;
    }
    long command = event->command;
    // Here a help command's number is itself the topic; the command is not carried out as in
    // helpCommand. Numbers left out, such as 32457, go on to the menu lookup below.
    if (command == 32450 || (command >= 32452 && command <= 32455) || command == 32458 || command == 32460 ||
        command == 32462) {
        showTopic(command);
        return;
    }
    GkWin top = gk_get_focus_top();
    long menuTopic = gk_help_get_menu_assoc(top, command);
    showTopic(menuTopic != 0 ? menuTopic : gk_help_get_assoc(top));
}

}  // namespace

void qrx_SetMessageBuffer(const char* text) {
    // Clearing the whole buffer supplies the final zero, which strncpy does not write when the
    // text has 799 characters or more. A null text leaves an empty message that still counts as
    // set.
    memset(messageBuffer, 0, sizeof messageBuffer);
    if (text != nullptr) strncpy(messageBuffer, text, sizeof messageBuffer - 1);
    messageBufferSet = true;
}

// A name that contains ".chm" is used as the file itself, so "own.chm" gives
// <QRX_PATH>/help/own.chm. A name found nowhere below, null included, gets qrx2husr.chm.
char* QrxGetHelpFilePath(const char* name) {
    const char* root = getenv("QRX_PATH");
    if (root == nullptr || *root == '\0') return nullptr;
    std::string n = name != nullptr ? name : "";
    const char* file = "qrx2husr.chm";
    static const char* const securityPrograms[] = {"bkemaint", "bkbackup", "rdradmin", "certadmn", "iccardui",
                                                   "iccsetui", "bkeinmsg", "rsakeygn", "slsadmin", "stkadmin"};
    // file may point into n from here on, so n must live until path has been built.
    if (n.find(".chm") != std::string::npos) file = n.c_str();
    else if (n == "custgui") file = "qrx2hcus.chm";
    else if (n == "msgandcd") file = "qrx2hdia.chm";
    else
        for (const char* p : securityPrograms)
            if (n == p) file = "qrx2huse.chm";
    std::string path = std::string(root) + "/help/" + file;
    return strdup(path.c_str());
}

const char* QrxSetHelpPath() {
    const char* root = getenv("QRX_PATH");
    std::string dir = root != nullptr && *root != '\0' ? std::string(root) + "/help" : "";
    // At most 259 characters fit beside the final zero. A longer path is dropped as a whole,
    // because a cut one would name a different directory; HELP then becomes empty.
    if (dir.size() >= kHelpDirSize) dir.clear();  // the directory text must fit whole
    snprintf(helpDirectory, sizeof helpDirectory, "%s", dir.c_str());
    long rc = OSPutenv("HELP", helpDirectory);
    gk_debug_printf("Function: %s, Help variable HELP = %s, RC=%d\n", "QrxSetHelpPath", helpDirectory, static_cast<int>(rc));
    return helpDirectory;
}

void QrxCheckHelpInstance(long handle) {
    if (handle == 0) {
        // The causes are tested in order: HELP missing or empty, HELP too long, and otherwise the
        // program's help file is named. The result depends on HELP at the time of the call.
        const char* help = getenv("HELP");
        std::string text = "QRX4060E: All you need is Help.\nCheck your HELP variable\n\n";
        if (help == nullptr || *help == '\0') {
            text += "HELP variable is not set";
        } else if (strlen(help) > 255) {
            text += "Contents of HELP variable is longer than 255 characters";
        } else {
            char cause[120];
            // The path is cut to 49 bytes, so the cause needs at most 52 bytes with its blank,
            // newline and final zero.
            snprintf(cause, sizeof cause, " %.49s\n", programHelpPath != nullptr ? programHelpPath : "");
            text += "Cannot find the application help";
            text += cause;
        }
        gk_dm_error(text.c_str());
    }
    gk_debug_printf("Function: %s, HelpFile-Handle: %d\n", "QrxCheckHelpInstance", static_cast<int>(handle));
}

long qrx_XVT_OpenHelpFile() {
    long handle = gk_get_attr(GK_ATTR_HELP_HANDLE);
    // The path is worked out once and kept until qrx_KVFX_Destroy. When it cannot be built, the
    // function returns before the hook is set and before any box is shown.
    if (programHelpPath == nullptr) {
        programHelpPath = QrxGetHelpFilePath(gk_app_base_name());
        if (programHelpPath == nullptr) {
            gk_debug_printf("Function: %s, no help file path (QRX_PATH not set)\n", "qrx_XVT_OpenHelpFile");
            return handle;
        }
    }
    // The hook stays installed even if the kit's file fails to open below; it then reports the
    // missing help when help is asked for.
    gk_set_event_hook(qrx_KVFX_HelpHook);
    const char* help = getenv("HELP");
    std::string dir = help != nullptr ? help : "";
    if (dir.empty()) {
        // Must come before QrxSetHelpPath: the check reads HELP, and once that is filled the box
        // could no longer say that it was not set.
        QrxCheckHelpInstance(handle);
        dir = QrxSetHelpPath();
    }
    handle = gk_help_open_file("zibol", dir.c_str());
    QrxCheckHelpInstance(handle);
    // The hook reads this attribute on each help request, and 0 there makes it show the error box
    // instead of a page.
    gk_set_attr(GK_ATTR_HELP_HANDLE, handle);
    gk_debug_printf("Function: %s, Helpfile: %s, Helpfile-Handle: %d\n", "qrx_XVT_OpenHelpFile", programHelpPath,
                    static_cast<int>(handle));
    return handle;
}

long qrx_KVFX_Create(const char*, const char*, GkWin) { return 0; }

long qrx_KVFX_Destroy() {
    free(programHelpPath);
    // Set to null so that a second call frees nothing twice and a later qrx_XVT_OpenHelpFile
    // builds the path anew.
    programHelpPath = nullptr;
    free(messagesHelpPath);
    messagesHelpPath = nullptr;
    gk_debug_printf("Function: %s, Toplevel Window: %d, Rc: %d\n", "qrx_KVFX_Destroy", static_cast<int>(gk_task_win()), 0);
    return 0;
}

long qrx_KVFX_DisplayTopic(GkWin window, GkEvent* event) {
    gk_debug_printf("Function: %s, Window-ID: %d\n", "qrx_KVFX_DisplayTopic", static_cast<int>(window));
    // Works on a copy, so the caller's event keeps its type and command; a null event starts from
    // a blank one.
    GkEvent help = event != nullptr ? *event : GkEvent();
    help.type = GK_E_HELP;
    // A nonzero helpObj leads the hook to showObjectTopic. The helpTopic set below then only
    // appears in its trace line.
    help.helpObj = window;
    help.helpTopic = gk_help_get_assoc(window);
    return gk_dispatch_event(window, &help);
}

long qrx_KVFX_ShowContext(const char* path, long context) {
    // Uses the caller's path alone, so it does not depend on the program's help file having been
    // set.
    if (path == nullptr || *path == '\0') return 0;
    return callHelp(path, HTMLHELP_HELP_CONTEXT, static_cast<uintptr_t>(context));
}

// Returns 1 to let the event go on to the window and 0 when it has been answered here.
long qrx_KVFX_HelpHook(GkWin window, GkEvent* event) {
    bool command = event->type == GK_E_COMMAND && event->command >= HELP_CMD_FIRST && event->command <= HELP_CMD_LAST;
    if (event->type != GK_E_HELP && !command) return 1;
    gk_debug_printf("Function: %s, Event = %d Type = %d  Window = %d \n", "qrx_KVFX_HelpHook",
                    static_cast<int>(command ? event->command : event->helpTopic), event->type, static_cast<int>(window));
    // Without the kit's help file the user gets the error box, and the event still reaches the
    // window.
    if (gk_get_attr(GK_ATTR_HELP_HANDLE) == 0) {
        QrxCheckHelpInstance(0);
        return 1;
    }
    if (command) helpCommand(window, event->command);
    else if (event->helpObj != 0) showObjectTopic(event->helpObj);
    else helpWithoutObject(window, event);
    return 0;
}

int QrxCheckMsgLabel(const char* message, char* label) {
    const char* m = message != nullptr ? message : "";
    if (label != nullptr) {
        // strncpy fills a short label up with zeros, and the ninth byte ends a full one.
        strncpy(label, m, 8);
        label[8] = '\0';
    }
    // Stops at 8, so the checks below can test n before they read a character and never run past
    // the end of a short message.
    size_t n = strnlen(m, 8);
    // Later checks overwrite earlier results. "ABCA052X" fails on prefix, severity and number and
    // ends with 3.
    int rc = QRX_LABEL_OK;
    if (!(n >= 3 && (strncmp(m, "QRX", 3) == 0 || strncmp(m, "TPZ", 3) == 0 || strncmp(m, "BZV", 3) == 0 ||
                     strncmp(m, "GXT", 3) == 0)))
        rc = QRX_LABEL_BAD_PREFIX;
    // "QRX4052" has only seven characters, so it fails here although its prefix and digits are
    // right.
    if (n < 8 || strchr("AEIW", m[7]) == nullptr || m[7] == '\0') rc = QRX_LABEL_BAD_SEVERITY;
    // A missing digit counts as a wrong one: "QRX40" ends before index 5 and gives 3.
    for (size_t i = 3; i <= 6; ++i)
        if (i >= n || m[i] < '0' || m[i] > '9') rc = QRX_LABEL_BAD_NUMBER;
    gk_debug_printf("Function: %s, Message: %s, RC=%d\n", "QrxCheckMsgLabel", m, rc);
    return rc;
}

int qrx_KVFX_ShowFullDescription(const char* message, GkWin window) {
    char label[9];
    int rc = QrxCheckMsgLabel(message, label);
    if (rc != QRX_LABEL_OK) return rc;
    // QRX and TPZ labels share the last page, as the label check has already ruled out other
    // prefixes.
    const char* page = strncmp(label, "GXT", 3) == 0   ? "dia_cltmsg__zibol_message_processing_client_messages.htm"
                       : strncmp(label, "BZV", 3) == 0 ? "zibol_attachment_messages.htm"
                                                       : "dia_mubmsg__zibol_use_and_branch_messages.htm";
    // The label is the anchor within the page, so QRX4052E gives the page name followed by
    // #QRX4052E.
    std::string address = std::string(page) + "#" + label;
    // Looked up at the first use and kept. A null result is not remembered, so the next call tries
    // again.
    if (messagesHelpPath == nullptr) messagesHelpPath = QrxGetHelpFilePath("msgandcd");
    long opened = messagesHelpPath != nullptr
                      ? callHelp(messagesHelpPath, HTMLHELP_DISPLAY_TOPIC, reinterpret_cast<uintptr_t>(address.c_str()))
                      : 0;
    if (opened == 0) {
        char note[200];
        snprintf(note, sizeof note, "QRX4061I: Further information is not available (MsgLabel: %s, TopicID %d, RC = %d)",
                 label, 0, 0);
        qrx_SetMessageBuffer(note);
        // With the flag cleared, help on a box shown next falls back to the last traced message
        // and not to this note.
        messageBufferSet = false;
        gk_dm_note(note);
    }
    gk_debug_printf("Function: %s, Toplevel Window: %d,MsgLabel: %s, TopicID: %d, Rc: %d\n",
                    "qrx_KVFX_ShowFullDescription", static_cast<int>(window), label, 0, rc);
    // Still 0 when the note was shown; the result tells only about the label.
    return rc;
}
