#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace voxlet {

// The chat template a local language model expects.
enum class LocalPromptFormat { llama3, gemma, phi3 };

// "llama3", "gemma", "phi3"; any other text (case-sensitive) gives none.
std::optional<LocalPromptFormat> localPromptFormatFromString(const QString& text);
QString localPromptFormatName(LocalPromptFormat format);

// One run of a command-line tool.
struct LocalRuntimeCommand {
    QString taskLabel;
    QString executablePath;
    QStringList arguments;
    QMap<QString, QString> environment;
    std::optional<QUrl> workingDirectoryURL;
    std::optional<QByteArray> standardInput;
    double timeoutSeconds = 0;

    // The executable and the arguments on one line, each holding a space or a tab wrapped in
    // double quotes (nothing escaped). The value after "--prompt" shows as "<N chars>".
    QString displayString() const;

    bool operator==(const LocalRuntimeCommand&) const = default;
};

// The outcome of a run that exited with status 0.
struct LocalRuntimeCommandResult {
    qint32 exitCode = 0;
    QString standardOutput;
    QString standardError;
    qint64 durationMs = 0;

    bool operator==(const LocalRuntimeCommandResult&) const = default;
};

// The fixed part of a service that runs a command-line tool.
struct LocalRuntimeProcessConfiguration {
    QString taskLabel;
    QString executablePath;
    QStringList arguments;
    QMap<QString, QString> environment;
    std::optional<QUrl> workingDirectoryURL;
    double timeoutSeconds = 0;
    LocalPromptFormat promptFormat = LocalPromptFormat::llama3;

    // A run of the tool with this label, executable, arguments, environment and folder; its time
    // limit is `requestTimeoutSeconds` when given, else the configuration's, and at least 1 s.
    LocalRuntimeCommand command(std::optional<double> requestTimeoutSeconds) const;

    bool operator==(const LocalRuntimeProcessConfiguration&) const = default;
};

// One local server; equal configurations (arguments in order) reuse a running server.
struct LocalServerConfiguration {
    QString taskLabel;
    QString executablePath;
    QString modelPath;
    quint16 port = 0;
    QString host = QStringLiteral("127.0.0.1");
    QStringList additionalArguments;

    // "http://" + host + ":" + port, without a trailing slash.
    QString baseURL() const;

    bool operator==(const LocalServerConfiguration&) const = default;
};

// The state of one local server.
struct LocalServerStatus {
    struct Stopped {
        bool operator==(const Stopped&) const = default;
    };
    struct Starting {
        bool operator==(const Starting&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    struct Failed {
        QString reason;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Stopped, Starting, Running, Failed> value = Stopped{};

    static LocalServerStatus stopped() { return {Stopped{}}; }
    static LocalServerStatus starting() { return {Starting{}}; }
    static LocalServerStatus running() { return {Running{}}; }
    static LocalServerStatus failed(QString reason) { return {Failed{std::move(reason)}}; }

    bool operator==(const LocalServerStatus&) const = default;
};

struct LocalSpeechToTextRequest {
    QUrl audioFileURL;
    std::optional<QString> languageCode;
    std::optional<QString> prompt;
    std::optional<double> timeoutSeconds;

    bool operator==(const LocalSpeechToTextRequest&) const = default;
};

struct LocalTextRefinementRequest {
    QString text;
    std::optional<QString> tone;
    std::optional<QString> existingText;
    bool smartMode = false;
    std::optional<QString> targetLanguage;
    std::optional<double> timeoutSeconds;

    bool operator==(const LocalTextRefinementRequest&) const = default;
};

struct LocalTextRefinementResponse {
    QString refinedText;
    QString rawOutput;
    std::optional<QString> type;
    std::optional<QString> action;
    std::optional<double> durationSeconds;
    QMap<QString, QString> metadata;

    bool operator==(const LocalTextRefinementResponse&) const = default;
};

// The JSON object a language model returns in smart mode ("type", "action", "result").
struct LocalSmartRefinementResponse {
    QString type;
    std::optional<QString> action;
    QString result;

    // None when "type" or "result" is missing or not a string; a null "action" is absent.
    static std::optional<LocalSmartRefinementResponse> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    bool operator==(const LocalSmartRefinementResponse&) const = default;
};

} // namespace voxlet
