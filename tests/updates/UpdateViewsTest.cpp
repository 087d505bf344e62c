/*
 * Drives two update widgets, a notice and a settings section, by setting values on an
 * AppUpdateStatus and checking what the widgets then show. Clicks go the other way: a button or
 * switch reaches the controller registered with the status, here a fake that logs the call and may
 * write a new value back to the status. The notice also takes updates from an UpdateChecker, which
 * ranks below anything the status reports. The last test checks the date text by itself, with
 * locale and time zone fixed.
 */
#include "updates/AppUpdateStatus.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateNoticeView.h"
#include "updates/UpdateSettingsSection.h"

#include "support/InMemoryUserDefaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

// Stands for the running wrapper: records the calls and, like the framework, writes back what
// it accepts.
class FakeControl final : public QObject, public UpdateControlling {
public:
    // Registers itself twice over, as a QObject and as the control interface. Nothing here
    // unregisters it, yet the status is expected to hold no controller once the fake is destroyed.
    explicit FakeControl(AppUpdateStatus& status) : status(status) {
        status.setController(this, this);
    }
    AppUpdateStatus& status;
    QStringList calls;
    // When false, a change of the install switch is still logged but the status keeps its old
    // value, which is how a refusal looks to the section.
    bool allowsAutomaticUpdates = true;

    void restartToUpdate() override { calls.append("restartToUpdate"); }
    void checkForUpdatesNow() override { calls.append("checkForUpdates"); }
    void setChecksAutomatically(bool on) override {
        // The bool is formatted as a number, so switching off logs "checks(0)" and switching on
        // "checks(1)".
        calls.append(QStringLiteral("checks(%1)").arg(on));
        status.setChecksAutomaticallyValue(on);
    }
    void setInstallsAutomatically(bool on) override {
        calls.append(QStringLiteral("installs(%1)").arg(on));
        if (allowsAutomaticUpdates)
            status.setInstallsAutomaticallyValue(on);
    }
};

// Searches the whole tree below the view by object name. T may be a base class, so child<QWidget>
// finds a button or label of that name too; a miss is reported with the name.
template <typename T> T* child(QWidget& view, const char* name) {
    T* found = view.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class UpdateNoticeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        notice = new UpdateNoticeView(&checker, &status, &window);
        window.resize(320, 80);
        window.show();
    }

    // isVisibleTo looks at hidden flags between the widget and the window, so the result does not
    // hang on the window really being on screen.
    bool shows(const char* name) { return child<QWidget>(*notice, name)->isVisibleTo(&window); }
    QString message() { return child<QLabel>(*notice, "updateNoticeMessage")->text(); }

    AppUpdateStatus status;
    QList<QUrl> opened;
    // The tests hand updates over through apply(), so the fetch task can return an empty one. The
    // update applied below has build 42, one above the 41 given here. The URL callback only
    // collects links, so no browser opens.
    UpdateChecker checker{[]() -> QCoro::Task<UpdateInfo> { co_return UpdateInfo{}; }, 41,
                          std::make_shared<InMemoryUserDefaults>(), platform::Clock::system(),
                          [this](const QUrl& url) { opened.append(url); }};
    // Declared after the status and the checker, so it is destroyed before them, while the objects
    // the notice was given still exist.
    QWidget window;
    UpdateNoticeView* notice = nullptr;
};

TEST_F(UpdateNoticeViewTest, ShowsTheFirstCaseThatAppliesAndActsOnIt) {
    EXPECT_FALSE(notice->isVisibleTo(&window));

    // The manifest path: no updater runs.
    checker.apply(UpdateInfo{"<b>2.0</b>", 42, QUrl("https://h/dl"), std::nullopt});
    EXPECT_TRUE(notice->isVisibleTo(&window));
    EXPECT_EQ(message(), "nuvolet <b>2.0</b> is available.");
    // The text alone can't prove this, since text() returns the tags in either format. Plain text
    // makes a version such as <b>2.0</b> appear literally instead of in bold.
    EXPECT_EQ(child<QLabel>(*notice, "updateNoticeMessage")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shows("downloadUpdateButton"));
    EXPECT_TRUE(shows("dismissUpdateButton"));
    EXPECT_FALSE(shows("restartToUpdateButton"));
    EXPECT_EQ(child<QToolButton>(*notice, "dismissUpdateButton")->accessibleName(), "Dismiss");
    child<QPushButton>(*notice, "downloadUpdateButton")->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://h/dl")});

    // A found update replaces it; a downloaded one replaces that.
    FakeControl control(status);
    // The checker still holds its 2.0, so this shows that the status wins while both have an
    // update, and that the dismiss button goes away with the checker's case.
    status.setAvailableVersion("2.1");
    EXPECT_EQ(message(), "nuvolet 2.1 is available.");
    EXPECT_TRUE(shows("updateButton"));
    EXPECT_FALSE(shows("dismissUpdateButton"));
    child<QPushButton>(*notice, "updateButton")->click();
    // The available version stays set as well; ready has to win over available.
    status.setReadyVersion("2.1");
    EXPECT_EQ(message(), "nuvolet 2.1 is ready to install.");
    EXPECT_TRUE(shows("restartToUpdateButton"));
    EXPECT_FALSE(shows("updateButton"));
    EXPECT_FALSE(shows("downloadUpdateButton"));
    EXPECT_EQ(child<QPushButton>(*notice, "restartToUpdateButton")->toolTip(),
              "nuvolet restarts in a moment to finish the update. It also updates when you quit "
              "it.");
    child<QPushButton>(*notice, "restartToUpdateButton")->click();
    // Comparing the whole list proves that each click arrived once and in order, and that the
    // earlier download click never reached the controller.
    EXPECT_EQ(control.calls, (QStringList{"checkForUpdates", "restartToUpdate"}));

    // Both must be cleared: with only the ready version gone, the available 2.1 would be next in
    // line. After that the checker's 2.0, kept all along, comes back.
    status.setReadyVersion(std::nullopt);
    status.setAvailableVersion(std::nullopt);
    EXPECT_EQ(message(), "nuvolet <b>2.0</b> is available.");
    child<QToolButton>(*notice, "dismissUpdateButton")->click();
    EXPECT_EQ(checker.availableUpdate(), std::nullopt);
    EXPECT_FALSE(notice->isVisibleTo(&window));
}

TEST_F(UpdateNoticeViewTest, ButtonsDoNothingOnceTheUpdaterIsGone) {
    {
        // The fake lives only in this block, while the ready version stays in the status. The
        // restart button therefore remains visible with no controller behind it.
        FakeControl control(status);
        status.setReadyVersion("2.0");
    }
    EXPECT_TRUE(shows("restartToUpdateButton"));
    child<QPushButton>(*notice, "restartToUpdateButton")->click(); // no updater: nothing
    EXPECT_EQ(status.controller(), nullptr);
}

class UpdateSettingsSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        section = new UpdateSettingsSection(&status, &window);
        window.resize(480, 300);
        window.show();
    }

    AppUpdateStatus status;
    // Must follow status, which it refers to and registers with on construction. The section is
    // given only the status, so its calls reach the fake through that.
    FakeControl control{status};
    QWidget window;
    UpdateSettingsSection* section = nullptr;
};

TEST_F(UpdateSettingsSectionTest, SwitchesShowWhatTheFrameworkReports) {
    auto* checks = child<QCheckBox>(*section, "checkAutomaticallySwitch");
    auto* installs = child<QCheckBox>(*section, "installAutomaticallySwitch");
    EXPECT_EQ(section->title(), "Updates");
    // Nothing has been set yet: a fresh status reports both switches as on.
    EXPECT_TRUE(checks->isChecked());
    EXPECT_TRUE(installs->isChecked());

    checks->click();
    EXPECT_EQ(control.calls, QStringList{"checks(0)"});
    EXPECT_FALSE(checks->isChecked());
    EXPECT_FALSE(installs->isEnabled());
    EXPECT_TRUE(installs->isChecked()) << "keeps showing its last value";
    checks->click();
    EXPECT_TRUE(installs->isEnabled());

    // A click flips a QCheckBox by itself, so finding it still checked afterwards means the
    // section put it back to the value in the status.
    control.allowsAutomaticUpdates = false;
    installs->click();
    EXPECT_EQ(control.calls.last(), "installs(0)");
    EXPECT_TRUE(installs->isChecked()) << "not allowed: nothing changed";
    control.allowsAutomaticUpdates = true;
    installs->click();
    EXPECT_FALSE(installs->isChecked());
    installs->click();
    EXPECT_TRUE(installs->isChecked());
}

TEST_F(UpdateSettingsSectionTest, ButtonChecksOrRestartsAndShowsTheLastCheck) {
    auto* checkNow = child<QPushButton>(*section, "checkNowButton");
    auto* restart = child<QPushButton>(*section, "restartToUpdateButton");
    EXPECT_EQ(child<QLabel>(*section, "lastCheckedValue")->text(), "Not yet");
    EXPECT_TRUE(checkNow->isVisibleTo(&window));
    // Checking is off until the status says it is possible, so the button starts out visible but
    // disabled.
    EXPECT_FALSE(checkNow->isEnabled());
    status.setCanCheckForUpdates(true);
    EXPECT_TRUE(checkNow->isEnabled());
    checkNow->click();
    EXPECT_EQ(control.calls, QStringList{"checkForUpdates"});

    const QDateTime checked(QDate(2025, 3, 4), QTime(15, 7, 9), Qt::UTC);
    status.setLastCheckDate(checked);
    // Compared with the formatter's own output, because the default locale and time zone differ
    // between machines.
    EXPECT_EQ(child<QLabel>(*section, "lastCheckedValue")->text(),
              UpdateSettingsSection::formatLastChecked(checked));

    // With checking impossible and a version ready, restart takes the place of the check button
    // and must not inherit its disabled state.
    status.setCanCheckForUpdates(false);
    status.setReadyVersion("2.0");
    EXPECT_FALSE(checkNow->isVisibleTo(&window));
    EXPECT_TRUE(restart->isVisibleTo(&window));
    EXPECT_TRUE(restart->isEnabled());
    restart->click();
    EXPECT_EQ(control.calls.last(), "restartToUpdate");
}

TEST(LastCheckedFormat, FollowsTheLocaleWithoutYearSecondsOrWeekday) {
    const QDateTime date(QDate(2025, 3, 4), QTime(15, 7, 9), Qt::UTC);
    // Naming the zone keeps the hour at 15 wherever the test runs: "3:07" with "PM" in English,
    // "15:07" in German.
    const QString english = UpdateSettingsSection::formatLastChecked(date, QLocale("en_US"), "UTC");
    const QString german = UpdateSettingsSection::formatLastChecked(date, QLocale("de_DE"), "UTC");
    EXPECT_TRUE(english.contains("PM")) << english.toStdString();
    EXPECT_TRUE(english.contains("3:07")) << english.toStdString();
    EXPECT_TRUE(english.contains("Mar")) << english.toStdString();
    EXPECT_TRUE(german.contains("15:07")) << german.toStdString();
    EXPECT_FALSE(german.contains("PM") || german.contains("AM")) << german.toStdString();
    EXPECT_TRUE(german.contains("4.")) << german.toStdString();
    // The date is Tuesday, 4 March 2025, 15:07:09. Looking for "25" also catches a two-digit year,
    // ":09" the seconds, and "Tue" or "Di" the weekday in either language.
    for (const QString& text : {english, german}) {
        EXPECT_FALSE(text.contains("2025")) << text.toStdString();
        EXPECT_FALSE(text.contains("25")) << text.toStdString();
        EXPECT_FALSE(text.contains(":09")) << text.toStdString();
        EXPECT_FALSE(text.contains("Tue") || text.contains("Di")) << text.toStdString();
    }
}

} // namespace
} // namespace voxlet::test
