#include "shell/AppDelegate.h"

#include "app/BuildEnvironment.h"
#include "app/Log.h"
#include "app/ProcessingMode.h"
#include "auth/AuthManager.h"
#include "backend/ApiHostSelector.h"
#include "insertion/AccessibilityBoost.h"
#include "local/LocalProcessingFactory.h"
#include "platform/instance/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace voxlet {

namespace {
const QString callbackScheme = QStringLiteral("voxlet");
} // namespace

AppDelegate::AppDelegate(QStringList arguments, QObject* parent)
    : QObject(parent), m_arguments(std::move(arguments)) {}

AppDelegate::~AppDelegate() = default;

std::optional<QUrl> AppDelegate::callbackURL(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i], QUrl::StrictMode);
        if (url.isValid() && url.scheme() == callbackScheme)
            return url;
    }
    return std::nullopt;
}

bool AppDelegate::checkSingleInstance() {
    m_instance = std::make_unique<platform::SingleInstance>(
        platform::SingleInstance::defaultFolder(), callbackScheme);
    const std::optional<QUrl> url = callbackURL(m_arguments);
    const auto claim =
        m_instance->claim(url ? url->toString(QUrl::FullyEncoded).toUtf8() : QByteArray());
    switch (claim.kind) {
    case platform::SingleInstance::Claim::Kind::duplicate:
        logError(QStringLiteral("Another nuvolet instance is already running (pid: %1). "
                                "Terminating duplicate launch.")
                     .arg(claim.runningProcessId),
                 Logger::general());
        m_instance.reset();
        return false;
    case platform::SingleInstance::Claim::Kind::failed:
        // Without the socket this copy runs on its own rather than not at all.
        logError(QStringLiteral("Single-instance check unavailable: ") + claim.error,
                 Logger::general());
        m_instance.reset();
        return true;
    case platform::SingleInstance::Claim::Kind::primary:
        connect(m_instance.get(), &platform::SingleInstance::urlReceived, this,
                &AppDelegate::handleURL);
        connect(m_instance.get(), &platform::SingleInstance::activationRequested, this, [] {
            logDebug(QStringLiteral("AppDelegate: activation requested by another launch"),
                     Logger::general());
        });
        connect(m_instance.get(), &platform::SingleInstance::messageRefused, this, [] {
            logError(QStringLiteral("AppDelegate: refused a message from another launch"),
                     Logger::general());
        });
        return true;
    }
    return true;
}

bool AppDelegate::applicationDidFinishLaunching() {
    if (!checkSingleInstance())
        return false;
    logInfo(QStringLiteral("nuvolet launched"), Logger::general());

    AuthManager::Dependencies dependencies;
    dependencies.currentAPIBaseURL = [] { return ApiHostSelector::shared()->currentAPIBaseURL(); };
    m_authManager = std::make_unique<AuthManager>(std::move(dependencies));

    if (const std::optional<QUrl> url = callbackURL(m_arguments))
        handleURL(*url);
    return true;
}

void AppDelegate::handleURL(const QUrl& url) {
    if (!m_authManager)
        return;
    const bool taken = m_authManager->webAuthenticationSession().handleCallbackURL(url);
    // The URL carries a sign-in code: it is never logged.
    logInfo(taken ? QStringLiteral("AppDelegate: sign-in callback received (taken)")
                  : QStringLiteral("AppDelegate: sign-in callback received (not taken)"),
            Logger::general());
}

void AppDelegate::applicationWillTerminate() {
    if (m_terminating)
        return;
    m_terminating = true;
    // Boosts go over the session bus; without one there is nothing to undo (and the
    // accessibility layer cannot start).
    if (QDBusConnection::sessionBus().isConnected())
        AccessibilityBoost::shared()->restoreAtTermination();
    if (isLocalModePossible(BuildEnvironment::current())) {
        stopLocalServers(this);
        return;
    }
    emit terminationFinished();
}

QCoro::Task<> AppDelegate::stopLocalServers(QPointer<AppDelegate> self) {
    // Bounded by the factory: the servers are stopped and reaped before the program ends, so
    // the next launch finds their ports free.
    try {
        co_await LocalProcessingFactory::shared().stopAllServers();
    } catch (...) {
    }
    if (self)
        emit self->terminationFinished();
}

} // namespace voxlet
