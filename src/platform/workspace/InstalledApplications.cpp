/*
 * Walks the application folders in order of precedence and builds a name-sorted list of the apps a
 * menu can show. The scan derives an id from each file's place below its folder, lets the first
 * file with an id win, and hands its parsed entry to the filter, which either refuses it or fills
 * in the listing.
 */
#include "platform/workspace/InstalledApplications.h"

#include "platform/workspace/Workspace.h"

#include <QDirIterator>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace voxlet::platform {

namespace {

// A line break or tab parts words; a format character (a direction override) goes.
QString withoutControlCharacters(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control)
            kept += u' ';
        else if (category != QChar::Other_Format)
            kept += c;
    }
    // Trims the ends and folds runs of spaces, so a text of nothing but control characters ends up
    // empty and counts as no name.
    return kept.simplified();
}

// A string value of `entry`, empty when it has none.
QString valueOf(const DesktopEntry& entry, const QString& key) {
    return entry.string(key).value_or(QString());
}

} // namespace

std::optional<InstalledApplication> installedApplicationFrom(const QString& desktopFileId,
                                                             const DesktopEntry& entry) {
    if (desktopFileId.isEmpty() || desktopFileId.contains(u'/') || desktopFileId.startsWith(u'.'))
        return std::nullopt;
    // A missing Type reads as empty and is refused here as well.
    if (valueOf(entry, QStringLiteral("Type")).trimmed() != QLatin1String("Application") ||
        entry.boolean(QStringLiteral("NoDisplay")) == true ||
        entry.boolean(QStringLiteral("Hidden")) == true)
        return std::nullopt;
    const QString name = withoutControlCharacters(valueOf(entry, QStringLiteral("Name")));
    if (name.isEmpty())
        return std::nullopt;
    InstalledApplication app;
    app.desktopFileId = desktopFileId;
    app.name = name;
    app.iconName = withoutControlCharacters(valueOf(entry, QStringLiteral("Icon")));
    // As the workspace names a window of the app: its desktop file, else its window class.
    app.bundleIdentifier = bundleIdentifierForLinuxApp(
        desktopFileId, valueOf(entry, QStringLiteral("StartupWMClass")));
    return app;
}

QList<InstalledApplication> installedApplications() {
    QList<InstalledApplication> apps;
    QSet<QString> seen;
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QDir root(folder);
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // For example, "kde/konsole.desktop" below the folder becomes "kde/konsole" and then
            // "kde-konsole".
            QString id = root.relativeFilePath(path);
            id.chop(8); // ".desktop"
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // Marked before the entry is read, so a user's file that is unreadable or refused
            // still masks the file with the same id in a later folder.
            seen.insert(id);
            if (const auto entry = desktopEntryAt(path)) {
                if (auto app = installedApplicationFrom(id, *entry))
                    apps.append(std::move(*app));
            }
        }
    }
    // A stable sort keeps apps of equal name in folder order, the user's before the system's.
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return apps;
}

} // namespace voxlet::platform
