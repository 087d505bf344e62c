#include "platform/workspace/Workspace.h"

#include <QFile>
#include <QStandardPaths>

#include <QHash>

namespace voxlet::platform {

QString bundleIdentifierForLinuxApp(const QString& desktopFileId, const QString& wmClass,
                                    const QString& wmInstance) {
    static const QHash<QString, QString> known{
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
    QString desktop = desktopFileId.trimmed().toLower();
    if (desktop.endsWith(QLatin1String(".desktop")))
        desktop.chop(8);
    const QString windowClass = wmClass.trimmed().toLower();
    const QString instance = wmInstance.trimmed().toLower();
    if (const auto found = known.constFind(desktop); found != known.constEnd())
        return *found;
    if (const auto found = known.constFind(instance); found != known.constEnd())
        return *found;
    if (const auto found = known.constFind(windowClass); found != known.constEnd())
        return *found;
    if (!desktop.isEmpty())
        return desktopFileId.trimmed().endsWith(QLatin1String(".desktop"))
                   ? desktopFileId.trimmed().chopped(8)
                   : desktopFileId.trimmed();
    return windowClass;
}

QString desktopEntryName(const QString& desktopFileId) {
    QString id = desktopFileId.trimmed();
    if (id.isEmpty())
        return {};
    if (!id.endsWith(QLatin1String(".desktop")))
        id += QLatin1String(".desktop");
    if (id.contains(u'/'))
        return {};
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        if (line.startsWith(u'['))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Name=")))
            return line.mid(5).trimmed();
    }
    return {};
}

} // namespace voxlet::platform
