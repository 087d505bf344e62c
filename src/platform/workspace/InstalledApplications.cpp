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
    return kept.simplified();
}

// A desktop entry's boolean: "true" or "1".
bool isTrue(const QString& value) {
    const QString trimmed = value.trimmed();
    return trimmed == QLatin1String("true") || trimmed == QLatin1String("1");
}

} // namespace

std::optional<InstalledApplication>
installedApplicationFrom(const QString& desktopFileId, const QHash<QString, QString>& values) {
    if (desktopFileId.isEmpty() || desktopFileId.contains(u'/') || desktopFileId.startsWith(u'.'))
        return std::nullopt;
    if (values.value(QStringLiteral("Type")).trimmed() != QLatin1String("Application") ||
        isTrue(values.value(QStringLiteral("NoDisplay"))) ||
        isTrue(values.value(QStringLiteral("Hidden"))))
        return std::nullopt;
    const QString name = withoutControlCharacters(values.value(QStringLiteral("Name")));
    if (name.isEmpty())
        return std::nullopt;
    InstalledApplication app;
    app.desktopFileId = desktopFileId;
    app.name = name;
    app.iconName = withoutControlCharacters(values.value(QStringLiteral("Icon")));
    // As the workspace names a window of the app: its desktop file, else its window class.
    app.bundleIdentifier =
        bundleIdentifierForLinuxApp(desktopFileId, values.value(QStringLiteral("StartupWMClass")));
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
            QString id = root.relativeFilePath(path);
            id.chop(8); // ".desktop"
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto app = installedApplicationFrom(id, desktopEntryValuesAt(path)))
                apps.append(std::move(*app));
        }
    }
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return apps;
}

} // namespace voxlet::platform
