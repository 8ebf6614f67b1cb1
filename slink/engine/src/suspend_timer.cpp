// The deferred suspend timer "FJKSUSP ": a suspend of the LT control
// association is answered 30 seconds after it arrived, or 20 seconds after
// the last data sent or received meanwhile. The main loop starts the timer
// and serves its expiry; the network link layer pushes it back on traffic.
#include "slengine/fjkserv.h"
#include "usereqs/timers.h"

int16_t fjkusecb = 0;

bool fjkSuspendTimerStart(fjkcbtcb_s* cbt) {
    if (!cbt->deferred_suspend_request) return false;
    extim_s at{};
    fjkextim(30, &at);
    dsltim(DSLTIM_SET, "FJKSUSP ", &fjkusecb, &at, nullptr);
    cbt->deferred_suspend_request = 0;
    cbt->deferred_suspend_running = 1;
    return true;
}

bool fjkSuspendTimerDue(fjkcbtcb_s* cbt) {
    if (!fjkusecb || cbt->network_ready != 1) return false;
    cbt->deferred_suspend_running = 0;
    dsltim(DSLTIM_REMOVE, "FJKSUSP ", nullptr, nullptr, nullptr);
    fjkusecb = 0;
    return true;
}

void fjkSuspendTimerRestart(fjkcbtcb_s* cbt) {
    if (!cbt->deferred_suspend_running) return;
    extim_s at{};
    fjkextim(20, &at);
    dsltim(DSLTIM_SET, "FJKSUSP ", &fjkusecb, &at, nullptr);
}
