// The deferred suspend timer "FJKSUSP ": a suspend of the LT control
// association is answered 30 seconds after it arrived, or 20 seconds after
// the last data sent or received meanwhile. The main loop starts the timer
// and serves its expiry; the network link layer pushes it back on traffic.
#include <chrono>

#include "basetool/settingms.h"
#include "slengine/fjkserv.h"
#include "usereqs/timers.h"

int16_t fjkusecb = 0;

namespace {

using Clock = std::chrono::steady_clock;

// The length of a second of the two delays: 1000 ms, unless
// QRX_ENGINE_SUSPEND_SECOND_MS sets 10 to 1000 (a test sees the delay and
// its push-back without waiting 40 seconds). The named timer counts whole
// seconds; a shortened second runs on a deadline of its own, which the due
// check turns into the timer's flag.
long secondMs() {
    static const long ms = SettingMs("QRX_ENGINE_SUSPEND_SECOND_MS", 10, 1000, 1000);
    return ms;
}

bool shortDeadlineSet = false;
Clock::time_point shortDeadline;

void arm(long seconds) {
    if (secondMs() != 1000) {
        shortDeadline = Clock::now() + std::chrono::milliseconds(seconds * secondMs());
        shortDeadlineSet = true;
        fjkusecb = 0;
        return;
    }
    extim_s at{};
    fjkextim(seconds, &at);
    dsltim(DSLTIM_SET, "FJKSUSP ", &fjkusecb, &at, nullptr);
}

}  // namespace

bool fjkSuspendTimerStart(fjkcbtcb_s* cbt) {
    if (!cbt->deferred_suspend_request) return false;
    arm(30);
    cbt->deferred_suspend_request = 0;
    cbt->deferred_suspend_running = 1;
    return true;
}

bool fjkSuspendTimerDue(fjkcbtcb_s* cbt) {
    if (shortDeadlineSet && Clock::now() >= shortDeadline) fjkusecb = 1;
    if (!fjkusecb || cbt->network_ready != 1) return false;
    cbt->deferred_suspend_running = 0;
    dsltim(DSLTIM_REMOVE, "FJKSUSP ", nullptr, nullptr, nullptr);
    shortDeadlineSet = false;
    fjkusecb = 0;
    return true;
}

void fjkSuspendTimerRestart(fjkcbtcb_s* cbt) {
    if (!cbt->deferred_suspend_running) return;
    arm(20);
}
