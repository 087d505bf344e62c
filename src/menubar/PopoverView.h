#pragma once

#include "account/LoginView.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace voxlet {

class AppState;
class RecordingIndicator;
class UsageMeterView;

// Sets the requested section to permissions, then asks for the settings window.
void requestPermissionsSettings(AppState& appState);

// The popover's "More" menu: updates, the welcome and data windows, the privacy policy.
class PopoverMoreMenu final : public QToolButton {
    Q_OBJECT

public:
    explicit PopoverMoreMenu(QWidget* parent = nullptr);
    ~PopoverMoreMenu() override;

    // Opens the privacy policy; default the workspace's open(url).
    std::function<bool(const QUrl&)> openURL;

private:
    void rebuild();

    std::unique_ptr<QMenu> m_menu;
};

// The popover's content: header, update notice, permission banner, the content for the
// processing mode and sign-in state, and the footer.
class PopoverView final : public QWidget {
    Q_OBJECT

public:
    explicit PopoverView(AppState& appState, QWidget* parent = nullptr);

    // Default: QApplication::quit's termination path of the shell.
    std::function<void()> quit;
    // Called when a recording started or stopped from here stops, before its text is
    // delivered: closes the popover and hands the focus back to the app that was in front.
    std::function<void()> returnFocus;
    // What each new signed-out sign-in form is given (default: the live links and opener).
    LoginView::Environment signInEnvironment;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The focus starts in the first field (the e-mail when signed out); Tab follows the order
    // on screen.
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void fitContent();
    void rebuildBanner();
    void refreshContent();
    void showSignedOut();
    void startOrStop();
    void signOut();

    AppState& m_appState;
    bool m_returnFocusOnStop = false;
    QWidget* m_banner;
    QLabel* m_bannerText;
    QStackedWidget* m_pages;
    QWidget* m_content;
    QScrollArea* m_scroll;
    // Signed-in / local content.
    RecordingIndicator* m_recordingIndicator;
    QLabel* m_statusTitle;
    QLabel* m_statusLine;
    QLabel* m_localNote;
    UsageMeterView* m_usage;
    QWidget* m_errorLine;
    QLabel* m_errorText;
    QWidget* m_permissionCard;
    QLabel* m_cardHeading;
    QLabel* m_cardDetail;
    QPushButton* m_cardMicrophone;
    QPushButton* m_cardAccessibility;
    QPushButton* m_recordButton;
    QPushButton* m_signOutButton;
    QPushButton* m_localSignInButton;
    QPushButton* m_signedOutQuit;
    QPushButton* m_localSignInBack;
    // Signed-out page.
    QVBoxLayout* m_signedOutColumn;
    QPointer<LoginView> m_loginView;
    // Error and loading pages.
    QLabel* m_authErrorText;
    bool m_isSigningOut = false;
    bool m_isShowingLocalModeSignIn = false;
};

} // namespace voxlet
