#pragma once

#include "platform/LocalizedError.h"

namespace voxlet::platform {

// The error of a task that ended because it was cancelled (not a cancelled HTTP request,
// which is a URLError).
class CancellationError : public LocalizedError {
public:
    QString localizedDescription() const override;
    const char* what() const noexcept override;
};

} // namespace voxlet::platform
