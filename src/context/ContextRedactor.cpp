#include "context/ContextRedactor.h"

namespace voxlet {

using platform::RegularExpression;

const QString ContextRedactor::marker = QStringLiteral("[redacted]");

namespace {

// The value after a secret-like key or a password word: a quoted string on one line, or a run
// up to white space or punctuation that ends a value; never the marker itself.
const QString valuePart =
    QStringLiteral(R"((?!\[redacted\])(?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s,;&"'<>)\]}]+))");

const QString schemeRun = QStringLiteral(R"(\b[A-Za-z][A-Za-z0-9+.-]*)");

std::vector<ContextRedactor::Rule> makeRules() {
    using Rule = ContextRedactor::Rule;
    std::vector<Rule> rules;
    rules.reserve(15);
    // 1. A PEM private-key block, to its end line or the end of the text.
    rules.emplace_back(QStringLiteral(R"(-----BEGIN [A-Z0-9 ]*PRIVATE KEY[A-Z0-9 ]*-----[\s\S]*?)"
                                      R"((?:-----END [A-Z0-9 ]*PRIVATE KEY[A-Z0-9 ]*-----|\z))"),
                       QStringLiteral("[redacted]"));
    // 2-4. User information, query and fragment of a URL.
    rules.emplace_back(QStringLiteral(R"(\b([A-Za-z][A-Za-z0-9+.-]*://)[^\s/@?#]*@)"),
                       QStringLiteral("$1"), schemeRun);
    rules.emplace_back(QStringLiteral(R"(\b([A-Za-z][A-Za-z0-9+.-]*://[^\s?#]*)\?[^\s#)\]>"',;]*)"),
                       QStringLiteral("$1"), schemeRun, QStringLiteral(R"(://[^\s?#]*)"));
    rules.emplace_back(QStringLiteral(R"(\b([A-Za-z][A-Za-z0-9+.-]*://[^\s#]*)#[^\s)\]>"',;]*)"),
                       QStringLiteral("$1"), schemeRun, QStringLiteral(R"(://[^\s#]*)"));
    // 5-6. Authorization lines and bearer credentials.
    rules.emplace_back(QStringLiteral(R"((?i)\bauthorization\s*[:=]\s*[^\r\n]+)"),
                       QStringLiteral("Authorization: [redacted]"));
    rules.emplace_back(QStringLiteral(R"((?i)\bbearer\s+[A-Za-z0-9._~+/=-]{12,})"),
                       QStringLiteral("Bearer [redacted]"));
    // 7. A JSON Web Token.
    rules.emplace_back(
        QStringLiteral(R"(\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}(?:\.[A-Za-z0-9_-]*)?)"),
        QStringLiteral("[redacted]"), QStringLiteral(R"(\beyJ[A-Za-z0-9_-]*)"));
    // 8. Vendor keys by their published prefixes.
    rules.emplace_back(QStringLiteral(R"(\b(?:[spr]k-[A-Za-z0-9][A-Za-z0-9_-]{15,})"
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
                                      R"(|SG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}))"),
                       QStringLiteral("[redacted]"));
    // 9. The value of a secret-like key.
    rules.emplace_back(
        QStringLiteral(R"((?i)\b((?:[\w.-]*(?:secret|token|passw(?:or)?d|pwd|credential)"
                       R"(|api[_-]?key|access[_-]?key|private[_-]?key|auth[_-]?key)[\w.-]*)"
                       R"(|(?:[\w.-]*[_.-])?key))(["']?\s*[:=]\s*))") +
            valuePart,
        QStringLiteral("$1$2[redacted]"), QStringLiteral(R"(\b\w[\w.-]*)"));
    // 10. The value after a password word.
    rules.emplace_back(
        QStringLiteral(R"((?i)\b((?:passw(?:or)?d|pwd|pw|pin|otp|cvv|secret|token|api[ _-]?key))"
                       R"(\s*(?:[:=]|\bis\b)\s*))") +
            valuePart,
        QStringLiteral("$1[redacted]"));
    // 11-12. One-time codes, PINs and card security codes.
    rules.emplace_back(
        QStringLiteral(R"((?i)\b((?:otp|code|passcode)\b[^\d\n]{0,24})\d(?:[ -]?\d){5,})"),
        QStringLiteral("$1[redacted]"));
    rules.emplace_back(
        QStringLiteral(R"((?i)\b((?:pin|cvv2?|cvc2?)\b[^\d\n]{0,24})\d(?:[ -]?\d){2,})"),
        QStringLiteral("$1[redacted]"));
    // 13-15. Card numbers, IBANs, US social security numbers.
    rules.emplace_back(QStringLiteral(R"((?<!\d)(?:\d[ -]?){12,18}\d(?!\d))"),
                       QStringLiteral("[redacted]"));
    rules.emplace_back(
        QStringLiteral(R"(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?\b)"),
        QStringLiteral("[redacted]"));
    rules.emplace_back(QStringLiteral(R"(\b\d{3}[- ]\d{2}[- ]\d{4}\b)"),
                       QStringLiteral("[redacted]"));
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
                            const QString& runPattern, const std::optional<QString>& skipPattern)
    : m_regex(std::make_shared<RegularExpression>(pattern)),
      m_template(std::move(replacementTemplate)),
      m_run(std::make_shared<RegularExpression>(runPattern)),
      m_skip(skipPattern ? std::make_shared<RegularExpression>(*skipPattern) : nullptr) {}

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
