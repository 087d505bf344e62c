/*
 * Starts a private X server, connects to it and then starts a window process that reports events
 * as lines on its standard output. Keys go in through XTest on the connection, and the window's
 * lines collect in m_seen while the event loop runs. start() must have returned an empty string
 * before keys are sent, since key() needs the open connection.
 */
#include "support/LiveKeyboardDesktop.h"

#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace voxlet::test {

LiveKeyboardDesktop::~LiveKeyboardDesktop() {
    stop();
}

QString LiveKeyboardDesktop::start(const QString& keyEventWindow) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QStringLiteral("Xvfb is not installed (scripts/setup installs it)");
    // With -displayfd the server picks a free display itself and writes its number to the given
    // descriptor, here standard output, so runs side by side do not clash.
    m_server.start(xvfb,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    QByteArray number;
    const bool started = waitUntil(
        [&] {
            // The number may arrive in pieces, and the newline marks it complete. A server that
            // exits ends the wait early instead of using up the 10 seconds.
            number += m_server.readAllStandardOutput();
            return number.contains('\n') || m_server.state() == QProcess::NotRunning;
        },
        10000);
    if (!started || !number.contains('\n'))
        return QStringLiteral("Xvfb did not start: ") +
               QString::fromLocal8Bit(m_server.readAllStandardError());
    // Output "99\n" becomes the display name ":99".
    m_display = ":" + number.trimmed();
    m_x = XOpenDisplay(m_display.constData());
    if (!m_x)
        return QStringLiteral("cannot open the display ") + QString::fromLatin1(m_display);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    m_window.setProcessEnvironment(env);
    // Connected before the process starts, so the "ready" line cannot be missed. A partial line
    // stays in the process buffer until its newline comes.
    QObject::connect(&m_window, &QProcess::readyReadStandardOutput, [this] {
        while (m_window.canReadLine())
            m_seen.append(QString::fromLatin1(m_window.readLine().trimmed()));
    });
    m_window.start(keyEventWindow, {});
    if (!waitUntil([this] { return m_seen.contains(QStringLiteral("ready")); }, 10000))
        return QStringLiteral("the key-event window did not take the focus: ") +
               QString::fromLocal8Bit(m_window.readAllStandardError());
    return {};
}

void LiveKeyboardDesktop::stop() {
    // Closed while the server still runs: using a broken connection would make Xlib's default
    // error handler exit the whole test process.
    if (m_x) {
        XCloseDisplay(m_x);
        m_x = nullptr;
    }
    // The window goes first because it is a client of the server.
    for (QProcess* process : {&m_window, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

void LiveKeyboardDesktop::key(unsigned keycode, bool press) {
    XTestFakeKeyEvent(m_x, keycode, press ? True : False, CurrentTime);
    // Xlib buffers requests; XSync sends them and waits until the server has processed them, which
    // keeps key events in order.
    XSync(m_x, False);
}

void LiveKeyboardDesktop::tap(unsigned keycode) {
    key(keycode, true);
    key(keycode, false);
}

bool LiveKeyboardDesktop::syncWindow() {
    m_seen.clear();
    tap(xkey::a);
    // 38 is xkey::a, so this line is the second half of the tap.
    return waitUntil([this] { return m_seen.contains(QStringLiteral("release 38")); });
}

bool LiveKeyboardDesktop::windowSees(const QString& line) {
    return waitUntil([&] { return m_seen.contains(line); });
}

// Looks only at the lines collected so far and does not wait, so false means little unless a wait
// such as syncWindow() came before.
bool LiveKeyboardDesktop::windowSaw(unsigned keycode) const {
    return m_seen.contains(QStringLiteral("press %1").arg(keycode)) ||
           m_seen.contains(QStringLiteral("release %1").arg(keycode));
}

void LiveKeyboardDesktop::holdFor(int ms) {
    QElapsedTimer held;
    held.start();
    // The 5 ms limit returns control to the clock check even when the event queue stays busy.
    while (held.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace voxlet::test
