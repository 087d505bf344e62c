/*
 * Runs whole dictations through the recording controller against a loopback backend and fake
 * audio, accessibility and pasteboard, then checks what was sent, logged, shown and inserted. A
 * test usually sets its routes and preferences first, calls makeController(), dictates and waits
 * for idle. Two kinds of time are at work: the controller's limits and retries follow a manual
 * clock that tests advance, while the server delays its answers in real time. A test therefore
 * waits until the controller has reached a given point before it moves the clock. The table tests
 * run one body over several backends, quotas or builds.
 */
#include "DictationFixture.h"

#include "audio/WavFileWriter.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>

using namespace voxlet;
using namespace voxlet::test;
using namespace std::chrono_literals;

namespace {

// Adds to the dictation fixture the helpers for reading back what the backend received and for
// shaping its answers. Routes set here replace the answers for single paths; the other paths keep
// what the fixture gives them.
class RecordingControllerTest : public DictationFixture {
protected:
    // Joins the "file" parts in the order the backend recorded the requests. A chunk that was sent
    // twice would appear twice, so this suits runs without retries.
    QByteArray streamedAudio() {
        QByteArray audio;
        for (const RecordedRequest& request : primary.requests(chunkPath))
            audio += formParts(request).value("file").value;
        return audio;
    }

    // The last completion request counts when there are several. With none the object is empty, so
    // lookups in it give empty values and the expectations fail instead of the test crashing.
    QJsonObject completeBody() {
        const auto requests = primary.requests(completePath);
        return requests.isEmpty() ? QJsonObject()
                                  : QJsonDocument::fromJson(requests.last().body).object();
    }

    // Some captured line holds `piece`.
    bool logged(const QString& piece, const QString& category = {}) const {
        // The piece has to lie within a single line; text spread over two lines is not found.
        const QStringList lines = logs.texts(category);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.contains(piece); });
    }

    // The file road's transcription answer, after `delay`.
    void routeFileTranscription(std::chrono::milliseconds delay = 0ms) {
        // The delay is captured by value because the handler runs long after this function has
        // returned. The lower-case text without a full stop tells this raw answer apart from the
        // refined "File words here.".
        primary.route("POST", transcribePath, [delay](const auto&) {
            return HttpResponse::json(200,
                                      QJsonObject{{"text", "file words here"},
                                                  {"duration_seconds", 2.0},
                                                  {"usage", QJsonObject{{"minutes_used_today", 1},
                                                                        {"minutes_remaining", 29},
                                                                        {"limit_minutes", 30}}}})
                .delayed(int(delay.count()));
        });
    }

    // A dictation whose completion answers `text`, refined to `refined`, only after `delay`;
    // false unless the completion was asked for.
    bool dictateWithLateCompletion(const QString& text, const QString& refined,
                                   std::chrono::milliseconds delay) {
        // Returns while the answer is still held back, so the caller gets a dictation that is
        // waiting on its completion. The delay has to outlast what the caller does in that time,
        // or the dictation is over before the interesting part begins.
        primary.route("POST", completePath, [text, refined, delay](const auto&) {
            return HttpResponse::json(200, completeJson(text, refined)).delayed(int(delay.count()));
        });
        makeController();
        dictate();
        return waitUntil([&] { return primary.requests(completePath).size() == 1; });
    }

    // "Dear Sam, see you" in the field with "see you" selected.
    void selectSeeYou() {
        // "Dear Sam, " takes ten characters and "see you" seven, hence the range {10, 7} and the
        // total of 17. Text, range, selected text and count describe one state and have to be
        // changed together.
        accessibility->setString(field, "AXValue", "Dear Sam, see you");
        accessibility->set(field, "AXSelectedTextRange", platform::AXValue::ofRange({10, 7}));
        accessibility->setString(field, "AXSelectedText", "see you");
        accessibility->set(field, "AXNumberOfCharacters", platform::AXValue::ofInteger(17));
    }
};

TEST_F(RecordingControllerTest, CloudDictationStreamsRefinesAndPastes) {
    makeController();
    dictate();
    // Opened while the dictation is still being processed. An open handle stays readable on a
    // POSIX system even if the file's name is removed before the comparison below.
    const auto recording = openRecording();
    ASSERT_TRUE(waitForIdle());

    EXPECT_EQ(pasteboard->string(), "Hello there, world.");
    EXPECT_EQ(keyPoster->chords(), 1);
    // The first two states are fixed by position and the final one by last(), so further states in
    // between are allowed. The size check comes first because the indexing needs it.
    ASSERT_GE(appState->states.size(), 3);
    EXPECT_EQ(appState->states[0], RecordingState::recording());
    EXPECT_EQ(appState->states[1], RecordingState::processing());
    EXPECT_EQ(appState->states.last(), RecordingState::idle());
    EXPECT_TRUE(appState->errors.isEmpty()) << appState->errors.join("; ").toStdString();

    // The stream and the final chunk are the file's samples, byte for byte.
    const QJsonObject body = completeBody();
    const QByteArray final =
        QByteArray::fromBase64(body.value("final_audio_base64").toString().toLatin1());
    // The first 44 bytes are the WAV header, which is not part of the streamed samples. The
    // comparison finds a lost, doubled or reordered chunk as well as a wrong split between the
    // stream and the final piece.
    EXPECT_EQ(streamedAudio() + final, recording->readAll().mid(44));
    const QJsonObject refine = body.value("refine").toObject();
    EXPECT_TRUE(refine.value("smart_mode").toBool());
    EXPECT_EQ(refine.value("tone").toString(), "neutral");

    ASSERT_TRUE(primary.waitForRequests(primary.requests().size(), 2000));
    // Telemetry is waited for separately, since idle does not mean that the backend has already
    // received it.
    EXPECT_TRUE(waitUntil([&] { return primary.requests(telemetryPath).size() == 1; }));
    const QJsonObject telemetry =
        QJsonDocument::fromJson(primary.requests(telemetryPath).first().body).object();
    EXPECT_EQ(telemetry.value("request_ids").toArray().size(), 2);
    EXPECT_TRUE(controller->processingTimeouts().empty());
    EXPECT_EQ(appState->preWarms, 1);
    EXPECT_TRUE(logged("[perf ", "API"));
    EXPECT_TRUE(logged("completed | status=success overlapped=false", "API"));
}

// One way a dictation can go, described by what is changed beforehand and what must come out.
// Backend failures are set on the server, the refinement switch in the defaults, so `arrange` is
// given both.
struct RoadCase {
    const char* name;
    std::function<void(LoopbackHttpServer& server, platform::UserDefaults& defaults)> arrange;
    // What the road must log, and what ends on the pasteboard.
    QString expectedLog;
    QString expectedText;
    // Decides whether exactly one file upload is expected or none; a road that gets its text from
    // the stream must not upload the recording as well.
    bool expectsFileUpload;
};

// Keeps the registered test names stable: the case's name instead of its bytes.
void PrintTo(const RoadCase& road, std::ostream* out) {
    *out << road.name;
}

class RoadTable : public RecordingControllerTest, public ::testing::WithParamInterface<RoadCase> {};

// The file transcription and the refinement have working answers before `arrange` runs, so a case
// only has to break the step it is about. `arrange` in turn comes before makeController(), so that
// its settings are in place from the start.
TEST_P(RoadTable, EachRoadDeliversItsText) {
    // Long enough to open the recording while its upload is answered.
    routeFileTranscription(200ms);
    primary.route("POST", refinePath, [](const auto&) {
        return HttpResponse::json(
            200, QJsonObject{{"refined_text", "File words here."}, {"request_id", "req-s"}});
    });
    GetParam().arrange(primary, *defaults);
    makeController();
    dictate();
    std::unique_ptr<QFile> recording;
    if (GetParam().expectsFileUpload) {
        // The recording is opened once the upload has arrived and before its answer, which is held
        // back by 200 ms. Roads without an upload have no such moment and skip this.
        ASSERT_TRUE(waitUntil([&] { return primary.requests(transcribePath).size() == 1; }));
        recording = openRecording();
    }
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(logged(GetParam().expectedLog)) << GetParam().name << "\n"
                                                << logs.texts().join("\n").toStdString();
    EXPECT_EQ(pasteboard->string(), GetParam().expectedText)
        << appState->errors.join("; ").toStdString();
    EXPECT_EQ(appState->recordingState(), RecordingState::idle());
    const auto uploads = primary.requests(transcribePath);
    // Stops the test on a wrong count, because first() below needs an upload to be there.
    ASSERT_EQ(uploads.size(), GetParam().expectsFileUpload ? 1 : 0);
    if (GetParam().expectsFileUpload) {
        // The normalised recording goes up whole.
        EXPECT_EQ(formParts(uploads.first()).value("file").value, recording->readAll());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RoadTable,
    ::testing::Values(
        RoadCase{"start refused with 503",
                 [](LoopbackHttpServer& server, platform::UserDefaults& defaults) {
                     (void)server;
                     (void)defaults;
                     server.route("POST", startPath,
                                  [](const auto&) { return HttpResponse::text(503, "down"); });
                 },
                 "Failed to start realtime session, will use file-based transcription",
                 "File words here.", true},
        RoadCase{"a chunk given up",
                 [](LoopbackHttpServer& server, platform::UserDefaults& defaults) {
                     (void)server;
                     (void)defaults;
                     // Each chunk is refused while the start of the session still succeeds, so the
                     // loss is noticed only during the stream. The expected line breaks off after
                     // "lost_uploads=", which leaves the number open.
                     server.route("POST", chunkPath,
                                  [](const auto&) { return HttpResponse::text(400, "bad"); });
                 },
                 "Realtime stream lost audio, falling back to file-based transcription | "
                 "lost_uploads=",
                 "File words here.", true},
        RoadCase{"completion failing",
                 [](LoopbackHttpServer& server, platform::UserDefaults& defaults) {
                     (void)server;
                     (void)defaults;
                     server.route("POST", completePath,
                                  [](const auto&) { return HttpResponse::text(500, "boom"); });
                 },
                 "Falling back to file-based transcription", "File words here.", true},
        RoadCase{"completion empty",
                 [](LoopbackHttpServer& server, platform::UserDefaults& defaults) {
                     (void)server;
                     (void)defaults;
                     // The answer is a success with a transcript of two spaces. It has to count as
                     // empty, although the string itself is not, and lead to the file road.
                     server.route("POST", completePath, [](const auto&) {
                         return HttpResponse::json(200, completeJson("  ", std::nullopt));
                     });
                 },
                 "Realtime completion returned empty text, falling back to file-based "
                 "transcription",
                 "File words here.", true},
        RoadCase{"combined refinement failed",
                 [](LoopbackHttpServer& server, platform::UserDefaults& defaults) {
                     (void)server;
                     (void)defaults;
                     // Here the transcript is good and only the refinement inside the same answer
                     // failed. The raw words are delivered as they are and the recording is not
                     // uploaded.
                     server.route("POST", completePath, [](const auto&) {
                         QJsonObject answer = completeJson("raw words spoken", std::nullopt);
                         answer.insert("refine_error", "busy");
                         return HttpResponse::json(200, answer);
                     });
                 },
                 "Combined refinement failed, falling back to raw text: busy", "raw words spoken",
                 false},
        RoadCase{"refinement off",
                 [](LoopbackHttpServer& server, platform::UserDefaults& defaults) {
                     (void)server;
                     (void)defaults;
                     // With refinement off the backend keeps its usual answers. "hello there
                     // world" has 5 + 1 + 5 + 1 + 5 = 17 characters, the figure in the expected
                     // log line.
                     defaults.set(prefs::refinementEnabled, false);
                 },
                 "Transcript: 17 chars", "hello there world", false}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "a chunk given
        // up" becomes "a_chunk_given_up". Two case names that differ only in other characters
        // would collide.
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
        return name.toStdString();
    });

TEST_F(RecordingControllerTest, AFieldChangedWhileTheTextIsOnItsWayIsReadAgain) {
    // The filter rules belong to the whole process. The guard on the next line clears them on
    // every way out, a failed assertion included, so that later tests don't run with debug output
    // on.
    QLoggingCategory::setFilterRules(QStringLiteral("dev.corvandi.Voxlet.*.debug=true"));
    const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    // Hides the fixture's member of the same name within this test. The expectations below ask
    // this capture directly, because logged() would go on reading the fixture's.
    LogCapture logs;
    makeController();
    // Sets the text with the cursor at its end: "Hello" gives the range {5, 0} and a count of 5.
    // The three attributes must agree, as the field is judged by them.
    const auto setField = [this](const QString& text) {
        accessibility->setString(field, "AXValue", text);
        accessibility->set(field, "AXSelectedTextRange",
                           platform::AXValue::ofRange({text.size(), 0}));
        accessibility->set(field, "AXNumberOfCharacters",
                           platform::AXValue::ofInteger(text.size()));
    };
    struct Case {
        const char* name;
        QString typedMeanwhile; // what the field holds once the backend has the completion
        QString pasted;
        bool kept;
    };
    // The pasted text shows which reading was used. Behind "Hello" a space has to be put in front;
    // behind "Hello " the space is already there, and using the older reading would double it.
    const Case cases[] = {
        {"unchanged", "Hello", " Hello there, world.", true},
        {"a space typed", "Hello ", "Hello there, world.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setField("Hello");
        const QString typed = c.typedMeanwhile;
        // The field changes inside the handler, that is, once the request has reached the backend
        // and before the answer leaves. In the unchanged case the same text is written again, so
        // both cases take the same path through the test.
        primary.route("POST", completePath, [this, setField, typed](const auto&) {
            setField(typed);
            return HttpResponse::json(200,
                                      completeJson("hello there world", "Hello there, world."));
        });
        // Both passes share one capture, so the lines of the first have to go before the second is
        // judged.
        logs.clear();
        ASSERT_TRUE(engine->loadWav(speechFile()));
        dictate();
        ASSERT_TRUE(waitForIdle());
        EXPECT_EQ(pasteboard->string(), c.pasted);
        EXPECT_EQ(logs.contains("Insertion reads taken ahead still hold"), c.kept);
        EXPECT_EQ(logs.contains("Insertion reads taken ahead are stale: the focused field "
                                "changed; read again"),
                  !c.kept);
    }
}

// Several conditions are unmet at once and are put right one by one, which shows the order of the
// checks: microphone, then sign-in, then consent. Only the first unmet one may speak.
TEST_F(RecordingControllerTest, StartRefusalsShowTheirMessagesInOrder) {
    makeController();
    appState->microphone = false;
    appState->auth = AuthState::unauthenticated();
    EXPECT_FALSE(controller->canStartRecording());
    EXPECT_FALSE(controller->startRecording(true));
    // Exactly one message, although canStartRecording() was asked before the start: the question
    // alone must not show the refusal a second time.
    EXPECT_EQ(appState->errors,
              QStringList{"Microphone access is required. Grant permission to record."});

    appState->microphone = true;
    EXPECT_FALSE(controller->startRecording(true));
    EXPECT_EQ(appState->errors.last(), "Please sign in first");

    // Without consent 6 nothing is shown and the consent request goes out.
    defaults->set(CloudProcessingConsentStore::versionKey, 5);
    int requested = 0;
    // The observer is called on the posting thread, so the plain counter is already up to date
    // when startRecording() returns and can be compared without waiting.
    const auto token = center.addObserver(CloudProcessingConsentStore::cloudConsentRequested,
                                          nullptr, platform::NotificationQueue::PostingThread,
                                          [&](const auto&) { ++requested; });
    EXPECT_FALSE(controller->startRecording(true));
    EXPECT_EQ(requested, 1);
    // Still the microphone and the sign-in message; the missing consent added none. The empty list
    // of states below shows that no refused start entered the recording state even for a moment.
    EXPECT_EQ(appState->errors.size(), 2);
    EXPECT_TRUE(appState->states.isEmpty());
}

TEST_F(RecordingControllerTest, RecorderPreferencesLogTheComputedThreshold) {
    makeController();
    ASSERT_TRUE(controller->startRecording(false));
    // The figures are compared as one piece of text, so their order and the number of decimals are
    // part of what is expected.
    EXPECT_TRUE(logged("Recorder preferences | voice_filter=false aggressiveness=2 "
                       "silence_threshold=347.330 gate=0.004 target_rms=0.150 "
                       "max_gain=5.00"));
    EXPECT_FALSE(controller->audioRecorder().silenceDetectionEnabled);
    controller->cancelRecording();
    EXPECT_EQ(appState->recordingState(), RecordingState::idle());
    EXPECT_TRUE(logged("Recording cancelled"));
}

TEST_F(RecordingControllerTest, AnOlderDictationLeavesANewerRecordingAlone) {
    // The first completion waits until the second recording runs (long enough for a loaded
    // machine to start it first).
    ASSERT_TRUE(dictateWithLateCompletion("first words", "First words.", 1500ms));
    ASSERT_TRUE(engine->loadWav(speechFile()));
    ASSERT_TRUE(controller->startRecording(false));
    ASSERT_TRUE(waitUntil([&] { return pasteboard->string() == "First words."; }));
    // The older dictation has just delivered its text. Its end must neither set the shared state
    // to idle nor stop the recording that has begun since.
    EXPECT_EQ(appState->recordingState(), RecordingState::recording());
    EXPECT_TRUE(controller->isRecording());
    EXPECT_EQ(appState->errors, QStringList());
    controller->cancelRecording();
}

// The first failure happens at 0 s and the second at 1 s. When the clock reaches 2 s the state
// goes back to idle, so the second failure has not pushed the reset back to 3 s.
TEST_F(RecordingControllerTest, FailuresResetToIdleTwoSecondsAfterTheFirst) {
    // An empty signal makes the recording end with "No speech detected" and without text.
    engine->setSignal({});
    makeController();
    ASSERT_TRUE(controller->startRecording(false));
    controller->stopRecording();
    ASSERT_EQ(appState->recordingState(), RecordingState::error("No speech detected"));
    clock->advance(1s);
    ASSERT_TRUE(controller->startRecording(false));
    controller->stopRecording();
    clock->advance(1s);
    EXPECT_TRUE(waitUntil([&] { return appState->recordingState().isIdle(); }));
    EXPECT_EQ(appState->errors, (QStringList{"No speech detected", "No speech detected"}));
}

// The limit of 60 s passes on the manual clock at once, while the answer takes 300 real
// milliseconds. The advance therefore has to follow directly on the helper, so that the limit is
// reached before the answer.
TEST_F(RecordingControllerTest, ATimedOutDictationSendsAndInsertsNothingLater) {
    ASSERT_TRUE(dictateWithLateCompletion("late words", "Late words.", 300ms));
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] { return appState->recordingState().isError(); }));
    EXPECT_EQ(appState->errors, QStringList{"Processing timed out"});
    EXPECT_TRUE(logged("Processing timeout reached (60s), auto-recovering"));
    // The late answer arrives and is dropped.
    waitUntil([] { return false; }, 600);
    // The wait above lasts 600 ms, twice the delay of the answer, so an insertion or a refinement
    // caused by it would have shown by now.
    EXPECT_EQ(pasteboard->string(), "");
    EXPECT_EQ(keyPoster->chords(), 0);
    EXPECT_EQ(primary.requests(refinePath).size(), 0);
}

TEST_F(RecordingControllerTest, AHungCompletionTimesOutOnceAndNothingIsUploadedAgain) {
    // The completion never answers; every limit runs on the manual clock.
    ASSERT_TRUE(dictateWithLateCompletion("late words", "Late words.", 10min));
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] { return appState->recordingState().isError(); }));
    // The request's own limit comes after the dictation's and starts no other road.
    clock->advance(60s);
    // A condition that never holds makes this a fixed wait of 300 ms, giving a wrongly started
    // upload the time to reach the server.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(appState->errors, QStringList{"Processing timed out"});
    EXPECT_EQ(primary.requests(transcribePath).size(), 0);
    // One completion request and one error message: neither the dictation's limit nor the
    // request's own later one sends the audio again or reports a second time.
    EXPECT_EQ(primary.requests(completePath).size(), 1);
    EXPECT_EQ(pasteboard->string(), "");
}

TEST_F(RecordingControllerTest, DestroyedMidFlightTheLateAnswerChangesNothing) {
    ASSERT_TRUE(dictateWithLateCompletion("late words", "Late words.", 300ms));
    // Counted before the controller goes, because appState outlives it and would record any state
    // set by work that is still running.
    const int statesBefore = int(appState->states.size());
    controller.reset();
    // Twice the 300 ms of the answer. A continuation that still used the destroyed controller
    // would run within this time.
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(pasteboard->string(), "");
    EXPECT_EQ(int(appState->states.size()), statesBefore);
}

TEST_F(RecordingControllerTest, APreWarmedSessionStreamsFromKeyDown) {
    makeController();
    controller->realtimeStreamService().preWarm(std::nullopt, {});
    // The dictation must not begin before the session is ready, or it might start one of its own
    // and the test would not show the pre-warmed one in use.
    ASSERT_TRUE(waitUntil([&] { return logged("Pre-warmed realtime session: s-1"); }));
    dictate();
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(logged("Realtime session started (pre-warmed): s-1"));
    // A single start in all, the one made by preWarm(); the dictation has taken over that session
    // and opened no second one.
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(pasteboard->string(), "Hello there, world.");
}

TEST_F(RecordingControllerTest, AStartStillRunningAfterOneAndAHalfSecondsTakesTheFileRoad) {
    // The start request gets no answer at all, so only the limit on the manual clock can end the
    // wait.
    primary.route("POST", startPath, [](const auto&) { return HttpResponse::hang(); });
    routeFileTranscription();
    defaults->set(prefs::refinementEnabled, false);
    makeController();
    dictate();
    // The log line shows that key-up has been handled and the controller is waiting for the
    // session. If the clock moved before that, the 1500 ms could pass before they were being
    // counted.
    ASSERT_TRUE(
        waitUntil([&] { return logged("Waiting for realtime session init before completing"); }));
    clock->advance(1500ms);
    ASSERT_TRUE(waitForIdle());
    const QStringList lines = logs.texts();
    // Gives the index of the first line holding the piece, or lines.size() when there is none.
    const auto at = [&](const QString& piece) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const QString& l) { return l.contains(piece); }) -
               lines.begin();
    };
    EXPECT_LT(at("Realtime session still starting 1500 ms after key-up; uploading the recording "
                 "as a file instead"),
              at("Realtime session never established, falling back to file-based transcription"));
    // Needed beside the comparison above: a missing second line gets the index lines.size(), which
    // any line found lies below, so the order alone would also hold without it.
    EXPECT_LT(at("Realtime session never established"), lines.size());
    EXPECT_EQ(pasteboard->string(), "file words here");
}

// Consent is removed and the user is signed out, both of which refuse a start in cloud mode, as
// the refusal test shows. Local mode has to start all the same.
TEST_F(RecordingControllerTest, LocalModeTranscribesAndRefinesOnTheMachine) {
    defaults->set(prefs::processingMode, "local");
    defaults->remove(CloudProcessingConsentStore::versionKey);
    appState->auth = AuthState::unauthenticated();
    auto speech = std::make_shared<FakeLocalSpeech>();
    // The blanks around the transcript are there on purpose. The refiner is expected to receive
    // "local words spoken", so they have to be trimmed between the two steps.
    speech->transcript = " local words spoken ";
    auto refiner = std::make_shared<FakeLocalRefiner>();
    refiner->refined = "Local words spoken.";
    // The local service and its diagnostics are set before makeController(), like the preferences,
    // so that the local road is complete when the controller first looks at it.
    local->service = std::make_shared<LocalProcessingService>(speech, refiner);
    local->diagnostics.llamaServerExecutablePath = "/usr/bin/llama-server";
    local->diagnostics.llmModelExists = true;
    makeController();
    EXPECT_TRUE(controller->canStartRecording());
    dictate();
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(logged("Recording started (streaming: false, mode: local)"));
    EXPECT_EQ(pasteboard->string(), "Local words spoken.");
    // Neither a session nor telemetry reaches the backend, so this also holds that a local
    // dictation leaves no trace there.
    EXPECT_EQ(primary.requests(startPath).size(), 0);
    EXPECT_EQ(primary.requests(telemetryPath).size(), 0);
    ASSERT_EQ(speech->requests.size(), 1);
    EXPECT_EQ(refiner->requests.value(0).text, "local words spoken");
    EXPECT_TRUE(logged("transcribe_done | source=local-whisper"));
}

// The first dictation writes its figures only when its answer arrives, and by then a silent
// recording is under way. Figures read from the recorder at that moment would be those of the
// newer recording.
TEST_F(RecordingControllerTest, AnOlderDictationKeepsItsOwnVoiceFigures) {
    ASSERT_TRUE(dictateWithLateCompletion("first words", "First words.", 1500ms));
    // The next recording hears nothing, so its figures stay empty.
    engine->setSignal({});
    ASSERT_TRUE(controller->startRecording(false));
    ASSERT_TRUE(waitUntil([&] { return pasteboard->string() == "First words."; }));
    EXPECT_TRUE(logged("confidence_samples="));
    // The trailing space ends the number, so that only a count of exactly zero matches. The line
    // before makes sure that the figures were logged at all, without which this one would pass for
    // nothing.
    EXPECT_FALSE(logged("confidence_samples=0 ")) << logs.texts().join("\n").toStdString();
    controller->cancelRecording();
}

TEST_F(RecordingControllerTest, ARefusedStartIsRetriedOnceAfterAForcedRefresh) {
    // The answers are given in turn: two refusals use up the client's own attempt and its resend,
    // and only the third request, the retry one level above, gets session s-9.
    primary.setResponseSequence("POST", startPath,
                                {HttpResponse::text(401, "no"), HttpResponse::text(401, "no"),
                                 HttpResponse::json(200, sessionJson("s-9"))});
    makeController();
    dictate();
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(logged("Realtime session start was refused; refreshing the token and retrying "
                       "once",
                       "API"));
    // One forced refresh for two refusals: the later retry must not ask for another token.
    EXPECT_EQ(forcedRefreshes, 1);
    // The client's own refresh and resend, then one plain retry.
    EXPECT_EQ(primary.requests(startPath).size(), 3);
    EXPECT_EQ(pasteboard->string(), "Hello there, world.");
}

// A refinement that did not see the selected text cannot be trusted to replace it. The result is
// put on the pasteboard, the user is told how to paste it, and the selection in the field stays as
// it was.
TEST_F(RecordingControllerTest, ARefinementResentWithoutTheSelectionIsOnlyCopied) {
    selectSeeYou();
    // The answer carries no refined text, which makes the controller call the refinement path
    // itself. That separate request is the one that fails with 502 and is sent again.
    primary.route("POST", completePath, [](const auto&) {
        return HttpResponse::json(200, completeJson("make it formal", std::nullopt));
    });
    primary.setResponseSequence(
        "POST", refinePath,
        {HttpResponse::text(502, "bad gateway"),
         HttpResponse::json(200, QJsonObject{{"refined_text", "I look forward to seeing you."},
                                             {"request_id", "req-s"}})});
    makeController();
    dictate();
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(logged("Refining with /v1/refine | reason=no refine in the /complete response"));
    EXPECT_TRUE(logged("Smart result copied only: the refinement ran without the selected text"));
    EXPECT_EQ(pasteboard->string(), "I look forward to seeing you.");
    // No paste chord is posted. With "see you" still selected, a paste would overwrite it.
    EXPECT_EQ(keyPoster->chords(), 0);
    EXPECT_EQ(appState->indicator.messages,
              QStringList{"Copied — press Ctrl+V to paste (Ctrl+Shift+V in a terminal)"});
    EXPECT_EQ(appState->indicator.styles.value(0), FloatingIndicatorMessageStyle::info);
    EXPECT_EQ(appState->recordingState(), RecordingState::idle());
}

// The selection travels to the backend as "existing_text", and the refined text comes back as a
// JSON command instead of plain words. Its "result" field is written over the selection through
// accessibility.
TEST_F(RecordingControllerTest, ASpokenEditReplacesTheSelectionItWasAskedAbout) {
    selectSeeYou();
    primary.route("POST", completePath, [](const auto&) {
        return HttpResponse::json(
            200, completeJson("make it formal",
                              R"({"type":"command","action":"rewrite","result":"until then"})"));
    });
    makeController();
    dictate();
    ASSERT_TRUE(waitForIdle());
    const QJsonObject refine = completeBody().value("refine").toObject();
    EXPECT_EQ(refine.value("existing_text").toString(), "see you");
    EXPECT_TRUE(logged("Handling command result: action=rewrite"));
    EXPECT_TRUE(logged("insert_done | duration_ms=0 method=accessibility", "TextInsertion"));
    const auto writes = accessibility->writes();
    ASSERT_FALSE(writes.empty());
    // Writing AXSelectedText replaces just the selected range, so "Dear Sam, " is not part of the
    // write. The zero chords below show that the text was not pasted in addition.
    EXPECT_EQ(writes.back().name, "AXSelectedText");
    EXPECT_EQ(writes.back().value.string, "until then");
    EXPECT_EQ(keyPoster->chords(), 0);
    EXPECT_EQ(appState->recordingState(), RecordingState::idle());
}

} // namespace

namespace {

// The usage figures the backend reports and what a start must do with them. `logLine` and `error`
// are left empty where nothing may be logged or shown.
struct QuotaCase {
    const char* name;
    double used, remaining, limit;
    bool starts;
    // What the start logs, or shows when it refuses.
    QString logLine, error;
};

void PrintTo(const QuotaCase& quota, std::ostream* out) {
    *out << quota.name;
}

// Has its own suite so that the quota cases run over the same fixture without mixing with the
// roads above.
class QuotaTable : public RecordingControllerTest,
                   public ::testing::WithParamInterface<QuotaCase> {};

TEST_P(QuotaTable, TheCachedUsageDecidesTheStartAndWarns) {
    const QuotaCase& quota = GetParam();
    primary.route("GET", "/v1/usage", [quota](const auto&) {
        return HttpResponse::json(
            200, QJsonObject{{"user_id", "u-1"},
                             {"tier", "free"},
                             {"audio", QJsonObject{{"minutes_used_today", quota.used},
                                                   {"minutes_remaining", quota.remaining},
                                                   {"limit_minutes", quota.limit},
                                                   {"resets_at", "2025-01-02T00:00:00Z"}}}});
    });
    makeController();
    // Fills the cache before the first start is tried. The start decides from the cached figures,
    // and without them no case would say anything about its quota.
    runTask(appState->usageCacheManager().usage());
    ASSERT_TRUE(appState->usageCacheManager().cachedUsage());

    EXPECT_EQ(controller->canStartRecording(), quota.starts);
    EXPECT_EQ(controller->startRecording(false), quota.starts);
    EXPECT_EQ(controller->isRecording(), quota.starts);
    // Both calls above are refused when the limit is reached, yet the message may appear only
    // once.
    EXPECT_EQ(appState->errors, quota.error.isEmpty() ? QStringList() : QStringList{quota.error});
    // Both warnings are looked for in each case, so a case fails not only when its own line is
    // missing but also when the other one is logged.
    for (const QString& line :
         {QStringLiteral("Less than 1 minute remaining"),
          QStringLiteral("Low quota warning - less than 2 minutes remaining")})
        EXPECT_EQ(logged(line), line == quota.logLine) << line.toStdString();
    // Recordings that did start are cancelled, so that nothing is sent and the fixture is taken
    // down without a running dictation.
    if (quota.starts)
        controller->cancelRecording();
}

// A limit of 10 with 0 minutes remaining refuses the start, and 0.8 remaining starts with a
// warning. A limit of 0 with 5 remaining starts silently: a zero limit must not be taken for a
// limit that has been reached.
INSTANTIATE_TEST_SUITE_P(
    Quotas, QuotaTable,
    ::testing::Values(
        QuotaCase{"limitReached", 10, 0, 10, false, {}, "Daily limit reached. Try again tomorrow."},
        QuotaCase{"underOneMinute", 9.2, 0.8, 10, true, "Less than 1 minute remaining", {}},
        QuotaCase{"underTwoMinutes",
                  7.6,
                  2.4,
                  10,
                  true,
                  "Low quota warning - less than 2 minutes remaining",
                  {}},
        QuotaCase{"plenty", 1, 9, 10, true, {}, {}},
        QuotaCase{"noLimitKnown", 3, 5, 0, true, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingControllerTest, AReachedLimitIsAskedForAgainOnceTheCachedFiguresAreStale) {
    // Atomic because the route's handler reads it on the server's side while the test changes it.
    // The handler holds a reference, so each request is answered with the value of that moment.
    std::atomic<double> remaining{0};
    primary.route("GET", "/v1/usage", [&remaining](const auto&) {
        return HttpResponse::json(
            200, QJsonObject{{"user_id", "u-1"},
                             {"tier", "free"},
                             {"audio", QJsonObject{{"minutes_used_today", 10 - remaining},
                                                   {"minutes_remaining", remaining.load()},
                                                   {"limit_minutes", 10},
                                                   {"resets_at", "2025-01-02T00:00:00Z"}}}});
    });
    makeController();
    // Puts the figures with 0 minutes remaining into the cache; this is the first of the two usage
    // requests counted below.
    runTask(appState->usageCacheManager().usage());
    const QString refusal = QStringLiteral("Daily limit reached. Try again tomorrow.");
    // The quota comes back on the backend; fresh figures are trusted and nothing is asked.
    remaining = 10;
    EXPECT_FALSE(controller->startRecording(false));
    // Still the one request from the start: the refused attempt was answered from the cache,
    // although the backend would by now report 10 minutes.
    EXPECT_EQ(primary.requests("/v1/usage").size(), 1);
    // Once they are stale, the refusal asks again and the next start is allowed.
    clock->advance(31s);
    // This call still answers from the old figures and returns false, but it also sets off the new
    // request. It shows no message, so the list holds just the refusal from startRecording().
    EXPECT_FALSE(controller->canStartRecording());
    EXPECT_EQ(appState->errors, (QStringList{refusal}));
    // The new figures arrive in the background, so the next start has to wait for the cache.
    // Without the wait it could be refused on the old figures once more.
    ASSERT_TRUE(waitUntil([&] {
        const auto usage = appState->usageCacheManager().cachedUsage();
        return usage && usage->minutesRemaining > 0;
    }));
    EXPECT_EQ(primary.requests("/v1/usage").size(), 2);
    EXPECT_TRUE(controller->startRecording(false));
    controller->cancelRecording();
}

TEST_F(RecordingControllerTest, AFailedChunkIsRetriedAfter250AndThen600Milliseconds) {
    std::atomic<int> calls{0};
    primary.route("POST", chunkPath, [&calls](const auto&) {
        // The calls 1 and 2 fail and the third goes through, so the chunk needs both retry delays.
        // The counter is shared by all chunks, not kept per chunk.
        if (++calls <= 2)
            return HttpResponse::text(503, "busy");
        return HttpResponse::json(200, QJsonObject{{"session_id", "s-1"},
                                                   {"received", true},
                                                   {"chunk_duration_ms", 500},
                                                   {"chunks_sent", 1},
                                                   {"total_duration_ms", 500}});
    });
    // How many sleeps of `delay` were started.
    const auto sleeps = [&](std::chrono::milliseconds delay) {
        // Looks at the delays that were started, not at those that have ended, so a retry can be
        // seen while it is still waiting.
        const auto delays = clock->startedDelays();
        return std::count(delays.begin(), delays.end(), delay);
    };
    makeController();
    // Counts taken before the dictation, because other work may already have slept for the same
    // length. Only a rise above them points to a chunk retry.
    const auto short0 = sleeps(250ms), long0 = sleeps(600ms);
    dictate();
    // The clock may move only once the retry is asleep. An earlier advance would be over before
    // the sleep began, and the retry would then wait for another one.
    ASSERT_TRUE(waitUntil([&] { return sleeps(250ms) > short0; }));
    // One call so far: the retry has not gone out ahead of its 250 ms, nor do later chunks
    // overtake the failed one.
    EXPECT_EQ(calls.load(), 1);
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return sleeps(600ms) > long0; }));
    EXPECT_EQ(calls.load(), 2);
    clock->advance(600ms);
    ASSERT_TRUE(waitForIdle()) << logs.texts().join("\n").toStdString();
    EXPECT_TRUE(logged("Realtime audio chunk uploaded after 2 retries"));
    EXPECT_EQ(pasteboard->string(), "Hello there, world.");
    // The chunk got through in the end, so nothing was lost and the recording is not uploaded as a
    // file.
    EXPECT_EQ(primary.requests(transcribePath).size(), 0);
}

TEST_F(RecordingControllerTest, AChunkRetryThatWouldPassTwoSecondsIsGivenUp) {
    routeFileTranscription();
    defaults->set(prefs::refinementEnabled, false);
    // The first upload fails only after 1.8 s of the dictation's clock went by; the others
    // go through.
    std::atomic<int> calls{0};
    primary.route("POST", chunkPath, [&calls](const auto&) {
        // The 300 ms are real time and leave room for the clock to be advanced while the upload is
        // still unanswered.
        if (++calls == 1)
            return HttpResponse::text(503, "busy").delayed(300);
        return HttpResponse::json(200, QJsonObject{{"session_id", "s-1"},
                                                   {"received", true},
                                                   {"chunk_duration_ms", 500},
                                                   {"chunks_sent", 1},
                                                   {"total_duration_ms", 500}});
    });
    makeController();
    dictate();
    // The request has to be on its way before the clock jumps, so that the 1.8 s count towards
    // this upload.
    ASSERT_TRUE(waitUntil([&] { return primary.requests(chunkPath).size() >= 1; }));
    clock->advance(1800ms);
    ASSERT_TRUE(waitForIdle()) << logs.texts().join("\n").toStdString();
    EXPECT_TRUE(logged("Error feeding realtime audio chunk (after 0 retries)"))
        << logs.texts().join("\n").toStdString();
    EXPECT_FALSE(logged("Realtime audio chunk uploaded after"));
    // The chunks after the first do go through, so exactly one is lost. One is enough to give up
    // the stream, since its text would lack those words.
    EXPECT_TRUE(logged("Realtime stream lost audio, falling back to file-based transcription | "
                       "lost_uploads=1"));
    EXPECT_EQ(pasteboard->string(), "file words here");
}

TEST_F(RecordingControllerTest, AStartThatLostItsConnectionIsRetriedOnceOnAFreshOne) {
    // The client resends once on a closed connection: two drops lose the first attempt.
    primary.setResponseSequence(
        "POST", startPath,
        {HttpResponse::drop(), HttpResponse::drop(), HttpResponse::json(200, sessionJson("s-7"))});
    makeController();
    dictate();
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(
        logged("Realtime session start lost its connection; retrying once on a fresh one", "API"));
    // A lost connection says nothing about the token, so unlike a 401 it must not lead to a
    // refresh of either kind.
    EXPECT_EQ(forcedRefreshes + refreshes, 0);
    EXPECT_EQ(pasteboard->string(), "Hello there, world.");
    EXPECT_EQ(primary.requests(transcribePath).size(), 0);
}

// A build or permission under which the field may not be written to directly, given as a change to
// the controller's environment.
struct RestrictedCase {
    const char* name;
    std::function<void(RecordingControllerEnvironment&)> restrict;
};

void PrintTo(const RestrictedCase& restricted, std::ostream* out) {
    *out << restricted.name;
}

class RestrictedDelivery : public RecordingControllerTest,
                           public ::testing::WithParamInterface<RestrictedCase> {};

// The backend gives the same command answer as in the unrestricted test above, but here it is
// handled as text: its result is pasted, and the JSON around it must not reach the user.
TEST_P(RestrictedDelivery, ASpokenEditIsPastedAsTextNotWrittenIntoTheField) {
    selectSeeYou();
    primary.route("POST", completePath, [](const auto&) {
        return HttpResponse::json(
            200, completeJson("make it formal",
                              R"({"type":"command","action":"rewrite","result":"until then"})"));
    });
    // Stored before makeController(), which builds the environment that the function changes; set
    // later, it would not affect this controller.
    adjustEnvironment = GetParam().restrict;
    makeController();
    dictate();
    ASSERT_TRUE(waitForIdle());
    EXPECT_FALSE(logged("Handling command result"));
    EXPECT_TRUE(logged("Handling text result"));
    // Each recorded write is checked, and an empty list passes too. Other writes are allowed as
    // long as none of them carries the result.
    for (const auto& write : accessibility->writes())
        EXPECT_NE(write.value.string, "until then") << write.name.toStdString();
    EXPECT_EQ(pasteboard->string(), "until then");
    EXPECT_EQ(appState->recordingState(), RecordingState::idle());
}

INSTANTIATE_TEST_SUITE_P(Builds, RestrictedDelivery,
                         ::testing::Values(RestrictedCase{"sandboxed",
                                                          [](RecordingControllerEnvironment& env) {
                                                              env.build.isSandboxed = true;
                                                          }},
                                           RestrictedCase{"untrusted",
                                                          [](RecordingControllerEnvironment& env) {
                                                              // Stands for a user who has not granted the
                                                              // accessibility permission, in a build that is not
                                                              // sandboxed. Either restriction alone must be
                                                              // enough.
                                                              env.isAccessibilityTrusted = [] {
                                                                  return false;
                                                              };
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first completion is held back for 1500 ms and the second is answered at once, so the later
// dictation finishes first. Each must still insert its own words and not those of the other.
TEST_F(RecordingControllerTest, TwoOverlappingDictationsEachInsertTheirOwnTextInOrder) {
    std::atomic<int> completions{0};
    primary.route("POST", completePath, [&completions](const auto&) {
        if (++completions == 1)
            return HttpResponse::json(200, completeJson("first words", "First words."))
                .delayed(1500);
        return HttpResponse::json(200, completeJson("second words", "Second words."));
    });
    makeController();
    dictate();
    // Ensures that the first dictation owns completion number 1. The answers are handed out by
    // count, so without this wait the two texts could change places.
    ASSERT_TRUE(waitUntil([&] { return completions.load() == 1; }));
    // The second dictation records while the first waits on its completion.
    ASSERT_TRUE(engine->loadWav(speechFile()));
    dictate();
    ASSERT_TRUE(waitUntil([&] { return completions.load() == 2; }));
    ASSERT_TRUE(waitForIdle());
    QStringList pasted;
    // Keeps the operations that set a text ending in a full stop, which both refined texts do, and
    // cuts off the four characters of "set:". So "set:Second words." gives "Second words.", and
    // other operations are left out.
    for (const QString& operation : pasteboard->operations())
        if (operation.startsWith(QStringLiteral("set:")) && operation.endsWith(u'.'))
            pasted.append(operation.mid(4));
    // The order is that of the answers, not of the recordings: the texts appear as soon as they
    // are ready, and the first is not lost for coming later.
    EXPECT_EQ(pasted, (QStringList{"Second words.", "First words."}));
    // One paste for each text; a single chord would mean that one of them had only been copied.
    EXPECT_EQ(keyPoster->chords(), 2);
    EXPECT_EQ(appState->errors, QStringList());
    EXPECT_TRUE(logged("completed | status=success overlapped=true", "API"))
        << logs.texts("API").join("\n").toStdString();
}

} // namespace
