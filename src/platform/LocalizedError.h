#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace voxlet::platform {

// An error that carries a text for the user. Every error type of the system derives from it, so
// code that reports a failure of any origin shows its user text rather than a debug name.
class LocalizedError : public std::exception {
public:
    virtual QString localizedDescription() const = 0;
};

// An error that is its user text and nothing more; what() gives the same text.
class DescribedError : public LocalizedError {
public:
    explicit DescribedError(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

    QString localizedDescription() const override { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// The user text of any exception: its localized description, else its what().
QString localizedDescriptionOf(const std::exception& error);

} // namespace voxlet::platform
