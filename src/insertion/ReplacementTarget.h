#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace voxlet {

// A text range of a field, in UTF-16 units from the start of its text.
struct FieldTextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const FieldTextRange&) const = default;
};

enum class ExistingTextSource { none, selection, wholeField };

enum class ReplacementRefusal {
    noTarget,
    otherApp,
    otherField,
    selectionChanged,
    textChanged,
    emptyResult
};

// The case name ("noTarget", ...).
QString name(ReplacementRefusal refusal);

// A text's leading white space, its core and its trailing white space (white space and line
// breaks, by Unicode scalar). Joined, the three give the text back.
struct OuterWhitespace {
    QString leading;
    QString core;
    QString trailing;
};
OuterWhitespace splitOuterWhitespace(const QString& text);

// The live field as the guard sees it, read through the probes the caller makes.
struct ReplacementProbes {
    std::function<std::optional<qint64>()> frontmostProcessIdentifier;
    std::function<bool()> isFocusedElement;
    std::function<std::optional<FieldTextRange>()> selectedRange;
    std::function<std::optional<QString>()> selectedText;
    std::function<std::optional<QString>()> fieldValue;
};

// What a spoken edit may replace: the selection or the whole field as read, with its app and
// element.
struct ReplacementTarget {
    ExistingTextSource source = ExistingTextSource::none;
    std::optional<qint64> processIdentifier;
    std::optional<platform::AXElement> element;
    QString rawText;
    std::optional<FieldTextRange> range;

    bool operator==(const ReplacementTarget&) const = default;

    // The text to write (the new text trimmed, inside the old text's outer white space), or
    // why not: checks the same app, field, selection and text through the probes. Writes
    // nothing.
    static std::variant<QString, ReplacementRefusal>
    prepareReplacement(const QString& newText, const ReplacementTarget& target,
                       const ReplacementProbes& probes);
};

} // namespace voxlet
