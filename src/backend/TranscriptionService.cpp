#include "backend/TranscriptionService.h"

#include "app/Log.h"
#include "app/Text.h"
#include "backend/JsonCoding.h"

namespace voxlet {

namespace {

const platform::OsLogger& log() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("TranscriptionService"));
    return logger;
}

void insertOptional(QJsonObject& object, const char* key, const std::optional<qint64>& value) {
    if (value)
        object.insert(QLatin1String(key), QJsonValue(*value));
}

} // namespace

UsageStats UsageStats::fromJson(const QJsonObject& object) {
    return {json::requireNonNegativeFloat(object, "minutes_used_today"),
            json::requireFloat(object, "minutes_remaining"),
            json::requireNonNegativeFloat(object, "limit_minutes")};
}

QJsonObject UsageStats::toJson() const {
    return {{QStringLiteral("minutes_used_today"), double(minutesUsedToday)},
            {QStringLiteral("minutes_remaining"), double(minutesRemaining)},
            {QStringLiteral("limit_minutes"), double(limitMinutes)}};
}

LatencyMetrics LatencyMetrics::fromJson(const QJsonObject& object) {
    return {json::optionalInteger(object, "total_ms"),
            json::optionalInteger(object, "transcription_ms"),
            json::optionalInteger(object, "quota_check_ms"),
            json::optionalInteger(object, "logging_ms"), json::optionalInteger(object, "stats_ms")};
}

QJsonObject LatencyMetrics::toJson() const {
    QJsonObject object;
    insertOptional(object, "total_ms", totalMs);
    insertOptional(object, "transcription_ms", transcriptionMs);
    insertOptional(object, "quota_check_ms", quotaCheckMs);
    insertOptional(object, "logging_ms", loggingMs);
    insertOptional(object, "stats_ms", statsMs);
    return object;
}

TranscriptionResponse TranscriptionResponse::fromJson(const QJsonObject& object) {
    TranscriptionResponse response;
    response.text = json::requireString(object, "text");
    response.durationSeconds = json::requireNonNegativeDouble(object, "duration_seconds");
    response.usage = UsageStats::fromJson(json::requireObject(object, "usage"));
    if (const std::optional<QJsonObject> latency = json::optionalObject(object, "latency"))
        response.latency = LatencyMetrics::fromJson(*latency);
    return response;
}

QJsonObject TranscriptionResponse::toJson() const {
    QJsonObject object{{QStringLiteral("text"), text},
                       {QStringLiteral("duration_seconds"), durationSeconds},
                       {QStringLiteral("usage"), usage.toJson()}};
    if (latency)
        object.insert(QStringLiteral("latency"), latency->toJson());
    return object;
}

CancelSessionRequest CancelSessionRequest::fromJson(const QJsonObject& object) {
    return {json::requireString(object, "session_id")};
}

QJsonObject CancelSessionRequest::toJson() const {
    return {{QStringLiteral("session_id"), sessionId}};
}

CancelSessionResponse CancelSessionResponse::fromJson(const QJsonObject& object) {
    return {json::requireBool(object, "success"), json::optionalString(object, "message")};
}

QJsonObject CancelSessionResponse::toJson() const {
    QJsonObject object{{QStringLiteral("success"), success}};
    if (message)
        object.insert(QStringLiteral("message"), *message);
    return object;
}

TranscriptionService::TranscriptionService(APIClient& apiClient) : m_apiClient(apiClient) {}

QCoro::Task<TranscriptionResponse>
TranscriptionService::transcribe(QByteArray audioData, QString filename, QString contentType,
                                 std::optional<QString> model, std::optional<QString> language,
                                 std::optional<QString> prompt, platform::CancellationToken token) {
    platform::Clock& clock = *platform::Clock::system();
    const auto started = clock.monotonic();
    log().info("Starting transcription | file={} | size={} bytes | language={}", filename,
               platform::logPublic(qint64(audioData.size())),
               platform::logPublic(language.value_or(QStringLiteral("auto"))));

    QMap<QString, QString> fields;
    if (model)
        fields.insert(QStringLiteral("model"), *model);
    if (language && !language->isEmpty() && *language != QLatin1String("auto"))
        fields.insert(QStringLiteral("language"), *language);
    if (prompt && !prompt->isEmpty())
        fields.insert(QStringLiteral("prompt"), *prompt);

    const std::optional<QUrl> url = m_apiClient.endpoint(QStringLiteral("v1/transcribe"));
    if (!url)
        throw APIError::invalidURL();
    platform::URLRequest request;
    request.url = *url;
    request.method = "POST";
    request.timeout = std::chrono::seconds(60);
    const QString boundary = APIClient::makeMultipartBoundary();
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    request.body = APIClient::multipartFormBody(
        boundary, audioData, filename, contentType,
        fields.isEmpty() ? std::nullopt : std::optional<QMap<QString, QString>>(fields));

    const TranscriptionResponse response =
        co_await m_apiClient.sendAuthorized<TranscriptionResponse>(std::move(request), false,
                                                                   token);
    const qint64 durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - started).count();
    const qint64 serverTotal =
        response.latency && response.latency->totalMs ? *response.latency->totalMs : -1;
    log().info(
        "Transcription successful | duration_ms={} server_total_ms={} chars={} preview={}...",
        platform::logPublic(durationMs), platform::logPublic(serverTotal),
        platform::logPublic(qint64(text::characterCount(response.text))),
        text::truncateToCharacters(response.text, 50));
    co_return response;
}

} // namespace voxlet
