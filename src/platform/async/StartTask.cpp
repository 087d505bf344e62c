/*
 * Provides the logger the async helpers share and reports exceptions that escape a task.
 */
#include "platform/async/StartTask.h"

#include "platform/BundleInfo.h"

namespace voxlet::platform::detail {

const OsLogger& asyncLog() {
    // Built on the first call, so the bundle identifier is read once and kept.
    static const OsLogger log(
        BundleInfo::main().identifier().value_or(QStringLiteral("dev.corvandi.Voxlet")),
        QStringLiteral("Async"));
    return log;
}

void logUnhandledException(const QString& what, std::exception_ptr error) {
    try {
        // Rethrowing is how the message is reached; `error` must not be null. The exception's own
        // text, unlike the task name, is passed without logPublic.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        asyncLog().error("Unhandled exception in task {}: {}", logPublic(what),
                         QString::fromUtf8(e.what()));
    } catch (...) {
        asyncLog().error("Unhandled exception in task {}: {}", logPublic(what),
                         logPublic("unknown exception"));
    }
}

} // namespace voxlet::platform::detail
