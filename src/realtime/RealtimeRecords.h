#pragma once

#include "backend/JsonCoding.h"
#include "backend/RefinementContext.h"
#include "backend/TranscriptionService.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The records of the realtime transcription endpoints and of the dictation telemetry. Each
// writes its keys in the listed order, leaves an absent optional out, and reads a missing or
// null optional as absent; a required field that is missing, null or of the wrong type (an
// Int that is not a whole number included) fails the decode with DecodingError. So does what the
// caller cannot act on in an answer: an empty session id, a negative count, duration or latency,
// and a refinement time that is not finite or outside 0...maxTimingMs.
namespace voxlet {

// The body of "v1/realtime/start".
struct RealtimeStartRequest {
    std::optional<QString> language;
    std::optional<QStringList> keyterms;
    std::optional<QString> uiLanguage;
    std::optional<QStringList> speechProviders;

    json::OrderedObject toJson() const;
    static RealtimeStartRequest fromJson(const QJsonObject& object);
    bool operator==(const RealtimeStartRequest&) const = default;
};

// The handle of one realtime session.
struct RealtimeStartResponse {
    QString sessionId;
    QString status;
    QString provider;
    QString model;
    qint64 initMs = 0;
    QString expiresAt;

    json::OrderedObject toJson() const;
    static RealtimeStartResponse fromJson(const QJsonObject& object);
    bool operator==(const RealtimeStartResponse&) const = default;
};

struct RealtimeChunkResponse {
    QString sessionId;
    bool received = false;
    qint64 chunkDurationMs = 0;
    qint64 chunksSent = 0;
    qint64 totalDurationMs = 0;

    json::OrderedObject toJson() const;
    static RealtimeChunkResponse fromJson(const QJsonObject& object);
    bool operator==(const RealtimeChunkResponse&) const = default;
};

// The refinement asked for in the completion call.
struct RealtimeCompleteRefineRequest {
    bool smartMode = false;
    std::optional<QString> existingText;
    std::optional<QString> tone;
    std::optional<QString> targetLanguage;
    std::optional<QString> appName;
    std::optional<QStringList> vocabulary;
    std::optional<RefinementContext> context;

    json::OrderedObject toJson() const;
    static RealtimeCompleteRefineRequest fromJson(const QJsonObject& object);
    bool operator==(const RealtimeCompleteRefineRequest&) const = default;
};

struct RealtimeCompleteRequest {
    QString sessionId;
    // The audio not uploaded as a chunk, in base64.
    std::optional<QString> finalAudioBase64;
    std::optional<RealtimeCompleteRefineRequest> refine;

    json::OrderedObject toJson() const;
    static RealtimeCompleteRequest fromJson(const QJsonObject& object);
    bool operator==(const RealtimeCompleteRequest&) const = default;
};

struct RealtimeCompleteRefineResult {
    QString refinedText;
    std::optional<QString> model;
    std::optional<QString> provider;
    std::optional<bool> smartMode;
    std::optional<QString> requestId;
    std::optional<double> durationMs;

    json::OrderedObject toJson() const;
    static RealtimeCompleteRefineResult fromJson(const QJsonObject& object);
    bool operator==(const RealtimeCompleteRefineResult&) const = default;
};

// The server's timings of a completion, in milliseconds.
struct RealtimeLatencyMetrics {
    std::optional<qint64> completeMs;
    std::optional<qint64> totalMs;

    json::OrderedObject toJson() const;
    static RealtimeLatencyMetrics fromJson(const QJsonObject& object);
    bool operator==(const RealtimeLatencyMetrics&) const = default;
};

struct RealtimeCompleteResponse {
    QString text;
    QString sessionId;
    double durationSeconds = 0;
    QString provider;
    QString model;
    std::optional<RealtimeLatencyMetrics> latency;
    std::optional<UsageStats> usage;
    std::optional<QString> requestId;
    std::optional<RealtimeCompleteRefineResult> refine;
    std::optional<QString> refineError;

    json::OrderedObject toJson() const;
    static RealtimeCompleteResponse fromJson(const QJsonObject& object);
    bool operator==(const RealtimeCompleteResponse&) const = default;
};

// The client's own timings of one dictation, in milliseconds, and how its text was inserted.
struct DictationClientTimings {
    static constexpr qint64 maxTimingMs = 120000;

    std::optional<qint64> inputWaitMs;
    std::optional<qint64> startWaitMs;
    std::optional<qint64> drainWaitMs;
    std::optional<qint64> completeMs;
    std::optional<qint64> insertMs;
    std::optional<QString> insertMethod;

    // A copy keeping only timings in 0...120000 and a known insertion code ("accessibility",
    // "clipboardPaste", "clipboardOnly"); none when nothing is left.
    std::optional<DictationClientTimings> sanitized() const;

    json::OrderedObject toJson() const;
    // The same keys, for DictationTelemetryRequest::clientTimings.
    QJsonObject toJsonObject() const;
    static DictationClientTimings fromJson(const QJsonObject& object);
    bool operator==(const DictationClientTimings&) const = default;
};

} // namespace voxlet
