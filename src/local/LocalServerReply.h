#pragma once

#include "platform/network/URLSession.h"

#include <QString>

#include <optional>

namespace voxlet {

// The body of a local server's answer as UTF-8 (none when it is not). A status outside 200-299
// throws LocalProcessingError::ServerRequestFailed for `taskLabel`, with the body's first 240
// characters as its reason.
std::optional<QString> successfulServerBody(const QString& taskLabel,
                                            const platform::DataAndResponse& answer);

// The first 240 characters of a body, for an error that shows what the server sent.
std::optional<QString> serverBodyPreview(const std::optional<QString>& body);

} // namespace voxlet
