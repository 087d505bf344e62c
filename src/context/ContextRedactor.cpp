#include "context/ContextRedactor.h"

namespace voxlet {

using platform::RegularExpression;

const QString ContextRedactor::marker = QStringLiteral("[redacted]");

namespace {

// `source` with its named pieces replaced:
// - {w}: a word character: ICU's \w without the combining marks and the zero-width non-joiner
//   and joiner. ICU's \b counts those as part of a word, which hides the edge of a number or
//   key beside them; here they end a word;
// - {<}, before a word character: the start of a word (marks after a letter stay part of
//   it); {>}, after one: the end of a word;
// - {joint}: what may join the word key to the name before it (_ . - a mark, a joiner);
// - {value}: the value after a key or password word: a quoted string on one line, or a run up
//   to white space or punctuation that ends a value; never the marker itself;
// - {scheme}: a URL scheme, from the start of a word.
QString pattern(const char* source) {
    QString text = QString::fromUtf8(source);
    text.replace(QLatin1String("{scheme}"), QLatin1String("{<}[A-Za-z][A-Za-z0-9+.-]*+"));
    text.replace(QLatin1String("{<}"), QLatin1String(R"((?<!{w}\p{M}{0,3}))"));
    text.replace(QLatin1String("{>}"), QLatin1String("(?!{w})"));
    text.replace(QLatin1String("{w}"), QLatin1String(R"([\w--[\p{M}\u200c\u200d]])"));
    text.replace(QLatin1String("{joint}"), QLatin1String(R"([_.\-\p{M}\u200c\u200d])"));
    text.replace(QLatin1String("{value}"),
                 QLatin1String(R"((?!\[redacted\])(?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s,;&"'<>)\]}]+))"));
    return text;
}

std::vector<ContextRedactor::Rule> makeRules() {
    using Rule = ContextRedactor::Rule;
    // Where a URL match can start: the runs of scheme characters; and what every URL holds.
    const QString schemeRun = pattern("{scheme}");
    const QString url = QStringLiteral("://");
    // Where a key-value match can start: the runs of key characters from the start of a word.
    const QString keyRun = pattern(R"({<}{w}[\w.-]*+)");
    // Rule 9 first looks for the separator after the name, which most words lack; it
    // finds its key word with a look-ahead and then takes the name whole (possessive),
    // so that a name of many key words costs its length, not its length times their number.
    // Rule 1 does the same for its labels.
    std::vector<Rule> rules;
    rules.reserve(15);
    // 1. A PEM private-key block, to its end line or the end of the text.
    rules.emplace_back(pattern("-----BEGIN (?=[A-Z0-9 ]*?PRIVATE KEY)[A-Z0-9 ]*+-----[\\s\\S]*?"
                               "(?:-----END (?=[A-Z0-9 ]*?PRIVATE KEY)[A-Z0-9 ]*+-----|\\z)"),
                       QStringLiteral("[redacted]"));
    // 2-4. User information, query and fragment of a URL.
    rules.emplace_back(pattern(R"(({scheme}://)[^\s/@?#]*+@)"), QStringLiteral("$1"), schemeRun,
                       std::nullopt, url);
    rules.emplace_back(pattern(R"(({scheme}://[^\s?#]*+)\?[^\s#)\]>"',;]*)"), QStringLiteral("$1"),
                       schemeRun, QStringLiteral(R"(://[^\s?#]*)"), url);
    rules.emplace_back(pattern(R"(({scheme}://[^\s#]*+)#[^\s)\]>"',;]*)"), QStringLiteral("$1"),
                       schemeRun, QStringLiteral(R"(://[^\s#]*)"), url);
    // 5-6. Authorization lines and bearer credentials.
    rules.emplace_back(pattern(R"((?i){<}authorization\s*+[:=]\s*[^\r\n]+)"),
                       QStringLiteral("Authorization: [redacted]"));
    rules.emplace_back(pattern(R"((?i){<}bearer\s++[A-Za-z0-9._~+/=-]{12,})"),
                       QStringLiteral("Bearer [redacted]"));
    // 7. A JSON Web Token.
    rules.emplace_back(
        pattern(R"({<}eyJ[A-Za-z0-9_-]{5,}+\.[A-Za-z0-9_-]{5,}+(?:\.[A-Za-z0-9_-]*+)?)"),
        QStringLiteral("[redacted]"), pattern(R"({<}eyJ[A-Za-z0-9_-]*+)"));
    // 8. Vendor keys by their published prefixes.
    rules.emplace_back(pattern(R"({<}(?:[spr]k-[A-Za-z0-9][A-Za-z0-9_-]{15,})"
                               R"(|[sprw]k_(?:live|test)_[A-Za-z0-9]{10,})"
                               R"(|gh[pousr]_[A-Za-z0-9]{20,})"
                               R"(|github_pat_[A-Za-z0-9_]{20,})"
                               R"(|xox[abprso]-[A-Za-z0-9-]{10,})"
                               R"(|xapp-[A-Za-z0-9-]{10,})"
                               R"(|(?:AKIA|ASIA|AGPA|AIDA|AROA|ANPA)[A-Z0-9]{16})"
                               R"(|AIza[A-Za-z0-9_-]{35})"
                               R"(|glpat-[A-Za-z0-9_-]{20,})"
                               R"(|npm_[A-Za-z0-9]{30,})"
                               R"(|hf_[A-Za-z0-9]{30,})"
                               R"(|SG\.[A-Za-z0-9_-]{16,}+\.[A-Za-z0-9_-]{16,}))"),
                       QStringLiteral("[redacted]"));
    // 9. The value of a secret-like key: a name holding a secret word, or ending in key.
    rules.emplace_back(
        pattern(R"((?i){<}(?={w}[\w.-]*+["']?\s*+[:=]))"
                R"(((?=[\w.-]*?(?:secret|token|passw(?:or)?d|pwd|credential|api[_-]?key)"
                R"(|access[_-]?key|private[_-]?key|auth[_-]?key))[\w.-]*+)"
                R"(|[\w.-]*+(?<={joint}key)|key)(["']?\s*+[:=]\s*+){value})"),
        QStringLiteral("$1$2[redacted]"), keyRun);
    // 10. The value after a password word.
    rules.emplace_back(pattern(R"((?i){<}((?:passw(?:or)?d|pwd|pw|pin|otp|cvv|secret|token)"
                               R"(|api[ _-]?key)\s*+(?:[:=]|{<}is{>})\s*+){value})"),
                       QStringLiteral("$1[redacted]"));
    // 11-12. One-time codes, PINs and card security codes.
    rules.emplace_back(
        pattern(R"((?i){<}((?:otp|code|passcode){>}[^\d\n]{0,24})\d(?:[ -]?\d){5,})"),
        QStringLiteral("$1[redacted]"));
    rules.emplace_back(pattern(R"((?i){<}((?:pin|cvv2?|cvc2?){>}[^\d\n]{0,24})\d(?:[ -]?\d){2,})"),
                       QStringLiteral("$1[redacted]"));
    // 13-15. Card numbers, IBANs, US social security numbers.
    rules.emplace_back(pattern(R"((?<!\d)(?:\d[ -]?){12,18}\d(?!\d))"),
                       QStringLiteral("[redacted]"));
    rules.emplace_back(pattern(R"({<}[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?{>})"),
                       QStringLiteral("[redacted]"));
    rules.emplace_back(pattern(R"({<}\d{3}[- ]\d{2}[- ]\d{4}{>})"), QStringLiteral("[redacted]"));

    return rules;
}

const RegularExpression& longTokenPattern() {
    static const RegularExpression pattern(QStringLiteral("[A-Za-z0-9+/_=-]{32,}"));
    return pattern;
}

} // namespace

ContextRedactor::Rule::Rule(const QString& pattern, QString replacementTemplate)
    : m_regex(std::make_shared<RegularExpression>(pattern)),
      m_template(std::move(replacementTemplate)) {}

ContextRedactor::Rule::Rule(const QString& pattern, QString replacementTemplate,
                            const QString& runPattern, const std::optional<QString>& skipPattern,
                            QString requiredText)
    : m_regex(std::make_shared<RegularExpression>(pattern)),
      m_template(std::move(replacementTemplate)),
      m_run(std::make_shared<RegularExpression>(runPattern)),
      m_skip(skipPattern ? std::make_shared<RegularExpression>(*skipPattern) : nullptr),
      m_required(std::move(requiredText)) {}

std::vector<RegularExpression::Match> ContextRedactor::Rule::findAll(const QString& text) const {
    std::vector<RegularExpression::Match> matches;
    RegularExpression::Matcher matcher(*m_regex, text);
    if (!m_run) {
        qsizetype from = 0;
        while (from <= text.size()) {
            auto match = matcher.find(from);
            if (!match)
                break;
            from = match->span.end > match->span.start ? match->span.end : match->span.end + 1;
            matches.push_back(std::move(*match));
        }
        return matches;
    }
    if (!m_required.isEmpty() && !text.contains(m_required))
        return matches;
    RegularExpression::Matcher runs(*m_run, text);
    std::optional<RegularExpression::Matcher> skips;
    if (m_skip)
        skips.emplace(*m_skip, text);
    qsizetype from = 0;
    while (from < text.size()) {
        const auto run = runs.find(from);
        if (!run)
            break;
        const qsizetype start = run->span.start;
        if (auto match = matcher.lookingAt(start); match && match->span.end > start) {
            from = match->span.end;
            matches.push_back(std::move(*match));
            continue;
        }
        // Every later start in this run reaches the same end and fails the same way.
        from = std::max(run->span.end, start + 1);
        if (skips) {
            if (const auto skip = skips->lookingAt(from))
                from = std::max(from, skip->span.end);
        }
    }
    return matches;
}

QString ContextRedactor::Rule::replaceAll(const QString& text) const {
    if (!m_run)
        return m_regex->replaceAll(text, m_template);
    const auto matches = findAll(text);
    if (matches.empty())
        return text;
    QString out;
    qsizetype cursor = 0;
    for (const auto& match : matches) {
        out += QStringView(text).mid(cursor, match.span.start - cursor);
        out += platform::expandReplacement(m_template, text, match);
        cursor = match.span.end;
    }
    out += QStringView(text).mid(cursor);
    return out;
}

const std::vector<ContextRedactor::Rule>& ContextRedactor::rules() {
    static const std::vector<Rule> list = makeRules();
    return list;
}

QString ContextRedactor::redact(const QString& text) {
    QString result = text;
    for (const Rule& rule : rules())
        result = rule.replaceAll(result);
    return redactLongTokens(result);
}

QString ContextRedactor::redactLongTokens(const QString& text) {
    RegularExpression::Matcher matcher(longTokenPattern(), text);
    QString out;
    qsizetype cursor = 0;
    qsizetype from = 0;
    bool replaced = false;
    while (from < text.size()) {
        const auto match = matcher.find(from);
        if (!match)
            break;
        from = match->span.end;
        const QString token = text.mid(match->span.start, match->span.end - match->span.start);
        if (!looksLikeSecretToken(token))
            continue;
        out += QStringView(text).mid(cursor, match->span.start - cursor);
        out += marker;
        cursor = match->span.end;
        replaced = true;
    }
    if (!replaced)
        return text;
    out += QStringView(text).mid(cursor);
    return out;
}

bool looksLikeSecretToken(const QString& token) {
    int digits = 0;
    int lower = 0;
    int upper = 0;
    qsizetype scalars = 0;
    for (const char32_t c : token.toUcs4()) {
        ++scalars;
        if (c >= U'0' && c <= U'9')
            ++digits;
        else if (c >= U'a' && c <= U'z')
            ++lower;
        else if (c >= U'A' && c <= U'Z')
            ++upper;
    }
    if (digits == 0)
        return false;
    if (token.endsWith(u'='))
        return true;
    if (token.contains(u'+'))
        return true;
    int words = 0;
    qsizetype pieceLength = 0;
    bool pieceAllLetters = true;
    const auto endPiece = [&] {
        if (pieceLength >= 3 && pieceAllLetters)
            ++words;
        pieceLength = 0;
        pieceAllLetters = true;
    };
    for (const char32_t c : token.toUcs4()) {
        if (c == U'-' || c == U'_' || c == U'/') {
            endPiece();
            continue;
        }
        ++pieceLength;
        if (!QChar::isLetter(c))
            pieceAllLetters = false;
    }
    endPiece();
    if (words > 2)
        return false;
    if (lower > 0 && upper > 0)
        return true;
    if (digits < 3)
        return false;
    return 12 * digits >= scalars;
}

ContextFragment ContextRedactor::redactFragment(const ContextFragment& fragment) {
    const auto redactField = [](const std::optional<QString>& field) -> std::optional<QString> {
        if (!field || field->isEmpty())
            return field;
        return redact(*field);
    };
    ContextFragment result;
    result.beforeCursor = redactField(fragment.beforeCursor);
    result.windowTitle = redactField(fragment.windowTitle);
    result.fieldHint = redactField(fragment.fieldHint);
    result.site = redactField(fragment.site);
    result.replyTo = redactField(fragment.replyTo);
    for (const QString& term : fragment.terms) {
        const QString redacted = term.isEmpty() ? term : redact(term);
        if (!redacted.contains(marker))
            result.terms.append(redacted);
    }
    return result;
}

} // namespace voxlet
