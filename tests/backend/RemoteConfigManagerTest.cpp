/*
 * Runs RemoteConfigManager against a scripted HTTP server and checks what it keeps, logs and
 * passes on. A typical test scripts the reply to GET /v1/config with answer(), builds a manager
 * and drives fetchOnce() or refreshIfNeeded() to its end with runTask. The managers of one test
 * share the fixture's defaults, host selector and model catalogue, so what one stores the next can
 * read back. Time is the fixture's wallClock, which the tests move by hand, so the 300 second
 * limit is checked without waiting.
 */
#include "backend/RemoteConfigManager.h"
#include "BackendTestSupport.h"
#include "local/RemoteConfigCache.h"

#include <QJsonDocument>

#include <limits>

using namespace voxlet;
using namespace voxlet::test;

namespace {

// The catalogue's host settings and the remote entry's URL both use this host, so change it only
// here and the two stay in step.
const QString modelHost = QStringLiteral("models.example.org");

// Gives a catalogue with one whisper entry in which only the id varies. Two calls with the same id
// therefore give equal JSON, which the test for unchanged catalogues relies on.
QJsonObject remoteCatalog(const QString& id) {
    return QJsonObject{
        {"schema", 1},
        {"whisper", QJsonArray{QJsonObject{
                        {"id", id},
                        {"name", "Remote Whisper"},
                        {"url", "https://" + modelHost + "/acct/repo/resolve/main/w.bin"},
                        {"sizeBytes", 50'000'000},
                        {"relativePath", "whisper/remote.bin"},
                    }}},
    };
}

class RemoteConfigManagerTest : public BackendTest {
protected:
    // The selector must exist before makeManager() passes it on. A test that wants another one
    // replaces it before building its manager.
    RemoteConfigManagerTest() { selector = makeSelector(); }

    // A second call stands for a restart of the app: the new manager starts from the same
    // defaults. The clock lambda reads wallClock at each call, so moving the member also moves
    // time for managers already built.
    std::unique_ptr<RemoteConfigManager> makeManager() {
        return std::make_unique<RemoteConfigManager>(defaults, selector, catalog, "1.2.3",
                                                     [this] { return wallClock; });
    }

    // Status and body are captured by value because the handler runs later, when the request
    // arrives. Calling this again scripts the next reply for the same path.
    void answer(int status, const QByteArray& body) {
        primary.route("GET", "/v1/config",
                      [status, body](const auto&) { return HttpResponse::json(status, body); });
    }

    void answer(const QJsonObject& body) {
        answer(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // Built from the base fixture's defaults, which exist by the time this initializer runs. As a
    // fixture member it outlives the managers, which are locals of the test bodies.
    ActiveLocalModelCatalog catalog{defaults, ModelHostSettings{modelHost, "acct", "acct"}};
};

} // namespace

TEST_F(RemoteConfigManagerTest, AcceptsAnAnswerStoresItAndANewManagerRestoresIt) {
    // The unknown key "extra" must neither cause a rejection nor end up in the cache.
    answer(QJsonObject{{"version", 3}, {"configs", QJsonObject{{"a", 1}}}, {"extra", true}});
    auto manager = makeManager();

    EXPECT_TRUE(runTask(manager->fetchOnce()));

    const RecordedRequest request = primary.requests("/v1/config").at(0);
    const auto items = request.query.queryItems();
    // Exactly these two query items are expected, in this order.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], qMakePair(QString("platform"), QString("macos")));
    EXPECT_EQ(items[1], qMakePair(QString("version"), QString("1.2.3")));
    EXPECT_EQ(request.header("accept"), "application/json");
    // The config request carries no account token, so it does not depend on a signed-in user.
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_FALSE(request.headers.contains("x-client-platform"));

    EXPECT_EQ(manager->configVersion(), 3);
    EXPECT_EQ(manager->lastFetchTime(), wallClock);
    EXPECT_TRUE(logs.contains("Config updated: 1 values (version 3)", "General"));
    EXPECT_EQ(defaults->integer(RemoteConfigCache::versionKey), 3);
    // The stamp is stored as seconds in a double, with milliseconds as the fraction: 1500 ms since
    // the epoch becomes 1.5.
    EXPECT_EQ(defaults->doubleValue(RemoteConfigCache::lastFetchKey),
              double(wallClock.toMSecsSinceEpoch()) / 1000.0);
    // The cache holds just the inner "configs" object; the version has its own key.
    EXPECT_EQ(QJsonDocument::fromJson(*defaults->data(RemoteConfigCache::cacheKey)).object(),
              (QJsonObject{{"a", 1}}));

    // No fetch runs on this second manager, so its values can only come from the stored defaults.
    const auto restored = makeManager();
    EXPECT_EQ(restored->cachedConfig(), (QJsonObject{{"a", 1}}));
    EXPECT_EQ(restored->configVersion(), 3);
    EXPECT_EQ(restored->lastFetchTime(), wallClock);
    EXPECT_TRUE(logs.contains("Loaded 1 cached config values (version 3)", "General"));
}

TEST_F(RemoteConfigManagerTest, RejectsBadAnswersAndKeepsTheCachedConfig) {
    struct Case {
        int status;
        QByteArray body;
        QString reason;
    };
    // The version must be a number above 0, so "3", 0 and true are refused. An "error" key rejects
    // the answer even when its value is null. The 304 and 500 rows carry a body that would
    // otherwise pass, which shows that the status alone decides there.
    const Case cases[] = {
        {200, R"({"version":3,"configs":{}})", "emptyConfigs"},
        {200, R"({"version":3})", "emptyConfigs"},
        {200, R"({"version":"3","configs":{"a":1}})", "missingVersion"},
        {200, R"({"version":0,"configs":{"a":1}})", "missingVersion"},
        {200, R"({"version":true,"configs":{"a":1}})", "missingVersion"},
        {200, R"({"error":null,"version":3,"configs":{"a":1}})", "errorField"},
        {200, "not json", "notAnObject"},
        {200, "[1]", "notAnObject"},
        {304, R"({"version":3,"configs":{"a":1}})", "httpStatus"},
        {500, R"({"version":3,"configs":{"a":1}})", "httpStatus"},
    };
    for (const Case& c : cases) {
        answer(c.status, c.body);
        auto manager = makeManager();
        EXPECT_FALSE(runTask(manager->fetchOnce())) << c.body.data();
        EXPECT_TRUE(logs.contains(
            "Remote config answer rejected (" + c.reason + "), keeping cached config", "General"))
            << c.body.data();
        // Nothing was cached beforehand, so the version stays 0 and no cache key may appear. A
        // rejected answer that wrote anything would also show up in the cases after it.
        EXPECT_EQ(manager->configVersion(), 0);
        EXPECT_FALSE(defaults->hasStoredValue(RemoteConfigCache::cacheKey));
    }
}

TEST_F(RemoteConfigManagerTest, FetchesAtMostOncePer300SecondsOfAttempts) {
    // The server fails on purpose: the limit counts attempts, so a failed fetch must hold back the
    // next one as well.
    answer(500, "{}");
    auto manager = makeManager();

    // Both tasks are created before either is run to its end, yet they may cause only one request
    // between them.
    auto first = manager->refreshIfNeeded();
    auto second = manager->refreshIfNeeded();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(primary.requestCount("/v1/config"), 1);

    wallClock = wallClock.addSecs(299);
    runTask(manager->refreshIfNeeded());
    EXPECT_EQ(primary.requestCount("/v1/config"), 1);

    // 299 + 1 = 300 seconds after the attempt, the first moment at which a new one is allowed.
    wallClock = wallClock.addSecs(1);
    runTask(manager->refreshIfNeeded());
    EXPECT_EQ(primary.requestCount("/v1/config"), 2);

    // A clock set back leaves the last attempt in the future: that does not block.
    wallClock = wallClock.addSecs(-3600);
    runTask(manager->refreshIfNeeded());
    EXPECT_EQ(primary.requestCount("/v1/config"), 3);
}

TEST_F(RemoteConfigManagerTest, ARecentCachedFetchBlocksButOneInTheFutureDoesNot) {
    answer(QJsonObject{{"version", 4}, {"configs", QJsonObject{{"a", 2}}}});
    defaults->set(RemoteConfigCache::cacheKey, QByteArray(R"({"a":1})"));
    defaults->set(RemoteConfigCache::versionKey, 3);

    // A fetch 100 seconds ago is within the 300 second limit and blocks; one stamped an hour ahead
    // does not.
    const std::pair<int, int> cases[] = {{-100, 0}, {+3600, 1}}; // stamp offset, fetches
    for (const auto& [offset, fetches] : cases) {
        primary.clear();
        defaults->set(RemoteConfigCache::lastFetchKey,
                      double(wallClock.addSecs(offset).toMSecsSinceEpoch()) / 1000.0);
        auto manager = makeManager();
        runTask(manager->refreshIfNeeded());
        EXPECT_EQ(primary.requestCount("/v1/config"), fetches) << offset;
    }
    // Stamps beyond any real date are stale too.
    for (const double stamp : {1e16, 1e300, std::numeric_limits<double>::infinity()}) {
        // 1e16 seconds is 1e19 milliseconds, more than a signed 64-bit integer holds (about
        // 9.2e18), so such stamps have to be caught before they are turned into a date.
        primary.clear();
        defaults->set(RemoteConfigCache::lastFetchKey, stamp);
        // The accepted fetch of the pass before has replaced the cache with version 4, so each
        // pass puts the old state back.
        defaults->set(RemoteConfigCache::cacheKey, QByteArray(R"({"a":1})"));
        defaults->set(RemoteConfigCache::versionKey, 3);
        auto manager = makeManager();
        runTask(manager->refreshIfNeeded());
        EXPECT_EQ(primary.requestCount("/v1/config"), 1) << stamp;
    }
}

TEST_F(RemoteConfigManagerTest, TellsTheCatalogueAndCallsBackOnlyWhenItChanged) {
    int changes = 0;
    answer(QJsonObject{
        {"version", 1},
        {"configs", QJsonObject{{"models.local_catalog.macos", remoteCatalog("remote-a")}}}});
    auto manager = makeManager();
    manager->onCatalogChanged = [&] { ++changes; };

    EXPECT_TRUE(runTask(manager->fetchOnce()));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(catalog.current().whisper.at(0).id, "remote-a");

    // The version rises and a key is added, but the catalogue is the same. The new config is taken
    // over while the callback count stays at 1.
    answer(QJsonObject{
        {"version", 2},
        {"configs",
         QJsonObject{{"models.local_catalog.macos", remoteCatalog("remote-a")}, {"b", 1}}}});
    EXPECT_TRUE(runTask(manager->fetchOnce()));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(manager->configVersion(), 2);
}

TEST_F(RemoteConfigManagerTest, ATransportFailureKeepsTheCacheAndProbesWhenArmed) {
    serveHealthy(primary);
    // The first host is a loopback port where no server is expected, so the fetch fails in
    // transport; the working server is the one to switch to. The replacement has to be in place
    // before makeManager() hands the selector over.
    selector = std::make_shared<ApiHostSelector>(
        "http://127.0.0.1:1/", primary.baseUrl().toString(), defaults, [this] { return wallClock; },
        ApiHostSelector::liveFetch());
    selector->arm();
    auto manager = makeManager();

    EXPECT_FALSE(runTask(manager->fetchOnce()));

    bool logged = false;
    // Only the start of the line is compared, since the text after it depends on the network
    // error.
    for (const QString& line : logs.texts("General"))
        logged = logged || line.startsWith("Remote config fetch failed, keeping cached config: ");
    EXPECT_TRUE(logged);
    // The switch may come after fetchOnce() has ended, so it is polled for.
    EXPECT_TRUE(
        waitUntil([&] { return selector->currentAPIBaseURL() == primary.baseUrl().toString(); }));
    EXPECT_TRUE(logs.contains("API host switched to " + primary.baseUrl().toString() +
                              " (transport failure)"));
}

TEST_F(RemoteConfigManagerTest, AnAnswerArrivingAfterTheManagerIsGoneTouchesNothing) {
    int changes = 0;
    answer(QJsonObject{
        {"version", 1},
        {"configs", QJsonObject{{"models.local_catalog.macos", remoteCatalog("remote-a")}}}});
    auto manager = makeManager();
    manager->onCatalogChanged = [&] { ++changes; };
    const QString before = catalog.current().whisper.at(0).id;

    auto fetch = manager->fetchOnce();
    // The manager goes away while its fetch is unfinished. The task must still end, with false,
    // and must not reach into the destroyed manager.
    manager.reset();
    EXPECT_FALSE(runTask(std::move(fetch)));
    EXPECT_EQ(primary.requestCount("/v1/config"), 1);
    EXPECT_EQ(changes, 0);
    // The scripted answer is valid and would have changed the catalogue, the defaults and the log
    // had the manager lived.
    EXPECT_EQ(catalog.current().whisper.at(0).id, before);
    EXPECT_FALSE(defaults->hasStoredValue(RemoteConfigCache::cacheKey));
    EXPECT_FALSE(logs.contains("Config updated: 1 values (version 1)", "General"));
}
