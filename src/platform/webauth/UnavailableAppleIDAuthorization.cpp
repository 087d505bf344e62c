/*
 * Answers each Sign in with Apple request with a failure and formats person names. live() hands
 * out one provider, whose controllers ignore the nonce and scopes and report the failure from the
 * event loop.
 */
#include "platform/webauth/AppleIDAuthorization.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>

namespace voxlet::platform {

namespace {

class UnavailableController final : public AppleIDAuthorizationController {
public:
    // The context object ties the queued failure to this controller: deleting it discards a call
    // not yet delivered.
    UnavailableController() : m_context(new QObject) {}
    ~UnavailableController() override { delete m_context; }

    void start(QWidget*, Completion, Failure onFailure) override {
        QMetaObject::invokeMethod(
            m_context,
            [onFailure = std::move(onFailure)] {
                // This domain is not authorizationErrorDomain, so isAuthorizationError() is false
                // for it.
                onFailure({QStringLiteral("dev.corvandi.voxlet.platform.AppleID"), 1,
                           QStringLiteral("Sign in with Apple isn't available on this system.")});
            },
            Qt::QueuedConnection);
    }
    void cancel() override {}

private:
    QObject* m_context;
};

class UnavailableProvider final : public AppleIDAuthorizationProvider {
public:
    std::unique_ptr<AppleIDAuthorizationController> makeController(std::optional<QString>,
                                                                   QList<AppleIDScope>) override {
        return std::make_unique<UnavailableController>();
    }
};

} // namespace

QString formatPersonName(const PersonNameComponents& name) {
    QStringList parts;
    for (const auto* part : {&name.namePrefix, &name.givenName, &name.middleName, &name.familyName,
                             &name.nameSuffix}) {
        // Absent and blank parts are skipped, so no double blanks arise: "Dr.", " Ann ", an empty
        // middle name and "Lee" give "Dr. Ann Lee".
        if (*part && !(*part)->trimmed().isEmpty())
            parts.append((*part)->trimmed());
    }
    if (parts.isEmpty() && name.nickname)
        return name.nickname->trimmed();
    return parts.join(QLatin1Char(' '));
}

std::shared_ptr<AppleIDAuthorizationProvider> AppleIDAuthorizationProvider::live() {
    // Created on the first call and shared by all callers, which works as the provider holds no
    // state.
    static const auto provider = std::make_shared<UnavailableProvider>();
    return provider;
}

} // namespace voxlet::platform
