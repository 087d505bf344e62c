/*
 * Turns the ways a backend call can fail into one exception type, and HTTP status codes into
 * words. Each named factory fixes the kind and fills just the fields that kind uses, then hands
 * them to the shared constructor. The constructor renders the final text through description() and
 * caches it as UTF-8 for what(). No method here alters the fields later, so the cached and the
 * freshly built text agree.
 */
#include "backend/APIError.h"

namespace voxlet {

// The text is kept twice because what() returns a raw pointer and needs UTF-8 bytes that the
// object itself owns. m_description must stay declared before m_what: members initialize in
// declaration order, and m_what reads the stored text after the parameter has been moved from.
DecodingError::DecodingError(QString localizedDescription)
    : m_description(std::move(localizedDescription)), m_what(m_description.toUtf8()) {}

// description() runs here before the object is complete. That works because the members it reads
// are declared ahead of m_what and are already set; moving m_what up in the class would break it.
APIError::APIError(Kind kind, int statusCode, QString message,
                   std::optional<platform::URLError> urlError)
    : m_kind(kind), m_statusCode(statusCode), m_message(std::move(message)),
      m_urlError(std::move(urlError)), m_what(description().toUtf8()) {}

APIError APIError::serverError(int statusCode, QString message) {
    return APIError(Kind::serverError, statusCode, std::move(message), std::nullopt);
}
// Keeps the text of the cause but not the DecodingError itself.
APIError APIError::decodingError(DecodingError underlying) {
    return APIError(Kind::decodingError, 0, underlying.localizedDescription(), std::nullopt);
}
APIError APIError::networkError(platform::URLError underlying) {
    // Read before the move below: function arguments are evaluated in no fixed order, so taking
    // the text inside the call could read an error that has already been moved from.
    QString description = underlying.localizedDescription();
    return APIError(Kind::networkError, 0, std::move(description), std::move(underlying));
}
APIError APIError::invalidURL() {
    return APIError(Kind::invalidURL, 0, {}, std::nullopt);
}
APIError APIError::unauthorized() {
    return APIError(Kind::unauthorized, 0, {}, std::nullopt);
}
APIError APIError::noData() {
    return APIError(Kind::noData, 0, {}, std::nullopt);
}

// Builds the text anew on each call. Kind serverError with 503 and "Service Unavailable" gives
// "Server error (503): Service Unavailable", while the last three kinds have fixed texts and
// ignore m_message.
QString APIError::description() const {
    switch (m_kind) {
    case Kind::serverError:
        return QStringLiteral("Server error (") + QString::number(m_statusCode) +
               QStringLiteral("): ") + m_message;
    case Kind::decodingError:
        return QStringLiteral("Failed to decode response: ") + m_message;
    case Kind::networkError:
        return QStringLiteral("Network error: ") + m_message;
    case Kind::invalidURL:
        return QStringLiteral("Invalid URL");
    case Kind::unauthorized:
        return QStringLiteral("Authentication required. Please sign in.");
    case Kind::noData:
        return QStringLiteral("No data received from server");
    }
    // Reached just for a value with no case above. The switch has no default label, so a compiler
    // that checks enum switches can point out a new Kind that lacks its text.
    return {};
}

// Looks for an exact code first and then falls back to the name of its class, so the result is
// never empty. 404 gives "Not Found"; 418 has no case and ends as "Client Error".
QString httpReasonPhrase(int statusCode) {
    switch (statusCode) {
    case 100:
        return QStringLiteral("Continue");
    case 101:
        return QStringLiteral("Switching Protocols");
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 202:
        return QStringLiteral("Accepted");
    case 203:
        return QStringLiteral("Non-Authoritative Information");
    case 204:
        return QStringLiteral("No Content");
    case 205:
        return QStringLiteral("Reset Content");
    case 206:
        return QStringLiteral("Partial Content");
    case 300:
        return QStringLiteral("Multiple Choices");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 402:
        return QStringLiteral("Payment Required");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 406:
        return QStringLiteral("Not Acceptable");
    case 407:
        return QStringLiteral("Proxy Authentication Required");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 410:
        return QStringLiteral("Gone");
    case 411:
        return QStringLiteral("Length Required");
    case 412:
        return QStringLiteral("Precondition Failed");
    case 413:
        return QStringLiteral("Content Too Large");
    case 414:
        return QStringLiteral("URI Too Long");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 416:
        return QStringLiteral("Range Not Satisfiable");
    case 417:
        return QStringLiteral("Expectation Failed");
    case 421:
        return QStringLiteral("Misdirected Request");
    case 422:
        return QStringLiteral("Unprocessable Content");
    case 426:
        return QStringLiteral("Upgrade Required");
    case 428:
        return QStringLiteral("Precondition Required");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 431:
        return QStringLiteral("Request Header Fields Too Large");
    case 451:
        return QStringLiteral("Unavailable For Legal Reasons");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    case 505:
        return QStringLiteral("HTTP Version Not Supported");
    case 511:
        return QStringLiteral("Network Authentication Required");
    default:
        break;
    }
    if (statusCode >= 100 && statusCode < 200)
        return QStringLiteral("Informational");
    if (statusCode >= 200 && statusCode < 300)
        return QStringLiteral("Success");
    if (statusCode >= 300 && statusCode < 400)
        return QStringLiteral("Redirection");
    if (statusCode >= 400 && statusCode < 500)
        return QStringLiteral("Client Error");
    // No range is checked here: 599 lands on this line, and so does a number outside the HTTP
    // classes, such as 0 or 700.
    return QStringLiteral("Server Error");
}

QString errorDescription(const std::exception& error) {
    return platform::localizedDescriptionOf(error);
}

} // namespace voxlet
