/*
 * Checks the name lookup end to end, with real desktop entries on disk and no fakes. A temporary
 * tree holds a home, a system and a shared folder, and the two XDG variables point the lookup at
 * them. The entries are written before live() is called, so the result does not depend on when the
 * lookup reads the folders. One table then pairs each identifier with the name it must give, or
 * with none.
 */
#include "platform/workspace/ApplicationNameLookup.h"

#include "support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace voxlet::platform {
namespace {

void writeEntry(const QString& dataFolder, const QString& fileName, const QByteArray& body) {
    const QString folder = dataFolder + QStringLiteral("/applications");
    // A failed ASSERT here only leaves this helper, so the calling test goes on and fails later on
    // the missing name. mkpath also succeeds for a folder that exists, which lets several entries
    // share one.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + u'/' + fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
}

TEST(ApplicationNameLookupTest, NamesComeFromTheDesktopEntriesOfTheXdgFolders) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString system = root.filePath(QStringLiteral("system"));
    const QString shared = root.filePath(QStringLiteral("shared"));
    test::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", home.toUtf8());
    test::ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", (system + u':' + shared).toUtf8());

    // No file is called com.google.chrome.desktop, so this name can only be found by mapping the
    // identifier to another file id.
    writeEntry(system, QStringLiteral("google-chrome.desktop"),
               "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=chrome\n");
    // Not the table's first desktop file for terminals, but an installed one.
    writeEntry(shared, QStringLiteral("xterm.desktop"), "[Desktop Entry]\nName=XTerm\n");
    writeEntry(shared, QStringLiteral("org.gnome.TextEditor.desktop"),
               "# comment\n[Desktop Entry]\nName[de]=Texteditor\nName = Text\\sEditor\n");
    // The two copies differ in name, so the result shows which folder was read.
    writeEntry(home, QStringLiteral("org.example.notes.desktop"),
               "[Desktop Entry]\nName=My Notes\n");
    writeEntry(system, QStringLiteral("org.example.notes.desktop"),
               "[Desktop Entry]\nName=Notes\n");
    // The visible system copy below must not show through: the hidden one in the user's folder
    // ends the search.
    writeEntry(home, QStringLiteral("org.example.gone.desktop"),
               "[Desktop Entry]\nName=Gone\nHidden=true\n");
    writeEntry(system, QStringLiteral("org.example.gone.desktop"), "[Desktop Entry]\nName=Gone\n");
    writeEntry(home, QStringLiteral("org.example.hidden.desktop"),
               "[Desktop Entry]\nName=Hidden\nHidden=1\n");
    // The doubled backslash puts the format's own escape for a line feed into the file. It becomes
    // a control character only after unescaping, so dropping them has to come after that step.
    writeEntry(home, QStringLiteral("org.example.controls.desktop"),
               "[Desktop Entry]\nName=Bad\x1b[2J\\nName\x7f\n");
    writeEntry(home, QStringLiteral("org.example.blank.desktop"),
               "[Desktop Entry]\nName=\\t\x01\n");
    writeEntry(system, QStringLiteral("org.example.actions.desktop"),
               "[Desktop Entry]\nType=Application\n[Desktop Action new]\nName=New Window\n");
    writeEntry(root.path(), QStringLiteral("outside.desktop"), "[Desktop Entry]\nName=Outside\n");
    // Not a file: never read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"),
                            home + QStringLiteral("/applications/org.example.zero.desktop")));

    struct Case {
        const char* identifier;
        const char* name; // nullptr: none
    };
    const Case cases[] = {
        {"com.google.chrome", "Google Chrome"}, // through the workspace's app table
        {"COM.Google.Chrome", "Google Chrome"},
        {"com.apple.terminal", "XTerm"},
        {"org.gnome.texteditor", "Text Editor"}, // <id>.desktop, any letter case, escapes
        {"org.example.notes", "My Notes"},       // the user's folder first
        {"org.example.gone", nullptr},           // hidden: as if deleted
        {"org.example.hidden", nullptr},         // "1" is true too
        {"org.example.controls", "Bad[2JName"},  // control characters dropped
        {"org.example.blank", nullptr},          // nothing left
        {"org.example.actions", nullptr},        // an action's name is not the app's
        {"com.apple.mail", nullptr},
        {"org.example.zero", nullptr},
        {"../outside", nullptr},
        {"", nullptr},
    };
    const auto lookup = ApplicationNameLookup::live();
    for (const Case& c : cases) {
        const auto name = lookup->applicationName(QString::fromUtf8(c.identifier));
        // Both outcomes need their own check: fromUtf8(nullptr) gives a null QString, and an
        // optional holding that is not equal to nullopt.
        if (c.name)
            EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.identifier;
        else
            EXPECT_EQ(name, std::nullopt) << c.identifier;
    }
}

} // namespace
} // namespace voxlet::platform
