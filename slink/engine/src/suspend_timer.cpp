// The deferred suspend timer "FJKSUSP ": a suspend of the LT control
// association is answered 30 seconds after it arrived, or 20 seconds after
// the last data sent or received meanwhile. The main loop starts the timer
// and serves its expiry; the network link layer pushes it back on traffic.
#include <cstdlib>

#include "slengine/fjkserv.h"
#include "usereqs/timers.h"

int16_t fjkusecb = 0;

namespace {

// The two delays divided by QRX_SUSPEND_DIVISOR (1 to 10; unset: 1), which
// lets a test see the delay and its push-back without waiting 40 seconds.
long suspendSeconds(long seconds) {
    const char* text = std::getenv("QRX_SUSPEND_DIVISOR");
    if (text == nullptr || *text == '\0') return seconds;
    char* end = nullptr;
    const long d = std::strtol(text, &end, 10);
    return *end == '\0' && d >= 1 && d <= 10 ? seconds / d : seconds;
}

}  // namespace

bool fjkSuspendTimerStart(fjkcbtcb_s* cbt) {
    if (!cbt->deferred_suspend_request) return false;
    extim_s at{};
    fjkextim(suspendSeconds(30), &at);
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
    fjkextim(suspendSeconds(20), &at);
    dsltim(DSLTIM_SET, "FJKSUSP ", &fjkusecb, &at, nullptr);
}
