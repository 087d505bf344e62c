/*
 * Sorts the exceptions of failed realtime requests into retryable ones and cancellations by
 * testing their dynamic type. The exception_ptr overloads unwrap the pointer through classify and
 * hand the exception to the reference overloads, which hold the rules. An error of an unrecognised
 * type is neither retryable nor a cancellation.
 */
#include "realtime/RealtimeErrorClassifiers.h"

#include "backend/APIError.h"
#include "platform/async/CancellationError.h"
#include "platform/network/URLError.h"

namespace voxlet {

namespace {

using platform::URLError;

bool isRetryable(const URLError& error) {
    return error.code() != URLError::Code::cancelled;
}

// Rethrowing is the way to reach the object behind an exception_ptr. A null pointer, or a thrown
// value not derived from std::exception, gives false without running the classifier.
template <typename Classify> bool classify(const std::exception_ptr& error, Classify classifier) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return classifier(e);
    } catch (...) {
        return false;
    }
}

} // namespace

bool isRetryableRealtimeError(const std::exception& error) {
    if (dynamic_cast<const platform::CancellationError*>(&error))
        return false;
    if (const auto* api = dynamic_cast<const APIError*>(&error)) {
        switch (api->kind()) {
        case APIError::Kind::serverError: {
            const int status = api->statusCode();
            // For example 429 and 503 may be tried again, while 404 and 600 may not.
            return status == 408 || status == 429 || (status >= 500 && status <= 599);
        }
        case APIError::Kind::networkError:
            // A network error that carries no URLError counts as not retryable.
            return api->underlyingURLError() && isRetryable(*api->underlyingURLError());
        default:
            return false;
        }
    }
    if (const auto* url = dynamic_cast<const URLError*>(&error))
        return isRetryable(*url);
    return false;
}

bool isRetryableRealtimeError(const std::exception_ptr& error) {
    // The lambda's argument is a std::exception, so this picks the reference overload and does not
    // recurse.
    return classify(error, [](const std::exception& e) { return isRetryableRealtimeError(e); });
}

bool isCancellationError(const std::exception& error) {
    if (dynamic_cast<const platform::CancellationError*>(&error))
        return true;
    if (const auto* url = dynamic_cast<const URLError*>(&error))
        return url->code() == URLError::Code::cancelled;
    // The nested call receives a URLError and so is settled by the branch above.
    if (const auto* api = dynamic_cast<const APIError*>(&error))
        return api->kind() == APIError::Kind::networkError && api->underlyingURLError() &&
               isCancellationError(*api->underlyingURLError());
    return false;
}

bool isCancellationError(const std::exception_ptr& error) {
    return classify(error, [](const std::exception& e) { return isCancellationError(e); });
}

} // namespace voxlet
