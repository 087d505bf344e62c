/*
 * Checks which builds an UpdateChecker offers, when it fetches, how a manifest is decoded and how
 * it is downloaded. The first fixture swaps the fetch for a counting coroutine and the browser for
 * a list of URLs, so offers and schedule run without a network. Time moves only through the manual
 * clock, and the event loop must run between steps so that the waiting coroutines get on. The
 * second fixture runs the real manifest fetch against a local TLS server.
 */
#include "updates/UpdateChecker.h"

#include "backend/APIError.h"
#include "platform/network/URLError.h"

#include "support/InMemoryUserDefaults.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

using namespace std::chrono_literals;

UpdateInfo info(const QString& version, qint64 build, const QString& url = "https://h/dl") {
    return {version, build, QUrl(url), std::nullopt};
}

class UpdateCheckerTest : public ::testing::Test {
protected:
    std::unique_ptr<UpdateChecker> makeChecker(std::optional<qint64> build,
                                               UpdateChecker::Fetch fetch = {}) {
        // An empty std::function means the caller has no fetch of its own; the default one counts
        // its calls and answers with whatever `served` holds then.
        if (!fetch)
            fetch = [this]() -> QCoro::Task<UpdateInfo> {
                ++fetches;
                const UpdateInfo answer = served;
                co_return answer;
            };
        return std::make_unique<UpdateChecker>(std::move(fetch), build, defaults, clock,
                                               [this](const QUrl& url) { opened.append(url); });
    }

    // Shared by the checkers a test makes one after another, which is how a dismissal outlasts the
    // checker that stored it.
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QList<QUrl> opened;
    UpdateInfo served = info("2.0", 42);
    int fetches = 0;
};

TEST_F(UpdateCheckerTest, OffersOnlyNewerUndismissedBuilds) {
    auto checker = makeChecker(41);
    checker->apply(info("1.10.0", 41));
    EXPECT_EQ(checker->availableUpdate(), std::nullopt);
    // Only the build number decides: 1.10.0 with the running build 41 is no update, while 0.9 with
    // build 42 is.
    checker->apply(info("0.9", 42));
    EXPECT_EQ(checker->availableUpdate(), info("0.9", 42));
    // A later manifest that no longer names a newer build withdraws the offer.
    checker->apply(info("0.9", 41));
    EXPECT_EQ(checker->availableUpdate(), std::nullopt);

    checker->apply(info("0.9", 42));
    checker->dismiss();
    EXPECT_EQ(checker->availableUpdate(), std::nullopt);
    EXPECT_EQ(defaults->integer("voxlet_update_dismissed_build"), 42);
    // With nothing on offer a second dismissal must leave the stored build alone.
    checker->dismiss();
    EXPECT_EQ(defaults->integer("voxlet_update_dismissed_build"), 42);

    // Remembered across launches; a higher build is offered again.
    checker = makeChecker(41);
    checker->apply(info("0.9", 42));
    EXPECT_EQ(checker->availableUpdate(), std::nullopt);
    checker->apply(info("1.0", 43));
    EXPECT_EQ(checker->availableUpdate(), info("1.0", 43));

    // An unknown running build never offers anything.
    checker = makeChecker(std::nullopt);
    checker->apply(info("9.0", 99999));
    EXPECT_EQ(checker->availableUpdate(), std::nullopt);
}

TEST_F(UpdateCheckerTest, OpensOnlyHttpsDownloadPages) {
    const QList<std::pair<QString, bool>> cases = {
        {"HTTPS://h/dl", true}, {"https://h/dl", true}, {"http://h/dl", false},
        {"file:///x", false},   {"h/dl", false},        {"https:", false},
        {"https:///dl", false},
    };
    for (const auto& [url, opens] : cases) {
        opened.clear();
        auto checker = makeChecker(41);
        // Nothing is on offer yet, so this call must open nothing; otherwise the accepted cases
        // would count 2.
        checker->openDownload();
        checker->apply(info("2.0", 42, url));
        checker->openDownload();
        EXPECT_EQ(opened.size(), opens ? 1 : 0) << url.toStdString();
        // The offer stays in both outcomes: opening the page does not use it up, and a refused
        // link does not withdraw it.
        EXPECT_TRUE(checker->availableUpdate().has_value());
    }
}

TEST_F(UpdateCheckerTest, StartTwiceRunsOneScheduleAt10SecondsThenDaily) {
    auto checker = makeChecker(41);
    checker->start();
    checker->start();
    // Lets the schedule reach its first wait before the clock moves, so that the 10 seconds count
    // from here.
    QCoreApplication::processEvents();
    clock->advance(9999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches, 0);
    clock->advance(1ms);
    // Waits for the offer and not for the fetch count, because the count rises before the answer
    // has been applied.
    ASSERT_TRUE(waitUntil([&checker] { return checker->availableUpdate().has_value(); }));
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(checker->availableUpdate(), served);
    // One second short of a day (86400 s), so still no second fetch.
    clock->advance(86399s);
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches, 1);
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([this] { return fetches == 2; }));
    // Gives a second schedule, had the repeated start() created one, the chance to fetch and push
    // the count to 3.
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches, 2);
}

TEST_F(UpdateCheckerTest, FetchFailuresChangeNothing) {
    auto checker = makeChecker(41, [this]() -> QCoro::Task<UpdateInfo> {
        ++fetches;
        // The first fetch succeeds and puts an offer in place; the later ones throw, so the test
        // can see whether a failure clears it.
        if (fetches > 1)
            throw platform::URLError::timedOut();
        const UpdateInfo answer = served;
        co_return answer;
    });
    checker->start();
    QCoreApplication::processEvents();
    clock->advance(10s);
    ASSERT_TRUE(waitUntil([&checker] { return checker->availableUpdate().has_value(); }));
    clock->advance(86400s);
    ASSERT_TRUE(waitUntil([this] { return fetches == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(checker->availableUpdate(), served);
    clock->advance(86400s);
    // A third fetch shows that the exception did not end the daily schedule.
    ASSERT_TRUE(waitUntil([this] { return fetches == 3; }));
}

TEST_F(UpdateCheckerTest, DestroyedWhileFetchingIgnoresTheLateAnswer) {
    LoopbackHttpServer server;
    server.route("GET", "/slow", [](const RecordedRequest&) {
        return HttpResponse::json(
                   200, QJsonObject{{"version", "2"}, {"build", 42}, {"url", "https://h/dl"}})
            .delayed(200);
    });
    // The fetch holds references to this and to the server, and it goes on after the checker is
    // gone, so both must outlive it.
    bool answered = false;
    auto checker = makeChecker(41, [&server, &answered]() -> QCoro::Task<UpdateInfo> {
        platform::URLRequest request;
        request.url = server.url("/slow");
        const auto answer = co_await platform::dataTask(platform::makeNetworkSession(), request);
        answered = true;
        co_return UpdateInfo::fromJson(QJsonDocument::fromJson(answer.data).object());
    });
    checker->start();
    QCoreApplication::processEvents();
    clock->advance(10s);
    // Makes sure the request is on its way, so that the checker is destroyed in the middle of the
    // fetch and not before it.
    ASSERT_TRUE(server.waitForRequests(1));
    checker.reset();
    EXPECT_TRUE(waitUntil([&answered] { return answered; }));
    // Runs whatever the late answer still sets off. There is nothing left to compare: the test is
    // that this does not reach into the destroyed checker.
    QCoreApplication::processEvents();
}

TEST(UpdateInfoDecoding, RequiresVersionIntegerBuildAndUrl) {
    // Has every known key, plus an unknown one that decoding must ignore.
    const QJsonObject full{{"version", "1.4.2"},
                           {"build", 42},
                           {"url", "https://h/dl"},
                           {"notes", "Fixes"},
                           {"extra", true}};
    EXPECT_EQ(UpdateInfo::fromJson(full),
              (UpdateInfo{"1.4.2", 42, QUrl("https://h/dl"), QString("Fixes")}));
    QJsonObject noNotes = full;
    noNotes.remove("notes");
    EXPECT_EQ(UpdateInfo::fromJson(noNotes).notes, std::nullopt);

    // Values are not converted: the string "42" is no build number, and 42.5 is refused and not
    // cut to 42. Notes may be missing, but if present they must be text. The URL rules match those
    // for opening the download page.
    const QList<std::pair<const char*, QJsonValue>> bad = {
        {"build", "42"},
        {"build", 42.5},
        {"build", QJsonValue()},
        {"version", ""},
        {"version", 1},
        {"url", ""},
        {"url", 7},
        {"notes", 3},
        {"url", "https:"},
        {"url", "https:///dl"},
        {"url", "http://h/dl"},
        {"url", "file:///x"},
        {"url", "h/dl"},
    };
    for (const auto& [key, value] : bad) {
        // Starts from the full object each time, so that the one replaced value is the sole cause
        // of the failure.
        QJsonObject object = full;
        object[QLatin1String(key)] = value;
        EXPECT_THROW(UpdateInfo::fromJson(object), DecodingError)
            << key << " " << value.toVariant().toString().toStdString();
    }
    for (const char* key : {"version", "build", "url"}) {
        QJsonObject object = full;
        object.remove(QLatin1String(key));
        EXPECT_THROW(UpdateInfo::fromJson(object), DecodingError) << key;
    }
}

TEST(UpdateCheckerBundle, ReadsTheBuildNumberAndManifestLocation) {
    // A sign is accepted, but the whole text must be an integer: "1.2" gives no build number and
    // not 1.
    const QList<std::pair<QString, std::optional<qint64>>> cases = {
        {"42", 42}, {"+42", 42}, {"-3", -3}, {"1.2", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [version, expected] : cases) {
        const platform::StaticBundleInfo bundle(QJsonObject{{"CFBundleVersion", version}});
        EXPECT_EQ(UpdateChecker::bundleBuildNumber(bundle), expected) << version.toStdString();
    }
    const platform::StaticBundleInfo bundle(
        QJsonObject{{"VoxletUpdateManifestURL", "https://h/downloads/mac/latest.json"}});
    EXPECT_EQ(UpdateChecker::manifestLocation(bundle), QUrl("https://h/downloads/mac/latest.json"));
    EXPECT_EQ(UpdateChecker::manifestLocation(platform::StaticBundleInfo(QJsonObject{})),
              std::nullopt);
}

class ManifestFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static so that the folder outlives this function; a plain local would delete it with its
        // contents on return.
        static QTemporaryDir folder;
        identity = new TlsIdentity(TlsIdentity::generate(folder.path()));
        // Without this trust the client would refuse the generated certificate and the HTTPS tests
        // could not connect.
        identity->trustByDefault();
    }
    static void TearDownTestSuite() { delete identity; }

    // Blocks until the fetch ends. The manual clock stands still meanwhile, so the checker's own
    // time-out cannot fire in here.
    UpdateInfo fetch(std::optional<QUrl> location) {
        return runTask(UpdateChecker::fetchManifest(location, session, clock), 10000);
    }

    // One identity serves the whole suite. It is a pointer because it can be made only in
    // SetUpTestSuite, which runs before the first fixture object, whose server dereferences it.
    static inline TlsIdentity* identity = nullptr;
    LoopbackHttpServer server{*identity};
    platform::NetworkSession session = platform::makeNetworkSession();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    const QString path = "/downloads/mac/latest.json";
    const QJsonObject manifest{{"version", "2.0"}, {"build", 42}, {"url", "https://h/dl"}};
};

TEST_F(ManifestFetchTest, FetchesTheManifestOverHttps) {
    server.route("GET", path,
                 [this](const RecordedRequest&) { return HttpResponse::json(200, manifest); });
    EXPECT_EQ(fetch(server.url(path)), UpdateInfo::fromJson(manifest));
    EXPECT_EQ(server.requests(path).value(0).header("accept"), "application/json");
}

TEST_F(ManifestFetchTest, FailsOnErrorsPlainHttpAndSilence) {
    for (const int status : {404, 500}) {
        server.route("GET", path,
                     [status](const RecordedRequest&) { return HttpResponse::text(status, "no"); });
        EXPECT_THROW(fetch(server.url(path)), platform::LocalizedError) << status;
    }
    // The server answers properly but the build is a string, so the failure must come out as a
    // DecodingError and not as a network error.
    server.route("GET", path, [](const RecordedRequest&) {
        return HttpResponse::json(200, QJsonObject{{"version", "2.0"}, {"build", "42"}});
    });
    EXPECT_THROW(fetch(server.url(path)), DecodingError);

    // A server without TLS. Its manifest is valid, so only the http address can make the fetch
    // fail.
    LoopbackHttpServer plain;
    plain.route("GET", path,
                [this](const RecordedRequest&) { return HttpResponse::json(200, manifest); });
    EXPECT_THROW(fetch(plain.url(path)), platform::LocalizedError);
    EXPECT_THROW(fetch(std::nullopt), platform::LocalizedError);
    // An HTTPS address that redirects to plain HTTP must fail too, not be followed.
    server.route("GET", path, [&plain, this](const RecordedRequest&) {
        HttpResponse response;
        response.status = 301;
        response.headers["Location"] = plain.url(path).toEncoded();
        return response;
    });
    EXPECT_THROW(fetch(server.url(path)), platform::LocalizedError);
    // Covers both the direct fetch and the redirect: each was refused before any request reached
    // the plain server.
    EXPECT_EQ(plain.requestCount(), 0);

    server.route("GET", path, [](const RecordedRequest&) { return HttpResponse::hang(); });
    // Counted before the fetch starts: its request may arrive before this line ends.
    const int asked = server.requestCount();
    // Not through fetch(), which would block until the end: the clock has to be moved while the
    // request is open.
    auto pending = UpdateChecker::fetchManifest(server.url(path), session, clock);
    // The request must have arrived before the clock moves, so that the time-out hits a fetch that
    // is waiting for an answer.
    ASSERT_TRUE(server.waitForRequests(asked + 1));
    // 20 seconds on the manual clock reach the time-out at once, without real waiting.
    clock->advance(20s);
    // Caught by hand because EXPECT_THROW checks just the type, and here the error code matters:
    // another URLError would not prove a time-out.
    try {
        runTask(std::move(pending));
        ADD_FAILURE() << "a silent server must time out";
    } catch (const platform::URLError& error) {
        EXPECT_EQ(error.code(), platform::URLError::Code::timedOut);
    }
}

} // namespace
} // namespace voxlet::test
