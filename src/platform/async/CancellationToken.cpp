#include "platform/async/CancellationToken.h"

#include "platform/async/OneShot.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace voxlet::platform {

// Callbacks leave the map one at a time while cancel() runs them, so a registration reset
// before its turn is never called. `running` is the callback being called (0: none) and
// `runner` the thread calling it: a reset from another thread waits for it to end, a reset
// from inside it returns at once.
struct CancellationToken::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool cancelled = false;
    std::uint64_t nextId = 1;
    std::uint64_t running = 0;
    std::thread::id runner;
    std::map<std::uint64_t, std::function<void()>> callbacks;

    void unregister(std::uint64_t id) {
        std::function<void()> dropped;
        std::unique_lock lock(mutex);
        auto it = callbacks.find(id);
        if (it != callbacks.end()) {
            dropped = std::move(it->second);
            callbacks.erase(it);
        } else if (running == id && runner != std::this_thread::get_id()) {
            finished.wait(lock, [&] { return running != id; });
        }
        lock.unlock();
        // `dropped` dies here, outside the lock.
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
    std::unique_lock lock(m_state->mutex);
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    m_state->runner = std::this_thread::get_id();
    while (!m_state->callbacks.empty()) {
        auto first = m_state->callbacks.begin();
        std::function<void()> callback = std::move(first->second);
        m_state->running = first->first;
        m_state->callbacks.erase(first);
        lock.unlock();
        callback();
        callback = nullptr;
        lock.lock();
        m_state->running = 0;
        m_state->finished.notify_all();
    }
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
