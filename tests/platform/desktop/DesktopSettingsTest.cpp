#include "platform/desktop/DesktopSettings.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace voxlet::platform {
namespace {

using D = DesktopEnvironment;
using Page = DesktopSettingsPage;

TEST(DesktopEnvironment, ReadFromXdgCurrentDesktop) {
    const std::pair<const char*, D> cases[] = {
        {"GNOME", D::gnome},
        {"ubuntu:GNOME", D::gnome},
        {"GNOME-Classic:GNOME", D::gnome},
        {"Unity", D::gnome},
        {"KDE", D::kde},
        {"XFCE", D::xfce},
        {"X-Cinnamon", D::cinnamon},
        {"MATE", D::mate},
        {"Budgie:GNOME", D::budgie},
        {"LXQt", D::lxqt},
        {"Pantheon:GNOME", D::gnome},
        {"sway", D::unknown},
        {"", D::unknown},
        {"::", D::unknown},
        {"gnomex", D::unknown},
    };
    for (const auto& [text, desktop] : cases)
        EXPECT_EQ(desktopEnvironmentFrom(QString::fromLatin1(text)), desktop) << text;
    test::ScopedEnvironmentVariable variable("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    EXPECT_EQ(currentDesktopEnvironment(), D::gnome);
}

// Which program each desktop opens for a page, given which programs are installed.
TEST(DesktopSettings, TheFirstInstalledProgramOfThePageIsOpenedWithFixedArguments) {
    const struct {
        const char* name;
        D desktop;
        Page page;
        QStringList installed;
        std::optional<SettingsCommand> expected;
    } cases[] = {
        {"gnome sound",
         D::gnome,
         Page::sound,
         {"gnome-control-center", "pavucontrol"},
         SettingsCommand{"/bin/gnome-control-center", {"sound"}, "Settings › Sound"}},
        {"gnome sound without its settings",
         D::gnome,
         Page::sound,
         {"pavucontrol"},
         SettingsCommand{"/bin/pavucontrol", {"--tab=4"}, "Volume Control › Input Devices"}},
        {"kde sound, plasma 5",
         D::kde,
         Page::sound,
         {"kcmshell5"},
         SettingsCommand{"/bin/kcmshell5", {"kcm_pulseaudio"}, "System Settings › Audio"}},
        {"kde sound",
         D::kde,
         Page::sound,
         {"systemsettings", "kcmshell5"},
         SettingsCommand{"/bin/systemsettings", {"kcm_pulseaudio"}, "System Settings › Audio"}},
        {"xfce sound",
         D::xfce,
         Page::sound,
         {"pavucontrol-qt", "gnome-control-center"},
         SettingsCommand{"/bin/pavucontrol-qt", {}, "Volume Control"}},
        {"unknown desktop never opens another desktop's settings",
         D::unknown,
         Page::sound,
         {"gnome-control-center", "systemsettings"},
         std::nullopt},
        {"nothing installed", D::cinnamon, Page::sound, {}, std::nullopt},
        {"xfce accessibility",
         D::xfce,
         Page::accessibility,
         {"xfce4-accessibility-settings"},
         SettingsCommand{
             "/bin/xfce4-accessibility-settings", {}, "Settings Manager › Accessibility"}},
        {"mate accessibility",
         D::mate,
         Page::accessibility,
         {"mate-at-properties"},
         SettingsCommand{"/bin/mate-at-properties", {}, "Control Center › Assistive Technologies"}},
        {"gnome has no accessibility switch page",
         D::gnome,
         Page::accessibility,
         {"gnome-control-center"},
         std::nullopt},
        {"kde has no accessibility switch page",
         D::kde,
         Page::accessibility,
         {"systemsettings"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        QStringList started;
        const DesktopSettings settings(
            c.desktop,
            [&c](const QString& name) {
                return c.installed.contains(name) ? QStringLiteral("/bin/") + name : QString();
            },
            [&started](const QString& program, const QStringList& arguments) {
                started.append(program + u' ' + arguments.join(u' '));
                return true;
            });
        EXPECT_EQ(settings.command(c.page), c.expected) << c.name;
        EXPECT_EQ(settings.open(c.page), c.expected.has_value()) << c.name;
        EXPECT_EQ(started, c.expected ? QStringList{c.expected->program + u' ' +
                                                    c.expected->arguments.join(u' ')}
                                      : QStringList{})
            << c.name;
    }
}

TEST(DesktopSettings, AccessibilitySwitchOnlyWhereTheDesktopHasOne) {
    for (D desktop : {D::xfce, D::mate})
        EXPECT_EQ(DesktopSettings::accessibilitySwitchLabel(desktop),
                  QStringLiteral("Enable assistive technologies"));
    for (D desktop : {D::gnome, D::kde, D::cinnamon, D::budgie, D::lxqt, D::unknown})
        EXPECT_EQ(DesktopSettings::accessibilitySwitchLabel(desktop), std::nullopt);
}

// The live lookup and start: a stand-in on a temporary PATH records the arguments it got.
TEST(DesktopSettings, TheLiveSettingsStartTheProgramFoundOnPath) {
    QTemporaryDir bin;
    const QString program = bin.filePath(QStringLiteral("gnome-control-center"));
    const QString record = bin.filePath(QStringLiteral("arguments"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s|' \"$@\" > \"" + record.toUtf8() +
                     ".part\"\n/bin/mv \"" + record.toUtf8() + ".part\" \"" + record.toUtf8() +
                     "\"\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    test::ScopedEnvironmentVariable path("PATH", bin.path().toUtf8());
    const DesktopSettings settings(D::gnome);
    ASSERT_EQ(settings.command(Page::sound),
              (SettingsCommand{program, {"sound"}, QStringLiteral("Settings › Sound")}));
    ASSERT_TRUE(settings.open(Page::sound));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(record); }));
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "sound|");

    const DesktopSettings elsewhere(D::kde);
    EXPECT_EQ(elsewhere.command(Page::sound), std::nullopt);
    EXPECT_FALSE(elsewhere.open(Page::sound));
}

} // namespace
} // namespace voxlet::platform
