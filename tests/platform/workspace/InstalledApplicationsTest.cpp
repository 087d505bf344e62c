/*
 * Covers the list of installed apps at two levels. The first test feeds single entries, built in
 * memory, to installedApplicationFrom and checks which are accepted and with what fields. The
 * second writes entries into temporary XDG folders and compares the whole result of
 * installedApplications, including its order, which folder wins and how file ids are formed.
 */
#include "platform/workspace/InstalledApplications.h"

#include "support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace voxlet::platform {
namespace {

// The desktop entry holding `values` in its main group, written as the format escapes them.
DesktopEntry entryOf(const QHash<QString, QString>& values) {
    QString text = QStringLiteral("[Desktop Entry]\n");
    // QHash gives its keys in no fixed order, which does no harm here because each key occurs once
    // and all belong to one group.
    for (auto it = values.begin(); it != values.end(); ++it) {
        QString value = it.value();
        // Backslashes must be doubled first. Done last, a line feed already turned into \n would
        // become \\n and parse back as a backslash and the letter n. A raw line feed would cut the
        // value short, as each key takes one line.
        value.replace(u'\\', QStringLiteral("\\\\"))
            .replace(u'\n', QStringLiteral("\\n"))
            .replace(u'\t', QStringLiteral("\\t"));
        text += it.key() + u'=' + value + u'\n';
    }
    return DesktopEntry::parse(text.toUtf8());
}

// What one entry gives: the app a user can pick, or nothing the picker could offer.
TEST(InstalledApplicationsTest, AnEntryIsListedOnlyWhenItIsAVisibleNamedApplication) {
    using Values = QHash<QString, QString>;
    const Values app{{"Type", "Application"}, {"Name", "Text Editor"}, {"Icon", "accessories"}};
    // Works on a copy, so cases do not affect each other. insert replaces the value of a key that
    // is already there: with("Type", "Link") leaves one Type, not two.
    const auto with = [&app](const QString& key, const QString& value) {
        Values values = app;
        values.insert(key, value);
        return values;
    };
    const auto without = [&app](const QString& key) {
        Values values = app;
        values.remove(key);
        return values;
    };
    // Each case changes one thing about the valid app, so a wrong result points at one rule. In
    // the odd name the line feed becomes a space, the direction override and the bell vanish and
    // the trailing space is trimmed, which leaves "Odd Name".
    const struct {
        const char* name;
        // The desktop file id, without the .desktop ending.
        QString id;
        Values values;
        // Holds the id, name, icon name and identifier in that order; nullopt means the entry is
        // not listed. A missing icon leaves an empty field and does not reject the app.
        std::optional<InstalledApplication> expected;
    } cases[] = {
        {"an app", "org.gnome.TextEditor", app,
         InstalledApplication{"org.gnome.TextEditor", "Text Editor", "accessories",
                              "org.gnome.TextEditor"}},
        {"a well-known app takes the workspace's identifier", "google-chrome",
         with("Name", "Google Chrome"),
         InstalledApplication{"google-chrome", "Google Chrome", "accessories",
                              "com.google.chrome"}},
        {"its window class names it when the file does not", "chromium_chromium",
         with("StartupWMClass", "chromium-browser"),
         InstalledApplication{"chromium_chromium", "Text Editor", "accessories",
                              "com.google.chrome"}},
        {"control characters are dropped from the name", "org.example.Odd",
         with("Name", QStringLiteral("Odd\nName\u202E\u0007 ")),
         InstalledApplication{"org.example.Odd", "Odd Name", "accessories", "org.example.Odd"}},
        {"no icon", "gimp", without("Icon"),
         InstalledApplication{"gimp", "Text Editor", "", "gimp"}},
        {"a link, not an app", "org.example.Link", with("Type", "Link"), std::nullopt},
        {"no type", "org.example.App", without("Type"), std::nullopt},
        {"kept out of the menu", "org.example.App", with("NoDisplay", "true"), std::nullopt},
        {"deleted", "org.example.App", with("Hidden", "true"), std::nullopt},
        {"deleted, as 1", "org.example.App", with("Hidden", "1"), std::nullopt},
        {"no name", "org.example.App", without("Name"), std::nullopt},
        {"a name of control characters only", "org.example.App", with("Name", "\t\u0001"),
         std::nullopt},
        {"no id", "", app, std::nullopt},
        {"a hidden file", ".hidden", app, std::nullopt},
    };
    // Comparing optionals covers both outcomes: they are equal when both are empty or when both
    // hold equal apps.
    for (const auto& c : cases)
        EXPECT_EQ(installedApplicationFrom(c.id, entryOf(c.values)), c.expected) << c.name;
}

void writeEntry(const QString& folder, const QString& fileName, const QByteArray& body) {
    const QString path = folder + QStringLiteral("/applications/") + fileName;
    // Creates the parent of the full path, not just the applications folder, because a file name
    // may contain a subfolder, as kde4/kate.desktop does.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
}

TEST(InstalledApplicationsTest, TheXdgFoldersListTheirAppsByNameTheUsersFirst) {
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString system = root.filePath(QStringLiteral("system"));
    // Both variables are replaced, since apps installed on the machine would otherwise join the
    // list and break the exact comparison.
    test::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", home.toUtf8());
    test::ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", system.toUtf8());

    writeEntry(system, "org.gnome.TextEditor.desktop",
               "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n"
               "Icon=org.gnome.TextEditor\n");
    // The action's Name comes later in the file and must not replace the one from the main group.
    writeEntry(system, "google-chrome.desktop",
               "[Desktop Entry]\nType=Application\nName=Google Chrome\nIcon=google-chrome\n"
               "[Desktop Action new-window]\nName=New Window\n");
    // A subfolder becomes part of the id, with a dash for the slash: kde4/kate.desktop gives
    // kde4-kate.
    writeEntry(system, "kde4/kate.desktop", "[Desktop Entry]\nType=Application\nName=Kate\n");
    writeEntry(system, "org.example.Tool.desktop",
               "[Desktop Entry]\nType=Application\nName=Tool\nNoDisplay=true\n");
    writeEntry(system, "org.example.Notes.desktop",
               "[Desktop Entry]\nType=Application\nName=Notes\n");
    // Same id as the system entry, so one row is expected, under the user's name.
    writeEntry(home, "org.example.Notes.desktop",
               "[Desktop Entry]\nType=Application\nName=My Notes\n");
    writeEntry(system, "org.example.Gone.desktop",
               "[Desktop Entry]\nType=Application\nName=Gone\n");
    writeEntry(home, "org.example.Gone.desktop",
               "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    // The content would make a valid app; only the file ending keeps it out.
    writeEntry(system, "readme.txt", "[Desktop Entry]\nType=Application\nName=Readme\n");

    QStringList listed;
    for (const InstalledApplication& app : installedApplications())
        listed.append(app.name + u'|' + app.desktopFileId + u'|' + app.bundleIdentifier + u'|' +
                      app.iconName);
    // The rows are compared in order, sorted by name although Text Editor was written first. A row
    // ending in a bar has no icon, and the last two literals join into one row.
    EXPECT_EQ(listed, (QStringList{
                          "Google Chrome|google-chrome|com.google.chrome|google-chrome",
                          "Kate|kde4-kate|kde4-kate|",
                          "My Notes|org.example.Notes|org.example.Notes|",
                          "Text Editor|org.gnome.TextEditor|org.gnome.TextEditor|"
                          "org.gnome.TextEditor",
                      }));
}

} // namespace
} // namespace voxlet::platform
