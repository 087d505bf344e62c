#include "platform/workspace/Workspace.h"

#include <QHash>

namespace voxlet::platform {

QString bundleIdentifierForLinuxApp(const QString& desktopFileId, const QString& wmClass) {
    static const QHash<QString, QString> known{
        {"google-chrome", "com.google.chrome"},
        {"google-chrome-beta", "com.google.chrome.beta"},
        {"chromium", "com.google.chrome"},
        {"chromium-browser", "com.google.chrome"},
        {"brave-browser", "com.brave.browser"},
        {"microsoft-edge", "com.microsoft.edgemac"},
        {"firefox", "org.mozilla.firefox"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"firefox-developer-edition", "org.mozilla.firefoxdeveloperedition"},
        {"firefox-nightly", "org.mozilla.nightly"},
        {"slack", "com.tinyspeck.slackmacgap"},
        {"code", "com.microsoft.vscode"},
        {"code-insiders", "com.microsoft.vscodeinsiders"},
        {"cursor", "com.todesktop.230313mzl4w4u92"},
        {"alacritty", "org.alacritty"},
        {"kitty", "net.kovidgoyal.kitty"},
        {"org.wezfurlong.wezterm", "com.github.wez.wezterm"},
        {"wezterm", "com.github.wez.wezterm"},
        {"com.mitchellh.ghostty", "com.mitchellh.ghostty"},
        {"ghostty", "com.mitchellh.ghostty"},
        {"hyper", "co.zeit.hyper"},
        {"tabby", "org.tabby"},
        {"warp", "dev.warp.warp-stable"},
        {"dev.warp.warp", "dev.warp.warp-stable"},
        {"1password", "com.1password.1password"},
        {"bitwarden", "com.bitwarden.desktop"},
        {"keepassxc", "org.keepassxc.keepassxc"},
    };
    QString desktop = desktopFileId.trimmed().toLower();
    if (desktop.endsWith(QLatin1String(".desktop")))
        desktop.chop(8);
    const QString windowClass = wmClass.trimmed().toLower();
    if (const auto found = known.constFind(desktop); found != known.constEnd())
        return *found;
    if (const auto found = known.constFind(windowClass); found != known.constEnd())
        return *found;
    if (!desktop.isEmpty())
        return desktopFileId.trimmed().endsWith(QLatin1String(".desktop"))
                   ? desktopFileId.trimmed().chopped(8)
                   : desktopFileId.trimmed();
    return windowClass;
}

} // namespace voxlet::platform
