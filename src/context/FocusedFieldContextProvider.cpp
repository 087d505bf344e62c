#include "context/FocusedFieldContextProvider.h"

#include "insertion/FocusedContextCapture.h"

namespace voxlet {

bool FocusedFieldContextProvider::isEnabled(const ContextTarget& target) const {
    return target.focusedField != nullptr;
}

QCoro::Task<std::optional<ContextFragment>>
FocusedFieldContextProvider::gather(ContextTarget target) const {
    // Touches only the target it owns after the await.
    if (!target.focusedField)
        co_return std::nullopt;
    const FocusedFieldSnapshot snapshot = co_await target.focusedField->task.get();
    if (!snapshot.textBeforeCursor && !snapshot.fieldHint)
        co_return std::nullopt;
    ContextFragment fragment;
    fragment.beforeCursor = snapshot.textBeforeCursor;
    fragment.fieldHint = snapshot.fieldHint;
    co_return fragment;
}

bool NearbyTextContextProvider::isEnabled(const ContextTarget& target) const {
    return target.windowContextEnabled && target.nearbyTextContextEnabled && target.windowText;
}

QCoro::Task<std::optional<ContextFragment>>
NearbyTextContextProvider::gather(ContextTarget target) const {
    if (!target.windowContextEnabled || !target.nearbyTextContextEnabled || !target.windowText)
        co_return std::nullopt;
    const WindowTextSnapshot snapshot = co_await target.windowText->task.get();
    if (snapshot.focusedIsSecure || snapshot.focusLooksLikeATerminal || !snapshot.nearbyText)
        co_return std::nullopt;
    ContextFragment fragment;
    fragment.replyTo = snapshot.nearbyText;
    co_return fragment;
}

} // namespace voxlet
