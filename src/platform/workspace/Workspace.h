#pragma once

#include "platform/DesktopEntry.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace voxlet::platform {

// A running app as the workspace knows it.
struct RunningApplication {
    QString bundleIdentifier; // the app's identifier; empty when unknown
    qint64 processIdentifier = 0;
    QString localizedName;
    QString bundlePath;       // the folder that holds the app's executable; empty when unknown
    QString windowClass = {}; // the WM_CLASS class of its window ("XTerm"); empty when unknown

    bool operator==(const RunningApplication&) const = default;
};

// The desktop's apps: which one is in front, the app of a process id, and the one link opener.
// The queries are safe from any thread.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual std::optional<RunningApplication> runningApplication(qint64 pid) = 0;
    // Opens a link in the user's default handler; main thread.
    virtual bool open(const QUrl& url) = 0;

    // The X11 desktop (made once, on the main thread). Activations post
    // WorkspaceNotification::didActivateApplication on NotificationCenter::workspaceCenter().
    static std::shared_ptr<Workspace> live();
};

// The identifier a well-known Linux app is known by, from its desktop-file id, then its
// WM_CLASS instance, then its class (any letter case); else the desktop-file id, else the
// lower-case WM_CLASS class.
QString bundleIdentifierForLinuxApp(const QString& desktopFileId, const QString& wmClass,
                                    const QString& wmInstance = {});

// The desktop files of the well-known apps that `bundleIdentifierForLinuxApp` gives
// `bundleIdentifier` (any letter case), without ".desktop", the preferred one first.
QStringList desktopFileIdsForBundleIdentifier(const QString& bundleIdentifier);

// The file of the desktop entry `desktopFileId` (with or without ".desktop") in the XDG
// application folders, the user's first; with Qt::CaseInsensitive a file named in another letter
// case counts when no folder has the exact name. Empty when there is none or the id is a path.
QString desktopEntryPath(const QString& desktopFileId,
                         Qt::CaseSensitivity caseSensitivity = Qt::CaseSensitive);
// The desktop entry file at `path`; none when it is no readable regular file.
std::optional<DesktopEntry> desktopEntryAt(const QString& path);
// The "Name" of the desktop entry file at `path` without control characters; empty when it has
// none or is hidden ("Hidden" true or 1).
QString desktopEntryNameAt(const QString& path);
// The "Name" of the desktop entry `desktopFileId`; empty when there is none.
QString desktopEntryName(const QString& desktopFileId);

} // namespace voxlet::platform
