/*
 * Builds the popover's widgets once and then fills them from AppState. Change signals run
 * refreshContent(), which picks one of four stacked pages and updates the signed-in one, or
 * rebuildBanner(), which looks after the permission banner above the pages. Clicks mostly call
 * into AppState and its controllers, and the outcome comes back through the same signals. Work
 * that waits, such as a permission request or a sign-out, runs in coroutines holding QPointers,
 * because the view may be gone when they resume. The More menu is separate and follows
 * AppUpdateStatus.
 */
#include "menubar/PopoverView.h"

#include "app/AccessibleApplication.h"
#include "app/FocusOrder.h"
#include "app/PreferencesManager.h"
#include "backend/UsageMeterView.h"
#include "dictation/RecordingController.h"
#include "dictation/RecordingIndicator.h"
#include "menubar/PermissionActionsRow.h"
#include "menubar/SymbolImage.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "permissions/PermissionLossTracker.h"
#include "platform/NotificationCenter.h"
#include "platform/workspace/Workspace.h"
#include "state/AppState.h"
#include "updates/AppUpdateStatus.h"
#include "updates/UpdateNoticeView.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace voxlet {

namespace {

// The values are the page indexes in m_pages. The constructor must insert the pages in this order,
// because an insert past the end of the stack simply appends and the later indexes would no longer
// match.
enum Page { signedInPage, errorPage, loadingPage, signedOutPage };

QLabel* plainLabel(const QString& text, QWidget* parent, int pixelSize = 11,
                   bool secondary = false) {
    auto* label = new QLabel(text, parent);
    // Texts here can carry server messages: never markup.
    label->setTextFormat(Qt::PlainText);
    // Wrapping makes a label's height depend on its width, which is why fitContent() has to work
    // out the content's height.
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* symbolLabel(const QString& name, const QColor& color, QWidget* parent, int size = 14) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolImage(name, color, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

// The two texts differ because a key combination needs Accessibility for the shortcut itself,
// while with another kind of shortcut the permission is needed just for pasting.
QString accessibilityText(bool keyCombination) {
    return keyCombination
               ? QStringLiteral("Your shortcut is a key combination, so it needs Accessibility, "
                                "and so does pasting for you. Without it, use Start Recording "
                                "and press Ctrl+V (Ctrl+Shift+V in a terminal).")
               : QStringLiteral("Accessibility is optional: it pastes your text for you. Your "
                                "shortcut works without it, and without it your text is copied "
                                "for you to paste with Ctrl+V (Ctrl+Shift+V in a terminal).");
}

// Only announces the wish to see the settings; the view holds no settings window and learns
// nothing about the outcome.
void postOpenSettings() {
    platform::NotificationCenter::defaultCenter().post(openSettingsNotificationName());
}

} // namespace

// The section is stored before the notification is posted, so that an observer running during the
// post already finds it. The other way round, the settings could open on a different section.
void requestPermissionsSettings(AppState& appState) {
    appState.setRequestedSettingsSection(SettingsSection::permissions);
    postOpenSettings();
}

// More menu --------------------------------------------------------------------------------

PopoverMoreMenu::PopoverMoreMenu(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("popover-more"));
    setIcon(symbolImage(QStringLiteral("ellipsis.circle"), palette().color(QPalette::WindowText)));
    setToolTip(QStringLiteral("More"));
    setAccessibleName(QStringLiteral("More"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    // The symbol alone, as beside the settings button: no drop-down arrow drawn over it.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // A menu of no parent widget is a window of the application to screen readers while open.
    AccessibleApplication::install();
    // Owned here because QToolButton::setMenu() does not take ownership of the menu.
    m_menu = std::make_unique<QMenu>();
    setMenu(m_menu.get());
    // A member rather than a direct call, read at the click, so a replacement set after
    // construction takes effect.
    openURL = [](const QUrl& url) { return platform::Workspace::live()->open(url); };
    AppUpdateStatus& updates = AppUpdateStatus::shared();
    // One connection for each of the values rebuild() reads. A further value used there needs its
    // own signal here, or the menu would go stale.
    connect(&updates, &AppUpdateStatus::isRunningChanged, this, &PopoverMoreMenu::rebuild);
    connect(&updates, &AppUpdateStatus::readyVersionChanged, this, &PopoverMoreMenu::rebuild);
    connect(&updates, &AppUpdateStatus::canCheckForUpdatesChanged, this, &PopoverMoreMenu::rebuild);
    rebuild();
}

PopoverMoreMenu::~PopoverMoreMenu() = default;

// Starts from an empty menu each time. clear() deletes the actions the menu owns, so no pointer to
// one may be kept between rebuilds. With the updater not running, the update entry and its
// separator are both left out; with a version ready the entry restarts, otherwise it checks.
void PopoverMoreMenu::rebuild() {
    QMenu* items = menu();
    items->clear();
    AppUpdateStatus& updates = AppUpdateStatus::shared();
    if (updates.isRunning()) {
        if (updates.readyVersion()) {
            items->addAction(QStringLiteral("Restart to Update"), this, [] {
                // Looked up at the click, not when the menu was built, because there may be no
                // controller by then.
                if (UpdateControlling* controller = AppUpdateStatus::shared().controller())
                    controller->restartToUpdate();
            });
        } else {
            QAction* check = items->addAction(QStringLiteral("Check for Updates…"), this,
                                              [] { AppUpdateStatus::shared().checkForUpdates(); });
            // Greyed out instead of removed, so the menu keeps its shape while a check is not
            // possible.
            check->setEnabled(updates.canCheckForUpdates());
        }
        items->addSeparator();
    }
    items->addAction(QStringLiteral("Show Welcome"), this, [] {
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("dev.corvandi.voxlet.showWelcome"));
    });
    // "&&": a single "&" would mark the next letter as the menu's access key.
    items->addAction(QStringLiteral("Data && Privacy…"), this, [] {
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("dev.corvandi.voxlet.showDataPrivacy"));
    });
    items->addSeparator();
    QAction* privacy = items->addAction(QStringLiteral("Privacy Policy"), this, [this] {
        // The address is optional and so is the opener; if either is missing the click does
        // nothing. The entry is also disabled below when there is no address.
        if (const auto url = CloudProcessingConsentStore::privacyPolicyURL(); url && openURL)
            openURL(*url);
    });
    privacy->setEnabled(CloudProcessingConsentStore::privacyPolicyURL().has_value());
}

// Popover ----------------------------------------------------------------------------------

PopoverView::PopoverView(AppState& appState, QWidget* parent)
    : QWidget(parent), m_appState(appState) {
    setObjectName(QStringLiteral("PopoverView"));
    // The quit buttons call this member through a lambda, so replacing it after construction
    // changes what they do.
    quit = [] { QApplication::quit(); };
    const QColor text = palette().color(QPalette::WindowText);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 0, 10, 0);
    // No spacing between the parts: each brings its own margins, which lets the dividers span the
    // gap without extra room around them.
    root->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(6, 10, 6, 10);
    header->addWidget(symbolLabel(QStringLiteral("mic.fill"), QColor(0, 122, 255), this, 22));
    auto* title = new QLabel(QStringLiteral("nuvolet"), this);
    QFont headline = title->font();
    headline.setPixelSize(15);
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(new PopoverMoreMenu(this));
    auto* gear = new QToolButton(this);
    gear->setObjectName(QStringLiteral("popover-settings"));
    gear->setIcon(symbolImage(QStringLiteral("gear"), text));
    gear->setToolTip(QStringLiteral("Settings"));
    gear->setAccessibleName(QStringLiteral("Settings"));
    gear->setAutoRaise(true);
    connect(gear, &QToolButton::clicked, this, [] { postOpenSettings(); });
    header->addWidget(gear);
    root->addLayout(header);
    root->addWidget(divider(this));

    // Added outside m_pages, like the banner, so it can appear whichever page is current.
    root->addWidget(
        new UpdateNoticeView(&appState.updateChecker(), &AppUpdateStatus::shared(), this));

    // Permission banner.
    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("popover-permission-banner"));
    // The id selector limits the background and the rounded corners to the frame; a bare rule
    // would be inherited by the labels and buttons inside it.
    m_banner->setStyleSheet(QStringLiteral(
        "#popover-permission-banner { background: rgba(255, 149, 0, 36); border-radius: 10px; }"));
    auto* bannerLayout = new QVBoxLayout(m_banner);
    bannerLayout->setContentsMargins(10, 10, 10, 10);
    bannerLayout->setSpacing(8);
    auto* bannerTop = new QHBoxLayout;
    bannerTop->setSpacing(8);
    bannerTop->addWidget(
        symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 149, 0), m_banner),
        0, Qt::AlignTop);
    m_bannerText = plainLabel(QString(), m_banner);
    bannerTop->addWidget(m_bannerText, 1);
    bannerLayout->addLayout(bannerTop);
    auto* bannerButtons = new QHBoxLayout;
    auto* fix = new QPushButton(QStringLiteral("Fix"), m_banner);
    fix->setObjectName(QStringLiteral("popover-permission-fix"));
    fix->setDefault(true);
    connect(fix, &QPushButton::clicked, this, [this] { requestPermissionsSettings(m_appState); });
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), m_banner);
    dismiss->setObjectName(QStringLiteral("popover-permission-dismiss"));
    // Dismisses the alerts standing at the moment of the click. The frame is not hidden here:
    // rebuildBanner() does that when permissionAlertsChanged reports an empty list.
    connect(dismiss, &QPushButton::clicked, this,
            [this] { m_appState.dismissPermissionAlerts(m_appState.permissionAlerts()); });
    bannerButtons->addWidget(fix);
    bannerButtons->addWidget(dismiss);
    bannerButtons->addStretch();
    bannerLayout->addLayout(bannerButtons);
    auto* bannerSlot = new QVBoxLayout;
    bannerSlot->setContentsMargins(6, 10, 6, 0);
    bannerSlot->addWidget(m_banner);
    root->addLayout(bannerSlot);

    // Content pages.
    m_pages = new QStackedWidget(this);
    // The stretch gives the pages all spare height, so the header stays at the top and the footer
    // at the bottom.
    root->addWidget(m_pages, 1);

    // Created without a parent, since the scroll area takes ownership in setWidget() further down.
    auto* signedIn = new QWidget;
    auto* content = new QVBoxLayout(signedIn);
    content->setContentsMargins(4, 12, 4, 12);
    content->setSpacing(12);
    auto* status = new QHBoxLayout;
    m_recordingIndicator = new RecordingIndicator(RecordingState::idle(), signedIn);
    status->addWidget(m_recordingIndicator, 0, Qt::AlignVCenter);
    auto* statusText = new QVBoxLayout;
    statusText->setSpacing(2);
    m_statusTitle = plainLabel(QString(), signedIn, 13);
    m_statusLine = plainLabel(QString(), signedIn, 11, true);
    statusText->addWidget(m_statusTitle);
    statusText->addWidget(m_statusLine);
    status->addLayout(statusText, 1);
    content->addLayout(status);
    m_localNote =
        plainLabel(QStringLiteral("Local mode active — no sign-in required."), signedIn, 11, true);
    content->addWidget(m_localNote);
    m_usage = new UsageMeterView(0, 0, signedIn);
    content->addWidget(m_usage);
    // A widget around the symbol and the text, so that refreshContent() can hide both with one
    // call.
    m_errorLine = new QWidget(signedIn);
    auto* errorLayout = new QHBoxLayout(m_errorLine);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                       QColor(255, 204, 0), m_errorLine),
                           0, Qt::AlignTop);
    m_errorText = plainLabel(QString(), m_errorLine, 11, true);
    m_errorText->setObjectName(QStringLiteral("popover-error-message"));
    errorLayout->addWidget(m_errorText, 1);
    content->addWidget(m_errorLine);

    m_permissionCard = new QFrame(signedIn);
    m_permissionCard->setObjectName(QStringLiteral("popover-permission-card"));
    m_permissionCard->setStyleSheet(QStringLiteral(
        "#popover-permission-card { background: rgba(255, 204, 0, 31); border-radius: 10px; }"));
    auto* card = new QVBoxLayout(m_permissionCard);
    card->setContentsMargins(10, 10, 10, 10);
    card->setSpacing(10);
    auto* cardTop = new QHBoxLayout;
    cardTop->setSpacing(8);
    cardTop->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                   QColor(255, 204, 0), m_permissionCard),
                       0, Qt::AlignTop);
    auto* cardText = new QVBoxLayout;
    cardText->setSpacing(2);
    m_cardHeading = plainLabel(QString(), m_permissionCard, 11);
    QFont semibold = m_cardHeading->font();
    semibold.setWeight(QFont::DemiBold);
    m_cardHeading->setFont(semibold);
    m_cardDetail = plainLabel(QString(), m_permissionCard, 10, true);
    cardText->addWidget(m_cardHeading);
    cardText->addWidget(m_cardDetail);
    cardTop->addLayout(cardText, 1);
    card->addLayout(cardTop);
    // The card's buttons go into this row and not into a QHBoxLayout, because their number and
    // texts change with the permissions and they may not fit side by side.
    auto* actions = new PermissionActionsRow(m_permissionCard);
    actions->setObjectName(QStringLiteral("popover-permission-actions"));
    m_cardMicrophone = new QPushButton(QStringLiteral("Microphone"), m_permissionCard);
    m_cardMicrophone->setIcon(symbolImage(QStringLiteral("mic.fill"), text, 14));
    // The view goes in as a parameter, not as a capture. A coroutine copies its parameters into
    // its frame, but captures live in the lambda object, which is destroyed at the end of this
    // statement while the coroutine may still be waiting.
    connect(m_cardMicrophone, &QPushButton::clicked, this, [this] {
        [](QPointer<PopoverView> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            const bool granted =
                co_await self->m_appState.permissionManager().requestMicrophoneAccess();
            // Checked again because the request can take as long as the user needs to answer, and
            // the popover may have been destroyed meanwhile.
            if (!self)
                co_return;
            // A refusal leads on to the desktop's microphone settings. The permissions are read
            // again in either case, so the card follows the answer.
            if (!granted)
                self->m_appState.openDesktopSettings(SettingsPane::microphone);
            self->m_appState.refreshPermissions(QStringLiteral("microphone-guided-request"));
        }(this);
    });
    m_cardAccessibility =
        new QPushButton(QStringLiteral("Turn On Accessibility"), m_permissionCard);
    m_cardAccessibility->setObjectName(QStringLiteral("popover-turn-on-accessibility"));
    connect(m_cardAccessibility, &QPushButton::clicked, this,
            [this] { m_appState.turnOnAccessibility(); });
    auto* recheck = new QPushButton(QStringLiteral("Recheck"), m_permissionCard);
    recheck->setDefault(true);
    connect(recheck, &QPushButton::clicked, this,
            [this] { m_appState.refreshPermissions(QStringLiteral("popover-recheck")); });
    auto* permissions = new QPushButton(QStringLiteral("Permissions…"), m_permissionCard);
    permissions->setObjectName(QStringLiteral("popover-warning-permissions"));
    connect(permissions, &QPushButton::clicked, this,
            [this] { requestPermissionsSettings(m_appState); });
    // The order here is the order on screen. The first two come and go in refreshContent(), and
    // the row closes up around a hidden one.
    for (QPushButton* button : {m_cardMicrophone, m_cardAccessibility, recheck, permissions})
        actions->addButton(button);
    card->addWidget(actions);
    content->addWidget(m_permissionCard);
    content->addWidget(divider(signedIn));

    m_recordButton = new QPushButton(signedIn);
    m_recordButton->setObjectName(QStringLiteral("popover-record"));
    m_recordButton->setMinimumHeight(34);
    connect(m_recordButton, &QPushButton::clicked, this, &PopoverView::startOrStop);
    content->addWidget(m_recordButton);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* settings = new QPushButton(symbolImage(QStringLiteral("gear"), text, 14),
                                     QStringLiteral("Settings"), signedIn);
    connect(settings, &QPushButton::clicked, this, [] { postOpenSettings(); });
    m_signOutButton = new QPushButton(QStringLiteral("Sign Out"), signedIn);
    m_signOutButton->setObjectName(QStringLiteral("popover-sign-out"));
    connect(m_signOutButton, &QPushButton::clicked, this, &PopoverView::signOut);
    // Local mode, signed out: sign in without leaving local mode.
    m_localSignInButton = new QPushButton(QStringLiteral("Sign In"), signedIn);
    m_localSignInButton->setObjectName(QStringLiteral("popover-local-sign-in"));
    connect(m_localSignInButton, &QPushButton::clicked, this, [this] {
        // The flag alone selects the page: refreshContent() tests it before the processing mode,
        // which itself stays local.
        m_isShowingLocalModeSignIn = true;
        refreshContent();
    });
    buttons->addWidget(settings);
    buttons->addWidget(m_signOutButton);
    buttons->addWidget(m_localSignInButton);
    content->addLayout(buttons);
    auto* quitButton = new QPushButton(QStringLiteral("Quit nuvolet"), signedIn);
    quitButton->setObjectName(QStringLiteral("popover-quit"));
    connect(quitButton, &QPushButton::clicked, this, [this] { quit(); });
    content->addWidget(quitButton);
    content->addStretch();
    // The content scrolls rather than squeezing a card's text when it is taller than the popover.
    m_content = signedIn;
    auto* scroll = new QScrollArea(m_pages);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // its buttons take the focus
    // The content takes the viewport's width, and with no horizontal bar its texts wrap. It
    // scrolls vertically once the minimum height set by fitContent() exceeds the viewport.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(signedIn);
    m_pages->insertWidget(signedInPage, scroll);

    auto* errorView = new QWidget(m_pages);
    auto* errorColumn = new QVBoxLayout(errorView);
    errorColumn->setSpacing(12);
    errorColumn->addStretch();
    errorColumn->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                       QColor(255, 204, 0), errorView, 32),
                           0, Qt::AlignHCenter);
    auto* wrong = plainLabel(QStringLiteral("Something went wrong"), errorView, 13);
    wrong->setAlignment(Qt::AlignHCenter);
    errorColumn->addWidget(wrong);
    m_authErrorText = plainLabel(QString(), errorView, 11, true);
    m_authErrorText->setAlignment(Qt::AlignHCenter);
    errorColumn->addWidget(m_authErrorText);
    auto* tryAgain = new QPushButton(QStringLiteral("Try Again"), errorView);
    tryAgain->setObjectName(QStringLiteral("popover-try-again"));
    // Holds AppState and not the view, so a startup under way carries on if the popover is
    // destroyed. As above, the pointer is a parameter so that it lives in the coroutine's frame.
    connect(tryAgain, &QPushButton::clicked, this, [this] {
        [](QPointer<AppState> state) -> QCoro::Task<> {
            if (state)
                co_await state->startup();
        }(&m_appState);
    });
    errorColumn->addWidget(tryAgain, 0, Qt::AlignHCenter);
    errorColumn->addStretch();
    m_pages->insertWidget(errorPage, errorView);

    auto* loading = new QWidget(m_pages);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch();
    auto* loadingText = plainLabel(QStringLiteral("Loading..."), loading, 11, true);
    loadingText->setAlignment(Qt::AlignHCenter);
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch();
    m_pages->insertWidget(loadingPage, loading);

    // Signed out: the embedded sign-in form with the legal links, in a scroll view.
    auto* signedOutScroll = new QScrollArea(m_pages);
    signedOutScroll->setObjectName(QStringLiteral("popover-signed-out"));
    signedOutScroll->setFrameShape(QFrame::NoFrame);
    signedOutScroll->setFocusPolicy(Qt::NoFocus); // its fields take the focus
    signedOutScroll->setWidgetResizable(true);
    signedOutScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* signedOut = new QWidget;
    m_signedOutColumn = new QVBoxLayout(signedOut);
    m_signedOutColumn->setSpacing(14);
    auto* invite =
        plainLabel(QStringLiteral("Sign in to start using nuvolet"), signedOut, 13, true);
    invite->setAlignment(Qt::AlignHCenter);
    // Must remain the first item of the column: showSignedOut() inserts the form at index 1,
    // directly below it.
    m_signedOutColumn->addWidget(invite);
    m_signedOutQuit = new QPushButton(QStringLiteral("Quit"), signedOut);
    m_signedOutQuit->setObjectName(QStringLiteral("popover-signed-out-quit"));
    connect(m_signedOutQuit, &QPushButton::clicked, this, [this] { quit(); });
    m_signedOutColumn->addWidget(m_signedOutQuit);
    // The same page for a sign-in from local mode, which goes back instead of quitting.
    m_localSignInBack = new QPushButton(QStringLiteral("Back"), signedOut);
    m_localSignInBack->setObjectName(QStringLiteral("popover-local-sign-in-back"));
    connect(m_localSignInBack, &QPushButton::clicked, this, [this] {
        // Cleared before the refresh, which would otherwise return early and stay on this page.
        m_isShowingLocalModeSignIn = false;
        refreshContent();
    });
    m_signedOutColumn->addWidget(m_localSignInBack);
    m_signedOutColumn->addStretch();
    signedOutScroll->setWidget(signedOut);
    m_pages->insertWidget(signedOutPage, signedOutScroll);

    // Footer.
    root->addWidget(divider(this));
    auto* check = new QPushButton(symbolImage(QStringLiteral("lock.shield"), text, 14),
                                  QStringLiteral("Check permissions…"), this);
    check->setObjectName(QStringLiteral("popover-check-permissions"));
    check->setFlat(true);
    connect(check, &QPushButton::clicked, this, [this] { requestPermissionsSettings(m_appState); });
    root->addWidget(check);
    root->addSpacing(4);

    // The braces deduce a single type, so a signal can join this list only if its signature
    // matches these two. Others get their own connect() below.
    for (auto signal :
         {&AppState::hasMicrophonePermissionChanged, &AppState::hasAccessibilityPermissionChanged})
        connect(&m_appState, signal, this, &PopoverView::refreshContent);
    connect(&m_appState, &AppState::authStateChanged, this, [this](const AuthState& state) {
        // A successful sign-in ends the visit from local mode. This comes before the refresh, or
        // the signed-out page would stay up although the user is signed in.
        if (state.isAuthenticated())
            m_isShowingLocalModeSignIn = false;
        refreshContent();
    });
    connect(&m_appState, &AppState::recordingStateChanged, this, &PopoverView::refreshContent);
    // A recording started or stopped here delivers into the app that was in front.
    connect(&m_appState, &AppState::recordingStateChanged, this,
            [this](const RecordingState& state) {
                // The flag is set by startOrStop(). A start from here leaves it set while the
                // state is recording; the next other state, such as processing, passes this test
                // and gives the focus back. Recordings begun and ended elsewhere leave it false
                // and the focus alone.
                if (!m_returnFocusOnStop || state.isRecording())
                    return;
                // Cleared before the callback, so that a further state change during the call does
                // not run it a second time.
                m_returnFocusOnStop = false;
                if (returnFocus)
                    returnFocus();
            });
    connect(&m_appState, &AppState::usageDataChanged, this, &PopoverView::refreshContent);
    connect(&m_appState, &AppState::errorMessageChanged, this, &PopoverView::refreshContent);
    connect(&m_appState, &AppState::settingsRevisionChanged, this, &PopoverView::refreshContent);
    connect(&m_appState, &AppState::permissionAlertsChanged, this, &PopoverView::rebuildBanner);
    // Both run once by hand, because the signals connected above report later changes only.
    rebuildBanner();
    refreshContent();
}

void PopoverView::rebuildBanner() {
    const QList<PermissionKind>& alerts = m_appState.permissionAlerts();
    // An empty list means there is nothing to report. The text is still set below, but in a hidden
    // frame.
    m_banner->setVisible(!alerts.isEmpty());
    const BuildEnvironment& build = m_appState.buildEnvironment();
    // A store build and a sandboxed one count as the same case for the wording, so either flag is
    // enough.
    m_bannerText->setText(
        PermissionLossTracker::lossMessage(alerts, build.isCompiledForAppStore || build.isSandboxed,
                                           m_appState.preferencesManager().usesKeyCombination()));
}

// Puts the focus where typing is most likely to start: the first line edit of the current page,
// else its first control. On the signed-out page that is a field of the form when it has one. The
// header and footer are not considered, and a page with no controls leaves the focus unchanged.
void PopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const QList<QWidget*> controls = focusableAsShown(*m_pages->currentWidget());
    const auto field = std::find_if(controls.begin(), controls.end(), [](QWidget* widget) {
        return qobject_cast<QLineEdit*>(widget) != nullptr;
    });
    if (field != controls.end())
        (*field)->setFocus(Qt::OtherFocusReason);
    else if (!controls.isEmpty())
        controls.first()->setFocus(Qt::OtherFocusReason);
}

// Qt calls this for Tab (next is true) and Shift+Tab (next is false). The whole popover is passed
// on, header and footer included, unlike in showEvent().
bool PopoverView::focusNextPrevChild(bool next) {
    return moveFocusAsShown(*this, next);
}

// Decides in a fixed order: a sign-in visit from local mode first, then the account state unless
// the mode is local, then the content of the signed-in page. The early returns leave that page's
// widgets as they were; it is out of sight then, and the refresh that brings it back goes on to
// update them.
void PopoverView::refreshContent() {
    PreferencesManager& preferences = m_appState.preferencesManager();
    const bool local = preferences.processingMode() == ProcessingMode::local;
    const AuthState auth = m_appState.authState();
    if (m_isShowingLocalModeSignIn) {
        showSignedOut();
        return;
    }
    // Local mode needs no account, so an authentication error or a pending sign-in does not keep
    // the user from the main page. With the error state, for example, cloud mode shows errorPage
    // and local mode shows signedInPage.
    if (!local) {
        switch (auth.kind()) {
        case AuthState::Kind::authenticated:
            m_pages->setCurrentIndex(signedInPage);
            break;
        case AuthState::Kind::error:
            m_authErrorText->setText(auth.message());
            m_pages->setCurrentIndex(errorPage);
            return;
        case AuthState::Kind::loading:
            m_pages->setCurrentIndex(loadingPage);
            return;
        case AuthState::Kind::unauthenticated:
            showSignedOut();
            return;
        }
    } else {
        m_pages->setCurrentIndex(signedInPage);
    }

    const RecordingState recording = m_appState.recordingState();
    m_recordingIndicator->setState(recording);
    switch (recording.kind()) {
    case RecordingState::Kind::idle: {
        // Read at each refresh, so a shortcut changed in the settings shows up in the hint when
        // settingsRevisionChanged arrives.
        const ShortcutTrigger pushToTalk = preferences.trigger(ShortcutAction::pushToTalk);
        const ShortcutTrigger toggle = preferences.trigger(ShortcutAction::toggle);
        m_statusTitle->setText(QStringLiteral("Ready"));
        m_statusLine->setText(PreferencesManager::idleHint(
            PreferencesManager::triggerDisplayName(pushToTalk, ShortcutAction::pushToTalk),
            PreferencesManager::triggerDisplayName(toggle, ShortcutAction::toggle),
            toggle.isKey()));
        break;
    }
    case RecordingState::Kind::recording:
        m_statusTitle->setText(QStringLiteral("Recording"));
        m_statusLine->setText(QStringLiteral("Listening to your voice..."));
        break;
    case RecordingState::Kind::processing:
        m_statusTitle->setText(QStringLiteral("Processing"));
        m_statusLine->setText(QStringLiteral("Transcribing audio..."));
        break;
    case RecordingState::Kind::error:
        m_statusTitle->setText(QStringLiteral("Error"));
        m_statusLine->setText(QStringLiteral("Recording failed"));
        break;
    }

    m_localNote->setVisible(local);
    const auto& usage = m_appState.usageData();
    // Usage may still be known from before a switch to local mode; it is hidden there all the
    // same. The numbers are set only when there are any, since reading an empty optional is not
    // allowed.
    m_usage->setVisible(!local && usage.has_value());
    if (usage)
        m_usage->setMinutes(double(usage->minutesUsedToday), double(usage->limitMinutes));
    const auto& error = m_appState.errorMessage();
    // The line disappears together with its symbol when there is no message; the empty string also
    // keeps an old message from lingering in the label.
    m_errorLine->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));

    const bool microphone = m_appState.hasMicrophonePermission();
    const bool accessibility = m_appState.hasAccessibilityPermission();
    // One missing permission is enough to show the card. A missing microphone makes the heading
    // "Permission needed"; if just Accessibility is missing it reads "Optional permission".
    m_permissionCard->setVisible(!microphone || !accessibility);
    m_cardHeading->setText(microphone ? QStringLiteral("Optional permission")
                                      : QStringLiteral("Permission needed"));
    const QString accessibilityDetail = accessibilityText(preferences.usesKeyCombination());
    const PermissionFixes fixes = m_appState.permissionFixes();
    // While the authorization is undetermined the user can still be asked, so the text invites
    // that. In any other state asking again is not offered and the text points to the device
    // instead.
    const QString microphoneDetail =
        m_appState.permissionManager().microphoneAuthorization() ==
                MicrophoneAuthorization::notDetermined
            ? QStringLiteral("Allow the microphone to record.")
            : QStringLiteral("No microphone found: connect a microphone or turn it on.");
    // Four cases. With both missing, the microphone's sentence comes first, then a space and the
    // Accessibility text. The "granted" text goes into a card that has just been hidden.
    if (microphone && !accessibility)
        m_cardDetail->setText(accessibilityDetail);
    else if (microphone)
        m_cardDetail->setText(QStringLiteral("All permissions are granted."));
    else if (accessibility)
        m_cardDetail->setText(microphoneDetail);
    else
        m_cardDetail->setText(microphoneDetail + u' ' + accessibilityDetail);
    // Only buttons that can do something: asking, the sound settings, the switch.
    m_cardMicrophone->setText(m_appState.permissionManager().microphoneAuthorization() ==
                                      MicrophoneAuthorization::notDetermined
                                  ? QStringLiteral("Microphone")
                                  : QStringLiteral("Sound Settings"));
    // With the microphone missing: undetermined shows "Microphone"; otherwise "Sound Settings"
    // appears, provided fixes.soundSettings says there are such settings to open. If not, the
    // button goes away.
    m_cardMicrophone->setVisible(!microphone &&
                                 (m_appState.permissionManager().microphoneAuthorization() ==
                                      MicrophoneAuthorization::notDetermined ||
                                  fixes.soundSettings));
    m_cardAccessibility->setVisible(!accessibility && fixes.canTurnOnAccessibility);

    const QColor text = palette().color(QPalette::ButtonText);
    if (recording.isRecording()) {
        m_recordButton->setIcon(symbolImage(QStringLiteral("mic.fill"), QColor(255, 59, 48), 16));
        m_recordButton->setText(QStringLiteral("Stop Recording"));
    } else {
        m_recordButton->setIcon(symbolImage(QStringLiteral("mic.fill"), text, 16));
        m_recordButton->setText(QStringLiteral("Start Recording"));
    }
    // Recording needs the microphone, and no click is taken while the last recording is being
    // transcribed.
    m_recordButton->setEnabled(!recording.isProcessing() && microphone);
    // Exactly one of Sign Out and Sign In is visible. Cloud mode gives Sign Out; local mode gives
    // Sign Out with an account and Sign In without one.
    m_signOutButton->setVisible(!local || auth.isAuthenticated());
    m_signOutButton->setEnabled(!m_isSigningOut);
    m_localSignInButton->setVisible(local && !auth.isAuthenticated());
    // Once the shown and hidden parts have been laid out.
    QMetaObject::invokeMethod(this, &PopoverView::fitContent, Qt::QueuedConnection);
}

// refreshContent() comes here on every change while signed out, so a form already on display has
// to be kept; a new one would wipe what the user has typed.
void PopoverView::showSignedOut() {
    // Each visit gets a sign-in form with fresh view state; the previous one may still be
    // running its own handler, so it goes at the next turn.
    if (m_pages->currentIndex() != signedOutPage || !m_loginView) {
        if (m_loginView) {
            // Hidden at once, because deleteLater() leaves it in the column until control returns
            // to the event loop and two forms would show until then.
            m_loginView->hide();
            m_loginView->deleteLater();
        }
        // The column's parent widget is the scrolled page, which owns the form from here on.
        m_loginView = new LoginView(m_appState, LoginView::Style::embedded, true, signInEnvironment,
                                    m_signedOutColumn->parentWidget());
        m_signedOutColumn->insertWidget(1, m_loginView);
        m_loginView->show();
    }
    m_signedOutQuit->setVisible(!m_isShowingLocalModeSignIn);
    m_localSignInBack->setVisible(m_isShowingLocalModeSignIn);
    // Switched last: the test at the top needs the previous index to tell a new visit from a
    // refresh of the page already shown.
    m_pages->setCurrentIndex(signedOutPage);
}

// A resizable scroll area fits its widget to the viewport as far as the minimum size allows.
// Raising the minimum height to what the wrapped texts need makes the content scroll instead of
// being squeezed.
void PopoverView::fitContent() {
    // Wrapped texts need their full height for the scroll area's width.
    m_content->layout()->activate();
    // The viewport's width and not the scroll area's, because a vertical scroll bar can take part
    // of it. Too large a width would count too few text lines and give too small a height.
    const int width = m_scroll->viewport()->width();
    if (m_content->layout()->hasHeightForWidth())
        m_content->setMinimumHeight(m_content->layout()->heightForWidth(width));
}

void PopoverView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width wraps the texts differently, so the height found for the old one no longer
    // holds.
    fitContent();
}

// Queued, so the click handler returns before any recording work begins. A state that is neither
// idle nor recording by then makes the turn do nothing.
void PopoverView::startOrStop() {
    // Decided by the state when the turn runs, not at the click.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const RecordingState state = m_appState.recordingState();
            if (state.isIdle()) {
                // Set from the result, so a start that fails does not leave a focus return
                // pending.
                m_returnFocusOnStop = m_appState.recordingController().startRecording(true);
            } else if (state.isRecording()) {
                // Set before the call: if stopRecording() changes the state while it runs, the
                // handler in the constructor must already find the flag, or the focus would not go
                // back.
                m_returnFocusOnStop = true;
                m_appState.recordingController().stopRecording();
            }
        },
        Qt::QueuedConnection);
}

void PopoverView::signOut() {
    // Kept as a flag besides disabling the button, because a refresh during the sign-out sets the
    // button's state anew from it and would otherwise enable it again.
    m_isSigningOut = true;
    m_signOutButton->setEnabled(false);
    // Two pointers with separate lifetimes: the sign-out works on AppState and needs no view, so
    // it can finish after the popover is gone. Both are parameters, to live in the coroutine's
    // frame.
    [](QPointer<PopoverView> self, QPointer<AppState> state) -> QCoro::Task<> {
        co_await AppState::signOutFromViews(state);
        if (self) {
            // Reset before the refresh, which reads it to enable the button again for the next
            // sign-in.
            self->m_isSigningOut = false;
            self->refreshContent();
        }
    }(this, &m_appState);
}

} // namespace voxlet
