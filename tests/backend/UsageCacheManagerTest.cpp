/*
 * Checks the usage cache behind the quota check and the meter that shows the figures. The cache
 * tests script GET /v1/usage and move a manual clock, so freshness, which ends at 30 seconds, is
 * tested to the second. They follow a value from fetch to cache to quota decision, including
 * failed, forgotten and late answers. The meter tests need no server: they check captions, fill
 * and colour for ordinary and extreme numbers, and the animated change of the percentage.
 */
#include "backend/UsageCacheManager.h"
#include "BackendTestSupport.h"
#include "backend/UsageMeterView.h"

#include <QLabel>

#include <algorithm>

#include <limits>
#include <tuple>

using namespace voxlet;
using namespace voxlet::test;

namespace {

QJsonObject usageAnswer(double used, double remaining, double limit) {
    return {{"user_id", "u-1"},
            {"tier", "free"},
            {"audio", QJsonObject{{"minutes_used_today", used},
                                  {"minutes_remaining", remaining},
                                  {"limit_minutes", limit},
                                  {"resets_at", "2025-01-02T00:00:00Z"}}}};
}

class UsageCacheManagerTest : public BackendTest {
protected:
    // Compares only the start of the line, as the error text follows it. Tests poll this to learn
    // that a background re-check has ended in failure, since no task is handed to them.
    bool reCheckFailureLogged() const {
        const QStringList lines = logs.texts();
        return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith("Failed to re-check usage: ");
        });
    }
    // Replaces the reply for later requests, so a test can change the backend's figures between
    // two fetches.
    void answer(const QJsonObject& body) {
        primary.route("GET", "/v1/usage",
                      [body](const auto&) { return HttpResponse::json(200, body); });
    }
    // The manager shares the fixture's clock, so advancing that clock ages the cached figures.
    UsageCacheManager& usage() {
        if (!m_usage)
            m_usage = std::make_unique<UsageCacheManager>(client(), clock);
        return *m_usage;
    }

private:
    std::unique_ptr<UsageCacheManager> m_usage;
};

} // namespace

TEST_F(UsageCacheManagerTest, KeepsTheAnswerFor30Seconds) {
    answer(usageAnswer(10, 0, 10));

    const UsageData first = runTask(usage().usage());
    EXPECT_EQ(first, (UsageData{10, 0, 10, "2025-01-02T00:00:00Z", "free"}));
    EXPECT_EQ(usage().cachedUsage()->minutesRemaining, 0); // the quota check refuses now
    const RecordedRequest request = primary.requests("/v1/usage").at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("authorization"), "Bearer token-1");

    // At 29 seconds the cached figures still serve, and the request count stays at 1.
    clock->advance(std::chrono::seconds(29));
    runTask(usage().usage());
    EXPECT_EQ(primary.requestCount("/v1/usage"), 1);

    // At exactly 30 seconds they are stale, so the next call fetches the new figures.
    clock->advance(std::chrono::seconds(1));
    answer(usageAnswer(2, 8, 10));
    EXPECT_EQ(runTask(usage().usage()).minutesUsedToday, 2);
    EXPECT_EQ(primary.requestCount("/v1/usage"), 2);
}

TEST_F(UsageCacheManagerTest, AnUndecodableAnswerKeepsTheCachedValue) {
    answer(usageAnswer(1, 9, 10));
    runTask(usage().fetchUsage());
    const auto before = usage().cachedUsage();
    const auto stamp = usage().lastFetchTime();

    // Each faulty body differs from a valid answer in one field, so a failure points to that
    // field's check.
    QJsonObject noReset = usageAnswer(5, 5, 10);
    QJsonObject audio = noReset["audio"].toObject();
    audio.remove("resets_at");
    noReset["audio"] = audio;
    QJsonObject textRemaining = usageAnswer(5, 5, 10);
    audio = textRemaining["audio"].toObject();
    audio["minutes_remaining"] = "5";
    textRemaining["audio"] = audio;

    const auto withMinutes = [](const char* key, double value) {
        QJsonObject body = usageAnswer(5, 5, 10);
        QJsonObject figures = body["audio"].toObject();
        figures[key] = value;
        body["audio"] = figures;
        return body;
    };

    // 1e39 is finite as a double but above the largest float, about 3.4e38. Minutes left of -0.5
    // are refused here, although a transcription answer may carry them.
    for (const QJsonObject& body :
         {noReset, textRemaining, withMinutes("minutes_used_today", -3e7),
          withMinutes("minutes_remaining", -0.5), withMinutes("limit_minutes", 1e39),
          withMinutes("minutes_used_today", 1e39)}) {
        answer(body);
        try {
            // fetchUsage() asks the server even though the cache is fresh; usage() would have
            // returned the cached figures without an error.
            runTask(usage().fetchUsage());
            ADD_FAILURE() << "expected decodingError";
        } catch (const APIError& error) {
            EXPECT_EQ(error.kind(), APIError::Kind::decodingError);
        }
        // The stamp must stay too: a newer one would make the old figures look fresh.
        EXPECT_EQ(usage().cachedUsage(), before);
        EXPECT_EQ(usage().lastFetchTime(), stamp);
    }
}

TEST_F(UsageCacheManagerTest, ForgettingDropsTheCacheAndAnAnswerStillOnItsWay) {
    answer(usageAnswer(10, 0, 10));
    runTask(usage().usage());
    usage().forgetUsage();
    EXPECT_FALSE(usage().cachedUsage());
    EXPECT_FALSE(usage().lastFetchTime());

    // The next account fetches afresh instead of being refused on the old figures.
    primary.route("GET", "/v1/usage", [](const auto&) {
        // The delay leaves time to forget the usage between the arrival of the request and its
        // answer.
        return HttpResponse::json(200, usageAnswer(10, 0, 10)).delayed(200);
    });
    auto late = usage().usage();
    // Waiting for the second request makes sure the fetch is really under way before the cache is
    // dropped.
    ASSERT_TRUE(primary.waitForRequests(2));
    usage().forgetUsage();
    // The caller that asked still gets its figures; they just may not enter the cache, where they
    // could be taken for the next account's.
    EXPECT_EQ(runTask(std::move(late)).minutesRemaining, 0);
    EXPECT_FALSE(usage().cachedUsage());
}

TEST(UsageMeterViewTest, CaptionsFillAndColour) {
    // 12 of 10 minutes: the caption shows the true use, while percentage and fill stop at 100%.
    UsageMeterView over(12, 10);
    EXPECT_EQ(over.findChild<QLabel*>("usageMeterUsed")->text(), "12.0 / 10 min used today");
    EXPECT_EQ(over.findChild<QLabel*>("usageMeterPercent")->text(), "100%");
    EXPECT_EQ(over.fraction(), 1.0);
    EXPECT_EQ(over.fillColor(), UsageMeterView::FillColor::red);

    // With a limit of 0 there is nothing to divide by, so the meter shows empty and green.
    UsageMeterView noLimit(3, 0);
    EXPECT_EQ(noLimit.percentCaption(), "0%");
    EXPECT_EQ(noLimit.fraction(), 0.0);
    EXPECT_EQ(noLimit.fillColor(), UsageMeterView::FillColor::green);

    using Fill = UsageMeterView::FillColor;
    // Each colour begins at its bound: 5.9 of 10 is still green, 6 is yellow, 8 is orange and 10
    // is red.
    const std::tuple<double, double, Fill> colours[] = {
        {5.9, 10, Fill::green}, {6, 10, Fill::yellow}, {8, 10, Fill::orange},
        {10, 10, Fill::red},    {-1, 10, Fill::red},   {0, 10, Fill::green},
    };
    for (const auto& [used, limit, fill] : colours)
        EXPECT_EQ(UsageMeterView::fillColor(used, limit), fill) << used;

    // 2.55 of 10 is 25.5%, shown as 25% and not rounded up to 26%.
    UsageMeterView partial(2.55, 10);
    EXPECT_EQ(partial.percentCaption(), "25%");

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinity divided by infinity is not a number, and such a value must never reach the fill or
    // the caption. An unusable limit gives an empty meter; infinite use of a finite limit gives a
    // full one.
    const std::tuple<double, double, double, QString> outOfRange[] = {
        {-3e7, 1, 0.0, "0%"},  {1e39, 1e39, 1.0, "100%"}, {inf, inf, 0.0, "0%"},
        {nan, 10, 0.0, "0%"},  {5, nan, 0.0, "0%"},       {inf, 10, 1.0, "100%"},
        {-inf, 10, 0.0, "0%"}, {3, inf, 0.0, "0%"},
    };
    for (const auto& [used, limit, fraction, caption] : outOfRange) {
        UsageMeterView meter(used, limit);
        EXPECT_EQ(meter.fraction(), fraction) << used << " of " << limit;
        EXPECT_EQ(meter.percentCaption(), caption) << used << " of " << limit;
        // The same figures go in again through setMinutes(), so the constructor and the setter are
        // held to the same result.
        meter.setMinutes(used, limit);
        EXPECT_EQ(meter.percentCaption(), caption) << used << " of " << limit;
    }
}

TEST(UsageMeterViewTest, ANewPercentageCountsOverToTheNewNumber) {
    // A new meter shows its percentage at once; only later changes are animated.
    UsageMeterView meter(2, 10);
    auto* percent = meter.findChild<QLabel*>("usageMeterPercent");
    ASSERT_EQ(percent->text(), "20%");

    meter.setMinutes(8, 10);
    EXPECT_EQ(meter.findChild<QLabel*>("usageMeterUsed")->text(), "8.0 / 10 min used today");
    EXPECT_EQ(meter.percentCaption(), "80%");
    EXPECT_EQ(percent->text(), "20%"); // the transition starts from the number shown
    QStringList shown;
    // Collects each new number the label shows. Polling can miss some, so the test checks their
    // range and not the exact sequence.
    EXPECT_TRUE(waitUntil([&] {
        if (shown.isEmpty() || shown.last() != percent->text())
            shown.append(percent->text());
        return percent->text() == "80%";
    }));
    for (const QString& text : shown) {
        // Drops the percent sign before converting. A value outside 20 to 80 would mean that the
        // count overshot or started afresh from 0.
        const int value = text.chopped(1).toInt();
        EXPECT_TRUE(value >= 20 && value <= 80) << text.toStdString();
    }

    // A change back mid-way starts from the number on show; an unchanged one shows it at once.
    meter.setMinutes(1, 10);
    // The same figures again, possibly while the count is still running, must not keep the label
    // from reaching 10%.
    meter.setMinutes(1, 10);
    EXPECT_TRUE(waitUntil([&] { return percent->text() == "10%"; }));
    // 1.05 of 10 is 10.5%, which also reads 10%, so the label has to be right immediately after
    // the call.
    meter.setMinutes(1.05, 10);
    EXPECT_EQ(percent->text(), "10%");
}

TEST_F(UsageCacheManagerTest, AnAnswerArrivingAfterTheManagerIsGoneReachesOnlyItsCaller) {
    answer(usageAnswer(3, 7, 10));
    auto gone = std::make_unique<UsageCacheManager>(client(), clock);
    auto fetch = gone->fetchUsage();
    // The fetch was started but not yet run to its end. Its result must travel with the task and
    // not through the destroyed manager.
    gone.reset();
    EXPECT_EQ(runTask(std::move(fetch)).minutesUsedToday, 3);
    EXPECT_EQ(primary.requestCount("/v1/usage"), 1);
}

TEST_F(UsageCacheManagerTest, AnExhaustedQuotaIsAskedForAgainOnceTheCacheIsStale) {
    EXPECT_FALSE(usage().refusesForExhaustedQuota()); // nothing cached: allowed
    answer(usageAnswer(10, 0, 10));
    runTask(usage().usage());
    EXPECT_TRUE(usage().refusesForExhaustedQuota());
    clock->advance(std::chrono::seconds(29));
    EXPECT_TRUE(usage().refusesForExhaustedQuota());
    EXPECT_EQ(primary.requestCount("/v1/usage"), 1); // fresh figures are not asked for again

    // Stale: this start is still refused, and one re-check runs however often it is asked.
    clock->advance(std::chrono::seconds(1));
    // The delay keeps the first re-check open during the second call, which must not start another
    // one.
    primary.route("GET", "/v1/usage", [](const auto&) {
        return HttpResponse::json(200, usageAnswer(10, 0, 10)).delayed(200);
    });
    EXPECT_TRUE(usage().refusesForExhaustedQuota());
    EXPECT_TRUE(usage().refusesForExhaustedQuota());
    // The manual clock stands still, so the stamp equals now() exactly once the re-check's answer
    // has been stored.
    ASSERT_TRUE(waitUntil([&] { return usage().lastFetchTime() == clock->now(); }));
    EXPECT_EQ(primary.requestCount("/v1/usage"), 2);
    // Still none left: refused on fresh figures again, with no request for 30 seconds.
    EXPECT_TRUE(usage().refusesForExhaustedQuota());
    EXPECT_EQ(primary.requestCount("/v1/usage"), 2);

    // The backend's quota comes back: the start after the re-check is allowed.
    clock->advance(std::chrono::seconds(30));
    answer(usageAnswer(0, 10, 10));
    // The decision is made on the old figures and the fetch only started, so this call still
    // refuses; the new quota counts from the next one.
    EXPECT_TRUE(usage().refusesForExhaustedQuota());
    ASSERT_TRUE(waitUntil([&] { return usage().cachedUsage()->minutesRemaining == 10; }));
    EXPECT_FALSE(usage().refusesForExhaustedQuota());
    EXPECT_EQ(primary.requestCount("/v1/usage"), 3);
}

TEST_F(UsageCacheManagerTest, AFailedReCheckKeepsTheCacheAndTheNextStartTriesAgain) {
    answer(usageAnswer(10, 0, 10));
    runTask(usage().usage());
    const auto before = usage().cachedUsage();
    clock->advance(std::chrono::seconds(31));
    // Without the "audio" object the answer cannot be decoded, so the re-check fails.
    answer(QJsonObject{{"tier", "free"}});
    EXPECT_TRUE(usage().refusesForExhaustedQuota());
    // The next call must wait until the first re-check is over, as a running one would keep it
    // from sending a request.
    ASSERT_TRUE(waitUntil([&] { return reCheckFailureLogged(); }));
    EXPECT_EQ(usage().cachedUsage(), before);
    EXPECT_TRUE(usage().refusesForExhaustedQuota());
    // Request 1 filled the cache, request 2 failed and request 3 is the new try. The clock has not
    // moved, so a failure imposes no waiting time.
    ASSERT_TRUE(primary.waitForRequests(3));
}

TEST_F(UsageCacheManagerTest, AReCheckAnsweredAfterTheManagerIsGoneTouchesNothing) {
    auto gone = std::make_unique<UsageCacheManager>(client(), clock);
    answer(usageAnswer(10, 0, 10));
    runTask(gone->usage());
    clock->advance(std::chrono::seconds(31));
    primary.route("GET", "/v1/usage", [](const auto&) {
        // The answer is both late and undecodable, so the failure is handled only after the
        // manager has been destroyed.
        return HttpResponse::json(200, QJsonObject{{"tier", "free"}}).delayed(200);
    });
    EXPECT_TRUE(gone->refusesForExhaustedQuota());
    ASSERT_TRUE(primary.waitForRequests(2));
    // The second request has reached the server by now, so the manager is destroyed in the middle
    // of its re-check.
    gone.reset();
    // The failure is still logged, which shows that the re-check ran to its end without the
    // manager.
    EXPECT_TRUE(waitUntil([&] { return reCheckFailureLogged(); }));
}
