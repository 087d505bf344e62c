#pragma once

#include "permissions/PermissionRow.h"
#include "permissions/TCCResetCommand.h"
#include "settings/SettingsPaneWidget.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace voxlet {

namespace platform {
class BundleInfo;
class Clock;
class ClockTimer;
class Pasteboard;
class PrivacyResetTool;
} // namespace platform

// One permission row: status icon, title with status and requirement, purpose, the hint of what
// is missing, the App Store note and the action button (hidden when the row has no action).
class PermissionRowView : public QWidget {
    Q_OBJECT

public:
    explicit PermissionRowView(PermissionKind kind, QWidget* parent = nullptr);

    void setRow(const PermissionRow& row, bool isBusy);
    const PermissionRow& row() const { return m_row; }

signals:
    void actionTriggered(voxlet::PermissionKind kind, voxlet::PermissionRow::PrimaryAction action);

private:
    PermissionRow m_row;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_status;
    QLabel* m_optional;
    QLabel* m_purpose;
    QLabel* m_hint;
    QLabel* m_note;
    QPushButton* m_action;
};

// The Permissions pane: one row per permission, the "Check again" line and the troubleshooting
// section with the permission reset. It keeps no permission state of its own and re-reads the
// permissions every 1.5 s while it is on screen.
class PermissionsSettingsView : public SettingsPaneWidget {
    Q_OBJECT

public:
    // Whatever is left empty takes its live default.
    struct Environment {
        std::shared_ptr<platform::Clock> clock;
        // The locale of the "Checked" time.
        std::optional<QLocale> locale;
        std::shared_ptr<platform::PrivacyResetTool> resetTool;
        std::shared_ptr<platform::Pasteboard> pasteboard;
        // The bundle whose identifier the reset command names.
        std::shared_ptr<const platform::BundleInfo> bundle;
    };

    static constexpr std::chrono::milliseconds refreshInterval{1500};

    explicit PermissionsSettingsView(AppState& appState, Environment environment = {},
                                     QWidget* parent = nullptr);
    ~PermissionsSettingsView() override;

    bool isResetting() const { return m_isResetting; }
    const std::optional<QString>& troubleshootingMessage() const {
        return m_troubleshootingMessage;
    }
    const QDateTime& lastCheck() const { return m_lastCheck; }
    bool isRefreshLoopRunning() const { return m_refreshLoop != nullptr; }

    // The pane's actions, as its buttons run them. The copy does nothing where the reset tool
    // has no command.
    void checkAgain();
    void resetAndAskAgain(PermissionKind kind);
    void copyCommand(PermissionKind kind);

protected:
    void paneAppeared() override;
    void paneDisappeared() override;

private:
    static QCoro::Task<> resetTask(QPointer<PermissionsSettingsView> view, QPointer<AppState> state,
                                   TCCResetCommand command, PermissionKind kind,
                                   std::shared_ptr<platform::PrivacyResetTool> tool);

    bool isAppStoreBuild() const;
    void refresh();
    void updateRows();
    void updateCheckLine();
    void setResetting(bool resetting);
    void setTroubleshootingMessage(const std::optional<QString>& message);
    void runRowAction(PermissionKind kind, PermissionRow::PrimaryAction action);

    Environment m_environment;
    QLocale m_locale;

    QDateTime m_lastCheck;
    std::optional<QString> m_troubleshootingMessage;
    bool m_isResetting = false;
    std::unique_ptr<platform::ClockTimer> m_refreshLoop;

    std::map<PermissionKind, PermissionRowView*> m_rows;
    QLabel* m_footer = nullptr;
    QLabel* m_checkedLabel = nullptr;
    QToolButton* m_troubleshootingToggle = nullptr;
    QWidget* m_troubleshootingContent = nullptr;
    std::map<PermissionKind, QPushButton*> m_resetButtons;
    QLabel* m_message = nullptr;
};

} // namespace voxlet
