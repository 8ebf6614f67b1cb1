// The refresh interval dialog of the log viewers (see interval.h).
#include "interval.h"

#include <cstdio>
#include <cstdlib>

#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"

unsigned long fncNextInterval(unsigned long value, bool up) {
    // The step is computed signed, so that going down from 0 gives -1, which the test below turns
    // into 990; an unsigned value would wrap to a huge number instead.
    long v = static_cast<long>(value);
    long next = 0;
    if (up) {
        // Dropping the remainder after adding 10 lands on the next multiple: 60 gives 70, 65 gives
        // 75 / 10 * 10 = 70, and 990 gives 1000, which wraps to 0.
        next = v < 60 ? v + 1 : (v + 10) / 10 * 10;
        if (next > 990) next = 0;
    } else {
        next = v < 61 ? v - 1 : (v - 10) / 10 * 10;
        if (next < 0) next = 990;
    }
    return static_cast<unsigned long>(next);
}

namespace {

void showValue(GkWin dialog, unsigned long value) {
    char text[16];
    snprintf(text, sizeof text, "%d", static_cast<int>(value));
    gk_vobj_set_title(gk_win_get_ctl(dialog, IVL_FIELD), text);
}

}  // namespace

long intervalDialogHandler(GkWin dialog, GkEvent* event) {
    auto* data = reinterpret_cast<IntervalDialog*>(gk_vobj_get_data(dialog));
    if (data == nullptr) return 0;
    GkWin spin = gk_win_get_ctl(dialog, IVL_SPIN);
    switch (event->type) {
        case GK_E_CREATE:
            SetReadonlyStyle(gk_win_get_ctl(dialog, IVL_FIELD));
            showValue(dialog, data->interval);
            gk_sbar_set_range(spin, 0, 10);
            gk_sbar_set_pos(spin, 5);
            gk_set_focus(spin);
            break;
        case GK_E_CONTROL:
            switch (event->ctlId) {
                case IVL_SPIN:
                    if (event->action == GK_CA_LINE_UP || event->action == GK_CA_LINE_DOWN) {
                        data->interval = fncNextInterval(data->interval, event->action == GK_CA_LINE_UP);
                        showValue(dialog, data->interval);
                    }
                    // The bar serves only for its line steps and is put back to the middle of its
                    // range after each action; the value itself lives in data->interval.
                    gk_sbar_set_pos(spin, 5);
                    break;
                case IVL_FIELD:
                    if (event->action == GK_CA_FOCUS_IN && data->focusToSpin) gk_set_focus(spin);
                    break;
                case IVL_OK: {
                    char text[16] = "";
                    gk_vobj_get_title(gk_win_get_ctl(dialog, IVL_FIELD), text, sizeof text);
                    data->interval = strtoul(text, nullptr, 10);
                    // Spin steps change data->interval at once, so after Cancel or a close it may
                    // no longer hold the starting value. The caller must look at taken before
                    // using it.
                    data->taken = true;
                    gk_vobj_destroy(dialog);
                    break;
                }
                case IVL_CANCEL: gk_vobj_destroy(dialog); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dialog); break;
        default: break;
    }
    return 0;
}
