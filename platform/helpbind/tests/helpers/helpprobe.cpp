// Test program of the help binding: opens the help at its start (as every GUI
// program does) and offers, in its menu, a full description of the message in
// edit field 3, an error box with that message, and the window's topic.
// Writes "probe:" lines into the kit's transcript.
#include <cstdlib>

#include "guikit/guikit.h"
#include "helpbind/helpbind.h"

namespace {

long window(GkWin win, GkEvent* ev) {
    char text[400] = "";
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(win, 20101, true);
            gk_help_set_menu_assoc(win, 2004, 104);
            break;
        case GK_E_COMMAND:
            gk_vobj_get_title(gk_win_get_ctl(win, 3), text, sizeof text);
            if (ev->command == 2001) gk_transcript("probe: full description rc=%d", qrx_KVFX_ShowFullDescription(text, win));
            if (ev->command == 2002) {
                qrx_SetMessageBuffer(text);
                gk_dm_error(text);
            }
            if (ev->command == 2003) qrx_KVFX_DisplayTopic(win, ev);
            gk_transcript("probe: command %ld", ev->command);
            break;
        case GK_E_HELP: gk_transcript("probe: help event reached the window"); break;
        case GK_E_CLOSE: gk_app_destroy(); break;
        default: break;
    }
    return 0;
}

long task(GkWin, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        long handle = qrx_XVT_OpenHelpFile();
        const char* help = getenv("HELP");
        gk_transcript("probe: help handle %ld, HELP=%s", handle, help != nullptr ? help : "(unset)");
        gk_win_create_res(101, gk_task_win(), window, 0);
    }
    if (ev->type == GK_E_DESTROY) qrx_KVFX_Destroy();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    GkAppConfig config;
    config.menuBarId = 0;
    config.baseName = argc > 1 ? argv[1] : "msgconsl";
    config.appName = "Help Probe";
    config.taskTitle = "Help Probe";
    config.resources = gk_program_resources;
    return gk_app_create(argc, argv, &config, task, 0);
}
