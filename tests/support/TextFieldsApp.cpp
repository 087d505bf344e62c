/*
 * Launches a helper program with accessibility switched by environment variables and takes its
 * window id from the first line it prints.
 */
#include "support/TextFieldsApp.h"

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace voxlet::test {

void startTextFieldsApp(QProcess& app, const QString& program, const QStringList& arguments,
                        bool onTheBus, QString* window) {
    app.setProgram(program);
    app.setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (onTheBus)
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    else
        env.insert("QT_ACCESSIBILITY", "0");
    env.insert("QT_QPA_PLATFORM", "xcb");
    app.setProcessEnvironment(env);
    app.start();
    // A failed ASSERT returns from this function at once and leaves `window` unwritten.
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&app] { return app.canReadLine(); }, 20000));
    const QString ready = QString::fromUtf8(app.readLine()).trimmed();
    // "ready " is six characters long, so "ready 42" gives "42".
    ASSERT_TRUE(ready.startsWith("ready ")) << ready.toStdString();
    *window = ready.mid(6);
}

} // namespace voxlet::test
