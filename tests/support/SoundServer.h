#pragma once

#include "support/ScopedEnvironmentVariable.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace voxlet::test {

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
    // Speaks `text` into a 22050 Hz mono WAV file with espeak-ng; the exit code, or -1.
    int speak(const QString& wavFile, const QString& text) const;
    // Plays a WAV file made by speak() into the feed source; the exit code, or -1.
    int feed(const QString& wavFile) const;

    // The first of the programs a live sound test needs that is not installed; empty when all are.
    static QString missingProgram();

private:
    QString m_runtime;
    QString m_home;
    QProcess m_server;
};

// Points this process's audio clients at a sound server for its lifetime.
class SoundServerClient {
public:
    explicit SoundServerClient(const SoundServer& server);

private:
    ScopedEnvironmentVariable m_runtime;
    ScopedEnvironmentVariable m_home;
    ScopedEnvironmentVariable m_pulse;
};

} // namespace voxlet::test
