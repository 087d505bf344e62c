#pragma once

#include "platform/LocalizedError.h"

#include <QByteArray>
#include <QString>

namespace voxlet::platform {

// Where the program stands as a login item.
enum class LoginItemStatus { enabled, notRegistered, requiresApproval, notFound };

// A registration or unregistration the system refused; the description says what failed.
class LoginItemError : public LocalizedError {
public:
    explicit LoginItemError(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

    QString localizedDescription() const override { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// Registers the running program to start at login. Main thread.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    // Both throw LoginItemError when the change could not be made.
    virtual void registerApp() = 0;
    // A program that is not registered is unregistered successfully.
    virtual void unregisterApp() = 0;
};

} // namespace voxlet::platform
