#pragma once

#include "platform/Log.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <exception>
#include <utility>

namespace voxlet::platform {

namespace detail {
// The "Async" logger under the bundle's subsystem ("dev.corvandi.Voxlet" when there is none).
const OsLogger& asyncLog();
// Logs "Unhandled exception in task <what>: <message>" at error level.
void logUnhandledException(const QString& what, std::exception_ptr error);

template <typename T> QCoro::Task<> runToEnd(QCoro::Task<T> task, QString what) {
    try {
        co_await task;
    } catch (...) {
        logUnhandledException(what, std::current_exception());
    }
}
} // namespace detail

// Lets a task nobody awaits run to its end. An exception escaping it is logged as
// "Unhandled exception in task <what>: <message>" (error level, category "Async") instead
// of being lost. `what` names the task in the log and is public.
template <typename T> void startTask(QCoro::Task<T>&& task, QString what) {
    detail::runToEnd(std::move(task), std::move(what));
}

} // namespace voxlet::platform
