#pragma once

#include "platform/loginitem/LoginItemService.h"

namespace voxlet::platform {

// The login item as an XDG autostart entry: `<config>/autostart/<entryName>`, where <config> is
// $XDG_CONFIG_HOME, else ~/.config. Registering writes `entryTemplate` (a desktop entry) with its
// Exec= line set to the program's absolute path; the entry counts as enabled only while it
// exists, runs this program and is neither hidden nor switched off ("Hidden" true or 1,
// "X-GNOME-Autostart-enabled" false or 0).
class AutostartLoginItem final : public LoginItemService {
public:
    AutostartLoginItem(QString entryName, QByteArray entryTemplate, QString programPath);

    LoginItemStatus status() const override;
    void registerApp() override;
    void unregisterApp() override;

    // The autostart folder in effect now (the environment is read at each call).
    static QString autostartFolder();
    QString entryPath() const;
    // The entry registerApp writes.
    QByteArray entryText() const;
    // The program an entry's Exec= line starts (its first argument, as DesktopEntry reads it),
    // or empty.
    static QString executableOf(const QByteArray& entry);

private:
    QString m_entryName;
    QByteArray m_template;
    QString m_programPath;
};

} // namespace voxlet::platform
