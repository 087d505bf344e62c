#pragma once

#include "platform/DesktopEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace voxlet::platform {

// An app the desktop's application menu lists, as a user picks it.
struct InstalledApplication {
    QString desktopFileId; // "org.gnome.TextEditor", without ".desktop"
    QString name;          // the entry's unlocalised Name, control characters dropped
    QString iconName;      // the entry's Icon: a theme icon name or an absolute file
    // The identifier the workspace gives the app when it is in front.
    QString bundleIdentifier;

    bool operator==(const InstalledApplication&) const = default;
};

// The app of one desktop entry; none for what cannot be listed: no Type=Application, NoDisplay
// or Hidden set, no name left once control characters are dropped, or an id that is no file
// name.
std::optional<InstalledApplication> installedApplicationFrom(const QString& desktopFileId,
                                                             const DesktopEntry& entry);

// The apps of the XDG application folders (the user's first; an id found there stands for the
// same id further on, hidden or not), their subfolders giving "<folder>-<file>" ids, sorted by
// name. Reads files: call it off the main thread where there may be many.
QList<InstalledApplication> installedApplications();

} // namespace voxlet::platform
