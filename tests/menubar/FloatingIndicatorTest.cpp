/*
 * Feeds recording states and messages to the floating indicator's controller and checks the
 * display state that results, how long it lasts, its size and its window's behaviour. The fixture
 * keeps a manual clock that it also hands to the controller, so a test steps to one millisecond
 * before a deadline and then onto it instead of waiting. Captured log lines give a second view of
 * the same transitions.
 */
#include "menubar/FloatingIndicatorController.h"
#include "menubar/FloatingIndicatorView.h"

#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QScreen>

#include "app/Log.h"

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using namespace std::chrono_literals;
using Kind = FloatingIndicatorDisplayState::Kind;

struct Indicator : ::testing::Test {
    Indicator() {
        // Filter rules apply to the whole process and each call replaces the previous rules, which
        // is why the destructor sets them again.
        QLoggingCategory::setFilterRules(Logger::subsystem() + QStringLiteral(".UI.debug=true"));
    }
    ~Indicator() override { QLoggingCategory::setFilterRules(QString()); }
    Kind kind() { return controller.indicatorState().displayState().kind; }
    // The controller may have no panel yet; that counts as not visible.
    bool panelVisible() { return controller.panel() && controller.panel()->isVisible(); }

    // Members are built in this order, so the log capture and the clock exist before the
    // controller and outlive it.
    test::LogCapture logs;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    FloatingIndicatorController controller{clock};
};

TEST_F(Indicator, FirstIdleHidesAndAFinishedDictationShowsDoneBriefly) {
    controller.makeIndicatorPanel();
    controller.update(RecordingState::idle());
    EXPECT_EQ(kind(), Kind::hidden);
    EXPECT_TRUE(logs.contains("Floating indicator hidden", "UI"));

    controller.update(RecordingState::recording());
    EXPECT_TRUE(panelVisible());
    EXPECT_TRUE(logs.contains("Floating indicator shown: recording", "UI"));
    controller.update(RecordingState::idle()); // no processing: no "Done!"
    EXPECT_EQ(kind(), Kind::hidden);
    EXPECT_FALSE(panelVisible());

    // Idle straight after processing gives the success state, which lasts 1500 ms: still shown at
    // 1499, hidden at 1500.
    controller.update(RecordingState::processing());
    controller.update(RecordingState::idle());
    EXPECT_EQ(kind(), Kind::success);
    clock->advance(1499ms);
    EXPECT_EQ(kind(), Kind::success);
    clock->advance(1ms);
    EXPECT_EQ(kind(), Kind::hidden);
}

TEST_F(Indicator, ANoticeDuringProcessingOutlastsIdleAndHidesOnItsOwnTimer) {
    controller.update(RecordingState::processing());
    controller.showMessage("Copied — press Ctrl+V to paste", FloatingIndicatorMessageStyle::info);
    // Without the notice this idle would show success; the message stays and runs out its own 3000
    // ms.
    controller.update(RecordingState::idle());
    EXPECT_EQ(kind(), Kind::message);
    EXPECT_TRUE(logs.contains("Floating indicator shown: message(info, 30 chars)", "UI"));
    clock->advance(2999ms);
    EXPECT_EQ(kind(), Kind::message);
    clock->advance(1ms);
    EXPECT_EQ(kind(), Kind::hidden);
}

TEST_F(Indicator, RecordingReplacesAMessageAndItsTimerNeverHidesTheRecording) {
    controller.update(RecordingState::error("Failed to start recording"));
    EXPECT_EQ(kind(), Kind::message);
    controller.update(RecordingState::recording());
    // Ten seconds exceeds the longest display time of 8000 ms, so the replaced message's deadline
    // has surely passed.
    clock->advance(10s);
    EXPECT_EQ(kind(), Kind::recording);
    EXPECT_EQ(controller.indicatorState().size(), QSizeF(200, 44));
}

TEST_F(Indicator, DisplayTimeAndSizeFollowTheText) {
    // 26 characters get the minimum of 3000 ms, 60 fall between at 4000 ms, and 150 and 400 both
    // stop at the maximum of 8000 ms.
    EXPECT_EQ(FloatingIndicatorController::displayTime(QString(26, 'a')), 3000ms);
    EXPECT_EQ(FloatingIndicatorController::displayTime(QString(60, 'a')), 4000ms);
    EXPECT_EQ(FloatingIndicatorController::displayTime(QString(150, 'a')), 8000ms);
    EXPECT_EQ(FloatingIndicatorController::displayTime(QString(400, 'a')), 8000ms);
    EXPECT_EQ(FloatingIndicatorController::messageSize("Hi"), QSizeF(200, 44));
    const QSizeF large = FloatingIndicatorController::messageSize(
        QString("A long server message that wraps over several lines. ").repeated(6));
    // Width stops at 420, so longer text adds height instead.
    EXPECT_EQ(large.width(), 420);
    EXPECT_GT(large.height(), 44);
}

TEST_F(Indicator, ShowsMarkupAsTextAndNeverTakesFocus) {
    controller.showMessage("<b>bold</b> <a href='x'>link</a>",
                           FloatingIndicatorMessageStyle::warning);
    auto* view = static_cast<FloatingIndicatorView*>(controller.panel());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->label()->text(), "<b>bold</b> <a href='x'>link</a>");
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(view->testAttribute(Qt::WA_ShowWithoutActivating));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(view->geometry().top(), area.top() + 12);
    // Halving absorbs a rounding difference: centres 960 and 961 both give 480.
    EXPECT_EQ(view->geometry().center().x() / 2, area.center().x() / 2);
}

} // namespace
} // namespace voxlet
