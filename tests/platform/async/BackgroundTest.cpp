#include "platform/async/Background.h"

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <stdexcept>

using voxlet::platform::runInBackground;
using voxlet::test::runTask;

namespace {
struct HashFailure : std::runtime_error {
    explicit HashFailure(int code) : std::runtime_error("hash failed"), code(code) {}
    int code;
};

struct Threads {
    QThread* work = nullptr;
    QThread* resumed = nullptr;
};
} // namespace

TEST(Background, RunsOffTheMainThreadAndResumesOnIt) {
    Threads threads;
    auto body = [&threads]() -> QCoro::Task<int> {
        const int value = co_await runInBackground([&threads] {
            threads.work = QThread::currentThread();
            return 42;
        });
        threads.resumed = QThread::currentThread();
        co_return value;
    };
    EXPECT_EQ(runTask(body()), 42);
    EXPECT_NE(threads.work, qApp->thread());
    EXPECT_EQ(threads.resumed, qApp->thread());
}

TEST(Background, TheWorksExceptionReachesTheAwaiterWithItsType) {
    auto body = []() -> QCoro::Task<int> {
        try {
            co_await runInBackground([] { throw HashFailure(7); });
        } catch (const HashFailure& failure) {
            co_return failure.code;
        }
        co_return 0;
    };
    EXPECT_EQ(runTask(body()), 7);
}

TEST(Background, MoveOnlyWorkWithAValue) {
    auto owned = std::make_unique<QString>("owned");
    auto task = runInBackground([owned = std::move(owned)] { return *owned + " by the job"; });
    EXPECT_EQ(runTask(std::move(task)), "owned by the job");
}
