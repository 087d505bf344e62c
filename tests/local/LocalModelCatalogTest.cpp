/*
 * Checks how a remote catalogue of local models is validated, merged with the built-in lists and
 * used to resolve the selected model. Parsing works on each list by itself: invalid entries are
 * dropped, and a list left with none counts as absent, so the built-in one applies in its place.
 * ActiveLocalModelCatalog starts from the configuration stored in the user defaults and takes
 * newer ones through applyRemoteConfig, while the selection functions look up stored ids in
 * whatever lists are current. The last test covers the cache that this stored configuration is
 * loaded from.
 */
#include "local/LocalModelCatalog.h"
#include "app/PreferencesManager.h"
#include "local/LocalModelSelection.h"
#include "local/RemoteConfigCache.h"
#include "support/InMemoryUserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

#include <gtest/gtest.h>

using namespace voxlet;

namespace {

// The host serves two purposes: the built-in download addresses are built on it, and remote
// entries must point to it. The two accounts go into the built-in speech and language model
// addresses respectively.
const ModelHostSettings settings{"models.example.org", "speech-acct", "llm-acct"};

// A valid speech entry that the tests then alter. The spaces around the name are there to be
// trimmed, and the size gives the text "50 MB".
QJsonObject entry(const QString& id, const QString& path) {
    return {{"id", id},
            {"name", " Custom model "},
            {"url", "https://models.example.org/acct/repo/resolve/main/file.bin"},
            {"sizeBytes", 50'000'000},
            {"relativePath", path}};
}

// A language model needs a known prompt format; without one the entry would be dropped.
QJsonObject llmEntry(const QString& id, const QString& path) {
    QJsonObject e = entry(id, path);
    e["promptFormat"] = "gemma";
    return e;
}

QJsonObject catalog(const QJsonArray& whisper, const QJsonArray& llm,
                    const QJsonValue& schema = 1) {
    // An empty array leaves its key out, so the parser sees a missing list and not an empty one.
    QJsonObject object{{"schema", schema}};
    if (!whisper.isEmpty())
        object["whisper"] = whisper;
    if (!llm.isEmpty())
        object["llm"] = llm;
    return object;
}

std::optional<RemoteModelCatalog> parse(const QJsonValue& value) {
    return parseRemoteModelCatalog(value, settings.host);
}

// Whether one speech entry with `change` applied passes validation.
bool accepts(const std::function<void(QJsonObject&)>& change) {
    QJsonObject e = entry("remote-a", "whisper/remote.bin");
    change(e);
    // With a single entry the list is present exactly when that entry was accepted, because a list
    // whose entries all fail becomes nullopt.
    const auto result = parse(catalog({e}, {}));
    return result && result->whisper;
}

} // namespace

TEST(LocalModelCatalogTest, WithoutARemoteCatalogueTheBuiltInListsApply) {
    auto defaults = std::make_shared<test::InMemoryUserDefaults>();
    ActiveLocalModelCatalog active(defaults, settings);
    const LocalModelCatalog current = active.current();
    ASSERT_EQ(current.whisper.size(), 5);
    ASSERT_EQ(current.llm.size(), 4);
    EXPECT_EQ(current.whisper[0].id, "whisper-tiny-multi-q8");
    EXPECT_EQ(current.whisper[4].id, "whisper-large-v3-turbo-q8");
    EXPECT_EQ(current.llm[3].id, "llama-3.1-8b-instruct-q4km");
    EXPECT_EQ(current.llm[1].promptFormat, LocalPromptFormat::gemma);
    EXPECT_EQ(
        current.whisper[0].downloadURL,
        QUrl("https://models.example.org/speech-acct/whisper.cpp/resolve/main/ggml-tiny-q8_0.bin"));
    EXPECT_EQ(current.llm[1].downloadURL,
              QUrl("https://models.example.org/llm-acct/gemma-2-2b-it-GGUF/resolve/main/"
                   "gemma-2-2b-it-Q4_K_M.gguf"));
    // Built-in models carry no size, unlike remote ones, so callers have to cope with its absence.
    EXPECT_EQ(current.whisper[0].sizeBytes, std::nullopt);
}

TEST(LocalModelCatalogTest, ReadsARemoteCatalogueListByList) {
    const auto result = parse(catalog({}, {llmEntry("my-llm", "llm/custom/model-1.gguf")}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->whisper, std::nullopt);
    ASSERT_TRUE(result->llm);
    const LocalModelDescriptor& model = result->llm->at(0);
    EXPECT_EQ(model.displayName, "Custom model");
    // The entry has no detail of its own, so its size is formatted in its place.
    EXPECT_EQ(model.detail, "50 MB");
    EXPECT_EQ(model.sizeBytes, 50'000'000);
    EXPECT_EQ(model.promptFormat, LocalPromptFormat::gemma);

    const LocalModelCatalog merged = modelCatalogFromConfigs(
        {{remoteModelCatalogKey, catalog({}, {llmEntry("my-llm", "llm/custom/model-1.gguf")})}},
        settings);
    // A remote list replaces the built-in one as a whole, so llm shrinks from 4 models to 1, while
    // whisper, missing from the remote catalogue, keeps its 5.
    EXPECT_EQ(merged.whisper.size(), 5);
    ASSERT_EQ(merged.llm.size(), 1);

    // The schema has to be the number 1. Text, a boolean and null are not converted, and any
    // mismatch discards the whole catalogue, valid entries included.
    for (const QJsonValue& schema :
         {QJsonValue(2), QJsonValue("1"), QJsonValue(true), QJsonValue()})
        EXPECT_EQ(parse(catalog({entry("a", "w/a.bin")}, {}, schema)), std::nullopt);
    EXPECT_EQ(parse(QJsonValue("catalog")), std::nullopt);
}

TEST(LocalModelCatalogTest, DropsDuplicateIdsAndPathsAcrossLists) {
    // The first entry wins. The second "one" goes because of its id although its path is new, and
    // "llm-one" goes because its path equals the first one's when case is ignored. On a
    // case-insensitive file system the two models would share one file. Ids and paths are
    // therefore tracked across both lists.
    const auto result = parse(
        catalog({entry("one", "shared/model.bin"), entry("one", "whisper/other.bin"),
                 entry("two", "whisper/two.bin")},
                {llmEntry("llm-one", "SHARED/Model.bin"), llmEntry("llm-two", "llm/two.gguf")}));
    ASSERT_TRUE(result && result->whisper && result->llm);
    ASSERT_EQ(result->whisper->size(), 2);
    EXPECT_EQ(result->whisper->at(0).relativePath, "shared/model.bin");
    EXPECT_EQ(result->whisper->at(1).id, "two");
    ASSERT_EQ(result->llm->size(), 1);
    EXPECT_EQ(result->llm->at(0).id, "llm-two");
}

TEST(LocalModelCatalogTest, ValidatesEachEntry) {
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> change;
        bool accepted;
    };
    const QString host = "https://models.example.org";
    // Each row changes one field of a valid entry, so a refusal can be traced to that field. The
    // smallest size is included: 1,000,000 passes and 999,999 does not. A null checksum counts as
    // none given, whereas a malformed one rejects the entry. The host is compared without regard
    // to case, and a port or a user name is refused even on the right host.
    const Case cases[] = {
        {"valid", [](QJsonObject&) {}, true},
        {"upper-case id", [](QJsonObject& e) { e["id"] = "Remote"; }, false},
        {"id starting with a dot", [](QJsonObject& e) { e["id"] = ".a"; }, false},
        {"size 999,999", [](QJsonObject& e) { e["sizeBytes"] = 999'999; }, false},
        {"size 8,000,000,001", [](QJsonObject& e) { e["sizeBytes"] = 8'000'000'001LL; }, false},
        {"size 1,000,000", [](QJsonObject& e) { e["sizeBytes"] = 1'000'000; }, true},
        {"size as text", [](QJsonObject& e) { e["sizeBytes"] = "50000000"; }, false},
        {"parent path", [](QJsonObject& e) { e["relativePath"] = "../x.bin"; }, false},
        {"absolute path", [](QJsonObject& e) { e["relativePath"] = "/x.bin"; }, false},
        {"hidden name", [](QJsonObject& e) { e["relativePath"] = "a/.hidden"; }, false},
        {"five components", [](QJsonObject& e) { e["relativePath"] = "a/b/c/d/e.bin"; }, false},
        {"space in path", [](QJsonObject& e) { e["relativePath"] = "a b.bin"; }, false},
        {"doubled slash", [](QJsonObject& e) { e["relativePath"] = "a//b.bin"; }, false},
        {"other host", [](QJsonObject& e) { e["url"] = "https://evil.example.org/a/b"; }, false},
        {"http", [](QJsonObject& e) { e["url"] = "http://models.example.org/a/b"; }, false},
        {"port", [](QJsonObject& e) { e["url"] = "https://models.example.org:8443/a/b"; }, false},
        {"user", [](QJsonObject& e) { e["url"] = "https://me@models.example.org/a/b"; }, false},
        {"space in url", [](QJsonObject& e) { e["url"] = "https://models.example.org/a b"; },
         false},
        {"root path", [](QJsonObject& e) { e["url"] = "https://models.example.org/"; }, false},
        {"upper-case host", [host](QJsonObject& e) { e["url"] = "https://MODELS.example.org/a/b"; },
         true},
        {"upper-case sha", [](QJsonObject& e) { e["sha256"] = QString(64, 'A'); }, false},
        {"short sha", [](QJsonObject& e) { e["sha256"] = QString(63, 'a'); }, false},
        {"null sha", [](QJsonObject& e) { e["sha256"] = QJsonValue::Null; }, true},
        {"blank name", [](QJsonObject& e) { e["name"] = " \n "; }, false},
        {"81-character name", [](QJsonObject& e) { e["name"] = QString(81, 'n'); }, false},
        {"any prompt format on speech", [](QJsonObject& e) { e["promptFormat"] = "Llama3"; }, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accepts(c.change), c.accepted) << c.what;

    QJsonObject capital = llmEntry("l", "llm/l.gguf");
    capital["promptFormat"] = "Llama3";
    QJsonObject missing = llmEntry("m", "llm/m.gguf");
    missing.remove("promptFormat");
    // The format names are case-sensitive. With both entries refused, the list is nullopt and not
    // empty, so the built-in models stay available instead of leaving no choice at all.
    EXPECT_EQ(parse(catalog({}, {capital, missing})).value().llm, std::nullopt);

    QJsonObject checked = entry("c", "w/c.bin");
    checked["sha256"] = QString(64, 'a');
    // Trimming comes before cutting: 250 letters are cut to 200. Cut first, the two leading spaces
    // would use up part of the limit and leave 198.
    checked["detail"] = "  " + QString(250, 'd') + " ";
    const LocalModelDescriptor parsed = parse(catalog({checked}, {}))->whisper->at(0);
    EXPECT_EQ(parsed.sha256, QString(64, 'a'));
    EXPECT_EQ(parsed.detail, QString(200, 'd'));
    EXPECT_EQ(parsed.promptFormat, std::nullopt);

    // Without a configured model host no remote entry is accepted, not even one without a host.
    for (const QString url : {"https:///acct/repo/file.bin", "https://models.example.org/a/b"}) {
        QJsonObject hostless = entry("h", "w/h.bin");
        hostless["url"] = url;
        // The first address has an empty host, which would equal the empty setting in a plain
        // comparison, so a missing setting needs its own refusal.
        EXPECT_EQ(parseRemoteModelCatalog(catalog({hostless}, {}), QString())->whisper,
                  std::nullopt)
            << url.toStdString();
    }
}

TEST(LocalModelCatalogTest, ReadsIntegersAndFormatsSizes) {
    EXPECT_EQ(jsonIntegerValue(QJsonValue(3)), 3);
    // The limit is 2^53 - 1 on both sides. From 2^53 on a double can't tell neighbouring integers
    // apart, since 2^53 + 1 is stored as 2^53, so such a value may not be the number that was
    // sent.
    EXPECT_EQ(jsonIntegerValue(QJsonValue(-9007199254740991.0)), -9007199254740991LL);
    EXPECT_EQ(jsonIntegerValue(QJsonValue(9007199254740992.0)), std::nullopt);
    EXPECT_EQ(jsonIntegerValue(QJsonValue(1.5)), std::nullopt);
    EXPECT_EQ(jsonIntegerValue(QJsonValue(true)), std::nullopt);
    EXPECT_EQ(jsonIntegerValue(QJsonValue("3")), std::nullopt);
    EXPECT_EQ(jsonIntegerValue(std::nullopt), std::nullopt);

    EXPECT_EQ(formattedModelSize(1'000'000), "1 MB");
    // The unit is chosen before rounding: 999.6 million is still below a billion, so it is shown
    // in MB and rounds up to 1000.
    EXPECT_EQ(formattedModelSize(999'600'000), "1000 MB");
    EXPECT_EQ(formattedModelSize(1'500'000'000), "1.5 GB");
}

TEST(LocalModelCatalogTest, ApplyingAConfigurationTellsWhetherTheCatalogueChanged) {
    auto defaults = std::make_shared<test::InMemoryUserDefaults>();
    const QJsonObject configs{{remoteModelCatalogKey, catalog({entry("remote-a", "w/a.bin")}, {})}};
    defaults->set(RemoteConfigCache::cacheKey, QJsonDocument(configs).toJson());
    // A cached configuration without a version is not loaded, and the catalogue would then start
    // from the built-in lists.
    defaults->set(RemoteConfigCache::versionKey, 1);

    ActiveLocalModelCatalog active(defaults, settings);
    EXPECT_FALSE(active.applyRemoteConfig(configs)); // compared with the stored configuration
    EXPECT_EQ(active.current().whisper.at(0).id, "remote-a");
    // A configuration without the catalogue key withdraws the remote lists. That counts as a
    // change, and the built-in models come back.
    EXPECT_TRUE(active.applyRemoteConfig({{"other", 1}}));
    EXPECT_EQ(active.current().whisper.size(), 5);
    // An unknown id yields the first model of the list, so callers get a usable descriptor for a
    // model that has since disappeared.
    EXPECT_EQ(active.whisperModel("gone").id, "whisper-tiny-multi-q8");
    EXPECT_EQ(active.llmModel("phi-3.5-mini-instruct-q4km").id, "phi-3.5-mini-instruct-q4km");
}

TEST(LocalModelCatalogTest, TheSelectionFallsBackToTheFirstModelOfItsList) {
    auto defaults = std::make_shared<test::InMemoryUserDefaults>();
    PreferencesManager preferences(defaults);
    ActiveLocalModelCatalog active(defaults, settings);

    EXPECT_EQ(selectedLocalWhisperModel(preferences, active), "whisper-tiny-multi-q8");
    defaults->set(prefs::selectedLocalWhisperModel, "whisper-small-multi-q8");
    EXPECT_EQ(selectedLocalWhisperModel(preferences, active), "whisper-small-multi-q8");
    defaults->set(prefs::selectedLocalLlmModel, "removed-model");
    EXPECT_EQ(selectedLocalLlmModel(preferences, active), "llama-3.2-1b-q4km");
    // Reading falls back without writing, so the user's choice is kept and applies again if the
    // model returns to the list.
    EXPECT_EQ(defaults->string(prefs::selectedLocalLlmModel), "removed-model");

    setSelectedLocalLlmModel(preferences, "gemma-2-2b-it-q4km", active);
    EXPECT_EQ(defaults->string(prefs::selectedLocalLlmModel), "gemma-2-2b-it-q4km");
    // Writing is stricter than reading: an unknown id is replaced by the first model before it is
    // stored.
    setSelectedLocalWhisperModel(preferences, "nope", active);
    EXPECT_EQ(defaults->string(prefs::selectedLocalWhisperModel), "whisper-tiny-multi-q8");
}

TEST(RemoteConfigCacheTest, LoadsOnlyAValidCache) {
    test::InMemoryUserDefaults defaults;
    EXPECT_EQ(RemoteConfigCache::load(defaults), std::nullopt);
    defaults.set(RemoteConfigCache::cacheKey, QByteArray(R"({"a":1})"));
    EXPECT_EQ(RemoteConfigCache::load(defaults), std::nullopt); // no version
    defaults.set(RemoteConfigCache::versionKey, 2);
    auto snapshot = RemoteConfigCache::load(defaults);
    ASSERT_TRUE(snapshot);
    // The fetch time is optional: its absence leaves the rest of the snapshot usable, whereas a
    // missing version does not.
    EXPECT_EQ(snapshot->lastFetch, std::nullopt);
    // Stored as seconds since 1970 in UTC.
    defaults.set(RemoteConfigCache::lastFetchKey, 1735689600.0);
    EXPECT_EQ(RemoteConfigCache::load(defaults)->lastFetch,
              QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    const QDateTime farFuture = QDate(9999, 1, 1).startOfDay(Qt::UTC);
    // 1e16 seconds are 1e19 milliseconds, more than the 9.2e18 that a qint64 holds, so the
    // conversion has to be limited before the cast. The result must still be a date beyond the
    // year 9999 instead of wrapping round into the past.
    for (const double stamp : {1e16, 1e300, std::numeric_limits<double>::infinity()}) {
        defaults.set(RemoteConfigCache::lastFetchKey, stamp);
        const auto far = RemoteConfigCache::load(defaults)->lastFetch;
        ASSERT_TRUE(far) << stamp;
        EXPECT_GT(*far, farFuture) << stamp;
        // Subtracting dates must not overflow either: msecsTo returns a qint64, and the distance
        // has to fit in it.
        EXPECT_GT(far->msecsTo(farFuture), -std::numeric_limits<qint64>::max()) << stamp;
    }
    // NaN needs its own test, because a check such as stamp <= 0 is false for it. These values
    // discard the time alone, and the configuration still loads.
    for (const double stamp : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        defaults.set(RemoteConfigCache::lastFetchKey, stamp);
        EXPECT_EQ(RemoteConfigCache::load(defaults)->lastFetch, std::nullopt) << stamp;
    }
    // The version is still stored, so the content decides here: an empty object, an array and
    // broken JSON are each refused.
    for (const QByteArray& damaged : {QByteArray("{}"), QByteArray("[1]"), QByteArray("{")}) {
        defaults.set(RemoteConfigCache::cacheKey, damaged);
        EXPECT_EQ(RemoteConfigCache::load(defaults), std::nullopt) << damaged.data();
    }
}
