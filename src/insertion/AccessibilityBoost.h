#pragma once

#include "platform/NotificationCenter.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace voxlet {

namespace platform {
class Accessibility;
class Workspace;
} // namespace platform

// Asks browser-engine apps for their full accessibility tree through the app attributes
// "AXManualAccessibility" and "AXEnhancedUserInterface", remembers exactly what it switched
// on for which app, and switches it off again on app activation, at quit and on request.
class AccessibilityBoost : public std::enable_shared_from_this<AccessibilityBoost> {
public:
    enum class AppKind { electron, chromium, firefox, other };

    AccessibilityBoost(std::shared_ptr<platform::Accessibility> accessibility,
                       std::shared_ptr<platform::Workspace> workspace,
                       platform::NotificationCenter& workspaceCenter);
    ~AccessibilityBoost();

    // The one boost of the process, over the desktop's accessibility and workspace.
    static const std::shared_ptr<AccessibilityBoost>& shared();

    // Synchronous, on the caller's thread.
    void boost(AppKind kind, qint64 pid, bool onlyIfFrontmost);
    // Undoes the boosts of every app but the spared one (all when none is spared).
    void restore(std::optional<qint64> spare = std::nullopt);
    // The quit-time restore: waits (up to `limit`) for boosts under way to end, then restores
    // every app.
    void restoreAtTermination(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

    // An app of Electron or the Chromium Embedded Framework, by the files beside its
    // executable ("resources/app.asar", "libcef.so").
    static bool isElectronOrChromiumApp(const std::optional<QString>& bundlePath);

    // The attributes a kind sets, in order.
    static QStringList attributes(AppKind kind);

private:
    struct Entry {
        std::uint64_t ticket = 0;
        QStringList names;
    };

    void installActivationObserver();
    void applicationDidActivate(const platform::Notification& notification);
    void switchOff(qint64 pid, const QStringList& names);

    std::shared_ptr<platform::Accessibility> m_accessibility;
    std::shared_ptr<platform::Workspace> m_workspace;
    platform::NotificationCenter& m_center;

    std::mutex m_lock; // guards everything below
    std::condition_variable m_boostEnded;
    std::map<qint64, Entry> m_boosted;
    platform::NotificationCenter::Token m_observer;
    std::uint64_t m_nextTicket = 0;
    int m_boostsUnderWay = 0;
};

} // namespace voxlet
