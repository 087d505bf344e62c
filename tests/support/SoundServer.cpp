/*
 * Runs a private PulseAudio daemon and drives command-line tools against it. start() comes first,
 * since the daemon creates the pipe that feed() writes into; speak() makes the WAV files for it.
 * Child processes get the private folders through environment(), while SoundServerClient sets them
 * in the test's own process.
 */
#include "support/SoundServer.h"

#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace voxlet::test {

SoundServer::SoundServer(const QString& root)
    : m_runtime(root + QStringLiteral("/runtime")), m_home(root + QStringLiteral("/home")) {
    QDir().mkpath(m_runtime);
    QDir().mkpath(m_home);
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

SoundServer::~SoundServer() {
    // Asks the daemon to end before forcing it, so destruction can block for about six seconds at
    // worst.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(3000);
        }
    }
}

QProcessEnvironment SoundServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("HOME"), m_home);
    return env;
}

QString SoundServer::start() {
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty())
        return QStringLiteral("pulseaudio is not installed");
    m_server.setProcessEnvironment(environment());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // Staying in the foreground keeps the daemon a direct child, so the state of m_server is the
    // daemon's own. The idle time of -1 keeps it up without clients, and -n skips the default
    // startup script, leaving the modules named here.
    m_server.start(pulseaudio,
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("-n"), QStringLiteral("--load=module-native-protocol-unix"),
                    QStringLiteral("--load=module-pipe-source source_name=feed file=%1 "
                                   "format=s16le rate=22050 channels=1")
                        .arg(fifo())});
    if (!m_server.waitForStarted(5000))
        return QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
    // A daemon that dies also ends the wait, so a failed start is reported at once instead of
    // after ten seconds. That is why the state is tested again below.
    const bool up = waitUntil(
        [&] {
            return m_server.state() == QProcess::NotRunning ||
                   (QFile::exists(socket()) && QFile::exists(fifo()));
        },
        10000);
    if (!up || m_server.state() == QProcess::NotRunning)
        return QStringLiteral("pulseaudio did not come up: ") +
               QString::fromLocal8Bit(m_server.readAll());
    // Recording clients that name no source get the default one, so they hear the feed.
    if (run(QStringLiteral("pactl"),
            {QStringLiteral("set-default-source"), QStringLiteral("feed")}) != 0)
        return QStringLiteral("pactl could not set the default source");
    return {};
}

int SoundServer::run(const QString& program, const QStringList& arguments,
                     const QString& stdoutFile) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    process.start(program, arguments);
    // A program that cannot be started also fails this wait, so -1 covers not started, over 15
    // seconds and, below, crashed.
    if (!process.waitForFinished(15000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int SoundServer::speak(const QString& wavFile, const QString& text) const {
    return run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wavFile, text});
}

int SoundServer::feed(const QString& wavFile) const {
    // Writes headerless samples in the format the pipe source was loaded with, so one second of
    // sound is 22050 * 2 = 44100 bytes.
    return run(QStringLiteral("sox"),
               {wavFile, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                QStringLiteral("22050"), QStringLiteral("-e"), QStringLiteral("signed"),
                QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-")},
               fifo());
}

QString SoundServer::missingProgram() {
    for (const char* program : {"pulseaudio", "pactl", "espeak-ng", "sox"}) {
        if (QStandardPaths::findExecutable(QString::fromUtf8(program)).isEmpty())
            return QString::fromUtf8(program);
    }
    return {};
}

// With a root of /tmp/t, PULSE_SERVER becomes unix:/tmp/t/runtime/pulse/native.
SoundServerClient::SoundServerClient(const SoundServer& server)
    : m_runtime("XDG_RUNTIME_DIR", QFile::encodeName(server.runtime())),
      m_home("HOME", QFile::encodeName(server.home())),
      m_pulse("PULSE_SERVER", "unix:" + QFile::encodeName(server.socket())) {}

} // namespace voxlet::test
