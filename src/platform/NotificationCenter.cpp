/*
 * Delivers named notifications to registered observers. post() collects the matching observers
 * under the mutex, releases it, and then runs each block directly or queues it on the application
 * object's event loop. Observers are shared between the list, the tokens and queued deliveries, so
 * one may outlive its registration; its removed flag tells a late delivery to do nothing.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>

namespace voxlet::platform {

struct NotificationCenter::Observer {
    QString name;
    const void* sender = nullptr;
    NotificationQueue queue = NotificationQueue::PostingThread;
    Block block;
    // Atomic because deliveries read it without holding the mutex.
    std::atomic<bool> removed{false};

    bool matches(const QString& n, const void* s) const {
        return name == n && (sender == nullptr || sender == s);
    }
};

NotificationCenter::NotificationCenter() = default;

// Deliveries already queued still own their observers, so marking them keeps blocks from running
// after the center is gone.
NotificationCenter::~NotificationCenter() {
    std::lock_guard lock(m_mutex);
    for (const auto& observer : m_observers)
        observer->removed = true;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* sender,
                                                          NotificationQueue queue, Block block) {
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->sender = sender;
    observer->queue = queue;
    observer->block = std::move(block);
    std::lock_guard lock(m_mutex);
    m_observers.push_back(observer);
    // The token shares ownership, so dropping it does not unregister the observer. While it is
    // held, no later observer can have the same address, which makes the pointer comparison in
    // removeObserver() reliable.
    return observer;
}

void NotificationCenter::removeObserver(const Token& token) {
    if (!token)
        return;
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_observers.begin(), m_observers.end(),
                           [&](const auto& observer) { return observer.get() == token.get(); });
    // A token already removed, or one from another center, changes nothing.
    if (it == m_observers.end())
        return;
    (*it)->removed = true;
    m_observers.erase(it);
}

void NotificationCenter::post(const QString& name, const void* sender,
                              const QVariantMap& userInfo) {
    // Blocks run from this copy with the mutex free, since it is not recursive and a block that
    // adds or removes observers would otherwise deadlock. An observer added during a post does not
    // receive that post.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& observer : m_observers)
            if (observer->matches(name, sender))
                matching.push_back(observer);
    }
    const Notification notification{name, sender, userInfo};
    for (const auto& observer : matching) {
        // An earlier block of this post may have removed a later observer.
        if (observer->removed)
            continue;
        if (observer->queue == NotificationQueue::PostingThread) {
            observer->block(notification);
            continue;
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            continue; // no main loop to deliver on
        // Queued even when posting from the main thread, so the block runs after post() returns.
        // The flag is tested again because removal may happen in between. The notification is
        // copied, but its sender is a bare address that nothing here keeps alive.
        QMetaObject::invokeMethod(
            app,
            [observer, notification] {
                if (!observer->removed)
                    observer->block(notification);
            },
            Qt::QueuedConnection);
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may be removed from static destructors and other threads.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter& NotificationCenter::workspaceCenter() {
    static auto* center = new NotificationCenter;
    return *center;
}

} // namespace voxlet::platform
