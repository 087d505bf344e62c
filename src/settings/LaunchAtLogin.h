#pragma once

#include "platform/loginitem/LoginItemService.h"

#include <memory>

namespace voxlet {

// Register or unregister the program as a login item; on success "Launch at login enabled" or
// "Launch at login disabled" is logged ("General"). A failure throws the service's error
// unchanged and logs nothing.
void enableLaunchAtLogin(platform::LoginItemService& loginItem);
void disableLaunchAtLogin(platform::LoginItemService& loginItem);
// enableLaunchAtLogin when `on`, else disableLaunchAtLogin.
void applyLaunchAtLogin(platform::LoginItemService& loginItem, bool on);
// On only while the login item is enabled; waiting for approval counts as off.
bool isLaunchAtLoginEnabled(const platform::LoginItemService& loginItem);

// The program's own login item: the autostart entry "nuvolet.desktop" made from the program's
// desktop entry, starting the running executable. Made on first use and kept.
const std::shared_ptr<platform::LoginItemService>& programLoginItem();
// The program's desktop entry, as installed for the application menu.
QByteArray programDesktopEntry();

} // namespace voxlet
