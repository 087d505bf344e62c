/*
 * Plays the Apple sign-in sheet for tests. makeController() records a Request and hands it to a
 * controller, whose start() fills in the callbacks. The answer then comes from the scripted
 * outcome through the event loop, or from the test through complete() or fail(). Request is
 * shared, so tests can still inspect it after its controller is gone.
 */
#include "support/FakeAppleIDAuthorization.h"

#include <QMetaObject>

namespace voxlet::test {

namespace {

class FakeController final : public platform::AppleIDAuthorizationController {
public:
    FakeController(std::shared_ptr<FakeAppleIDAuthorizationProvider::Request> request,
                   std::optional<FakeAppleIDAuthorizationProvider::Outcome> scripted)
        : m_request(std::move(request)), m_scripted(std::move(scripted)) {}
    // Deleting the context object also drops an answer still queued for it, so a controller
    // destroyed early calls nobody back.
    ~FakeController() override { delete m_context; }

    void start(QWidget* anchorWindow, Completion onCompletion, Failure onFailure) override {
        m_request->anchorWindow = anchorWindow;
        m_request->onCompletion = std::move(onCompletion);
        m_request->onFailure = std::move(onFailure);
        if (!m_scripted)
            return;
        // Queued, so start() returns before any callback runs. The lambda holds the request and a
        // copy of the outcome, and so reads nothing from the controller.
        QMetaObject::invokeMethod(
            m_context,
            [request = m_request, outcome = *m_scripted] {
                if (const auto* result =
                        std::get_if<platform::AppleIDAuthorizationResult>(&outcome))
                    request->onCompletion(*result);
                else
                    request->onFailure(std::get<platform::AppleIDAuthorizationFailure>(outcome));
            },
            Qt::QueuedConnection);
    }
    // Only leaves a mark for the test to check; a scripted answer already queued still arrives.
    void cancel() override { m_request->cancelled = true; }

private:
    std::shared_ptr<FakeAppleIDAuthorizationProvider::Request> m_request;
    std::optional<FakeAppleIDAuthorizationProvider::Outcome> m_scripted;
    QObject* m_context = new QObject;
};

} // namespace

std::unique_ptr<platform::AppleIDAuthorizationController>
FakeAppleIDAuthorizationProvider::makeController(std::optional<QString> nonce,
                                                 QList<platform::AppleIDScope> scopes) {
    auto request = std::make_shared<Request>();
    request->nonce = std::move(nonce);
    request->scopes = std::move(scopes);
    requests.append(request);
    // The controller copies `scripted` now, so changing it later affects only controllers made
    // afterwards.
    return std::make_unique<FakeController>(request, scripted);
}

void FakeAppleIDAuthorizationProvider::complete(const platform::AppleIDAuthorizationResult& result,
                                                int index) {
    // A negative index picks the newest request. That request must exist and have been started, as
    // its callbacks are empty until then.
    requests.at(index < 0 ? requests.size() - 1 : index)->onCompletion(result);
}

void FakeAppleIDAuthorizationProvider::fail(const platform::AppleIDAuthorizationFailure& failure,
                                            int index) {
    requests.at(index < 0 ? requests.size() - 1 : index)->onFailure(failure);
}

platform::AppleIDAuthorizationResult
FakeAppleIDAuthorizationProvider::credential(QByteArray identityToken,
                                             QByteArray authorizationCode) {
    return {true, std::move(identityToken), std::move(authorizationCode), std::nullopt};
}

platform::AppleIDAuthorizationFailure
FakeAppleIDAuthorizationProvider::authorizationFailure(int code) {
    return {QString::fromLatin1(platform::AppleIDAuthorizationFailure::authorizationErrorDomain),
            code, QStringLiteral("The operation couldn't be completed.")};
}

} // namespace voxlet::test
