#pragma once

#include "platform/LocalizedError.h"
#include "platform/network/URLError.h"

#include <QString>

#include <exception>
#include <optional>

namespace voxlet {

// An answer that does not fit the record it was read into.
class DecodingError : public platform::LocalizedError {
public:
    explicit DecodingError(QString localizedDescription);

    QString localizedDescription() const override { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// The error of every backend call; description() is the user-facing text.
class APIError : public platform::LocalizedError {
public:
    enum class Kind { serverError, decodingError, networkError, invalidURL, unauthorized, noData };

    static APIError serverError(int statusCode, QString message);
    static APIError decodingError(DecodingError underlying);
    static APIError networkError(platform::URLError underlying);
    static APIError invalidURL();
    static APIError unauthorized();
    static APIError noData();

    Kind kind() const { return m_kind; }
    // serverError only.
    int statusCode() const { return m_statusCode; }
    const QString& message() const { return m_message; }
    // networkError only.
    const std::optional<platform::URLError>& underlyingURLError() const { return m_urlError; }

    QString description() const;
    QString localizedDescription() const override { return description(); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    APIError(Kind kind, int statusCode, QString message,
             std::optional<platform::URLError> urlError);

    Kind m_kind;
    int m_statusCode = 0;
    QString m_message; // serverError: the reason phrase; decodingError/networkError: the cause
    std::optional<platform::URLError> m_urlError;
    QByteArray m_what;
};

// The standard reason phrase of an HTTP status ("Service Unavailable").
QString httpReasonPhrase(int statusCode);

// The user-facing text of any error thrown by the backend code.
QString errorDescription(const std::exception& error);

} // namespace voxlet
