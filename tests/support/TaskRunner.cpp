/*
 * Turns the event loop until a condition holds or time runs out, and reports a task that overran.
 */
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace voxlet::test {

bool waitUntil(std::function<bool()> condition, int timeoutMs) {
    if (condition())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    // Checks after every event-loop turn woken by the poll timer or by other events.
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || deadline.hasExpired())
            loop.quit();
    });
    poll.start();
    while (!condition()) {
        // The last check lets a condition that came true right at the deadline still count.
        if (deadline.hasExpired())
            return condition();
        loop.exec();
    }
    return true;
}

namespace detail {
void failTimeout(int timeoutMs) {
    // The failure is recorded first, so the test stays failed even if something catches the
    // exception.
    ADD_FAILURE() << "task did not finish within " << timeoutMs << " ms";
    throw TaskTimeout("task did not finish within " + std::to_string(timeoutMs) + " ms");
}
} // namespace detail

} // namespace voxlet::test
