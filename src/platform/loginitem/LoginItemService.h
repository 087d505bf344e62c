#pragma once

#include "platform/DescribedError.h"

namespace voxlet::platform {

// Where the program stands as a login item.
enum class LoginItemStatus { enabled, notRegistered, requiresApproval, notFound };

// A registration or unregistration the system refused; the description says what failed.
class LoginItemError : public DescribedError {
public:
    using DescribedError::DescribedError;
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
