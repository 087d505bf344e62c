#pragma once

#include "context/ContextFragment.h"
#include "platform/regex/RegularExpression.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace voxlet {

// Replaces what looks like a secret (keys, tokens, credentials in URLs, one-time codes, card
// and account numbers) with the marker "[redacted]": fifteen ordered pattern rules, then further
// rules for everyday shapes (pass keys, command-line passwords, .netrc, SQL, quoted
// Authorization keys, codes before their words, raw characters in URL passwords), then a
// statistical pass over long opaque tokens. Every pattern runs in time linear in the text.
// Patterns compile once, on first use, and are shared read-only between threads.
class ContextRedactor {
public:
    static const QString marker;

    // One pattern rule and its replacement, in which "$1" and "$2" are the first two groups.
    class Rule {
    public:
        Rule(const QString& pattern, QString replacementTemplate);
        // A rule whose matches all begin in a run found by `runPattern` (from its first valid
        // start to the run's end): once the first start of a run fails, so does every later
        // start in it, and the search goes on after the run, or past what `skipPattern`
        // matches at the run's end. Every match holds `requiredText`, when it is given: a text
        // without it is not searched.
        Rule(const QString& pattern, QString replacementTemplate, const QString& runPattern,
             const std::optional<QString>& skipPattern = std::nullopt, QString requiredText = {});

        const platform::RegularExpression& regex() const { return *m_regex; }
        const QString& replacementTemplate() const { return m_template; }

        // Every non-overlapping match, left to right, replaced by the template: the result of
        // a plain find-all, in time linear in the text for the rules with runs.
        QString replaceAll(const QString& text) const;
        // The matches of that find-all, left to right.
        std::vector<platform::RegularExpression::Match> findAll(const QString& text) const;

    private:
        std::shared_ptr<const platform::RegularExpression> m_regex;
        QString m_template;
        std::shared_ptr<const platform::RegularExpression> m_run;
        std::shared_ptr<const platform::RegularExpression> m_skip;
        QString m_required;
    };

    // Every rule, in the order they apply: the fifteen core rules first.
    static const std::vector<Rule>& rules();
    static constexpr size_t coreRuleCount = 15;

    // Every rule in order, then the long-token pass.
    static QString redact(const QString& text);
    // Runs of 32 or more of [A-Za-z0-9+/_=-] that pass `looksLikeSecretToken`.
    static QString redactLongTokens(const QString& text);
    // Each present, non-empty text and term redacted; a term holding the marker is dropped.
    static ContextFragment redactFragment(const ContextFragment& fragment);
};

// Whether a long run of token characters reads as a secret rather than a name or a path.
bool looksLikeSecretToken(const QString& token);

} // namespace voxlet
