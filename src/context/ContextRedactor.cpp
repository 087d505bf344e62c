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
// - {joint}: what may join a key word to the name before it (_ . - a mark, a joiner);
// - {value}: the value after a key or password word: a quoted string on one line, or a run up
//   to white space or punctuation that ends a value; never the marker itself;
// - {line}: a value that may hold spaces: a quoted string, or the rest of the line;
// - {scheme}: a URL scheme, from the start of a word;
// - {command}: more arguments on the same command line: at most 24, taken lazily, none of
//   them holding a pipe, a semicolon or an ampersand;
// - {code}: four to eight digits, each after the first optionally after a space or hyphen.
QString pattern(const char* source) {
    QString text = QString::fromUtf8(source);
    text.replace(QLatin1String("{scheme}"), QLatin1String("{<}[A-Za-z][A-Za-z0-9+.-]*+"));
    text.replace(QLatin1String("{<}"), QLatin1String(R"((?<!{w}\p{M}{0,3}))"));
    text.replace(QLatin1String("{>}"), QLatin1String("(?!{w})"));
    text.replace(QLatin1String("{w}"), QLatin1String(R"([\w--[\p{M}\u200c\u200d]])"));
    text.replace(QLatin1String("{joint}"), QLatin1String(R"([_.\-\p{M}\u200c\u200d])"));
    text.replace(QLatin1String("{value}"),
                 QLatin1String(R"((?!\[redacted\])(?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s,;&"'<>)\]}]+))"));
    text.replace(QLatin1String("{line}"),
                 QLatin1String(R"((?!\[redacted\])(?:"[^"\r\n]*"|'[^'\r\n]*'|[^\r\n]+))"));
    text.replace(QLatin1String("{command}"), QLatin1String(R"((?:[ \t]++[^\s|;&]++){0,24}?)"));
    text.replace(QLatin1String("{code}"), QLatin1String(R"(\d(?:[ -]?\d){3,7})"));
    return text;
}

std::vector<ContextRedactor::Rule> makeRules() {
    using Rule = ContextRedactor::Rule;
    // Where a URL match can start: the runs of scheme characters; and what every URL holds.
    const QString schemeRun = pattern("{scheme}");
    const QString url = QStringLiteral("://");
    // Where a key-value match can start: the runs of key characters from the start of a word.
    const QString keyRun = pattern(R"({<}{w}[\w.-]*+)");
    // Rules 9 and 16 first look for the separator after the name, which most words lack;
    // they find their key word with a look-ahead and then take the name whole (possessive),
    // so that a name of many key words costs its length, not its length times their number.
    // Rule 1 does the same for its labels.
    std::vector<Rule> rules;
    rules.reserve(29);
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

    // Everyday shapes that those fifteen miss.
    // 16. A passphrase key (GPG_PASSPHRASE=...), whose value may hold spaces, to the line's
    //     end; or a key ending in pass (DB_PASS=..., smtp.pass: ...), or pass alone before an
    //     equals sign.
    rules.emplace_back(
        pattern(R"((?i){<}(?={w}[\w.-]*+["']?\s*+[:=]))"
                R"((?:((?=[\w.-]*?passphrase)[\w.-]*+)(["']?\s*+[:=][ \t]*+){line})"
                R"(|([\w.-]*+(?<={joint}pass)|pass(?=["']?\s*+=))(["']?\s*+[:=]\s*+){value}))"),
        QStringLiteral("$1$2$3$4[redacted]"), keyRun);
    // 17. A configuration line "pass: ..." (in lower case: test reports print "PASS: name").
    rules.emplace_back(
        pattern(R"((?m)^([ \t]*+(?:-[ \t]++)?["']?pass["']?[ \t]*+[:=][ \t]*+){value})"),
        QStringLiteral("$1[redacted]"));
    // 18. A command-line flag naming a secret, its value after a space (--password X). A long
    //     flag after it is the next flag (--with-token --host x), and a word of prose after it
    //     means the flag is being talked about (use the --token flag to ...).
    rules.emplace_back(pattern(R"((?i){<}(?<!-)(--[\w-]*+(?<=-(?:passw(?:or)?d|pwd|pass)"
                               R"(|passphrase|secret|token|credentials?|api-?key|access-?key)"
                               R"(|private-?key|auth-?key|secret-?key))[ \t]++))"
                               R"((?!--)(?!(?:and|or|to|is|are|was|the|a|an|as|if|with|for|from)"
                               R"(|in|on|of|it|you|your|flag|option|argument|parameter|value){>}))"
                               R"({value})"),
                       QStringLiteral("$1[redacted]"));
    // 19. The MySQL clients' password joined to -p (mysql -u root -pX); -P is the port.
    rules.emplace_back(pattern(R"({<}((?:mysql(?:dump|admin|import|show|check)?)"
                               R"(|mariadb(?:-dump|-admin)?){>}{command}[ \t]-p){value})"),
                       QStringLiteral("$1[redacted]"));
    // 20. docker login -p X.
    rules.emplace_back(
        pattern(R"({<}(docker[ \t]++login{>}{command}[ \t]-p(?:[ \t]++|=)?){value})"),
        QStringLiteral("$1[redacted]"));
    // 21. curl's user and password (-u user:pw; -U and --proxy-user for a proxy): the user
    //     stays.
    rules.emplace_back(pattern(R"({<}(curl{>}{command}[ \t](?:-[uU][ \t]*+)"
                               R"(|--(?:proxy-)?user(?:[ \t]++|=))["']?[^\s:"']*+:))"
                               R"((?!\[redacted\])[^\s"']+)"),
                       QStringLiteral("$1[redacted]"));
    // 22. A .netrc entry's password (machine host login user password secret).
    rules.emplace_back(pattern(R"((?<!\S)((?:machine\s++\S++|default)\s++login\s++\S++)"
                               R"(\s++password\s++){value})"),
                       QStringLiteral("$1[redacted]"));
    // 23. SQL that sets a password (ALTER USER ... PASSWORD '...', IDENTIFIED BY '...',
    //     SET PASSWORD ... = '...').
    rules.emplace_back(
        pattern(R"((?i){<}((?:(?:alter|create)\s++(?:user|role){>}(?:\s++[^\s;]++){0,16}?\s++)"
                R"((?:password|identified(?:\s++with\s++\S++)?\s++by){>}\s*+=?)"
                R"(|set\s++password{>}[^;=]{0,200}+=)\s*+)(?:'[^'\r\n]*'|"[^"\r\n]*"))"),
        QStringLiteral("$1[redacted]"));
    // 24. An Authorization header as a quoted key ("Authorization": "Basic ...").
    rules.emplace_back(pattern(R"((?i){<}(authorization["']\s*+[:=]\s*+){value})"),
                       QStringLiteral("$1[redacted]"));
    // 25. A one-time code before its sentence (482913 is your verification code, G-482913 is
    //     your Google verification code).
    rules.emplace_back(
        pattern(R"((?i){<}(?<!-)((?:[A-Z]-)?){code})"
                R"((?=\s++is\s++your{>}[^\d\n]{0,40}?{<}(?:code|otp|passcode|pin){>}))"),
        QStringLiteral("$1[redacted]"));
    // 26. A code to use or enter to sign in (Use 482913 to sign in).
    rules.emplace_back(pattern(R"((?i){<}((?:use|enter)\s++){code}{>})"
                               R"((?=\s++(?:to|for)\s++(?:sign(?:[ -]?in|ing\s++in))"
                               R"(|log(?:[ -]?in|ging\s++in)|verify|verification|confirm){>}))"),
                       QStringLiteral("$1[redacted]"));
    // 27. A one-time code on the line after its word (Your code:\n482913).
    rules.emplace_back(pattern(R"((?i){<}((?:otp|code|passcode){>}[^\d\n]{0,24}+)"
                               R"((?:\n[^\S\n]*+){1,2})\d(?:[ -]?\d){5,})"),
                       QStringLiteral("$1[redacted]"));
    // 28. User information that holds a raw at sign or slash (postgres://app:Winter@2024!x@db):
    //     up to the last at sign before the path, or, after "user:", up to the first of three
    //     at signs that a host and the end of the authority follow, across four single
    //     slashes at most. A port (host:8080/...) is no password.
    rules.emplace_back(
        pattern(R"(({scheme}://)(?:[^\s/?#]*@|[^\s/?#@:\[\]]*+:(?!\d*+(?:[/?#\s]|$)))"
                R"((?:[^\s@/]*+(?:/[^\s@/]++){0,4}@){1,3}?)"
                R"((?=(?:[A-Za-z0-9.-]++|\[[0-9A-Fa-f:.]++\])(?::\d++)?(?:[/?#\s)\]>"',;]|$))))"),
        QStringLiteral("$1"), schemeRun, std::nullopt, url);
    // 29. A password that the query or fragment rule cut short at a raw ? or #
    //     (postgres://app:Winter#2024@db leaves postgres://app:Winter): what follows the
    //     colon, unless it is a port.
    rules.emplace_back(pattern(R"(({scheme}://[^\s/?#@:\[\]]*+:)(?!\d*+(?:[\s)\]>"',;.!]|$)))"
                               R"((?!\[redacted\])[^\s/?#@]++(?![/?#@]))"),
                       QStringLiteral("$1[redacted]"), schemeRun, std::nullopt, url);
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
