#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace voxlet::test {

// This test executable run again inside a private session bus (dbus-run-session), for a live
// test that starts its own servers there. The run gets a fresh HOME with its own runtime and
// config folders, `insideVariable` (unless null) set to "1" and no inherited session bus; a test
// adds what else it needs to environment() before run().
class PrivateSessionRun {
public:
    explicit PrivateSessionRun(const char* insideVariable);

    // False when the home folder could not be made.
    bool isValid() const { return m_valid; }
    // A path inside the fresh home.
    QString path(const QString& name) const { return m_home.filePath(name); }
    QProcessEnvironment& environment() { return m_environment; }

    struct Result {
        bool started = false;
        bool finished = false; // false: the run was killed at the time limit
        int exitCode = -1;
        QString output; // standard output and error, merged
    };

    // Runs `sh -c script` under `dbusRunSession`, `positional` being $0, $1 and on (this
    // executable alone when empty), and waits for it at most `timeoutMs`.
    Result run(const QString& dbusRunSession, const QString& script, int timeoutMs,
               const QStringList& positional = {});

private:
    QTemporaryDir m_home;
    bool m_valid = false;
    QProcessEnvironment m_environment;
};

} // namespace voxlet::test
