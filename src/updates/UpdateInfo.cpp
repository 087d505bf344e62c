/*
 * Turns the manifest's JSON object into a checked UpdateInfo or throws, and holds the address test
 * that the checker shares.
 */
#include "updates/UpdateInfo.h"

#include "backend/APIError.h"
#include "backend/JsonCoding.h"

namespace voxlet {

UpdateInfo UpdateInfo::fromJson(const QJsonObject& object) {
    UpdateInfo info;
    info.version = json::requireString(object, "version");
    // Trimming serves the test alone; the version is stored with its spaces.
    if (info.version.trimmed().isEmpty())
        throw DecodingError(QStringLiteral("The update manifest has no version."));
    const auto build = json::optionalInteger(object, "build");
    if (!build)
        throw DecodingError(QStringLiteral("The update manifest has no build number."));
    info.build = *build;
    const QString url = json::requireString(object, "url");
    // Strict parsing makes a malformed address invalid instead of repairing it, so the test below
    // rejects it.
    info.url = QUrl(url, QUrl::StrictMode);
    if (url.trimmed().isEmpty() || !isSecureAddress(info.url))
        throw DecodingError(QStringLiteral("The update manifest has no valid download address."));
    info.notes = json::optionalString(object, "notes");
    return info;
}

bool UpdateInfo::isSecureAddress(const QUrl& url) {
    return url.isValid() &&
           url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

} // namespace voxlet
