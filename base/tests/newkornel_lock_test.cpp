#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/newkornel/zellock.h"

namespace {

using namespace newkornel;

// Time for a waiting thread to show it did not get in; a wrong pass fails
// only sometimes, a right one never.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(ZelLock, RecursiveHoldsCount) {
    ZelLock lock;
    lock.lock();
    lock.lock();
    std::atomic<bool> got{false};
    std::thread other([&] {
        ZelAutoLock hold(lock);
        got = true;
    });
    lock.unlock();
    settle();
    EXPECT_FALSE(got.load());
    lock.unlock();
    other.join();
    EXPECT_TRUE(got.load());
    lock.unlock();  // not held: ignored
    ZelAutoLock again(&lock);
}

TEST(ZelRWLock, ReadersShareWriterWaits) {
    ZelRWLock lock;
    std::atomic<int> readers{0};
    std::atomic<bool> release{false}, wrote{false};
    auto reader = [&] {
        ZelAutoRLock hold(lock);
        ++readers;
        while (!release.load()) std::this_thread::yield();
    };
    std::thread r1(reader), r2(reader);
    while (readers.load() < 2) std::this_thread::yield();  // both hold it at once
    std::thread writer([&] {
        ZelAutoWLock hold(&lock);
        wrote = true;
    });
    settle();
    EXPECT_FALSE(wrote.load());
    release = true;
    r1.join();
    r2.join();
    writer.join();
    EXPECT_TRUE(wrote.load());
}

TEST(ZelRWLock, WriteScopeThenReadScope) {
    ZelRWLock lock;
    { ZelAutoWLock w(lock); }
    { ZelAutoRLock r(lock); }
    lock.unlock();  // nothing held: ignored
    ZelAutoWLock w(lock);
}

}  // namespace
