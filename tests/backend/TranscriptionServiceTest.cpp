/*
 * Checks what TranscriptionService uploads to POST /v1/transcribe and how it reads the reply,
 * using a scripted server. The multipart body is taken apart by parts() so that tests can compare
 * form fields by name. Replies start from transcript(), and the failure cases alter one figure of
 * it at a time. Further tests cover the JSON records on their own, the privacy marks on log
 * arguments, and a service destroyed while its request is still running.
 */
#include "backend/TranscriptionService.h"
#include "BackendTestSupport.h"

#include <QJsonDocument>

using namespace voxlet;
using namespace voxlet::test;

namespace {

// The minutes left are a JSON value, not a double, so a test can also pass text or a negative
// number.
QJsonObject transcript(const QJsonValue& remaining = 9.5) {
    return {{"text", "Hello world"},
            {"duration_seconds", 1.5},
            {"usage", QJsonObject{{"minutes_used_today", 0.5},
                                  {"minutes_remaining", remaining},
                                  {"limit_minutes", 10}}},
            {"latency", QJsonObject{{"transcription_ms", 120}}}};
}

// The form's parts by name, split with the boundary from the header.
QMap<QByteArray, QByteArray> parts(const RecordedRequest& request) {
    const QByteArray type = request.header("content-type");
    // 9 is the length of "boundary=", so the rest of the header is the boundary itself.
    const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    EXPECT_TRUE(type.startsWith("multipart/form-data; boundary=Boundary-"));
    EXPECT_TRUE(request.body.startsWith("--" + boundary + "\r\n"));
    EXPECT_TRUE(request.body.endsWith("\r\n--" + boundary + "--\r\n"));
    QMap<QByteArray, QByteArray> result;
    // Cuts off the closing delimiter: 4 bytes before the boundary (line break and two dashes) and
    // 4 after it (two dashes and line break), hence 8. The last part then ends exactly where the
    // body ends.
    const QByteArray body = request.body.chopped(boundary.size() + 8);
    qsizetype at = 0;
    const QByteArray marker = "--" + boundary + "\r\n";
    while ((at = body.indexOf(marker, at)) >= 0) {
        const qsizetype start = at + marker.size();
        const qsizetype next = body.indexOf("\r\n" + marker, start);
        // Without a further marker this is the last part, and a length of -1 takes everything up
        // to the end.
        const QByteArray part = body.mid(start, next < 0 ? -1 : next - start);
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        const QByteArray head = part.left(headEnd);
        // 6 is the length of name=" with its quote. The first match counts, so a part's name has
        // to stand before its filename, which contains the same text.
        const qsizetype nameAt = head.indexOf("name=\"") + 6;
        // QMap sorts its keys, so the expected field lists are alphabetical whatever order the
        // parts were sent in. The 4 skips the blank line between head and content.
        result.insert(head.mid(nameAt, head.indexOf('"', nameAt) - nameAt), part.mid(headEnd + 4));
        if (next < 0)
            break;
        // Skips the line break so that the next search starts right on the marker.
        at = next + 2;
    }
    return result;
}

class TranscriptionServiceTest : public BackendTest {
protected:
    // Built on first use and then kept, so all calls within one test go through the same service.
    TranscriptionService& service() {
        if (!m_service)
            m_service = std::make_unique<TranscriptionService>(client());
        return *m_service;
    }

private:
    std::unique_ptr<TranscriptionService> m_service;
};

} // namespace

TEST_F(TranscriptionServiceTest, SendsOnlyTheFieldsThatApplyAndDecodesTheAnswer) {
    primary.route("POST", "/v1/transcribe",
                  [](const auto&) { return HttpResponse::json(200, transcript()); });
    struct Case {
        std::optional<QString> model, language, prompt;
        QList<QByteArray> fields;
    };
    // An empty model is still sent, while an empty prompt is left out. The language is left out
    // when it is absent, empty or "auto".
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, {"file"}},
        {QString(""), QString("auto"), QString(""), {"file", "model"}},
        {QString("fast"),
         QString("de"),
         QString("Names: Anna."),
         {"file", "language", "model", "prompt"}},
        {std::nullopt, QString(""), std::nullopt, {"file"}},
    };
    for (const Case& c : cases) {
        const TranscriptionResponse response = runTask(service().transcribe(
            "RIFFdata", "recording.wav", "audio/wav", c.model, c.language, c.prompt));
        EXPECT_EQ(response.text, "Hello world");
        // These figures have exact float values, so comparing for equality works.
        EXPECT_EQ(response.usage, (UsageStats{0.5f, 9.5f, 10.0f}));
        ASSERT_TRUE(response.latency);
        EXPECT_EQ(response.latency->transcriptionMs, 120);
        // The reply has no total latency. It stays empty in the response and appears as -1 in the
        // log line checked below.
        EXPECT_EQ(response.latency->totalMs, std::nullopt);
        const auto form = parts(primary.requests("/v1/transcribe").last());
        EXPECT_EQ(form.keys(), c.fields);
        EXPECT_EQ(form.value("file"), "RIFFdata");
        if (c.language == QString("de")) {
            EXPECT_EQ(form.value("language"), "de");
        }
    }
    const auto requests = primary.requests("/v1/transcribe");
    // The header differs only if the boundary does, so each of these two requests must have got
    // its own.
    EXPECT_NE(requests[0].header("content-type"), requests[1].header("content-type"));
    // The payload "RIFFdata" is 8 bytes long, and a call without a set language is logged as
    // "auto".
    EXPECT_TRUE(
        logs.contains("Starting transcription | file=recording.wav | size=8 bytes | language=auto",
                      "TranscriptionService"));
    bool success = false;
    // The measured duration varies from run to run, so only the text before and after it is
    // compared. "Hello world" has 11 characters.
    for (const QString& line : logs.texts("TranscriptionService"))
        success = success || (line.startsWith("Transcription successful | duration_ms=") &&
                              line.endsWith(" server_total_ms=-1 chars=11 preview=Hello world..."));
    EXPECT_TRUE(success);
}

TEST_F(TranscriptionServiceTest, AnswersTheCallerCannotActOnAreDecodingErrors) {
    // Nested QJsonObjects are copies: the usage object is taken out, changed and put back, or the
    // answer would stay as it was.
    const auto withUsage = [](const char* key, double value) {
        QJsonObject answer = transcript();
        QJsonObject usage = answer["usage"].toObject();
        usage[QLatin1String(key)] = value;
        answer["usage"] = usage;
        return answer;
    };
    QJsonObject negativeDuration = transcript();
    negativeDuration["duration_seconds"] = -1.5;
    const std::pair<const char*, QJsonObject> cases[] = {
        {"usage minutes as text", transcript("9.5")},
        {"a negative limit", withUsage("limit_minutes", -10)},
        {"negative minutes used", withUsage("minutes_used_today", -0.5)},
        {"a negative duration", negativeDuration},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        primary.route("POST", "/v1/transcribe",
                      [body](const auto&) { return HttpResponse::json(200, body); });
        try {
            runTask(service().transcribe("x", "a.wav", "audio/wav", std::nullopt, std::nullopt,
                                         std::nullopt));
            // Reached only when nothing was thrown. The try block is used because the error's kind
            // has to be checked, not just its type.
            ADD_FAILURE() << "expected decodingError";
        } catch (const APIError& error) {
            EXPECT_EQ(error.kind(), APIError::Kind::decodingError);
        }
    }
    // Minutes left below 0 (a dictation past the limit) still give the transcript.
    primary.route("POST", "/v1/transcribe",
                  [](const auto&) { return HttpResponse::json(200, transcript(-0.5)); });
    EXPECT_EQ(runTask(service().transcribe("x", "a.wav", "audio/wav", std::nullopt, std::nullopt,
                                           std::nullopt))
                  .usage.minutesRemaining,
              -0.5f);
}

TEST(TranscriptionRecordsTest, CancelAnswersDecodeWithAndWithoutMessage) {
    const auto object = [](const char* text) { return QJsonDocument::fromJson(text).object(); };
    EXPECT_EQ(CancelSessionResponse::fromJson(object(R"({"success":true})")),
              (CancelSessionResponse{true, std::nullopt}));
    EXPECT_EQ(CancelSessionResponse::fromJson(object(R"({"success":false,"message":"gone"})")),
              (CancelSessionResponse{false, QString("gone")}));
    // "message" may be missing, but "success" may not.
    EXPECT_THROW(CancelSessionResponse::fromJson(object(R"({"message":"gone"})")), DecodingError);
    EXPECT_EQ(CancelSessionRequest{"s-1"}.toJson(), object(R"({"session_id":"s-1"})"));
    // An empty usage object is refused instead of being read as zero minutes.
    EXPECT_THROW(TranscriptionResponse::fromJson(object(R"({"text":"a","usage":{}})")),
                 DecodingError);
}

TEST_F(TranscriptionServiceTest, TheTranscriptAndFileNameStayPrivateInItsLogLines) {
    primary.route("POST", "/v1/transcribe",
                  [](const auto&) { return HttpResponse::json(200, transcript()); });

    runTask(service().transcribe("RIFF", "private-name.wav", "audio/wav", std::nullopt,
                                 std::nullopt, std::nullopt));

    int privateTexts = 0;
    for (const auto& entry : logs.entries()) {
        for (const auto& argument : entry.arguments) {
            // The arguments are searched one by one, because each carries its own public or
            // private mark.
            if (argument.value.contains("Hello world") ||
                argument.value.contains("private-name.wav")) {
                EXPECT_FALSE(argument.isPublic) << entry.format.toStdString();
                ++privateTexts;
            }
        }
    }
    // One match is the file name, the other the transcript preview. Without this count the loop
    // would also pass if neither had been logged.
    EXPECT_EQ(privateTexts, 2);
}

TEST_F(TranscriptionServiceTest, AServiceGoneMidRequestStillHandsItsCallerTheAnswer) {
    primary.route("POST", "/v1/transcribe",
                  [](const auto&) { return HttpResponse::json(200, transcript()); });
    // Uses its own service, not the fixture's, because it has to be destroyed in mid-request.
    auto gone = std::make_unique<TranscriptionService>(client());
    auto transcription =
        gone->transcribe("RIFF", "a.wav", "audio/wav", std::nullopt, std::nullopt, std::nullopt);
    // From here the task must rely only on what it holds itself; the caller still gets the full
    // transcript.
    gone.reset();
    EXPECT_EQ(runTask(std::move(transcription)).text, "Hello world");
}
