#pragma once

#include "insertion/ReplacementTarget.h"

#include <QString>

#include <optional>

namespace voxlet {

// The focused field's existing text after key-up: the selection, or else the whole field.
struct FocusedTextContext {
    std::optional<QString> existingText; // trimmed, at most 8000 characters
    ExistingTextSource source = ExistingTextSource::none;
    bool snapshotWasReused = false;
    std::optional<ReplacementTarget> replacement;

    bool operator==(const FocusedTextContext&) const = default;

    static const FocusedTextContext& empty();
};

// The key-down read of the focused field.
struct FocusedFieldSnapshot {
    std::optional<platform::AXElement> element;
    std::optional<FieldTextRange> selectedRange;
    std::optional<qint64> characterCount;
    FocusedTextContext context;
    std::optional<QString> textBeforeCursor; // cleaned and redacted
    std::optional<QString> fieldHint;

    bool operator==(const FocusedFieldSnapshot&) const = default;

    static const FocusedFieldSnapshot& empty();
};

} // namespace voxlet
