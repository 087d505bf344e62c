#pragma once

#include <exception>

namespace voxlet {

// Whether a failed realtime request may be tried again: a server error of 408, 429 or 5xx, a
// transport failure other than a cancellation (also inside APIError::networkError); never a
// task cancellation.
bool isRetryableRealtimeError(const std::exception& error);
bool isRetryableRealtimeError(const std::exception_ptr& error);

// Whether an error is a cancellation: a task cancellation, or a cancelled request (also inside
// APIError::networkError).
bool isCancellationError(const std::exception& error);
bool isCancellationError(const std::exception_ptr& error);

} // namespace voxlet
