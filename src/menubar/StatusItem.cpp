/*
 * Implements the StatusItem interface on Qt's QSystemTrayIcon: clicks arrive through its activated
 * signal and leave through onActivated, while the setters pass their values on to the icon.
 */
#include "menubar/StatusItem.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace voxlet {

namespace {

class TrayStatusItem final : public StatusItem {
public:
    TrayStatusItem() {
        // Trigger and DoubleClick both reach the callback; a request for the context menu does
        // not. onActivated is looked up at each click, so it may be set or replaced after
        // construction.
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if ((reason == QSystemTrayIcon::Trigger ||
                                  reason == QSystemTrayIcon::DoubleClick) &&
                                 onActivated)
                                 onActivated();
                         });
    }
    void setImage(const QIcon& icon, const QString& description) override {
        m_icon.setIcon(icon);
        m_description = description;
        // The icon stays hidden until it has its first image.
        if (!m_icon.isVisible())
            m_icon.show();
    }
    void setToolTip(const QString& text) override { m_icon.setToolTip(text); }
    void setMenu(QMenu* menu) override { m_icon.setContextMenu(menu); }
    QRect geometry() const override { return m_icon.geometry(); }

private:
    QSystemTrayIcon m_icon;
    QString m_description;
};

} // namespace

std::unique_ptr<StatusItem> StatusItem::systemTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<TrayStatusItem>();
}

} // namespace voxlet
