#include "platform/loginitem/AutostartLoginItem.h"

#include "support/ScopedEnvironmentVariable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace voxlet::platform {
namespace {

const QByteArray entryTemplate = "[Desktop Entry]\nType=Application\nName=nuvolet\n"
                                 "Exec=nuvolet %u\nTerminal=false\n";

TEST(AutostartEntryTest, ExecutableOfReadsTheFirstArgumentOfExec) {
    struct Case {
        const char* entry;
        const char* program;
    };
    for (const Case& c : {
             Case{"[Desktop Entry]\nExec=/usr/bin/nuvolet %u\n", "/usr/bin/nuvolet"},
             Case{"[Desktop Entry]\nExec=\"/opt/my apps/nuvolet\" --x\n", "/opt/my apps/nuvolet"},
             Case{"[Desktop Entry]\nExec=\"/opt/a\\\\\\\\b/\\\\\"q\\\\$\"\n", "/opt/a\\b/\"q$"},
             Case{"[Desktop Entry]\nExec=\"/opt/unterminated\n", ""},
             Case{"[Desktop Entry]\nExec= /opt/my\\ apps/nuvolet %U\n", "/opt/my apps/nuvolet"},
             Case{"[Desktop Entry]\nExec=%u \"/opt/100%%\" --x\n", "/opt/100%"},
             Case{"[Desktop Entry]\nExec='/opt/a b/nuvolet'\n", "/opt/a b/nuvolet"},
             Case{"[Desktop Entry]\nExec=\n", ""},
             Case{"[Desktop Entry]\nName=x\n", ""},
             Case{"[Other]\nExec=/usr/bin/nuvolet\n", ""},
         })
        EXPECT_EQ(AutostartLoginItem::executableOf(c.entry), QString::fromUtf8(c.program))
            << c.entry;
}

TEST(AutostartEntryTest, TheWrittenEntryStartsTheProgramWhateverItsPath) {
    for (const QString& path :
         {QStringLiteral("/usr/bin/nuvolet"), QStringLiteral("/home/ann/my apps/nuvolet"),
          QStringLiteral("/tmp/odd\"name$`\\x"), QStringLiteral("/opt/100%u/nuvolet"),
          QStringLiteral("/opt/100 %u/nuvolet")}) {
        const AutostartLoginItem item("nuvolet.desktop", entryTemplate, path);
        const QByteArray text = item.entryText();
        EXPECT_EQ(AutostartLoginItem::executableOf(text), path) << text.toStdString();
        EXPECT_TRUE(text.contains("Name=nuvolet\n"));
        EXPECT_FALSE(text.contains(" %u")); // the template's field code is gone
        EXPECT_EQ(text.count("Exec="), 1);
    }
}

class AutostartLoginItemTest : public ::testing::Test {
protected:
    QString entryPath() const { return folder.path() + "/autostart/nuvolet.desktop"; }
    void writeEntry(const QByteArray& text) {
        QDir().mkpath(folder.path() + "/autostart");
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir folder;
    test::ScopedEnvironmentVariable config{"XDG_CONFIG_HOME", folder.path().toUtf8()};
    QString program = QCoreApplication::applicationFilePath();
    AutostartLoginItem item{"nuvolet.desktop", entryTemplate, program};
};

TEST_F(AutostartLoginItemTest, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.unregisterApp(); // absent is success
    item.registerApp();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    QFile file(entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), item.entryText());
    item.registerApp(); // again: replaced in place
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    item.unregisterApp();
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

TEST_F(AutostartLoginItemTest, OnlyAnEntryThatStartsThisProgramAndIsOnCountsAsEnabled) {
    const QByteArray exec = "Exec=" + program.toUtf8() + "\n";
    struct Case {
        QByteArray entry;
        LoginItemStatus status;
    };
    for (const Case& c : {
             Case{"[Desktop Entry]\n" + exec, LoginItemStatus::enabled},
             Case{"[Desktop Entry]\n" + exec + "Hidden=true\n", LoginItemStatus::notRegistered},
             Case{"[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n",
                  LoginItemStatus::notRegistered},
             Case{"[Desktop Entry]\n" + exec + "Hidden=1\n", LoginItemStatus::notRegistered},
             Case{"[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=0\n",
                  LoginItemStatus::notRegistered},
             Case{"[Desktop Entry]\n" + exec + "Hidden=0\nX-GNOME-Autostart-enabled=1\n",
                  LoginItemStatus::enabled},
             Case{"[Desktop Entry]\nExec=\"" + program.toUtf8() + "\" %u\n",
                  LoginItemStatus::enabled},
             Case{"[Desktop Entry]\nExec=/usr/bin/other-program\n", LoginItemStatus::notRegistered},
             Case{"[Desktop Entry]\nName=nuvolet\n", LoginItemStatus::notRegistered},
         }) {
        writeEntry(c.entry);
        EXPECT_EQ(item.status(), c.status) << c.entry.toStdString();
    }
    const AutostartLoginItem missing("nuvolet.desktop", entryTemplate, folder.path() + "/gone");
    EXPECT_EQ(missing.status(), LoginItemStatus::notFound);
}

TEST_F(AutostartLoginItemTest, FileErrorsThrowWithADescription) {
    QFile blocker(folder.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Each names the file it failed on, the home folder as "~", and why.
    const auto description = [](const std::function<void()>& change) {
        try {
            change();
        } catch (const LoginItemError& error) {
            return error.localizedDescription();
        }
        return QStringLiteral("no failure");
    };
    {
        test::ScopedEnvironmentVariable home("HOME", folder.path().toUtf8());
        EXPECT_EQ(description([this] { item.registerApp(); }),
                  "Could not create ~/autostart: a file is in its place");
    }
    EXPECT_EQ(description([this] { item.registerApp(); }),
              "Could not create " + folder.path() + "/autostart: a file is in its place");
    item.unregisterApp(); // nothing there to remove

    // An entry that cannot be removed or written (a non-empty folder in its place).
    ASSERT_TRUE(QFile::remove(folder.path() + "/autostart"));
    ASSERT_TRUE(QDir().mkpath(entryPath() + "/inside"));
    test::ScopedEnvironmentVariable home("HOME", folder.path().toUtf8());
    EXPECT_TRUE(description([this] {
                    item.unregisterApp();
                }).startsWith("Could not remove ~/autostart/nuvolet.desktop: "));
    const QString writeFailure = description([this] { item.registerApp(); });
    EXPECT_TRUE(writeFailure.startsWith("Could not write ~/autostart/nuvolet.desktop: "))
        << writeFailure.toStdString();
    EXPECT_GT(writeFailure.size(), QString("Could not write ~/autostart/nuvolet.desktop: ").size());
}

} // namespace
} // namespace voxlet::platform
