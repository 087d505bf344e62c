#pragma once

#include "backend/RefinementContext.h"
#include "insertion/FocusedTextContext.h"
#include "insertion/ReplacementTarget.h"
#include "platform/async/MainLoopTask.h"
#include "realtime/RealtimeRecords.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>

namespace voxlet {

// What a dictation starts from: the text in the focused field, the context around the cursor
// and where a spoken edit may be written back.
struct DictationInput {
    QString existingText;
    ExistingTextSource existingTextSource = ExistingTextSource::none;
    std::optional<RefinementContext> context;
    std::optional<ReplacementTarget> replacement;

    DictationInput() = default;
    DictationInput(const FocusedTextContext& focused, std::optional<RefinementContext> gathered);

    // Trimmed; none when empty or longer than 1200 characters.
    std::optional<QString> localExistingText() const;
    // The target, kept only when its text (apart from outer white space) is what the
    // refinement sees.
    std::optional<ReplacementTarget> cloudReplacementTarget() const;
    std::optional<ReplacementTarget> localReplacementTarget() const;

    bool operator==(const DictationInput&) const = default;
};

// The processing task of each running dictation.
struct DictationTaskBook {
    std::map<QUuid, platform::TaskHandle> tasks;

    // Removes and cancels; false when none was stored.
    bool cancel(const QUuid& id);
    // Removes without cancelling.
    void remove(const QUuid& id);
};

// The open per-dictation traces, and which of them overlapped another.
template <typename Trace> struct DictationTraceBook {
    struct Finished {
        Trace trace;
        bool overlapped = false;
    };

    std::map<QUuid, Trace> traces;
    QSet<QUuid> overlapped;

    // True when other traces were open.
    bool begin(const QUuid& id, Trace trace) {
        const bool othersOpen = !traces.empty();
        if (othersOpen) {
            overlapped.insert(id);
            for (const auto& [openId, _] : traces)
                overlapped.insert(openId);
        }
        traces.insert_or_assign(id, std::move(trace));
        return othersOpen;
    }

    std::optional<Finished> finish(const std::optional<QUuid>& id) {
        if (!id)
            return std::nullopt;
        auto it = traces.find(*id);
        if (it == traces.end())
            return std::nullopt;
        Finished finished{std::move(it->second), overlapped.remove(*id)};
        traces.erase(it);
        return finished;
    }
};

// The running voice-confidence figures of one recording.
struct VoiceConfidenceMetrics {
    qint64 sampleCount = 0;
    double cumulativeScore = 0.0;
    double minimumScore = 1.0;
    double maximumScore = 0.0;

    void add(double score);
    bool operator==(const VoiceConfidenceMetrics&) const = default;
};

// The refinement that the backend ran together with the realtime completion.
struct CombinedRefinement {
    std::optional<RealtimeCompleteRefineResult> refine;
    std::optional<QString> refineError;

    bool operator==(const CombinedRefinement&) const = default;
};

// The timings of one dictation from key-up to its end.
struct ProcessingTrace {
    QString id;
    QDateTime startedAt;
    bool streamingEnabled = false;
    bool refinementEnabled = false;
    std::optional<QDateTime> normalizationFinishedAt;
    std::optional<qint64> transcriptionDurationMs;
    std::optional<QString> transcriptionSource;
    std::optional<qint64> refinementDurationMs;
    std::optional<QString> refinementSource;
    bool usedRefinementFallback = false;
    std::optional<qint64> insertionDurationMs;
    std::optional<QString> insertionMethod;
    std::optional<double> keyDownUptime;
    double keyUpUptime = 0;
    std::optional<double> insertionFinishedUptime;
    QStringList requestIds;
    DictationClientTimings keyUpWaits;

    // The first 8 characters of the id's canonical form, upper case.
    static QString shortId(const QUuid& id);
};

} // namespace voxlet
