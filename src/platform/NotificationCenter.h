#pragma once

#include <QLatin1String>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace voxlet::platform {

struct Notification {
    QString name;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

// Where an observer's block runs.
enum class NotificationQueue {
    PostingThread, // synchronously, on the thread that posts
    Main,          // queued on the main event loop
};

// Named notifications with an optional sender and user info. Safe from any thread; a block
// may add or remove observers, and a removed observer is never called after removeObserver
// returns on the thread that delivers it.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;
    using Token = std::shared_ptr<void>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // `sender` null matches any sender.
    Token addObserver(const QString& name, const void* sender, NotificationQueue queue,
                      Block block);
    void removeObserver(const Token& token);
    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});

    // The application's centre and the workspace's centre (system session, screen and sleep
    // notifications).
    static NotificationCenter& defaultCenter();
    static NotificationCenter& workspaceCenter();

private:
    struct Observer;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Observer>> m_observers;
};

// Names of the notifications the platform posts on NotificationCenter::workspaceCenter().
namespace WorkspaceNotification {
inline constexpr QLatin1String sessionDidResignActive{
    "dev.corvandi.voxlet.workspace.sessionDidResignActive"};
inline constexpr QLatin1String sessionDidBecomeActive{
    "dev.corvandi.voxlet.workspace.sessionDidBecomeActive"};
inline constexpr QLatin1String screensDidSleep{"dev.corvandi.voxlet.workspace.screensDidSleep"};
inline constexpr QLatin1String screensDidWake{"dev.corvandi.voxlet.workspace.screensDidWake"};
inline constexpr QLatin1String willSleep{"dev.corvandi.voxlet.workspace.willSleep"};
inline constexpr QLatin1String didWake{"dev.corvandi.voxlet.workspace.didWake"};
inline constexpr QLatin1String didActivateApplication{
    "dev.corvandi.voxlet.workspace.didActivateApplication"};
// User-info key of didActivateApplication: the activated application's process id (qint64).
inline constexpr QLatin1String applicationProcessIdKey{"processIdentifier"};
} // namespace WorkspaceNotification

} // namespace voxlet::platform
