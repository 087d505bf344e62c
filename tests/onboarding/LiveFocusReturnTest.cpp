// Focus return on a real desktop: Xvfb, openbox and a Qt app from tests/tools in front. The
// data-privacy prompt comes forward and "Not Now" hands the focus back to that app, unless a
// titled window of ours is still open or the app has quit. Runs itself again on the desktop;
// skips only where a server cannot start.
#include "onboarding/CloudConsentWindowController.h"
#include "permissions/CloudConsentModel.h"
#include "platform/focus/AppFocus.h"
#include "platform/workspace/Workspace.h"

#include "support/DesktopSessionRun.h"
#include "support/InMemoryUserDefaults.h"
#include "support/TaskRunner.h"
#include "support/TextFieldsApp.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_FOCUS_DESKTOP";

// The live focus, with its activations counted.
class CountingFocus final : public platform::AppFocus {
public:
    std::optional<platform::FrontmostApp> captureFrontmostApp() override {
        return live->captureFrontmostApp();
    }
    bool isTerminated(const platform::FrontmostApp& app) override {
        return live->isTerminated(app);
    }
    void activate(const platform::FrontmostApp& app) override {
        ++activations;
        live->activate(app);
    }
    std::shared_ptr<platform::AppFocus> live = platform::AppFocus::live();
    int activations = 0;
};

class LiveFocusReturn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startTextFieldsApp(
            app, QStringLiteral(TEXT_FIELDS_APP), {"--window-title", "Notes"}, false, &toolWindow));
        bringToolToFront();
    }
    void bringToolToFront() {
        QProcess::execute("xdotool", {"windowactivate", "--sync", toolWindow});
        ASSERT_TRUE(waitUntil([this] { return frontPid() == app.processId(); }, 20000));
    }
    void TearDown() override {
        app.kill();
        app.waitForFinished(5000);
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static qint64 frontPid() {
        const auto front = platform::Workspace::live()->frontmostApplication();
        return front ? front->processIdentifier : 0;
    }
    // Shows the prompt and waits until it is the active window.
    void showPrompt() {
        controller.show(DataPrivacyPresentation::prompt);
        ASSERT_TRUE(
            waitUntil([] { return frontPid() == QCoreApplication::applicationPid(); }, 20000));
        ASSERT_TRUE(controller.previousApp().has_value());
        EXPECT_EQ(controller.previousApp()->application.processIdentifier, app.processId());
    }
    void notNow() {
        QCoreApplication::processEvents();
        auto* button = controller.window()->findChild<QPushButton*>(QStringLiteral("not-now"));
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_FALSE(controller.window()->isVisible());
    }

    QProcess app;
    QString toolWindow;
    std::shared_ptr<CountingFocus> focus = std::make_shared<CountingFocus>();
    CloudConsentModel consent{
        CloudProcessingConsentStore(std::make_shared<InMemoryUserDefaults>())};
    CloudConsentWindowController controller{consent, [] {}, DataPrivacyPresentation::review,
                                            OnboardingWindowEnvironment{nullptr, focus}};
};

TEST_F(LiveFocusReturn, NotNowGivesTheFocusBackToTheAppThatWasInFront) {
    showPrompt();
    notNow();
    EXPECT_EQ(focus->activations, 1);
    EXPECT_TRUE(waitUntil([this] { return frontPid() == app.processId(); }, 20000));
}

TEST_F(LiveFocusReturn, ATitledWindowOfOursKeepsTheFocusHere) {
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("Settings"));
    settings.resize(300, 200);
    settings.show();
    ASSERT_TRUE(waitUntil([] { return frontPid() == QCoreApplication::applicationPid(); }, 20000));
    bringToolToFront(); // the settings window stays open behind the app in front
    showPrompt();
    notNow();
    EXPECT_EQ(focus->activations, 0);
    EXPECT_FALSE(waitUntil([this] { return frontPid() == app.processId(); }, 1000));
}

TEST_F(LiveFocusReturn, AnAppThatQuitIsNotActivated) {
    showPrompt();
    app.kill();
    ASSERT_TRUE(app.waitForFinished(5000));
    notNow();
    EXPECT_EQ(focus->activations, 0);
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    return voxlet::test::runDesktopTestMain(
        argc, argv,
        {voxlet::test::insideVariable, "LiveFocusReturnTest", 460, true, "LiveFocusReturn.*", 3});
}
