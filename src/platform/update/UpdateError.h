#pragma once

#include "platform/LocalizedError.h"

#include <QByteArray>
#include <QString>

namespace voxlet::platform {

// A failure of an update step (feed, download, verification, installation), with its user text.
class UpdateError : public LocalizedError {
public:
    explicit UpdateError(QString description);

    QString localizedDescription() const override { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace voxlet::platform
