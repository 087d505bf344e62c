#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

typedef struct _XDisplay Display;

namespace voxlet::test {

// X keycodes (evdev + 8) of the keys the live keyboard tests press.
namespace xkey {
constexpr unsigned leftAlt = 64;
constexpr unsigned rightAlt = 108;
constexpr unsigned space = 65;
constexpr unsigned leftShift = 50;
constexpr unsigned leftSuper = 133;
constexpr unsigned capsLock = 66;
constexpr unsigned numLock = 77;
constexpr unsigned k = 45;
constexpr unsigned a = 38;
constexpr unsigned q = 24;
constexpr unsigned rightControl = 105;
} // namespace xkey

// A keyboard desktop of the test's own: an Xvfb server, the key-event window
// (tests/tools/KeyEventWindow.cpp) holding the focus and printing the key events it gets, and
// keys injected through XTest on a connection the desktop keeps open (so a layout loaded into
// the server stays loaded).
class LiveKeyboardDesktop {
public:
    LiveKeyboardDesktop() = default;
    LiveKeyboardDesktop(const LiveKeyboardDesktop&) = delete;
    LiveKeyboardDesktop& operator=(const LiveKeyboardDesktop&) = delete;
    ~LiveKeyboardDesktop();

    // Starts the server and the window at `keyEventWindow`; empty when both are up, else why
    // not, for a skip.
    QString start(const QString& keyEventWindow);
    void stop();

    const QByteArray& display() const { return m_display; }
    Display* connection() const { return m_x; }

    void key(unsigned keycode, bool press);
    void tap(unsigned keycode);
    // Presses and releases A and waits until the window has seen it: everything typed before
    // has reached it by then. Clears what the window saw first.
    bool syncWindow();
    // Waits until the window printed `line` ("typed at", "press 65").
    bool windowSees(const QString& line);
    bool windowSaw(unsigned keycode) const;
    QStringList& seen() { return m_seen; }

    // Keeps the keys as they are for `ms`, as a user holding a key does, running the event loop.
    static void holdFor(int ms);

private:
    QProcess m_server;
    QProcess m_window;
    QByteArray m_display;
    Display* m_x = nullptr;
    QStringList m_seen;
};

} // namespace voxlet::test
