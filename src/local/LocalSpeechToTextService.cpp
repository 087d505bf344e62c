/*
 * Transcribes one audio file, either by posting it to a local HTTP server or by running a
 * command-line tool. Both public services hand copies of their settings to a free coroutine, which
 * builds the request or command, awaits it off the file's own data, and parses the answer. Each
 * path accepts JSON or plain text, refuses broken JSON and blank output with LocalProcessingError,
 * and returns a trimmed transcript. The tool path reads a temporary JSON file first and falls back
 * to standard output; its output files are removed however the coroutine ends.
 */
#include "local/LocalSpeechToTextService.h"

#include "app/Log.h"
#include "app/Text.h"
#include "local/LocalProcessingError.h"
#include "local/LocalServerReply.h"
#include "local/TextTrimming.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/async/Background.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUuid>

namespace voxlet {

namespace {

using platform::logPublic;

const platform::OsLogger& serverLog() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("LocalSpeechToTextService"));
    return logger;
}

const platform::OsLogger& cliLog() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("LocalCLISpeechToTextService"));
    return logger;
}

const QString whisperLabel = QStringLiteral("Local Whisper");

// Arrays and bare values give none, just like text that does not parse, so callers must still tell
// those apart with isJsonShaped.
std::optional<QJsonObject> jsonObject(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Whether a text that is no JSON object is JSON all the same, or JSON cut short: such an answer
// is never a transcript. Nothing spoken begins with "{"; a text in square brackets that is not
// JSON ("[BLANK_AUDIO]", "[Music] la la") is the runtime's own and stays a transcript.
bool isJsonShaped(const QString& trimmed) {
    if (trimmed.startsWith(u'{'))
        return true;
    if (!trimmed.startsWith(u'['))
        return false;
    // The parser's offset counts UTF-8 bytes, so it is compared with the byte count and not with
    // the QString's length. An error at the end means the text was cut short, as in ["a", while
    // "[Music] la la" fails near its start and is kept as speech.
    const QByteArray bytes = trimmed.toUtf8();
    QJsonParseError error{};
    QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError || error.offset >= bytes.size();
}

// An absent member and one of another type both read as empty, which the callers' trimming then
// turns into a missing transcript.
QString stringMember(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Logs the file's name without its folder. "auto" stands for an absent language code; a blank code
// is logged as empty text.
void logStart(const platform::OsLogger& logger, const char* format,
              const LocalSpeechToTextRequest& request) {
    const QString language = request.languageCode
                                 ? text::trimmedWhitespaceAndNewlines(*request.languageCode)
                                 : QStringLiteral("auto");
    logger.info(format, logPublic(QFileInfo(request.audioFileURL.toLocalFile()).fileName()),
                logPublic(language));
}

// Takes its arguments by value because the coroutine frame must own them: the caller's objects may
// be gone by the time an await resumes.
QCoro::Task<LocalTranscriptionResult> transcribeOnServer(QString baseURL,
                                                         platform::NetworkSession session,
                                                         LocalSpeechToTextRequest request) {
    // A blank language or prompt counts as absent, so its form field is left out and not sent
    // empty.
    const std::optional<QString> language = trimmedNonEmptyIfPresent(request.languageCode);
    const std::optional<QString> prompt = trimmedNonEmptyIfPresent(request.prompt);
    logStart(serverLog(), "Local STT (server) start | audio={} language={}", request);
    const platform::Clock& clock = *platform::Clock::system();
    // The clock starts before the file is read, so the reported duration covers reading and the
    // request. It is monotonic, so a change of the system time cannot distort it.
    const auto started = clock.monotonic();

    const QString audioPath = request.audioFileURL.toLocalFile();
    // The lambda keeps its own copy of the path and reads through runInBackground, so a large
    // recording does not block the calling thread.
    auto readAudio = [audioPath] {
        QFile file(audioPath);
        if (!file.open(QIODevice::ReadOnly))
            throw platform::FileError(
                QStringLiteral("could not read %1: %2").arg(audioPath, file.errorString()));
        return file.readAll();
    };
    const QByteArray audio = co_await platform::runInBackground(std::move(readAudio));

    // The boundary must not occur inside the audio bytes, or the server would end the part there.
    // A fresh random UUID makes that practically impossible.
    const QByteArray boundary =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    QByteArray body;
    // A part is the boundary line, its headers, an empty line, the content and a line break. The
    // line break after the audio belongs to the next delimiter and not to the file.
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" +
            QFileInfo(audioPath).fileName().toUtf8() + "\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    body += audio + "\r\n";
    // Appends to the shared body, so every call has to come before the closing delimiter is
    // written.
    const auto field = [&body, &boundary](const char* name, const QString& value) {
        body += "--" + boundary + "\r\n";
        body += QByteArray("Content-Disposition: form-data; name=\"") + name + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    };
    field("response_format", QStringLiteral("json"));
    field("temperature", QStringLiteral("0.0"));
    if (language)
        field("language", *language);
    if (prompt)
        field("prompt", *prompt);
    // The two trailing dashes mark the end of the form; without them the body is an unfinished
    // multipart message.
    body += "--" + boundary + "--\r\n";

    platform::URLRequest httpRequest;
    httpRequest.url = QUrl(baseURL + QStringLiteral("/inference"));
    httpRequest.method = "POST";
    httpRequest.body = body;
    httpRequest.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    // Seconds become whole milliseconds: a request without a limit gets 120 * 1000 = 120000 ms.
    httpRequest.timeout =
        std::chrono::milliseconds(qint64(request.timeoutSeconds.value_or(120) * 1000));
    const platform::DataAndResponse answer =
        co_await platform::dataTask(std::move(session), std::move(httpRequest));

    // Throws on a failed status before any parsing, so an error page can never be taken for a
    // transcript.
    const std::optional<QString> bodyText = successfulServerBody(whisperLabel, answer);
    const double durationSeconds =
        std::chrono::duration<double>(clock.monotonic() - started).count();

    LocalTranscriptionResult result;
    result.durationSeconds = durationSeconds;
    // A body that is not UTF-8 becomes empty here and ends below as the empty-response error.
    result.rawOutput = bodyText.value_or(QString());
    // Once the answer is a JSON object only its "text" counts. A missing or blank one throws, so
    // raw JSON is not returned as speech.
    if (const std::optional<QJsonObject> object = jsonObject(result.rawOutput)) {
        const std::optional<QString> transcript = trimmedNonEmpty(stringMember(*object, "text"));
        if (!transcript)
            throw LocalProcessingError(LocalProcessingError::InvalidResponse{
                whisperLabel, QStringLiteral("No transcript text in server response."),
                serverBodyPreview(bodyText)});
        result.text = *transcript;
        if (object->value(QLatin1String("language")).isString())
            result.metadata.insert(QStringLiteral("language"), stringMember(*object, "language"));
    } else {
        const std::optional<QString> transcript = trimmedNonEmpty(result.rawOutput);
        if (!transcript)
            throw LocalProcessingError(LocalProcessingError::InvalidResponse{
                whisperLabel, QStringLiteral("Empty response from whisper-server."), std::nullopt});
        // Catches an answer such as {"text": "hel, which is no valid object and would otherwise
        // pass as plain text.
        if (isJsonShaped(*transcript))
            throw LocalProcessingError(LocalProcessingError::InvalidResponse{
                whisperLabel, QStringLiteral("No transcript text in server response."),
                serverBodyPreview(bodyText)});
        result.text = *transcript;
    }
    serverLog().info("Local STT (server) success | chars={} duration_ms={}",
                     logPublic(qint64(text::characterCount(result.text))),
                     logPublic(qint64(durationSeconds * 1000)));
    co_return result;
}

// The transcript of the tool's JSON (or plain) output, with its metadata.
LocalTranscriptionResult parseCLIOutput(const QString& label, const QString& output) {
    const std::optional<QString> trimmed = trimmedNonEmpty(output);
    if (!trimmed)
        throw LocalProcessingError(LocalProcessingError::InvalidResponse{
            label, QStringLiteral("No output was returned from local transcription runtime."),
            std::nullopt});
    // Builds the error without throwing it, so both failure places below can throw the same one.
    // The preview gets an ellipsis only when it was really cut.
    const auto missingTranscript = [&label, &trimmed] {
        QString preview = *trimmed;
        if (text::characterCount(preview) > 240)
            preview = text::truncateToCharacters(preview, 240) + QStringLiteral("…");
        return LocalProcessingError(LocalProcessingError::InvalidResponse{
            label, QStringLiteral("JSON output is missing a non-empty transcript field."),
            preview});
    };
    LocalTranscriptionResult result;
    const std::optional<QJsonObject> object = jsonObject(*trimmed);
    if (!object) {
        if (isJsonShaped(*trimmed))
            throw missingTranscript();
        result.text = *trimmed;
        return result;
    }
    // The transcript is looked for in three places, and the first non-blank one wins: the
    // top-level "text", the joined "transcription" segments, then "text" inside "result".
    std::optional<QString> transcript = trimmedNonEmpty(stringMember(*object, "text"));
    const QJsonValue segments = object->value(QLatin1String("transcription"));
    const QJsonValue resultMember = object->value(QLatin1String("result"));
    bool segmentList = false;
    if (!transcript && segments.isArray()) {
        const QJsonArray array = segments.toArray();
        // One element that is not an object disqualifies the whole list and leaves "result" as the
        // fallback. An empty array passes, because all_of is true for an empty range.
        segmentList = std::all_of(array.begin(), array.end(),
                                  [](const QJsonValue& v) { return v.isObject(); });
        if (segmentList) {
            // Segments without a string "text" are skipped; "Hello" and "world" join to "Hello
            // world".
            QStringList parts;
            for (const QJsonValue& element : array) {
                const QJsonValue text = element.toObject().value(QLatin1String("text"));
                if (text.isString())
                    parts.append(text.toString());
            }
            transcript = trimmedNonEmpty(parts.join(u' '));
        }
    }
    // A well-formed segment list is final even when it holds no text, so "result" is not asked
    // then and the error below follows.
    if (!transcript && !segmentList && resultMember.isObject())
        transcript = trimmedNonEmpty(stringMember(resultMember.toObject(), "text"));
    if (!transcript)
        throw missingTranscript();
    result.text = *transcript;
    // The tool's language sits inside "result", whereas the server's answer has it at the top
    // level.
    if (resultMember.isObject() &&
        resultMember.toObject().value(QLatin1String("language")).isString())
        result.metadata.insert(QStringLiteral("language"),
                               stringMember(resultMember.toObject(), "language"));
    if (object->value(QLatin1String("model")).isString())
        result.metadata.insert(QStringLiteral("model"), stringMember(*object, "model"));
    return result;
}

// Runs the tool with an output path unique to this call, then parses what it wrote. The frame owns
// copies of the runtime handle, configuration and folder, so the service object need not outlive
// the task.
QCoro::Task<LocalTranscriptionResult>
transcribeWithTool(std::shared_ptr<LocalProcessRuntimeProtocol> runtime,
                   LocalRuntimeProcessConfiguration configuration, platform::PrivateFolder folder,
                   LocalSpeechToTextRequest request) {
    const std::optional<QString> language = trimmedNonEmptyIfPresent(request.languageCode);
    const std::optional<QString> prompt = trimmedNonEmptyIfPresent(request.prompt);
    // The path carries no extension: it is passed after -of, and the file is later read under this
    // base plus ".json".
    const QString outputBase = folder.uniquePath(QStringLiteral("whisper-output"), QString());
    // Lives in the coroutine frame, so the files go on success, on any throw and when a suspended
    // task is destroyed. Removing a file that does not exist does nothing.
    const auto removeOutput = qScopeGuard([outputBase] {
        QFile::remove(outputBase + QStringLiteral(".json"));
        QFile::remove(outputBase + QStringLiteral(".txt"));
    });

    // These options follow whatever arguments the configuration already holds, and the audio path
    // is added last, after every option and its value.
    LocalRuntimeCommand command = configuration.command(request.timeoutSeconds);
    command.arguments << QStringLiteral("-oj") << QStringLiteral("-of") << outputBase
                      << QStringLiteral("-np");
    if (language)
        command.arguments << QStringLiteral("-l") << *language;
    if (prompt)
        command.arguments << QStringLiteral("--prompt") << *prompt;
    command.arguments << request.audioFileURL.toLocalFile();

    logStart(cliLog(), "Local STT (CLI) start | audio={} language={}", request);
    const platform::Clock& clock = *platform::Clock::system();
    const auto started = clock.monotonic();
    // The folder must be ready before the tool starts, since the tool writes into it. A failure is
    // reported as a launch failure and the tool is not run.
    if (const std::optional<QString> problem = folder.prepare())
        throw LocalProcessingError(LocalProcessingError::CommandLaunchFailed{
            command.taskLabel, command.displayString(),
            QStringLiteral("Unable to prepare the output folder: ") + *problem});
    const LocalRuntimeCommandResult run = co_await runtime->run(command);

    // A file that cannot be opened or is not UTF-8 gives none and is no error here, because
    // standard output may still hold the transcript.
    auto readJson = [outputBase]() -> std::optional<QString> {
        QFile file(outputBase + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return text::strictUtf8(file.readAll());
    };
    const std::optional<QString> json = co_await platform::runInBackground(std::move(readJson));
    LocalTranscriptionResult result =
        parseCLIOutput(configuration.taskLabel, json.value_or(run.standardOutput));
    // The parser leaves these two fields unset. The duration spans folder preparation, the run and
    // parsing, while the log line below reports the run's own time; the raw output is standard
    // output even when the text came from the file.
    result.durationSeconds = std::chrono::duration<double>(clock.monotonic() - started).count();
    result.rawOutput = run.standardOutput;
    cliLog().info("Local STT (CLI) success | chars={} duration_ms={}",
                  logPublic(qint64(text::characterCount(result.text))), logPublic(run.durationMs));
    co_return result;
}

} // namespace

LocalSpeechToTextService::LocalSpeechToTextService(QString serverBaseURL,
                                                   platform::NetworkSession session)
    : m_serverBaseURL(std::move(serverBaseURL)), m_session(std::move(session)) {}

// Passes copies and no pointer to this object, so the task can go on after the service is
// destroyed.
QCoro::Task<LocalTranscriptionResult>
LocalSpeechToTextService::transcribe(LocalSpeechToTextRequest request) {
    return transcribeOnServer(m_serverBaseURL, m_session, std::move(request));
}

LocalCLISpeechToTextService::LocalCLISpeechToTextService(
    std::shared_ptr<LocalProcessRuntimeProtocol> runtime,
    LocalRuntimeProcessConfiguration configuration, platform::PrivateFolder folder)
    : m_runtime(std::move(runtime)), m_configuration(std::move(configuration)),
      m_folder(std::move(folder)) {}

QCoro::Task<LocalTranscriptionResult>
LocalCLISpeechToTextService::transcribe(LocalSpeechToTextRequest request) {
    return transcribeWithTool(m_runtime, m_configuration, m_folder, std::move(request));
}

} // namespace voxlet
