#include "platform/async/CancellationToken.h"

#include "platform/async/OneShot.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace voxlet::platform {

struct CancellationToken::State {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;

    void unregister(std::uint64_t id) {
        std::function<void()> dropped;
        std::lock_guard lock(mutex);
        auto it = callbacks.find(id);
        if (it != callbacks.end()) {
            dropped = std::move(it->second);
            callbacks.erase(it);
        }
        // `dropped` dies after the lock is released (declared first).
    }
};

CancellationToken::Registration::Registration(std::weak_ptr<State> state, std::uint64_t id)
    : m_state(std::move(state)), m_id(id) {}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)) {}

CancellationToken::Registration&
CancellationToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationToken::Registration::~Registration() {
    reset();
}

void CancellationToken::Registration::reset() {
    if (auto state = m_state.lock())
        state->unregister(m_id);
    m_state.reset();
    m_id = 0;
}

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        callbacks.swap(m_state->callbacks);
    }
    for (auto& [id, callback] : callbacks)
        callback();
}

bool CancellationToken::isCancelled() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const std::uint64_t id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return Registration(m_state, id);
        }
    }
    callback();
    return {};
}

QCoro::Task<bool> cancellableSleep(std::chrono::milliseconds duration, CancellationToken token,
                                   Clock& clock) {
    if (token.isCancelled())
        co_return false;
    // true: the time elapsed; false: cancelled. Whichever comes first is kept.
    auto woken = std::make_shared<detail::OneShot<bool>>();
    auto timer = clock.startTimer(duration, false, detail::currentThreadContext(),
                                  [woken] { woken->trySet(true, detail::Resume::NextTurn); });
    auto registration = token.onCancel([woken] { woken->trySet(false, detail::Resume::NextTurn); });
    co_await woken->wait();
    co_return woken->value();
}

} // namespace voxlet::platform
