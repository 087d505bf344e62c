#include "insertion/AccessibilityBoost.h"

#include "app/Log.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/workspace/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <vector>

namespace voxlet {

using platform::AXError;
using platform::AXValue;

namespace {

constexpr float boostTimeout = 0.15F;

} // namespace

AccessibilityBoost::AccessibilityBoost(std::shared_ptr<platform::Accessibility> accessibility,
                                       std::shared_ptr<platform::Workspace> workspace,
                                       platform::NotificationCenter& workspaceCenter)
    : m_accessibility(std::move(accessibility)), m_workspace(std::move(workspace)),
      m_center(workspaceCenter) {}

AccessibilityBoost::~AccessibilityBoost() {
    if (m_observer)
        m_center.removeObserver(m_observer);
}

const std::shared_ptr<AccessibilityBoost>& AccessibilityBoost::shared() {
    static const auto* const instance =
        new std::shared_ptr<AccessibilityBoost>(std::make_shared<AccessibilityBoost>(
            platform::Accessibility::live(), platform::Workspace::live(),
            platform::NotificationCenter::workspaceCenter()));
    return *instance;
}

QStringList AccessibilityBoost::attributes(AppKind kind) {
    switch (kind) {
    case AppKind::chromium:
    case AppKind::firefox:
        return {QStringLiteral("AXManualAccessibility"), QStringLiteral("AXEnhancedUserInterface")};
    case AppKind::electron:
    case AppKind::other:
        break;
    }
    return {QStringLiteral("AXManualAccessibility")};
}

void AccessibilityBoost::boost(AppKind kind, qint64 pid, bool onlyIfFrontmost) {
    if (onlyIfFrontmost) {
        const auto front = m_workspace->frontmostApplication();
        if (!front || front->processIdentifier != pid)
            return;
    }
    installActivationObserver();
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_boosted.count(pid))
            return;
        ticket = ++m_nextTicket;
        m_boosted[pid] = Entry{ticket, {}};
        ++m_boostsUnderWay;
    }

    platform::AXElement app = m_accessibility->application(pid);
    m_accessibility->setMessagingTimeout(app, boostTimeout);
    QStringList set;
    for (const QString& name : attributes(kind)) {
        const auto current = m_accessibility->copyAttribute(app, name);
        if (current.ok() && current.value.isBool() && current.value.boolean)
            continue;
        if (m_accessibility->setAttribute(app, name, AXValue::ofBool(true)) == AXError::success)
            set.append(name);
    }

    bool taken = false;
    {
        std::lock_guard lock(m_lock);
        const auto entry = m_boosted.find(pid);
        // A restore that ran meanwhile took the entry: what was set here is undone here.
        taken = entry == m_boosted.end() || entry->second.ticket != ticket;
        if (!taken)
            entry->second.names = set;
    }
    if (taken)
        switchOff(pid, set);
    {
        std::lock_guard lock(m_lock);
        --m_boostsUnderWay;
    }
    m_boostEnded.notify_all();

    logDebug(QStringLiteral("AccessibilityBoost: asked for the accessibility tree (%1 attributes)")
                 .arg(set.size()),
             Logger::general());

    if (onlyIfFrontmost) {
        const auto front = m_workspace->frontmostApplication();
        if (!front || front->processIdentifier != pid)
            restore(front ? std::optional<qint64>(front->processIdentifier) : std::nullopt);
    }
}

void AccessibilityBoost::restore(std::optional<qint64> spare) {
    std::vector<std::pair<qint64, QStringList>> taken;
    {
        std::lock_guard lock(m_lock);
        for (auto entry = m_boosted.begin(); entry != m_boosted.end();) {
            if (spare && entry->first == *spare) {
                ++entry;
                continue;
            }
            taken.emplace_back(entry->first, entry->second.names);
            entry = m_boosted.erase(entry);
        }
    }
    for (const auto& [pid, names] : taken)
        if (!names.isEmpty())
            switchOff(pid, names);
}

void AccessibilityBoost::restoreAtTermination(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(m_lock);
        m_boostEnded.wait_for(lock, limit, [this] { return m_boostsUnderWay == 0; });
    }
    restore();
}

void AccessibilityBoost::switchOff(qint64 pid, const QStringList& names) {
    platform::AXElement app = m_accessibility->application(pid);
    m_accessibility->setMessagingTimeout(app, boostTimeout);
    for (const QString& name : names)
        m_accessibility->setAttribute(app, name, AXValue::ofBool(false));
}

void AccessibilityBoost::installActivationObserver() {
    std::lock_guard lock(m_lock);
    if (m_observer)
        return;
    std::weak_ptr<AccessibilityBoost> weak = weak_from_this();
    m_observer = m_center.addObserver(platform::WorkspaceNotification::didActivateApplication,
                                      nullptr, platform::NotificationQueue::PostingThread,
                                      [weak](const platform::Notification& notification) {
                                          if (auto self = weak.lock())
                                              self->applicationDidActivate(notification);
                                      });
}

void AccessibilityBoost::applicationDidActivate(const platform::Notification& notification) {
    std::optional<qint64> spare;
    const QVariant pid =
        notification.userInfo.value(platform::WorkspaceNotification::applicationProcessIdKey);
    bool ok = false;
    if (const qint64 value = pid.toLongLong(&ok); pid.isValid() && ok)
        spare = value;
    std::weak_ptr<AccessibilityBoost> weak = weak_from_this();
    QThreadPool::globalInstance()->start(
        [weak, spare] {
            if (auto self = weak.lock())
                self->restore(spare);
        },
        QThread::LowPriority);
}

bool AccessibilityBoost::isElectronOrChromiumApp(const std::optional<QString>& bundlePath) {
    if (!bundlePath || bundlePath->isEmpty())
        return false;
    const QDir folder(*bundlePath);
    return QFileInfo::exists(folder.filePath(QStringLiteral("resources/app.asar"))) ||
           QFileInfo::exists(folder.filePath(QStringLiteral("libcef.so")));
}

} // namespace voxlet
