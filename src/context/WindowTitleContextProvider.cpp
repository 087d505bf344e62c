#include "context/WindowTitleContextProvider.h"

#include "context/ContextEligibility.h"
#include "insertion/AccessibilityBoost.h"
#include "platform/async/Background.h"
#include "platform/regex/RegularExpression.h"

#include <QUrl>

namespace voxlet {

using platform::AXElement;
using platform::AXValue;

namespace {

constexpr auto messageTimeout = 0.15F;

std::optional<QString> readText(platform::Accessibility& accessibility, const AXElement& element,
                                const QString& name) {
    const auto result = accessibility.copyAttribute(element, name);
    if (!result.ok() || result.value.kind != AXValue::Kind::string)
        return std::nullopt;
    return result.value.string;
}

std::optional<bool> readBool(platform::Accessibility& accessibility, const AXElement& element,
                             const QString& name) {
    const auto result = accessibility.copyAttribute(element, name);
    if (!result.ok() || result.value.kind != AXValue::Kind::boolean)
        return std::nullopt;
    return result.value.boolean;
}

std::optional<AXElement> readElement(platform::Accessibility& accessibility,
                                     const AXElement& element, const QString& name) {
    const auto result = accessibility.copyAttribute(element, name);
    if (!result.ok() || result.value.kind != AXValue::Kind::element)
        return std::nullopt;
    AXElement found = result.value.element;
    accessibility.setMessagingTimeout(found, messageTimeout);
    return found;
}

std::vector<AXElement> readChildren(platform::Accessibility& accessibility,
                                    const AXElement& element) {
    std::vector<AXElement> children;
    const auto result = accessibility.copyAttribute(element, QStringLiteral("AXChildren"));
    if (!result.ok() || result.value.kind != AXValue::Kind::array)
        return children;
    for (const AXValue& value : result.value.array) {
        if (value.kind != AXValue::Kind::element)
            continue;
        AXElement child = value.element;
        accessibility.setMessagingTimeout(child, messageTimeout);
        children.push_back(child);
    }
    return children;
}

void boostKnownBrowserEngine(const WindowTextReader::Environment& environment,
                             const std::optional<QString>& bundleIdentifier, qint32 pid) {
    if (!environment.boost)
        return;
    if (appSetContains(bundleIdentifier, electronStyleAppBundleIdentifiers()))
        environment.boost->boost(AccessibilityBoost::AppKind::electron, pid, false);
    else if (appSetContains(bundleIdentifier, chromiumBrowserBundleIdentifiers()))
        environment.boost->boost(AccessibilityBoost::AppKind::chromium, pid, false);
    else if (appSetContains(bundleIdentifier, firefoxBrowserBundleIdentifiers()))
        environment.boost->boost(AccessibilityBoost::AppKind::firefox, pid, false);
}

AXElement applicationElement(platform::Accessibility& accessibility, qint32 pid) {
    AXElement application = accessibility.application(pid);
    accessibility.setMessagingTimeout(application, messageTimeout);
    return application;
}

const platform::RegularExpression& addressBarLabel() {
    static const platform::RegularExpression pattern(
        QStringLiteral("(?i)address|location|omnibox|urlbar|search or enter"));
    return pattern;
}

QCoro::Task<WindowTitleContextProvider::WindowRead>
titleRead(std::shared_ptr<WindowTextRead> shared, WindowTitleContextProvider::Read read, qint32 pid,
          std::optional<QString> bundleIdentifier) {
    WindowTitleContextProvider::WindowRead result;
    if (shared) {
        const WindowTextSnapshot snapshot = co_await shared->task.get();
        result.title = snapshot.windowTitle;
        result.focusedLabels = snapshot.focusedLabels;
        co_return result;
    }
    auto body = [read = std::move(read), pid, bundleIdentifier = std::move(bundleIdentifier)] {
        return read(pid, bundleIdentifier);
    };
    result = co_await platform::runInBackground(std::move(body));
    co_return result;
}

} // namespace

bool WindowTitleContextProvider::isEnabled(const ContextTarget& target) const {
    return target.windowContextEnabled && target.processIdentifier.has_value();
}

QCoro::Task<std::optional<ContextFragment>>
WindowTitleContextProvider::gather(ContextTarget target) const {
    if (!target.processIdentifier)
        co_return std::nullopt;
    const bool terminalApp =
        appSetContains(target.bundleIdentifier, terminalAppBundleIdentifiers());
    if (terminalApp && !target.terminalContextEnabled)
        co_return std::nullopt;
    // The read function is copied into the read, so nothing of this provider is touched after
    // the suspension.
    auto pending =
        titleRead(target.windowText, m_read, *target.processIdentifier, target.bundleIdentifier);
    const WindowRead read = co_await std::move(pending);
    bool terminal = terminalApp;
    for (const QString& label : read.focusedLabels)
        terminal = terminal || (!label.isEmpty() && WindowTextReader::mentionsTerminal(label));
    if (terminal && !target.terminalContextEnabled)
        co_return std::nullopt;
    if (!read.title || read.title->isEmpty())
        co_return std::nullopt;
    ContextFragment fragment;
    fragment.windowTitle = read.title;
    co_return fragment;
}

WindowTitleContextProvider::WindowRead
WindowTitleContextProvider::liveRead(const WindowTextReader::Environment& environment, qint32 pid,
                                     const std::optional<QString>& bundleIdentifier) {
    boostKnownBrowserEngine(environment, bundleIdentifier, pid);
    auto& accessibility = *environment.accessibility;
    const AXElement application = applicationElement(accessibility, pid);
    WindowRead read;
    if (const auto window =
            readElement(accessibility, application, QStringLiteral("AXFocusedWindow")))
        read.title = readText(accessibility, *window, QStringLiteral("AXTitle"));
    read.focusedLabels = focusedElementLabels(accessibility, application);
    return read;
}

QStringList WindowTitleContextProvider::focusedElementLabels(platform::Accessibility& accessibility,
                                                             const AXElement& application) {
    QStringList labels;
    const auto focused =
        readElement(accessibility, application, QStringLiteral("AXFocusedUIElement"));
    if (!focused)
        return labels;
    for (const char* name :
         {"AXDescription", "AXTitle", "AXRoleDescription", "AXHelp", "AXPlaceholderValue"}) {
        if (auto text = readText(accessibility, *focused, QString::fromLatin1(name)))
            labels.append(*text);
    }
    return labels;
}

bool BrowserSiteContextProvider::isEnabled(const ContextTarget& target) const {
    return target.windowContextEnabled && target.processIdentifier &&
           (appSetContains(target.bundleIdentifier, chromiumBrowserBundleIdentifiers()) ||
            appSetContains(target.bundleIdentifier, firefoxBrowserBundleIdentifiers()) ||
            appSetContains(target.bundleIdentifier, safariBrowserBundleIdentifiers()));
}

QCoro::Task<std::optional<ContextFragment>>
BrowserSiteContextProvider::gather(ContextTarget target) const {
    if (!target.processIdentifier)
        co_return std::nullopt;
    auto body = [environment = m_environment, bundleIdentifier = target.bundleIdentifier,
                 pid = *target.processIdentifier] {
        return readSite(environment, bundleIdentifier, pid);
    };
    std::optional<ContextFragment> fragment = co_await platform::runInBackground(std::move(body));
    co_return fragment;
}

std::optional<ContextFragment>
BrowserSiteContextProvider::readSite(const WindowTextReader::Environment& environment,
                                     const std::optional<QString>& bundleIdentifier, qint32 pid) {
    boostKnownBrowserEngine(environment, bundleIdentifier, pid);
    auto& accessibility = *environment.accessibility;
    const AXElement application = applicationElement(accessibility, pid);
    const auto window = readElement(accessibility, application, QStringLiteral("AXFocusedWindow"));
    if (!window)
        return std::nullopt;
    auto host = siteFromWindow(accessibility, *window, *environment.clock);
    if (!host)
        return std::nullopt;
    ContextFragment fragment;
    fragment.site = std::move(host);
    return fragment;
}

std::optional<QString>
BrowserSiteContextProvider::siteFromWindow(platform::Accessibility& accessibility,
                                           const AXElement& window, platform::Clock& clock) {
    if (const auto document = readText(accessibility, window, QStringLiteral("AXDocument"))) {
        if (auto host = siteHost(*document, false))
            return host;
    }
    const auto deadline = clock.monotonic() + std::chrono::milliseconds(120);
    std::vector<AXElement> work{window};
    for (size_t index = 0; index < work.size() && index <= 119 && clock.monotonic() < deadline;
         ++index) {
        const AXElement element = work[index];
        const auto role = readText(accessibility, element, QStringLiteral("AXRole"));
        if (role == QStringLiteral("AXWebArea")) {
            if (const auto url = readText(accessibility, element, QStringLiteral("AXURL"))) {
                if (auto host = siteHost(*url, false))
                    return host;
            }
            continue;
        }
        if (role == QStringLiteral("AXTextField") || role == QStringLiteral("AXComboBox")) {
            QStringList parts;
            for (const char* name : {"AXDescription", "AXTitle", "AXIdentifier"}) {
                if (auto text = readText(accessibility, element, QString::fromLatin1(name)))
                    parts.append(*text);
            }
            const QString joined = parts.join(u' ');
            platform::RegularExpression::Matcher matcher(addressBarLabel(), joined);
            if (matcher.find(0)) {
                if (const auto value =
                        readText(accessibility, element, QStringLiteral("AXValue"))) {
                    const auto focused =
                        readBool(accessibility, element, QStringLiteral("AXFocused"));
                    if (auto host = siteHost(*value, focused == false))
                        return host;
                }
            }
        }
        for (const AXElement& child : readChildren(accessibility, element))
            work.push_back(child);
    }
    return std::nullopt;
}

std::optional<QString> BrowserSiteContextProvider::siteHost(const QString& text,
                                                            bool allowBareHost) {
    QString candidate = text.trimmed();
    if (candidate.isEmpty())
        return std::nullopt;
    for (const QChar c : candidate) {
        if (c.isSpace())
            return std::nullopt;
    }
    const qsizetype separator = candidate.indexOf(QLatin1String("://"));
    if (separator >= 0) {
        const QString scheme = candidate.left(separator).toLower();
        if (scheme != u"http" && scheme != u"https")
            return std::nullopt;
    } else {
        if (!allowBareHost)
            return std::nullopt;
        if (candidate.contains(u':') && !looksLikeHostAndPort(candidate))
            return std::nullopt;
        candidate.prepend(QLatin1String("https://"));
    }
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty() || !isPlausibleHost(host))
        return std::nullopt;
    return host;
}

bool BrowserSiteContextProvider::looksLikeHostAndPort(const QString& text) {
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return false;
    const QString port = text.mid(colon + 1);
    if (port.isEmpty() || !port.front().isNumber())
        return false;
    return isPlausibleHost(text.left(colon).toLower());
}

bool BrowserSiteContextProvider::isPlausibleHost(const QString& host) {
    if (host.size() > 80)
        return false;
    if (host != u"localhost" && !host.contains(u'.'))
        return false;
    if (host.startsWith(u'.') || host.endsWith(u'.') || host.contains(QLatin1String("..")))
        return false;
    for (const char32_t c : host.toUcs4()) {
        if (!(QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'-' || c == U'.'))
            return false;
    }
    return true;
}

} // namespace voxlet
