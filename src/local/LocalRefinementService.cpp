/*
 * Refines dictated text with a local language model, either over HTTP on a chat-completion server
 * or by running a command-line tool on a prompt file. A smart refinement fills one request, runs
 * it through refineRequest of the concrete service, and has smartAnswer shape the response into
 * type, action and result. The two routes build their own prompts but share interpretReply, which
 * falls back to the dictated text when the model's reply is unusable; a malformed server answer or
 * an unwritable prompt file throws instead. The coroutines take their inputs by value, so a
 * running refinement does not refer back to its service.
 */
#include "local/LocalRefinementService.h"

#include "app/Log.h"
#include "app/Text.h"
#include "local/LocalProcessingError.h"
#include "local/LocalServerReply.h"
#include "local/TextTrimming.h"
#include "platform/Clock.h"
#include "platform/async/Background.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

namespace voxlet {

namespace {

using platform::logPublic;

// The three loggers are function-local statics: each is built on first use, and C++ makes that
// first use thread-safe.
const platform::OsLogger& baseLog() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("LocalRefinementServiceProtocol"));
    return logger;
}

const platform::OsLogger& serverLog() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("LocalRefinementService"));
    return logger;
}

const platform::OsLogger& cliLog() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("LocalCLIRefinementService"));
    return logger;
}

const QString llmLabel = QStringLiteral("Local LLM");

// Used by the server route in both modes. It asks for plain text even for a smart request, so
// smartAnswer usually has to supply the "text" type itself.
const QString cleanUpInstruction = QStringLiteral(
    "Fix grammar, punctuation, and misheard words in this dictated text. "
    "The input comes from speech-to-text which often mishears words \u2014 use context to fix "
    "obvious errors (e.g. wrong homophones like their/there, similar-sounding words like "
    "\"pacific\" \u2192 \"specific\"). "
    "Keep the speaker's meaning and tone. "
    "Do NOT rephrase, paraphrase, or rewrite. "
    "Do NOT remove meaningful words like \"I think\", \"yeah\", \"like\", \"but\", \"so\". "
    "ONLY remove pure filler sounds: um, uh, er, ah. "
    "Write spoken numbers as digits (e.g. \"three\" \u2192 3, \"twenty five\" \u2192 25). "
    "Output the cleaned text and nothing else.");

// The member names here must match those read by fromObject and
// LocalSmartRefinementResponse::fromJson. Only the tool's smart prompt asks for this schema.
const QString smartInstruction =
    QStringLiteral("You are a writing assistant. Return valid JSON only in this schema: "
                   "{\"type\":\"text\"|\"command\",\"action\":string|null,\"result\":string}.");

QString trimmed(const QString& value) {
    return text::trimmedWhitespaceAndNewlines(value);
}

QString toneOrNone(const std::optional<QString>& tone) {
    return tone.value_or(QStringLiteral("none"));
}

// The reply parsed as a JSON object or list; none for anything else.
std::optional<QJsonDocument> jsonContainer(const QString& reply) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray()))
        return std::nullopt;
    return document;
}

// A missing, null or non-string member counts as absent, so a bad "type" or "action" does not cost
// the reply its text.
std::optional<QString> trimmedStringMember(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return trimmedNonEmpty(value.toString());
}

// What a model's reply comes to. Type and action are set only when the reply was a JSON object
// that carried them; otherwise only the text is filled.
struct Interpretation {
    QString text;
    std::optional<QString> type;
    std::optional<QString> action;
    QMap<QString, QString> metadata;
};

// The usable text of a reply object: the first of "refined_text", "text" and "result" that is
// a string, trimmed, when not empty.
std::optional<Interpretation> fromObject(const QJsonObject& object) {
    // The first key holding a string decides, even when that string is blank:
    // {"refined_text":null,"text":"hi"} gives "hi", but {"refined_text":" ","text":"hi"} gives
    // none and leads to the fallback.
    for (const char* key : {"refined_text", "text", "result"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            continue;
        const std::optional<QString> text = trimmedNonEmpty(value.toString());
        if (!text)
            return std::nullopt;
        return Interpretation{
            *text, trimmedStringMember(object, "type"), trimmedStringMember(object, "action"), {}};
    }
    return std::nullopt;
}

// The reply without a code fence around it: an opening "```" line (with its info word, such
// as "json") and a closing "```", which a reply cut short may lack.
QString withoutCodeFence(const QString& reply) {
    const QLatin1String fence("```");
    if (!reply.startsWith(fence))
        return reply;
    const qsizetype lineEnd = reply.indexOf(u'\n');
    // With a line feed the whole first line goes, info word included. Without one only the three
    // marks go, so "```hello```" becomes "hello```" here and "hello" after the chop.
    QString inner = lineEnd < 0 ? reply.mid(fence.size()) : reply.mid(lineEnd + 1);
    inner = trimmed(inner);
    if (inner.endsWith(fence))
        inner.chop(fence.size());
    // Trimmed a second time because removing the closing fence exposes the line feed in front of
    // it.
    return trimmed(inner);
}

// One rule for the server's and the tool's reply: once a code fence is stripped, a JSON object
// with a usable text gives that text; anything else that is or begins like JSON (a list, an
// object without a usable text, an object cut short) gives the fallback, and so does an empty
// reply; any other text is the reply itself. `reply` is trimmed. The metadata ("model",
// "target_language") is the tool's only.
Interpretation interpretReply(const QString& reply, const QString& fallback) {
    const QString text = withoutCodeFence(reply);
    if (text.isEmpty())
        return {fallback, {}, {}, {}};
    if (const std::optional<QJsonDocument> document = jsonContainer(text);
        document && document->isObject()) {
        const QJsonObject object = document->object();
        std::optional<Interpretation> usable = fromObject(object);
        // The caller's text is better than showing raw JSON, so an object such as
        // {"type":"command"} ends here and its type is dropped too.
        if (!usable)
            return {fallback, {}, {}, {}};
        for (const char* key : {"model", "target_language"}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isString())
                usable->metadata.insert(QString::fromLatin1(key), value.toString());
        }
        return *usable;
    }
    // Catches what did not parse as an object. A reply cut off as {"text":"Hel would otherwise be
    // taken for the refined text. The test looks at the first character only, so "[note] call Bob"
    // gives the fallback as well.
    if (text.startsWith(u'{') || text.startsWith(u'['))
        return {fallback, {}, {}, {}};
    return {text, {}, {}, {}};
}

// Removes one pair of matching straight or curly quotes. The size test matters for a lone quote
// mark, which both starts and ends with itself. A reply of just two quotes becomes empty, which
// interpretReply turns into the fallback.
QString unquoted(const QString& reply) {
    if (reply.size() > 1 && ((reply.startsWith(u'"') && reply.endsWith(u'"')) ||
                             (reply.startsWith(u'\u201C') && reply.endsWith(u'\u201D'))))
        return trimmed(reply.mid(1, reply.size() - 2));
    return reply;
}

// Lays out the two texts with the turn markers of the chosen format. Each layout ends by opening
// the model's turn, so that generation continues with the answer instead of more user text. The
// markers and line feeds are part of the format and must stay exact.
QString applyTemplate(LocalPromptFormat format, const QString& system, const QString& user) {
    const QString lf = QStringLiteral("\n");
    switch (format) {
    case LocalPromptFormat::llama3:
        return QStringLiteral("<|begin_of_text|><|start_header_id|>system<|end_header_id|>") + lf +
               system + QStringLiteral("<|eot_id|><|start_header_id|>user<|end_header_id|>") + lf +
               user + QStringLiteral("<|eot_id|><|start_header_id|>assistant<|end_header_id|>");
    // This layout has no separate system turn: the instruction becomes the first line of the
    // user's turn.
    case LocalPromptFormat::gemma:
        return QStringLiteral("<start_of_turn>user") + lf + system + lf + user +
               QStringLiteral("<end_of_turn>") + lf + QStringLiteral("<start_of_turn>model") + lf;
    case LocalPromptFormat::phi3:
        return QStringLiteral("<|system|>") + lf + system + QStringLiteral("<|end|>") + lf +
               QStringLiteral("<|user|>") + lf + user + QStringLiteral("<|end|>") + lf +
               QStringLiteral("<|assistant|>") + lf;
    }
    return {};
}

LocalProcessingError invalidChatResponse(const std::optional<QString>& body) {
    return LocalProcessingError(LocalProcessingError::InvalidResponse{
        llmLabel, QStringLiteral("Could not parse chat completion response."),
        serverBodyPreview(body)});
}

// Sends one chat completion and reads its first choice. The parameters are values because the
// function suspends at the network call, and references could dangle by the time it resumes.
QCoro::Task<LocalTextRefinementResponse> refineOnServer(QString baseURL,
                                                        platform::NetworkSession session,
                                                        LocalTextRefinementRequest request) {
    serverLog().info("Local refine (server) start | chars={} smart={} tone={}",
                     logPublic(qint64(text::characterCount(request.text))),
                     logPublic(request.smartMode), logPublic(toneOrNone(request.tone)));
    const platform::Clock& clock = *platform::Clock::system();
    const auto started = clock.monotonic();

    const QJsonObject message{
        {QStringLiteral("role"), QStringLiteral("user")},
        {QStringLiteral("content"), LocalRefinementService::serverPrompt(request)}};
    // The low temperature keeps the wording close to the most likely reading, and the tool route
    // uses the same 0.1. Generation stops after 128 tokens; an object cut off there is caught by
    // interpretReply.
    const QJsonObject payload{{QStringLiteral("messages"), QJsonArray{message}},
                              {QStringLiteral("temperature"), 0.1},
                              {QStringLiteral("max_tokens"), 128}};
    platform::URLRequest httpRequest;
    // The base URL must come without a trailing slash, as LocalServerConfiguration::baseURL gives
    // it, since the path begins with one.
    httpRequest.url = QUrl(baseURL + QStringLiteral("/v1/chat/completions"));
    httpRequest.method = "POST";
    httpRequest.body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    httpRequest.setHeader("Content-Type", "application/json");
    // Seconds become whole milliseconds: 2.5 gives 2500, and a request without a limit gets 30000.
    // Requests built by refine leave the limit unset and so wait up to 30 s.
    httpRequest.timeout =
        std::chrono::milliseconds(qint64(request.timeoutSeconds.value_or(30) * 1000));
    const platform::DataAndResponse answer =
        co_await platform::dataTask(std::move(session), std::move(httpRequest));

    // Kept as text for the error previews below and for the response's raw output; the parse
    // itself reads the bytes.
    const std::optional<QString> body = successfulServerBody(llmLabel, answer);
    // The clock is monotonic, so a change of the system time during the request cannot distort the
    // duration.
    const double durationSeconds =
        std::chrono::duration<double>(clock.monotonic() - started).count();

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw invalidChatResponse(body);
    // The text is expected at choices[0].message.content, and further choices are ignored. A
    // missing or mistyped step on that path throws rather than falling back, because the server's
    // answer itself is malformed. An empty content string passes and gives the dictated text.
    const QJsonValue choices = document.object().value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        throw invalidChatResponse(body);
    const QJsonValue messageValue =
        choices.toArray().first().toObject().value(QLatin1String("message"));
    if (!messageValue.isObject())
        throw invalidChatResponse(body);
    const QJsonValue content = messageValue.toObject().value(QLatin1String("content"));
    if (!content.isString())
        throw invalidChatResponse(body);

    // Quotes come off before the reply is interpreted, so "Hi there." in quotes yields the bare
    // sentence. Only this route does so. The fallback is the request's text untrimmed, exactly as
    // it was dictated.
    const QString reply = unquoted(trimmed(content.toString()));
    const Interpretation interpretation = interpretReply(reply, request.text);
    serverLog().info("Local refine (server) success | type={} action={} duration_ms={}",
                     logPublic(interpretation.type.value_or(QStringLiteral("text"))),
                     logPublic(interpretation.action.value_or(QStringLiteral("none"))),
                     logPublic(qint64(durationSeconds * 1000)));
    // The metadata stays empty here, although interpretReply may have collected some; only the
    // tool's response carries it.
    co_return LocalTextRefinementResponse{interpretation.text, body.value_or(QString()),
                                          interpretation.type, interpretation.action,
                                          durationSeconds,     {}};
}

// Writes the prompt to a private file, runs the tool on it and interprets its standard output. The
// shared pointer is taken by value, which keeps the runtime alive while the run is awaited.
QCoro::Task<LocalTextRefinementResponse>
refineWithTool(std::shared_ptr<LocalProcessRuntimeProtocol> runtime,
               LocalRuntimeProcessConfiguration configuration, platform::PrivateFolder folder,
               LocalTextRefinementRequest request) {
    const QString prompt =
        LocalCLIRefinementService::cliPrompt(request, configuration.promptFormat);
    const QString promptPath =
        folder.uniquePath(QStringLiteral("llama-prompt"), QStringLiteral(".txt"));

    // The extra arguments go onto this run's own copy, after the configured ones. Passing the
    // prompt by file keeps the dictated text out of the argument list, and so out of displayString
    // and the error below, which show only the path.
    LocalRuntimeCommand command = configuration.command(request.timeoutSeconds);
    command.arguments << QStringLiteral("--simple-io") << QStringLiteral("--no-display-prompt")
                      << QStringLiteral("--no-warmup") << QStringLiteral("--temp")
                      << QStringLiteral("0.1") << QStringLiteral("-f") << promptPath;

    cliLog().info("Local refine (CLI) start | chars={} smart={} tone={}",
                  logPublic(qint64(text::characterCount(request.text))),
                  logPublic(request.smartMode), logPublic(toneOrNone(request.tone)));
    const platform::Clock& clock = *platform::Clock::system();
    const auto started = clock.monotonic();

    // Set up before the file exists, so that a failed write, a throwing run and a normal return
    // all remove it. It lives in the coroutine's frame, so the file stays in place while the tool
    // is running.
    const auto removePrompt = qScopeGuard([promptPath] { QFile::remove(promptPath); });
    // An empty optional means success, and each step runs only if the one before succeeded. The
    // file is created privately first and then opened for writing, so the open does not create it
    // with default permissions. The inner block ends the file's life, and closes it, before the
    // tool starts.
    std::optional<QString> problem = folder.prepare();
    if (!problem)
        problem = platform::createPrivateFile(promptPath);
    if (!problem) {
        QFile file(promptPath);
        // The tool drops one trailing line feed of a prompt file: it then reads the prompt as is.
        const QByteArray bytes = prompt.toUtf8() + '\n';
        // QFile buffers its writes, so a full disk may show only at the flush; comparing the count
        // alone could miss it and hand the tool a partial prompt.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size() || !file.flush())
            problem = QStringLiteral("could not write %1: %2").arg(promptPath, file.errorString());
    }
    if (problem)
        throw LocalProcessingError(LocalProcessingError::CommandLaunchFailed{
            command.taskLabel, command.displayString(),
            QStringLiteral("Unable to write the prompt file: ") + *problem});

    const LocalRuntimeCommandResult run = co_await runtime->run(command);
    // Counted from before the prompt file was written, so it can exceed the run's own durationMs,
    // which is what the log line reports.
    const double durationSeconds =
        std::chrono::duration<double>(clock.monotonic() - started).count();
    const Interpretation interpretation = interpretReply(trimmed(run.standardOutput), request.text);
    cliLog().info("Local refine (CLI) success | type={} action={} duration_ms={}",
                  logPublic(interpretation.type.value_or(QStringLiteral("text"))),
                  logPublic(interpretation.action.value_or(QStringLiteral("none"))),
                  logPublic(run.durationMs));
    // The raw output is kept untrimmed, unlike the text that was interpreted.
    co_return LocalTextRefinementResponse{interpretation.text, run.standardOutput,
                                          interpretation.type, interpretation.action,
                                          durationSeconds,     interpretation.metadata};
}

// Reduces a response to type, action and result by falling through from the most explicit form to
// plain text. The pending task is moved into this coroutine's frame, which owns it until it
// finishes; an exception from it passes through to the caller.
QCoro::Task<LocalSmartRefinementResponse>
smartAnswer(QCoro::Task<LocalTextRefinementResponse> pending) {
    const LocalTextRefinementResponse response = co_await std::move(pending);
    // The type is taken as the model wrote it, without checking it against "text" or "command".
    if (response.type)
        co_return LocalSmartRefinementResponse{*response.type, response.action,
                                               response.refinedText};
    // An action without a type still has to reach the caller, so the missing type is filled in as
    // "text".
    if (response.action)
        co_return LocalSmartRefinementResponse{QStringLiteral("text"), response.action,
                                               response.refinedText};
    // The extracted text may itself be a smart object. A reply of
    // {"text":"{\"type\":\"command\",\"result\":\"x\"}"} leaves the inner object as refinedText,
    // and it is decoded here into type "command" and result "x".
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.refinedText.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        if (auto decoded = LocalSmartRefinementResponse::fromJson(document.object()))
            co_return *decoded;
    // Plain prose arrives here too, which is the usual case for the server route, so this line
    // does not by itself mean that the refinement failed.
    baseLog().error("Failed to parse local smart response JSON, using plain text fallback");
    co_return LocalSmartRefinementResponse{QStringLiteral("text"), std::nullopt,
                                           response.refinedText};
}

} // namespace

// The shared entry point for smart refinements. It does not suspend itself: the request and the
// started task move on into coroutines that own them. No time limit is set, so the server route
// uses 30 s and the tool route its configuration's.
QCoro::Task<LocalSmartRefinementResponse>
LocalRefinementServiceProtocol::refine(QString text, std::optional<QString> existingText,
                                       std::optional<QString> targetLanguage,
                                       std::optional<QString> tone) {
    LocalTextRefinementRequest request;
    request.text = std::move(text);
    request.tone = std::move(tone);
    request.existingText = std::move(existingText);
    request.smartMode = true;
    request.targetLanguage = std::move(targetLanguage);
    return smartAnswer(refineRequest(std::move(request)));
}

LocalRefinementService::LocalRefinementService(QString serverBaseURL,
                                               platform::NetworkSession session)
    : m_serverBaseURL(std::move(serverBaseURL)), m_session(std::move(session)) {}

QCoro::Task<LocalTextRefinementResponse>
LocalRefinementService::refineRequest(LocalTextRefinementRequest request) {
    // The members are copied into the coroutine, so the task does not depend on this object
    // staying alive.
    return refineOnServer(m_serverBaseURL, m_session, std::move(request));
}

// Appends the optional parts in a fixed order, leaving out blank ones, with the dictated text
// last. Tone "formal", language "French" and text " helo " add " Use a formal tone. Output in
// French.", a blank line and "Text: helo" to the instruction. smartMode is not consulted.
QString LocalRefinementService::serverPrompt(const LocalTextRefinementRequest& request) {
    QString prompt = cleanUpInstruction;
    if (const auto tone = trimmedNonEmptyIfPresent(request.tone))
        prompt += QStringLiteral(" Use a ") + *tone + QStringLiteral(" tone.");
    if (const auto language = trimmedNonEmptyIfPresent(request.targetLanguage))
        prompt += QStringLiteral(" Output in ") + *language + QStringLiteral(".");
    if (const auto existing = trimmedNonEmptyIfPresent(request.existingText))
        prompt += QStringLiteral("\n\nContext: ") + *existing;
    prompt += QStringLiteral("\n\nText: ") + trimmed(request.text);
    return prompt;
}

LocalCLIRefinementService::LocalCLIRefinementService(
    std::shared_ptr<LocalProcessRuntimeProtocol> runtime,
    LocalRuntimeProcessConfiguration configuration, platform::PrivateFolder folder)
    : m_runtime(std::move(runtime)), m_configuration(std::move(configuration)),
      m_folder(std::move(folder)) {}

QCoro::Task<LocalTextRefinementResponse>
LocalCLIRefinementService::refineRequest(LocalTextRefinementRequest request) {
    // Copies again, so that one configuration can serve several runs without their added arguments
    // piling up in it.
    return refineWithTool(m_runtime, m_configuration, m_folder, std::move(request));
}

// Builds the instruction and the user text separately, because the chat templates place them
// differently. For a plain phi3 request with text " hi " and tone "formal", the system part ends
// in " Tone: formal." and the user part is just "hi".
QString LocalCLIRefinementService::cliPrompt(const LocalTextRefinementRequest& request,
                                             LocalPromptFormat format) {
    const QString transcript = trimmed(request.text);
    const auto tone = trimmedNonEmptyIfPresent(request.tone);
    const auto language = trimmedNonEmptyIfPresent(request.targetLanguage);
    QString system;
    QString user;
    // Only this branch asks for JSON, and only it passes on the existing text; a plain request
    // leaves that context out.
    if (request.smartMode) {
        system = smartInstruction;
        if (tone)
            system += QStringLiteral(" Use tone: ") + *tone + QStringLiteral(".");
        if (language)
            system +=
                QStringLiteral(" Output language must be: ") + *language + QStringLiteral(".");
        user = QStringLiteral("Raw text: ") + transcript;
        if (const auto existing = trimmedNonEmptyIfPresent(request.existingText))
            user += QStringLiteral("\nExisting text context: ") + *existing;
    } else {
        system = QStringLiteral("Refine this dictated text for clarity while preserving meaning.");
        if (tone)
            system += QStringLiteral(" Tone: ") + *tone + QStringLiteral(".");
        if (language)
            system += QStringLiteral(" Translate to ") + *language + QStringLiteral(".");
        user = transcript;
    }
    return applyTemplate(format, system, user);
}

} // namespace voxlet
