#pragma once

#include "insertion/AccessibilityTextInserter.h"
#include "platform/async/SharedResult.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace voxlet {

// The focused-field read of one dictation: started at key-down off the main thread, resolved
// into the field's existing text after key-up. Every await of `task` gets the same snapshot.
class FocusedContextCapture {
public:
    FocusedContextCapture(platform::SharedResult<FocusedFieldSnapshot> task,
                          bool terminalContextEnabled)
        : task(std::move(task)), terminalContextEnabled(terminalContextEnabled) {}

    platform::SharedResult<FocusedFieldSnapshot> task;
    bool terminalContextEnabled;

    // None in a sandboxed build or without accessibility trust or event-post access.
    static std::shared_ptr<FocusedContextCapture>
    start(std::shared_ptr<AccessibilityTextInserter> inserter, bool terminalContextEnabled);

    // The existing text after key-up: the key-down read when the field is unchanged, else a
    // fresh read. Never fails.
    static QCoro::Task<FocusedTextContext>
    resolveContext(std::shared_ptr<FocusedContextCapture> capture,
                   std::shared_ptr<AccessibilityTextInserter> inserter);
};

} // namespace voxlet
