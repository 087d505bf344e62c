#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace voxlet::platform {

enum class AppleIDScope { fullName, email };

// The parts of a person's name as the identity provider hands them over.
struct PersonNameComponents {
    std::optional<QString> namePrefix;
    std::optional<QString> givenName;
    std::optional<QString> middleName;
    std::optional<QString> familyName;
    std::optional<QString> nameSuffix;
    std::optional<QString> nickname;

    bool operator==(const PersonNameComponents&) const = default;
};

// The person-name formatter: prefix, given, middle and family name and suffix, joined by
// blanks (the nickname is used only when there is nothing else).
QString formatPersonName(const PersonNameComponents& name);

// What a successful authorization hands back.
struct AppleIDAuthorizationResult {
    // False when the provider answered with a credential of another kind.
    bool isAppleIDCredential = true;
    QByteArray identityToken;
    QByteArray authorizationCode;
    std::optional<PersonNameComponents> fullName;
};

// Why an authorization did not complete. Errors of the authorization itself have the domain
// `authorizationErrorDomain` and one of the codes below.
struct AppleIDAuthorizationFailure {
    static constexpr const char* authorizationErrorDomain = "AppleIDAuthorizationError";
    enum Code {
        unknown = 1000,
        canceled = 1001,
        invalidResponse = 1002,
        notHandled = 1003,
        failed = 1004
    };

    QString domain;
    int code = 0;
    QString localizedDescription;

    bool isAuthorizationError() const { return domain == QLatin1String(authorizationErrorDomain); }
};

// One running Sign in with Apple request. Exactly one of the callbacks runs, on the main thread,
// after start() returned; cancel() makes a pending request fail with `canceled`.
class AppleIDAuthorizationController {
public:
    using Completion = std::function<void(const AppleIDAuthorizationResult&)>;
    using Failure = std::function<void(const AppleIDAuthorizationFailure&)>;

    virtual ~AppleIDAuthorizationController() = default;
    virtual void start(QWidget* anchorWindow, Completion onCompletion, Failure onFailure) = 0;
    virtual void cancel() = 0;
};

// Makes the controllers of Sign in with Apple requests.
class AppleIDAuthorizationProvider {
public:
    virtual ~AppleIDAuthorizationProvider() = default;
    virtual std::unique_ptr<AppleIDAuthorizationController>
    makeController(std::optional<QString> nonce, QList<AppleIDScope> requestedScopes) = 0;

    // Sign in with Apple has no counterpart here: every request fails, with a description
    // that says so.
    static std::shared_ptr<AppleIDAuthorizationProvider> live();
};

} // namespace voxlet::platform
