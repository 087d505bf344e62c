#pragma once

#include "backend/APIClient.h"
#include "dictation/DictationRecords.h"
#include "insertion/TextInsertionManager.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace voxlet {

namespace platform {
class Clock;
}

// The timings of the running dictations from key-up to their end, and their "[perf …]" lines
// in the API log. A step of a dictation whose trace is not open (it ended, or never reached
// key-up) is not recorded.
class DictationTrace {
public:
    explicit DictationTrace(std::shared_ptr<platform::Clock> clock);

    void begin(const QUuid& id, bool streaming, bool refinement, std::optional<double> keyDown,
               double keyUp);
    void transcription(const QUuid& id, const QString& source, qint64 ms, qint64 chars);
    void keyUpWaits(const QUuid& id, const DictationClientTimings& timings);
    void requestID(const QUuid& id, const std::optional<QString>& requestId);
    void normalization(const QUuid& id);
    // `ms` absent: the refinement failed.
    void refinement(const QUuid& id, std::optional<qint64> ms, bool fallback,
                    const QString& source);
    void insertion(const QUuid& id, qint64 ms, InsertionMethod method, qint64 chars);

    // The open trace; null once it is completed.
    const ProcessingTrace* find(const QUuid& id) const;

    // What completing a trace leaves: the record the backend gets for a lone realtime
    // dictation that ended well, or none.
    struct Completion {
        std::optional<DictationTelemetryRequest> telemetry;
    };
    // Closes the trace with its "completed" line; none when no trace was open.
    std::optional<Completion> complete(const QUuid& id, const QString& status,
                                       const QString& details,
                                       const VoiceConfidenceMetrics& metrics);

private:
    double uptime() const;
    ProcessingTrace* open(const QUuid& id);

    std::shared_ptr<platform::Clock> m_clock;
    DictationTraceBook<ProcessingTrace> m_book;
};

} // namespace voxlet
