// The live accessibility against a GTK app on a real desktop: Xvfb, the AT-SPI bus and
// xfce4-terminal, which answers each reader over a connection of its own. Runs itself again
// inside the desktop; skips only where a server cannot start.
// libatspi first: GLib headers use names that Qt defines as macros.
#include <atspi/atspi.h>

#include "platform/accessibility/Accessibility.h"

#include "support/DesktopSessionRun.h"
#include "support/TaskRunner.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace voxlet::test {
namespace {

using platform::AXElement;

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_ATSPI_DESKTOP";

class LiveGtkApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xfce4-terminal")).isEmpty())
            << "xfce4-terminal is not installed (scripts/setup installs it)";
        accessibility = platform::Accessibility::live();
    }

    void TearDown() override { endTerminal(); }

    // Starts the terminal at a prompt, with a configuration of its own; the element with the
    // terminal role once its tree shows on the bus, null when it does not.
    AXElement startTerminal() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        terminal.setProcessEnvironment(env);
        terminal.start(QStringLiteral("xfce4-terminal"),
                       {QStringLiteral("--disable-server"), QStringLiteral("--execute"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("printf 'notes> ' && exec cat > /dev/null")});
        if (!terminal.waitForStarted(10000))
            return {};
        AXElement found;
        waitUntil(
            [&] {
                found = terminalIn(accessibility->application(terminal.processId()), 0);
                return !found.isNull() && value(found).contains(QStringLiteral("notes> "));
            },
            20000);
        return found;
    }

    // Ends the terminal, the main loop running meanwhile; true once it exited.
    bool endTerminal() {
        if (terminal.state() == QProcess::NotRunning)
            return true;
        terminal.terminate();
        if (waitUntil([&] { return terminal.state() == QProcess::NotRunning; }, 15000))
            return true;
        terminal.kill();
        terminal.waitForFinished(5000);
        return false;
    }

    AXElement terminalIn(const AXElement& element, int depth) {
        if (element.isNull() || depth > 12)
            return {};
        const auto role =
            accessibility->copyAttribute(element, QStringLiteral("AXRoleDescription"));
        if (role.ok() && role.value.string == QLatin1String("terminal"))
            return element;
        const auto children = accessibility->copyAttribute(element, QStringLiteral("AXChildren"));
        if (!children.ok())
            return {};
        for (const auto& child : children.value.array)
            if (const AXElement found = terminalIn(child.element, depth + 1); !found.isNull())
                return found;
        return {};
    }

    QString value(const AXElement& element) {
        const auto result = accessibility->copyAttribute(element, QStringLiteral("AXValue"));
        return result.ok() ? result.value.string : QString();
    }

    QTemporaryDir config;
    QProcess terminal;
    std::shared_ptr<platform::Accessibility> accessibility;
};

TEST_F(LiveGtkApp, ATerminalShowsItsRoleAndTheTextAtItsPrompt) {
    const AXElement element = startTerminal();
    ASSERT_FALSE(element.isNull()) << "no element with the terminal role";
    EXPECT_EQ(element.pid(), terminal.processId());
    EXPECT_EQ(accessibility->copyAttribute(element, QStringLiteral("AXRole")).value.string,
              QStringLiteral("AXTextArea"));
    EXPECT_TRUE(value(element).startsWith(QStringLiteral("notes> ")));
}

// What answered a ping on an app's own connection, and on which thread.
struct PingAnswer {
    dbus_uint32_t serial = 0;
    std::thread::id mainThread;
    std::atomic<bool> answered{false};
    std::atomic<bool> onMainThread{false};
};

DBusHandlerResult onPingAnswer(DBusConnection*, DBusMessage* message, void* data) {
    auto* answer = static_cast<PingAnswer*>(data);
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        dbus_message_get_reply_serial(message) != answer->serial)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    answer->onMainThread = std::this_thread::get_id() == answer->mainThread;
    answer->answered = true;
    return DBUS_HANDLER_RESULT_HANDLED;
}

// The connection of the app's own that a GTK app offers its readers is served by the
// accessibility thread: were it on GLib's default context, the Qt main loop would take its
// messages while that thread uses it (and touch it once closed).
TEST_F(LiveGtkApp, AnAppsOwnConnectionIsServedByTheAccessibilityThread) {
    const AXElement element = startTerminal();
    ASSERT_FALSE(element.isNull()) << "no element with the terminal role";
    auto* object = ATSPI_OBJECT(element.native().get());
    ASSERT_TRUE(object && object->app);
    ASSERT_TRUE(waitUntil([&] { return object->app->bus != atspi_get_a11y_bus(); }, 10000))
        << "the app offered no connection of its own";
    DBusConnection* connection = object->app->bus;

    PingAnswer answer;
    answer.mainThread = std::this_thread::get_id();
    ASSERT_TRUE(dbus_connection_add_filter(connection, &onPingAnswer, &answer, nullptr));
    DBusMessage* ping = dbus_message_new_method_call(nullptr, "/", DBUS_INTERFACE_PEER, "Ping");
    const bool sent = dbus_connection_send(connection, ping, &answer.serial);
    dbus_message_unref(ping);
    dbus_connection_flush(connection);
    // The main loop runs meanwhile, as the program's does.
    EXPECT_TRUE(sent && waitUntil([&] { return answer.answered.load(); }, 10000));
    EXPECT_FALSE(answer.onMainThread);
    dbus_connection_remove_filter(connection, &onPingAnswer, &answer);
}

// Each app read keeps a connection of its own, which must be served by the accessibility thread
// alone: read while the main loop runs, and while the app quits.
TEST_F(LiveGtkApp, AppsQuittingWhileReadLeaveTheReaderWorking) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const AXElement element = startTerminal();
        ASSERT_FALSE(element.isNull()) << "no element with the terminal role";
        std::atomic<bool> reading{true};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (reading) {
                accessibility->copyAttribute(element, QStringLiteral("AXValue"));
                ++reads;
            }
        });
        waitUntil([&] { return reads >= 20; }, 10000);
        const bool ended = endTerminal();
        // Reads of the gone app go on a while, the main loop running.
        const int before = reads;
        waitUntil([&] { return reads >= before + 20; }, 10000);
        reading = false;
        reader.join();
        EXPECT_TRUE(ended) << "the terminal did not exit";
        EXPECT_GE(reads, 20);
    }
    EXPECT_FALSE(startTerminal().isNull()) << "the reader stopped working";
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    return voxlet::test::runDesktopTestMain(
        argc, argv, {voxlet::test::insideVariable, "LiveAtspiTest", 480, true, "LiveGtkApp.*", 3});
}
