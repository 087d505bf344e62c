#pragma once

#include "audio/VoiceFilterProcessor.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace voxlet::dictation {

struct StopKeywordResult {
    bool found = false;
    QString text;
};

// Cuts a closing "stop", "done", "finish", "end recording" or "stop recording", only when
// nothing precedes it or the words before it end in punctuation.
StopKeywordResult removeStopKeyword(const QString& text);

// Drops trailing scalars of `set` from the end.
QString trimmingTrailingCharacters(const QString& text, const std::function<bool(char32_t)>& inSet);
// Removes every character equal to the one before it ("ummm" gives "um").
QString collapsingRepeatedCharacters(const QString& word);
// The lower-cased words of a transcript: runs of letters, marks, digits and apostrophes,
// trimmed of apostrophes.
QStringList transcriptWords(const QString& text);
bool containsDiscardPhrase(const QStringList& words);

struct BlankResultOutcome {
    enum class Kind { proceed, noSpeech, useTranscript };
    Kind kind = Kind::proceed;
    QString transcript; // useTranscript only
};
BlankResultOutcome blankResultOutcome(const QString& result, const QString& type,
                                      const std::optional<QString>& rawTranscript);

// Wholly in square brackets or wholly in parentheses, once trimmed.
bool isNoiseMarker(const QString& text);

// The recorder settings of one start.
struct RecorderSettings {
    int level = 0;
    double gate = 0;
    double target = 0;
    double maxGain = 0;
    double silenceThreshold = 0;

    static RecorderSettings compute(qint64 storedAggressiveness, double storedThreshold);
};

// The score of one buffer, 0 to 1; `filterLevel` is none when the voice filter is off.
double voiceConfidenceScore(const VoiceFilterMetrics& metrics, std::optional<qint64> filterLevel);

// Words with at least one letter or digit, by the platform's word boundaries.
qsizetype paceWordCount(const QString& text);

} // namespace voxlet::dictation
