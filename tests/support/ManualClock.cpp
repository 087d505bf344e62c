/*
 * Simulates wall-clock and monotonic time that move only on request, and fires timers as advance()
 * passes their due times, on the thread that calls it. Pending timers are shared entries listed in
 * one state object; a timer handle shares its entry but refers to the state weakly, so it may
 * outlive the clock.
 */
#include "support/ManualClock.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <vector>

namespace voxlet::test {

namespace {

struct Entry {
    // Breaks ties between equal due times: the lower number fires first.
    quint64 sequence = 0;
    std::chrono::nanoseconds due{0};
    std::chrono::milliseconds interval{0};
    bool repeating = false;
    // Tells a timer started without a context from one whose context was destroyed, since the
    // pointer is null in both cases.
    bool hasContext = false;
    QPointer<QObject> context;
    std::function<void()> callback;
    bool active = true; // guarded by State::mutex
};

} // namespace

struct ManualClock::State {
    mutable std::mutex mutex; // guards everything below; never held while a callback runs
    QDateTime now = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    std::chrono::nanoseconds monotonic = std::chrono::seconds(1000);
    quint64 nextSequence = 0;
    std::vector<std::shared_ptr<Entry>> entries;
    // Grows with each started timer and is not pruned when timers fire or are cancelled.
    std::vector<std::chrono::milliseconds> startedDelays;

    // Call with the mutex held. A second call for the same entry finds nothing to erase and does
    // no harm.
    void deactivate(const std::shared_ptr<Entry>& entry) {
        entry->active = false;
        std::erase(entries, entry);
    }
};

class ManualClock::Timer final : public platform::ClockTimer {
public:
    Timer(std::shared_ptr<Entry> entry, std::weak_ptr<State> state)
        : m_entry(std::move(entry)), m_state(std::move(state)) {}
    // Dropping the handle cancels the timer, so a caller must keep it for as long as the timer
    // should fire.
    ~Timer() override { cancel(); }

    void cancel() override {
        if (auto state = m_state.lock()) {
            std::lock_guard lock(state->mutex);
            state->deactivate(m_entry);
        }
    }

    bool isActive() const override {
        auto state = m_state.lock();
        if (!state)
            return false;
        std::lock_guard lock(state->mutex);
        return m_entry->active && (!m_entry->hasContext || m_entry->context);
    }

private:
    std::shared_ptr<Entry> m_entry;
    std::weak_ptr<State> m_state;
};

ManualClock::ManualClock() : m_state(std::make_shared<State>()) {}

ManualClock::~ManualClock() = default;

QDateTime ManualClock::now() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->now;
}

std::chrono::nanoseconds ManualClock::monotonic() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->monotonic;
}

std::unique_ptr<platform::ClockTimer> ManualClock::startTimer(std::chrono::milliseconds delay,
                                                              bool repeating, QObject* context,
                                                              std::function<void()> callback) {
    auto entry = std::make_shared<Entry>();
    // A negative delay counts as zero. Such a timer does not fire here but in the next advance(),
    // even one by zero.
    delay = std::max(delay, std::chrono::milliseconds(0));
    // A repeating timer of no interval would fall due forever within one advance().
    entry->interval = repeating ? std::max(delay, std::chrono::milliseconds(1)) : delay;
    entry->repeating = repeating;
    entry->hasContext = context != nullptr;
    entry->context = context;
    entry->callback = std::move(callback);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->startedDelays.push_back(delay);
        entry->sequence = m_state->nextSequence++;
        entry->due = m_state->monotonic + delay;
        m_state->entries.push_back(entry);
    }
    return std::make_unique<Timer>(entry, m_state);
}

// Leaves monotonic time alone, so timers, whose due times are monotonic, neither fire nor shift.
void ManualClock::setNow(const QDateTime& now) {
    std::lock_guard lock(m_state->mutex);
    m_state->now = now.toUTC();
}

// A negative step counts as zero. With a repeating timer of 30 ms, advancing by 100 ms fires it at
// 30, 60 and 90, then ends at 100 with the next one due at 120.
void ManualClock::advance(std::chrono::nanoseconds by) {
    std::unique_lock lock(m_state->mutex);
    const std::chrono::nanoseconds target = m_state->monotonic + std::max(by, {});
    auto moveTo = [&](std::chrono::nanoseconds when) {
        const auto step = when - m_state->monotonic;
        m_state->monotonic = when;
        m_state->now = m_state->now.addMSecs(
            std::chrono::duration_cast<std::chrono::milliseconds>(step).count());
    };
    for (;;) {
        // Repeated on each pass, because a callback may have destroyed another timer's context.
        std::erase_if(m_state->entries, [](const auto& e) { return e->hasContext && !e->context; });
        auto next = std::min_element(
            m_state->entries.begin(), m_state->entries.end(), [](const auto& a, const auto& b) {
                return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
            });
        if (next == m_state->entries.end() || (*next)->due > target)
            break;
        // A copy, not a reference: deactivate() erases the element that the iterator points to.
        const std::shared_ptr<Entry> entry = *next;
        // A callback may itself call advance(), leaving due times in the past; time must not run
        // backwards for them.
        if (entry->due > m_state->monotonic)
            moveTo(entry->due);
        // Rescheduling or deactivating comes before the callback, so a repeating timer can be
        // cancelled from inside it and a one-shot timer already reads as inactive.
        if (entry->repeating) {
            entry->due += entry->interval;
            entry->sequence = m_state->nextSequence++;
        } else {
            m_state->deactivate(entry);
        }
        const auto callback = entry->callback;
        // The mutex is not recursive: a callback that starts a timer or reads the time would
        // deadlock if it were still held.
        lock.unlock();
        callback();
        lock.lock();
    }
    if (target > m_state->monotonic)
        moveTo(target);
}

int ManualClock::pendingTimerCount() const {
    std::lock_guard lock(m_state->mutex);
    // Entries with a destroyed context stay listed until the next advance(), so they are skipped
    // here.
    return int(std::count_if(m_state->entries.begin(), m_state->entries.end(),
                             [](const auto& e) { return !e->hasContext || e->context; }));
}

} // namespace voxlet::test

namespace voxlet::test {

std::vector<std::chrono::milliseconds> ManualClock::startedDelays() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->startedDelays;
}

} // namespace voxlet::test
