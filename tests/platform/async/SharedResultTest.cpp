#include "platform/async/SharedResult.h"

#include "platform/async/OneShot.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <stdexcept>

using voxlet::platform::SharedResult;
using voxlet::platform::detail::OneShot;
using voxlet::platform::detail::Resume;
using voxlet::test::runTask;

namespace {
QCoro::Task<QString> computeOnce(std::shared_ptr<OneShot<bool>> gate, int& runs) {
    ++runs;
    co_await gate->wait();
    if (!gate->value())
        throw std::runtime_error("compute failed");
    co_return QStringLiteral("model loaded");
}
} // namespace

TEST(SharedResult, ComputedOnceAndAwaitedByThree) {
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "value" : "exception");
        auto gate = std::make_shared<OneShot<bool>>();
        int runs = 0;
        const SharedResult<QString> shared(computeOnce(gate, runs));
        auto first = shared.get();
        auto second = shared.get();
        auto third = shared.get();
        EXPECT_FALSE(shared.isReady());
        gate->trySet(succeeds, Resume::InlineOnSameThread);
        EXPECT_TRUE(shared.isReady());

        for (auto* awaiter : {&first, &second, &third}) {
            if (succeeds)
                EXPECT_EQ(runTask(std::move(*awaiter)), "model loaded");
            else
                EXPECT_THROW(runTask(std::move(*awaiter)), std::runtime_error);
        }
        // A late awaiter gets the same outcome at once.
        auto late = shared.get();
        EXPECT_TRUE(late.isReady());
        if (succeeds)
            EXPECT_EQ(runTask(std::move(late)), "model loaded");
        else
            EXPECT_THROW(runTask(std::move(late)), std::runtime_error);
        EXPECT_EQ(runs, 1);
    }
}

TEST(SharedResult, VoidResultOutlivesTheHandle) {
    auto gate = std::make_shared<OneShot<bool>>();
    auto work = [](std::shared_ptr<OneShot<bool>> gate) -> QCoro::Task<> { co_await gate->wait(); };
    QCoro::Task<> awaiter;
    {
        SharedResult<void> shared(work(gate));
        awaiter = shared.get();
    }
    gate->trySet(true, Resume::InlineOnSameThread);
    runTask(std::move(awaiter));
}
