#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace voxlet {

// The update manifest's record.
struct UpdateInfo {
    QString version;
    qint64 build = 0;
    QUrl url;
    std::optional<QString> notes;

    bool operator==(const UpdateInfo&) const = default;

    // Throws json's DecodingError for a missing or empty required key, a "build" that is not
    // an integer, a "url" that is no secure download address, or "notes" that is not a text.
    // Other keys are ignored.
    static UpdateInfo fromJson(const QJsonObject& object);

    // A valid https address with a host: the only kind the checker fetches or opens.
    static bool isSecureAddress(const QUrl& url);
};

} // namespace voxlet
