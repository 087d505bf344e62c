/*
 * Turns the shared records of local processing into other forms and back: prompt formats to and
 * from their names, a tool's configuration into a runnable command, a command into one printable
 * line, a server's settings into a base URL, and a smart reply from and to JSON. The functions
 * keep no state, and an unknown format name or an unusable smart reply gives an empty optional
 * rather than an exception.
 */
#include "local/LocalProcessingRecords.h"

#include "app/Text.h"

#include <algorithm>

namespace voxlet {

std::optional<LocalPromptFormat> localPromptFormatFromString(const QString& text) {
    if (text == QLatin1String("llama3"))
        return LocalPromptFormat::llama3;
    if (text == QLatin1String("gemma"))
        return LocalPromptFormat::gemma;
    if (text == QLatin1String("phi3"))
        return LocalPromptFormat::phi3;
    return std::nullopt;
}

QString localPromptFormatName(LocalPromptFormat format) {
    switch (format) {
    case LocalPromptFormat::llama3:
        return QStringLiteral("llama3");
    case LocalPromptFormat::gemma:
        return QStringLiteral("gemma");
    case LocalPromptFormat::phi3:
        return QStringLiteral("phi3");
    }
    // Reached only by a value cast from outside the enumerators; the result is then a null string.
    return {};
}

QString LocalRuntimeCommand::displayString() const {
    const auto shown = [](const QString& element) {
        if (element.contains(u' ') || element.contains(u'\t'))
            return QLatin1Char('"') + element + QLatin1Char('"');
        return element;
    };
    QStringList elements{shown(executablePath)};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The length stands in for the prompt text: "--prompt", "hello", "-x" shows as --prompt <5
        // chars> -x. The test on i keeps the look-back inside the list.
        if (i > 0 && arguments.at(i - 1) == QLatin1String("--prompt"))
            elements.append(
                QStringLiteral("<%1 chars>").arg(text::characterCount(arguments.at(i))));
        else
            elements.append(shown(arguments.at(i)));
    }
    return elements.join(u' ');
}

LocalRuntimeCommand
LocalRuntimeProcessConfiguration::command(std::optional<double> requestTimeoutSeconds) const {
    LocalRuntimeCommand command;
    command.taskLabel = taskLabel;
    command.executablePath = executablePath;
    command.arguments = arguments;
    command.environment = environment;
    command.workingDirectoryURL = workingDirectoryURL;
    // A request of 0.2 and a configured 0 without a request both become 1.
    command.timeoutSeconds = std::max(requestTimeoutSeconds.value_or(timeoutSeconds), 1.0);
    return command;
}

QString LocalServerConfiguration::baseURL() const {
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port);
}

std::optional<LocalSmartRefinementResponse>
LocalSmartRefinementResponse::fromJson(const QJsonObject& object) {
    const QJsonValue type = object.value(QLatin1String("type"));
    const QJsonValue result = object.value(QLatin1String("result"));
    const QJsonValue action = object.value(QLatin1String("action"));
    if (!type.isString() || !result.isString())
        return std::nullopt;
    // An action of another type, such as a number, rejects the whole object.
    if (!action.isUndefined() && !action.isNull() && !action.isString())
        return std::nullopt;
    LocalSmartRefinementResponse response;
    response.type = type.toString();
    response.result = result.toString();
    if (action.isString())
        response.action = action.toString();
    return response;
}

QJsonObject LocalSmartRefinementResponse::toJson() const {
    QJsonObject object;
    object.insert(QLatin1String("type"), type);
    // Left out rather than written as null; fromJson reads both alike.
    if (action)
        object.insert(QLatin1String("action"), *action);
    object.insert(QLatin1String("result"), result);
    return object;
}

} // namespace voxlet
