// Stands in for whisper-server, whisper-cli, llama-server and llama-cli. It accepts exactly the
// command lines the app passes (anything else exits 1), records its arguments and the requests
// it gets in "<model>.calls" (one JSON object a line), and follows the JSON script in its model
// file:
//   "load_delay_ms"   servers: bind late (whisper) or answer health 503 meanwhile (llama)
//   "bind_delay_ms"   servers: wait this long before binding (before any load delay)
//   "exit_after_ms"   exit with "exit_code" after this delay, before serving
//   "health"          llama: "ok" (default), "OK", "503" or "none" (no answer)
//   "reply_status", "reply_body", "reply_delay_ms"   the answer to inference / completions
//   "crash_on_request"  abort while a request is in flight
//   "ignore_sigterm"  keep running on SIGTERM
//   "stdout", "stderr", "exit_code", "delay_ms", "hang"   command-line tools
//   "json"            whisper-cli: written to "<-of>.json" (none: stdout only)
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using voxlet::test::HttpResponse;
using voxlet::test::LoopbackHttpServer;
using voxlet::test::RecordedRequest;

namespace {

// Set by runServer and runTool once the arguments have given the model path; record() needs it
// set. Every refusal comes before the first record(), so a refused command line leaves no entry.
QString g_recordPath;

// Opens the file for each entry and appends, so runs on the same model add up in one file. The
// entry is written out when this returns, which lets scriptedReply abort right afterwards without
// losing it.
void record(const QJsonObject& entry) {
    QFile file(g_recordPath);
    if (file.open(QIODevice::Append | QIODevice::WriteOnly))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

// A file that cannot be read or holds no JSON object gives an empty script, and each lookup then
// takes its default: status 200, health "ok", exit code 0, no delay.
QJsonObject readScript(const QString& modelPath) {
    QFile file(modelPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The fallback also covers a value of the wrong type: "50" in quotes is not a number and is passed
// over.
int intOf(const QJsonObject& script, const char* key, int fallback = 0) {
    return script.value(QLatin1String(key)).toInt(fallback);
}

// Matches `args` against `pattern`, where "*" takes any one value; the values taken, in order.
bool matches(const QStringList& args, const QStringList& pattern, QStringList& taken) {
    // Comparing the lengths first makes a missing or extra argument fail and keeps pattern[i] in
    // range below.
    if (args.size() != pattern.size())
        return false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (pattern[i] == QLatin1String("*"))
            taken.append(args[i]);
        else if (args[i] != pattern[i])
            return false;
    }
    // `taken` counts only after this result: on a mismatch it may already hold values from earlier
    // places.
    return true;
}

[[noreturn]] void refuse(const QStringList& args) {
    std::fprintf(stderr, "unexpected command line: %s\n", qPrintable(args.join(u' ')));
    std::exit(1);
}

void followExitScript(const QJsonObject& script) {
    // The key's presence decides, not its number, so a delay of 0 still ends the process. The
    // timer needs the event loop that runServer starts. With 50 here and a bind delay of 200 the
    // port never opens; with the two swapped the server listens for about 150 ms. _Exit runs no
    // destructors or exit handlers, much like a sudden death.
    if (script.contains(QLatin1String("exit_after_ms"))) {
        const int code = intOf(script, "exit_code");
        QTimer::singleShot(intOf(script, "exit_after_ms"), [code] { std::_Exit(code); });
    }
}

HttpResponse scriptedReply(const QJsonObject& script, const RecordedRequest& request) {
    // The body travels as Base64 because an upload may hold arbitrary bytes, which a JSON string
    // cannot carry.
    QJsonObject entry{{"method", request.method},
                      {"path", request.path},
                      {"content_type", QString::fromUtf8(request.header("Content-Type"))},
                      {"body", QString::fromLatin1(request.body.toBase64())}};
    // Recorded ahead of the crash and the delay, so a request that never gets its answer is still
    // on file.
    record(QJsonObject{{"request", entry}});
    if (script.value(QLatin1String("crash_on_request")).toBool())
        std::abort();
    HttpResponse response =
        HttpResponse::text(intOf(script, "reply_status", 200),
                           script.value(QLatin1String("reply_body")).toString().toUtf8());
    return response.delayed(intOf(script, "reply_delay_ms"));
}

// Checks the command line, records it and leaves the listening to a timer, so the process is
// running with its arguments on record before its port opens.
int runServer(bool llama, const QStringList& args) {
    QStringList taken;
    const QStringList common{"-m", "*", "--port", "*", "--host", "127.0.0.1"};
    const QStringList fixed =
        llama ? QStringList{"-c", "1024", "--no-webui", "-n", "128"} : QStringList{"-t", "4"};
    if (!matches(args, common + fixed, taken))
        refuse(args);
    const QString modelPath = taken[0];
    bool portOk = false;
    // The conversion also fails above 65535, so "70000" is refused like a word would be.
    const quint16 port = taken[1].toUShort(&portOk);
    if (!portOk)
        refuse(args);
    g_recordPath = modelPath + QStringLiteral(".calls");
    const QJsonObject script = readScript(modelPath);
    record(QJsonObject{{"argv", QJsonArray::fromStringList(args)}, {"pid", qint64(::getpid())}});
    if (script.value(QLatin1String("ignore_sigterm")).toBool())
        std::signal(SIGTERM, SIG_IGN);
    followExitScript(script);

    // Filled by the timer's callback, which holds a reference to it; that works because exec()
    // below keeps this frame alive while the callback can run.
    std::unique_ptr<LoopbackHttpServer> server;
    const auto serve = [&server, port, script, llama] {
        // An exception must not travel through Qt's event loop. A server that cannot be set up
        // ends the process with 2, which a test can tell from the 1 of a refused command line.
        try {
            server = std::make_unique<LoopbackHttpServer>(port);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            std::exit(2);
        }
        const QString path =
            llama ? QStringLiteral("/v1/chat/completions") : QStringLiteral("/inference");
        server->route(QStringLiteral("POST"), path, [script](const RecordedRequest& request) {
            return scriptedReply(script, request);
        });
        if (llama) {
            const QString health =
                script.value(QLatin1String("health")).toString(QStringLiteral("ok"));
            // Counted from the moment the routes are set up, not from process start. With a bind
            // delay of 100 and a load delay of 300, connections fail until 100 ms, health says 503
            // until about 400 ms, and then the scripted answer holds.
            const int loadDelay = intOf(script, "load_delay_ms");
            server->route(QStringLiteral("GET"), QStringLiteral("/health"),
                          [health, loadDelay,
                           started = QDateTime::currentMSecsSinceEpoch()](const RecordedRequest&) {
                              // Tested before "none", so a server scripted to give no answer still
                              // says 503 while it loads.
                              if (QDateTime::currentMSecsSinceEpoch() - started < loadDelay ||
                                  health == QLatin1String("503"))
                                  return HttpResponse::json(
                                      503, QByteArray(R"({"status":"loading model"})"));
                              if (health == QLatin1String("none"))
                                  return HttpResponse::drop();
                              return HttpResponse::json(200, QJsonObject{{"status", health}});
                          });
        }
    };
    // Whisper has no health route here, so its load delay is added to the bind delay: 100 and 300
    // open the port after 400 ms.
    const int bindDelay =
        intOf(script, "bind_delay_ms") + (llama ? 0 : intOf(script, "load_delay_ms"));
    QTimer::singleShot(bindDelay, serve);
    return QCoreApplication::exec();
}

// Runs straight through without an event loop, so the keys for servers, "exit_after_ms" among
// them, have no effect here.
int runTool(bool llama, const QStringList& args) {
    QStringList taken;
    QString modelPath;
    QString promptFile;
    QString outputBase;
    if (llama) {
        if (!matches(args,
                     {"-m", "*", "-c", "1024", "-n", "64", "--simple-io", "--no-display-prompt",
                      "--no-warmup", "--temp", "0.1", "-f", "*"},
                     taken))
            refuse(args);
        modelPath = taken[0];
        promptFile = taken[1];
    } else {
        // -m M -t 4 -oj -of BASE -np [-l L] [--prompt P] AUDIO
        if (args.size() < 9 || args.mid(0, 1) != QStringList{"-m"} ||
            args.mid(2, 5) != QStringList{"-t", "4", "-oj", "-of", args.value(6)} ||
            args.value(7) != QLatin1String("-np"))
            refuse(args);
        modelPath = args[1];
        outputBase = args[6];
        // The optional pairs are taken off in a fixed order, and the size of at least 3 leaves one
        // argument for AUDIO. {"-l", "de", "--prompt", "Hi", "a.wav"} shrinks to {"a.wav"}; with
        // "--prompt" first, "-l" stays behind and the line is refused.
        QStringList rest = args.mid(8);
        if (rest.size() >= 3 && rest[0] == QLatin1String("-l"))
            rest = rest.mid(2);
        if (rest.size() >= 3 && rest[0] == QLatin1String("--prompt"))
            rest = rest.mid(2);
        if (rest.size() != 1 || !QFileInfo(rest[0]).isFile())
            refuse(args);
    }
    g_recordPath = modelPath + QStringLiteral(".calls");
    const QJsonObject script = readScript(modelPath);
    QJsonObject entry{{"argv", QJsonArray::fromStringList(args)}, {"pid", qint64(::getpid())}};
    if (llama) {
        QFile file(promptFile);
        if (!file.open(QIODevice::ReadOnly))
            refuse(args);
        QByteArray prompt = file.readAll();
        // As the real tool: one trailing line feed of the file is dropped.
        if (prompt.endsWith('\n'))
            prompt.chop(1);
        entry.insert("prompt", QString::fromUtf8(prompt));
        // These are Qt's permission flags as a number, not the octal mode chmod takes, so compare
        // them with QFileDevice's values.
        entry.insert("prompt_file_mode", int(QFileInfo(promptFile).permissions()));
        // The prompt may arrive through its file only, since other processes can read a command
        // line. An empty prompt is left out because every string contains it.
        for (const QString& argument : args)
            if (!prompt.isEmpty() && argument.toUtf8().contains(prompt))
                refuse(args);
    }
    record(entry);
    if (script.value(QLatin1String("ignore_sigterm")).toBool())
        std::signal(SIGTERM, SIG_IGN);
    // pause() returns after a handled signal, hence the loop. The arguments are already recorded
    // by now.
    if (script.value(QLatin1String("hang")).toBool())
        for (;;)
            ::pause();
    if (const int delay = intOf(script, "delay_ms"))
        QThread::msleep(delay);
    if (!llama && script.contains(QLatin1String("json"))) {
        QFile json(outputBase + QStringLiteral(".json"));
        if (json.open(QIODevice::WriteOnly))
            json.write(script.value(QLatin1String("json")).toString().toUtf8());
    }
    const QByteArray out = script.value(QLatin1String("stdout")).toString().toUtf8();
    const QByteArray err = script.value(QLatin1String("stderr")).toString().toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    return intOf(script, "exit_code");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The name it was started under picks the role, so one executable can serve as all four
    // through links or copies.
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const QStringList args = app.arguments().mid(1);
    if (name == QLatin1String("whisper-server"))
        return runServer(false, args);
    if (name == QLatin1String("llama-server"))
        return runServer(true, args);
    if (name == QLatin1String("whisper-cli"))
        return runTool(false, args);
    if (name == QLatin1String("llama-cli"))
        return runTool(true, args);
    std::fprintf(stderr, "unknown runtime name: %s\n", qPrintable(name));
    return 1;
}
