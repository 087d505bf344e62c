// The program on a real desktop, driven only as a user drives it. Outside, the executable runs
// itself again inside a private session (Xvfb, openbox, the session bus, an unlocked keyring,
// the accessibility bus); inside, it starts a sound server fed speech, the loopback backend and
// authentication service, a target app, and the program through the launcher, then signs in,
// grants consent and dictates. Keys go through XTest (xdotool); widgets and the target's text
// are read through the accessibility bus. Skips only where the desktop, the bus or the sound
// server cannot start.
#include "backend/BackendTestSupport.h"
#include "insertion/AXTreeNode.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/accessibility/SessionAccessibilitySwitch.h"

#include "support/DesktopSessionRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/SoundServer.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace voxlet::test {

// Presses or releases the key of an X keysym name ("Alt_R") through XTest.
bool postKey(const char* keysymName, bool down);

namespace {

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_ACCEPTANCE";
const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse");

// ---- outside: the desktop ----

TEST(Acceptance, TheProgramDoesItsJobOnADesktop) {
    if (const QString tool = SoundServer::missingProgram(); !tool.isEmpty())
        GTEST_SKIP() << "not installed: " << tool.toStdString();
    for (const char* tool : {"xdotool", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "not installed: " << tool;
    DesktopSessionRun desktop(insideVariable, 170, true);
    if (const QString missing = desktop.missingPrograms(); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    ASSERT_TRUE(desktop.isValid());
    desktop.environment().insert("XDG_CACHE_HOME", desktop.path("cache"));
    desktop.environment().insert("XDG_DATA_HOME", desktop.path("data"));
    const PrivateSessionRun::Result run =
        desktop.run(QStringLiteral("printf test | gnome-keyring-daemon --daemonize --unlock "
                                   "--components=secrets >/dev/null 2>&1; "
                                   "timeout 240 \"$0\" --gtest_filter='OnTheDesktop.*' 2>&1"),
                    280000);
    ASSERT_TRUE(run.started) << run.output.toStdString();
    if (!run.finished)
        FAIL() << "the desktop run did not finish within 280 s: " << run.output.toStdString();
    if (!DesktopSessionRun::desktopStarted(run))
        GTEST_SKIP() << "a desktop server could not start: " << run.output.toStdString();
    if (run.output.contains(QStringLiteral("[  SKIPPED ]")))
        GTEST_SKIP() << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("[  FAILED  ]"))) << run.output.toStdString();
}

// ---- inside: the program and its world ----

// What the backend answers, changed by the steps; read on the server thread.
struct Script {
    std::atomic<bool> refuseRealtimeStart{false};
    std::atomic<int> nextCompletionDelayMs{0};
    std::atomic<int> sessions{0};
};

// The refined text of realtime session `n`.
QString sessionText(int n) {
    return QStringLiteral("Words of session %1.").arg(n);
}
const QString fileRoadText = QStringLiteral("Words of the file road.");

QJsonObject okJson() {
    return QJsonObject{{"ok", true}};
}

void routeBackend(LoopbackHttpServer& server, const std::shared_ptr<Script>& script) {
    server.route("POST", "/auth/v1/token", [](const RecordedRequest& request) {
        if (request.query.queryItemValue("grant_type") != QLatin1String("password") ||
            request.jsonBody().value("email").toString() != email ||
            request.jsonBody().value("password").toString() != password)
            return HttpResponse::json(400, QJsonObject{{"error", "invalid_grant"}});
        return HttpResponse::json(
            200, QJsonObject{{"access_token", "access-1"},
                             {"refresh_token", "refresh-1"},
                             {"expires_in", 3600},
                             {"token_type", "bearer"},
                             {"user", QJsonObject{{"id", "u1"}, {"email", email}}}});
    });
    server.route("POST", "/api/v1/transcribe/realtime/start", [script](const RecordedRequest&) {
        if (script->refuseRealtimeStart)
            return HttpResponse::json(503, QJsonObject{{"error", "unavailable"}});
        const int n = ++script->sessions;
        return HttpResponse::json(200, QJsonObject{{"session_id", QStringLiteral("s-%1").arg(n)},
                                                   {"status", "ready"},
                                                   {"provider", "soniox"},
                                                   {"model", "rt-2"},
                                                   {"init_ms", 240},
                                                   {"expires_at", "2030-01-01T00:05:00Z"}});
    });
    server.route("POST", "/api/v1/transcribe/realtime/chunk", [](const RecordedRequest&) {
        return HttpResponse::json(200, QJsonObject{{"session_id", "s"},
                                                   {"received", true},
                                                   {"chunk_duration_ms", 500},
                                                   {"chunks_sent", 1},
                                                   {"total_duration_ms", 500}});
    });
    server.route(
        "POST", "/api/v1/transcribe/realtime/complete", [script](const RecordedRequest& request) {
            const QString id = request.jsonBody().value("session_id").toString();
            const int n = id.mid(2).toInt();
            const QJsonObject body{{"text", "words"},
                                   {"session_id", id},
                                   {"duration_seconds", 2.0},
                                   {"provider", "soniox"},
                                   {"model", "rt-2"},
                                   {"request_id", "req-c"},
                                   {"refine", QJsonObject{{"refined_text", sessionText(n)},
                                                          {"request_id", "req-r"},
                                                          {"duration_ms", 120.0}}}};
            return HttpResponse::json(200, body).delayed(script->nextCompletionDelayMs.exchange(0));
        });
    server.route("POST", "/api/v1/transcribe/realtime/cancel", [](const RecordedRequest&) {
        return HttpResponse::json(200, QJsonObject{{"success", true}});
    });
    server.route("POST", "/api/v1/transcribe", [](const RecordedRequest&) {
        return HttpResponse::json(200, QJsonObject{{"text", "words of the file road"},
                                                   {"duration_seconds", 2.0},
                                                   {"usage", QJsonObject{{"minutes_used_today", 1},
                                                                         {"minutes_remaining", 29},
                                                                         {"limit_minutes", 30}}}});
    });
    server.route("POST", "/api/v1/refine", [](const RecordedRequest&) {
        return HttpResponse::json(200,
                                  QJsonObject{{"refined_text", fileRoadText}, {"request_id", "r"}});
    });
    server.route("POST", "/api/v1/telemetry/dictation",
                 [](const RecordedRequest&) { return HttpResponse::json(200, okJson()); });
}

// Runs a desktop tool and returns its standard output, trimmed; empty on failure.
QString tool(const QString& program, const QStringList& arguments, int timeoutMs = 15000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The first shown window of the desktop with this exact title, empty when there is none.
QString shownWindow(const QString& title) {
    return tool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)},
                3000)
        .section(u'\n', 0, 0);
}

// The same, waited for.
QString windowNamed(const QString& title, int timeoutMs) {
    QString found;
    waitUntil(
        [&] {
            found = shownWindow(title);
            return !found.isEmpty();
        },
        timeoutMs);
    return found;
}

std::shared_ptr<LiveAXNode> findByTitle(const std::shared_ptr<AXTreeNode>& root,
                                        const QString& title, int depth = 0) {
    if (root->loadAttributes().title == title)
        return std::static_pointer_cast<LiveAXNode>(root);
    if (depth > 14)
        return nullptr;
    for (const auto& child : root->children())
        if (auto found = findByTitle(child, title, depth + 1))
            return found;
    return nullptr;
}

// A user's pause (a key held down a while), the event loop running meanwhile.
void holdFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The process ids whose parent is `pid`.
QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!entry.toLongLong() || !status.open(QIODevice::ReadOnly))
            continue;
        if (status.readAll().contains("\nPPid:\t" + QByteArray::number(pid) + "\n"))
            children.append(entry.toLongLong());
    }
    return children;
}

// The local TCP ports in the listening state, of the sockets whose inodes are given (all when
// none are).
QList<int> listeningPorts(const QSet<QByteArray>& inodes = {}) {
    QList<int> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() > 9 && fields[3] == "0A" &&
                (inodes.isEmpty() || inodes.contains(fields[9])))
                ports.append(fields[1].split(':').last().toInt(nullptr, 16));
        }
    }
    return ports;
}

// The socket inodes the processes hold open.
QSet<QByteArray> socketInodes(const QList<qint64>& pids) {
    QSet<QByteArray> inodes;
    for (const qint64 pid : pids) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char buffer[128] = {};
            const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(),
                                              buffer, sizeof buffer - 1);
            const QByteArray link(buffer, length > 0 ? length : 0);
            if (link.startsWith("socket:[") && link.endsWith(']'))
                inodes.insert(link.mid(8).chopped(1));
        }
    }
    return inodes;
}

// Non-silent: the root mean square of 16-bit samples above a quiet room's.
double rootMeanSquare(const QByteArray& samples) {
    const auto* data = reinterpret_cast<const qint16*>(samples.constData());
    const qsizetype count = samples.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(data[i]) * data[i];
    return count > 0 ? std::sqrt(sum / double(count)) : 0;
}

class World {
public:
    QString output = QStringLiteral(ACCEPTANCE_OUTPUT);
    QTemporaryDir root;
    std::unique_ptr<SoundServer> sound;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<LoopbackHttpServer> server;
    quint16 port = 0;
    QList<RecordedRequest> earlierRequests; // of servers already stopped
    QProcess target;
    QString targetWindow;
    QProcess program;
    QByteArray programLog;
    QString popoverWindow;
    QString speech;
    int speechMs = 0;
    std::shared_ptr<platform::Accessibility> accessibility;
    QString problem; // why the world could not be made

    World() {
        QDir().mkpath(output);
        sound = std::make_unique<SoundServer>(root.path());
        if (const QString failed = sound->start(); !failed.isEmpty()) {
            problem = QStringLiteral("no sound server: ") + failed;
            return;
        }
        speech = root.filePath(QStringLiteral("speech.wav"));
        if (sound->speak(speech, QStringLiteral("Please write down every word I am saying now.")) !=
            0) {
            problem = QStringLiteral("espeak-ng could not speak");
            return;
        }
        // 22050 Hz mono 16-bit after the 44-byte header.
        speechMs = int((QFileInfo(speech).size() - 44) * 1000 / 2 / 22050);
        startServer();
    }

    ~World() {
        for (QProcess* process : {&program, &target}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    void startServer() {
        server = std::make_unique<LoopbackHttpServer>(port);
        port = server->port();
        routeBackend(*server, script);
    }

    void stopServer() {
        earlierRequests += server->requests();
        server.reset();
    }

    QList<RecordedRequest> requests(const QString& path) const {
        QList<RecordedRequest> all;
        for (const RecordedRequest& r : earlierRequests)
            if (r.path == path)
                all.append(r);
        if (server)
            all += server->requests(path);
        return all;
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    QString recordingsFolder() const {
        return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/VoxletRecordings");
    }

    bool startTarget() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        target.setProcessEnvironment(env);
        target.start(QStringLiteral(TEXT_FIELDS_APP),
                     {QStringLiteral("--focus-notes"), QStringLiteral("--window-title"),
                      QStringLiteral("Target")});
        if (!target.waitForStarted(10000) ||
            !waitUntil([this] { return target.canReadLine(); }, 20000))
            return false;
        const QString ready = QString::fromUtf8(target.readLine()).trimmed();
        targetWindow = ready.mid(6);
        return ready.startsWith(QStringLiteral("ready "));
    }

    bool startProgram() {
        // A returning user: the welcome of the first launch was seen.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/nuvolet");
        QDir().mkpath(config);
        QFile defaults(config + QStringLiteral("/dev.corvandi.voxlet.json"));
        if (!defaults.open(QIODevice::WriteOnly))
            return false;
        defaults.write(QJsonDocument(QJsonObject{{"voxlet_welcome_shown_version", 1}}).toJson());
        defaults.close();

        QFile bundle(root.filePath(QStringLiteral("bundle.json")));
        if (!bundle.open(QIODevice::WriteOnly))
            return false;
        bundle.write(QJsonDocument(QJsonObject{{"CFBundleIdentifier", "dev.corvandi.voxlet"},
                                               {"CFBundleShortVersionString", "1.0.0"},
                                               {"CFBundleVersion", "1"},
                                               {"VoxletAPIPrimaryBaseURL", base() + "api/"},
                                               {"VoxletAPIFallbackBaseURL", base() + "api/"},
                                               {"VoxletAuthBaseURL", base()},
                                               {"VoxletAuthPublicKey", "anon-key"},
                                               {"VoxletSupportEmail", "help@example.com"}})
                         .toJson());
        bundle.close();

        // The user has turned the desktop's accessibility on (which lets the program paste).
        if (!platform::SessionAccessibilitySwitch::setEnabled(true, 5000))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.insert("PULSE_SERVER", "unix:" + sound->socket());
        // The whole log, for a failure's report.
        env.insert("QT_LOGGING_RULES", "dev.corvandi.voxlet.*.debug=true");
        for (const QString& cookie :
             {qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/pulse/cookie"),
              sound->home() + QStringLiteral("/.config/pulse/cookie")})
            if (QFileInfo::exists(cookie))
                env.insert("PULSE_COOKIE", cookie);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&program, &QProcess::readyRead, &program,
                         [this] { programLog += program.readAll(); });
        program.start(QStringLiteral(PROGRAM_LAUNCHER), {bundle.fileName()});
        if (!program.waitForStarted(10000))
            return false;
        popoverWindow = windowNamed(QStringLiteral("nuvolet"), 30000);
        return !popoverWindow.isEmpty();
    }

    // The accessible title of the focused object of `pid`, empty when none.
    QString focusedTitle(qint64 pid) {
        auto session = std::make_shared<AXReadSession>(accessibility);
        const auto node = systemWideFocusedNode(pid, session);
        return node ? node->loadAttributes().title.value_or(QString()) : QString();
    }

    // Moves the keyboard focus with Tab until the object titled `title` has it.
    bool tabTo(qint64 pid, const QString& title) {
        for (int i = 0; i < 30; ++i) {
            if (waitUntil([&] { return focusedTitle(pid) == title; }, 400))
                return true;
            xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        }
        return false;
    }

    // Whether a widget of the program is named `text` (a label shows it).
    bool programShows(const QString& text) {
        auto session = std::make_shared<AXReadSession>(accessibility);
        auto root =
            std::make_shared<LiveAXNode>(accessibility->application(program.processId()), session);
        return findByTitle(root, text) != nullptr;
    }

    QString targetText() {
        auto session = std::make_shared<AXReadSession>(accessibility);
        auto root =
            std::make_shared<LiveAXNode>(accessibility->application(target.processId()), session);
        const auto notes = findByTitle(root, QStringLiteral("Notes"));
        return notes ? notes->value().value_or(QString()) : QStringLiteral("<no notes field>");
    }

    // The program's log so far.
    const QByteArray& log() {
        programLog += program.readAll();
        return programLog;
    }

    bool focusTarget() {
        return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
    }

    void screenshot(const QString& name) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(QDir(output).filePath(name + QStringLiteral(".png")));
    }

    // The whole record for a failure: the program's log and every request.
    std::string report() {
        programLog += program.readAll();
        QString text = QStringLiteral("---- program log ----\n") + QString::fromUtf8(programLog) +
                       QStringLiteral("---- requests ----\n");
        QList<RecordedRequest> all = earlierRequests;
        if (server)
            all += server->requests();
        for (const RecordedRequest& r : all)
            text += QStringLiteral("%1 %2?%3 (%4 bytes) %5\n")
                        .arg(r.method, r.path, r.query.toString())
                        .arg(r.body.size())
                        .arg(r.body.size() < 400 && !r.path.endsWith(QStringLiteral("/chunk"))
                                 ? QString::fromUtf8(r.body)
                                 : QString());
        return text.toStdString();
    }
};

class OnTheDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { world = new World; }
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
                        lastRecording = QDir(world->recordingsFolder()).filePath(file);
                        return true;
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

    static World* world;
    static inline QString lastRecording;
};

World* OnTheDesktop::world = nullptr;

TEST_F(OnTheDesktop, SignsInThroughThePopoverAndGrantsConsent) {
    ASSERT_TRUE(world->startTarget()) << "the target app did not start";
    ASSERT_TRUE(world->startProgram()) << world->report();
    world->accessibility = platform::Accessibility::live();
    const qint64 pid = world->program.processId();

    ASSERT_TRUE(xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), world->popoverWindow}));
    ASSERT_TRUE(world->tabTo(pid, QStringLiteral("Email"))) << world->report();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), email});
    ASSERT_TRUE(world->tabTo(pid, QStringLiteral("Password"))) << world->report();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password});
    world->screenshot(QStringLiteral("0-sign-in"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([] {
        return !world->requests(QStringLiteral("/auth/v1/token")).isEmpty();
    })) << world->report();

    // The first dictation asks for consent in its own window; the user allows it.
    ASSERT_TRUE(world->focusTarget());
    postKey("Alt_R", true);
    holdFor(600);
    postKey("Alt_R", false);
    const QString consent = windowNamed(QStringLiteral("Data & Privacy"), 15000);
    ASSERT_FALSE(consent.isEmpty()) << world->report();
    world->screenshot(QStringLiteral("0-consent"));
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), consent}));
    ASSERT_TRUE(world->tabTo(pid, QStringLiteral("Allow"))) << world->report();
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    EXPECT_TRUE(
        waitUntil([] { return shownWindow(QStringLiteral("Data & Privacy")).isEmpty(); }, 10000));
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
    QFile recording(lastRecording);
    ASSERT_TRUE(recording.open(QIODevice::ReadOnly)) << lastRecording.toStdString();
    const QByteArray wav = recording.readAll();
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

TEST_F(OnTheDesktop, AClosedPopoverWindowComesBackWithTheNextLaunch) {
    ASSERT_TRUE(xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), world->popoverWindow}));
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitUntil([] { return shownWindow(QStringLiteral("nuvolet")).isEmpty(); }, 10000))
        << world->report();
    QProcess second;
    second.setProcessEnvironment(world->program.processEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(PROGRAM_LAUNCHER), world->program.arguments());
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
