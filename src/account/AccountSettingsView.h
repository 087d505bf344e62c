#pragma once

#include "backend/UsageCacheManager.h"
#include "settings/LegalLinks.h"
#include "settings/SettingsPaneWidget.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace voxlet {

class SettingsForm;
class UsageMeterView;

// The settings window's Account pane: the signed-in account with its usage, the app actions
// (reset, sign out, quit) and the account's deletion; the sign-in while nobody is signed in;
// the support and legal links in every state. It holds no settings of its own.
class AccountSettingsView final : public SettingsPaneWidget {
    Q_OBJECT

public:
    struct Environment {
        // Opens a link; default: the workspace's opener.
        std::function<bool(const QUrl&)> openURL;
        // The shell's termination path; default: QApplication::quit.
        std::function<void()> quit;
        // Default: the running program's links.
        std::optional<LegalLinks> legalLinks;
    };

    // The pane's own state; the widgets follow it.
    struct ViewState {
        bool showResetConfirmation = false;
        std::optional<QString> resetResultMessage;
        bool showDeleteConfirmation = false;
        bool isDeletingAccount = false;
        std::optional<QString> deleteAccountStatus;
        std::optional<QString> deleteAccountError;
        std::optional<QString> accountDeletedNotice;
        bool operator==(const ViewState&) const = default;
    };

    static const QString appleConfirmationStatus;
    static const QString accountDeletedText;

    explicit AccountSettingsView(AppState& appState, Environment environment = {},
                                 QWidget* parent = nullptr);
    ~AccountSettingsView() override;

    const ViewState& viewState() const { return m_viewState; }

    // Starts the deletion on `anchor` unless one runs.
    void beginAccountDeletion(QWidget* anchor);
    // The window Apple's confirmation is shown on: the active window, or the window of the
    // dialog's parent when the active window is a dialog; none without an active window.
    static QWidget* presentationAnchor();

protected:
    void paneAppeared() override;
    void settingsRevisionDidChange() override;

private:
    void build();
    void buildSignedIn(SettingsForm& form);
    void buildSignedOut(SettingsForm& form);
    void buildLegal(SettingsForm& form);
    void update(const std::function<void(ViewState&)>& change);
    void render();
    // The signed-out pane's line about the daily quota.
    static QString quotaText(const std::optional<UsageData>& usage);
    void refreshUsage();
    void confirmReset();
    void reset();
    void confirmDeletion();
    void signOut();
    static QCoro::Task<> runDeletion(QPointer<AccountSettingsView> self, QPointer<AppState> state,
                                     QPointer<QWidget> anchor);

    Environment m_environment;
    LegalLinks m_links;
    ViewState m_viewState;
    // The settings revision this pane's own reset raised: its late delivery keeps the result.
    std::optional<qint64> m_ownResetRevision;
    bool m_isResetting = false;
    std::optional<UsageData> m_shownUsage;

    SettingsForm* m_form = nullptr;
    QGroupBox* m_accountSection = nullptr;
    QLabel* m_email = nullptr;
    QLabel* m_nameTitle = nullptr;
    QLabel* m_name = nullptr;
    QGroupBox* m_usageSection = nullptr;
    UsageMeterView* m_usageMeter = nullptr;
    QLabel* m_usedToday = nullptr;
    QLabel* m_remaining = nullptr;
    QLabel* m_limit = nullptr;
    QGroupBox* m_appActionsSection = nullptr;
    QLabel* m_resetResult = nullptr;
    QGroupBox* m_deleteSection = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QWidget* m_deletingSpinner = nullptr;
    QLabel* m_deletingLabel = nullptr;
    QLabel* m_deleteStatus = nullptr;
    QLabel* m_deleteError = nullptr;
    QGroupBox* m_loadingSection = nullptr;
    QGroupBox* m_noticeSection = nullptr;
    QLabel* m_notice = nullptr;
    QGroupBox* m_signInSection = nullptr;
    QLabel* m_loadFailure = nullptr;
    QLabel* m_quota = nullptr;
    QPointer<QMessageBox> m_resetConfirmation;
    QPointer<QMessageBox> m_deleteConfirmation;
};

} // namespace voxlet
