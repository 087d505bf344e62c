#pragma once

#include "platform/async/CancellationToken.h"

#include "backend/APIClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace voxlet {

// Minutes as floats. Used and limit are never below 0; the remaining minutes may be, once a
// dictation has run past the limit, and that never costs its caller the transcript.
struct UsageStats {
    float minutesUsedToday = 0;
    float minutesRemaining = 0;
    float limitMinutes = 0;

    static UsageStats fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const UsageStats&) const = default;
};

struct LatencyMetrics {
    std::optional<qint64> totalMs;
    std::optional<qint64> transcriptionMs;
    std::optional<qint64> quotaCheckMs;
    std::optional<qint64> loggingMs;
    std::optional<qint64> statsMs;

    static LatencyMetrics fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const LatencyMetrics&) const = default;
};

// The answer of "v1/transcribe" (also used by realtime streaming); "duration_seconds" is a
// finite number not below 0.
struct TranscriptionResponse {
    QString text;
    double durationSeconds = 0;
    UsageStats usage;
    std::optional<LatencyMetrics> latency;

    static TranscriptionResponse fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const TranscriptionResponse&) const = default;
};

// The body and the answer of the realtime cancel call.
struct CancelSessionRequest {
    QString sessionId;

    static CancelSessionRequest fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CancelSessionRequest&) const = default;
};

struct CancelSessionResponse {
    bool success = false;
    std::optional<QString> message;

    static CancelSessionResponse fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const CancelSessionResponse&) const = default;
};

// Uploads one recorded audio file to "v1/transcribe" as a multipart form.
class TranscriptionService {
public:
    explicit TranscriptionService(APIClient& apiClient);

    // "model" is sent whenever given; "language" only when not empty and not "auto";
    // "prompt" only when not empty. No retry here.
    QCoro::Task<TranscriptionResponse> transcribe(QByteArray audioData, QString filename,
                                                  QString contentType, std::optional<QString> model,
                                                  std::optional<QString> language,
                                                  std::optional<QString> prompt,
                                                  platform::CancellationToken token = {});

private:
    APIClient& m_apiClient;
};

} // namespace voxlet
