// The published control block and the table behind the semaphore handles of
// the LT table header.
#include <mutex>

#include "usereqs/fjkcbt.h"
#include "usereqs/osipipes.h"

fjkcbtcb_s* qrxcbt = nullptr;

namespace {

constexpr int kHandles = 16;
QRXOSSemaphore* handles[kHandles] = {};
std::mutex handlesLock;

}  // namespace

int32_t fjkSemHandle(QRXOSSemaphore* sem) {
    if (!sem) return 0;
    std::lock_guard<std::mutex> hold(handlesLock);
    for (int i = 0; i < kHandles; ++i)
        if (handles[i] == sem) return i + 1;
    for (int i = 0; i < kHandles; ++i)
        if (!handles[i]) {
            handles[i] = sem;
            return i + 1;
        }
    return 0;
}

QRXOSSemaphore* fjkSemObject(int32_t handle) {
    if (handle < 1 || handle > kHandles) return nullptr;
    std::lock_guard<std::mutex> hold(handlesLock);
    return handles[handle - 1];
}
