/*
 * Keeps one requested executable path and one termination callback behind a mutex, so that ending
 * the event loop and the exec that follows are separate steps.
 */
#include "platform/update/Relaunch.h"

#include <QCoreApplication>
#include <QFile>

#include <mutex>
#include <unistd.h>

namespace voxlet::platform {

namespace {
std::mutex relaunchMutex;
std::optional<QString> relaunchPath;
std::function<void()> relaunchTermination;
} // namespace

void requestRelaunch(const QString& executable) {
    {
        // Stored before the quit is queued; a second request overwrites the first path.
        std::lock_guard lock(relaunchMutex);
        relaunchPath = executable;
    }
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [] {
            std::function<void()> terminate;
            {
                // Copied out so the callback runs unlocked: it may call these functions, and the
                // mutex is not recursive.
                std::lock_guard lock(relaunchMutex);
                terminate = relaunchTermination;
            }
            if (terminate)
                terminate();
            else
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

std::optional<QString> requestedRelaunch() {
    std::lock_guard lock(relaunchMutex);
    return relaunchPath;
}

void setRelaunchTermination(std::function<void()> terminate) {
    std::lock_guard lock(relaunchMutex);
    relaunchTermination = std::move(terminate);
}

void execRequestedRelaunch() {
    const auto path = requestedRelaunch();
    if (!path)
        return;
    // argv points into this buffer, so it must outlive the execv call.
    const QByteArray native = QFile::encodeName(*path);
    char* const argv[] = {const_cast<char*>(native.constData()), nullptr};
    ::execv(native.constData(), argv);
}

} // namespace voxlet::platform
