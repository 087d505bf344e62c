#include "insertion/ReplacementTarget.h"

#include "app/Text.h"

namespace voxlet {

QString name(ReplacementRefusal refusal) {
    switch (refusal) {
    case ReplacementRefusal::noTarget:
        return QStringLiteral("noTarget");
    case ReplacementRefusal::otherApp:
        return QStringLiteral("otherApp");
    case ReplacementRefusal::otherField:
        return QStringLiteral("otherField");
    case ReplacementRefusal::selectionChanged:
        return QStringLiteral("selectionChanged");
    case ReplacementRefusal::textChanged:
        return QStringLiteral("textChanged");
    case ReplacementRefusal::emptyResult:
        return QStringLiteral("emptyResult");
    }
    return {};
}

namespace {

// The scalar that starts at `index`, and its width in UTF-16 units.
std::pair<char32_t, qsizetype> scalarAt(const QString& text, qsizetype index) {
    const QChar unit = text.at(index);
    if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text.at(index + 1)), 2};
    return {unit.unicode(), 1};
}

// The scalar that ends just before `end`, and its width.
std::pair<char32_t, qsizetype> scalarBefore(const QString& text, qsizetype end) {
    const QChar unit = text.at(end - 1);
    if (unit.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate())
        return {QChar::surrogateToUcs4(text.at(end - 2), unit), 2};
    return {unit.unicode(), 1};
}

} // namespace

OuterWhitespace splitOuterWhitespace(const QString& text) {
    qsizetype start = 0;
    while (start < text.size()) {
        const auto [scalar, width] = scalarAt(text, start);
        if (!text::isWhiteSpace(scalar))
            break;
        start += width;
    }
    qsizetype end = text.size();
    while (end > start) {
        const auto [scalar, width] = scalarBefore(text, end);
        if (!text::isWhiteSpace(scalar))
            break;
        end -= width;
    }
    return {text.left(start), text.mid(start, end - start), text.mid(end)};
}

std::variant<QString, ReplacementRefusal>
ReplacementTarget::prepareReplacement(const QString& newText, const ReplacementTarget& target,
                                      const ReplacementProbes& probes) {
    if (target.source == ExistingTextSource::none)
        return ReplacementRefusal::noTarget;
    const QString trimmed = text::trimmedWhitespaceAndNewlines(newText);
    if (trimmed.isEmpty())
        return ReplacementRefusal::emptyResult;
    if (!target.processIdentifier)
        return ReplacementRefusal::otherApp;
    const std::optional<qint64> front = probes.frontmostProcessIdentifier();
    if (!front || *front != *target.processIdentifier)
        return ReplacementRefusal::otherApp;
    if (!probes.isFocusedElement())
        return ReplacementRefusal::otherField;
    if (target.source == ExistingTextSource::selection) {
        if (!target.range)
            return ReplacementRefusal::selectionChanged;
        const std::optional<FieldTextRange> range = probes.selectedRange();
        if (!range || *range != *target.range)
            return ReplacementRefusal::selectionChanged;
        const std::optional<QString> selected = probes.selectedText();
        if (!selected || !text::canonicallyEqual(*selected, target.rawText))
            return ReplacementRefusal::selectionChanged;
    } else {
        const std::optional<QString> value = probes.fieldValue();
        if (!value || !text::canonicallyEqual(*value, target.rawText))
            return ReplacementRefusal::textChanged;
    }
    const OuterWhitespace old = splitOuterWhitespace(target.rawText);
    return old.leading + trimmed + old.trailing;
}

} // namespace voxlet
