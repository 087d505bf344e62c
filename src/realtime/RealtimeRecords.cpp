/*
 * Translates the realtime and telemetry records between C++ fields and JSON, one toJson and
 * fromJson pair per record. Writing goes through json::OrderedObject, so the order of the add
 * calls is the order of the keys. Reading goes through the json helpers, and the helper chosen for
 * a key decides whether it may be missing and which values pass. Nested records are delegated to
 * their own pair. Client timings are the exception to strict reading: they are decoded loosely and
 * narrowed separately by sanitized().
 */
#include "realtime/RealtimeRecords.h"

#include <QSet>

namespace voxlet {

namespace {

// Both ends are inclusive, and a value outside is dropped rather than clamped: 0 and 120000 are
// kept, -1 and 120001 become empty. An empty input stays empty.
std::optional<qint64> inRange(const std::optional<qint64>& value) {
    if (value && *value >= 0 && *value <= DictationClientTimings::maxTimingMs)
        return value;
    return std::nullopt;
}

// Built on the first call and shared afterwards. Lookups compare exactly, so a code in different
// letter case is unknown.
const QSet<QString>& insertionCodes() {
    static const QSet<QString> codes{QStringLiteral("accessibility"),
                                     QStringLiteral("clipboardPaste"),
                                     QStringLiteral("clipboardOnly")};
    return codes;
}

} // namespace

// Every field is optional, so a request with nothing set becomes an object without keys.
json::OrderedObject RealtimeStartRequest::toJson() const {
    json::OrderedObject object;
    object.addIfPresent(QStringLiteral("language"), language);
    object.addIfPresent(QStringLiteral("keyterms"), keyterms);
    object.addIfPresent(QStringLiteral("ui_language"), uiLanguage);
    object.addIfPresent(QStringLiteral("speech_providers"), speechProviders);
    return object;
}

// The key names are repeated here and in toJson, and the two must change together or a field is
// silently read as absent.
RealtimeStartRequest RealtimeStartRequest::fromJson(const QJsonObject& object) {
    RealtimeStartRequest request;
    request.language = json::optionalString(object, "language");
    request.keyterms = json::optionalStringList(object, "keyterms");
    request.uiLanguage = json::optionalString(object, "ui_language");
    request.speechProviders = json::optionalStringList(object, "speech_providers");
    return request;
}

json::OrderedObject RealtimeStartResponse::toJson() const {
    json::OrderedObject object;
    object.add(QStringLiteral("session_id"), sessionId);
    object.add(QStringLiteral("status"), status);
    object.add(QStringLiteral("provider"), provider);
    object.add(QStringLiteral("model"), model);
    // The explicit QJsonValue selects its qint64 constructor for the integer field.
    object.add(QStringLiteral("init_ms"), QJsonValue(initMs));
    object.add(QStringLiteral("expires_at"), expiresAt);
    return object;
}

RealtimeStartResponse RealtimeStartResponse::fromJson(const QJsonObject& object) {
    RealtimeStartResponse response;
    // Only the session id must be non-empty. The status, provider, model and expiry are required
    // but may be empty strings, and none is interpreted here; the expiry stays text.
    response.sessionId = json::requireNonEmptyString(object, "session_id");
    response.status = json::requireString(object, "status");
    response.provider = json::requireString(object, "provider");
    response.model = json::requireString(object, "model");
    response.initMs = json::requireNonNegativeInteger(object, "init_ms");
    response.expiresAt = json::requireString(object, "expires_at");
    return response;
}

json::OrderedObject RealtimeChunkResponse::toJson() const {
    json::OrderedObject object;
    object.add(QStringLiteral("session_id"), sessionId);
    object.add(QStringLiteral("received"), received);
    object.add(QStringLiteral("chunk_duration_ms"), QJsonValue(chunkDurationMs));
    object.add(QStringLiteral("chunks_sent"), QJsonValue(chunksSent));
    object.add(QStringLiteral("total_duration_ms"), QJsonValue(totalDurationMs));
    return object;
}

// A `received` of false decodes like true and raises no error here, so a caller that cares has to
// look at the field.
RealtimeChunkResponse RealtimeChunkResponse::fromJson(const QJsonObject& object) {
    RealtimeChunkResponse response;
    response.sessionId = json::requireNonEmptyString(object, "session_id");
    response.received = json::requireBool(object, "received");
    response.chunkDurationMs = json::requireNonNegativeInteger(object, "chunk_duration_ms");
    response.chunksSent = json::requireNonNegativeInteger(object, "chunks_sent");
    response.totalDurationMs = json::requireNonNegativeInteger(object, "total_duration_ms");
    return response;
}

json::OrderedObject RealtimeCompleteRefineRequest::toJson() const {
    json::OrderedObject object;
    // Written even when false, because the field is a plain bool and fromJson requires the key.
    object.add(QStringLiteral("smart_mode"), smartMode);
    object.addIfPresent(QStringLiteral("existing_text"), existingText);
    object.addIfPresent(QStringLiteral("tone"), tone);
    object.addIfPresent(QStringLiteral("target_language"), targetLanguage);
    object.addIfPresent(QStringLiteral("app_name"), appName);
    object.addIfPresent(QStringLiteral("vocabulary"), vocabulary);
    if (context)
        object.add(QStringLiteral("context"), context->toJson());
    return object;
}

RealtimeCompleteRefineRequest RealtimeCompleteRefineRequest::fromJson(const QJsonObject& object) {
    RealtimeCompleteRefineRequest request;
    request.smartMode = json::requireBool(object, "smart_mode");
    request.existingText = json::optionalString(object, "existing_text");
    request.tone = json::optionalString(object, "tone");
    request.targetLanguage = json::optionalString(object, "target_language");
    request.appName = json::optionalString(object, "app_name");
    request.vocabulary = json::optionalStringList(object, "vocabulary");
    // Without the key the field stays unset, which keeps "no context" distinct from a context
    // whose own fields are empty.
    if (const std::optional<QJsonObject> context = json::optionalObject(object, "context"))
        request.context = RefinementContext::fromJson(*context);
    return request;
}

json::OrderedObject RealtimeCompleteRequest::toJson() const {
    json::OrderedObject object;
    object.add(QStringLiteral("session_id"), sessionId);
    object.addIfPresent(QStringLiteral("final_audio_base64"), finalAudioBase64);
    // The whole refinement is nested under one key; when it is unset the key is left out, not
    // written as null.
    if (refine)
        object.add(QStringLiteral("refine"), refine->toJson());
    return object;
}

RealtimeCompleteRequest RealtimeCompleteRequest::fromJson(const QJsonObject& object) {
    RealtimeCompleteRequest request;
    // Unlike the response records, this accepts an empty session id: the key must be present and a
    // string, nothing more.
    request.sessionId = json::requireString(object, "session_id");
    request.finalAudioBase64 = json::optionalString(object, "final_audio_base64");
    if (const std::optional<QJsonObject> refine = json::optionalObject(object, "refine"))
        request.refine = RealtimeCompleteRefineRequest::fromJson(*refine);
    return request;
}

json::OrderedObject RealtimeCompleteRefineResult::toJson() const {
    json::OrderedObject object;
    object.add(QStringLiteral("refined_text"), refinedText);
    object.addIfPresent(QStringLiteral("model"), model);
    object.addIfPresent(QStringLiteral("provider"), provider);
    // The test is on presence, not on the value: a smart mode of false is still written, and so is
    // a duration of 0 below.
    if (smartMode)
        object.add(QStringLiteral("smart_mode"), *smartMode);
    object.addIfPresent(QStringLiteral("request_id"), requestId);
    if (durationMs)
        object.add(QStringLiteral("duration_ms"), *durationMs);
    return object;
}

// Only the refined text is required. An out-of-range duration fails the whole decode, so 120001
// loses the text as well, whereas sanitized() would merely drop such a timing.
RealtimeCompleteRefineResult RealtimeCompleteRefineResult::fromJson(const QJsonObject& object) {
    RealtimeCompleteRefineResult result;
    result.refinedText = json::requireString(object, "refined_text");
    result.model = json::optionalString(object, "model");
    result.provider = json::optionalString(object, "provider");
    result.smartMode = json::optionalBool(object, "smart_mode");
    result.requestId = json::optionalString(object, "request_id");
    // The server's own time within one completion call, which the client ends within a minute.
    result.durationMs = json::optionalDoubleInRange(object, "duration_ms", 0,
                                                    double(DictationClientTimings::maxTimingMs));
    return result;
}

json::OrderedObject RealtimeLatencyMetrics::toJson() const {
    json::OrderedObject object;
    object.addIfPresent(QStringLiteral("complete_ms"), completeMs);
    object.addIfPresent(QStringLiteral("total_ms"), totalMs);
    return object;
}

RealtimeLatencyMetrics RealtimeLatencyMetrics::fromJson(const QJsonObject& object) {
    // The braces fill the fields by position, in the order the struct declares them. Both have the
    // same type, so reordering the declarations would swap the two values without a compile error.
    return {json::optionalNonNegativeInteger(object, "complete_ms"),
            json::optionalNonNegativeInteger(object, "total_ms")};
}

json::OrderedObject RealtimeCompleteResponse::toJson() const {
    json::OrderedObject object;
    object.add(QStringLiteral("text"), text);
    object.add(QStringLiteral("session_id"), sessionId);
    object.add(QStringLiteral("duration_seconds"), durationSeconds);
    object.add(QStringLiteral("provider"), provider);
    object.add(QStringLiteral("model"), model);
    if (latency)
        object.add(QStringLiteral("latency"), latency->toJson());
    // The usage object is assembled field by field, so a field added to UsageStats is not written
    // until it is added here. The numbers are converted to double on the way out.
    if (usage) {
        json::OrderedObject stats;
        stats.add(QStringLiteral("minutes_used_today"), double(usage->minutesUsedToday));
        stats.add(QStringLiteral("minutes_remaining"), double(usage->minutesRemaining));
        stats.add(QStringLiteral("limit_minutes"), double(usage->limitMinutes));
        object.add(QStringLiteral("usage"), stats);
    }
    object.addIfPresent(QStringLiteral("request_id"), requestId);
    if (refine)
        object.add(QStringLiteral("refine"), refine->toJson());
    object.addIfPresent(QStringLiteral("refine_error"), refineError);
    return object;
}

RealtimeCompleteResponse RealtimeCompleteResponse::fromJson(const QJsonObject& object) {
    RealtimeCompleteResponse response;
    response.text = json::requireString(object, "text");
    response.sessionId = json::requireNonEmptyString(object, "session_id");
    // Seconds may be fractional, such as 2.5, unlike the millisecond counts of the chunk response,
    // which must be whole.
    response.durationSeconds = json::requireNonNegativeDouble(object, "duration_seconds");
    response.provider = json::requireString(object, "provider");
    response.model = json::requireString(object, "model");
    if (const std::optional<QJsonObject> latency = json::optionalObject(object, "latency"))
        response.latency = RealtimeLatencyMetrics::fromJson(*latency);
    if (const std::optional<QJsonObject> usage = json::optionalObject(object, "usage"))
        response.usage = UsageStats::fromJson(*usage);
    response.requestId = json::optionalString(object, "request_id");
    if (const std::optional<QJsonObject> refine = json::optionalObject(object, "refine"))
        response.refine = RealtimeCompleteRefineResult::fromJson(*refine);
    // Read independently of `refine`: an answer with both, or with neither, decodes without
    // complaint, so callers cannot infer one from the absence of the other.
    response.refineError = json::optionalString(object, "refine_error");
    return response;
}

// Starts from an empty record and copies over what passes, so a newly added field is lost until it
// gets a line here. For example, an input wait of 250, a completion of 130000 and an unknown
// insert method leave only the input wait; without that wait the result would be none.
std::optional<DictationClientTimings> DictationClientTimings::sanitized() const {
    DictationClientTimings clean;
    clean.inputWaitMs = inRange(inputWaitMs);
    clean.startWaitMs = inRange(startWaitMs);
    clean.drainWaitMs = inRange(drainWaitMs);
    clean.completeMs = inRange(completeMs);
    clean.insertMs = inRange(insertMs);
    if (insertMethod && insertionCodes().contains(*insertMethod))
        clean.insertMethod = insertMethod;
    // The defaulted comparison covers every field. A timing of 0 is a present value, so a record
    // holding just that is not empty.
    if (clean == DictationClientTimings{})
        return std::nullopt;
    return clean;
}

// Writes the values as they stand, with no range or code check; a caller that needs the limits
// applies sanitized() first.
json::OrderedObject DictationClientTimings::toJson() const {
    json::OrderedObject object;
    object.addIfPresent(QStringLiteral("input_wait_ms"), inputWaitMs);
    object.addIfPresent(QStringLiteral("start_wait_ms"), startWaitMs);
    object.addIfPresent(QStringLiteral("drain_wait_ms"), drainWaitMs);
    object.addIfPresent(QStringLiteral("complete_ms"), completeMs);
    object.addIfPresent(QStringLiteral("insert_ms"), insertMs);
    object.addIfPresent(QStringLiteral("insert_method"), insertMethod);
    return object;
}

// Goes through the JSON text, so the key names and the omission of absent fields come from toJson
// alone. QJsonObject sorts its keys, so the written order is not kept.
QJsonObject DictationClientTimings::toJsonObject() const {
    return json::parseObject(toJson().toJson());
}

// Takes any whole number, negative ones included, and any insert method string. A wrong type still
// fails the decode.
DictationClientTimings DictationClientTimings::fromJson(const QJsonObject& object) {
    DictationClientTimings timings;
    timings.inputWaitMs = json::optionalInteger(object, "input_wait_ms");
    timings.startWaitMs = json::optionalInteger(object, "start_wait_ms");
    timings.drainWaitMs = json::optionalInteger(object, "drain_wait_ms");
    timings.completeMs = json::optionalInteger(object, "complete_ms");
    timings.insertMs = json::optionalInteger(object, "insert_ms");
    timings.insertMethod = json::optionalString(object, "insert_method");
    return timings;
}

} // namespace voxlet
