#pragma once

#include "platform/network/URLSession.h"

#include <QString>

#include <optional>

namespace voxlet::platform {

struct DownloadedFile {
    // The file holding the body; the caller moves or removes it.
    QString path;
    URLResponse response;
};

// Sends `request` like dataTask and streams the body into a new file beside `destination`,
// named "." + its name + a unique suffix, never read into memory. Throws URLError as dataTask
// does; a body short of its Content-Length, one over `maxBytes` (code dataLengthExceedsMaximum)
// or a failed write is a failed transfer too. On any failure the file is removed. No resume.
QCoro::Task<DownloadedFile> downloadTask(NetworkSession session, URLRequest request,
                                         QString destination, CancellationToken token = {},
                                         std::optional<qint64> maxBytes = std::nullopt,
                                         Clock& clock = *Clock::system());

} // namespace voxlet::platform
