#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace voxlet::platform {

// What to start. Without a file, standard output and error go to the null device; without
// bytes, standard input reads the null device.
struct ChildProcessSpec {
    QString executablePath;
    QStringList arguments;
    // Set over the inherited environment; these values win.
    QMap<QString, QString> environment;
    std::optional<QString> workingDirectory;
    std::optional<QString> standardOutputFile; // written from its start
    std::optional<QString> standardErrorFile;
    std::optional<QByteArray> standardInput;
};

// One child process. It gets SIGKILL when the program ends, however it ends, so create and
// start it on the main thread (the signal follows the thread that started it). Use it on that
// thread only.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    // Starts the child without blocking and resumes once it runs (nothing) or could not start
    // (the reason), on a later turn. Call once; keep the object while awaiting.
    virtual QCoro::Task<std::optional<QString>> launch() = 0;
    virtual bool isRunning() const = 0;
    virtual qint64 processId() const = 0;
    // Once ended: the exit code, or the signal number for a child ended by a signal.
    virtual std::optional<int> terminationStatus() const = 0;
    // SIGTERM and SIGKILL, also to a child still starting; nothing once it has ended.
    virtual void terminate() = 0;
    virtual void kill() = 0;
    // Resumes once the child has ended (at once when it has or never started), on a later turn
    // of the event loop. Does not keep the object alive; many may wait.
    virtual QCoro::Task<> exited() = 0;
    // Called on the main thread, on a later turn, with the termination status once the child
    // ends; an empty function removes it.
    virtual void setTerminationHandler(std::function<void(int status)> handler) = 0;

    // The live child, on QProcess.
    static std::unique_ptr<ChildProcess> create(ChildProcessSpec spec);
};

} // namespace voxlet::platform
