#pragma once

#include <QString>

#include <exception>

namespace voxlet::platform {

// The exception that platform interfaces raise where the underlying system refuses an
// operation outright (an audio engine refusing a tap format, say): a name and an optional
// reason. The app turns it into an error value with ExceptionCatcher.
class PlatformException : public std::exception {
public:
    explicit PlatformException(QString name, QString reason = {})
        : m_name(std::move(name)), m_reason(std::move(reason)),
          m_what((m_reason.isEmpty() ? m_name : m_reason).toUtf8()) {}

    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};

} // namespace voxlet::platform
