/*
 * Translates between Linux desktop-file ids, window classes and the app identifiers the program
 * uses, and reads names from desktop entry files. One constant table drives both directions: a
 * hash built from it answers lookups by id or class, while the reverse search walks the table
 * itself, because its order carries the preference. Names come from a chain in which an id is
 * resolved to a path, the path to a parsed entry and the entry to its name; a failure at one step
 * travels down as an empty value.
 */
#include "platform/workspace/Workspace.h"

#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace voxlet::platform {

namespace {

// Many rows may share a bundleIdentifier, but desktopFileId is the key of the hash and has to be
// lower-case, since lookups lower-case their input before searching.
struct KnownApp {
    const char* desktopFileId; // or WM_CLASS instance or class, lower-case
    const char* bundleIdentifier;
};

// The identifiers well-known Linux apps are known by, the preferred desktop file of each
// identifier first.
constexpr KnownApp knownApps[] = {
    {"google-chrome", "com.google.chrome"},
    {"google-chrome-beta", "com.google.chrome.beta"},
    {"google-chrome-unstable", "com.google.chrome.dev"},
    {"chromium", "com.google.chrome"},
    {"chromium-browser", "com.google.chrome"},
    {"brave-browser", "com.brave.browser"},
    {"com.brave.browser", "com.brave.browser"},
    {"microsoft-edge", "com.microsoft.edgemac"},
    {"microsoft-edge-stable", "com.microsoft.edgemac"},
    {"microsoft-edge-beta", "com.microsoft.edgemac.beta"},
    {"microsoft-edge-dev", "com.microsoft.edgemac.dev"},
    {"arc", "company.thebrowser.browser"},
    {"firefox", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"firefox-developer-edition", "org.mozilla.firefoxdeveloperedition"},
    {"firefox-nightly", "org.mozilla.nightly"},
    {"firefoxdeveloperedition", "org.mozilla.firefoxdeveloperedition"},
    {"org.mozilla.firefox", "org.mozilla.firefox"},
    {"safari", "com.apple.safari"},
    {"slack", "com.tinyspeck.slackmacgap"},
    {"code", "com.microsoft.vscode"},
    {"code-oss", "com.microsoft.vscode"},
    {"com.visualstudio.code", "com.microsoft.vscode"},
    {"code-insiders", "com.microsoft.vscodeinsiders"},
    {"discord", "com.hnc.Discord"},
    {"antigravity", "com.google.antigravity"},
    {"cursor", "com.todesktop.230313mzl4w4u92"},
    {"alacritty", "org.alacritty"},
    {"org.alacritty", "org.alacritty"},
    {"org.gnome.terminal", "com.apple.terminal"},
    {"gnome-terminal", "com.apple.terminal"},
    {"gnome-terminal-server", "com.apple.terminal"},
    {"org.gnome.console", "com.apple.terminal"},
    {"kgx", "com.apple.terminal"},
    {"org.kde.konsole", "com.apple.terminal"},
    {"konsole", "com.apple.terminal"},
    {"xterm", "com.apple.terminal"},
    {"uxterm", "com.apple.terminal"},
    {"com.gexperts.tilix", "com.apple.terminal"},
    {"tilix", "com.apple.terminal"},
    {"xfce4-terminal", "com.apple.terminal"},
    {"terminator", "com.apple.terminal"},
    {"org.gnome.seahorse.application", "com.apple.keychainaccess"},
    {"seahorse", "com.apple.keychainaccess"},
    {"kitty", "net.kovidgoyal.kitty"},
    {"net.kovidgoyal.kitty", "net.kovidgoyal.kitty"},
    {"org.wezfurlong.wezterm", "com.github.wez.wezterm"},
    {"wezterm", "com.github.wez.wezterm"},
    {"com.mitchellh.ghostty", "com.mitchellh.ghostty"},
    {"ghostty", "com.mitchellh.ghostty"},
    {"hyper", "co.zeit.hyper"},
    {"tabby", "org.tabby"},
    {"warp", "dev.warp.warp-stable"},
    {"iterm2", "com.googlecode.iterm2"},
    {"dev.warp.warp", "dev.warp.warp-stable"},
    {"1password", "com.1password.1password"},
    {"bitwarden", "com.bitwarden.desktop"},
    {"keepassxc", "org.keepassxc.keepassxc"},
};

// Built on the first call; initialisation of a local static is thread-safe and the table is
// constant afterwards, so concurrent callers can read it without a lock.
const QHash<QString, QString>& knownAppTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> built;
        for (const KnownApp& app : knownApps)
            built.insert(QString::fromLatin1(app.desktopFileId),
                         QString::fromLatin1(app.bundleIdentifier));
        return built;
    }();
    return table;
}

} // namespace

QString bundleIdentifierForLinuxApp(const QString& desktopFileId, const QString& wmClass,
                                    const QString& wmInstance) {
    const QHash<QString, QString>& known = knownAppTable();
    // These lower-case copies serve the table lookups; the original spelling of the id is still
    // needed for the fallback below. " Org.Gnome.Console.desktop" is looked up as
    // "org.gnome.console" and gives "com.apple.terminal".
    QString desktop = desktopFileId.trimmed().toLower();
    if (desktop.endsWith(QLatin1String(".desktop")))
        desktop.chop(8);
    const QString windowClass = wmClass.trimmed().toLower();
    const QString instance = wmInstance.trimmed().toLower();
    if (const auto found = known.constFind(desktop); found != known.constEnd())
        return *found;
    // The instance goes before the class, so where both are in the table the instance decides. An
    // empty string matches no row and falls through.
    if (const auto found = known.constFind(instance); found != known.constEnd())
        return *found;
    if (const auto found = known.constFind(windowClass); found != known.constEnd())
        return *found;
    // An unknown app keeps the letter case of its id: "org.gnome.TextEditor.desktop" gives
    // "org.gnome.TextEditor". Without an id the lower-case class is returned, which is empty when
    // the window has none.
    if (!desktop.isEmpty())
        return desktopFileId.trimmed().endsWith(QLatin1String(".desktop"))
                   ? desktopFileId.trimmed().chopped(8)
                   : desktopFileId.trimmed();
    return windowClass;
}

QStringList desktopFileIdsForBundleIdentifier(const QString& bundleIdentifier) {
    const QString wanted = bundleIdentifier.trimmed();
    QStringList ids;
    if (wanted.isEmpty())
        return ids;
    // Scans the array, as a hash would lose the order of preference. "com.google.chrome" yields
    // "google-chrome", "chromium" and "chromium-browser", in that order.
    for (const KnownApp& app : knownApps) {
        // The comparison ignores case because the table holds mixed-case identifiers such as
        // "com.hnc.Discord", while callers may pass another spelling.
        if (wanted.compare(QLatin1String(app.bundleIdentifier), Qt::CaseInsensitive) == 0)
            ids.append(QString::fromLatin1(app.desktopFileId));
    }
    return ids;
}

QString desktopEntryPath(const QString& desktopFileId, Qt::CaseSensitivity caseSensitivity) {
    QString id = desktopFileId.trimmed();
    if (id.isEmpty())
        return {};
    // The suffix is settled before the check below, so a bare ".desktop" is left as it is and then
    // refused for its leading dot.
    if (!id.endsWith(QLatin1String(".desktop")))
        id += QLatin1String(".desktop");
    // An id names a file in the folders, never a path.
    if (id.contains(u'/') || id.contains(u'\\') || id.contains(QChar(0)) || id.startsWith(u'.'))
        return {};
    // An exact name in a later folder beats a differently cased one in an earlier folder, because
    // this search covers all the folders before the slower listing starts. A case-sensitive caller
    // gets the result here even when it is empty.
    if (QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
        !path.isEmpty() || caseSensitivity == Qt::CaseSensitive)
        return path;
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QDir dir(folder);
        // Lists the files directly in the folder, without descending into subfolders.
        const QStringList names = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files);
        for (const QString& name : names) {
            if (name.compare(id, Qt::CaseInsensitive) == 0)
                return dir.filePath(name);
        }
    }
    return {};
}

std::optional<DesktopEntry> desktopEntryAt(const QString& path) {
    // An entry is a regular file of a few kilobytes: a device or a pipe under an entry's name
    // must not hold up the main thread.
    constexpr qint64 readLimit = 1024 * 1024;
    QFile file(path);
    // The file type is tested before the open, since opening a pipe that has no writer would
    // block. The test follows symbolic links, so a link to a regular file passes.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Bytes past the limit are not read, so the parser sees at most the first 1048576 bytes of a
    // larger file.
    return DesktopEntry::parse(file.read(readLimit));
}

QString desktopEntryNameAt(const QString& path) {
    const std::optional<DesktopEntry> entry = desktopEntryAt(path);
    // A hidden entry stands for a deleted one.
    if (!entry || entry->boolean(QStringLiteral("Hidden")) == true)
        return {};
    return entry->displayName(QStringLiteral("Name")).value_or(QString());
}

QString desktopEntryName(const QString& desktopFileId) {
    // An id that resolves to no file gives an empty path, which desktopEntryAt turns into no entry
    // and so an empty name.
    return desktopEntryNameAt(desktopEntryPath(desktopFileId));
}

} // namespace voxlet::platform
