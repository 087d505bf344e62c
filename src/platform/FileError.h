#pragma once

#include "platform/LocalizedError.h"

#include <QByteArray>
#include <QString>

namespace voxlet::platform {

// A file-system operation that failed; the description names the operation, the path and the
// reason.
class FileError : public LocalizedError {
public:
    explicit FileError(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

    QString localizedDescription() const override { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace voxlet::platform
