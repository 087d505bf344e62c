/*
 * Turns a local server's HTTP answer into body text or a thrown error, decoding first so that a
 * failure can quote what the server said.
 */
#include "local/LocalServerReply.h"

#include "app/Text.h"
#include "local/LocalProcessingError.h"

namespace voxlet {

std::optional<QString> successfulServerBody(const QString& taskLabel,
                                            const platform::DataAndResponse& answer) {
    std::optional<QString> body = text::strictUtf8(answer.data);
    // An answer without a status code counts as 200 and passes. An error body that is not UTF-8
    // leaves an empty reason.
    const int status = answer.response.statusCode.value_or(200);
    if (status < 200 || status > 299)
        throw LocalProcessingError(LocalProcessingError::ServerRequestFailed{
            taskLabel, status, text::truncateToCharacters(body.value_or(QString()), 240)});
    return body;
}

std::optional<QString> serverBodyPreview(const std::optional<QString>& body) {
    if (!body)
        return std::nullopt;
    return text::truncateToCharacters(*body, 240);
}

} // namespace voxlet
