#pragma once

#include "platform/LocalizedError.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

namespace voxlet::platform {

// A request that got no HTTP answer: the failure of the transport below HTTP. An HTTP error
// status is an answer, never a URLError.
class URLError : public LocalizedError {
public:
    enum class Code {
        cannotFindHost,
        dnsLookupFailed,
        cannotConnectToHost,
        secureConnectionFailed,
        serverCertificateUntrusted,
        timedOut,
        networkConnectionLost,
        cancelled,
        badURL,
        unknown,
        // The body ran past the most the caller would take.
        dataLengthExceedsMaximum,
    };

    static constexpr const char* errorDomain = "voxlet.URLError";

    URLError(Code code, QString localizedDescription);

    // The failure of a finished reply. Qt ends a request that ran past its time-out as
    // cancelled: that is a time-out unless the caller cancelled it.
    static URLError fromReply(const QNetworkReply& reply, bool cancelledByCaller);
    static URLError timedOut();
    // The failure of a request its caller cancelled.
    static URLError cancelled();

    Code code() const { return m_code; }
    QString localizedDescription() const override { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Code m_code;
    QString m_description;
    QByteArray m_what;
};

} // namespace voxlet::platform
