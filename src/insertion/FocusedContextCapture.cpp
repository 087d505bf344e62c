#include "insertion/FocusedContextCapture.h"

#include "platform/async/Background.h"

namespace voxlet {

namespace {

QCoro::Task<FocusedFieldSnapshot>
readInBackground(std::shared_ptr<AccessibilityTextInserter> inserter, bool terminalContextEnabled) {
    auto read = [inserter, terminalContextEnabled] {
        return inserter->readSnapshot(terminalContextEnabled);
    };
    FocusedFieldSnapshot snapshot = co_await platform::runInBackground(std::move(read));
    co_return snapshot;
}

} // namespace

std::shared_ptr<FocusedContextCapture>
FocusedContextCapture::start(std::shared_ptr<AccessibilityTextInserter> inserter,
                             bool terminalContextEnabled) {
    if (inserter->environment().isSandboxed() || !inserter->hasPermissions())
        return nullptr;
    platform::SharedResult<FocusedFieldSnapshot> task(
        readInBackground(std::move(inserter), terminalContextEnabled));
    return std::make_shared<FocusedContextCapture>(std::move(task), terminalContextEnabled);
}

QCoro::Task<FocusedTextContext>
FocusedContextCapture::resolveContext(std::shared_ptr<FocusedContextCapture> capture,
                                      std::shared_ptr<AccessibilityTextInserter> inserter) {
    if (inserter->environment().isSandboxed() || !inserter->hasPermissions())
        co_return FocusedTextContext::empty();
    std::optional<FocusedFieldSnapshot> snapshot;
    if (capture)
        snapshot = co_await capture->task.get();
    auto resolve = [inserter, snapshot] { return inserter->resolveSnapshot(snapshot); };
    FocusedTextContext context = co_await platform::runInBackground(std::move(resolve));
    co_return context;
}

} // namespace voxlet
