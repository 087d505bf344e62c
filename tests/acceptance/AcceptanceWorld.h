#pragma once

// The world the program runs in on the acceptance desktop: a sound server fed speech, the
// loopback backend and authentication service with scripted answers, a target app, and the
// program itself started through the launcher, with what a user's hands and eyes do to them
// (XTest keys, the accessibility tree, screenshots). Shared by the acceptance test and its
// benchmark.
#include "backend/BackendTestSupport.h"
#include "insertion/AXTreeNode.h"
#include "platform/accessibility/Accessibility.h"

#include "support/LoopbackHttpServer.h"
#include "support/PrivateSessionRun.h"
#include "support/SoundServer.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <string>

namespace voxlet::test {

// Presses or releases the key of an X keysym name ("Alt_R") through XTest.
bool postKey(const char* keysymName, bool down);

extern const QString acceptanceEmail;
extern const QString acceptancePassword;

// Runs this executable again on a fresh desktop (Xvfb, openbox, a session bus with an unlocked
// keyring and the accessibility bus) with `insideVariable` set and `arguments` (shell words,
// already quoted) after it. `skip` is why the desktop could not be had; empty when it ran.
struct AcceptanceDesktopRun {
    QString skip;
    PrivateSessionRun::Result result;
};
AcceptanceDesktopRun runOnAcceptanceDesktop(const char* insideVariable, const QString& arguments,
                                            int timeoutSeconds);

// What the backend answers, changed by the steps; read on the server thread.
struct Script {
    std::atomic<bool> refuseRealtimeStart{false};
    std::atomic<int> nextCompletionDelayMs{0};
    std::atomic<int> sessions{0};
};

// The refined text of realtime session `n`, and of the file road.
QString sessionText(int n);
extern const QString fileRoadText;

// What the stand-in local runtimes answer: the speech server's transcript and the language
// model's refined text.
extern const QString localTranscript;
extern const QString localText;

// The backend's and the authentication service's routes, answering as `script` says.
void routeBackend(LoopbackHttpServer& server, const std::shared_ptr<Script>& script);

// Runs a desktop tool and returns its standard output, trimmed; empty on failure.
QString tool(const QString& program, const QStringList& arguments, int timeoutMs = 15000);
bool xdotool(const QStringList& arguments);
// The first shown window of the desktop with this exact title, empty when there is none.
QString shownWindow(const QString& title);
// The same, waited for.
QString windowNamed(const QString& title, int timeoutMs);

// A user's pause (a key held down a while), the event loop running meanwhile.
void holdFor(int ms);

// The process ids whose parent is `pid`.
QList<qint64> childrenOf(qint64 pid);
// The local TCP ports in the listening state, of the sockets whose inodes are given (all when
// none are).
QList<int> listeningPorts(const QSet<QByteArray>& inodes = {});
// The socket inodes the processes hold open.
QSet<QByteArray> socketInodes(const QList<qint64>& pids);

// Non-silent: the root mean square of 16-bit samples above a quiet room's.
double rootMeanSquare(const QByteArray& samples);

class World {
public:
    // Screenshots go to `output`; the program and the target app are the given executables.
    World(QString output, QString launcher, QString targetApp);
    ~World();

    QString output;
    QString launcher;
    QString targetApp;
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
    // When set before the program starts, the program is installed in a folder of its own with
    // this stand-in under each local runtime's name in `runtimes/` beside it, and the stand-in
    // models (scripted to answer localTranscript and localText) in `runtimes/models/`.
    QString runtimeStandIn;
    QString installedProgram; // the program's path as installed, once it is
    QProcess terminal;
    QString terminalWindow;
    QString terminalInput; // the file the terminal's prompt writes what it reads to

    void startServer();
    void stopServer();
    QList<RecordedRequest> requests(const QString& path) const;
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }
    QString recordingsFolder() const;

    bool startTarget();
    // Writes the bundle description (hosts at the backend) and the defaults of a returning user.
    bool prepareProgram();
    // The environment the program runs in: the accessibility bridge, the sound server, the log.
    QProcessEnvironment programEnvironment() const;
    QString bundlePath() const;
    // Prepares and starts the program, without waiting for any window.
    bool launchProgram();
    // Prepares and starts the program and waits for its popover window.
    bool startProgram();
    // Ends the program as the session's end does (SIGTERM); true when it exited with 0.
    bool stopProgram();

    // Signs in through the popover's form; true once the token was asked for.
    bool signIn();
    // Starts a dictation, which asks for cloud consent, and allows it in its window.
    bool grantConsent();

    // The accessible title of the focused object of `pid`, empty when none.
    QString focusedTitle(qint64 pid);
    // Moves the keyboard focus with Tab until the object titled `title` has it.
    bool tabTo(qint64 pid, const QString& title);
    // Whether a widget of the program is named `text` (a label shows it).
    bool programShows(const QString& text);
    QString targetText();
    // The target's "Notes" editor, found once and read as often as wanted.
    std::shared_ptr<LiveAXNode> notesField();
    // The program's log so far.
    const QByteArray& log();
    bool focusTarget();
    void screenshot(const QString& name);
    // The whole record for a failure: the program's log and every request.
    std::string report();
    // Lays out the program's folder: the launcher (a hard link, else a copy) and its runtimes.
    bool installProgram();
    QString programFolder() const;
    // The requests the local runtimes received, from their records ("<model>.calls" beside the
    // model copies in the user's models folder); "path" entries only.
    QStringList localRuntimeRequests() const;

    // Starts the terminal `name` (xfce4-terminal or lxterminal) with a fresh configuration, at a
    // prompt that writes every byte it is given (control characters too) to `terminalInput`;
    // true once the prompt waits.
    bool startTerminal(const QString& name);
    // What the terminal shows, read through its focused accessible (the terminal widget).
    QString terminalScreen();
    // The picture of `window` once it holds still (the same in two grabs a frame or more
    // apart) and differs from `unlike`; null when it does not within `timeoutMs`. An app draws
    // a frame or more after its accessible text changed.
    QImage stillPicture(const QString& window, const QImage& unlike = {}, int timeoutMs = 5000);
    // What the terminal's prompt has read so far.
    QByteArray terminalReceived() const;
    // Closes the terminal; true once it and the prompt's shell have exited.
    bool endTerminal();

private:
    bool m_logWired = false;
};

} // namespace voxlet::test
