#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace voxlet::test {

// Starts tests/tools' text-fields app `program` with `arguments` on the test's X display, its
// widgets shown on the accessibility bus or not at all, and waits for its "ready <window id>"
// line; the window id goes to `window`. Fails the test where the app does not get ready: call
// it inside ASSERT_NO_FATAL_FAILURE.
void startTextFieldsApp(QProcess& app, const QString& program, const QStringList& arguments,
                        bool onTheBus, QString* window);

} // namespace voxlet::test
