/*
 * Follows each dictation by its id from key-up to its end, writing a "[perf …]" log line for most
 * steps and one summary line at the close. begin() files a trace in the shared book, the step
 * methods look it up and fill in their fields, and complete() takes it out and reports it. A step
 * that finds no open trace does nothing, so callers need not check first. Dates from the clock
 * measure the total and normalisation times, while monotonic seconds measure the spans from the
 * keys to the insertion.
 */
#include "dictation/DictationTrace.h"

#include "app/Log.h"
#include "app/Text.h"
#include "dictation/DictationPipeline.h"
#include "platform/Clock.h"

namespace voxlet {

using dictation::roundHalfAway;
using dictation::yesNo;

DictationTrace::DictationTrace(std::shared_ptr<platform::Clock> clock)
    : m_clock(std::move(clock)) {}

// Turns the monotonic count, in nanoseconds, into seconds: 2500000000 gives 2.5. The key times
// handed to begin() must be on this same scale, because complete() subtracts them from a value
// taken here.
double DictationTrace::uptime() const {
    return double(m_clock->monotonic().count()) / 1e9;
}

// The pointer leads into the book's own entry, so use it within the call and do not keep it past
// complete(). A null id is turned away before the lookup.
ProcessingTrace* DictationTrace::open(const QUuid& id) {
    if (id.isNull())
        return nullptr;
    auto it = m_book.traces.find(id);
    return it == m_book.traces.end() ? nullptr : &it->second;
}

const ProcessingTrace* DictationTrace::find(const QUuid& id) const {
    auto it = m_book.traces.find(id);
    return it == m_book.traces.end() ? nullptr : &it->second;
}

void DictationTrace::begin(const QUuid& id, bool streaming, bool refinement,
                           std::optional<double> keyDown, double keyUp) {
    ProcessingTrace trace;
    trace.id = ProcessingTrace::shortId(id);
    trace.startedAt = m_clock->now();
    trace.streamingEnabled = streaming;
    trace.refinementEnabled = refinement;
    trace.keyDownUptime = keyDown;
    trace.keyUpUptime = keyUp;
    // Copied out first because the trace is moved into the book on the next line, and the log line
    // still needs the short id.
    const QString shortId = trace.id;
    const bool overlaps = m_book.begin(id, std::move(trace));
    logInfo(QStringLiteral("[perf %1] started | streaming=%2 refinement=%3 overlaps_other=%4")
                .arg(shortId, yesNo(streaming), yesNo(refinement), yesNo(overlaps)),
            Logger::api());
}

void DictationTrace::transcription(const QUuid& id, const QString& source, qint64 ms,
                                   qint64 chars) {
    auto* trace = open(id);
    if (!trace)
        return;
    trace->transcriptionDurationMs = ms;
    trace->transcriptionSource = source;
    logInfo(QStringLiteral("[perf %1] transcribe_done | source=%2 duration_ms=%3 chars=%4")
                .arg(trace->id, source)
                .arg(ms)
                .arg(chars),
            Logger::api());
}

void DictationTrace::keyUpWaits(const QUuid& id, const DictationClientTimings& timings) {
    if (auto* trace = open(id))
        trace->keyUpWaits = timings;
}

void DictationTrace::requestID(const QUuid& id, const std::optional<QString>& requestId) {
    // An absent or empty id is dropped, and one already listed is not added again. The list
    // therefore stays in order of first arrival, which matters because complete() sends only its
    // first entries.
    if (!requestId || requestId->isEmpty())
        return;
    if (auto* trace = open(id); trace && !trace->requestIds.contains(*requestId))
        trace->requestIds.append(*requestId);
}

void DictationTrace::normalization(const QUuid& id) {
    auto* trace = open(id);
    if (!trace)
        return;
    // Must be set before the log line, which dereferences it. The logged time runs from startedAt,
    // so it includes whatever happened between begin() and the normalisation, not just the
    // normalisation itself.
    trace->normalizationFinishedAt = m_clock->now();
    logInfo(QStringLiteral("[perf %1] normalize_done | elapsed_ms=%2")
                .arg(trace->id)
                .arg(trace->startedAt.msecsTo(*trace->normalizationFinishedAt)),
            Logger::api());
}

void DictationTrace::refinement(const QUuid& id, std::optional<qint64> ms, bool fallback,
                                const QString& source) {
    auto* trace = open(id);
    if (!trace)
        return;
    // An absent duration is stored as it is: it selects the error line below and later shows as
    // refine_ms=-1 in the summary.
    trace->refinementDurationMs = ms;
    trace->usedRefinementFallback = fallback;
    trace->refinementSource = source;
    if (ms)
        logInfo(QStringLiteral("[perf %1] refine_done | duration_ms=%2 fallback=%3 source=%4")
                    .arg(trace->id)
                    .arg(*ms)
                    .arg(yesNo(fallback), source),
                Logger::api());
    else
        logError(QStringLiteral("[perf %1] refine_failed | fallback=%2 source=%3")
                     .arg(trace->id, yesNo(fallback), source),
                 Logger::api());
}

void DictationTrace::insertion(const QUuid& id, qint64 ms, InsertionMethod method, qint64 chars) {
    // This moment is the end point of both key-to-insert spans in complete(). The `ms` argument is
    // a separate figure, the duration the caller measured, and is logged as insert_ms.
    const double now = uptime();
    auto* trace = open(id);
    if (!trace)
        return;
    trace->insertionFinishedUptime = now;
    trace->insertionDurationMs = ms;
    trace->insertionMethod = rawValue(method);
    logInfo(QStringLiteral("[perf %1] insert_done | duration_ms=%2 method=%3 chars=%4")
                .arg(trace->id)
                .arg(ms)
                .arg(rawValue(method))
                .arg(chars),
            Logger::textInsertion());
}

std::optional<DictationTrace::Completion>
DictationTrace::complete(const QUuid& id, const QString& status, const QString& details,
                         const VoiceConfidenceMetrics& metrics) {
    if (id.isNull())
        return std::nullopt;
    // Takes the trace out of the book, so a second call for the same id finds nothing and returns
    // none, without a second summary line.
    auto finished = m_book.finish(id);
    if (!finished)
        return std::nullopt;
    const ProcessingTrace& trace = finished->trace;
    const qint64 total = trace.startedAt.msecsTo(m_clock->now());
    // -1 stands for "not measured" in the log. A span stays at -1 when there was no insertion,
    // when the key time is absent, or when the key time lies after the insertion. With key-up at
    // 10.0 s and insertion at 11.2504 s, the difference of 1250.4 ms is logged as 1250.
    qint64 keyDownToInsert = -1, keyUpToInsert = -1;
    if (trace.insertionFinishedUptime) {
        if (trace.keyDownUptime && *trace.keyDownUptime <= *trace.insertionFinishedUptime)
            keyDownToInsert =
                roundHalfAway((*trace.insertionFinishedUptime - *trace.keyDownUptime) * 1000);
        if (trace.keyUpUptime <= *trace.insertionFinishedUptime)
            keyUpToInsert =
                roundHalfAway((*trace.insertionFinishedUptime - trace.keyUpUptime) * 1000);
    }
    const qint64 normalize = trace.normalizationFinishedAt
                                 ? trace.startedAt.msecsTo(*trace.normalizationFinishedAt)
                                 : -1;
    const QString none = QStringLiteral("none");
    QString avg = none, min = none, max = none;
    // Without samples the three values stay "none", which also keeps the division from running
    // with a zero count. A cumulative score of 2.7 over 3 samples is printed as 0.900.
    if (metrics.sampleCount >= 1) {
        avg = text::formatFixed(metrics.cumulativeScore / double(metrics.sampleCount), 3);
        min = text::formatFixed(metrics.minimumScore, 3);
        max = text::formatFixed(metrics.maximumScore, 3);
    }
    auto orMinus = [](const std::optional<qint64>& v) { return QString::number(v.value_or(-1)); };
    QString line = QStringLiteral("[perf %1] completed | status=%2").arg(trace.id, status);
    line += QStringLiteral(" overlapped=") + yesNo(finished->overlapped);
    line += QStringLiteral(" total_ms=") + QString::number(total);
    line += QStringLiteral(" key_down_to_insert_ms=") + QString::number(keyDownToInsert);
    line += QStringLiteral(" key_up_to_insert_ms=") + QString::number(keyUpToInsert);
    line += QStringLiteral(" normalize_elapsed_ms=") + QString::number(normalize);
    line += QStringLiteral(" transcribe_source=") + trace.transcriptionSource.value_or(none);
    line += QStringLiteral(" transcribe_ms=") + orMinus(trace.transcriptionDurationMs);
    line += QStringLiteral(" refine_ms=") + orMinus(trace.refinementDurationMs);
    line += QStringLiteral(" refine_source=") + trace.refinementSource.value_or(none);
    line += QStringLiteral(" refine_fallback=") + yesNo(trace.usedRefinementFallback);
    line += QStringLiteral(" insert_ms=") + orMinus(trace.insertionDurationMs);
    line += QStringLiteral(" insert_method=") + trace.insertionMethod.value_or(none);
    line += QStringLiteral(" confidence_samples=") + QString::number(metrics.sampleCount);
    line += QStringLiteral(" confidence_avg=") + avg;
    line += QStringLiteral(" confidence_min=") + min;
    line += QStringLiteral(" confidence_max=") + max;
    line += QStringLiteral(" details=") + details;
    logInfo(line, Logger::api());

    // From here on the trace is closed. An empty Completion tells the caller that there was a
    // trace but nothing to send, unlike the nullopt above, which means there was no trace.
    Completion completion;
    // A single failed condition withholds the record. The dictation must not have overlapped
    // another, must have ended in success on the "realtime-complete" source, and needs at least
    // one request id and an insertion no earlier than key-up. A span of 120000 ms still passes;
    // 120001 does not. These tests also guarantee that keyUpToInsert is a real span and not -1
    // below.
    if (finished->overlapped || status != QLatin1String("success") ||
        trace.transcriptionSource != QStringLiteral("realtime-complete") ||
        trace.requestIds.isEmpty() || !trace.insertionFinishedUptime ||
        trace.keyUpUptime > *trace.insertionFinishedUptime || keyUpToInsert > 120000)
        return completion;
    DictationTelemetryRequest record;
    // Sends at most four ids: with six collected, the last two are left out.
    record.requestIds = trace.requestIds.mid(0, 4);
    record.clientTotalMs = keyUpToInsert;
    // Works on a copy of the key-up waits and adds the insertion's figures from the trace. If
    // sanitized() yields nothing, the record still goes out, only without clientTimings.
    DictationClientTimings timings = trace.keyUpWaits;
    timings.insertMs = trace.insertionDurationMs;
    timings.insertMethod = trace.insertionMethod;
    if (auto clean = timings.sanitized())
        record.clientTimings = clean->toJsonObject();
    completion.telemetry = std::move(record);
    return completion;
}

} // namespace voxlet
