/*
 * Runs RealtimeStreamService against a local HTTP server and checks what it sends, what it logs,
 * how failures surface and how a pre-warmed session is stored, taken, replaced and cancelled. The
 * fixture numbers sessions in the order of their starts, so a test can work out which id to
 * expect. service() builds the service once, on the test's clock, consent store and language list.
 * Pre-warms and background cancels have no result to await, so tests poll the captured log and the
 * recorded requests. Consent must be set before a pre-warm, which otherwise sends nothing.
 */
#include "realtime/RealtimeStreamService.h"

#include "backend/BackendTestSupport.h"
#include "platform/async/StartTask.h"
#include "realtime/RealtimeTestSupport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>

#include <atomic>

using namespace voxlet;
using namespace voxlet::test;
using namespace std::chrono_literals;
using Connection = RealtimeSessionStart::StartConnection;

namespace {

class RealtimeStreamServiceTest : public BackendTest {
protected:
    RealtimeStreamServiceTest() {
        // Each start opens a new session: s-1, s-2, ...
        primary.route("POST", startPath, [this](const auto&) {
            // Counts the starts this handler answers, whether they come from a pre-warm or from
            // startSession. A test that installs its own start route bypasses the count and names
            // its sessions itself.
            const int n = ++m_started;
            return HttpResponse::json(200, sessionJson(QStringLiteral("s-%1").arg(n)));
        });
        primary.route("POST", cancelPath, [](const auto&) {
            return HttpResponse::json(200, QJsonObject{{"success", true}});
        });
    }

    // No version removes the key, which keeps the case of no stored answer apart from a stored
    // number. The service picks up a change without being rebuilt, as both use the same defaults.
    void setConsent(std::optional<int> version) {
        if (version)
            defaults->set(CloudProcessingConsentStore::versionKey, *version);
        else
            defaults->remove(CloudProcessingConsentStore::versionKey);
    }

    // Built on first use and kept, so sessions stored by one call are there for the next. The
    // language lambda reads the member when it is called; a test may therefore change languages
    // after the service exists. After a reset of m_service the next call would build a new one.
    RealtimeStreamService& service() {
        if (!m_service) {
            RealtimeStreamService::Dependencies deps;
            deps.consent = CloudProcessingConsentStore(defaults);
            deps.clock = clock;
            deps.preferredLanguages = [this] { return languages; };
            m_service = RealtimeStreamService::create(client(), std::move(deps));
        }
        return *m_service;
    }

    // Pre-warms and waits until the session is stored.
    void preWarmAndStore(const std::optional<QString>& language, const QStringList& terms) {
        // Counted before the pre-warm starts, so that lines of earlier sessions don't end the
        // wait: with one such line in the log it waits for the second. A failed ASSERT leaves only
        // this helper, and the calling test goes on.
        const int before = logs.texts("API").filter("Pre-warmed realtime session: ").size();
        service().preWarm(language, terms);
        ASSERT_TRUE(waitUntil([&] {
            return logs.texts("API").filter("Pre-warmed realtime session: ").size() > before;
        }));
    }

    // Read from the bodies the server recorded, in order of arrival. It works whatever cancel
    // route is installed, and shows that a cancel was sent, not that it succeeded.
    QStringList cancelledSessions() const {
        QStringList ids;
        for (const RecordedRequest& request : primary.requests(cancelPath))
            ids.append(request.jsonBody().value("session_id").toString());
        return ids;
    }

    QStringList languages{QStringLiteral("en-US")};
    // Visible to the tests so that one of them can drop the service while its requests are still
    // running.
    std::shared_ptr<RealtimeStreamService> m_service;

private:
    std::atomic<int> m_started = 0;
};

} // namespace

TEST_F(RealtimeStreamServiceTest, TheStartBodyFollowsItsInputsAndTheConsent) {
    struct Case {
        std::optional<int> consent;
        std::optional<QString> language;
        QStringList terms;
        std::optional<QString> uiLanguage;
        QByteArray body;
    };
    // Version 6 adds the list of speech providers, while version 5 and no answer leave it out.
    // Inputs that are absent give no field at all, down to an empty object. The bodies are
    // compared as bytes, so the order of the fields counts too.
    const Case cases[] = {
        {6, std::nullopt, {}, std::nullopt, R"({"speech_providers":["soniox","elevenlabs"]})"},
        {5,
         QStringLiteral("de"),
         {"Anna", "Voxlet"},
         QStringLiteral("en"),
         R"({"language":"de","keyterms":["Anna","Voxlet"],"ui_language":"en"})"},
        {std::nullopt, std::nullopt, {}, std::nullopt, "{}"},
    };
    for (const Case& c : cases) {
        setConsent(c.consent);
        const RealtimeStartResponse response =
            runTask(service().startSession(c.language, c.terms, c.uiLanguage, Connection::shared));
        EXPECT_EQ(response.initMs, 240);
        const RecordedRequest request = primary.requests(startPath).last();
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_EQ(request.header("authorization"), "Bearer token-1");
    }
    EXPECT_TRUE(logs.contains("Starting realtime session | language=de keyterms=2 ui_language=en",
                              "RealtimeStreamService"));
    EXPECT_TRUE(logs.contains("Starting realtime session | language=auto keyterms=0 "
                              "ui_language=none",
                              "RealtimeStreamService"));
    // The three cases made three starts, hence s-3.
    EXPECT_TRUE(
        logs.contains("Realtime session started: s-3 (init_ms=240)", "RealtimeStreamService"));
    // Texts are private, numbers public.
    for (const auto& entry : logs.entries()) {
        if (entry.format.startsWith("Starting realtime session")) {
            // The arguments follow the order of the line: language, number of key terms, interface
            // language.
            EXPECT_FALSE(entry.arguments[0].isPublic);
            EXPECT_TRUE(entry.arguments[1].isPublic);
            EXPECT_FALSE(entry.arguments[2].isPublic);
        }
    }

    // A fresh start travels on a connection of its own; shared ones reuse theirs.
    const quint16 shared = primary.requests(startPath).last().clientPort;
    runTask(service().startSession(std::nullopt, {}, std::nullopt, Connection::fresh));
    EXPECT_NE(primary.requests(startPath).last().clientPort, shared);
    // Returning to the earlier port shows that the fresh start left the shared connection in place
    // instead of replacing it.
    runTask(service().startSession(std::nullopt, {}, std::nullopt, Connection::shared));
    EXPECT_EQ(primary.requests(startPath).last().clientPort, shared);
}

TEST_F(RealtimeStreamServiceTest, AChunkIsAFormWithTwoFieldsAndTheUnchangedAudio) {
    primary.route("POST", chunkPath, [](const auto&) {
        return HttpResponse::json(200, QJsonObject{{"session_id", "s-1"},
                                                   {"received", true},
                                                   {"chunk_duration_ms", 500},
                                                   {"chunks_sent", 4},
                                                   {"total_duration_ms", 2000}});
    });
    // The length is passed because the data begins with a zero byte, at which a plain C string
    // would end. The line break and the two dashes resemble the start of a form delimiter, so they
    // test that the audio is neither altered nor taken for one.
    const QByteArray audio("\x00\x01\r\n--\xff", 7);
    const RealtimeChunkResponse response = runTask(service().sendChunk("s-1", audio, 7));
    EXPECT_EQ(response.chunksSent, 4);

    const RecordedRequest request = primary.requests(chunkPath).last();
    const QByteArray boundary = formBoundary(request);
    const QMap<QByteArray, FormPart> parts = formParts(request);
    EXPECT_TRUE(
        request.header("content-type").startsWith("multipart/form-data; boundary=Boundary-"));
    // Each delimiter is two dashes and the boundary; the closing one has two more dashes at its
    // end.
    EXPECT_TRUE(request.body.startsWith("--" + boundary + "\r\n"));
    EXPECT_TRUE(request.body.endsWith("\r\n--" + boundary + "--\r\n"));
    // QMap sorts its keys, so this list is alphabetical and says nothing about the order in which
    // the parts were sent.
    EXPECT_EQ(parts.keys(), (QList<QByteArray>{"chunk_seq", "file", "session_id"}));
    EXPECT_EQ(parts["session_id"].value, "s-1");
    EXPECT_EQ(parts["chunk_seq"].value, "7");
    EXPECT_TRUE(parts["file"].head.contains("filename=\"chunk.wav\"\r\nContent-Type: audio/wav"));
    EXPECT_EQ(parts["file"].value, audio);
    EXPECT_TRUE(
        logs.contains("Realtime chunk sent: 4 chunks, 2000ms total", "RealtimeStreamService"));
}

TEST_F(RealtimeStreamServiceTest, CompletionSendsTheFinalAudioAndLogsItsOutcome) {
    // Ten characters more than the 50 that the log line shows of a text.
    const QString longText(60, QLatin1Char('w'));
    primary.setResponseSequence(
        "POST", completePath,
        {HttpResponse::json(200, QJsonObject{{"text", longText},
                                             {"session_id", "s-1"},
                                             {"duration_seconds", 3.0},
                                             {"provider", "soniox"},
                                             {"model", "rt-2"},
                                             {"latency", QJsonObject{{"total_ms", 900}}},
                                             {"refine_error", "busy"}}),
         HttpResponse::json(200, QJsonObject{{"text", "Hi"},
                                             {"session_id", "s-1"},
                                             {"duration_seconds", 1.0},
                                             {"provider", "soniox"},
                                             {"model", "rt-2"}})});

    // Empty audio is not the same as none. An empty array is sent as an empty string and logged as
    // 0 bytes, while nullopt, used in the second call, leaves out both the field and the remark.
    const RealtimeCompleteResponse first =
        runTask(service().completeSession("s-1", QByteArray(), std::nullopt));
    EXPECT_EQ(first.refineError, "busy");
    EXPECT_EQ(primary.requests(completePath).last().body,
              R"({"session_id":"s-1","final_audio_base64":""})");
    EXPECT_TRUE(logs.contains("Completing realtime session: s-1 (with 0 bytes final audio) "
                              "refine_requested=false",
                              "RealtimeStreamService"));
    // The answer's latency holds only the total, and the part it lacks is logged as 0 ms. An
    // answer with no latency at all is logged as unknown, as the second call shows.
    EXPECT_TRUE(logs.contains("Realtime session complete: \"" + longText.left(50) +
                                  "...\" (complete=0ms, total=900ms, refine_error)",
                              "RealtimeStreamService"));

    RealtimeCompleteRefineRequest refine;
    refine.smartMode = true;
    runTask(service().completeSession("s-1", std::nullopt, refine));
    EXPECT_EQ(primary.requests(completePath).last().body,
              R"({"session_id":"s-1","refine":{"smart_mode":true}})");
    EXPECT_TRUE(logs.contains("Completing realtime session: s-1 refine_requested=true",
                              "RealtimeStreamService"));
    // The dots follow even a text that was not shortened.
    EXPECT_TRUE(logs.contains("Realtime session complete: \"Hi...\" (latency unknown, not refined)",
                              "RealtimeStreamService"));

    runTask(service().completeSession("s-1", QByteArray("\x01\x02\x03", 3), std::nullopt));
    EXPECT_EQ(primary.requests(completePath).last().jsonBody().value("final_audio_base64"), "AQID");
}

TEST_F(RealtimeStreamServiceTest, RequestFailuresReachTheCallerAsAPIErrors) {
    primary.route("POST", chunkPath, [](const auto&) { return HttpResponse::text(503, "down"); });
    try {
        runTask(service().sendChunk("s-1", "pcm", 0));
        // Reached only if nothing was thrown. It records the failure without throwing, so the
        // handler below does not see it.
        ADD_FAILURE() << "expected serverError";
    } catch (const APIError& error) {
        EXPECT_EQ(error.statusCode(), 503);
    }

    // Under a cancelled token nothing is sent.
    const int sent = primary.requestCount();
    platform::CancellationToken cancelled;
    // Cancelled before the call, so the request must not leave. The caller still gets a
    // networkError with the code cancelled, the same form as for a request stopped on its way.
    cancelled.cancel();
    try {
        runTask(
            service().startSession(std::nullopt, {}, std::nullopt, Connection::shared, cancelled));
        ADD_FAILURE() << "expected networkError";
    } catch (const APIError& error) {
        ASSERT_EQ(error.kind(), APIError::Kind::networkError);
        EXPECT_EQ(error.underlyingURLError()->code(), platform::URLError::Code::cancelled);
    }
    EXPECT_EQ(primary.requestCount(), sent);

    // Cancelling the token while the answer is awaited cancels the request.
    primary.route("POST", completePath, [](const auto&) { return HttpResponse::hang(); });
    platform::CancellationToken token;
    auto completing = service().completeSession("s-1", std::nullopt, std::nullopt, token);
    // The request has to be at the server before the cancel; otherwise this would repeat the case
    // above, where nothing is sent. It gets there without being awaited because the task starts
    // when it is called.
    ASSERT_TRUE(primary.waitForRequests(sent + 1));
    token.cancel();
    try {
        runTask(std::move(completing));
        ADD_FAILURE() << "expected networkError";
    } catch (const APIError& error) {
        EXPECT_EQ(error.underlyingURLError()->code(), platform::URLError::Code::cancelled);
    }

    // No URL, no request.
    selector = std::make_shared<ApiHostSelector>(
        QStringLiteral("http://[broken/"), QStringLiteral("http://[broken/"), defaults,
        [this] { return wallClock; }, ApiHostSelector::liveFetch());
    // A second client on the unusable address. The fixture's own service keeps the client it was
    // built with.
    APIClient broken(tokens.source(), selector, identity(), clock, [this] { return uptime; });
    auto brokenService = RealtimeStreamService::create(broken);
    const int before = primary.requestCount();
    try {
        runTask(brokenService->completeSession("s-1", std::nullopt, std::nullopt));
        ADD_FAILURE() << "expected invalidURL";
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::invalidURL);
    }
    EXPECT_EQ(primary.requestCount(), before);
}

TEST_F(RealtimeStreamServiceTest, ACancelNeverThrowsAndLogsItsFailureAsWhatItIs) {
    // Listening makes the system pick a free port, and closing gives it back, so a connection
    // there finds no listener. The address is built before the close because a closed server
    // reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const QString closedBase = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    probe.close();
    const struct {
        const char* name;
        QString base; // empty: the primary server
        HttpResponse answer;
        QString failure;
    } cases[] = {
        {"an answer without success",
         {},
         HttpResponse::json(200, QJsonObject{}),
         "Failed to decode response: "},
        {"a server error",
         {},
         HttpResponse::text(503, "down"),
         "Server error (503): Service Unavailable"},
        {"the backend down", closedBase, HttpResponse::text(503, "unused"), "Network error: "},
        {"no URL", QStringLiteral("http://[broken/"), HttpResponse::text(503, "unused"),
         "Invalid URL"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("s-%1").arg(++n);
        // Replaces the answer for this case. The last two cases never reach the primary server, so
        // theirs is not used.
        primary.route("POST", cancelPath, [answer = c.answer](const auto&) { return answer; });
        std::shared_ptr<ApiHostSelector> hosts =
            c.base.isEmpty() ? makeSelector()
                             : std::make_shared<ApiHostSelector>(
                                   c.base, c.base, defaults, [this] { return wallClock; },
                                   ApiHostSelector::liveFetch());
        APIClient backend(tokens.source(), hosts, identity(), clock, [this] { return uptime; });
        auto cancelling = RealtimeStreamService::create(backend);
        const QString line = "Realtime session cancel failed: " + id + ": ";
        // As the callers start it: nobody awaits it.
        platform::startTask(cancelling->cancelSession(id),
                            QStringLiteral("realtime session cancel"));
        // The cancel runs in the background and returns nothing, so its log line is the sign that
        // it has ended. The line carries the id of this case, which keeps earlier cases from
        // satisfying the wait.
        ASSERT_TRUE(waitUntil([&] { return !logs.texts().filter(line).isEmpty(); }));
        const QString logged = logs.texts("RealtimeStreamService").filter(line).first();
        EXPECT_TRUE(logged.startsWith(line + c.failure)) << logged.toStdString();
        EXPECT_TRUE(logs.contains("Cancelling realtime session: " + id, "RealtimeStreamService"));
        // A failed cancel must not leave the line of a successful one as well.
        EXPECT_FALSE(logs.contains("Realtime session cancelled: " + id, "RealtimeStreamService"));
        for (const auto& entry : logs.entries()) {
            EXPECT_FALSE(entry.category == "Async") << entry.text().toStdString();
            if (entry.text().startsWith(line)) {
                EXPECT_EQ(entry.level, platform::LogLevel::Error);
            }
        }
        // Awaited, it ends without an exception too.
        runTask(cancelling->cancelSession(id));
    }
    EXPECT_EQ(primary.requests(cancelPath).first().body, R"({"session_id":"s-1"})");
    // Two of the four cases reach this server, and each cancels twice, once in the background and
    // once awaited: 2 x 2 = 4.
    EXPECT_EQ(primary.requestCount(cancelPath), 4);
}

TEST_F(RealtimeStreamServiceTest, AHungCompletionOutlastsTheDictationsLimitAndEndsOnItsOwnLater) {
    // The limit a dictation puts on its processing; its time-out cancels the completion's token.
    constexpr auto dictationLimit = 60s;
    // With a shorter limit the completion would end by its own time-out first, and the dictation's
    // cancel could no longer be told apart from it.
    static_assert(RealtimeStreamService::completionTimeout > dictationLimit);
    primary.route("POST", completePath, [](const auto&) { return HttpResponse::hang(); });
    QList<int> transferTimeouts;
    QObject context;
    // The context object ends the connection when the test returns. It is declared after the list,
    // so it is destroyed first and the lambda can't write to a list that is gone.
    QObject::connect(
        client().sessions().current().get(), &QNetworkAccessManager::finished, &context,
        [&](QNetworkReply* reply) { transferTimeouts.append(reply->request().transferTimeout()); });

    // The dictation's limit comes first, and its cancel is told apart from a time-out.
    platform::CancellationToken token;
    auto cancelled = service().completeSession("s-1", std::nullopt, std::nullopt, token);
    ASSERT_TRUE(primary.waitForRequests(1));
    clock->advance(dictationLimit);
    QCoreApplication::processEvents();
    // A full minute has passed on the manual clock and the request is still open, so the end that
    // follows comes from the token alone.
    EXPECT_FALSE(cancelled.isReady());
    token.cancel();
    try {
        runTask(std::move(cancelled));
        ADD_FAILURE() << "expected networkError";
    } catch (const APIError& error) {
        EXPECT_EQ(error.underlyingURLError()->code(), platform::URLError::Code::cancelled);
    }

    // Unwatched, the completion ends at its own limit, once, as a time-out.
    auto unwatched = service().completeSession("s-2", std::nullopt, std::nullopt);
    ASSERT_TRUE(primary.waitForRequests(2));
    // Stops 1 ms before the limit to show that it does not act early; the next step reaches it
    // exactly. The limit counts from the start of this completion, not from the minute that passed
    // before it.
    clock->advance(RealtimeStreamService::completionTimeout - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(unwatched.isReady());
    clock->advance(1ms);
    try {
        runTask(std::move(unwatched));
        ADD_FAILURE() << "expected networkError";
    } catch (const APIError& error) {
        EXPECT_EQ(error.underlyingURLError()->code(), platform::URLError::Code::timedOut);
    }
    // One request for each completion: the one that timed out was not sent again.
    EXPECT_EQ(primary.requestCount(completePath), 2);
    // Neither carried an inactivity limit of Qt's, which would run on a clock of its own.
    EXPECT_EQ(transferTimeouts, (QList<int>{0, 0}));
}

TEST(NormalizedLanguageCode, TakesTheFirstIdentifiersLanguagePart) {
    // Only the first identifier counts; a second is no substitute for an unusable first. The part
    // before a hyphen or underscore is put in lower case and must be two or three plain letters:
    // yue passes, while e, deut, e1 and é are refused. An empty list gives no code.
    const struct {
        QStringList identifiers;
        std::optional<QString> code;
    } cases[] = {
        {{"en-US", "de"}, "en"},  {{"zh_Hant_TW"}, "zh"}, {{"yue-Hant-HK"}, "yue"},
        {{"EN"}, "en"},           {{"es-419"}, "es"},     {{"e1"}, std::nullopt},
        {{"deut"}, std::nullopt}, {{"e"}, std::nullopt},  {{}, std::nullopt},
        {{"é-FR"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RealtimeStreamService::normalizedLanguageCode(c.identifiers), c.code)
            << c.identifiers.join(',').toStdString();
}

TEST_F(RealtimeStreamServiceTest, PreWarmingNeedsConsentSixAndStoresOneReusableSession) {
    for (const std::optional<int> consent : {std::optional<int>(), std::optional<int>(5)}) {
        setConsent(consent);
        service().preWarm(std::nullopt, {});
        // A start of its own shows nothing else was sent before it.
        runTask(service().startSession(std::nullopt, {}, std::nullopt, Connection::shared));
        // The one request is the direct start just made; the pre-warm before it would have been a
        // second. Clearing the record lets the next round expect one again.
        EXPECT_EQ(primary.requestCount(startPath), 1);
        primary.clear();
        EXPECT_FALSE(service().takePreWarmedSession(std::nullopt, {}));
    }

    setConsent(6);
    languages = {QStringLiteral("zh_Hant_TW")};
    // The two direct starts above used up s-1 and s-2, so this session is s-3.
    preWarmAndStore(std::nullopt, {});
    EXPECT_EQ(primary.requests(startPath).last().body,
              R"({"ui_language":"zh","speech_providers":["soniox","elevenlabs"]})");
    EXPECT_TRUE(logs.contains("Pre-warmed realtime session: s-3 (init_ms=240)", "API"));

    // The age is logged in whole seconds and rounded down: 3500 ms appears as 3s.
    clock->advance(3500ms);
    const std::optional<RealtimeStartResponse> taken =
        service().takePreWarmedSession(std::nullopt, {});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->sessionId, "s-3");
    EXPECT_TRUE(logs.contains("Reusing pre-warmed session: s-3 (age=3s)", "API"));
    // A take removes the session, so the same request a second time finds nothing.
    EXPECT_FALSE(service().takePreWarmedSession(std::nullopt, {}));

    // A newer session replaces the stored one, which is cancelled on the backend.
    preWarmAndStore(QStringLiteral("de"), {"Anna"});
    preWarmAndStore(QStringLiteral("de"), {"Anna"});
    EXPECT_TRUE(logs.contains("Cancelled replaced pre-warmed session: s-4", "API"));
    // The replacement happens even though language and terms are the same. The cancel runs in the
    // background, so the test has to wait for it to arrive.
    ASSERT_TRUE(waitUntil([&] { return cancelledSessions() == QStringList{"s-4"}; }));
    EXPECT_EQ(service().takePreWarmedSession(QStringLiteral("de"), {"Anna"})->sessionId, "s-5");
}

TEST_F(RealtimeStreamServiceTest, ATakeReportsOnlyTheFirstFailingCheckAndCancelsWhatItDiscards) {
    setConsent(6);
    // The checks run in the order age, language, terms, and the first that fails is the one
    // logged: a session of 11 s in another language is reported as expired. The age limit is
    // inclusive, so 10000 ms is reused and 10500 ms is not. An automatic language matches only
    // automatic, not en, and terms must agree in order as well as in content.
    const struct {
        const char* name;
        std::optional<QString> storedLanguage;
        QStringList storedTerms;
        std::chrono::milliseconds age;
        std::optional<QString> language;
        QStringList terms;
        QString discarded; // empty: reused
    } cases[] = {
        {"exactly ten seconds", std::nullopt, {}, 10000ms, std::nullopt, {}, {}},
        {"expired",
         std::nullopt,
         {},
         10500ms,
         std::nullopt,
         {},
         "Pre-warmed session expired, discarding: s-2"},
        {"expired and of another language",
         QStringLiteral("de"),
         {},
         11000ms,
         QStringLiteral("en"),
         {},
         "Pre-warmed session expired, discarding: s-3"},
        {"automatic against en",
         std::nullopt,
         {},
         0ms,
         QStringLiteral("en"),
         {},
         "Pre-warmed session language mismatch (auto vs en), discarding"},
        {"terms in another order",
         QStringLiteral("en"),
         {"a", "b"},
         0ms,
         QStringLiteral("en"),
         {"b", "a"},
         "Pre-warmed session dictionary mismatch (2 vs 2 terms), discarding"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps step with the fixture's session numbers, because each case pre-warms exactly once.
        ++n;
        preWarmAndStore(c.storedLanguage, c.storedTerms);
        clock->advance(c.age);
        const std::optional<RealtimeStartResponse> taken =
            service().takePreWarmedSession(c.language, c.terms);
        const QString id = QStringLiteral("s-%1").arg(n);
        if (c.discarded.isEmpty()) {
            ASSERT_TRUE(taken);
            EXPECT_EQ(taken->sessionId, id);
            EXPECT_TRUE(logs.contains("Reusing pre-warmed session: " + id + " (age=10s)", "API"));
        } else {
            EXPECT_FALSE(taken);
            EXPECT_TRUE(logs.contains(c.discarded, "API"));
            // A session that is refused is also cancelled on the backend, not just forgotten.
            ASSERT_TRUE(waitUntil([&] { return cancelledSessions().contains(id); }));
        }
        // The session was consumed either way.
        EXPECT_FALSE(service().takePreWarmedSession(c.language, c.terms));
    }
    // Five cases, of which the first is reused and the other four are discarded. Two of those four
    // are past the age limit.
    EXPECT_EQ(cancelledSessions().size(), 4);
    EXPECT_EQ(logs.texts("API").filter("expired").size(), 2);
}

TEST_F(RealtimeStreamServiceTest, TheAgeRunsOnTheMonotonicClockWhateverTheWallClockDoes) {
    setConsent(6);
    preWarmAndStore(std::nullopt, {});
    clock->advance(11000ms);
    // Puts the wall clock back by the 11 s that have just passed. By that clock the session would
    // be 0 s old and be reused; it expires because the age comes from the monotonic time that
    // advance() moves.
    clock->setNow(clock->now().addSecs(-11));
    EXPECT_FALSE(service().takePreWarmedSession(std::nullopt, {}));
    EXPECT_TRUE(logs.contains("Pre-warmed session expired, discarding: s-1", "API"));

    preWarmAndStore(std::nullopt, {});
    // The opposite case: the wall clock jumps an hour ahead, but only 2 s pass on the monotonic
    // clock, so the session is still usable.
    clock->setNow(clock->now().addSecs(3600));
    clock->advance(2000ms);
    EXPECT_TRUE(service().takePreWarmedSession(std::nullopt, {}));
    EXPECT_TRUE(logs.contains("Reusing pre-warmed session: s-2 (age=2s)", "API"));
}

TEST_F(RealtimeStreamServiceTest, InvalidationDropsTheStoredSessionAndCancelsARunningPreWarm) {
    setConsent(6);
    // Nothing stored: no request, no line; a running pre-warm is cancelled all the same.
    primary.route("POST", startPath, [](const auto&) { return HttpResponse::hang(); });
    service().preWarm(std::nullopt, {});
    // The pre-warm must be waiting for its answer when the invalidation comes, so that there is a
    // running request to cancel.
    ASSERT_TRUE(primary.waitForRequests(1));
    // Removes earlier lines so that the next check sees only what the invalidation itself logs.
    // The line about the cancelled pre-warm comes later, once the event loop has run.
    logs.clear();
    service().invalidatePreWarmedSession();
    EXPECT_TRUE(logs.texts("API").isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        return logs.contains("Pre-warm session failed (non-critical): Network error: "
                             "cancelled",
                             "API");
    }));
    // The pre-warm had no session yet, so there is no id to cancel on the backend.
    EXPECT_EQ(primary.requestCount(cancelPath), 0);

    primary.route("POST", startPath,
                  [](const auto&) { return HttpResponse::json(200, sessionJson("s-7")); });
    // The service still works after a cancelled pre-warm: a new one is stored as usual.
    preWarmAndStore(std::nullopt, {});
    service().invalidatePreWarmedSession();
    EXPECT_TRUE(logs.contains("Invalidated pre-warmed session: s-7", "API"));
    ASSERT_TRUE(waitUntil([&] { return cancelledSessions() == QStringList{"s-7"}; }));
    EXPECT_FALSE(service().takePreWarmedSession(std::nullopt, {}));
}

TEST_F(RealtimeStreamServiceTest,
       ASessionArrivingAfterAnInvalidateOrNewerPreWarmIsCancelledNotStored) {
    setConsent(6);
    for (const bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer pre-warm" : "invalidate");
        primary.clear();
        logs.clear();
        // The moment the start answer is complete, before the pre-warm resumes with it.
        const platform::NetworkSession shared = client().sessions().current();
        // Limits the handler to the first start answer. A newer pre-warm finishes on the same
        // session and would otherwise set off another one, and so on without end.
        bool acted = false;
        QObject context;
        QObject::connect(shared.get(), &QNetworkAccessManager::finished, &context,
                         [&](QNetworkReply* reply) {
                             // The cancel requests may finish on this session too, so the path
                             // picks out the starts.
                             if (acted || !reply->url().path().endsWith("/start"))
                                 return;
                             acted = true;
                             if (newer)
                                 service().preWarm(std::nullopt, {});
                             else
                                 service().invalidatePreWarmedSession();
                         });
        service().preWarm(std::nullopt, {});
        ASSERT_TRUE(waitUntil([&] { return acted; }));
        if (newer) {
            // Exactly one stored session is announced, that of the newer pre-warm. The older one
            // must not claim to have been stored.
            ASSERT_TRUE(waitUntil([&] {
                return logs.texts("API").filter("Pre-warmed realtime session: ").size() == 1;
            }));
        }
        ASSERT_TRUE(waitUntil([&] { return primary.requestCount(cancelPath) == 1; }));
        // The late session is the one cancelled, once; no line claims it.
        const QString late = cancelledSessions().first();
        ASSERT_TRUE(
            waitUntil([&] { return logs.contains("Realtime session cancelled: " + late); }));
        EXPECT_EQ(primary.requestCount(cancelPath), 1);
        // These lines tell of sessions that were stored, reused or dropped, and the late one was
        // none of these. Its cancel appears only under the service's own category.
        for (const QString& line : logs.texts("API"))
            EXPECT_FALSE(line.contains(late)) << line.toStdString();
        const std::optional<RealtimeStartResponse> taken =
            service().takePreWarmedSession(std::nullopt, {});
        // After a newer pre-warm there is a session to take, and it is not the late one. After an
        // invalidation there is none.
        EXPECT_EQ(taken.has_value(), newer);
        if (taken) {
            EXPECT_NE(taken->sessionId, late);
        }
    }
}

TEST_F(RealtimeStreamServiceTest, AServiceDestroyedMidFlightLetsTheLateAnswersLand) {
    setConsent(6);
    preWarmAndStore(std::nullopt, {});
    // A background cancel and a pre-warm are both under way when the service goes.
    primary.route("POST", cancelPath, [](const auto&) {
        return HttpResponse::json(200, QJsonObject{{"success", true}}).delayed(200);
    });
    primary.route("POST", startPath, [](const auto&) {
        return HttpResponse::json(200, sessionJson("s-9")).delayed(200);
    });
    const int asked = primary.requestCount();
    // The order matters: an invalidation also cancels a running pre-warm, so the other way round
    // it would stop the one that is meant to be in flight. It sends the cancel for s-1 here.
    service().invalidatePreWarmedSession();
    service().preWarm(std::nullopt, {});
    // Both requests must have reached the server, where their answers are held for 200 ms, before
    // the service goes.
    ASSERT_TRUE(primary.waitForRequests(asked + 2));
    // From here on the test must not call service(), which would build a new one. The pre-warm is
    // cancelled along with the service, but the backend cancel runs on to its answer and logs it.
    m_service.reset();
    ASSERT_TRUE(waitUntil([&] {
        return logs.contains("Pre-warm session failed (non-critical): Network error: cancelled",
                             "API");
    }));
    ASSERT_TRUE(waitUntil([&] { return logs.contains("Realtime session cancelled: s-1"); }));
}

TEST_F(RealtimeStreamServiceTest, ClosingWaitsForTheBackendCancelOfTheStoredSession) {
    setConsent(6);
    // Nothing stored: nothing to wait for, nothing sent.
    auto nothing = service().closePreWarmedSession();
    // Ready at once, without a turn of the event loop, so a caller with nothing stored loses no
    // time.
    EXPECT_TRUE(nothing.isReady());
    EXPECT_EQ(primary.requestCount(cancelPath), 0);

    preWarmAndStore(std::nullopt, {});
    // The delay exposes a close that returns too early: the line about the finished cancel is
    // checked right after the close, without polling, and would not be there yet.
    primary.route("POST", cancelPath, [](const auto&) {
        return HttpResponse::json(200, QJsonObject{{"success", true}}).delayed(100);
    });
    runTask(service().closePreWarmedSession());
    EXPECT_EQ(cancelledSessions(), QStringList{"s-1"});
    EXPECT_TRUE(logs.contains("Realtime session cancelled: s-1", "RealtimeStreamService"));
    EXPECT_TRUE(logs.contains("Invalidated pre-warmed session: s-1", "API"));
    EXPECT_FALSE(service().takePreWarmedSession(std::nullopt, {}));
}

TEST_F(RealtimeStreamServiceTest, SessionIdsArePrivateInEveryLine) {
    setConsent(6);
    primary.route("POST", completePath, [](const auto&) {
        return HttpResponse::json(200, QJsonObject{{"text", "Hi"},
                                                   {"session_id", "s-1"},
                                                   {"duration_seconds", 1.0},
                                                   {"provider", "soniox"},
                                                   {"model", "rt-2"}});
    });
    // The ids run as follows: s-1 is replaced by s-2, which is taken; s-3 expires after 11 s; s-4
    // is invalidated; and the direct start below is s-5. Together these steps produce the lines
    // that are listed further down.
    preWarmAndStore(std::nullopt, {});
    preWarmAndStore(std::nullopt, {}); // replaces s-1
    ASSERT_TRUE(service().takePreWarmedSession(std::nullopt, {}));
    preWarmAndStore(std::nullopt, {});
    clock->advance(11s);
    EXPECT_FALSE(service().takePreWarmedSession(std::nullopt, {})); // expired
    preWarmAndStore(std::nullopt, {});
    service().invalidatePreWarmedSession();
    runTask(service().completeSession("s-2", std::nullopt, std::nullopt));
    runTask(service().startSession(std::nullopt, {}, std::nullopt, Connection::shared));
    // The background cancels of s-1, s-3 and s-4.
    ASSERT_TRUE(waitUntil([&] {
        return logs.texts("RealtimeStreamService").filter("Realtime session cancelled").size() == 3;
    }));
    // Changed only after the three background cancels have succeeded, so that the cancel of s-5
    // alone produces the failure line.
    primary.route("POST", cancelPath, [](const auto&) { return HttpResponse::text(503, "down"); });
    runTask(service().cancelSession("s-5"));

    // Taken while private arguments are still shown, since the search below needs to find the ids.
    // It proves that each kind of line was really written; otherwise the check for hidden ids
    // could pass on an empty log.
    const QStringList lines = logs.texts();
    for (const char* text :
         {"Realtime session started: s-1", "Pre-warmed realtime session: s-1",
          "Cancelled replaced pre-warmed session: s-1", "Reusing pre-warmed session: s-2",
          "Pre-warmed session expired, discarding: s-3", "Invalidated pre-warmed session: s-4",
          "Completing realtime session: s-2", "Cancelling realtime session: s-1",
          "Realtime session cancelled: s-1", "Realtime session cancel failed: s-5"})
        EXPECT_FALSE(lines.filter(text).isEmpty()) << text;
    // Matches a whole id such as s-12, but not the same letters inside a longer word.
    const QRegularExpression sessionId(QStringLiteral("\\bs-\\d+\\b"));
    // The text of an entry depends on this setting at the time it is asked for, so the same
    // entries now come out with their private parts hidden.
    platform::Log::setPrivateRevealed(false);
    QStringList shown;
    for (const auto& entry : logs.entries())
        shown.append(entry.text());
    // Switched back before the checks, because the setting is global and other tests look for ids
    // in the log text.
    platform::Log::setPrivateRevealed(true);
    for (const QString& line : shown)
        EXPECT_FALSE(sessionId.match(line).hasMatch()) << line.toStdString();
}
