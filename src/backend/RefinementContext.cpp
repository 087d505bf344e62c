#include "backend/RefinementContext.h"

#include "backend/ContextText.h"
#include "local/TextTrimming.h"

#include <QJsonArray>
#include <QSet>

namespace voxlet {

namespace {

using Sanitizer = std::optional<QString> (*)(const std::optional<QString>&);

// Charges one field against the budget; returns what it keeps.
std::optional<QString> take(const std::optional<QString>& field, Sanitizer sanitize, qsizetype cap,
                            bool keepTail, qsizetype& remaining) {
    const std::optional<QString> clean = sanitize(field);
    if (!clean || remaining < 1)
        return std::nullopt;
    const std::optional<QString> kept =
        trimmedNonEmpty(truncateToUTF16Length(*clean, cap, keepTail));
    if (!kept)
        return std::nullopt;
    remaining -= kept->size();
    return kept;
}

} // namespace

RefinementContext RefinementContext::budgeted() const {
    qsizetype remaining = totalBudget;
    RefinementContext result;
    result.windowTitle = take(windowTitle, sanitizeSingleLineContextText, 120, false, remaining);
    result.site = take(site, sanitizeSingleLineContextText, std::min<qsizetype>(remaining, 80),
                       false, remaining);
    result.fieldHint = take(fieldHint, sanitizeSingleLineContextText,
                            std::min<qsizetype>(remaining, 80), false, remaining);
    result.beforeCursor = take(beforeCursor, sanitizeMultilineContextText,
                               std::min<qsizetype>(remaining, 600), true, remaining);
    result.replyTo = take(replyTo, sanitizeMultilineContextText,
                          std::min<qsizetype>(remaining, 1500), true, remaining);

    QSet<QString> seen;
    for (const QString& term : terms) {
        if (result.terms.size() >= 60)
            break;
        const std::optional<QString> clean = sanitizeSingleLineContextText(term);
        if (!clean || clean->size() >= 49 || clean->size() > remaining)
            continue;
        const QString key = clean->toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.terms.append(*clean);
        remaining -= clean->size();
    }
    return result;
}

json::OrderedObject RefinementContext::toJson() const {
    json::OrderedObject object;
    object.addIfPresent(QStringLiteral("before_cursor"), beforeCursor);
    object.addIfPresent(QStringLiteral("window_title"), windowTitle);
    object.addIfPresent(QStringLiteral("field_hint"), fieldHint);
    object.addIfPresent(QStringLiteral("site"), site);
    object.addIfPresent(QStringLiteral("reply_to"), replyTo);
    if (!terms.isEmpty())
        object.add(QStringLiteral("terms"), QJsonArray::fromStringList(terms));
    return object;
}

RefinementContext RefinementContext::fromJson(const QJsonObject& object) {
    RefinementContext context;
    context.beforeCursor = json::optionalString(object, "before_cursor");
    context.windowTitle = json::optionalString(object, "window_title");
    context.fieldHint = json::optionalString(object, "field_hint");
    context.site = json::optionalString(object, "site");
    context.replyTo = json::optionalString(object, "reply_to");
    context.terms = json::optionalStringList(object, "terms").value_or(QStringList());
    return context;
}

} // namespace voxlet
