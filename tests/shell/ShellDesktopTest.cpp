// The shell on a real desktop: Xvfb, a private session bus with the accessibility bus, fresh
// home and XDG folders, and the probe from tests/tools driving the program. Skips only where
// Xvfb or the buses cannot start.
#include "support/DesktopSessionRun.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using voxlet::test::DesktopSessionRun;
using voxlet::test::PrivateSessionRun;

// Runs the probe once and judges it by the lines it prints, its exit code and the image it leaves
// behind.
TEST(ShellDesktop, OneSettingsWindowAndAnAccessibilityLossAndReturn) {
    DesktopSessionRun desktop(nullptr, 140);
    if (const QString missing = desktop.missingPrograms(); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    ASSERT_TRUE(desktop.isValid());
    desktop.environment().insert("XDG_CACHE_HOME", desktop.path("cache"));
    // Handed to the probe as "$1", after its own path as "$0". The shell's 2>&1 puts error output
    // among the lines checked below. The inner limit of 60 s is shorter than the run's 90 s, so a
    // hung probe ends with timeout's exit code 124 and its output is still there to report.
    const QString screenshot = desktop.path("desktop.png");
    const PrivateSessionRun::Result run =
        desktop.run(QStringLiteral("timeout 60 \"$0\" \"$1\" 2>&1"), 90000,
                    {QStringLiteral(SHELL_PROBE), screenshot});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    if (!run.finished)
        FAIL() << "the desktop run did not finish within 90 s: " << run.output.toStdString();
    const QString& output = run.output;
    // Asked before the exit code and the output: a machine where no desktop server starts should
    // skip, not fail on lines the probe had no chance to print.
    if (!DesktopSessionRun::desktopStarted(run))
        GTEST_SKIP() << "a desktop server could not start: " << output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("probe: settings windows: 1")) << output.toStdString();
    EXPECT_TRUE(output.contains("probe: settings section: permissions")) << output.toStdString();
    // indexOf gives -1 for a missing line, so both checks are needed. With no loss and a return at
    // 120, 120 > -1 would pass alone, and the first check catches it; with a loss at 40 and no
    // return, -1 > 40 fails.
    const auto lost = output.indexOf("Permission lost: accessibility");
    const auto back = output.indexOf("Permission back: accessibility");
    EXPECT_GE(lost, 0) << output.toStdString();
    EXPECT_GT(back, lost) << output.toStdString();
    EXPECT_TRUE(output.contains("probe: done")) << output.toStdString();
    // A null image means the file is missing or can't be decoded.
    EXPECT_FALSE(QImage(screenshot).isNull());
}

// Both launches run in one desktop session, so the second finds what the first stored. The &&
// starts it only after the first exits with 0, and the two limits of 30 s fit inside the run's 80
// s.
TEST(ShellDesktop, TheFirstLaunchShowsTheWelcomeAndTheSecondNone) {
    DesktopSessionRun desktop(nullptr, 150);
    if (const QString missing = desktop.missingPrograms(); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    ASSERT_TRUE(desktop.isValid());
    desktop.environment().insert("XDG_CACHE_HOME", desktop.path("cache"));
    const PrivateSessionRun::Result run = desktop.run(
        QStringLiteral("timeout 30 \"$0\" --welcome 2>&1 && timeout 30 \"$0\" --welcome 2>&1"),
        80000, {QStringLiteral(SHELL_PROBE)});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    if (!DesktopSessionRun::desktopStarted(run))
        GTEST_SKIP() << "a desktop server could not start: " << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QString& output = run.output;
    const auto first = output.indexOf("probe: welcome window: shown");
    const auto second = output.indexOf("probe: welcome window: none");
    EXPECT_GE(first, 0) << output.toStdString();
    EXPECT_GT(second, first) << output.toStdString();
    // Each launch has to print the stored version, the one without a window too.
    EXPECT_EQ(output.count("probe: welcome shown version: 1"), 2) << output.toStdString();
}

// The script keeps the tray host's process id to stop it at the end, and saves the probe's exit
// status first, since kill would replace it. The wait for the tray window makes at most 50 tries,
// 0.1 s apart, then goes on regardless.
TEST(ShellDesktop, WithATrayThePopoverIsMadeOnItsFirstShow) {
    DesktopSessionRun desktop(nullptr, 160);
    if (const QString missing = desktop.missingPrograms(); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "not installed: trayer";
    ASSERT_TRUE(desktop.isValid());
    desktop.environment().insert("XDG_CACHE_HOME", desktop.path("cache"));
    // The probe starts once the tray host owns the tray.
    const PrivateSessionRun::Result run = desktop.run(
        QStringLiteral("trayer --edge top --height 24 & tray=$!; "
                       "for i in $(seq 50); do xwininfo -root -tree | grep -q -i trayer && break; "
                       "sleep 0.1; done; "
                       "timeout 30 \"$0\" --first-show 2>&1; status=$?; kill $tray; exit $status"),
        60000, {QStringLiteral(SHELL_PROBE)});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    if (!DesktopSessionRun::desktopStarted(run))
        GTEST_SKIP() << "a desktop server could not start: " << run.output.toStdString();
    const QString& output = run.output;
    EXPECT_EQ(run.exitCode, 0) << output.toStdString();
    // Stops the test here if the wait ran out without a tray: the popover lines below are about a
    // program that has one.
    ASSERT_TRUE(output.contains("probe: tray: yes")) << output.toStdString();
    EXPECT_TRUE(output.contains("probe: popover at start: none")) << output.toStdString();
    EXPECT_TRUE(output.contains("probe: indicator at start: none")) << output.toStdString();
    EXPECT_TRUE(output.contains("probe: popover on first show: shown")) << output.toStdString();
    EXPECT_TRUE(output.contains("probe: popover after second click: closed"))
        << output.toStdString();
}

// Counts the distinct colours among every second pixel of every second row, stopping at `enough`,
// so the result is a lower bound. With `enough` at 8, a photo-like image gives 8 and a plain
// two-colour one at most 2.
int colourCount(const QImage& image, int enough) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() >= enough)
                return int(colours.size());
        }
    return int(colours.size());
}

TEST(ShellDesktop, TheOnboardingScreenshotsAreEveryStepAndNoneIsFlat) {
    DesktopSessionRun desktop(nullptr, 170);
    if (const QString missing = desktop.missingPrograms(); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    ASSERT_TRUE(desktop.isValid());
    desktop.environment().insert("XDG_CACHE_HOME", desktop.path("cache"));
    const QString folder = desktop.path("shots");
    const PrivateSessionRun::Result run =
        desktop.run(QStringLiteral("timeout 40 \"$0\" --screenshots \"$1\" 2>&1"), 60000,
                    {QStringLiteral(SHELL_PROBE), folder});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    if (!DesktopSessionRun::desktopStarted(run))
        GTEST_SKIP() << "a desktop server could not start: " << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("probe: screenshots done")) << run.output.toStdString();

    const QStringList names{"data-privacy-review", "data-privacy-prompt", "welcome-intro",
                            "welcome-consent",     "welcome-microphone",  "welcome-accessibility",
                            "welcome-sign-in"};
    // Together with the loads below, this proves the set exact: seven files, and each of the seven
    // names opens, so there is no extra one.
    EXPECT_EQ(QDir(folder).entryList({"*.png"}, QDir::Files).size(), names.size());
    QSize welcomeSize;
    for (const QString& name : names) {
        const QImage image(QDir(folder).filePath(name + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        // More than 7 with a limit of 8 means the count reached its limit.
        EXPECT_GT(colourCount(image, 8), 7) << name.toStdString() << " is nearly flat";
        EXPECT_GE(image.width(), 400) << name.toStdString();
        EXPECT_GE(image.height(), 400) << name.toStdString();
        // Every step shows in the one welcome window.
        if (name.startsWith(QLatin1String("welcome-"))) {
            // A default QSize is empty, so the first welcome image sets the size and the later
            // ones are compared with it.
            if (welcomeSize.isEmpty())
                welcomeSize = image.size();
            EXPECT_EQ(image.size(), welcomeSize) << name.toStdString();
        }
    }
}

} // namespace
