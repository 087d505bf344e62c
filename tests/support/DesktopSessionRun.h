#pragma once

#include "support/PrivateSessionRun.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace voxlet::test {

// A live desktop inside a private session run: Xvfb on a free display, optionally openbox as the
// window manager, and the accessibility bus, with Qt set to draw there. A test runs one command
// on that desktop and adds what else it needs to environment() before run().
class DesktopSessionRun {
public:
    // `insideVariable` may be null when the command is not this executable. Displays are looked
    // for from `displayBase` plus a share of the process id upward, so that tests running at the
    // same time rarely meet.
    DesktopSessionRun(const char* insideVariable, int displayBase, bool windowManager = false);

    // The programs the desktop needs that are not installed, for a skip; empty when all are.
    QString missingPrograms() const;
    bool isValid() const { return m_session.isValid(); }
    QString path(const QString& name) const { return m_session.path(name); }
    QProcessEnvironment& environment() { return m_session.environment(); }
    // The screen Xvfb makes, "<width>x<height>x<depth>"; 1280x800x24 unless set before run().
    void setScreen(const QString& screen) { m_screen = screen; }

    // Runs the shell text `command` once the desktop is up, `positional` being its $0, $1 and on
    // (this executable alone when empty), and waits for it at most `timeoutMs`.
    PrivateSessionRun::Result run(const QString& command, int timeoutMs,
                                  const QStringList& positional = {});
    // Whether the desktop's servers all started in that run (else it exited with 77 unrun).
    static bool desktopStarted(const PrivateSessionRun::Result& result);

private:
    PrivateSessionRun m_session;
    QString m_dbusRunSession;
    QString m_xvfb;
    QString m_windowManager;
    bool m_wantsWindowManager = false;
    int m_display = 0;
    QString m_screen = QStringLiteral("1280x800x24");
};

// How a test executable runs itself on a desktop.
struct DesktopTestRun {
    const char* insideVariable; // set in the run on the desktop
    const char* outsideSuite;   // the suite of the case that starts that run
    int displayBase;
    bool windowManager;
    const char* insideFilter;               // the cases run on the desktop
    int passed;                             // how many of them must pass
    std::vector<const char*> programs = {}; // what else they need; missing, the run is skipped
};

// The main of a test executable that runs itself on a desktop. Outside (`insideVariable` unset)
// it runs one case without a display, `<outsideSuite>.RunsOnARealDesktop`: it runs this
// executable again on a fresh desktop with only the `insideFilter` cases and expects `passed` of
// them to pass, and skips where the desktop cannot be had. Inside, it runs the cases asked for.
int runDesktopTestMain(int argc, char** argv, const DesktopTestRun& run);
// The same for an executable whose outside cases (`outsideFilter`) start their desktop runs
// themselves, on a screen or with an environment of their own.
int runDesktopTestMain(int argc, char** argv, const char* insideVariable,
                       const char* outsideFilter);

} // namespace voxlet::test
