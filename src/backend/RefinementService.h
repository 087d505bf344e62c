#pragma once

#include "platform/async/CancellationToken.h"

#include "backend/APIClient.h"
#include "backend/RefinementContext.h"
#include "platform/async/Lifetime.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace voxlet {

// The body of "v1/refine", written in field order; absent fields are left out.
struct RefinementRequest {
    QString text;
    std::optional<QString> model;
    bool stream = false;
    std::optional<QString> customPrompt;
    std::optional<QString> tone;
    std::optional<QString> existingText;
    bool smartMode = true;
    std::optional<QString> targetLanguage;
    std::optional<QString> appName;
    std::optional<QStringList> vocabulary;
    std::optional<RefinementContext> context;

    QByteArray toJson() const;
    static RefinementRequest fromJson(const QJsonObject& object);
    bool operator==(const RefinementRequest&) const = default;
};

// The answer of "v1/refine"; a "request_id" that is not a string reads as absent.
struct RefinementResponse {
    QString refinedText;
    std::optional<QString> requestId;

    static RefinementResponse fromJson(const QJsonObject& object);
    bool operator==(const RefinementResponse&) const = default;
};

// The refined text read as a structured answer.
struct SmartRefinementResponse {
    QString type;
    std::optional<QString> action;
    QString result;

    // Never fails: text that is not such a JSON object becomes type "text" with the whole
    // text as the result.
    static SmartRefinementResponse parse(const QString& text);
    bool operator==(const SmartRefinementResponse&) const = default;
};

struct RefinementResult {
    SmartRefinementResponse response;
    std::optional<QString> requestId;
    // True when the answer came from the retry and the first request carried an existing text.
    bool existingTextDropped = false;

    bool operator==(const RefinementResult&) const = default;
};

// Sends a transcript to "v1/refine" for a structured answer, retrying once without the
// existing text and the context when the backend answers 502 (not when the service went
// meanwhile: then the 502 is its caller's answer).
class RefinementService {
public:
    explicit RefinementService(APIClient& apiClient);

    QCoro::Task<RefinementResult>
    refine(QString text, std::optional<QString> existingText, std::optional<QString> outputLanguage,
           std::optional<QString> tone, std::optional<QString> appName,
           std::optional<QStringList> vocabulary, std::optional<RefinementContext> context,
           platform::CancellationToken token = {});

    // Trimmed; none when blank or longer than 8000 characters.
    static std::optional<QString> normalizedExistingText(const std::optional<QString>& text);

private:
    QCoro::Task<RefinementResponse> send(const RefinementRequest& request,
                                         platform::CancellationToken token);

    APIClient& m_apiClient;
    platform::Lifetime m_lifetime;
};

} // namespace voxlet
