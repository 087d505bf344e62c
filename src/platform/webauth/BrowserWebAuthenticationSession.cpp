/*
 * Runs a browser sign-in as a coroutine that waits for a callback URL from elsewhere in the
 * program. authenticate stores a Pending, opens the page and suspends; handleCallbackURL or cancel
 * takes that Pending out of the session and finishes it with a URL or an error. The coroutine is
 * then resumed from the event loop and returns or throws. The session holds at most one Pending,
 * and the coroutine keeps its own share of it.
 */
#include "platform/webauth/WebAuthenticationSession.h"

#include "platform/BundleInfo.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>

#include <coroutine>
#include <optional>

namespace voxlet::platform {

struct BrowserWebAuthenticationSession::Pending {
    QUrl redirect;
    std::optional<QUrl> callback;
    std::optional<WebAuthenticationError> error;
    bool finished = false;
    std::coroutine_handle<> waiter;

    // Records the outcome once and resumes the waiter on a later turn of the event loop.
    void finish(std::optional<QUrl> url, std::optional<WebAuthenticationError> failure) {
        // The first outcome stands; later ones are dropped.
        if (finished)
            return;
        finished = true;
        callback = std::move(url);
        error = std::move(failure);
        // No waiter is set if the outcome comes before the coroutine suspends; await_ready then
        // sees `finished` and it never does. Queuing the resume lets the caller, which may be the
        // session's destructor, return first.
        if (const auto handle = std::exchange(waiter, nullptr))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<Pending> pending;
        bool await_ready() const { return pending->finished; }
        void await_suspend(std::coroutine_handle<> handle) { pending->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

namespace {

WebAuthenticationError cancelledError() {
    return {WebAuthenticationError::canceledLogin, QStringLiteral("The sign-in was cancelled.")};
}

const OsLogger& log() {
    static const OsLogger logger(
        BundleInfo::main().identifier().value_or(QStringLiteral("dev.corvandi.Voxlet")),
        QStringLiteral("WebAuthentication"));
    return logger;
}

bool isRedirect(const QUrl& url, const QUrl& redirect) {
    return url.isValid() && url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(redirect.host(), Qt::CaseInsensitive) == 0 &&
           url.path() == redirect.path();
}

} // namespace

BrowserWebAuthenticationSession::BrowserWebAuthenticationSession(UrlOpener openUrl)
    : m_openUrl(openUrl ? std::move(openUrl) : UrlOpener([](const QUrl& url) {
          return QDesktopServices::openUrl(url);
      })) {}

BrowserWebAuthenticationSession::~BrowserWebAuthenticationSession() {
    // The waiter resumes after the session is gone. That works because authenticate touches only
    // its local `pending` after the co_await, which must stay so.
    cancel();
}

QCoro::Task<QUrl> BrowserWebAuthenticationSession::authenticate(QUrl url, QUrl redirectURL) {
    cancel();
    auto pending = std::make_shared<Pending>();
    pending->redirect = std::move(redirectURL);
    // Stored before the page is opened, so a callback that arrives during the opener call finds
    // it.
    m_pending = pending;
    if (!m_openUrl(url)) {
        m_pending.reset();
        throw WebAuthenticationError(
            WebAuthenticationError::cannotOpenPage,
            QStringLiteral("Couldn't open the sign-in page in a web browser."));
    }
    Pending::Awaiter untilFinished{pending};
    co_await untilFinished;
    // finish() is called with either an error or a URL, so without an error the callback is set.
    if (pending->error)
        throw *pending->error;
    co_return *pending->callback;
}

void BrowserWebAuthenticationSession::cancel() {
    // Emptying m_pending first makes a second cancel do nothing.
    if (const auto pending = std::exchange(m_pending, nullptr))
        pending->finish(std::nullopt, cancelledError());
}

bool BrowserWebAuthenticationSession::handleCallbackURL(const QUrl& url) {
    if (!m_pending)
        return false;
    if (!isRedirect(url, m_pending->redirect)) {
        // The URL may carry a code: it stays private.
        log().info("Ignored a callback URL that is not the sign-in's redirect: {}", url.toString());
        return false;
    }
    // Taken out only after a match, so a foreign URL leaves the sign-in waiting and a repeated
    // callback finds nothing pending.
    const auto pending = std::exchange(m_pending, nullptr);
    pending->finish(url, std::nullopt);
    return true;
}

bool BrowserWebAuthenticationSession::isPending() const {
    // Turns false as soon as an outcome is taken, before the coroutine has resumed.
    return m_pending != nullptr;
}

} // namespace voxlet::platform
