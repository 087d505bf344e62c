#pragma once

#include "platform/webauth/AppleIDAuthorization.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <variant>

namespace voxlet::test {

// Sign in with Apple driven by the test. Each request answers on the next turn of the event
// loop with the scripted outcome, or, with none scripted, stays pending until the test
// completes or fails it.
class FakeAppleIDAuthorizationProvider final : public platform::AppleIDAuthorizationProvider {
public:
    using Outcome =
        std::variant<platform::AppleIDAuthorizationResult, platform::AppleIDAuthorizationFailure>;

    struct Request {
        std::optional<QString> nonce;
        QList<platform::AppleIDScope> scopes;
        QPointer<QWidget> anchorWindow;
        bool cancelled = false;
        platform::AppleIDAuthorizationController::Completion onCompletion;
        platform::AppleIDAuthorizationController::Failure onFailure;
    };

    std::unique_ptr<platform::AppleIDAuthorizationController>
    makeController(std::optional<QString> nonce, QList<platform::AppleIDScope> scopes) override;

    // The outcome of the next requests (nullopt: they stay pending).
    std::optional<Outcome> scripted;
    // Every request made, in order.
    QList<std::shared_ptr<Request>> requests;

    // Answers a pending request (the last one by default).
    void complete(const platform::AppleIDAuthorizationResult& result, int index = -1);
    void fail(const platform::AppleIDAuthorizationFailure& failure, int index = -1);

    static platform::AppleIDAuthorizationResult credential(QByteArray identityToken,
                                                           QByteArray authorizationCode = {});
    static platform::AppleIDAuthorizationFailure authorizationFailure(int code);
};

} // namespace voxlet::test
