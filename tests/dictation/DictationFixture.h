/*
 * Runs whole dictations of a RecordingController against fakes and a loopback backend, from
 * key-down to pasted text. The constructor sets up the insertion environment, a focused empty
 * field, the spoken audio and the backend's answers, but builds no controller. makeController()
 * does that, so an override of the clock, the engine or the environment belongs before that call.
 * After it, dictate() drives one recording and waitForIdle() waits for its processing to end. The
 * fakes are held through shared pointers that the controller's collaborators hold too, so a test
 * sees and changes the same objects the controller works with.
 */
#pragma once

#include "audio/AudioRecorder.h"
#include "audio/RecordingsFolder.h"
#include "dictation/RecordingController.h"
#include "insertion/AccessibilityTextInserter.h"
#include "insertion/InsertionEnvironment.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "platform/NotificationCenter.h"

#include "backend/BackendTestSupport.h"
#include "realtime/RealtimeTestSupport.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeDesktop.h"
#include "support/FakeDictationAppState.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace voxlet::test {

inline const QString transcribePath = QStringLiteral("/v1/transcribe");
inline const QString refinePath = QStringLiteral("/v1/refine");
inline const QString telemetryPath = QStringLiteral("/v1/telemetry/dictation");

// Passing nullopt leaves out the whole "refine" object, which is a different answer from a
// refinement with an empty text.
inline QJsonObject completeJson(const QString& text, std::optional<QString> refined) {
    QJsonObject object{{"text", text},         {"session_id", "s-1"}, {"duration_seconds", 2.0},
                       {"provider", "soniox"}, {"model", "rt-2"},     {"request_id", "req-c"}};
    if (refined)
        object.insert("refine", QJsonObject{{"refined_text", *refined},
                                            {"request_id", "req-r"},
                                            {"duration_ms", 120.4}});
    return object;
}

// The whole dictation road over fakes of the desktop and a loopback backend: a recorder on a
// fake engine playing spoken words, an editor in front with a focused field, consent 6.
class DictationFixture : public BackendTest {
protected:
    // The base class and the members with initializers below already exist when this body runs, so
    // defaults, the clock, the backend and the fakes can be used here. The inserter, the app state
    // and the engine are made in the body, after what they are built from.
    DictationFixture() {
        defaults->set(CloudProcessingConsentStore::versionKey, 6);
        insertionEnvironment->accessibility = accessibility;
        insertionEnvironment->workspace = workspace;
        insertionEnvironment->pasteboard = pasteboard;
        insertionEnvironment->keyPoster = keyPoster;
        insertionEnvironment->defaults = defaults;
        insertionEnvironment->isSandboxed = [] { return false; };
        insertionEnvironment->mayPostEvents = [] { return true; };
        // The inserter's pauses return at once and leave the manual clock where it is.
        insertionEnvironment->pause = [](std::chrono::milliseconds) {};
        insertionEnvironment->rules.isNeverReadApp = [](const auto&, const auto&) { return false; };
        insertionEnvironment->rules.isTerminalApp = [](const auto&) { return false; };
        // A field counts as editable here when the range flag is true and its role is not the
        // secure one. The AXEditable attribute set below plays no part in this rule.
        insertionEnvironment->rules.isEditableField = [](const auto& role, const auto&,
                                                         bool range) {
            return range && role != QStringLiteral("AXSecureTextField");
        };
        insertionEnvironment->rules.lastLine = [](const std::optional<QString>& text) {
            return text;
        };
        insertionEnvironment->rules.redact = [](const QString& text) { return text; };
        // The app state is still null when this lambda is stored. It is looked up at the time of
        // the call, so no message may be shown before the app state is made further down.
        insertionEnvironment->showMessage = [this](const QString& text,
                                                   FloatingIndicatorMessageStyle style) {
            appState->indicator.showMessage(text, style);
        };
        // Stays on the manual clock even when dictationClock gives the controller another one.
        insertionEnvironment->monotonic = [this] { return clock->monotonic(); };

        // The process id 4242 ties this front application to the field added below; change both
        // together.
        platform::RunningApplication editor;
        editor.bundleIdentifier = "com.example.editor";
        editor.processIdentifier = 4242;
        editor.localizedName = "Editor";
        workspace->setFrontmost(editor);
        field = accessibility->addElement(4242, "/field");
        accessibility->set(field, "AXEditable", platform::AXValue::ofBool(true));
        accessibility->setString(field, "AXRole", "AXTextField");
        accessibility->setString(field, "AXValue", "");
        // The empty value, the range {0, 0} and the count 0 describe one state, an empty field
        // with the caret at its start. A test that gives the field text has to keep the three in
        // agreement.
        accessibility->set(field, "AXSelectedTextRange", platform::AXValue::ofRange({0, 0}));
        accessibility->set(field, "AXNumberOfCharacters", platform::AXValue::ofInteger(0));
        accessibility->setFocused(field);
        inserter = std::make_shared<AccessibilityTextInserter>(insertionEnvironment);

        appState = std::make_unique<FakeDictationAppState>(client(), defaults, clock);
        engine = std::make_shared<FakeAudioEngine>(center);
        EXPECT_TRUE(engine->loadWav(speechFile()));

        // The first start is answered with s-1 and the second with s-2, while the chunk and
        // completion answers name s-1 for whatever session they belong to.
        primary.route("POST", startPath, [this](const auto&) {
            const int n = ++started;
            return HttpResponse::json(200, sessionJson(QStringLiteral("s-%1").arg(n)));
        });
        // The figures are fixed: chunks_sent stays 1 however many chunks arrive, so a test that
        // needs the real number counts the recorded requests.
        primary.route("POST", chunkPath, [](const auto&) {
            return HttpResponse::json(200, QJsonObject{{"session_id", "s-1"},
                                                       {"received", true},
                                                       {"chunk_duration_ms", 500},
                                                       {"chunks_sent", 1},
                                                       {"total_duration_ms", 500}});
        });
        primary.route("POST", cancelPath, [](const auto&) {
            return HttpResponse::json(200, QJsonObject{{"success", true}});
        });
        primary.route("POST", telemetryPath, [](const auto&) {
            return HttpResponse::json(200, QJsonObject{{"ok", true}});
        });
        // The transcript and the refined text differ, so finding "Hello there, world." on the
        // pasteboard shows that the refinement was what got inserted.
        primary.route("POST", completePath, [](const auto&) {
            return HttpResponse::json(200,
                                      completeJson("hello there world", "Hello there, world."));
        });
    }

    // The controller goes first, while the app state it reaches through a raw pointer and the
    // fakes are still there. The loop turns have to come before the members are destroyed, since
    // work resumed in them may still use those objects.
    ~DictationFixture() override {
        controller.reset();
        // Let what the controller cancelled run to its end.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // One spoken sentence, made once.
    static QString speechFile() {
        // Both statics last until the process exits, so the tests share one file and its folder is
        // removed at the end. The folder is declared first because the path's initializer uses it.
        // QProcess::execute waits for the program to finish, so the path is not handed out while
        // the file is being written.
        static QTemporaryDir dir;
        static const QString path = [] {
            const QString file = dir.filePath(QStringLiteral("speech.wav"));
            QProcess::execute(QStringLiteral("espeak-ng"),
                              {QStringLiteral("-w"), file,
                               QStringLiteral("Hello there world, this is a dictation.")});
            return file;
        }();
        return path;
    }

    // A second call builds the new controller before the old one is destroyed, because the
    // assignment comes last; reset the controller first if the two must not exist together.
    RecordingController& makeController() {
        RecordingControllerEnvironment env;
        env.defaults = defaults;
        env.clock = dictationClock ? dictationClock : clock;
        env.notifications = &center;
        env.workspace = workspace;
        env.inserter = inserter;
        env.contextGatherer = gatherer;
        env.localProcessing = local;
        // Runs when the controller asks for a recorder, so liveEngine and dictationClock are read
        // at that moment and not when the controller is built.
        env.makeAudioRecorder = [this] {
            std::shared_ptr<platform::AudioEngine> chosen = liveEngine;
            if (!chosen)
                chosen = engine;
            return std::make_unique<AudioRecorder>(
                chosen, center, RecordingsFolder(dir.filePath(QStringLiteral("recordings"))),
                dictationClock ? dictationClock : std::shared_ptr<platform::Clock>(clock));
        };
        // Copies the clock chosen above. An adjustEnvironment that replaces env.clock has to
        // replace this one too, or the two will differ.
        env.realtime.clock = env.clock;
        env.realtime.preferredLanguages = [] { return QStringList{QStringLiteral("en-US")}; };
        env.build = BuildEnvironment{};
        env.ownBundleIdentifier = QStringLiteral("dev.corvandi.voxlet");
        env.isAccessibilityTrusted = [] { return true; };
        env.mayPostEvents = [] { return true; };
        env.refreshToken = [this](bool force) -> QCoro::Task<> {
            ++(force ? forcedRefreshes : refreshes);
            co_return;
        };
        // Comes after every default, so that it can override each of them, and before the
        // environment is moved into the controller.
        if (adjustEnvironment)
            adjustEnvironment(env);
        // The lambda keeps the raw pointer as it is now. Replacing appState while this controller
        // lives would leave it pointing at a destroyed object.
        controller = std::make_unique<RecordingController>(
            [state = appState.get()]() -> DictationAppState* { return state; }, std::move(env));
        return *controller;
    }

    // Key-down, the whole sentence, key-up.
    void dictate() {
        // A failed ASSERT returns from dictate() alone and the calling test goes on. A caller that
        // must stop there checks HasFatalFailure().
        ASSERT_TRUE(controller->startRecording(false));
        ASSERT_TRUE(engine->waitUntilPlayed(10000));
        // The voice figures the audio thread handed over while this thread waited.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        controller->stopRecording();
    }

    // The recording, open: it stays readable after its dictation's end removes it.
    std::unique_ptr<QFile> openRecording() const {
        const QDir folder(dir.filePath(QStringLiteral("recordings")));
        const QStringList files = folder.entryList({QStringLiteral("*.wav")}, QDir::Files);
        // Call this while exactly one recording exists, between its start and its dictation's end.
        // With no file, value(0) gives an empty name instead of stopping the program, and the
        // expectations report the failure.
        EXPECT_EQ(files.size(), 1);
        auto file = std::make_unique<QFile>(folder.filePath(files.value(0)));
        EXPECT_TRUE(file->open(QIODevice::ReadOnly)) << file->fileName().toStdString();
        return file;
    }

    // A recording still under way also counts as idle while no processing time-out is pending, so
    // call this after stopRecording(). It returns false when the time runs out and leaves the
    // failing to the caller.
    bool waitForIdle(int timeoutMs = 10000) {
        return waitUntil(
            [&] {
                return controller->processingTimeouts().empty() &&
                       !appState->recordingState().isProcessing();
            },
            timeoutMs);
    }

    QTemporaryDir dir;
    // The controller is given this object's address. Members are destroyed in reverse order, so
    // its place above the controller keeps it alive longer.
    platform::NotificationCenter center;
    std::shared_ptr<FakeAudioEngine> engine;
    // The controller's and recorder's clock when set, in place of the manual one.
    std::shared_ptr<platform::Clock> dictationClock;
    // Used in place of the fake when set.
    std::shared_ptr<platform::AudioEngine> liveEngine;
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeKeyEventPoster> keyPoster = std::make_shared<FakeKeyEventPoster>();
    std::shared_ptr<InsertionEnvironment> insertionEnvironment =
        std::make_shared<InsertionEnvironment>();
    std::shared_ptr<AccessibilityTextInserter> inserter;
    std::shared_ptr<FakeContextGatherer> gatherer = std::make_shared<FakeContextGatherer>();
    std::shared_ptr<FakeLocalProcessing> local = std::make_shared<FakeLocalProcessing>();
    platform::AXElement field;
    std::unique_ptr<FakeDictationAppState> appState;
    std::unique_ptr<RecordingController> controller;
    std::atomic<int> started{0};
    // Changes the controller's collaborators before makeController builds it.
    std::function<void(RecordingControllerEnvironment&)> adjustEnvironment;
    int refreshes = 0;
    int forcedRefreshes = 0;
};

} // namespace voxlet::test
