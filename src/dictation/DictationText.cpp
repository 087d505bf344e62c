/*
 * Interprets transcripts and recorder figures through functions that keep no changing state. A
 * transcript can lose its closing stop keyword, be recognized as a noise marker, or be split into
 * words to decide what a blank refinement means. Most text work runs on whole Unicode scalars, so
 * trimming and comparing never split a surrogate pair. The numeric functions turn stored settings
 * and buffer metrics into bounded values.
 */
#include "dictation/DictationText.h"

#include "app/Text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace voxlet::dictation {

namespace {

// Covers the Unicode punctuation categories only; symbols such as "+" or "$" are not included.
bool isPunctuation(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

bool isWordScalar(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    // Marks count as word parts so that a combining accent stays with its letter instead of ending
    // the word.
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

bool isApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

char32_t lastScalar(const QString& s) {
    const QList<uint> scalars = s.toUcs4();
    // Zero stands for empty text; it is neither punctuation nor a word scalar.
    return scalars.isEmpty() ? 0 : scalars.last();
}

} // namespace

QString trimmingTrailingCharacters(const QString& text,
                                   const std::function<bool(char32_t)>& inSet) {
    QList<uint> scalars = text.toUcs4();
    while (!scalars.isEmpty() && inSet(scalars.last()))
        scalars.removeLast();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()),
                             scalars.size());
}

StopKeywordResult removeStopKeyword(const QString& text) {
    // Longest first; a stable sort keeps "stop" before "done".
    static const std::array<QString, 5> keywords = {
        QStringLiteral("stop recording"), QStringLiteral("end recording"),
        QStringLiteral("finish"), QStringLiteral("stop"), QStringLiteral("done")};
    static const QString trailing = QStringLiteral(",;:-\u2013\u2014");

    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    // Closing punctuation is ignored for the match, so "Send it. Stop." is compared as "Send it.
    // Stop".
    const QString body = trimmingTrailingCharacters(
        trimmed, [](char32_t c) { return isPunctuation(c) || text::isWhiteSpace(c); });
    for (const QString& keyword : keywords) {
        if (!body.endsWith(keyword, Qt::CaseInsensitive))
            continue;
        const QString before = body.left(body.size() - keyword.size());
        // The keyword must be a separate word: "nonstop" leaves "non" before it and is passed
        // over.
        if (!before.isEmpty() && !text::isWhiteSpace(lastScalar(before)))
            continue;
        const QString remains =
            trimmingTrailingCharacters(before, [](char32_t c) { return text::isWhiteSpace(c); });
        // In "please stop" the word before has no punctuation, so the keyword belongs to the
        // sentence and stays. An empty remainder passes, so a lone "Stop" gives found with empty
        // text.
        if (!remains.isEmpty() && !isPunctuation(lastScalar(remains)))
            continue;
        // Only pause marks and white space go: "Send it, stop" becomes "Send it", while "Send it.
        // Stop." keeps its full stop.
        const QString result = trimmingTrailingCharacters(remains, [](char32_t c) {
            return text::isWhiteSpace(c) || trailing.contains(QString::fromUcs4(&c, 1));
        });
        return {true, result};
    }
    // With no match the caller gets the original text back, untrimmed.
    return {false, text};
}

// Genuine double letters shrink too ("hello" gives "helo"), so the result suits comparison, not
// display.
QString collapsingRepeatedCharacters(const QString& word) {
    const QList<uint> scalars = word.toUcs4();
    QList<uint> kept;
    for (qsizetype i = 0; i < scalars.size(); ++i)
        if (i == 0 || scalars[i] != scalars[i - 1])
            kept.append(scalars[i]);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

QStringList transcriptWords(const QString& text) {
    QStringList words;
    QList<uint> current;
    auto flush = [&] {
        // Only outer apostrophes are removed: "'don't'" gives "don't", and a run of nothing but
        // apostrophes adds no word.
        while (!current.isEmpty() && isApostrophe(current.first()))
            current.removeFirst();
        while (!current.isEmpty() && isApostrophe(current.last()))
            current.removeLast();
        if (!current.isEmpty())
            words.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(current.constData()),
                                           current.size()));
        current.clear();
    };
    for (uint c : text.toLower().toUcs4()) {
        if (isWordScalar(c) || isApostrophe(c))
            current.append(c);
        else
            flush();
    }
    // The last word has no separator after it to trigger a flush, so it is stored here.
    flush();
    return words;
}

bool containsDiscardPhrase(const QStringList& words) {
    // Compared exactly with the output of transcriptWords(), so entries must be lower case with
    // one word per element.
    static const QList<QStringList> phrases = {
        {"scratch", "that"}, {"never", "mind"},  {"nevermind"},     {"start", "over"},
        {"no", "wait"},      {"forget", "it"},   {"forget", "that"}, {"delete", "that"},
        {"cancel", "that"},  {"ignore", "that"}, {"scrap", "that"}};
    for (const QStringList& phrase : phrases) {
        // The phrase may stand anywhere but its words must be adjacent and whole. The bound also
        // skips phrases longer than the transcript.
        for (qsizetype start = 0; start + phrase.size() <= words.size(); ++start)
            if (words.mid(start, phrase.size()) == phrase)
                return true;
    }
    return false;
}

BlankResultOutcome blankResultOutcome(const QString& result, const QString& type,
                                      const std::optional<QString>& rawTranscript) {
    using Kind = BlankResultOutcome::Kind;
    if (!text::trimmedWhitespaceAndNewlines(result).isEmpty())
        return {Kind::proceed, {}};
    // A blank command result never falls back to the transcript, which would otherwise insert the
    // spoken instruction as text.
    if (type == QLatin1String("command") || !rawTranscript)
        return {Kind::noSpeech, {}};
    const QStringList words = transcriptWords(*rawTranscript);
    if (containsDiscardPhrase(words))
        return {Kind::noSpeech, {}};
    // Words are collapsed before the lookup, so "ummm" matches "um". An entry with a doubled
    // letter could never match.
    static const QStringList fillers = {"um", "uh", "er", "erm", "ah", "hm"};
    const auto spoken = std::count_if(words.begin(), words.end(), [](const QString& word) {
        return !fillers.contains(collapsingRepeatedCharacters(word));
    });
    // At least two words besides fillers are needed: "um hello" counts one and is no speech, while
    // "um hello there" counts two and returns the whole transcript, filler included.
    if (spoken > 1)
        return {Kind::useTranscript, text::trimmedWhitespaceAndNewlines(*rawTranscript)};
    return {Kind::noSpeech, {}};
}

bool isNoiseMarker(const QString& text) {
    // The dot also matches line breaks, so a marker spread over several lines is recognized.
    static const QRegularExpression bracketed(QStringLiteral("^\\[.*\\]$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression parenthesized(QStringLiteral("^\\(.*\\)$"),
                                                  QRegularExpression::DotMatchesEverythingOption);
    const QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    return bracketed.match(trimmed).hasMatch() || parenthesized.match(trimmed).hasMatch();
}

RecorderSettings RecorderSettings::compute(qint64 storedAggressiveness, double storedThreshold) {
    RecorderSettings settings;
    // Clamped while still 64 bits wide, so a huge stored value cannot wrap when narrowed to int.
    // Level 2 gives gate 0.004, target 0.15 and maximum gain 5.
    settings.level = int(std::clamp<qint64>(storedAggressiveness, 0, 3));
    settings.gate = 0.001 + 0.0015 * settings.level;
    settings.target = 0.1 + 0.025 * settings.level;
    settings.maxGain = 3 + settings.level;
    double v = storedThreshold;
    // A stored value above 1 is taken as being on the 16-bit sample scale and brought to a
    // fraction first. So 500 comes out as 500 again and 0.02 as 655.34; the result stays between
    // 32.767 and 3276.7.
    if (v > 1.0)
        v /= 32767.0;
    settings.silenceThreshold = v <= 0.001 ? 32.767 : 32767.0 * std::min(v, 0.1);
    return settings;
}

double voiceConfidenceScore(const VoiceFilterMetrics& metrics, std::optional<qint64> filterLevel) {
    auto clamp = [](double x) { return x <= 0 ? 0.0 : (x > 1 ? 1.0 : x); };
    // Each reading is mapped to 0 to 1 before weighting: peak rises from 0.02 to 0.32, activity
    // from 0.05 to 0.5, gain from 2.5 to 5, and clipping is full at 1600 samples.
    const double peak = clamp((metrics.peakLevel - 0.02) / 0.3);
    const double activity = clamp((metrics.voiceActivity - 0.05) / 0.45);
    const double clipping = std::min(double(metrics.clippedSampleCount) / 1600.0, 1.0);
    const double gain = clamp((metrics.appliedGain - 2.5) / 2.5);
    // Peak 0.17 and activity 0.275 each map to 0.5; with no clipping and a gain of 2.5 the score
    // is 0.2 + 0.3 = 0.5, and filter level 2 lifts it to 0.54.
    double score = 0.4 * peak + 0.6 * activity - 0.35 * clipping - 0.2 * gain;
    if (filterLevel)
        score += 0.02 * double(std::clamp<qint64>(*filterLevel < 1 ? 0 : *filterLevel, 0, 3));
    // The penalties can push the sum below 0 and the level bonus can push it above 1, hence the
    // final clamp.
    return clamp(score);
}

qsizetype paceWordCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype count = 0;
    qsizetype start = 0;
    // The finder also stops around spaces and punctuation, so those pieces arrive too and are
    // skipped for lacking a letter or digit: "Hello, world 42!" counts 3. Empty text gives 0.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString piece = text.mid(start, end - start);
        const QList<uint> scalars = piece.toUcs4();
        if (std::any_of(scalars.begin(), scalars.end(), [](uint c) {
                const auto cat = QChar::category(char32_t(c));
                return QChar::isLetter(char32_t(c)) || cat == QChar::Number_DecimalDigit;
            }))
            ++count;
        start = end;
    }
    return count;
}

} // namespace voxlet::dictation
