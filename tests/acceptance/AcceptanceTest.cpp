// The program on a real desktop, driven only as a user drives it. Outside, the executable runs
// itself again inside a private session (Xvfb, openbox, the session bus, an unlocked keyring,
// the accessibility bus); inside, it starts a sound server fed speech, the loopback backend and
// authentication service, a target app, and the program through the launcher (installed in a
// folder of its own with stand-in local runtimes beside it), then signs in, grants consent and
// dictates, in the cloud and on the machine. Keys go through XTest (xdotool); widgets and the
// target's text are read through the accessibility bus. Skips only where the desktop, the bus or
// the sound server cannot start.
#include "acceptance/AcceptanceWorld.h"

#include "support/TaskRunner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace voxlet::test {

namespace {

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_ACCEPTANCE";

// ---- outside: the desktop ----

TEST(Acceptance, TheProgramDoesItsJobOnADesktop) {
    const AcceptanceDesktopRun desktop = runOnAcceptanceDesktop(
        insideVariable, QStringLiteral("--gtest_filter='OnTheDesktop.*'"), 240);
    const PrivateSessionRun::Result& run = desktop.result;
    if (!desktop.skip.isEmpty())
        GTEST_SKIP() << desktop.skip.toStdString();
    ASSERT_TRUE(run.started) << run.output.toStdString();
    if (!run.finished)
        FAIL() << "the desktop run did not finish within 280 s: " << run.output.toStdString();
    if (run.output.contains(QStringLiteral("[  SKIPPED ]")))
        GTEST_SKIP() << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("[  FAILED  ]"))) << run.output.toStdString();
}

// ---- inside: the program and its world ----

class OnTheDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        world = new World(QStringLiteral(ACCEPTANCE_OUTPUT), QStringLiteral(PROGRAM_LAUNCHER),
                          QStringLiteral(TEXT_FIELDS_APP));
        // Installed as a user installs it with local processing: the runtimes beside it.
        world->runtimeStandIn = QStringLiteral(LOCAL_RUNTIME_STAND_IN);
    }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }

    void SetUp() override {
        if (!world->problem.isEmpty())
            GTEST_SKIP() << world->problem.toStdString();
    }

    void TearDown() override {
        if (HasFailure())
            std::fprintf(stderr, "%s", world->report().c_str());
    }

    enum class Trigger { hold, doublePress };

    static void doublePress() {
        for (int i = 0; i < 2; ++i) {
            postKey("Alt_R", true);
            holdFor(60);
            postKey("Alt_R", false);
            holdFor(90);
        }
    }

    static QStringList recordings() {
        return QDir(world->recordingsFolder()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    }

    // Starts a recording with the default keys, speaks, and stops it; true once the recording
    // had started.
    static bool dictate(Trigger trigger) {
        const QStringList before = recordings();
        if (trigger == Trigger::hold)
            postKey("Alt_R", true);
        else
            doublePress();
        const bool recording = waitUntil(
            [&] {
                for (const QString& file : recordings())
                    if (!before.contains(file)) {
                        // Open, it stays readable after the dictation's end removes it.
                        lastRecording = std::make_unique<QFile>(
                            QDir(world->recordingsFolder()).filePath(file));
                        return lastRecording->open(QIODevice::ReadOnly);
                    }
                return false;
            },
            10000);
        checkRecordingFile();
        if (recording) {
            // The feed returns once the pipe holds the rest; the recording goes on until all of
            // the speech has been heard.
            QElapsedTimer speaking;
            speaking.start();
            EXPECT_EQ(world->sound->feed(world->speech), 0);
            holdFor(std::max<int>(0, world->speechMs + 600 - int(speaking.elapsed())));
        }
        if (trigger == Trigger::hold)
            postKey("Alt_R", false);
        else
            doublePress();
        return recording;
    }

    // The refined text of the completion after the first `before` ones, once it was asked for.
    static QString completedText(qsizetype before) {
        const QString path = QStringLiteral("/api/v1/transcribe/realtime/complete");
        if (!waitUntil([&] { return world->requests(path).size() > before; }, 20000))
            return QStringLiteral("<no completion>");
        const QString id =
            world->requests(path).at(before).jsonBody().value("session_id").toString();
        return sessionText(id.mid(2).toInt());
    }

    static qsizetype completions() {
        return world->requests(QStringLiteral("/api/v1/transcribe/realtime/complete")).size();
    }

    // The recording being written is the user's alone.
    static void checkRecordingFile() {
        const QDir folder(world->recordingsFolder());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder.path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        for (const QString& file : folder.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
            ASSERT_EQ(::stat(QFile::encodeName(folder.filePath(file)).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << file.toStdString();
        }
    }

    static bool waitForText(const QString& text, int timeoutMs = 20000) {
        return waitUntil([&] { return world->targetText().contains(text); }, timeoutMs);
    }

    // The role of the focused object of `pid` ("AXList"), empty when none.
    static QString focusedRole(qint64 pid) {
        auto session = std::make_shared<AXReadSession>(world->accessibility);
        const auto node = systemWideFocusedNode(pid, session);
        return node ? node->loadAttributes().role.value_or(QString()) : QString();
    }

    static World* world;
    static inline std::unique_ptr<QFile> lastRecording;
};

World* OnTheDesktop::world = nullptr;

TEST_F(OnTheDesktop, SignsInThroughThePopoverAndGrantsConsent) {
    ASSERT_TRUE(world->startTarget()) << "the target app did not start";
    ASSERT_TRUE(world->startProgram()) << world->report();
    world->accessibility = platform::Accessibility::live();
    ASSERT_TRUE(world->signIn()) << world->report();
    // The first dictation asks for consent in its own window; the user allows it.
    ASSERT_TRUE(world->grantConsent()) << world->report();
}

TEST_F(OnTheDesktop, PushToTalkWritesTheRefinedText) {
    ASSERT_TRUE(world->focusTarget());
    const int before = world->requests(QStringLiteral("/api/v1/transcribe/realtime/chunk")).size();
    const qsizetype logStart = world->log().size();
    const qsizetype done = completions();
    ASSERT_TRUE(dictate(Trigger::hold)) << world->report();
    const QString text = completedText(done);
    ASSERT_TRUE(waitForText(text)) << world->targetText().toStdString() << world->report();
    world->screenshot(QStringLiteral("1-push-to-talk"));
    EXPECT_EQ(world->targetText().count(text), 1);
    // The indicator showed while recording and hid after.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QByteArray log = world->log().mid(logStart);
            const qsizetype shown = log.indexOf("Floating indicator shown: recording");
            return shown >= 0 && log.indexOf("Floating indicator hidden", shown) > shown;
        },
        15000));

    // What went up, joined, is the speech: 16 kHz mono samples, not silence.
    const QList<RecordedRequest> chunks =
        world->requests(QStringLiteral("/api/v1/transcribe/realtime/chunk")).mid(before);
    QByteArray streamed;
    for (const RecordedRequest& request : chunks)
        streamed += formParts(request).value("file").value;
    const QList<RecordedRequest> completions =
        world->requests(QStringLiteral("/api/v1/transcribe/realtime/complete"));
    ASSERT_FALSE(completions.isEmpty());
    streamed += QByteArray::fromBase64(
        completions.last().jsonBody().value("final_audio_base64").toString().toLatin1());
    EXPECT_GT(streamed.size(), 32000) << "less than a second of 16 kHz mono samples";
    EXPECT_GT(rootMeanSquare(streamed), 300.0);
    // They are the samples of the recording: a 16 kHz mono 16-bit WAV file.
    ASSERT_TRUE(lastRecording && lastRecording->isOpen());
    lastRecording->seek(0);
    const QByteArray wav = lastRecording->readAll();
    ASSERT_GT(wav.size(), 44);
    const auto field = [&wav](int at, int bytes) {
        quint32 value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | quint8(wav[at + i]);
        return value;
    };
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(field(22, 2), 1u) << "channels";
    EXPECT_EQ(field(24, 4), 16000u) << "sample rate";
    EXPECT_EQ(field(34, 2), 16u) << "bits per sample";
    EXPECT_EQ(wav.mid(44), streamed);
}

TEST_F(OnTheDesktop, HandsFreeStartsAndStopsWithTheSameCombination) {
    ASSERT_TRUE(world->focusTarget());
    const qsizetype done = completions();
    ASSERT_TRUE(dictate(Trigger::doublePress)) << world->report();
    const QString text = completedText(done);
    ASSERT_TRUE(waitForText(text)) << world->targetText().toStdString() << world->report();
    world->screenshot(QStringLiteral("2-hands-free"));
    EXPECT_EQ(world->targetText().count(text), 1);
}

TEST_F(OnTheDesktop, StartAndStopInThePopoverWriteIntoTheAppThatWasInFront) {
    ASSERT_TRUE(world->focusTarget());
    const qsizetype done = completions();
    const qint64 pid = world->program.processId();
    // The user goes over to the popover window, which takes the focus, and starts there.
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                         world->popoverWindow}));
    ASSERT_TRUE(world->tabTo(pid, QStringLiteral("Start Recording"))) << world->report();
    const QStringList before = recordings();
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& file : recordings())
                if (!before.contains(file))
                    return true;
            return false;
        },
        10000))
        << world->report();
    QElapsedTimer speaking;
    speaking.start();
    EXPECT_EQ(world->sound->feed(world->speech), 0);
    holdFor(std::max<int>(0, world->speechMs + 600 - int(speaking.elapsed())));
    // Stop, unless the silence after the speech already did.
    if (world->focusedTitle(pid) == QStringLiteral("Stop Recording"))
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
    const QString text = completedText(done);
    ASSERT_TRUE(waitForText(text)) << world->targetText().toStdString() << world->report();
    world->screenshot(QStringLiteral("2-popover-start-stop"));
    EXPECT_EQ(world->targetText().count(text), 1);
    EXPECT_TRUE(world->log().contains("insert_done")) << world->report();
    EXPECT_FALSE(world->log().contains("a window of nuvolet's own is in front"));
}

TEST_F(OnTheDesktop, ASecondDictationWhileTheFirstWaitsLandsEachOnce) {
    ASSERT_TRUE(world->focusTarget());
    const qsizetype done = completions();
    world->script->nextCompletionDelayMs = 6000;
    ASSERT_TRUE(dictate(Trigger::hold)) << world->report();
    const QString first = completedText(done);
    ASSERT_TRUE(dictate(Trigger::hold)) << world->report();
    const QString second = completedText(done + 1);
    ASSERT_NE(first, second);
    ASSERT_TRUE(waitForText(first, 30000) && waitForText(second, 30000))
        << world->targetText().toStdString() << world->report();
    world->screenshot(QStringLiteral("3-second-dictation"));
    const QString text = world->targetText();
    EXPECT_EQ(text.count(first), 1) << text.toStdString();
    EXPECT_EQ(text.count(second), 1) << text.toStdString();
    // Each lands when its own answer does: the delayed first one after the second.
    EXPECT_LT(text.indexOf(second), text.indexOf(first)) << text.toStdString();
}

TEST_F(OnTheDesktop, ARefusedRealtimeStartTakesTheFileRoad) {
    ASSERT_TRUE(world->focusTarget());
    world->script->refuseRealtimeStart = true;
    // A session readied after the last dictation carries the next one; the one after needs a
    // start, which the backend refuses.
    const QString start = world->targetText();
    ASSERT_TRUE(dictate(Trigger::hold)) << world->report();
    ASSERT_TRUE(waitUntil([&] { return world->targetText() != start; }, 20000)) << world->report();
    const qsizetype files = world->requests(QStringLiteral("/api/v1/transcribe")).size();
    const qsizetype landed = world->targetText().count(fileRoadText);
    ASSERT_TRUE(dictate(Trigger::hold)) << world->report();
    ASSERT_TRUE(waitUntil([&] { return world->targetText().count(fileRoadText) > landed; }, 20000))
        << world->targetText().toStdString() << world->report();
    world->screenshot(QStringLiteral("4-file-road"));
    EXPECT_EQ(world->targetText().count(fileRoadText), landed + 1);
    EXPECT_GT(world->requests(QStringLiteral("/api/v1/transcribe")).size(), files);
    world->script->refuseRealtimeStart = false;
}

TEST_F(OnTheDesktop, WithTheBackendGoneNothingIsPastedAndTheNextDictationWorks) {
    ASSERT_TRUE(world->focusTarget());
    world->stopServer();
    const QString before = world->targetText();
    ASSERT_TRUE(dictate(Trigger::hold)) << world->report();
    // The indicator says why, in words the program's accessibility tree shows.
    const QString error = QStringLiteral("Network error: Connection refused");
    EXPECT_TRUE(waitUntil([&] { return world->programShows(error); }, 30000)) << world->report();
    world->screenshot(QStringLiteral("5-backend-gone"));
    EXPECT_EQ(world->targetText(), before);
    EXPECT_EQ(world->program.state(), QProcess::Running);

    world->startServer();
    const qsizetype done = completions();
    ASSERT_TRUE(dictate(Trigger::hold)) << world->report();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString now = world->targetText();
            return now != before && (now.count(fileRoadText) > before.count(fileRoadText) ||
                                     (completions() > done && now.contains(completedText(done))));
        },
        30000))
        << world->targetText().toStdString() << world->report();
    world->screenshot(QStringLiteral("5-backend-back"));
}

TEST_F(OnTheDesktop, ATerminalReceivesTheTextAtItsPrompt) {
    // xfce4-terminal is a terminal of the app table; lxterminal is known only through its
    // accessibility tree (the terminal role).
    for (const QString& name : {QStringLiteral("xfce4-terminal"), QStringLiteral("lxterminal")}) {
        SCOPED_TRACE(name.toStdString());
        const auto closing = qScopeGuard([] { world->endTerminal(); });
        ASSERT_TRUE(world->startTerminal(name))
            << name.toStdString() << " did not start at its prompt (scripts/setup installs it)\n"
            << world->terminal.readAll().toStdString();
        ASSERT_TRUE(xdotool(
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), world->terminalWindow}));
        const QImage prompt = world->stillPicture(world->terminalWindow);
        ASSERT_FALSE(prompt.isNull()) << "the terminal's window could not be grabbed";
        const qsizetype done = completions();
        ASSERT_TRUE(dictate(Trigger::hold)) << world->report();
        const QByteArray text = completedText(done).toUtf8();
        ASSERT_TRUE(waitUntil([&] { return world->terminalReceived().contains(text); }, 20000))
            << "the prompt read: " << world->terminalReceived().toStdString() << world->report();
        // It shows at the prompt, in the terminal's text and on the screen.
        EXPECT_TRUE(waitUntil(
            [&] {
                return world->terminalScreen().contains(QStringLiteral("notes> ") +
                                                        QString::fromUtf8(text));
            },
            10000))
            << world->terminalScreen().toStdString();
        EXPECT_FALSE(world->stillPicture(world->terminalWindow, prompt).isNull())
            << "the terminal drew nothing new";
        world->screenshot(name == QLatin1String("xfce4-terminal")
                              ? QStringLiteral("6-terminal")
                              : QStringLiteral("6-terminal-") + name);
        // The user ends the line; the prompt read the text alone, once, with nothing around it.
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(waitUntil([&] { return world->terminalReceived().endsWith('\n'); }, 10000))
            << world->terminalReceived().toStdString();
        EXPECT_EQ(world->terminalReceived(), text + '\n');
        EXPECT_TRUE(world->endTerminal()) << "the terminal or its shell did not exit";
    }
}

TEST_F(OnTheDesktop, LocalModeWritesTheTextWithNoRequestToTheBackend) {
    const qint64 pid = world->program.processId();
    // Settings… from the popover.
    ASSERT_TRUE(xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), world->popoverWindow}));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
    const QString settings = windowNamed(QStringLiteral("Settings"), 15000);
    ASSERT_FALSE(settings.isEmpty()) << world->report();
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), settings}));
    // General: the processing mode picker goes from the cloud to local.
    ASSERT_TRUE(world->tabTo(pid, QStringLiteral("Cloud"))) << world->report();
    xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    ASSERT_TRUE(waitUntil(
        [pid] {
            return world->focusedTitle(pid) == QStringLiteral("Local (On-Device)") &&
                   world->programShows(QStringLiteral("Runs transcription and optional refinement "
                                                      "with local models on this computer."));
        },
        10000))
        << world->report();
    // On-Device, down the sidebar: the runtimes beside the program are found and ready.
    const auto onSidebar = [pid] { return focusedRole(pid) == QStringLiteral("AXList"); };
    for (int i = 0; i < 12 && !waitUntil(onSidebar, 400); ++i)
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_EQ(focusedRole(pid), QStringLiteral("AXList")) << world->report();
    const QString onDevice = QStringLiteral("Local models, runtime, and memory");
    for (int i = 0; i < 7 && !world->programShows(onDevice); ++i) {
        xdotool({QStringLiteral("key"), QStringLiteral("Down")});
        waitUntil([&] { return world->programShows(onDevice); }, 1000);
    }
    ASSERT_TRUE(world->programShows(onDevice)) << world->report();
    EXPECT_TRUE(
        waitUntil([] { return world->programShows(QStringLiteral("Ready (Server Mode)")); }, 10000))
        << world->report();
    // The language model shipped beside the program is installed from the pane (a dictation
    // makes only the speech model present).
    ASSERT_TRUE(world->tabTo(pid, QStringLiteral("Download Selected LLM Model")))
        << world->report();
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(waitUntil(
        [] { return world->programShows(QStringLiteral("LLM model downloaded.")); }, 15000))
        << world->report();
    world->screenshot(QStringLiteral("7-local-settings"));
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitUntil([] { return shownWindow(QStringLiteral("Settings")).isEmpty(); }, 10000))
        << world->report();
    EXPECT_TRUE(world->programShows(QStringLiteral("Local mode active — no sign-in required.")))
        << world->report();

    // A dictation with the default key: the local runtimes hear it and write it.
    ASSERT_TRUE(world->focusTarget());
    const qsizetype asked = world->server->requests().size();
    const qsizetype logStart = world->log().size();
    ASSERT_TRUE(dictate(Trigger::hold)) << world->report();
    ASSERT_TRUE(waitForText(localText, 30000))
        << world->targetText().toStdString() << world->report();
    world->screenshot(QStringLiteral("7-local-mode"));
    EXPECT_EQ(world->targetText().count(localText), 1) << world->targetText().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] { return world->log().mid(logStart).contains("Floating indicator hidden"); }, 15000))
        << world->report();
    const QStringList local = world->localRuntimeRequests();
    EXPECT_EQ(local.count(QStringLiteral("/inference")), 1) << local.join(u' ').toStdString();
    EXPECT_EQ(local.count(QStringLiteral("/v1/chat/completions")), 1)
        << local.join(u' ').toStdString();
    // Nothing went to the backend or the authentication service meanwhile.
    QStringList sent;
    for (const RecordedRequest& request : world->server->requests().mid(asked))
        sent.append(request.method + u' ' + request.path);
    EXPECT_TRUE(sent.isEmpty()) << sent.join(QStringLiteral(", ")).toStdString();
}

TEST_F(OnTheDesktop, AClosedPopoverWindowComesBackWithTheNextLaunch) {
    ASSERT_TRUE(xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), world->popoverWindow}));
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitUntil([] { return shownWindow(QStringLiteral("nuvolet")).isEmpty(); }, 10000))
        << world->report();
    QProcess second;
    second.setProcessEnvironment(world->program.processEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(world->program.program(), world->program.arguments());
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    world->popoverWindow = windowNamed(QStringLiteral("nuvolet"), 10000);
    EXPECT_FALSE(world->popoverWindow.isEmpty()) << world->report();
}

TEST_F(OnTheDesktop, QuitFromThePopoverEndsEverything) {
    const qint64 pid = world->program.processId();
    ASSERT_TRUE(xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), world->popoverWindow}));
    ASSERT_TRUE(world->tabTo(pid, QStringLiteral("Quit nuvolet"))) << world->report();
    world->screenshot(QStringLiteral("8-quit"));
    const QList<qint64> children = childrenOf(pid);
    QSet<QByteArray> sockets = socketInodes(children);
    sockets.unite(socketInodes({pid}));
    const QList<int> held = sockets.isEmpty() ? QList<int>() : listeningPorts(sockets);
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(world->program.waitForFinished(15000)) << world->report();
    EXPECT_EQ(world->program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(world->program.exitCode(), 0) << world->report();
    // No process of the program's is left behind, and it listened on no port.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const qint64 child : children)
                if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(child)))
                    return false;
            return true;
        },
        5000))
        << "children left behind";
    const QList<int> listening = listeningPorts();
    for (const int port : held)
        EXPECT_FALSE(listening.contains(port)) << "port still held: " << port;
    // The local servers ended with it.
    for (const int port : {9876, 9877})
        EXPECT_FALSE(listening.contains(port)) << "local server port still held: " << port;
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    const bool outside = !qEnvironmentVariableIsSet(voxlet::test::insideVariable);
    if (outside)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (outside)
        ::testing::GTEST_FLAG(filter) = "Acceptance.*";
    return RUN_ALL_TESTS();
}
