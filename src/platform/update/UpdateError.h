#pragma once

#include "platform/DescribedError.h"

namespace voxlet::platform {

// A failure of an update step (feed, download, verification, installation), with its user text.
class UpdateError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

} // namespace voxlet::platform
