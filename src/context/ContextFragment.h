#pragma once

#include "backend/RefinementContext.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace voxlet {

// What context gathering found around the cursor, before the consent gate decides what of it
// may go to the cloud. Texts compare by canonical equality (composed and decomposed forms of
// one character are equal); absent equals only absent.
struct ContextFragment {
    std::optional<QString> beforeCursor;
    std::optional<QString> windowTitle;
    std::optional<QString> fieldHint;
    std::optional<QString> site;
    std::optional<QString> replyTo;
    QStringList terms;

    // No text and no terms.
    bool isEmpty() const;

    RefinementContext toRefinementContext() const;
    static ContextFragment fromRefinementContext(const RefinementContext& context);

    bool operator==(const ContextFragment& other) const;
};

} // namespace voxlet
