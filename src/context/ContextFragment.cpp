#include "context/ContextFragment.h"

#include "app/Text.h"

namespace voxlet {

namespace {

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (!a || !b)
        return !a && !b;
    return text::canonicallyEqual(*a, *b);
}

} // namespace

bool ContextFragment::isEmpty() const {
    return !beforeCursor && !windowTitle && !fieldHint && !site && !replyTo && terms.isEmpty();
}

RefinementContext ContextFragment::toRefinementContext() const {
    RefinementContext context;
    context.beforeCursor = beforeCursor;
    context.windowTitle = windowTitle;
    context.fieldHint = fieldHint;
    context.site = site;
    context.replyTo = replyTo;
    context.terms = terms;
    return context;
}

ContextFragment ContextFragment::fromRefinementContext(const RefinementContext& context) {
    ContextFragment fragment;
    fragment.beforeCursor = context.beforeCursor;
    fragment.windowTitle = context.windowTitle;
    fragment.fieldHint = context.fieldHint;
    fragment.site = context.site;
    fragment.replyTo = context.replyTo;
    fragment.terms = context.terms;
    return fragment;
}

bool ContextFragment::operator==(const ContextFragment& other) const {
    if (!sameText(beforeCursor, other.beforeCursor) || !sameText(windowTitle, other.windowTitle) ||
        !sameText(fieldHint, other.fieldHint) || !sameText(site, other.site) ||
        !sameText(replyTo, other.replyTo) || terms.size() != other.terms.size())
        return false;
    for (qsizetype i = 0; i < terms.size(); ++i)
        if (!text::canonicallyEqual(terms[i], other.terms[i]))
            return false;
    return true;
}

} // namespace voxlet
