/*
 * Runs the world around the desktop tests: it opens the private desktop, answers as backend and
 * authentication service on loopback, and starts and drives the program, the target app and the
 * terminals. Input goes out through xdotool and posted keys; results come back from the
 * accessibility tree, /proc, the recorded requests and the local runtimes' call logs. A World
 * brings up sound and server first; startTarget and startProgram then supply the window ids that
 * focusTarget, signIn and grantConsent use, and `accessibility` must be set before the tree is
 * read. Requests and log text pile up over the run, so tests compare against a mark taken earlier.
 */
#include "acceptance/AcceptanceWorld.h"

#include "support/AXTreeSearch.h"
#include "support/DesktopSessionRun.h"
#include "support/PromptRecorder.h"
#include "support/TaskRunner.h"

#include "platform/accessibility/SessionAccessibilitySwitch.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

#include <cmath>
#include <utility>

namespace voxlet::test {

const QString acceptanceEmail = QStringLiteral("ada@example.com");
const QString acceptancePassword = QStringLiteral("correct horse");

// Whatever keeps the desktop from coming up ends in `skip`; a test that fails inside it stays in
// `result` for the caller to judge. The two must not be mixed, or a real failure would pass as a
// skip.
AcceptanceDesktopRun runOnAcceptanceDesktop(const char* insideVariable, const QString& arguments,
                                            int timeoutSeconds) {
    AcceptanceDesktopRun outcome;
    if (const QString missing = SoundServer::missingProgram(); !missing.isEmpty()) {
        outcome.skip = QStringLiteral("not installed: ") + missing;
        return outcome;
    }
    // The start command below throws the keyring's output away and carries on whatever it returns,
    // so a missing daemon has to be caught here.
    for (const char* program : {"xdotool", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            outcome.skip = QStringLiteral("not installed: ") + QString::fromLatin1(program);
            return outcome;
        }
    DesktopSessionRun desktop(insideVariable, 170, true);
    if (const QString missing = desktop.missingPrograms(); !missing.isEmpty()) {
        outcome.skip = QStringLiteral("not installed: ") + missing;
        return outcome;
    }
    if (!desktop.isValid()) {
        outcome.skip = QStringLiteral("no home folder for the desktop");
        return outcome;
    }
    // Cache and data go into the desktop's own folder. localRuntimeRequests later looks for the
    // models under this data folder.
    desktop.environment().insert("XDG_CACHE_HOME", desktop.path("cache"));
    desktop.environment().insert("XDG_DATA_HOME", desktop.path("data"));
    // The keyring is unlocked before the tests start, so no prompt for it gets in their way.
    // `timeout` ends the tests after `timeoutSeconds`, and the outer limit is 40 s longer so that
    // the inner one strikes first and the output still arrives: 240 s gives 280000 ms outside.
    outcome.result = desktop.run(
        QStringLiteral("printf test | gnome-keyring-daemon --daemonize --unlock "
                       "--components=secrets >/dev/null 2>&1; timeout %1 \"$0\" %2 2>&1")
            .arg(timeoutSeconds)
            .arg(arguments),
        (timeoutSeconds + 40) * 1000);
    // The output is searched for a desktop failure only when the run started and finished. A run
    // that hung therefore stays a failure.
    if (outcome.result.started && outcome.result.finished &&
        !DesktopSessionRun::desktopStarted(outcome.result))
        outcome.skip = QStringLiteral("a desktop server could not start: ") + outcome.result.output;
    return outcome;
}

// The refined text of realtime session `n`.
QString sessionText(int n) {
    // The number ties an answer to its dictation: session "s-3" yields "Words of session 3.", so a
    // test can tell which dictation landed and count how often.
    return QStringLiteral("Words of session %1.").arg(n);
}
const QString fileRoadText = QStringLiteral("Words of the file road.");
// The speech model's transcript and the language model's answer differ in wording, so finding
// `localText` in the target shows that both steps ran.
const QString localTranscript = QStringLiteral("words heard on this machine");
const QString localText = QStringLiteral("Words written on this machine.");

namespace {

// The local models the program selects at first, by the catalogue's paths.
const QString localSpeechModel = QStringLiteral("whisper/ggml-tiny-q8_0.bin");
// The relative paths serve twice: installProgram writes the model files at them, and
// localRuntimeRequests reads the `.calls` logs beside the same paths in the data folder.
const QString localLanguageModel = QStringLiteral("llm/llama-3.2-1b-instruct-q4_k_m.gguf");

QJsonObject okJson() {
    return QJsonObject{{"ok", true}};
}

} // namespace

// The handlers share `script` with the test, so a flag changed between dictations counts from the
// next request on. The session count lives there too and carries on after the server is restarted.
void routeBackend(LoopbackHttpServer& server, const std::shared_ptr<Script>& script) {
    server.route("POST", "/auth/v1/token", [](const RecordedRequest& request) {
        // The grant type is read from the query and the credentials from the body. A single
        // mistyped character gives 400, and so does a refresh grant; the token's 3600 s outlast
        // the run.
        if (request.query.queryItemValue("grant_type") != QLatin1String("password") ||
            request.jsonBody().value("email").toString() != acceptanceEmail ||
            request.jsonBody().value("password").toString() != acceptancePassword)
            return HttpResponse::json(400, QJsonObject{{"error", "invalid_grant"}});
        return HttpResponse::json(
            200, QJsonObject{{"access_token", "access-1"},
                             {"refresh_token", "refresh-1"},
                             {"expires_in", 3600},
                             {"token_type", "bearer"},
                             {"user", QJsonObject{{"id", "u1"}, {"email", acceptanceEmail}}}});
    });
    server.route("POST", "/api/v1/transcribe/realtime/start", [script](const RecordedRequest&) {
        // A refusal returns before the count goes up, so refused starts leave no gap in the
        // session numbers.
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
            // Dropping the two characters of "s-" turns "s-4" into 4, which picks the text of
            // session 4. An id without a number there gives 0.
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
            // The delay is taken and set back to 0 in one step, so it holds for one completion.
            // With 6000 set, the next answer waits 6 s and the one after it leaves at once, which
            // lets a later dictation land first.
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
    // Transcription answers in lower case and without a full stop, so `fileRoadText` in the target
    // shows that the refine step was used as well.
    server.route("POST", "/api/v1/refine", [](const RecordedRequest&) {
        return HttpResponse::json(200,
                                  QJsonObject{{"refined_text", fileRoadText}, {"request_id", "r"}});
    });
    server.route("GET", "/api/v1/usage", [](const RecordedRequest&) {
        return HttpResponse::json(
            200, QJsonObject{{"user_id", "u1"},
                             {"tier", "free"},
                             {"audio", QJsonObject{{"minutes_used_today", 1},
                                                   {"minutes_remaining", 29},
                                                   {"limit_minutes", 30},
                                                   {"resets_at", "2030-01-01T00:00:00Z"}}}});
    });
    server.route("POST", "/api/v1/telemetry/dictation",
                 [](const RecordedRequest&) { return HttpResponse::json(200, okJson()); });
}

// Runs a desktop tool and returns its standard output, trimmed; empty on failure.
QString tool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start, one that overruns `timeoutMs` and one that exits non-zero all
    // give an empty string. The short wait after the kill lets the process end before its QProcess
    // is destroyed.
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool xdotool(const QStringList& arguments) {
    // Blocks until xdotool exits, so with `--sync` the window is already active when the next key
    // is sent. A tool that cannot start returns a negative code and counts as false.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The first shown window of the desktop with this exact title, empty when there is none.
QString shownWindow(const QString& title) {
    // xdotool reads the name as a regular expression. The anchors keep "Settings" from matching a
    // longer title, and a title with special characters would have to be escaped by the caller.
    // Several matches come one to a line; the section keeps the first.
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

// A user's pause (a key held down a while), the event loop running meanwhile.
void holdFor(int ms) {
    // A plain sleep would hold back this process's own events, such as the program output that
    // launchProgram collects through a signal.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The process ids whose parent is `pid`.
QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        // Entries such as "self" convert to 0 and are passed over. A process may also end between
        // the listing and the opening, which is no error here.
        if (!entry.toLongLong() || !status.open(QIODevice::ReadOnly))
            continue;
        // The line breaks on both sides make the match exact: parent 12 does not match
        // "PPid:\t123". Direct children are found, grandchildren are not.
        if (status.readAll().contains("\nPPid:\t" + QByteArray::number(pid) + "\n"))
            children.append(entry.toLongLong());
    }
    return children;
}

// The local TCP ports in the listening state, of the sockets whose inodes are given (all when
// none are).
QList<int> listeningPorts(const QSet<QByteArray>& inodes) {
    // Because an empty set switches the filter off, a caller whose processes hold no sockets must
    // skip the call, as the quit test does, or it would get the ports of the whole machine.
    QList<int> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first line of each table holds the column titles.
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // State 0A is listening, and field 9 is the inode. The local address ends in a
            // hexadecimal port: "0100007F:2694" gives 9876.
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
        // To QDir a socket is neither a file nor a folder; the System filter is what lists it.
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char buffer[128] = {};
            // readlink writes no terminator, so the returned length sets the size. A descriptor
            // closed meanwhile gives -1, which becomes an empty link and is ignored.
            // "socket:[12345]" loses its eight leading characters and the bracket, leaving
            // "12345".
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
    // An odd last byte is left out, and no samples at all give 0 instead of a division by zero.
    // Samples alternating between 300 and -300 give 300. Summing as double keeps long recordings
    // from overflowing.
    const qsizetype count = samples.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(data[i]) * data[i];
    return count > 0 ? std::sqrt(sum / double(count)) : 0;
}

World::World(QString output, QString launcher, QString targetApp)
    : output(std::move(output)), launcher(std::move(launcher)), targetApp(std::move(targetApp)) {
    // The parameter of the same name has been moved from by now, so the member has to be named
    // through `this`.
    QDir().mkpath(this->output);
    sound = std::make_unique<SoundServer>(root.path());
    // A failure is kept in `problem`, which SetUp turns into a skip, and the server is then not
    // started. Code that may run after that, such as report, has to allow for a null `server`.
    if (const QString failed = sound->start(); !failed.isEmpty()) {
        problem = QStringLiteral("no sound server: ") + failed;
        return;
    }
    // The file's size also gives speechMs, which decides how long a dictation stays open: 441044
    // bytes are 441000 of samples, and 441000 * 1000 / 2 / 22050 is 10000 ms.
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

World::~World() {
    // The processes end here, before the members are destroyed, so the sound server and the folder
    // under `root` outlast the programs that use them.
    for (QProcess* process : {&program, &target, &terminal}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

void World::startServer() {
    // The port of the first start is kept and asked for again, so a server started after
    // stopServer answers at the address the program already knows.
    server = std::make_unique<LoopbackHttpServer>(port);
    port = server->port();
    routeBackend(*server, script);
}

void World::stopServer() {
    // The server's request list goes away with it, so it is saved first. Needs a running server.
    earlierRequests += server->requests();
    server.reset();
}

QList<RecordedRequest> World::requests(const QString& path) const {
    QList<RecordedRequest> all;
    // Requests of stopped servers come before those of the running one. An index or count taken
    // before a restart therefore still points at the same request afterwards.
    for (const RecordedRequest& r : earlierRequests)
        if (r.path == path)
            all.append(r);
    if (server)
        all += server->requests(path);
    return all;
}

QString World::recordingsFolder() const {
    // Read from this process's environment, which the program inherits through programEnvironment;
    // changing the variable for one of them would make the tests watch the wrong folder.
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/VoxletRecordings");
}

bool World::startTarget() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes Qt offer its accessibility tree without waiting for the desktop to report a reader.
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    target.setProcessEnvironment(env);
    target.start(targetApp, {QStringLiteral("--focus-notes"), QStringLiteral("--window-title"),
                             QStringLiteral("Target")});
    // Waits for a whole line, since readLine could otherwise return half of one.
    if (!target.waitForStarted(10000) || !waitUntil([this] { return target.canReadLine(); }, 20000))
        return false;
    const QString ready = QString::fromUtf8(target.readLine()).trimmed();
    // The app reports "ready " and its window id: "ready 4194311" leaves "4194311", in the form
    // xdotool takes. The return value tells whether the line really began that way.
    targetWindow = ready.mid(6);
    return ready.startsWith(QStringLiteral("ready "));
}

bool World::prepareProgram() {
    // A returning user: the welcome of the first launch was seen.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/nuvolet");
    QDir().mkpath(config);
    QFile defaults(config + QStringLiteral("/dev.corvandi.voxlet.json"));
    // An existing file is left alone, so settings the program saved survive another launch.
    if (!defaults.exists()) {
        if (!defaults.open(QIODevice::WriteOnly))
            return false;
        defaults.write(QJsonDocument(QJsonObject{{"voxlet_welcome_shown_version", 1}}).toJson());
        defaults.close();
    }

    QFile bundle(bundlePath());
    if (!bundle.open(QIODevice::WriteOnly))
        return false;
    // Primary and fallback address are the same server, so stopping it leaves the program no
    // second backend to turn to.
    bundle.write(QJsonDocument(QJsonObject{{"CFBundleIdentifier", "dev.corvandi.voxlet"},
                                           {"CFBundleShortVersionString", "1.0.0"},
                                           {"CFBundleVersion", "1"},
                                           {"VoxletAPIPrimaryBaseURL", base() + "api/"},
                                           {"VoxletAPIFallbackBaseURL", base() + "api/"},
                                           {"VoxletAuthBaseURL", base()},
                                           {"VoxletAuthPublicKey", "anon-key"},
                                           {"VoxletSupportEmail", "help@example.com"}})
                     .toJson());
    // Closing writes out what is still buffered, before the program is started with this file as
    // its argument.
    bundle.close();

    // The user has turned the desktop's accessibility on (which lets the program paste).
    return platform::SessionAccessibilitySwitch::setEnabled(true, 5000);
}

QString World::bundlePath() const {
    return root.filePath(QStringLiteral("bundle.json"));
}

QProcessEnvironment World::programEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.insert("PULSE_SERVER", "unix:" + sound->socket());
    // The whole log, for a failure's report.
    env.insert("QT_LOGGING_RULES", "dev.corvandi.voxlet.*.debug=true");
    // When both cookies exist, the later one wins: the sound server's own replaces the one in the
    // configuration folder.
    for (const QString& cookie :
         {qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/pulse/cookie"),
          sound->home() + QStringLiteral("/.config/pulse/cookie")})
        if (QFileInfo::exists(cookie))
            env.insert("PULSE_COOKIE", cookie);
    return env;
}

bool World::launchProgram() {
    if (!prepareProgram())
        return false;
    program.setProcessEnvironment(programEnvironment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The same QProcess serves later launches and keeps its connections, so the signal is
    // connected once.
    if (!m_logWired) {
        QObject::connect(&program, &QProcess::readyRead, &program,
                         [this] { programLog += program.readAll(); });
        m_logWired = true;
    }
    // `runtimeStandIn` has to be set before the first launch to have an effect. installedProgram
    // is filled by that launch, so later ones reuse the folder; without runtimes the launcher runs
    // from where it is.
    if (!runtimeStandIn.isEmpty() && installedProgram.isEmpty() && !installProgram())
        return false;
    program.start(installedProgram.isEmpty() ? launcher : installedProgram, {bundlePath()});
    return program.waitForStarted(10000);
}

bool World::stopProgram() {
    // Asks the program to end and gives it 15 s. True means that it left by itself with code 0; a
    // kill, a crash or another exit code gives false.
    program.terminate();
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished(5000);
        return false;
    }
    programLog += program.readAll();
    return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

bool World::startProgram() {
    if (!launchProgram())
        return false;
    popoverWindow = windowNamed(QStringLiteral("nuvolet"), 30000);
    return !popoverWindow.isEmpty();
}

bool World::signIn() {
    const qint64 pid = program.processId();
    if (!xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), popoverWindow}) ||
        !tabTo(pid, QStringLiteral("Email")))
        return false;
    xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), acceptanceEmail});
    if (!tabTo(pid, QStringLiteral("Password")))
        return false;
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
             acceptancePassword});
    screenshot(QStringLiteral("0-sign-in"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    // True means that a token request arrived, not that it was accepted. One from earlier in the
    // run would count too, so this suits the first sign-in.
    return waitUntil([this] { return !requests(QStringLiteral("/auth/v1/token")).isEmpty(); });
}

bool World::grantConsent() {
    if (!focusTarget())
        return false;
    // The push-to-talk key is released before the window is looked for, so no modifier is down
    // when Tab and space are sent to it.
    postKey("Alt_R", true);
    holdFor(600);
    postKey("Alt_R", false);
    const QString consent = windowNamed(QStringLiteral("Data & Privacy"), 15000);
    if (consent.isEmpty())
        return false;
    screenshot(QStringLiteral("0-consent"));
    if (!xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), consent}) ||
        !tabTo(program.processId(), QStringLiteral("Allow")))
        return false;
    xdotool({QStringLiteral("key"), QStringLiteral("space")});
    return waitUntil([] { return shownWindow(QStringLiteral("Data & Privacy")).isEmpty(); }, 10000);
}

QString World::focusedTitle(qint64 pid) {
    auto session = std::make_shared<AXReadSession>(accessibility);
    const auto node = systemWideFocusedNode(pid, session);
    // Empty stands both for no focused object and for one without a title, so it is no sign that
    // the program is gone.
    return node ? node->loadAttributes().title.value_or(QString()) : QString();
}

bool World::tabTo(qint64 pid, const QString& title) {
    for (int i = 0; i < 30; ++i) {
        // Looks before it tabs, so a control that already has the focus is accepted without moving
        // on. Each try gives the focus up to 400 ms to settle, about 12 s for all 30, and the
        // first control with exactly this title wins.
        if (waitUntil([&] { return focusedTitle(pid) == title; }, 400))
            return true;
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    }
    return false;
}

bool World::programShows(const QString& text) {
    auto session = std::make_shared<AXReadSession>(accessibility);
    // The search starts at the application, so the text may be in whichever of its windows. The
    // process id is read afresh and follows a restarted program.
    auto root =
        std::make_shared<LiveAXNode>(accessibility->application(program.processId()), session);
    return findByTitle(root, text) != nullptr;
}

std::shared_ptr<LiveAXNode> World::notesField() {
    auto session = std::make_shared<AXReadSession>(accessibility);
    auto root =
        std::make_shared<LiveAXNode>(accessibility->application(target.processId()), session);
    return findByTitle(root, QStringLiteral("Notes"));
}

QString World::targetText() {
    const auto notes = notesField();
    // The placeholder keeps an app that cannot be read apart from an empty field, whose text is an
    // empty string.
    return notes ? notes->value().value_or(QString()) : QStringLiteral("<no notes field>");
}

const QByteArray& World::log() {
    // Fetches output that the event loop has not delivered yet. The result refers to the growing
    // buffer itself, so tests note its size first and later read from that mark with mid().
    programLog += program.readAll();
    return programLog;
}

bool World::focusTarget() {
    return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
}

void World::screenshot(const QString& name) {
    // Without a screen nothing is saved and nothing fails; the pictures are for people, not for
    // the checks.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QDir(output).filePath(name + QStringLiteral(".png")));
}

std::string World::report() {
    programLog += program.readAll();
    QString text = QStringLiteral("---- program log ----\n") + QString::fromUtf8(programLog) +
                   QStringLiteral("---- requests ----\n");
    QList<RecordedRequest> all = earlierRequests;
    if (server)
        all += server->requests();
    // Bodies of 400 bytes or more, and those of audio chunks, appear by size alone, which keeps
    // samples out of the report.
    for (const RecordedRequest& r : all)
        text += QStringLiteral("%1 %2?%3 (%4 bytes) %5\n")
                    .arg(r.method, r.path, r.query.toString())
                    .arg(r.body.size())
                    .arg(r.body.size() < 400 && !r.path.endsWith(QStringLiteral("/chunk"))
                             ? QString::fromUtf8(r.body)
                             : QString());
    return text.toStdString();
}

QString World::programFolder() const {
    return root.filePath(QStringLiteral("nuvolet"));
}

bool World::installProgram() {
    const QDir folder(programFolder());
    const QDir runtimes(folder.filePath(QStringLiteral("runtimes")));
    if (!QDir().mkpath(runtimes.filePath(QStringLiteral("models/whisper"))) ||
        !QDir().mkpath(runtimes.filePath(QStringLiteral("models/llm"))))
        return false;
    // The program finds its runtimes beside its own executable, so it runs from this folder.
    const QString installed = folder.filePath(QFileInfo(launcher).fileName());
    // A hard link gives the executable a real path in this folder, where a symbolic link would
    // resolve back to the launcher's. Hard links cannot cross file systems, hence the copy. Both
    // refuse an existing name, so the folder must be fresh.
    if (::link(QFile::encodeName(launcher).constData(), QFile::encodeName(installed).constData()) !=
            0 &&
        !QFile::copy(launcher, installed))
        return false;
    for (const char* name : {"whisper-server", "whisper-cli", "llama-server", "llama-cli"})
        if (!QFile::link(runtimeStandIn, runtimes.filePath(QString::fromLatin1(name))))
            return false;
    // The model files hold JSON instead of weights: `reply_body` carries, as a string, the
    // complete answer the runtime is to give.
    const auto writeModel = [&runtimes](const QString& path, const QJsonObject& script) {
        QFile model(runtimes.filePath(QStringLiteral("models/") + path));
        return model.open(QIODevice::WriteOnly) && model.write(QJsonDocument(script).toJson()) > 0;
    };
    // The text sits where a chat completion has it, in the first choice's message, while the
    // speech answer below is a plain "text" object.
    const QJsonObject completion{
        {"choices", QJsonArray{QJsonObject{
                        {"message", QJsonObject{{"role", "assistant"}, {"content", localText}}}}}}};
    if (!writeModel(
            localSpeechModel,
            QJsonObject{{"reply_body",
                         QString::fromUtf8(
                             QJsonDocument(QJsonObject{{"text", localTranscript}}).toJson())}}) ||
        !writeModel(
            localLanguageModel,
            QJsonObject{{"reply_body", QString::fromUtf8(QJsonDocument(completion).toJson())}}))
        return false;
    // Set last, so an installation that broke off is not taken for a finished one.
    installedProgram = installed;
    return true;
}

QStringList World::localRuntimeRequests() const {
    QStringList paths;
    const QDir models(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      QStringLiteral("/Voxlet/models"));
    // The paths come grouped by model, speech before language, and not in the order of the calls.
    // A model that has not been called yet has no log and adds nothing.
    for (const QString& model : {localSpeechModel, localLanguageModel}) {
        QFile calls(models.filePath(model + QStringLiteral(".calls")));
        if (!calls.open(QIODevice::ReadOnly))
            continue;
        while (!calls.atEnd()) {
            const QJsonObject entry = QJsonDocument::fromJson(calls.readLine()).object();
            if (entry.contains(QLatin1String("request")))
                paths.append(
                    entry.value(QLatin1String("request")).toObject().value("path").toString());
        }
    }
    return paths;
}

bool World::startTerminal(const QString& name) {
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A first start: no configuration of an earlier run.
    const QString config = root.filePath(QStringLiteral("config-") + name);
    QDir().mkpath(config);
    env.insert("XDG_CONFIG_HOME", config);
    terminal.setProcessEnvironment(env);
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    terminalInput = root.filePath(QStringLiteral("input-") + name);
    // With the old file gone, its reappearance shows that the prompt of this start is running; the
    // wait at the end relies on that.
    QFile::remove(terminalInput);
    // A process of its own (no instance shared over the bus or a socket), titled so that the
    // title says nothing of a terminal.
    QStringList arguments =
        name == QLatin1String("lxterminal")
            ? QStringList{QStringLiteral("--no-remote"), QStringLiteral("--title=Prompt"),
                          QStringLiteral("-e")}
            : QStringList{QStringLiteral("--disable-server"), QStringLiteral("--title=Prompt"),
                          QStringLiteral("--execute")};
    // The command comes last because the option before it introduces what the terminal is to run.
    arguments << promptRecorder(terminalInput);
    terminal.start(program, arguments);
    if (!terminal.waitForStarted(10000))
        return false;
    // Each terminal gets the same title, so the one before must have ended, or its window could be
    // found instead.
    terminalWindow = windowNamed(QStringLiteral("Prompt"), 20000);
    return !terminalWindow.isEmpty() &&
           waitUntil([this] { return QFileInfo::exists(terminalInput); }, 10000);
}

QString World::terminalScreen() {
    auto session = std::make_shared<AXReadSession>(accessibility);
    // Reads the focused object, so the terminal has to be in front; otherwise the text is empty.
    const auto node = systemWideFocusedNode(terminal.processId(), session);
    return node ? node->value().value_or(QString()) : QString();
}

QImage World::stillPicture(const QString& window, const QImage& unlike, int timeoutMs) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const auto grab = [&] { return screen->grabWindow(window.toULongLong()).toImage(); };
    QImage last = grab();
    QImage still;
    waitUntil(
        [&] {
            holdFor(50);
            QImage now = grab();
            // A picture counts once two grabs in a row agree and differ from `unlike`. With
            // `unlike` P, the grabs P, P, Q, Q give the second Q: the pair of P is still but old,
            // and P to Q is still changing. A null `unlike` accepts the first still picture;
            // running out of time gives a null image.
            if (!now.isNull() && now == last && now != unlike)
                still = now;
            last = std::move(now);
            return !still.isNull();
        },
        timeoutMs);
    return still;
}

QByteArray World::terminalReceived() const {
    return promptReceived(terminalInput);
}

bool World::endTerminal() {
    // Nothing running counts as success, so a test can end the terminal itself and let its scope
    // guard call this again.
    if (terminal.state() == QProcess::NotRunning)
        return true;
    // The children are listed while the terminal lives. Once it is gone, any left over get another
    // parent and could no longer be found through it.
    const QList<qint64> shells = childrenOf(terminal.processId());
    terminal.terminate();
    if (!terminal.waitForFinished(10000)) {
        terminal.kill();
        terminal.waitForFinished(5000);
        return false;
    }
    // The terminal's exit does not mean that its shell is gone, so the /proc entries are watched
    // for up to 5 s more. After a forced kill this check is left out and the answer is false.
    return waitUntil(
        [&] {
            for (const qint64 pid : shells)
                if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
                    return false;
            return true;
        },
        5000);
}

} // namespace voxlet::test
