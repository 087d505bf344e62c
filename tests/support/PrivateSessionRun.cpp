/*
 * Prepares a temporary home folder and an environment around it, then runs a shell script there
 * under a session-bus launcher and collects its output. The constructor fills the environment once
 * and run() hands it over as it stands at that call.
 */
#include "support/PrivateSessionRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace voxlet::test {

PrivateSessionRun::PrivateSessionRun(const char* insideVariable)
    : m_environment(QProcessEnvironment::systemEnvironment()) {
    // The && chain keeps the order: the folder has to exist before its permissions can be set.
    // XDG_RUNTIME_DIR is meant to be accessible to its owner alone.
    m_valid = m_home.isValid() && QDir(m_home.path()).mkpath(QStringLiteral("run")) &&
              QFile::setPermissions(path(QStringLiteral("run")),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (insideVariable)
        m_environment.insert(QString::fromLatin1(insideVariable), QStringLiteral("1"));
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    m_environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
}

PrivateSessionRun::Result PrivateSessionRun::run(const QString& dbusRunSession,
                                                 const QString& script, int timeoutMs,
                                                 const QStringList& positional) {
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script};
    // `sh -c` takes the first argument after the script as $0, so a script can start this
    // executable again as "$0".
    if (positional.isEmpty())
        arguments << QCoreApplication::applicationFilePath();
    else
        arguments << positional;
    process.start(dbusRunSession, arguments);
    Result result;
    result.started = process.waitForStarted(10000);
    if (!result.started) {
        result.output = process.errorString();
        return result;
    }
    result.finished = process.waitForFinished(timeoutMs);
    // The second wait reaps the killed process; `finished` stays false, and the output written
    // until then is still collected.
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.output = QString::fromUtf8(process.readAll());
    result.exitCode = process.exitCode();
    return result;
}

} // namespace voxlet::test
