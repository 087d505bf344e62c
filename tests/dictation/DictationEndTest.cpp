#include "DictationFixture.h"

using namespace voxlet;
using namespace voxlet::test;
using namespace std::chrono_literals;

// Every way a dictation ends: each ends it once, with one completion line where its trace was
// open, one telemetry record where it qualifies, nothing inserted after the end, and no
// recording left in the recordings folder, whose other files stay as they were.
namespace {

class DictationEndTest;

struct EndCase {
    const char* name;
    std::function<void(DictationEndTest&)> run;
    // The dictations' completion lines, and how many of them say "success".
    int completed;
    int succeeded;
    int pastes;
    int telemetry;
    QStringList errors;
    // Recordings the recorder started.
    int recordings = 1;
};

void PrintTo(const EndCase& row, std::ostream* out) {
    *out << row.name;
}

class DictationEndTest : public DictationFixture, public ::testing::WithParamInterface<EndCase> {
public:
    using BackendTest::clock;
    using BackendTest::fallback;
    using BackendTest::primary;
    using DictationFixture::appState;
    using DictationFixture::controller;
    using DictationFixture::dictate;
    using DictationFixture::engine;
    using DictationFixture::keyPoster;
    using DictationFixture::makeController;
    using DictationFixture::speechFile;
    using DictationFixture::waitForIdle;

    // The row's expectations; a row whose end is decided by a race sets them for the winner.
    EndCase expected;

    int linesWith(const QString& piece, const QString& category = {}) const {
        const QStringList lines = logs.texts(category);
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString& line) { return line.contains(piece); }));
    }

    // Telemetry records sent, answered or not: the test's jumps of the clock may time out a
    // record on its way.
    bool telemetryMayTimeOut = false;
    int telemetrySent() const {
        return linesWith("Dictation telemetry sent", "API") +
               linesWith("Dictation telemetry failed", "API");
    }

    // The completion answers only after `delay`.
    void delayCompletion(std::chrono::milliseconds delay) {
        primary.route("POST", completePath, [delay](const auto&) {
            return HttpResponse::json(200, completeJson("hello there world", "Hello there, world."))
                .delayed(int(delay.count()));
        });
    }

    bool completionAsked(int count = 1) {
        return waitUntil([&] { return primary.requests(completePath).size() >= count; });
    }

    // Lets late answers and cancelled tasks run out.
    void settle(int ms = 700) {
        waitUntil([] { return false; }, ms);
    }

    QString recordingsPath() const { return dir.filePath(QStringLiteral("recordings")); }

    // Files in the recordings folder that are no dictation's: another recording (one a crash
    // left, newer than the prune's age) and a file of another kind.
    struct Bystander {
        QString name;
        QByteArray bytes;
        QDateTime modified;
    };
    std::vector<Bystander> placeBystanders() {
        QDir().mkpath(recordingsPath());
        const QDateTime modified = QDateTime::currentDateTimeUtc().addSecs(-120);
        std::vector<Bystander> placed;
        for (const char* name : {"recording-00000000-0000-0000-0000-000000000000.wav", "notes.txt"}) {
            QFile file(QDir(recordingsPath()).filePath(QString::fromLatin1(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("RIFF left here");
            file.flush();
            file.setFileTime(modified, QFileDevice::FileModificationTime);
            placed.push_back({QString::fromLatin1(name), "RIFF left here", modified});
        }
        return placed;
    }

    // The files the recorder said it recorded to.
    QStringList recordingsStarted() const {
        static const QRegularExpression started(QStringLiteral("started recording to (\\S+)"));
        QStringList paths;
        for (const QString& line : logs.texts())
            if (const auto match = started.match(line); match.hasMatch())
                paths << match.captured(1);
        return paths;
    }
};

const EndCase endCases[] = {
    {"delivered",
     [](DictationEndTest& t) {
         t.makeController();
         t.dictate();
         ASSERT_TRUE(t.waitForIdle());
         t.settle();
     },
     1,
     1,
     1,
     1,
     {}},
    {"roadFails",
     [](DictationEndTest& t) {
         t.primary.route("POST", completePath,
                         [](const auto&) { return HttpResponse::json(500, QJsonObject{}); });
         t.primary.route("POST", transcribePath,
                         [](const auto&) { return HttpResponse::json(500, QJsonObject{}); });
         t.makeController();
         t.dictate();
         ASSERT_TRUE(t.waitForIdle());
         t.settle();
     },
     1,
     0,
     0,
     0,
     {"Server error"}},
    {"cancelled",
     [](DictationEndTest& t) {
         t.makeController();
         ASSERT_TRUE(t.controller->startRecording(false));
         ASSERT_TRUE(t.engine->waitUntilPlayed(10000));
         t.controller->cancelRecording();
         t.controller->cancelRecording();
         t.settle();
         EXPECT_EQ(t.linesWith("Recording cancelled"), 1);
         EXPECT_EQ(t.primary.requests(completePath).size(), 0);
         EXPECT_EQ(t.primary.requests(transcribePath).size(), 0);
         EXPECT_TRUE(t.appState->recordingState().isIdle());
     },
     0,
     0,
     0,
     0,
     {}},
    {"recordingWithoutSamples",
     [](DictationEndTest& t) {
         t.engine->setSignal({});
         t.makeController();
         ASSERT_TRUE(t.controller->startRecording(false));
         t.controller->stopRecording();
         t.settle();
     },
     // It ends before its trace opens.
     0,
     0,
     0,
     0,
     {"No speech detected"}},
    {"engineFailsToStart",
     [](DictationEndTest& t) {
         t.engine->setStartError(QStringLiteral("device busy"));
         t.makeController();
         EXPECT_FALSE(t.controller->startRecording(false));
         // The key-up of a recording that never started.
         t.controller->stopRecording();
         t.settle();
     },
     0,
     0,
     0,
     0,
     {"Failed to start recording"},
     0},
    {"supersededByANewerOne",
     [](DictationEndTest& t) {
         // The first completion answers while the second dictation is processing.
         auto calls = std::make_shared<std::atomic<int>>(0);
         t.primary.route("POST", completePath, [calls](const auto&) {
             const auto response =
                 HttpResponse::json(200, completeJson("hello there world", "Hello there, world."));
             return ++*calls == 1 ? response.delayed(1500) : response.delayed(200);
         });
         t.makeController();
         t.dictate();
         ASSERT_TRUE(t.completionAsked());
         ASSERT_TRUE(t.engine->loadWav(DictationEndTest::speechFile()));
         t.dictate();
         ASSERT_TRUE(t.waitForIdle(15000));
         t.settle();
         EXPECT_EQ(t.linesWith("overlapped=true", "API"), 2);
     },
     // Overlapping dictations send no telemetry.
     2,
     2,
     2,
     0,
     {},
     2},
    {"controllerDestroyedMidRoad",
     [](DictationEndTest& t) {
         t.delayCompletion(300ms);
         t.makeController();
         t.dictate();
         ASSERT_TRUE(t.completionAsked());
         t.controller.reset();
         t.settle(900);
     },
     0,
     0,
     0,
     0,
     {}},
    {"timeOutWhileTheAnswerIsComing",
     [](DictationEndTest& t) {
         // The time-out and the answer reach the loop on neighbouring turns; whichever is
         // first ends the dictation, and the other finds it ended.
         t.delayCompletion(0ms);
         t.makeController();
         t.dictate();
         ASSERT_TRUE(t.completionAsked());
         t.clock->advance(60s);
         ASSERT_TRUE(t.waitForIdle());
         t.settle();
         if (t.appState->errors.isEmpty()) {
             // The answer won: its telemetry goes out after the text, and the clock's jump
             // may time it out on its way.
             t.telemetryMayTimeOut = true;
             waitUntil([&] { return t.telemetrySent() == 1; });
             t.expected.succeeded = 1;
             t.expected.pastes = 1;
             t.expected.telemetry = 1;
             t.expected.errors = {};
         }
     },
     1,
     0,
     0,
     0,
     {"Processing timed out"}},
    {"timeOutBeforeTheAnswer",
     [](DictationEndTest& t) {
         t.delayCompletion(300ms);
         t.makeController();
         t.dictate();
         ASSERT_TRUE(t.completionAsked());
         t.clock->advance(60s);
         ASSERT_TRUE(t.waitForIdle());
         t.settle(900);
         EXPECT_EQ(t.primary.requests(transcribePath).size(), 0);
         EXPECT_EQ(t.primary.requests(refinePath).size(), 0);
     },
     1,
     0,
     0,
     0,
     {"Processing timed out"}},
};

TEST_P(DictationEndTest, EndsOnceAndInsertsNothingAfterItsEnd) {
    expected = GetParam();
    const std::vector<Bystander> bystanders = placeBystanders();
    GetParam().run(*this);
    if (HasFatalFailure())
        return;
    const EndCase& row = expected;
    // Each recording went once its dictation ended; the other files are untouched.
    const QStringList recorded = recordingsStarted();
    EXPECT_EQ(recorded.size(), row.recordings);
    for (const QString& path : recorded)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    QStringList expectedNames;
    for (const Bystander& bystander : bystanders) {
        expectedNames << bystander.name;
        QFile file(QDir(recordingsPath()).filePath(bystander.name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << bystander.name.toStdString();
        EXPECT_EQ(file.readAll(), bystander.bytes);
        EXPECT_EQ(file.fileTime(QFileDevice::FileModificationTime), bystander.modified);
    }
    expectedNames.sort();
    EXPECT_EQ(QDir(recordingsPath())
                  .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
                  .join(QStringLiteral(", "))
                  .toStdString(),
              expectedNames.join(QStringLiteral(", ")).toStdString());
    EXPECT_EQ(linesWith("] completed | status=", "API"), row.completed);
    EXPECT_EQ(linesWith("] completed | status=success", "API"), row.succeeded);
    EXPECT_EQ(keyPoster->chords(), row.pastes);
    waitUntil([&] { return telemetrySent() >= row.telemetry; }, 2000);
    EXPECT_EQ(telemetrySent(), row.telemetry) << logs.texts("API").join("\n").toStdString();
    const qsizetype received =
        primary.requests(telemetryPath).size() + fallback.requests(telemetryPath).size();
    if (telemetryMayTimeOut)
        EXPECT_LE(received, row.telemetry);
    else
        EXPECT_EQ(received, row.telemetry);
    // Each message is shown once; a failure's text starts with the row's.
    ASSERT_EQ(appState->errors.size(), row.errors.size())
        << appState->errors.join("; ").toStdString();
    for (qsizetype i = 0; i < row.errors.size(); ++i)
        EXPECT_TRUE(appState->errors[i].startsWith(row.errors[i]))
            << appState->errors[i].toStdString();
    if (controller) {
        EXPECT_TRUE(controller->processingTimeouts().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, DictationEndTest, ::testing::ValuesIn(endCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
