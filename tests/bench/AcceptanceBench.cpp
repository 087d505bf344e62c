// The figures a user feels, measured on the acceptance test's desktop (Xvfb, openbox, a session
// bus with an unlocked keyring and the accessibility bus, a sound server fed speech, the
// loopback backend answering at once, a target app, the program through its launcher):
//   - key-up to the text in the target's field (read through the accessibility bus), beside its
//     floor: tests/tools' paste_floor posting the same speech to the file transcription route
//     and pasting the answer through the clipboard and XTest into the same field; the same into
//     xfce4-terminal's prompt (what the prompt receives), with the terminal's paste keys;
//   - key-down to the first audio buffer in the recorder (the recorder's debug line);
//   - spawn to the tray icon shown (embedded in a tray host, trayer) and to the end of the
//     start-up, signed out and signed in;
//   - 60 s idle, signed in: resident memory, CPU time and wake-ups, per thread too;
//   - beside the start-up and idle figures, their floor: tests/tools' bare_tray, a Qt program
//     showing one tray icon, under the same X server and tray host.
//
//   - with --soak N, only N dictations in a row into the editor: the program's resident memory,
//     open descriptors, threads and left-over recordings after every 20th and the last, and
//     key-up to text of the first 20 and the last 20, with key-up to the program's paste sent
//     (its log) and from there to the text. With --empty-between the target's field is emptied
//     (through its accessibility interface) after each dictation, so the text does not grow.
//
//   build/tests/bench/acceptance-bench [--runs N] [--idle SECONDS]   (defaults 10 and 60)
//   build/tests/bench/acceptance-bench --soak N [--empty-between]
#include "acceptance/AcceptanceWorld.h"
#include "bench/Percentile.h"

#include "support/TaskRunner.h"
#include "support/X11WindowTree.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace voxlet::test;

namespace {

constexpr const char* insideVariable = "VOXLET_BENCH_INSIDE_ACCEPTANCE";
// What the backend's file route answers, which the floor pastes.
const QString floorText = QStringLiteral("words of the file road");

void printFigure(const char* name, const std::vector<double>& values, const char* unit = "ms") {
    if (values.empty()) {
        std::printf("  %-50s no figures\n", name);
        return;
    }
    std::printf("  %-50s median %7.1f   p90 %7.1f   max %7.1f %s   (%zu runs)\n", name,
                percentile(values, 0.5), percentile(values, 0.9),
                *std::max_element(values.begin(), values.end()), unit, values.size());
}

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The wall-clock time of the first log line after `from` that contains `text`, or -1.
qint64 logLineTime(const QByteArray& log, qsizetype from, const QByteArray& text) {
    const qsizetype at = log.indexOf(text, from);
    if (at < 0)
        return -1;
    const qsizetype start = log.lastIndexOf('\n', at) + 1;
    const QByteArray stamp = log.mid(start, log.indexOf(' ', start) - start);
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(stamp), Qt::ISODateWithMs);
    return time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

// Polls `condition` about every millisecond, the event loop running; the milliseconds waited,
// measured from `since`, or -1 after `timeoutMs`.
double pollUntil(const std::function<bool()>& condition, const QElapsedTimer& since,
                 int timeoutMs) {
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < timeoutMs) {
        if (condition())
            return double(since.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(500);
    }
    return -1;
}

struct ProcSample {
    qint64 rssKb = 0;
    qint64 hwmKb = 0;
    double cpuSeconds = 0;
    qint64 mainRuns = 0;
    std::map<QString, qint64> threadRuns;   // by thread id
    std::map<QString, QString> threadNames; // by thread id
};

qint64 statusField(const QByteArray& status, const QByteArray& key) {
    const qsizetype at = status.indexOf("\n" + key + ":");
    if (at < 0)
        return 0;
    return status.mid(at + key.size() + 2).trimmed().split(' ').value(0).toLongLong();
}

qint64 runCount(const QString& schedstat) {
    QFile file(schedstat);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().simplified().split(' ').value(2).toLongLong();
}

ProcSample sample(qint64 pid) {
    ProcSample s;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    QFile status(proc + QStringLiteral("/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray text = "\n" + status.readAll();
        s.rssKb = statusField(text, "VmRSS");
        s.hwmKb = statusField(text, "VmHWM");
    }
    QFile stat(proc + QStringLiteral("/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        // The fields after the command's closing parenthesis; utime and stime are the 14th and
        // 15th of the whole line.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        s.cpuSeconds = double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
                       double(::sysconf(_SC_CLK_TCK));
    }
    s.mainRuns = runCount(proc + QStringLiteral("/schedstat"));
    for (const QString& task :
         QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = proc + QStringLiteral("/task/") + task;
        s.threadRuns[task] = runCount(dir + QStringLiteral("/schedstat"));
        QFile comm(dir + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            s.threadNames[task] = QString::fromLocal8Bit(comm.readAll().trimmed());
    }
    return s;
}

// What a process did over an idle window, from its samples at both ends.
QString idleSummary(const QString& who, const ProcSample& start, const ProcSample& end,
                    double seconds) {
    qint64 threadRuns = 0;
    int threads = 0;
    QStringList perThread;
    for (const auto& [task, runs] : end.threadRuns)
        if (const auto at = start.threadRuns.find(task); at != start.threadRuns.end()) {
            threadRuns += runs - at->second;
            ++threads;
            if (runs > at->second)
                perThread
                    << QStringLiteral("%1 %2").arg(end.threadNames.at(task)).arg(runs - at->second);
        }
    return QStringLiteral("  idle %1 s, %2: VmRSS %3 MiB, VmHWM %4 MiB, CPU %5 s (%6%)\n"
                          "    wake-ups: main thread %7/s, all %8 threads %9/s (schedstat run "
                          "counts)\n"
                          "    runs per thread: %10\n")
        .arg(seconds, 0, 'f', 1)
        .arg(who)
        .arg(double(end.rssKb) / 1024, 0, 'f', 1)
        .arg(double(end.hwmKb) / 1024, 0, 'f', 1)
        .arg(end.cpuSeconds - start.cpuSeconds, 0, 'f', 2)
        .arg(100 * (end.cpuSeconds - start.cpuSeconds) / seconds, 0, 'f', 2)
        .arg(double(end.mainRuns - start.mainRuns) / seconds, 0, 'f', 2)
        .arg(threads)
        .arg(double(threadRuns) / seconds, 0, 'f', 2)
        .arg(perThread.isEmpty() ? QStringLiteral("none") : perThread.join(QStringLiteral(", ")));
}

// A microphone in place of the sound server's pipe, which hears only what is written to it:
// writes 20 ms of 22050 Hz mono samples every 20 ms, silence or the speech being spoken.
class PacedFeed {
public:
    explicit PacedFeed(const QString& fifo) {
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~PacedFeed() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }

    // Speaks the samples of a 16-bit mono WAV file at the feed's rate, from the next slice on.
    void speak(const QByteArray& samples) {
        std::lock_guard lock(m_mutex);
        m_speech = samples;
    }

private:
    static constexpr int sliceBytes = 441 * 2; // 20 ms

    void run() {
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            QByteArray slice(sliceBytes, '\0');
            {
                std::lock_guard lock(m_mutex);
                const qsizetype n = std::min<qsizetype>(sliceBytes, m_speech.size());
                std::copy_n(m_speech.constData(), n, slice.data());
                m_speech.remove(0, n);
            }
            // A full pipe is a source nobody records from: its samples are lost, as a
            // microphone's are.
            if (::write(m_fd, slice.constData(), size_t(slice.size())) < 0 && errno != EAGAIN)
                return;
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QByteArray m_speech;
    std::thread m_thread;
};

class Bench {
public:
    Bench(int runs, int idleSeconds, int soakRuns, bool emptyBetween)
        : runs(runs), idleSeconds(idleSeconds), soakRuns(soakRuns), emptyBetween(emptyBetween),
          world(QStringLiteral(BENCH_OUTPUT), QStringLiteral(PROGRAM_LAUNCHER),
                QStringLiteral(TEXT_FIELDS_APP)) {}

    ~Bench() {
        microphone.reset();
        for (QProcess* process : {&floor, &bareTray, &trayHost})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
    }

    int run() {
        if (!world.problem.isEmpty())
            return skip(world.problem);
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            return skip(QStringLiteral("not installed: trayer"));
        QFile speech(world.speech);
        if (!speech.open(QIODevice::ReadOnly))
            return fail("no speech");
        speechSamples = speech.readAll().mid(44);
        microphone = std::make_unique<PacedFeed>(world.sound->fifo());
        if (!microphone->isValid())
            return fail("the sound server's pipe could not be opened");
        if (!world.startTarget())
            return fail("the target app did not start");
        world.accessibility = voxlet::platform::Accessibility::live();

        if (soakRuns > 0) {
            if (!signIn() || !soak())
                return 1;
            soakReport();
            return 0;
        }
        if (!startups(false))
            return 1;
        if (!signIn() || !dictations())
            return 1;
        if (!startups(true) || !idle())
            return 1;
        report();
        // The program's whole log, with its traces' timings, for a look at where time goes.
        QFile log(QDir(world.output).filePath(QStringLiteral("program.log")));
        if (log.open(QIODevice::WriteOnly))
            log.write(world.log());
        return 0;
    }

private:
    int skip(const QString& why) {
        std::printf("acceptance-bench skipped: %s\n", qPrintable(why));
        return 0;
    }

    int fail(const std::string& what) {
        std::fprintf(stderr, "acceptance-bench: %s\n%s", what.c_str(), world.report().c_str());
        return 1;
    }

    bool startTrayHost() {
        trayHost.start(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"),
                        QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                        QStringLiteral("--SetDockType"), QStringLiteral("true")});
        return trayHost.waitForStarted(5000) &&
               waitUntil([this] { return windows.trayOwned(); }, 10000);
    }

    bool stopTrayHost() {
        trayHost.terminate();
        trayHost.waitForFinished(5000);
        return waitUntil([this] { return !windows.trayOwned(); }, 10000);
    }

    // Spawn to the tray icon shown and to the end of the start-up, `runs` times.
    bool startups(bool signedIn) {
        if (!startTrayHost()) {
            fail("the tray host did not start");
            return false;
        }
        std::vector<double>& tray = signedIn ? traySignedIn : traySignedOut;
        std::vector<double>& ended = signedIn ? startupSignedIn : startupSignedOut;
        const QByteArray endLine =
            signedIn ? "Start-up finished (signed in)" : "Start-up finished (signed out)";
        for (int i = 0; i < runs; ++i) {
            const qsizetype logStart = world.log().size();
            const qsizetype usageBefore = world.requests(QStringLiteral("/api/v1/usage")).size();
            QElapsedTimer spawn;
            const qint64 spawnWall = nowMs();
            spawn.start();
            if (!world.launchProgram()) {
                fail("the program did not start");
                return false;
            }
            const qint64 pid = world.program.processId();
            const double shown = pollUntil(
                [&] { return windows.embeddedIconOf(long(pid), long(trayHost.processId())); },
                spawn, 20000);
            if (shown < 0 ||
                !waitUntil([&] { return world.log().indexOf(endLine, logStart) >= 0; }, 20000)) {
                fail(shown < 0 ? "no tray icon shown"
                               : "no end of start-up: " + endLine.toStdString());
                return false;
            }
            if (signedIn && world.requests(QStringLiteral("/api/v1/usage")).size() <= usageBefore) {
                fail("the signed-in start-up asked for no usage");
                return false;
            }
            tray.push_back(shown);
            ended.push_back(double(logLineTime(world.log(), logStart, endLine) - spawnWall));
            if (signedIn && i + 1 == runs)
                break; // the last one stays up for the idle figures
            if (!world.stopProgram()) {
                fail("the program did not end with 0 on SIGTERM");
                return false;
            }
            if (!signedIn) {
                const double bare = startBareTray();
                if (bare < 0)
                    return false;
                trayBare.push_back(bare);
                stopBareTray();
            }
        }
        return true;
    }

    // Spawn to the bare tray program's icon shown, in ms; -1 on failure.
    double startBareTray() {
        QElapsedTimer spawn;
        spawn.start();
        bareTray.start(QStringLiteral(BARE_TRAY), {});
        if (!bareTray.waitForStarted(5000)) {
            fail("bare_tray did not start");
            return -1;
        }
        const double shown = pollUntil(
            [&] {
                return windows.embeddedIconOf(long(bareTray.processId()),
                                              long(trayHost.processId()));
            },
            spawn, 20000);
        if (shown < 0)
            fail("bare_tray showed no tray icon");
        return shown;
    }

    void stopBareTray() {
        bareTray.terminate();
        if (!bareTray.waitForFinished(5000)) {
            bareTray.kill();
            bareTray.waitForFinished(5000);
        }
    }

    bool signIn() {
        if (!stopTrayHost()) {
            fail("the tray host did not go");
            return false;
        }
        // Without a tray the popover is a window, where the user signs in.
        if (!world.startProgram() || !world.signIn() || !world.grantConsent()) {
            fail("sign-in or consent failed");
            return false;
        }
        return true;
    }

    // The text of the target once it differs from `before`; -1 when it never did.
    double waitForChange(const std::shared_ptr<voxlet::LiveAXNode>& notes, const QString& before,
                         const QElapsedTimer& since, QString* after) {
        return pollUntil(
            [&] {
                *after = notes->value().value_or(before);
                return *after != before;
            },
            since, 20000);
    }

    // One dictation with the push-to-talk key held while the speech is spoken. `read` gives
    // what the target holds; `toText` is key-up to the dictated text there, in ms.
    struct Dictated {
        double toText = -1;
        qint64 downWall = 0;
        qint64 upWall = 0;
        qsizetype logStart = 0;
        qsizetype completionsBefore = 0;
        QList<RecordedRequest> completions;
        QString after;
    };

    // Key-up to text in one target and its split, beside the paste floor on the same target.
    struct TargetFigures {
        std::vector<double> toText;
        // The backend's receipt of the whole completion request (its clock, milliseconds).
        std::vector<double> toCompletionReceived, receivedToText;
        std::vector<double> floor, ratios, overhead;

        void add(const Dictated& d, double floorMs, double backendAnswerMs) {
            toText.push_back(d.toText);
            if (d.completions.size() > d.completionsBefore) {
                const double received =
                    double(d.completions.last().receivedAt.toMSecsSinceEpoch() - d.upWall);
                toCompletionReceived.push_back(received);
                receivedToText.push_back(d.toText - received);
            }
            floor.push_back(floorMs);
            ratios.push_back(d.toText / floorMs);
            overhead.push_back(d.toText - backendAnswerMs - floorMs);
        }

        void print(const char* target, const char* floorName) const {
            printFigure(
                qPrintable(QStringLiteral("key-up to text in %1").arg(QLatin1String(target))),
                toText);
            printFigure("  key-up to the completion received", toCompletionReceived);
            printFigure("  completion received to text", receivedToText);
            printFigure(qPrintable(QStringLiteral("  floor (%1)").arg(QLatin1String(floorName))),
                        floor);
            printFigure("  ratio to the floor", ratios, "x");
            printFigure("  overhead (less the backend's answer, the floor)", overhead);
        }
    };

    bool dictate(const std::function<QString()>& read, Dictated* d) {
        const QString spoken = QStringLiteral("Words of session");
        const qsizetype before = read().count(spoken);
        d->logStart = world.log().size();
        postKey("Alt_R", true);
        d->downWall = nowMs();
        QElapsedTimer speaking;
        speaking.start();
        if (!waitUntil(
                [&] {
                    return world.log().indexOf("AudioRecorder: first audio buffer", d->logStart) >=
                           0;
                },
                10000)) {
            postKey("Alt_R", false);
            fail("the recorder heard nothing");
            return false;
        }
        microphone->speak(speechSamples);
        speaking.restart();
        holdFor(std::max<int>(0, world.speechMs + 600 - int(speaking.elapsed())));
        d->completionsBefore =
            world.requests(QStringLiteral("/api/v1/transcribe/realtime/complete")).size();
        postKey("Alt_R", false);
        QElapsedTimer up;
        up.start();
        d->upWall = nowMs();
        d->toText = pollUntil(
            [&] {
                d->after = read();
                return d->after.count(spoken) > before;
            },
            up, 20000);
        d->completions = world.requests(QStringLiteral("/api/v1/transcribe/realtime/complete"));
        if (d->toText < 0) {
            fail("no text after key-up: " + d->after.toStdString());
            return false;
        }
        // The dictation's end (indicator hidden, telemetry) before anything else.
        waitUntil(
            [&] { return world.log().indexOf("Floating indicator hidden", d->logStart) >= 0; },
            10000);
        return true;
    }

    // The floor's paste into what has the focus: "go" to its whole text there, in ms; -1 on
    // failure.
    double pasteFloor(const std::function<QString()>& read, const QByteArray& line) {
        const qsizetype before = read().count(floorText);
        QElapsedTimer go;
        go.start();
        floor.write(line + "\n");
        const double floorMs =
            pollUntil([&] { return read().count(floorText) > before; }, go, 20000);
        if (floorMs < 0 || !waitUntil([this] { return floor.canReadLine(); }, 5000)) {
            fail("the floor pasted nothing");
            return -1;
        }
        if (const QByteArray said = floor.readLine(); !said.startsWith("pasted")) {
            fail("paste_floor: " + said.toStdString());
            return -1;
        }
        return floorMs;
    }

    // The loopback backend's answer time: it answers the completion after its scripted delay.
    double backendAnswerMs() const { return double(world.script->nextCompletionDelayMs.load()); }

    bool dictations() {
        // The floor's speech: the same words as 16 kHz mono, as the recorder writes them.
        const QString speech16 = world.root.filePath(QStringLiteral("speech-16k.wav"));
        if (QProcess::execute(QStringLiteral("sox"), {world.speech, QStringLiteral("-r"),
                                                      QStringLiteral("16000"), speech16}) != 0) {
            fail("sox could not convert the speech");
            return false;
        }
        floor.start(QStringLiteral(PASTE_FLOOR),
                    {world.base() + QStringLiteral("api/v1/transcribe"), speech16,
                     QStringLiteral("access-1")});
        if (!floor.waitForStarted(5000) || !floor.waitForReadyRead(10000) ||
            !floor.readLine().startsWith("ready")) {
            fail("paste_floor did not start");
            return false;
        }

        // One dictation first, not counted: the first after consent readies the road.
        for (int i = -1; i < runs; ++i) {
            const auto read = focusedNotes();
            if (!read)
                return false;
            Dictated d;
            if (!dictate(read, &d))
                return false;
            holdFor(300);
            const double floorMs = pasteFloor(read, "go");
            if (floorMs < 0)
                return false;
            holdFor(300);
            if (i < 0)
                continue;
            editor.add(d, floorMs, backendAnswerMs());
            const qint64 first =
                logLineTime(world.log(), d.logStart, "AudioRecorder: first audio buffer");
            keyDownToFirstBuffer.push_back(double(first - d.downWall));
        }
        world.screenshot(QStringLiteral("bench-dictations"));
        if (!terminalDictations())
            return false;
        floor.closeWriteChannel();
        floor.waitForFinished(5000);
        if (!world.stopProgram()) {
            fail("the program did not end with 0 on SIGTERM");
            return false;
        }
        return true;
    }

    // The same into xfce4-terminal's prompt, read from what the prompt receives; the floor
    // pastes there with the terminal's Ctrl+Shift+V.
    bool terminalDictations() {
        const QString name = QStringLiteral("xfce4-terminal");
        if (!world.startTerminal(name)) {
            fail("xfce4-terminal did not start at its prompt");
            return false;
        }
        const auto closing = qScopeGuard([this] { world.endTerminal(); });
        const auto read = [this] { return QString::fromUtf8(world.terminalReceived()); };
        for (int i = -1; i < runs; ++i) {
            if (!xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                          world.terminalWindow})) {
                fail("the terminal could not be focused");
                return false;
            }
            Dictated d;
            if (!dictate(read, &d))
                return false;
            holdFor(300);
            const double floorMs = pasteFloor(read, "go terminal");
            if (floorMs < 0)
                return false;
            holdFor(300);
            if (i < 0)
                continue;
            terminal.add(d, floorMs, backendAnswerMs());
        }
        world.screenshot(QStringLiteral("bench-terminal"));
        return true;
    }

    // What the program holds: resident memory, open descriptors, threads, and the recordings
    // left in its folder.
    struct Holdings {
        int after = 0;
        qint64 rssKb = 0;
        int fds = 0;
        int threads = 0;
        QStringList recordings;
        qint64 recordingBytes = 0;
        qint64 oldestRecordingSeconds = 0;
    };

    Holdings holdings(int after) {
        const qint64 pid = world.program.processId();
        const QString proc = QStringLiteral("/proc/%1").arg(pid);
        Holdings h;
        h.after = after;
        h.rssKb = sample(pid).rssKb;
        h.fds = int(QDir(proc + QStringLiteral("/fd"))
                        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                        .size());
        h.threads = int(QDir(proc + QStringLiteral("/task"))
                            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                            .size());
        QDirIterator files(world.recordingsFolder(), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            h.recordings << file.fileName();
            h.recordingBytes += file.size();
            h.oldestRecordingSeconds =
                std::max(h.oldestRecordingSeconds, file.lastModified().secsTo(now));
        }
        return h;
    }

    // The target focused, and a reader of its notes field; empty, the failure said, where either
    // cannot be had.
    std::function<QString()> focusedNotes() {
        if (!world.focusTarget()) {
            fail("the target could not be focused");
            return {};
        }
        auto notes = world.notesField();
        if (!notes) {
            fail("no notes field");
            return {};
        }
        return [notes] { return notes->value().value_or(QString()); };
    }

    // The notes field emptied by the target itself, through its accessibility interface.
    bool emptyNotes(const std::function<QString()>& read) {
        const auto notes = world.notesField();
        if (!notes ||
            world.accessibility->setAttribute(notes->element(), QStringLiteral("AXValue"),
                                              voxlet::platform::AXValue::ofString(QString())) !=
                voxlet::platform::AXError::success ||
            !waitUntil([&] { return read().isEmpty(); }, 5000)) {
            fail("the notes field could not be emptied");
            return false;
        }
        return true;
    }

    // `soakRuns` dictations in a row into the editor, without the floor between them.
    bool soak() {
        const auto read = focusedNotes();
        if (!read)
            return false;
        for (int i = 1; i <= soakRuns; ++i) {
            Dictated d;
            if (!dictate(read, &d))
                return false;
            holdFor(300);
            soakToText.push_back(d.toText);
            // The program's own part: key-up to its paste sent, from its log.
            const qint64 pasted =
                logLineTime(world.log(), d.logStart, "TextInsertionManager: inserted via");
            soakToPasted.push_back(pasted < 0 ? -1 : double(pasted - d.upWall));
            if (emptyBetween && !emptyNotes(read))
                return false;
            if (i % 20 == 0 || i == soakRuns) {
                holdFor(2000); // the dictation's late work (telemetry, the recording's removal)
                soakHoldings.push_back(holdings(i));
                std::fprintf(stderr, "soak: %d dictations\n", i);
                std::fflush(stderr);
            }
        }
        if (!world.stopProgram()) {
            fail("the program did not end with 0 on SIGTERM");
            return false;
        }
        return true;
    }

    void soakReport() {
        double load[3] = {};
        if (::getloadavg(load, 3) < 0)
            load[0] = -1;
        std::printf("acceptance-bench --soak: %d dictations into the editor%s (load average %.1f "
                    "at the end)\n",
                    soakRuns, emptyBetween ? ", emptied after each" : "", load[0]);
        for (const Holdings& h : soakHoldings)
            std::printf("  after dictation %3d: VmRSS %.2f MiB, %d open descriptors, %d threads, "
                        "%lld files in the recordings folder (%.1f MiB, the oldest %lld s old)\n",
                        h.after, double(h.rssKb) / 1024, h.fds, h.threads,
                        qlonglong(h.recordings.size()), double(h.recordingBytes) / 1048576,
                        qlonglong(h.oldestRecordingSeconds));
        const auto slice = [](const std::vector<double>& all, bool last) {
            const std::size_t from = last && all.size() >= 20 ? all.size() - 20 : 0;
            const std::size_t end = std::min(all.size(), from + 20);
            std::vector<double> part;
            for (std::size_t i = from; i < end; ++i)
                if (all[i] >= 0)
                    part.push_back(all[i]);
            return part;
        };
        std::vector<double> pastedToText;
        for (std::size_t i = 0; i < soakToText.size(); ++i)
            pastedToText.push_back(soakToPasted[i] < 0 ? -1 : soakToText[i] - soakToPasted[i]);
        for (const bool last : {false, true}) {
            const char* which = last ? "the last 20" : "dictations 1-20";
            printFigure(qPrintable(QStringLiteral("key-up to text, %1").arg(QLatin1String(which))),
                        slice(soakToText, last));
            printFigure("  key-up to the program's paste sent (its log)",
                        slice(soakToPasted, last));
            printFigure("  paste sent to text in the field", slice(pastedToText, last));
        }
        printFigure("key-up to text, all", soakToText);
        std::fflush(stdout);
    }

    // The program (signed in) and the bare tray program left alone side by side.
    bool idle() {
        const qint64 pid = world.program.processId();
        if (startBareTray() < 0)
            return false;
        const qint64 barePid = bareTray.processId();
        holdFor(5000); // let the start-up's late work settle
        const ProcSample start = sample(pid);
        const ProcSample bareStart = sample(barePid);
        QElapsedTimer window;
        window.start();
        holdFor(idleSeconds * 1000);
        const ProcSample end = sample(pid);
        const ProcSample bareEnd = sample(barePid);
        const double seconds = double(window.elapsed()) / 1000;
        idleFigures = idleSummary(QStringLiteral("signed in"), start, end, seconds) +
                      idleSummary(QStringLiteral("bare tray program"), bareStart, bareEnd, seconds);
        stopBareTray();
        if (!world.stopProgram()) {
            fail("the program did not end with 0 on SIGTERM");
            return false;
        }
        stopTrayHost();
        return true;
    }

    void report() {
        double load[3] = {};
        if (::getloadavg(load, 3) < 0)
            load[0] = -1;
        std::printf("acceptance-bench: %d runs (load average %.1f at the end)\n", runs, load[0]);
        editor.print("the target", "file route + clipboard + Ctrl+V");
        terminal.print("xfce4-terminal", "file route + clipboard + Ctrl+Shift+V");
        printFigure("key-down to the first audio buffer", keyDownToFirstBuffer);
        printFigure("spawn to tray icon shown, signed out", traySignedOut);
        printFigure("spawn to start-up ended, signed out", startupSignedOut);
        printFigure("spawn to tray icon shown, signed in", traySignedIn);
        printFigure("spawn to start-up ended, signed in", startupSignedIn);
        printFigure("bare tray program: spawn to icon shown", trayBare);
        std::printf("%s", qPrintable(idleFigures));
        std::fflush(stdout);
    }

    int runs;
    int idleSeconds;
    int soakRuns;
    bool emptyBetween;
    World world;
    QByteArray speechSamples;
    std::unique_ptr<PacedFeed> microphone;
    QProcess trayHost;
    X11WindowTree windows;
    QProcess floor;
    QProcess bareTray;
    TargetFigures editor, terminal;
    std::vector<double> keyDownToFirstBuffer;
    std::vector<double> soakToText, soakToPasted;
    std::vector<Holdings> soakHoldings;
    std::vector<double> traySignedOut, startupSignedOut, traySignedIn, startupSignedIn, trayBare;
    QString idleFigures;
};

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    int idleSeconds = 60;
    int soakRuns = 0;
    bool emptyBetween = false;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--empty-between")
            emptyBetween = true;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--soak")
            soakRuns = std::max(1, QByteArray(argv[i + 1]).toInt());
        if (QByteArray(argv[i]) == "--runs")
            runs = std::max(1, QByteArray(argv[i + 1]).toInt());
        if (QByteArray(argv[i]) == "--idle")
            idleSeconds = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    const bool outside = !qEnvironmentVariableIsSet(insideVariable);
    if (outside)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (outside) {
        // Each run: two start-ups, a dictation of a few seconds and its floor into the editor and
        // into a terminal; then a minute idle. A soak: a dictation of a few seconds each.
        const AcceptanceDesktopRun desktop =
            soakRuns > 0
                ? runOnAcceptanceDesktop(
                      insideVariable,
                      QStringLiteral("--soak %1%2")
                          .arg(soakRuns)
                          .arg(emptyBetween ? QStringLiteral(" --empty-between") : QString()),
                      120 + 10 * soakRuns)
                : runOnAcceptanceDesktop(
                      insideVariable,
                      QStringLiteral("--runs %1 --idle %2").arg(runs).arg(idleSeconds),
                      120 + idleSeconds + 30 * runs);
        if (!desktop.skip.isEmpty()) {
            std::printf("acceptance-bench skipped: %s\n", qPrintable(desktop.skip));
            return 0;
        }
        std::printf("%s", qPrintable(desktop.result.output));
        return desktop.result.started && desktop.result.finished ? desktop.result.exitCode : 1;
    }
    return Bench(runs, idleSeconds, soakRuns, emptyBetween).run();
}
