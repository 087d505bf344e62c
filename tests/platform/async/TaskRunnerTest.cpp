#include "support/TaskRunner.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QTimer>

#include <stdexcept>

using voxlet::platform::detail::OneShot;
using voxlet::platform::detail::Resume;
using voxlet::test::runTask;
using voxlet::test::TaskTimeout;
using voxlet::test::waitUntil;

namespace {
QCoro::Task<int> afterTimer(int value) {
    auto fired = std::make_shared<OneShot<bool>>();
    QTimer::singleShot(1, qApp, [fired] { fired->trySet(true, Resume::InlineOnSameThread); });
    co_await fired->wait();
    if (value < 0)
        throw std::invalid_argument("negative");
    co_return value;
}

QCoro::Task<> never(std::shared_ptr<OneShot<bool>> gate) {
    co_await gate->wait();
}
} // namespace

TEST(TaskRunner, ReturnsTheValueOrRethrowsByDrivingTheEventLoop) {
    EXPECT_EQ(runTask(afterTimer(5)), 5);
    EXPECT_THROW(runTask(afterTimer(-1)), std::invalid_argument);
}

TEST(TaskRunner, FailsTheTestInsteadOfHanging) {
    auto gate = std::make_shared<OneShot<bool>>();
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW(runTask(never(gate), 20), TaskTimeout),
                            "did not finish within 20 ms");
    // The abandoned task may still end later without harm.
    gate->trySet(true, Resume::InlineOnSameThread);
}

TEST(TaskRunner, WaitUntilReportsWhetherTheConditionHeld) {
    bool flag = false;
    QTimer::singleShot(1, qApp, [&] { flag = true; });
    EXPECT_TRUE(waitUntil([&] { return flag; }));
    EXPECT_FALSE(waitUntil([] { return false; }, 20));
}
