#pragma once

#include <QString>

#include <exception>

namespace voxlet::platform {

// An error that carries a text for the user. Every error type of the system derives from it, so
// code that reports a failure of any origin shows its user text rather than a debug name.
class LocalizedError : public std::exception {
public:
    virtual QString localizedDescription() const = 0;
};

// The user text of any exception: its localized description, else its what().
QString localizedDescriptionOf(const std::exception& error);

} // namespace voxlet::platform
