/*
 * Runs the refinement service through the real client against a loopback server, then reads the
 * request bodies the server got and the result or error that came back. A good answer is JSON
 * twice over: refined_text holds a string that is itself parsed as the smart answer. The tests
 * follow a request from the cleaning of its fields, through the single retry after a 502, to the
 * parsing of the answer and the log lines written on the way.
 */
#include "backend/RefinementService.h"
#include "BackendTestSupport.h"

#include <QJsonDocument>

using namespace voxlet;
using namespace voxlet::test;

namespace {

HttpResponse refined(const QByteArray& refinedText, const QJsonValue& requestId = "req-1") {
    QJsonObject body{{"refined_text", QString::fromUtf8(refinedText)}};
    // An undefined id leaves the key out of the answer.
    if (!requestId.isUndefined())
        body.insert("request_id", requestId);
    return HttpResponse::json(200, body);
}

HttpResponse badGateway() {
    return HttpResponse::json(502, QByteArray("{}"));
}

const QByteArray smartAnswer = R"({"type":"text","action":null,"result":"Hello there."})";

class RefinementServiceTest : public BackendTest {
protected:
    // Destroyed before the client it refers to, because members of a derived class go before those
    // of its base.
    RefinementService& service() {
        if (!m_service)
            m_service = std::make_unique<RefinementService>(client());
        return *m_service;
    }
    // Runs the request to its end, so an error the service raises reaches the caller as an
    // exception. The transcript, language and tone are fixed, and the expected bodies below repeat
    // them.
    RefinementResult refine(std::optional<QString> existing,
                            std::optional<RefinementContext> context,
                            std::optional<QString> appName = "Mail",
                            std::optional<QStringList> vocabulary = std::nullopt) {
        return runTask(service().refine("hello there", existing, "en", "casual", appName,
                                        vocabulary, context));
    }
    // In the order received, so a retry is the second entry.
    QList<QJsonObject> bodies() const {
        QList<QJsonObject> result;
        for (const auto& request : primary.requests("/v1/refine"))
            result.append(request.jsonBody());
        return result;
    }

private:
    std::unique_ptr<RefinementService> m_service;
};

RefinementContext titleContext() {
    RefinementContext context;
    context.windowTitle = "Inbox";
    return context;
}

} // namespace

TEST_F(RefinementServiceTest, SendsTheSmartRequestAndParsesTheAnswer) {
    primary.route("POST", "/v1/refine", [](const auto&) { return refined(smartAnswer); });
    RefinementContext context = titleContext();
    context.terms = {"Anna"};

    // Cleaned on the way out: the existing text is trimmed, the control character goes and the tab
    // becomes a space in the app name, and the second spelling of the term is dropped as a
    // duplicate.
    const RefinementResult result = refine("  Dear Bob \n", context, QString("\u0001 Mail\tApp "),
                                           QStringList{"Kubernetes", "kubernetes"});

    EXPECT_EQ(result.response, (SmartRefinementResponse{"text", std::nullopt, "Hello there."}));
    EXPECT_EQ(result.requestId, "req-1");
    EXPECT_FALSE(result.existingTextDropped);
    const RecordedRequest request = primary.requests("/v1/refine").at(0);
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(
        request.body,
        R"({"text":"hello there","stream":false,"tone":"casual","existing_text":"Dear Bob",)"
        R"("smart_mode":true,"target_language":"en","app_name":"Mail App",)"
        R"("vocabulary":["Kubernetes"],"context":{"window_title":"Inbox","terms":["Anna"]}})");
    EXPECT_FALSE(request.body.contains("null"));
}

TEST_F(RefinementServiceTest, LeavesOutBlankOrOversizedExistingTextEmptyContextAndBlankAppName) {
    primary.route("POST", "/v1/refine", [](const auto&) { return refined(smartAnswer); });
    RefinementContext termsOnly;
    termsOnly.windowTitle = " \n ";
    termsOnly.terms = {"Anna"};
    RefinementContext nothing;
    // A lone zero-width space cleans to nothing, and a context with nothing in it is left out as a
    // whole rather than sent as an empty object.
    nothing.site = "\u200B";

    refine(QString(" \n\t "), termsOnly, QString("\u0002 \t"));
    // 8000 characters are the most that is sent. At 8001 the text is dropped whole, not cut to
    // fit.
    refine(QString(8000, 'x'), nothing);
    refine(QString(8001, 'x'), std::nullopt);

    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_FALSE(sent[0].contains("existing_text"));
    EXPECT_EQ(sent[0]["context"].toObject(), (QJsonObject{{"terms", QJsonArray{"Anna"}}}));
    EXPECT_FALSE(sent[0].contains("app_name"));
    EXPECT_EQ(sent[1]["existing_text"].toString().size(), 8000);
    EXPECT_FALSE(sent[1].contains("context"));
    EXPECT_FALSE(sent[2].contains("existing_text"));
    EXPECT_TRUE(logs.contains("Existing text context too large (8001); dropping context",
                              "RefinementService"));
}

TEST_F(RefinementServiceTest, RetriesA502OnceWithoutExistingTextAndContext) {
    struct Case {
        std::optional<QString> existing;
        std::optional<RefinementContext> context;
        bool dropped;
    };
    // The flag tells of existing text alone: losing just the context leaves it false.
    const Case cases[] = {{"Dear Bob", std::nullopt, true}, {std::nullopt, titleContext(), false}};
    for (const Case& c : cases) {
        primary.clear();
        logs.clear();
        primary.setResponseSequence("POST", "/v1/refine", {badGateway(), refined(smartAnswer)});
        const RefinementResult result = refine(c.existing, c.context);
        EXPECT_EQ(result.existingTextDropped, c.dropped);
        const auto sent = bodies();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_FALSE(sent[1].contains("existing_text"));
        EXPECT_FALSE(sent[1].contains("context"));
        EXPECT_EQ(sent[1]["text"], "hello there");
        EXPECT_TRUE(
            logs.contains("Smart refinement returned 502 with context; retrying without context"));
    }

    primary.clear();
    // The retry meets a 502 as well and its error goes to the caller; the count of 2 shows there
    // is no third try.
    primary.route("POST", "/v1/refine", [](const auto&) { return badGateway(); });
    EXPECT_THROW(refine("Dear Bob", titleContext()), APIError);
    EXPECT_EQ(primary.requestCount("/v1/refine"), 2);
}

TEST_F(RefinementServiceTest, NeverRetriesOtherStatusesOrABare502) {
    // A 502 without existing text or context has nothing to leave out, so a retry would send the
    // same request again. The other two statuses are handed on even with a context.
    const std::pair<int, bool> cases[] = {{500, true}, {503, true}, {502, false}};
    for (const auto& [status, withContext] : cases) {
        primary.clear();
        // C++17 cannot capture a structured binding by name, so the lambda copies it into a
        // capture of its own.
        primary.route("POST", "/v1/refine", [status = status](const auto&) {
            return HttpResponse::json(status, QByteArray("{}"));
        });
        try {
            refine(std::nullopt, withContext ? std::optional(titleContext()) : std::nullopt);
            ADD_FAILURE() << status;
        } catch (const APIError& error) {
            EXPECT_EQ(error.statusCode(), status);
        }
        EXPECT_EQ(primary.requestCount("/v1/refine"), 1) << status;
    }
}

TEST_F(RefinementServiceTest, ReadsProseAndOddAnswersWithoutFailing) {
    const SmartRefinementResponse prose = SmartRefinementResponse::parse("Just prose.");
    EXPECT_EQ(prose, (SmartRefinementResponse{"text", std::nullopt, "Just prose."}));
    EXPECT_EQ(
        logs.texts("RefinementService")
            .count("Failed to parse smart response as JSON, treating as plain text: Just prose."),
        1);
    EXPECT_EQ(SmartRefinementResponse::parse(R"({"type":"command","result":"undo"})"),
              (SmartRefinementResponse{"command", std::nullopt, "undo"}));
    EXPECT_EQ(SmartRefinementResponse::parse(R"({"type":"command"})").type, "text");

    // A request id that is not a string is ignored, but a refined_text that is not one fails the
    // call: the inner answer is read leniently, the outer one is not.
    primary.route("POST", "/v1/refine", [](const auto&) { return refined(smartAnswer, 42); });
    EXPECT_EQ(refine(std::nullopt, std::nullopt).requestId, std::nullopt);

    primary.route("POST", "/v1/refine", [](const auto&) {
        return HttpResponse::json(200, QJsonObject{{"refined_text", 1}});
    });
    try {
        refine(std::nullopt, std::nullopt);
        FAIL() << "expected decodingError";
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::decodingError);
    }
}

TEST_F(RefinementServiceTest, TheTextsItHandlesStayPrivateInItsLogLines) {
    primary.route("POST", "/v1/refine",
                  [](const auto&) { return refined("Secret reply, not JSON"); });

    refine(QString("Secret field text"), std::nullopt);

    const QStringList secrets = {"hello there", "Secret field text", "Secret reply, not JSON"};
    int privateTexts = 0;
    for (const auto& entry : logs.entries()) {
        for (const auto& argument : entry.arguments) {
            const bool holdsText =
                std::any_of(secrets.begin(), secrets.end(),
                            [&](const QString& s) { return argument.value.contains(s); });
            if (holdsText) {
                EXPECT_FALSE(argument.isPublic) << entry.format.toStdString();
                ++privateTexts;
            }
        }
        // The format is checked apart from the arguments: a text built into it would carry no
        // private mark, so the texts have to come in as arguments.
        for (const QString& s : secrets)
            EXPECT_FALSE(entry.format.contains(s)) << entry.format.toStdString();
    }
    // The exact count keeps the loop from passing when it matched nothing. A new log line that
    // holds one of these texts changes it.
    EXPECT_EQ(privateTexts, 3); // the transcript, the existing text, the unparsed answer
}

TEST(RefinementRequestTest, DecodesTheBodyItWritesAndRefusesMistypedTerms) {
    RefinementRequest request;
    request.text = "hello";
    request.tone = "casual";
    request.vocabulary = QStringList{"Anna", "Kubernetes"};
    request.context = RefinementContext{};
    request.context->windowTitle = "Inbox";
    const auto decode = [](const QByteArray& body) {
        return RefinementRequest::fromJson(QJsonDocument::fromJson(body).object());
    };
    EXPECT_EQ(decode(request.toJson()), request);

    // One wrong element, or a string in place of the array, refuses the whole body; the bad term
    // is not skipped quietly.
    const QByteArray mistyped[] = {
        R"({"text":"a","stream":false,"smart_mode":true,"vocabulary":["Anna",1]})",
        R"({"text":"a","stream":false,"smart_mode":true,"vocabulary":"Anna"})",
    };
    for (const QByteArray& body : mistyped)
        EXPECT_THROW(decode(body), DecodingError) << body.data();
}

TEST_F(RefinementServiceTest, AServiceGoneBeforeA502ArrivesHandsItOnWithoutARetry) {
    primary.setResponseSequence("POST", "/v1/refine", {badGateway(), refined(smartAnswer)});
    auto gone = std::make_unique<RefinementService>(client());
    // A QCoro task starts running when it is called, so the refinement is under way before the
    // service is destroyed below.
    auto refinement =
        gone->refine("hello there", "Dear Bob", "en", "casual", "Mail", std::nullopt, std::nullopt);
    // The existing text would earn this 502 a retry, but the service is gone by then, so the error
    // goes on to the caller and the second queued answer stays unused.
    gone.reset();
    try {
        runTask(std::move(refinement));
        ADD_FAILURE() << "the refinement succeeded";
    } catch (const APIError& error) {
        EXPECT_EQ(error.statusCode(), 502);
    }
    EXPECT_EQ(primary.requestCount("/v1/refine"), 1);
}
