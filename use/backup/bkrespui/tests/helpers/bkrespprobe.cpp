// A GUI program that drives the response callback from its menu, so that a
// test sees each code's box, answer and progress line: 1 opens the progress
// window of a restore and sends 6398 thirty times, 2 sends it once more, 3
// sends the unknown code 6999, 4 sends 6302 with the error number 28, 5 sends
// 6388, 6 sends the end notice with 6316. Answers and trace lines go to the
// kit's transcript.
#include <cstdio>
#include <cstring>

#include "bkrespui/bkrespui.h"
#include "guicommon/tpzcbgui.h"
#include "guikit/guikit.h"

unsigned short QRXProgTrace(const char*, int, const char*, const char*, const char*, int rc, int, const char*, int,
                            const char* text) {
    gk_transcript("trace rc=%d text=\"%s\"", rc, text);
    return 0;
}

namespace {

GkWin mainWin = 0;

void answer(uint32_t code, uintptr_t data) { gk_transcript("answer %u", fncBackRestResponse(code, data)); }

long mainHandler(GkWin win, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) mainWin = win;
    if (ev->type == GK_E_CLOSE) gk_app_destroy();
    if (ev->type != GK_E_COMMAND) return 0;
    switch (ev->command) {
        case 1:
            bkProgressClear();
            bkProgressOpen(BK_MODE_RESTORE, win, 1);
            for (int i = 0; i < 30; ++i) answer(6398, 0);
            break;
        case 2: answer(6398, 0); break;
        case 3: answer(6999, 0); break;
        case 4: answer(6302, 28); break;
        case 5: answer(6388, 0); break;
        case 6: bkProgressEnd(6316); break;
        default: break;
    }
    return 0;
}

long taskHandler(GkWin, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) gk_win_create_res(101, 0, mainHandler, 0);
    if (ev->type == GK_E_CLOSE) gk_app_destroy();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    GkAppConfig config;
    config.baseName = "bkrespprobe";
    config.appName = config.taskTitle = "Response probe";
    config.resources = gk_program_resources;
    config.usage = "usage: bkrespprobe\n";
    return gk_app_create(argc, argv, &config, taskHandler, 0);
}
