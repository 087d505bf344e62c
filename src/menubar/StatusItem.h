#pragma once

#include <QIcon>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace voxlet {

// The program's icon in the desktop's status area.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual void setImage(const QIcon& icon, const QString& accessibilityDescription) = 0;
    // An empty text removes the tooltip.
    virtual void setToolTip(const QString& text) = 0;
    // The menu of a right-click (and of trays that show only a menu); the caller keeps it.
    virtual void setMenu(QMenu* menu) = 0;
    // Where the icon is on screen; empty when the desktop does not say.
    virtual QRect geometry() const = 0;
    // Called when the user clicks the icon.
    std::function<void()> onActivated;

    // The system tray's icon, or none when the desktop has no tray.
    static std::unique_ptr<StatusItem> systemTray();
};

} // namespace voxlet
