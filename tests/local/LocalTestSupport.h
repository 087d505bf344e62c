#pragma once

#include "local/LocalProcessingError.h"
#include "platform/BundleInfo.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <csignal>
#include <memory>

namespace voxlet::test {

// A temporary runtimes folder holding the stand-in under the runtime names asked for, a models
// folder and a private work folder.
class LocalRuntimeFolder {
public:
    explicit LocalRuntimeFolder(const QStringList& runtimes = {}) {
        EXPECT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("runtimes/models"));
        QDir(m_dir.path()).mkpath(QStringLiteral("models"));
        for (const QString& name : runtimes)
            addRuntime(name);
        m_bundle = std::make_unique<platform::StaticBundleInfo>(
            QJsonObject{{"VoxletRuntimesDir", runtimesPath()}});
    }

    void addRuntime(const QString& name) const {
        EXPECT_TRUE(QFile::link(QStringLiteral(VOXLET_STAND_IN_PATH), runtimePath(name)));
    }
    QString runtimesPath() const { return m_dir.filePath(QStringLiteral("runtimes")); }
    QString runtimePath(const QString& name) const { return runtimesPath() + u'/' + name; }
    QString modelsPath() const { return m_dir.filePath(QStringLiteral("models")); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    platform::PrivateFolder workFolder() const {
        return platform::PrivateFolder(m_dir.filePath(QStringLiteral("VoxletLocal")));
    }
    QStringList workFiles() const {
        return QDir(workFolder().path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    const platform::BundleInfo& bundle() const { return *m_bundle; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<platform::StaticBundleInfo> m_bundle;
};

// Writes the stand-in's script as the model file at `path` (its parents made) and returns it.
inline QString writeScript(const QString& path, const QJsonObject& script = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(script).toJson());
    return path;
}

// What the stand-in recorded for the model at `path`, one object per line.
inline QList<QJsonObject> standInCalls(const QString& modelPath) {
    QList<QJsonObject> calls;
    QFile file(modelPath + QStringLiteral(".calls"));
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            calls.append(QJsonDocument::fromJson(line).object());
    return calls;
}

inline QList<QStringList> standInLaunches(const QString& modelPath) {
    QList<QStringList> launches;
    for (const QJsonObject& call : standInCalls(modelPath))
        if (call.contains(QLatin1String("argv"))) {
            QStringList argv;
            for (const QJsonValue& value : call.value(QLatin1String("argv")).toArray())
                argv.append(value.toString());
            launches.append(argv);
        }
    return launches;
}

// A loopback port nothing listens on right now.
inline quint16 freePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// True once no live process has the id (a zombie counts as gone).
inline bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// Runs the task, which must fail with a LocalProcessingError, and returns that error.
template <typename T>
LocalProcessingError localErrorOf(QCoro::Task<T>&& task, int timeoutMs = 10000) {
    try {
        runTask(std::move(task), timeoutMs);
    } catch (const LocalProcessingError& error) {
        return error;
    }
    ADD_FAILURE() << "the task did not fail with a LocalProcessingError";
    throw std::runtime_error("no local processing error");
}

} // namespace voxlet::test
