#pragma once

#include "context/ContextGathering.h"
#include "context/WindowTextReader.h"

#include <functional>

namespace voxlet {

// The title of the front app's window: from the shared window read, else a short read of its
// own. A terminal's title only with terminal context on.
class WindowTitleContextProvider final : public ContextProvider {
public:
    struct WindowRead {
        std::optional<QString> title;
        QStringList focusedLabels;
        bool operator==(const WindowRead&) const = default;
    };
    using Read =
        std::function<WindowRead(qint32 pid, const std::optional<QString>& bundleIdentifier)>;

    explicit WindowTitleContextProvider(Read read, QString name = QStringLiteral("window_title"))
        : m_read(std::move(read)), m_name(std::move(name)) {}

    QString name() const override { return m_name; }
    bool isEnabled(const ContextTarget& target) const override;
    QCoro::Task<std::optional<ContextFragment>> gather(ContextTarget target) const override;

    // The front window's "AXTitle" and the focused element's labels, each message waiting at
    // most 0.15 s; boosts a known browser-engine app first.
    static WindowRead liveRead(const WindowTextReader::Environment& environment, qint32 pid,
                               const std::optional<QString>& bundleIdentifier);
    static QStringList focusedElementLabels(platform::Accessibility& accessibility,
                                            const platform::AXElement& application);

private:
    Read m_read;
    QString m_name;
};

// The host of the page a browser shows: from the window's document, a web area's URL or the
// address bar, found breadth-first within 120 elements and 0.12 s.
class BrowserSiteContextProvider final : public ContextProvider {
public:
    explicit BrowserSiteContextProvider(WindowTextReader::Environment environment,
                                        QString name = QStringLiteral("site"))
        : m_environment(std::move(environment)), m_name(std::move(name)) {}

    QString name() const override { return m_name; }
    bool isEnabled(const ContextTarget& target) const override;
    QCoro::Task<std::optional<ContextFragment>> gather(ContextTarget target) const override;

    static std::optional<ContextFragment> readSite(const WindowTextReader::Environment& environment,
                                                   const std::optional<QString>& bundleIdentifier,
                                                   qint32 pid);
    // The search's deadline is on the monotonic clock.
    static std::optional<QString> siteFromWindow(platform::Accessibility& accessibility,
                                                 const platform::AXElement& window,
                                                 platform::Clock& clock);
    static std::optional<QString> siteHost(const QString& text, bool allowBareHost);
    static bool looksLikeHostAndPort(const QString& text);
    static bool isPlausibleHost(const QString& host);

private:
    WindowTextReader::Environment m_environment;
    QString m_name;
};

} // namespace voxlet
