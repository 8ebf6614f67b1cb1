// QRXPrivateResource: recursive for its holder, exclusive between threads.
#include "basetool/privres.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(QRXPrivateResource, HolderMayLockAgainAndOtherThreadWaitsForTheLastUnlock) {
    QRXPrivateResource res;
    res.lock();
    res.lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        res.lock();
        entered = true;
        res.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    res.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());  // still held once
    res.unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(QRXPrivateResource, SerialisesUpdatesOfSharedState) {
    QRXPrivateResource res;
    long counter = 0;
    std::thread t[4];
    for (auto& th : t)
        th = std::thread([&] {
            for (int i = 0; i < 20000; ++i) {
                res.lock();
                ++counter;
                res.unlock();
            }
        });
    for (auto& th : t) th.join();
    EXPECT_EQ(counter, 80000);
}

}  // namespace
