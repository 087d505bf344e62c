// Context gathering against a real desktop: Xvfb, openbox (for _NET_ACTIVE_WINDOW), the AT-SPI
// bus and a Qt app with a titled window, a label and a focused line edit, all inside a private
// session bus. Runs itself again inside dbus-run-session; skips only where a server cannot
// start.
#include "app/PreferencesManager.h"
#include "context/ContextTargetBuilder.h"
#include "context/DefaultContextProviders.h"
#include "context/WindowTextReader.h"
#include "platform/Log.h"
#include "platform/workspace/X11Workspace.h"

#include "support/DesktopSessionRun.h"
#include "support/InMemoryUserDefaults.h"
#include "support/TaskRunner.h"
#include "support/TextFieldsApp.h"

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

using Status = ContextProviderReport::Status;

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_CONTEXT_DESKTOP";
const QString windowTitle = QStringLiteral("Quarterly plan \u2014 Notes");
const QString label = QStringLiteral("Please summarise the budget changes before Friday.");

class LiveContext : public ::testing::Test {
protected:
    void start(const QStringList& extra, bool onTheBus = true) {
        QString window;
        ASSERT_NO_FATAL_FAILURE(startTextFieldsApp(
            app, QStringLiteral(TEXT_FIELDS_APP),
            QStringList{"--window-title", windowTitle, "--label-text", label} + extra, onTheBus,
            &window));
        QProcess::execute("xdotool", {"windowactivate", "--sync", window});
        pid = app.processId();
        ASSERT_TRUE(waitUntil(
            [this] {
                const auto front = workspace->frontmostApplication();
                return front && front->processIdentifier == pid;
            },
            20000));
    }

    void TearDown() override {
        app.kill();
        app.waitForFinished(5000);
    }

    // One gathering over the live layers, as the pipeline starts it at key-down.
    GatheredContext gather() {
        const auto environment = WindowTextReader::Environment::live();
        const PreferencesManager preferences(std::make_shared<InMemoryUserDefaults>(),
                                             BuildEnvironment{});
        const ContextTarget target = contextTargetForFrontmostApp(
            workspace->frontmostApplication(), QStringLiteral("dev.corvandi.voxlet"), preferences,
            nullptr, true, [environment](WindowTextReadRequest request) {
                return startWindowTextRead(std::move(request), environment);
            });
        // A first read lets the accessibility thread and the app's bridge come up; the budget
        // of the run below is then spent on the read itself.
        if (target.windowText)
            runTask(target.windowText->task.get(), 20000);
        const ContextTarget fresh = contextTargetForFrontmostApp(
            workspace->frontmostApplication(), QStringLiteral("dev.corvandi.voxlet"), preferences,
            nullptr, true, [environment](WindowTextReadRequest request) {
                return startWindowTextRead(std::move(request), environment);
            });
        EXPECT_EQ(fresh.processIdentifier, pid);
        return runTask(ContextGathering::gather(fresh, defaultContextProviders(environment),
                                                std::chrono::milliseconds(2000),
                                                platform::Clock::system()),
                       20000);
    }

    QProcess app;
    qint64 pid = 0;
    std::shared_ptr<platform::X11Workspace> workspace = std::make_shared<platform::X11Workspace>();
};

TEST_F(LiveContext, GathersTheTitleAndTheLabelOfTheFrontWindow) {
    start({});
    const GatheredContext gathered = gather();
    EXPECT_EQ(gathered.context.windowTitle, windowTitle);
    EXPECT_EQ(gathered.context.replyTo, label);
    ASSERT_EQ(gathered.reports.size(), 5U);
    EXPECT_EQ(gathered.reports[1],
              (ContextProviderReport{"window_title", Status::contributed, windowTitle.size()}));
    EXPECT_EQ(gathered.reports[4],
              (ContextProviderReport{"nearby_text", Status::contributed, label.size()}));
}

TEST_F(LiveContext, AnAppUnknownToTheBusStillGivesItsWindowTitle) {
    start({}, false);
    const GatheredContext gathered = gather();
    EXPECT_EQ(gathered.context.windowTitle, windowTitle);
    EXPECT_FALSE(gathered.context.replyTo);
}

TEST_F(LiveContext, APasswordFieldRefusesTheRun) {
    start({"--focus-password"});
    EXPECT_EQ(gather().reports,
              (std::vector<ContextProviderReport>{{"secure_field", Status::skipped, 0}}));
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    voxlet::platform::Log::setPrivateRevealed(true);
    return voxlet::test::runDesktopTestMain(
        argc, argv,
        {voxlet::test::insideVariable, "LiveContextGatheringTest", 440, true, "LiveContext.*", 3});
}
