#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace voxlet::platform {

// A compiled pattern in ICU syntax (look-behind, lazy quantifiers, inline flags), matched over
// the UTF-16 units of a QString. Immutable after construction and safe to share between
// threads; every match runs on a matcher of its own. A pattern that does not compile is a
// programming error and ends the process with the pattern and ICU's message.
class RegularExpression {
public:
    explicit RegularExpression(const QString& pattern);
    ~RegularExpression();
    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    // One match: its span and the spans of its groups (absent for a group that took no part).
    struct Match {
        struct Span {
            qsizetype start = 0;
            qsizetype end = 0;
        };
        Span span;
        std::vector<std::optional<Span>> groups; // groups[0] is group 1

        QString captured(const QString& text, int group) const;
    };

    // Matches over one text, which must outlive the matcher.
    class Matcher {
    public:
        Matcher(const RegularExpression& expression, const QString& text);
        ~Matcher();
        Matcher(const Matcher&) = delete;
        Matcher& operator=(const Matcher&) = delete;

        // The leftmost match starting at or after `from`. Look-behind and word boundaries see
        // the text before `from`.
        std::optional<Match> find(qsizetype from);
        // The match that starts exactly at `at`, if any.
        std::optional<Match> lookingAt(qsizetype at);

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    const QString& pattern() const { return m_pattern; }

    // Every non-overlapping match left to right, each replaced by `replacement` in which "$n"
    // is group n (an absent group gives nothing) and "\$" a dollar sign.
    QString replaceAll(const QString& text, const QString& replacement) const;

private:
    friend class Matcher;
    struct Compiled;
    QString m_pattern;
    std::unique_ptr<Compiled> m_compiled;
};

// `replacement` with "$n" expanded from `match` over `text`.
QString expandReplacement(const QString& replacement, const QString& text,
                          const RegularExpression::Match& match);

} // namespace voxlet::platform
