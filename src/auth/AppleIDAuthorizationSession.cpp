/*
 * Runs one Sign in with Apple request at a time and offers it as a coroutine. requestCredential
 * ends any earlier request, finds or makes a window to attach to, starts the controller and waits
 * on a shared Outcome. The controller's callbacks go through complete or fail into finish, which
 * frees the current slot and sets the Outcome, and that wakes the coroutine. The slot and the
 * Outcome have no lock, and widgets are used throughout, so all of it belongs on the GUI thread.
 */
#include "auth/AppleIDAuthorizationSession.h"

#include "app/Log.h"
#include "app/Text.h"
#include "auth/AuthError.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QScreen>

#include <coroutine>

namespace voxlet {

// Shared by the session and the waiting coroutine, so the result stays readable whichever of them
// lets go first. It has room for one waiter.
struct AppleIDAuthorizationSession::Outcome {
    bool finished = false;
    std::optional<AppleIDCredential> credential;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void set(std::optional<AppleIDCredential> c, std::exception_ptr e) {
        finished = true;
        credential = std::move(c);
        error = std::move(e);
        // Taking the handle out ensures it is resumed only once. The queued call resumes the
        // coroutine from the event loop, not in the middle of the controller's callback or of
        // finish.
        if (const auto handle = std::exchange(waiter, nullptr))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    struct Awaiter {
        std::shared_ptr<Outcome> outcome;
        // True when the request ended before the wait began, for example inside start(); the
        // coroutine then goes on without suspending, as nothing would wake it later.
        bool await_ready() const { return outcome->finished; }
        void await_suspend(std::coroutine_handle<> handle) { outcome->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

namespace {

std::shared_ptr<AppleIDAuthorizationSession>& currentSession() {
    static std::shared_ptr<AppleIDAuthorizationSession> session;
    return session;
}

// Bytes that don't decode and bytes that decode to an empty string both give none, so callers have
// one case to check.
std::optional<QString> nonEmptyUtf8(const QByteArray& bytes) {
    std::optional<QString> decoded = text::strictUtf8(bytes);
    if (decoded && decoded->isEmpty())
        return std::nullopt;
    return decoded;
}

// " Ann " becomes "Ann", and a name of spaces only becomes none.
std::optional<QString> trimmedName(const std::optional<QString>& part) {
    if (!part)
        return std::nullopt;
    const QString trimmed = part->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

bool usableAnchor(QWidget* window) {
    return window && window->isVisible() &&
           !QString::fromLatin1(window->metaObject()->className())
                .contains(QLatin1String("Popover"));
}

// The presenting window, else the active window, when visible and not the popover.
QWidget* existingAnchor(QWidget* presentingWindow) {
    if (usableAnchor(presentingWindow))
        return presentingWindow;
    if (QWidget* active = QApplication::activeWindow(); usableAnchor(active))
        return active;
    return nullptr;
}

// The window has no parent, so the caller must see to its deletion; the session does so when it is
// told that it owns the anchor.
QWidget* makeAnchorWindow() {
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Sign in to nuvolet"));
    window->resize(420, 120);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Cancelling keeps a kind of its own, by which confirmWithApple tells it from real failures.
// Errors from outside the authorization domain keep their own description, and codes without a
// text here are named by number.
AuthError mapFailure(const platform::AppleIDAuthorizationFailure& failure) {
    using Failure = platform::AppleIDAuthorizationFailure;
    if (!failure.isAuthorizationError())
        return AuthError::appleSignInFailed(QStringLiteral("Sign in with Apple failed: ") +
                                            failure.localizedDescription);
    switch (failure.code) {
    case Failure::unknown:
        return AuthError::appleSignInFailed(QStringLiteral(
            "Sign in with Apple isn't available right now. Make sure you're signed in to your "
            "Apple Account in System Settings, then try again."));
    case Failure::canceled:
        return AuthError::cancelled();
    default:
        break;
    }
    return AuthError::appleSignInFailed(
        QStringLiteral("Sign in with Apple didn't finish (error %1). Please try again.")
            .arg(failure.code));
}

} // namespace

AppleIDAuthorizationSession::AppleIDAuthorizationSession(
    std::unique_ptr<platform::AppleIDAuthorizationController> controller, QWidget* anchorWindow,
    bool ownsAnchorWindow)
    : m_controller(std::move(controller)), m_anchorWindow(anchorWindow),
      m_ownsAnchorWindow(ownsAnchorWindow), m_outcome(std::make_shared<Outcome>()) {}

AppleIDAuthorizationSession::~AppleIDAuthorizationSession() {
    // A window passed in by the caller or found active is left alone. deleteLater puts the
    // deletion off until the event loop runs, so handlers still working in the window can return.
    if (m_ownsAnchorWindow && m_anchorWindow)
        m_anchorWindow->deleteLater();
}

std::shared_ptr<AppleIDAuthorizationSession> AppleIDAuthorizationSession::current() {
    return currentSession();
}

QCoro::Task<AppleIDCredential> AppleIDAuthorizationSession::requestCredential(
    std::optional<QString> hashedNonce, QList<platform::AppleIDScope> requestedScopes,
    QWidget* presentingWindow, std::shared_ptr<platform::AppleIDAuthorizationProvider> provider) {
    // The local copy keeps the previous session alive while finish empties the slot. finish comes
    // before cancel, so the earlier caller gets AuthError::cancelled and any failure the
    // controller reports because of the cancel finds the outcome already set and is ignored.
    if (const auto previous = currentSession()) {
        previous->finish(std::nullopt, std::make_exception_ptr(AuthError::cancelled()));
        previous->m_controller->cancel();
    }
    if (!provider)
        provider = platform::AppleIDAuthorizationProvider::live();

    auto controller = provider->makeController(std::move(hashedNonce), std::move(requestedScopes));
    QWidget* anchor = existingAnchor(presentingWindow);
    const bool owns = anchor == nullptr;
    if (owns)
        anchor = makeAnchorWindow();

    std::shared_ptr<AppleIDAuthorizationSession> session(
        new AppleIDAuthorizationSession(std::move(controller), anchor, owns));
    // Stored before start, so that a callback arriving during start finds this session in the slot
    // and can clear it.
    currentSession() = session;
    // The session owns the controller, so callbacks holding the session strongly could keep both
    // alive for good.
    const std::weak_ptr<AppleIDAuthorizationSession> weak = session;
    const auto outcome = session->m_outcome;
    session->m_controller->start(
        anchor,
        [weak](const platform::AppleIDAuthorizationResult& result) {
            if (const auto s = weak.lock())
                s->complete(result);
        },
        [weak](const platform::AppleIDAuthorizationFailure& failure) {
            logError(QStringLiteral("Sign in with Apple ended: %1 %2")
                         .arg(failure.domain)
                         .arg(failure.code),
                     Logger::auth());
            if (const auto s = weak.lock())
                s->fail(failure);
        });

    Outcome::Awaiter untilFinished{outcome};
    co_await untilFinished;
    // finish is given either a credential or an error, so once the error is ruled out the
    // credential can be dereferenced.
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return *outcome->credential;
}

void AppleIDAuthorizationSession::complete(const platform::AppleIDAuthorizationResult& result) {
    if (!result.isAppleIDCredential) {
        finish(std::nullopt, std::make_exception_ptr(AuthError::appleSignInFailed(QStringLiteral(
                                 "Apple returned an unexpected credential. Please try again."))));
        return;
    }
    // The identity token is required, while a missing authorization code is passed on as none and
    // left to the caller.
    const auto identityToken = nonEmptyUtf8(result.identityToken);
    if (!identityToken) {
        finish(std::nullopt, std::make_exception_ptr(AuthError::appleSignInFailed(QStringLiteral(
                                 "Apple didn't return an identity token. Please try again."))));
        return;
    }
    AppleIDCredential credential{*identityToken, nonEmptyUtf8(result.authorizationCode),
                                 std::nullopt, std::nullopt, std::nullopt};
    // Without a name in the result all three name fields stay empty; otherwise each part is
    // trimmed and may still be none.
    if (result.fullName) {
        credential.givenName = trimmedName(result.fullName->givenName);
        credential.familyName = trimmedName(result.fullName->familyName);
        credential.fullName = trimmedName(platform::formatPersonName(*result.fullName));
    }
    finish(std::move(credential), nullptr);
}

void AppleIDAuthorizationSession::fail(const platform::AppleIDAuthorizationFailure& failure) {
    finish(std::nullopt, std::make_exception_ptr(mapFailure(failure)));
}

void AppleIDAuthorizationSession::finish(std::optional<AppleIDCredential> credential,
                                         std::exception_ptr error) {
    // The first result wins; a late callback or a second call changes nothing.
    if (m_outcome->finished)
        return;
    // Keep this session alive until the end of the call, even once it's no longer current.
    const auto self = currentSession();
    // Another session in the slot must stay there, so it is cleared only if it holds this one.
    if (self.get() == this)
        currentSession().reset();
    // Only takes the window off the screen at once; the destructor deletes it.
    if (m_ownsAnchorWindow && m_anchorWindow)
        m_anchorWindow->close();
    // Comes last, when the slot is already free, so a request started by the resumed caller
    // doesn't find this one as its predecessor.
    m_outcome->set(std::move(credential), std::move(error));
}

} // namespace voxlet
