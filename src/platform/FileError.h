#pragma once

#include "platform/DescribedError.h"

namespace voxlet::platform {

// A file-system operation that failed; the description names the operation, the path and the
// reason.
class FileError : public DescribedError {
public:
    using DescribedError::DescribedError;
};

} // namespace voxlet::platform
