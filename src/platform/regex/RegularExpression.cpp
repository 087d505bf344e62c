/*
 * Lets callers run ICU patterns over QString with plain offsets. The constructor compiles the
 * pattern once; a Matcher then binds it to one text, and both find and lookingAt leave the engine
 * positioned on a match that State::current turns into spans. Replacement loops over find, copying
 * the gaps and expanding the template for each match. Subject texts are aliased, so a matcher
 * points into the caller's string.
 */
#include "platform/regex/RegularExpression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>

namespace voxlet::platform {

namespace {

// Passing false tells ICU not to count on a terminating NUL, so only the given length bounds the
// text. The result is valid only while `text` is alive and unmodified.
icu::UnicodeString aliasOf(const QString& text) {
    // A read-only alias: no copy of the text.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

} // namespace

struct RegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

RegularExpression::RegularExpression(const QString& pattern)
    : m_pattern(pattern), m_compiled(std::make_unique<Compiled>()) {
    // ICU calls return at once when the incoming status is already a failure, so it has to start
    // at zero.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const icu::UnicodeString source = aliasOf(m_pattern);
    // With flags 0, options such as case-insensitive matching come only from inline flags in the
    // pattern.
    m_compiled->pattern.reset(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !m_compiled->pattern) {
        std::fprintf(stderr, "Invalid regular expression at offset %d (%s): %s\n",
                     parseError.offset, u_errorName(status), qPrintable(m_pattern));
        std::abort();
    }
}

// Defined here because unique_ptr needs the complete Compiled type to delete it.
RegularExpression::~RegularExpression() = default;

// A match holds offsets only, so `text` must be the string it was made on. A group that is out of
// range or took no part gives a null string.
QString RegularExpression::Match::captured(const QString& text, int group) const {
    if (group == 0)
        return text.mid(span.start, span.end - span.start);
    if (group < 1 || group > static_cast<int>(groups.size()) || !groups[group - 1])
        return {};
    const Span& g = *groups[group - 1];
    return text.mid(g.start, g.end - g.start);
}

struct RegularExpression::Matcher::State {
    // ICU's matcher refers to this object instead of copying it, so it has to live as long as the
    // matcher.
    icu::UnicodeString input;
    std::unique_ptr<icu::RegexMatcher> matcher;
    qsizetype length = 0;

    std::optional<Match> current() {
        UErrorCode status = U_ZERO_ERROR;
        Match match;
        match.span = {matcher->start64(status), matcher->end64(status)};
        const int32_t count = matcher->groupCount();
        match.groups.reserve(count);
        for (int32_t i = 1; i <= count; ++i) {
            const int64_t start = matcher->start64(i, status);
            const int64_t end = matcher->end64(i, status);
            // ICU reports -1 for a group that took no part. An empty group has start equal to end
            // and is kept.
            if (start < 0)
                match.groups.emplace_back(std::nullopt);
            else
                match.groups.emplace_back(Match::Span{start, end});
        }
        if (U_FAILURE(status))
            return std::nullopt;
        return match;
    }
};

RegularExpression::Matcher::Matcher(const RegularExpression& expression, const QString& text)
    : m_state(std::make_unique<State>()) {
    m_state->input = aliasOf(text);
    m_state->length = text.size();
    UErrorCode status = U_ZERO_ERROR;
    m_state->matcher.reset(expression.m_compiled->pattern->matcher(m_state->input, status));
    if (U_FAILURE(status) || !m_state->matcher) {
        std::fprintf(stderr, "Cannot create a matcher (%s)\n", u_errorName(status));
        std::abort();
    }
}

RegularExpression::Matcher::~Matcher() = default;

std::optional<RegularExpression::Match> RegularExpression::Matcher::find(qsizetype from) {
    // `from` equal to the length is allowed, so that an empty match at the very end can be found.
    if (from < 0 || from > m_state->length)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!m_state->matcher->find(from, status) || U_FAILURE(status))
        return std::nullopt;
    return m_state->current();
}

std::optional<RegularExpression::Match> RegularExpression::Matcher::lookingAt(qsizetype at) {
    if (at < 0 || at > m_state->length)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!m_state->matcher->lookingAt(at, status) || U_FAILURE(status))
        return std::nullopt;
    return m_state->current();
}

// Reads a single digit after the dollar sign: "$12" is group 1 followed by a literal 2. A dollar
// sign without a digit and a backslash before anything else are copied as they are.
QString expandReplacement(const QString& replacement, const QString& text,
                          const RegularExpression::Match& match) {
    QString out;
    out.reserve(replacement.size());
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        if (c == u'\\' && i + 1 < replacement.size() && replacement[i + 1] == u'$') {
            out += u'$';
            ++i;
        } else if (c == u'$' && i + 1 < replacement.size() && replacement[i + 1].isDigit()) {
            out += match.captured(text, replacement[i + 1].digitValue());
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Replacing "x*" by "-" in "axb" gives "-a--b-": an empty match before a, the x, then empty
// matches before b and at the end.
QString RegularExpression::replaceAll(const QString& text, const QString& replacement) const {
    Matcher matcher(*this, text);
    QString out;
    qsizetype cursor = 0;
    qsizetype from = 0;
    while (from <= text.size()) {
        const auto match = matcher.find(from);
        if (!match)
            break;
        out += QStringView(text).mid(cursor, match->span.start - cursor);
        out += expandReplacement(replacement, text, *match);
        cursor = match->span.end;
        // An empty match moves on by one unit, as ICU's own replace-all does.
        from = match->span.end > match->span.start ? match->span.end : match->span.end + 1;
        // The search skips this unit after an empty match, so it is copied here or it would be
        // missing from the result.
        if (match->span.end == match->span.start && match->span.end < text.size()) {
            out += text[match->span.end];
            cursor = match->span.end + 1;
        }
    }
    if (cursor == 0 && out.isEmpty())
        return text;
    out += QStringView(text).mid(cursor);
    return out;
}

} // namespace voxlet::platform
