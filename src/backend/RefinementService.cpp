#include "backend/RefinementService.h"

#include "app/Log.h"
#include "app/PersonalDictionary.h"
#include "app/Text.h"
#include "backend/ContextText.h"
#include "local/TextTrimming.h"

#include <QJsonDocument>

namespace voxlet {

namespace {

const platform::OsLogger& log() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("RefinementService"));
    return logger;
}

constexpr qsizetype maxExistingTextCharacters = 8000;

} // namespace

QByteArray RefinementRequest::toJson() const {
    json::OrderedObject object;
    object.add(QStringLiteral("text"), text);
    object.addIfPresent(QStringLiteral("model"), model);
    object.add(QStringLiteral("stream"), stream);
    object.addIfPresent(QStringLiteral("custom_prompt"), customPrompt);
    object.addIfPresent(QStringLiteral("tone"), tone);
    object.addIfPresent(QStringLiteral("existing_text"), existingText);
    object.add(QStringLiteral("smart_mode"), smartMode);
    object.addIfPresent(QStringLiteral("target_language"), targetLanguage);
    object.addIfPresent(QStringLiteral("app_name"), appName);
    object.addIfPresent(QStringLiteral("vocabulary"), vocabulary);
    if (context)
        object.add(QStringLiteral("context"), context->toJson());
    return object.toJson();
}

RefinementRequest RefinementRequest::fromJson(const QJsonObject& object) {
    RefinementRequest request;
    request.text = json::requireString(object, "text");
    request.model = json::optionalString(object, "model");
    request.stream = json::requireBool(object, "stream");
    request.customPrompt = json::optionalString(object, "custom_prompt");
    request.tone = json::optionalString(object, "tone");
    request.existingText = json::optionalString(object, "existing_text");
    request.smartMode = json::requireBool(object, "smart_mode");
    request.targetLanguage = json::optionalString(object, "target_language");
    request.appName = json::optionalString(object, "app_name");
    request.vocabulary = json::optionalStringList(object, "vocabulary");
    if (const std::optional<QJsonObject> context = json::optionalObject(object, "context"))
        request.context = RefinementContext::fromJson(*context);
    return request;
}

RefinementResponse RefinementResponse::fromJson(const QJsonObject& object) {
    RefinementResponse response;
    response.refinedText = json::requireString(object, "refined_text");
    const QJsonValue requestId = object.value(QLatin1String("request_id"));
    if (requestId.isString())
        response.requestId = requestId.toString();
    return response;
}

SmartRefinementResponse SmartRefinementResponse::parse(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonValue type = object.value(QLatin1String("type"));
        const QJsonValue result = object.value(QLatin1String("result"));
        const QJsonValue action = object.value(QLatin1String("action"));
        if (type.isString() && result.isString() &&
            (action.isUndefined() || action.isNull() || action.isString())) {
            SmartRefinementResponse parsed;
            parsed.type = type.toString();
            parsed.result = result.toString();
            if (action.isString())
                parsed.action = action.toString();
            return parsed;
        }
    }
    log().error("Failed to parse smart response as JSON, treating as plain text: {}", text);
    return {QStringLiteral("text"), std::nullopt, text};
}

RefinementService::RefinementService(APIClient& apiClient) : m_apiClient(apiClient) {}

std::optional<QString>
RefinementService::normalizedExistingText(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const std::optional<QString> trimmed = trimmedNonEmpty(*text);
    if (!trimmed)
        return std::nullopt;
    const qsizetype count = text::characterCount(*trimmed);
    if (count > maxExistingTextCharacters) {
        log().error("Existing text context too large ({}); dropping context",
                    platform::logPublic(qint64(count)));
        return std::nullopt;
    }
    return trimmed;
}

QCoro::Task<RefinementResponse> RefinementService::send(const RefinementRequest& body,
                                                        platform::CancellationToken token) {
    const std::optional<QUrl> url = m_apiClient.endpoint(QStringLiteral("v1/refine"));
    if (!url)
        throw APIError::invalidURL();
    platform::URLRequest request;
    request.url = *url;
    request.method = "POST";
    request.timeout = std::chrono::seconds(60);
    request.body = body.toJson();
    request.setHeader("Content-Type", "application/json");
    co_return co_await m_apiClient.sendAuthorized<RefinementResponse>(std::move(request), false,
                                                                      token);
}

QCoro::Task<RefinementResult>
RefinementService::refine(QString text, std::optional<QString> existingText,
                          std::optional<QString> outputLanguage, std::optional<QString> tone,
                          std::optional<QString> appName, std::optional<QStringList> vocabulary,
                          std::optional<RefinementContext> context,
                          platform::CancellationToken token) {
    platform::Clock& clock = *platform::Clock::system();
    const auto started = clock.monotonic();
    const std::optional<QString> existing = normalizedExistingText(existingText);
    log().info("Smart refinement - raw: '{}', existing: '{}'", text::truncateToCharacters(text, 50),
               existing ? text::truncateToCharacters(*existing, 30) : QStringLiteral("nil"));

    RefinementRequest request;
    request.text = text;
    request.tone = tone;
    request.existingText = existing;
    request.targetLanguage = outputLanguage;
    request.appName = sanitizeContextText(appName);
    const QStringList terms =
        PersonalDictionary::sanitizeKeyterms(vocabulary.value_or(QStringList()));
    if (!terms.isEmpty())
        request.vocabulary = terms;
    if (context) {
        const RefinementContext budgeted = context->budgeted();
        if (budgeted.hasText() || !budgeted.terms.isEmpty())
            request.context = budgeted;
    }

    std::optional<RefinementResponse> response;
    bool retried = false;
    const auto alive = m_lifetime.watch();
    std::optional<APIError> badGateway;
    try {
        response = co_await send(request, token);
    } catch (const APIError& error) {
        if (error.kind() != APIError::Kind::serverError || error.statusCode() != 502 ||
            (!request.existingText && !request.context))
            throw;
        badGateway = error;
    }
    if (badGateway) {
        if (!alive)
            throw *badGateway; // the service went while the first answer was on its way
        log().error("Smart refinement returned 502 with context; retrying without context");
        RefinementRequest bare = request;
        bare.existingText.reset();
        bare.context.reset();
        response = co_await send(bare, token);
        retried = true;
    }

    const SmartRefinementResponse parsed = SmartRefinementResponse::parse(response->refinedText);
    const qint64 durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - started).count();
    log().info("Smart response - type: {}, action: {}, duration_ms={}", parsed.type,
               parsed.action.value_or(QStringLiteral("none")), platform::logPublic(durationMs));
    co_return RefinementResult{parsed, response->requestId,
                               retried && request.existingText.has_value()};
}

} // namespace voxlet
