#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace voxlet {

// Lets at most one refresh of the access token run at a time, however many callers ask.
// Callers that arrive while a refresh runs wait for it and share its outcome; a forced caller
// does not settle for an unforced run that didn't actually refresh (or failed) and then runs
// its own. Main thread only.
class TokenRefreshCoalescer {
public:
    // True when it obtained new tokens, false when no refresh was needed.
    using Operation = std::function<QCoro::Task<bool>()>;

    TokenRefreshCoalescer();
    ~TokenRefreshCoalescer();
    TokenRefreshCoalescer(const TokenRefreshCoalescer&) = delete;
    TokenRefreshCoalescer& operator=(const TokenRefreshCoalescer&) = delete;

    // Returns once a refresh that satisfies the caller ended successfully; throws the error of
    // the refresh the caller relied on. The operation runs to its end even when every caller
    // stops waiting.
    QCoro::Task<> refresh(bool forced, Operation operation);

    // How many times a caller attached itself to a refresh already running. Only grows.
    int joinCount() const;
    // Resumes once joinCount() reaches `target`; throws AuthError::cancelled when the coalescer
    // goes first.
    QCoro::Task<> waitForJoins(int target);
    bool hasRefreshInFlight() const;

private:
    struct State;
    struct JoinAwaiter;
    static QCoro::Task<> refreshIn(std::shared_ptr<State> state, bool forced, Operation operation);
    std::shared_ptr<State> m_state;
};

} // namespace voxlet
