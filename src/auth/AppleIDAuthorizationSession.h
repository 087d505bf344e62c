#pragma once

#include "platform/webauth/AppleIDAuthorization.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace voxlet {

// What Sign in with Apple hands back, cleaned up.
struct AppleIDCredential {
    QString identityToken;                    // never empty
    std::optional<QString> authorizationCode; // absent when missing, not UTF-8 or empty
    std::optional<QString> givenName;         // trimmed, absent when empty
    std::optional<QString> familyName;        // trimmed, absent when empty
    std::optional<QString> fullName;          // formatted, trimmed, absent when empty

    bool operator==(const AppleIDCredential&) const = default;
};

// One Sign in with Apple request: shown over a window of the program, finished exactly once
// with a credential or an AuthError. Main thread only.
class AppleIDAuthorizationSession {
public:
    // Runs one request. A request still pending is cancelled first (its caller gets
    // AuthError::cancelled). Throws AuthError.
    static QCoro::Task<AppleIDCredential>
    requestCredential(std::optional<QString> hashedNonce,
                      QList<platform::AppleIDScope> requestedScopes, QWidget* presentingWindow,
                      std::shared_ptr<platform::AppleIDAuthorizationProvider> provider = {});

    // The session in progress, if any: while there is one the popover stays open.
    static std::shared_ptr<AppleIDAuthorizationSession> current();

    // The window the request is shown over, and whether the session made it (and closes it).
    QWidget* anchorWindow() const { return m_anchorWindow; }
    bool ownsAnchorWindow() const { return m_ownsAnchorWindow; }

    ~AppleIDAuthorizationSession();
    AppleIDAuthorizationSession(const AppleIDAuthorizationSession&) = delete;
    AppleIDAuthorizationSession& operator=(const AppleIDAuthorizationSession&) = delete;

private:
    struct Outcome;
    AppleIDAuthorizationSession(
        std::unique_ptr<platform::AppleIDAuthorizationController> controller, QWidget* anchorWindow,
        bool ownsAnchorWindow);

    void complete(const platform::AppleIDAuthorizationResult& result);
    void fail(const platform::AppleIDAuthorizationFailure& failure);
    void finish(std::optional<AppleIDCredential> credential, std::exception_ptr error);

    std::unique_ptr<platform::AppleIDAuthorizationController> m_controller;
    QPointer<QWidget> m_anchorWindow;
    bool m_ownsAnchorWindow = false;
    std::shared_ptr<Outcome> m_outcome;
};

} // namespace voxlet
