#include "platform/async/StartTask.h"

#include "platform/async/OneShot.h"
#include "support/LogCapture.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <stdexcept>

using voxlet::platform::LogLevel;
using voxlet::platform::startTask;
using voxlet::platform::detail::OneShot;
using voxlet::platform::detail::Resume;
using voxlet::test::LogCapture;
using voxlet::test::waitUntil;

namespace {
QCoro::Task<int> failAfter(std::shared_ptr<OneShot<bool>> gate) {
    if (gate)
        co_await gate->wait();
    throw std::runtime_error("socket closed");
}

QCoro::Task<> succeedAfter(std::shared_ptr<OneShot<bool>> gate, bool& ended) {
    co_await gate->wait();
    ended = true;
}
} // namespace

TEST(StartTask, AnEscapingExceptionIsLoggedNeverSwallowed) {
    for (const bool suspendsFirst : {false, true}) {
        SCOPED_TRACE(suspendsFirst ? "after a suspension" : "before any suspension");
        LogCapture capture;
        auto gate = suspendsFirst ? std::make_shared<OneShot<bool>>() : nullptr;
        startTask(failAfter(gate), "upload");
        if (gate)
            gate->trySet(true, Resume::InlineOnSameThread);

        ASSERT_TRUE(waitUntil([&] { return !capture.entries().isEmpty(); }));
        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].level, LogLevel::Error);
        EXPECT_EQ(entries[0].subsystem, "dev.corvandi.Voxlet");
        EXPECT_EQ(entries[0].category, "Async");
        EXPECT_EQ(entries[0].text(), "Unhandled exception in task upload: socket closed");
    }
}

TEST(StartTask, ATaskThatSucceedsRunsToItsEndAndLogsNothing) {
    LogCapture capture;
    auto gate = std::make_shared<OneShot<bool>>();
    bool ended = false;
    startTask(succeedAfter(gate, ended), "quiet");
    gate->trySet(true, Resume::InlineOnSameThread);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(capture.entries().isEmpty());
}
