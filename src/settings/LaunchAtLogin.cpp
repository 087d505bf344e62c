/*
 * Switches the program's start at login on and off through a login item service, and holds the one
 * service object that stands for this program. The switching and the status test work on whichever
 * service the caller hands in. programLoginItem supplies the real one, built from the desktop
 * entry embedded in the Qt resources.
 */
#include "settings/LaunchAtLogin.h"

#include "app/Log.h"
#include "platform/loginitem/AutostartLoginItem.h"

#include <QCoreApplication>
#include <QFile>

namespace voxlet {

void enableLaunchAtLogin(platform::LoginItemService& loginItem) {
    loginItem.registerApp();
    logInfo(QStringLiteral("Launch at login enabled"), Logger::general());
}

void disableLaunchAtLogin(platform::LoginItemService& loginItem) {
    loginItem.unregisterApp();
    logInfo(QStringLiteral("Launch at login disabled"), Logger::general());
}

void applyLaunchAtLogin(platform::LoginItemService& loginItem, bool on) {
    if (on)
        enableLaunchAtLogin(loginItem);
    else
        disableLaunchAtLogin(loginItem);
}

bool isLaunchAtLoginEnabled(const platform::LoginItemService& loginItem) {
    return loginItem.status() == platform::LoginItemStatus::enabled;
}

QByteArray programDesktopEntry() {
    QFile file(QStringLiteral(":/nuvolet/nuvolet.desktop"));
    // A resource that can't be opened gives an empty array and no error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

const std::shared_ptr<platform::LoginItemService>& programLoginItem() {
    // Built once, at the first call, which has to come after the QCoreApplication exists because
    // applicationFilePath depends on it.
    static const std::shared_ptr<platform::LoginItemService> item =
        std::make_shared<platform::AutostartLoginItem>(QStringLiteral("nuvolet.desktop"),
                                                       programDesktopEntry(),
                                                       QCoreApplication::applicationFilePath());
    return item;
}

} // namespace voxlet
