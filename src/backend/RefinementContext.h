#pragma once

#include "backend/JsonCoding.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace voxlet {

// What surrounds the cursor, as a refinement request carries it.
struct RefinementContext {
    static constexpr qsizetype totalBudget = 2500; // UTF-16 units

    std::optional<QString> beforeCursor;
    std::optional<QString> windowTitle;
    std::optional<QString> fieldHint;
    std::optional<QString> site;
    std::optional<QString> replyTo;
    QStringList terms;

    // A new context within the total budget: each field cleaned, cut to its cap and charged
    // in a fixed order (title, site, field hint, text before the cursor, reply, terms).
    RefinementContext budgeted() const;

    bool hasText() const { return beforeCursor || windowTitle || fieldHint || site || replyTo; }

    // Keys "before_cursor", "window_title", "field_hint", "site", "reply_to", "terms": a text
    // only when present, the terms only when not empty.
    json::OrderedObject toJson() const;
    static RefinementContext fromJson(const QJsonObject& object);

    bool operator==(const RefinementContext&) const = default;
};

} // namespace voxlet
