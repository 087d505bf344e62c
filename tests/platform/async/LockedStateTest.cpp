#include "platform/async/LockedState.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using voxlet::platform::LockedState;

TEST(LockedState, ReadModifyWriteStepsFromManyThreadsAreNotLost) {
    LockedState<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&counter] {
            for (int i = 0; i < 10000; ++i)
                counter.withLock([](int& value) { ++value; });
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter.get(), 40000);
}

namespace {
// Reads the state it was stored in when it is destroyed.
struct ReadsOnDestruction {
    LockedState<std::shared_ptr<ReadsOnDestruction>>* owner = nullptr;
    bool* sawReplacement = nullptr;
    ~ReadsOnDestruction() {
        if (owner)
            *sawReplacement = owner->get() != nullptr;
    }
};
} // namespace

TEST(LockedState, AReplacedValueIsDestroyedOutsideTheLock) {
    LockedState<std::shared_ptr<ReadsOnDestruction>> state;
    bool sawReplacement = false;
    auto old = std::make_shared<ReadsOnDestruction>();
    old->owner = &state;
    old->sawReplacement = &sawReplacement;
    state.set(std::move(old));
    state.set(std::make_shared<ReadsOnDestruction>());
    EXPECT_TRUE(sawReplacement);
}
