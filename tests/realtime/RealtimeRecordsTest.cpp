/*
 * Checks how the realtime records turn into JSON and back, and which answers they refuse. Encoding
 * is compared as exact text, and several records are decoded again from that text to show that
 * nothing gets lost. For decoding, small helpers build a valid answer and change a field in it,
 * and a broken one must throw DecodingError. The last test checks which client timings survive
 * sanitizing.
 */
#include "realtime/RealtimeRecords.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace voxlet;

namespace {

// Text that is not a JSON object gives an empty object, so a broken encoding shows up in the
// decoding or comparison that follows.
QJsonObject parse(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

// A complete, valid answer that the tests alter one field at a time.
QJsonObject startAnswer() {
    return {{"session_id", "s-1"}, {"status", "ready"}, {"provider", "soniox"},
            {"model", "rt-2"},     {"init_ms", 240},    {"expires_at", "2025-01-01T00:05:00Z"}};
}

// Has the required fields but no usage, latency or refine, so tests can add those as they need
// them.
QJsonObject completeAnswer() {
    return {{"text", "Hello there"},
            {"session_id", "s-1"},
            {"duration_seconds", 2.5},
            {"provider", "soniox"},
            {"model", "rt-2"}};
}

// Leaves the other fields at their defaults, so comparing with it also shows that nothing else was
// decoded.
RealtimeCompleteRefineResult refined(const QString& text) {
    RealtimeCompleteRefineResult result;
    result.refinedText = text;
    return result;
}

// Works on its own copy, so a shared base object stays as it was. An undefined value removes the
// key; any other value, null included, is put in and replaces what was there.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace

TEST(RealtimeRecords, EncodeOnlyWhatIsPresentInTheirKeyOrder) {
    // Compared as text because QJsonObject sorts its keys and would hide a wrong order.
    EXPECT_EQ(RealtimeStartRequest{}.toJson().toJson(), "{}");
    RealtimeStartRequest start{QStringLiteral("de"), QStringList{"Anna"}, QStringLiteral("en"),
                               QStringList{"soniox", "elevenlabs"}};
    EXPECT_EQ(
        start.toJson().toJson(),
        R"({"language":"de","keyterms":["Anna"],"ui_language":"en","speech_providers":["soniox","elevenlabs"]})");
    EXPECT_EQ(RealtimeStartRequest::fromJson(parse(start.toJson().toJson())), start);

    // A field without a value leaves out its key altogether instead of writing null.
    RealtimeCompleteRequest complete{QStringLiteral("s-1"), std::nullopt, std::nullopt};
    EXPECT_EQ(complete.toJson().toJson(), R"({"session_id":"s-1"})");

    RealtimeCompleteRefineRequest refine;
    refine.smartMode = true;
    refine.tone = QStringLiteral("casual");
    refine.vocabulary = QStringList{"Voxlet"};
    refine.context = RefinementContext{QStringLiteral("Dear"), {}, {}, {}, {}, {"Anna"}};
    // An empty string is still a value: the key is written with "", unlike the absent field above.
    complete.finalAudioBase64 = QString();
    complete.refine = refine;
    EXPECT_EQ(
        complete.toJson().toJson(),
        R"({"session_id":"s-1","final_audio_base64":"","refine":{"smart_mode":true,"tone":"casual","vocabulary":["Voxlet"],"context":{"before_cursor":"Dear","terms":["Anna"]}}})");
    EXPECT_EQ(RealtimeCompleteRequest::fromJson(parse(complete.toJson().toJson())), complete);

    DictationTelemetryRequest telemetry;
    // In contrast to the optional fields, the list and the total are written even when empty and
    // 0.
    EXPECT_EQ(telemetry.toJson(), R"({"request_ids":[],"client_total_ms":0})");
    DictationClientTimings timings;
    timings.startWaitMs = 12;
    timings.insertMethod = QStringLiteral("accessibility");
    telemetry.clientTimings = timings.toJsonObject();
    // Inside the timings, insert_method comes before start_wait_ms although it was set later;
    // timings that were not set do not appear.
    EXPECT_EQ(
        telemetry.toJson(),
        R"({"request_ids":[],"client_total_ms":0,"client_timings":{"insert_method":"accessibility","start_wait_ms":12}})");
}

TEST(RealtimeRecords, AnswersDecodeWithOptionalFieldsAbsentOrNull) {
    const RealtimeStartResponse start = RealtimeStartResponse::fromJson(startAnswer());
    EXPECT_EQ(start, (RealtimeStartResponse{"s-1", "ready", "soniox", "rt-2", 240,
                                            "2025-01-01T00:05:00Z"}));
    EXPECT_EQ(RealtimeStartResponse::fromJson(parse(start.toJson().toJson())), start);

    // Goes through both forms of absence: the key is missing in the first round and null in the
    // second.
    for (const QJsonValue& usage : {QJsonValue(QJsonValue::Undefined), QJsonValue()}) {
        const RealtimeCompleteResponse response =
            RealtimeCompleteResponse::fromJson(with(completeAnswer(), "usage", usage));
        EXPECT_FALSE(response.usage);
        EXPECT_FALSE(response.latency);
        EXPECT_FALSE(response.refine);
    }

    // Adds the three optional parts one inside the other, each call passing its copy to the next.
    const RealtimeCompleteResponse full = RealtimeCompleteResponse::fromJson(
        with(with(with(completeAnswer(), "usage",
                       QJsonObject{{"minutes_used_today", 1.5},
                                   {"minutes_remaining", 8.5},
                                   {"limit_minutes", 10}}),
                  "latency", QJsonObject{{"total_ms", 900}}),
             "refine", QJsonObject{{"refined_text", "Hello there."}}));
    // The limit was given as the integer 10 and must decode into the same floating-point field as
    // 8.5 does.
    EXPECT_EQ(full.usage, (UsageStats{1.5f, 8.5f, 10.0f}));
    // Only the total was sent, so the other timing stays without a value.
    EXPECT_EQ(full.latency, (RealtimeLatencyMetrics{std::nullopt, 900}));
    EXPECT_EQ(full.refine, refined(QStringLiteral("Hello there.")));
    EXPECT_EQ(RealtimeCompleteResponse::fromJson(parse(full.toJson().toJson())), full);

    const RealtimeChunkResponse chunk =
        RealtimeChunkResponse::fromJson({{"session_id", "s-1"},
                                         {"received", true},
                                         {"chunk_duration_ms", 500},
                                         {"chunks_sent", 3},
                                         {"total_duration_ms", 1500}});
    EXPECT_EQ(chunk, (RealtimeChunkResponse{"s-1", true, 500, 3, 1500}));
}

TEST(RealtimeRecords, AnswersThatTheCallerCannotActOnFailToDecode) {
    // The same values decode in the test above, so a throw below comes from the field that a row
    // changes.
    const QJsonObject chunk{{"session_id", "s-1"},
                            {"received", true},
                            {"chunk_duration_ms", 500},
                            {"chunks_sent", 3},
                            {"total_duration_ms", 1500}};
    const QJsonObject refineResult{{"refined_text", "Hi"}};
    // Each row names a bad answer and holds the call that decodes it. The calls run later, in the
    // loop, which keeps a throw inside EXPECT_THROW. The wrong types include near misses: "240" is
    // not read as a number, 1 is not read as true, and 1e19 lies above the largest signed 64-bit
    // integer, about 9.2e18.
    const struct {
        const char* name;
        std::function<void()> decode;
    } cases[] = {
        {"start without init_ms",
         [] { RealtimeStartResponse::fromJson(with(startAnswer(), "init_ms", {})); }},
        {"start with init_ms as text",
         [] { RealtimeStartResponse::fromJson(with(startAnswer(), "init_ms", "240")); }},
        {"start with a fractional init_ms",
         [] { RealtimeStartResponse::fromJson(with(startAnswer(), "init_ms", 2.5)); }},
        {"start with a null session id",
         [] { RealtimeStartResponse::fromJson(with(startAnswer(), "session_id", QJsonValue())); }},
        {"chunk with received as a number",
         [&] { RealtimeChunkResponse::fromJson(with(chunk, "received", 1)); }},
        {"chunk with an integer beyond 64 bits",
         [&] { RealtimeChunkResponse::fromJson(with(chunk, "chunks_sent", 1e19)); }},
        {"complete without text",
         [] { RealtimeCompleteResponse::fromJson(with(completeAnswer(), "text", {})); }},
        {"complete with usage of the wrong type",
         [] { RealtimeCompleteResponse::fromJson(with(completeAnswer(), "usage", "none")); }},
        {"complete with usage missing a field",
         [] {
             // Usage may be absent as a whole, but once present it needs its other fields too;
             // they are not filled in with 0.
             RealtimeCompleteResponse::fromJson(
                 with(completeAnswer(), "usage", QJsonObject{{"minutes_used_today", 1}}));
         }},
        {"complete with refine_error as a number",
         [] { RealtimeCompleteResponse::fromJson(with(completeAnswer(), "refine_error", 5)); }},
        {"refine result with smart_mode as text",
         [&] { RealtimeCompleteRefineResult::fromJson(with(refineResult, "smart_mode", "yes")); }},
        {"refine result with duration_ms as text",
         [&] { RealtimeCompleteRefineResult::fromJson(with(refineResult, "duration_ms", "5")); }},
        {"latency with a fractional total",
         [] {
             // Whole milliseconds are expected, so 1.5 is refused and not rounded.
             RealtimeLatencyMetrics::fromJson({{"total_ms", 1.5}});
         }},
        {"start with an empty session id",
         [] { RealtimeStartResponse::fromJson(with(startAnswer(), "session_id", "")); }},
        {"start with a negative init_ms",
         [] { RealtimeStartResponse::fromJson(with(startAnswer(), "init_ms", -1)); }},
        {"chunk with an empty session id",
         [&] { RealtimeChunkResponse::fromJson(with(chunk, "session_id", "")); }},
        {"chunk with a negative chunk duration",
         [&] { RealtimeChunkResponse::fromJson(with(chunk, "chunk_duration_ms", -500)); }},
        {"chunk with a negative total duration",
         [&] { RealtimeChunkResponse::fromJson(with(chunk, "total_duration_ms", -1)); }},
        {"chunk with a negative count",
         [&] { RealtimeChunkResponse::fromJson(with(chunk, "chunks_sent", -3)); }},
        {"complete with an empty session id",
         [] { RealtimeCompleteResponse::fromJson(with(completeAnswer(), "session_id", "")); }},
        {"complete with a negative duration",
         [] {
             // A duration of exactly 0 is accepted further down, so the border lies at 0.
             RealtimeCompleteResponse::fromJson(with(completeAnswer(), "duration_seconds", -0.5));
         }},
        {"complete with an infinite duration",
         [] {
             // JSON text cannot express infinity, so the value is put into the object directly.
             RealtimeCompleteResponse::fromJson(with(completeAnswer(), "duration_seconds",
                                                     std::numeric_limits<double>::infinity()));
         }},
        {"complete with a negative limit",
         [] {
             // The other two numbers are valid, which leaves the negative limit as the reason for
             // the throw.
             RealtimeCompleteResponse::fromJson(with(completeAnswer(), "usage",
                                                     QJsonObject{{"minutes_used_today", 1},
                                                                 {"minutes_remaining", 1},
                                                                 {"limit_minutes", -2}}));
         }},
        {"complete with negative minutes used",
         [] {
             // Used and remaining add up to the limit (-1 + 11 = 10), so the numbers agree with
             // each other and the sign alone must cause the refusal.
             RealtimeCompleteResponse::fromJson(with(completeAnswer(), "usage",
                                                     QJsonObject{{"minutes_used_today", -1},
                                                                 {"minutes_remaining", 11},
                                                                 {"limit_minutes", 10}}));
         }},
        {"refine result with a negative duration_ms",
         [&] { RealtimeCompleteRefineResult::fromJson(with(refineResult, "duration_ms", -1)); }},
        {"refine result with an absurd duration_ms",
         [&] { RealtimeCompleteRefineResult::fromJson(with(refineResult, "duration_ms", 1e300)); }},
        {"refine result with a duration_ms just past the bound",
         [&] {
             // Half a millisecond over the bound of 120000. Cutting the fraction off before the
             // comparison would let this pass.
             RealtimeCompleteRefineResult::fromJson(with(refineResult, "duration_ms", 120000.5));
         }},
        {"refine result with an infinite duration_ms",
         [&] {
             // Infinity passes a check for negative values, so the upper bound or a check for
             // finite numbers has to stop it.
             RealtimeCompleteRefineResult::fromJson(
                 with(refineResult, "duration_ms", std::numeric_limits<double>::infinity()));
         }},
        {"latency with a negative total",
         [] {
             RealtimeLatencyMetrics::fromJson({{"total_ms", -1}});
         }},
        {"latency with a negative completion time",
         [] {
             // This timing may be absent, as an answer with just a total shows, but a value that
             // is sent must still be in range.
             RealtimeLatencyMetrics::fromJson({{"complete_ms", -900}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The type matters: a call that throws something else, or nothing, fails its row.
        EXPECT_THROW(c.decode(), DecodingError);
    }
    // The unchanged base object decodes, so the refusals above are due to the changed fields.
    const RealtimeCompleteRefineResult only = RealtimeCompleteRefineResult::fromJson(refineResult);
    EXPECT_EQ(only, refined(QStringLiteral("Hi")));
    // The bounds themselves decode, and so does a count of minutes left below 0 (past the limit).
    for (const double ms : {0.0, 120000.0})
        EXPECT_EQ(RealtimeCompleteRefineResult::fromJson(with(refineResult, "duration_ms", ms))
                      .durationMs,
                  ms);
    // Zero is the lowest start time accepted; -1 was refused above.
    EXPECT_EQ(RealtimeStartResponse::fromJson(with(startAnswer(), "init_ms", 0)).initMs, 0);
    // Using 10.5 of 10 minutes leaves -0.5. The remaining minutes must therefore keep their sign,
    // while used minutes and the limit may not be negative. The duration of 0 is accepted here as
    // well.
    const RealtimeCompleteResponse over = RealtimeCompleteResponse::fromJson(with(
        with(completeAnswer(), "duration_seconds", 0), "usage",
        QJsonObject{
            {"minutes_used_today", 10.5}, {"minutes_remaining", -0.5}, {"limit_minutes", 10}}));
    EXPECT_EQ(over.usage, (UsageStats{10.5f, -0.5f, 10.0f}));
}

TEST(DictationClientTimings, SanitizedKeepsOnlyTimingsInRangeAndKnownMethods) {
    DictationClientTimings timings;
    // Both ends of the range, 0 and 120000, are kept, while 120001 and -1 are one step outside. A
    // bad timing loses its own value and leaves the others alone.
    timings.inputWaitMs = 0;
    timings.startWaitMs = 120000;
    timings.drainWaitMs = 120001;
    timings.completeMs = -1;
    timings.insertMethod = QStringLiteral("clipboardPaste");
    DictationClientTimings expected;
    expected.inputWaitMs = 0;
    expected.startWaitMs = 120000;
    expected.insertMethod = QStringLiteral("clipboardPaste");
    EXPECT_EQ(timings.sanitized(), expected);

    // An unknown method is dropped by itself. The two timings in range remain, so there is still a
    // result to look into.
    timings.insertMethod = QStringLiteral("Accessibility");
    EXPECT_FALSE(timings.sanitized()->insertMethod);

    // The timing of 500000 is out of range and goes, but a known method is enough by itself to
    // give a result.
    DictationClientTimings methodOnly;
    methodOnly.insertMs = 500000;
    methodOnly.insertMethod = QStringLiteral("clipboardOnly");
    DictationClientTimings methodAlone;
    methodAlone.insertMethod = QStringLiteral("clipboardOnly");
    EXPECT_EQ(methodOnly.sanitized(), methodAlone);

    // With both timings out of range and the method unknown, nothing is left, and the result is no
    // value at all instead of an empty record.
    DictationClientTimings nothing;
    nothing.inputWaitMs = -5;
    nothing.completeMs = 999999;
    nothing.insertMethod = QStringLiteral("typed");
    EXPECT_FALSE(nothing.sanitized());
}
