#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace voxlet::test {

// Sets an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A PulseAudio server as a child process, in its own runtime and home folders, with a pipe
// source "feed" (22050 Hz mono s16le) fed through fifo() as the default source.
class SoundServer {
public:
    explicit SoundServer(const QString& root);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    QString fifo() const { return m_runtime + QStringLiteral("/feed.fifo"); }
    QString socket() const { return m_runtime + QStringLiteral("/pulse/native"); }
    QProcessEnvironment environment() const;
    const QString& runtime() const { return m_runtime; }
    const QString& home() const { return m_home; }

    // Empty on success, else why the server is not there.
    QString start();
    // Runs a tool in the server's environment; its exit code, or -1.
    int run(const QString& program, const QStringList& arguments,
            const QString& stdoutFile = {}) const;

private:
    QString m_runtime;
    QString m_home;
    QProcess m_server;
};

} // namespace voxlet::test
