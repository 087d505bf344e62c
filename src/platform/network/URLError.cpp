/*
 * Turns the outcome of a failed Qt reply into a URLError: the network error picks a code, and the
 * code picks the text. The factories for a time-out and a cancel use the same text table, so these
 * failures read alike whichever way they were found.
 */
#include "platform/network/URLError.h"

namespace voxlet::platform {

namespace {

URLError::Code codeOf(QNetworkReply::NetworkError error, bool cancelledByCaller) {
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return URLError::Code::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
        return URLError::Code::cannotConnectToHost;
    case QNetworkReply::SslHandshakeFailedError:
        return URLError::Code::secureConnectionFailed;
    case QNetworkReply::TimeoutError:
        return URLError::Code::timedOut;
    case QNetworkReply::OperationCanceledError:
        return cancelledByCaller ? URLError::Code::cancelled : URLError::Code::timedOut;
    case QNetworkReply::RemoteHostClosedError:
        return URLError::Code::networkConnectionLost;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return URLError::Code::badURL;
    // Failures without a case of their own, such as a proxy's, land here and keep Qt's text.
    default:
        return URLError::Code::unknown;
    }
}

// Time-outs get fixed wording because Qt's text for an aborted reply would speak of a cancelled
// operation.
QString descriptionOf(URLError::Code code, const QString& qtText) {
    switch (code) {
    case URLError::Code::timedOut:
        return QStringLiteral("The request timed out.");
    case URLError::Code::cancelled:
        return QStringLiteral("cancelled");
    default:
        return qtText;
    }
}

} // namespace

// The bytes for what() come from m_description, not from the moved-from parameter. This relies on
// m_description being declared before m_what.
URLError::URLError(Code code, QString localizedDescription)
    : m_code(code), m_description(std::move(localizedDescription)), m_what(m_description.toUtf8()) {
}

URLError URLError::fromReply(const QNetworkReply& reply, bool cancelledByCaller) {
    const Code code = codeOf(reply.error(), cancelledByCaller);
    return URLError(code, descriptionOf(code, reply.errorString()));
}

URLError URLError::timedOut() {
    return URLError(Code::timedOut, descriptionOf(Code::timedOut, {}));
}

URLError URLError::cancelled() {
    return URLError(Code::cancelled, descriptionOf(Code::cancelled, {}));
}

} // namespace voxlet::platform
