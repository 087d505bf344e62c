#include "account/AccountSettingsView.h"

#include "account/LoginView.h"
#include "backend/UsageMeterView.h"
#include "menubar/SymbolImage.h"
#include "platform/LocalizedError.h"
#include "platform/async/StartTask.h"
#include "platform/workspace/Workspace.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace voxlet {

const QString AccountSettingsView::appleConfirmationStatus = QStringLiteral(
    "Apple will ask you to confirm, so nuvolet can also revoke its Sign in with Apple access.");
const QString AccountSettingsView::accountDeletedText = QStringLiteral("Your account was deleted.");

namespace {

const QColor red(255, 59, 48);
const QColor green(52, 199, 89);

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Addresses, names and server messages: never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont scaledFont(const QFont& base, double factor, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(int(font.pixelSize() * factor));
    font.setWeight(weight);
    return font;
}

void setForeground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QWidget* spinner(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 8);
    return bar;
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    const QIcon icon = symbolImage(symbol, color, size);
    if (!icon.isNull())
        label->setPixmap(icon.pixmap(size, size));
    return label;
}

// The sign-in of the signed-out content, until the shared sign-in view takes its place.
QWidget* makeEmbeddedLoginView(AppState& appState, QWidget* parent) {
    auto* view = new LoginView(appState, LoginView::Style::embedded, false, {}, parent);
    view->setObjectName(QStringLiteral("embedded-login-view"));
    view->setMaximumWidth(300);
    return view;
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return platform::localizedDescriptionOf(e);
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace

AccountSettingsView::AccountSettingsView(AppState& appState, Environment environment,
                                         QWidget* parent)
    : SettingsPaneWidget(appState, parent), m_environment(std::move(environment)),
      m_links(m_environment.legalLinks ? *m_environment.legalLinks : LegalLinks::main()) {
    if (!m_environment.openURL)
        m_environment.openURL = [](const QUrl& url) {
            return platform::Workspace::live()->open(url);
        };
    if (!m_environment.quit)
        m_environment.quit = [] { QApplication::quit(); };
    build();
    connect(&appState, &AppState::authStateChanged, this, [this] { render(); });
    connect(&appState, &AppState::usageDataChanged, this, [this] { render(); });
    render();
}

AccountSettingsView::~AccountSettingsView() = default;

// Layout -------------------------------------------------------------------------------------

void AccountSettingsView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);

    buildSignedIn(*m_form);

    m_loadingSection = m_form->addSection();
    m_loadingSection->setObjectName(QStringLiteral("loading-section"));
    auto* loadingRow = new QHBoxLayout;
    loadingRow->addStretch();
    loadingRow->addWidget(spinner(m_loadingSection));
    auto* loadingText = plainLabel(QStringLiteral("Loading account..."), m_loadingSection);
    loadingText->setForegroundRole(QPalette::PlaceholderText);
    loadingRow->addWidget(loadingText);
    loadingRow->addStretch();
    SettingsForm::rows(m_loadingSection)->addLayout(loadingRow);

    buildSignedOut(*m_form);
    buildLegal(*m_form);
}

void AccountSettingsView::buildSignedIn(SettingsForm& form) {
    m_accountSection = form.addSection(QStringLiteral("Account"));
    m_accountSection->setObjectName(QStringLiteral("account-section"));
    auto* grid = new QGridLayout;
    grid->addWidget(plainLabel(QStringLiteral("Email"), m_accountSection), 0, 0);
    m_email = plainLabel(QString(), m_accountSection);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_email, 0, 1, Qt::AlignRight);
    m_nameTitle = plainLabel(QStringLiteral("Name"), m_accountSection);
    grid->addWidget(m_nameTitle, 1, 0);
    m_name = plainLabel(QString(), m_accountSection);
    m_name->setObjectName(QStringLiteral("displayName"));
    grid->addWidget(m_name, 1, 1, Qt::AlignRight);
    SettingsForm::rows(m_accountSection)->addLayout(grid);

    m_usageSection = form.addSection(QStringLiteral("Usage"));
    m_usageSection->setObjectName(QStringLiteral("usage-section"));
    QVBoxLayout* usageRows = SettingsForm::rows(m_usageSection);
    m_usageMeter = new UsageMeterView(0, 0, m_usageSection);
    m_usageMeter->setObjectName(QStringLiteral("usage-meter"));
    usageRows->addWidget(m_usageMeter);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    auto column = [this, columns](const QString& title, const QString& name) {
        auto* stack = new QVBoxLayout;
        stack->addWidget(makeCaption(title, m_usageSection));
        auto* value = plainLabel(QString(), m_usageSection);
        value->setObjectName(name);
        value->setFont(scaledFont(value->font(), 1.5, QFont::Medium));
        stack->addWidget(value);
        columns->addLayout(stack);
        return value;
    };
    m_usedToday = column(QStringLiteral("Used Today"), QStringLiteral("minutesUsedToday"));
    m_remaining = column(QStringLiteral("Remaining"), QStringLiteral("minutesRemaining"));
    m_limit = column(QStringLiteral("Daily Limit"), QStringLiteral("limitMinutes"));
    columns->addStretch();
    usageRows->addLayout(columns);
    auto* refresh = new QPushButton(QStringLiteral("Refresh Usage"), m_usageSection);
    refresh->setObjectName(QStringLiteral("refresh-usage"));
    refresh->setFont(scaledFont(refresh->font(), 0.85));
    connect(refresh, &QPushButton::clicked, this, &AccountSettingsView::refreshUsage);
    usageRows->addWidget(refresh, 0, Qt::AlignLeft);

    m_appActionsSection = form.addSection(QStringLiteral("App Actions"));
    m_appActionsSection->setObjectName(QStringLiteral("app-actions-section"));
    QVBoxLayout* actionRows = SettingsForm::rows(m_appActionsSection);
    auto* reset = new QPushButton(QStringLiteral("Reset All Settings"), m_appActionsSection);
    reset->setObjectName(QStringLiteral("reset-all-settings"));
    setForeground(reset, red);
    connect(reset, &QPushButton::clicked, this, &AccountSettingsView::confirmReset);
    actionRows->addWidget(reset, 0, Qt::AlignLeft);
    actionRows->addWidget(makeCaption(QStringLiteral("This will reset all preferences to their "
                                                     "default values. Your account and usage "
                                                     "data are not affected."),
                                      m_appActionsSection));
    m_resetResult = makeCaption(QString(), m_appActionsSection);
    m_resetResult->setObjectName(QStringLiteral("resetResultMessage"));
    actionRows->addWidget(m_resetResult);
    auto* signOut = new QPushButton(QStringLiteral("Sign Out"), m_appActionsSection);
    signOut->setObjectName(QStringLiteral("sign-out"));
    setForeground(signOut, red);
    connect(signOut, &QPushButton::clicked, this, &AccountSettingsView::signOut);
    actionRows->addWidget(signOut, 0, Qt::AlignLeft);
    auto* quit = new QPushButton(QStringLiteral("Quit nuvolet"), m_appActionsSection);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setForegroundRole(QPalette::PlaceholderText);
    connect(quit, &QPushButton::clicked, this, [this] { m_environment.quit(); });
    actionRows->addWidget(quit, 0, Qt::AlignLeft);

    m_deleteSection = form.addSection(QStringLiteral("Delete Account"));
    m_deleteSection->setObjectName(QStringLiteral("delete-account-section"));
    QVBoxLayout* deleteRows = SettingsForm::rows(m_deleteSection);
    m_deleteButton = new QPushButton(m_deleteSection);
    m_deleteButton->setObjectName(QStringLiteral("delete-account"));
    setForeground(m_deleteButton, red);
    m_deleteButton->setMinimumWidth(190);
    auto* buttonRow = new QHBoxLayout(m_deleteButton);
    buttonRow->setContentsMargins(8, 0, 8, 0);
    buttonRow->setSpacing(8);
    buttonRow->addStretch();
    m_deletingSpinner = spinner(m_deleteButton);
    buttonRow->addWidget(m_deletingSpinner);
    m_deletingLabel = plainLabel(QStringLiteral("Deleting Account…"), m_deleteButton);
    m_deletingLabel->setObjectName(QStringLiteral("deleting-account"));
    setForeground(m_deletingLabel, red);
    buttonRow->addWidget(m_deletingLabel);
    buttonRow->addStretch();
    connect(m_deleteButton, &QPushButton::clicked, this, &AccountSettingsView::confirmDeletion);
    deleteRows->addWidget(m_deleteButton, 0, Qt::AlignLeft);
    deleteRows->addWidget(
        makeCaption(QStringLiteral("Permanently deletes your nuvolet account and its usage "
                                   "history."),
                    m_deleteSection));
    m_deleteStatus = makeCaption(QString(), m_deleteSection);
    m_deleteStatus->setObjectName(QStringLiteral("deleteAccountStatus"));
    deleteRows->addWidget(m_deleteStatus);
    m_deleteError = makeCaption(QString(), m_deleteSection, CaptionTone::error);
    m_deleteError->setObjectName(QStringLiteral("deleteAccountError"));
    deleteRows->addWidget(m_deleteError);
}

void AccountSettingsView::buildSignedOut(SettingsForm& form) {
    m_noticeSection = form.addSection();
    m_noticeSection->setObjectName(QStringLiteral("notice-section"));
    auto* noticeRow = new QHBoxLayout;
    noticeRow->addWidget(
        symbolLabel(QStringLiteral("checkmark.circle.fill"), green, 16, m_noticeSection));
    m_notice = plainLabel(QString(), m_noticeSection);
    m_notice->setObjectName(QStringLiteral("accountDeletedNotice"));
    setForeground(m_notice, green);
    noticeRow->addWidget(m_notice, 1);
    SettingsForm::rows(m_noticeSection)->addLayout(noticeRow);

    m_signInSection = form.addSection();
    m_signInSection->setObjectName(QStringLiteral("sign-in-section"));
    QVBoxLayout* outer = SettingsForm::rows(m_signInSection);
    outer->setSpacing(16);
    outer->setContentsMargins(outer->contentsMargins().left(), 8, outer->contentsMargins().right(),
                              8);
    auto* prompt = new QVBoxLayout;
    prompt->setSpacing(8);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    prompt->addWidget(symbolLabel(QStringLiteral("person.crop.circle.badge.questionmark"),
                                  secondary, 32, m_signInSection),
                      0, Qt::AlignHCenter);
    auto* headline = plainLabel(QStringLiteral("Sign in to use nuvolet"), m_signInSection);
    headline->setFont(scaledFont(headline->font(), 1.0, QFont::DemiBold));
    prompt->addWidget(headline, 0, Qt::AlignHCenter);
    auto* quota = plainLabel(QString(), m_signInSection);
    quota->setObjectName(QStringLiteral("account-quota"));
    m_quota = quota;
    quota->setWordWrap(true);
    quota->setAlignment(Qt::AlignHCenter);
    quota->setForegroundRole(QPalette::PlaceholderText);
    quota->setFont(scaledFont(quota->font(), 0.92));
    prompt->addWidget(quota);
    m_loadFailure = makeCaption(QString(), m_signInSection, CaptionTone::warning);
    m_loadFailure->setObjectName(QStringLiteral("account-load-failure"));
    m_loadFailure->setAlignment(Qt::AlignHCenter);
    prompt->addWidget(m_loadFailure);
    outer->addLayout(prompt);
    QWidget* login = makeEmbeddedLoginView(appState(), m_signInSection);
    login->setMaximumWidth(300);
    outer->addWidget(login, 0, Qt::AlignHCenter);
}

void AccountSettingsView::buildLegal(SettingsForm& form) {
    // "&&": a lone ampersand would mark a shortcut letter.
    QGroupBox* legal = form.addSection(QStringLiteral("Support && Legal"));
    legal->setObjectName(QStringLiteral("support-legal-section"));
    QVBoxLayout* rows = SettingsForm::rows(legal);
    const QColor link = palette().color(QPalette::Link);
    auto add = [&](const QString& title, const QString& name, const std::optional<QUrl>& url) {
        if (!url)
            return;
        // The address may hold "&", which a button would take for a shortcut mark.
        auto* button = new QPushButton(QString(title).replace(u'&', QStringLiteral("&&")), legal);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 2px 0px; text-align: left; "
                           "color: %1; } QPushButton:hover { text-decoration: underline; }")
                .arg(link.name()));
        const QUrl destination = *url;
        connect(button, &QPushButton::clicked, this,
                [this, destination] { m_environment.openURL(destination); });
        rows->addWidget(button, 0, Qt::AlignLeft);
    };
    add(QStringLiteral("Privacy Policy"), QStringLiteral("privacy-policy"), m_links.privacyURL);
    add(QStringLiteral("Terms of Use"), QStringLiteral("terms-of-use"), m_links.termsURL);
    add(QStringLiteral("Support"), QStringLiteral("support"), m_links.supportURL);
    add(QStringLiteral("Email ") + m_links.supportEmail, QStringLiteral("support-email"),
        m_links.supportMailURL);
}

// State --------------------------------------------------------------------------------------

void AccountSettingsView::update(const std::function<void(ViewState&)>& change) {
    ViewState next = m_viewState;
    change(next);
    if (next == m_viewState)
        return;
    m_viewState = std::move(next);
    render();
}

QString AccountSettingsView::quotaText(const std::optional<UsageData>& usage) {
    // The limit the backend last reported to this pane; without one, no figure is made up.
    if (!usage)
        return QStringLiteral("Each account includes a daily allowance of transcription minutes.");
    const QString figure = QString::asprintf("%.0f", double(usage->limitMinutes));
    return QStringLiteral("Each account includes %1 %2 of transcription per day.")
        .arg(figure,
             figure == QLatin1String("1") ? QStringLiteral("minute") : QStringLiteral("minutes"));
}

void AccountSettingsView::render() {
    const AuthState auth = appState().authState();
    const bool signedIn = auth.isAuthenticated();
    const bool loading = auth.kind() == AuthState::Kind::loading;
    const bool signedOut = !signedIn && !loading;
    const std::optional<UsageData>& usage = appState().usageData();
    const ViewState& state = m_viewState;

    m_accountSection->setVisible(signedIn);
    m_usageSection->setVisible(signedIn && usage.has_value());
    m_appActionsSection->setVisible(signedIn);
    m_deleteSection->setVisible(signedIn);
    m_loadingSection->setVisible(loading);
    m_noticeSection->setVisible(signedOut && state.accountDeletedNotice.has_value());
    m_signInSection->setVisible(signedOut);
    m_quota->setText(quotaText(usage ? usage : m_shownUsage));

    if (const std::optional<User> user = auth.user()) {
        m_email->setText(user->email);
        const bool hasName = user->displayName && !user->displayName->trimmed().isEmpty();
        m_nameTitle->setVisible(hasName);
        m_name->setVisible(hasName);
        m_name->setText(hasName ? *user->displayName : QString());
    }
    // Only new figures move the meter: a running transition is not restarted.
    if (usage && usage != m_shownUsage) {
        m_shownUsage = usage;
        m_usageMeter->setMinutes(double(usage->minutesUsedToday), double(usage->limitMinutes));
        m_usedToday->setText(QString::asprintf("%.1f min", double(usage->minutesUsedToday)));
        m_remaining->setText(QString::asprintf("%.1f min", double(usage->minutesRemaining)));
        m_limit->setText(QString::asprintf("%.0f min", double(usage->limitMinutes)));
        setForeground(m_remaining,
                      usage->minutesRemaining > 0 ? palette().color(QPalette::WindowText) : red);
    }

    m_resetResult->setVisible(state.resetResultMessage.has_value());
    m_resetResult->setText(state.resetResultMessage.value_or(QString()));

    {
        const QSignalBlocker blocker(m_deleteButton);
        m_deleteButton->setEnabled(!state.isDeletingAccount);
        // While a deletion runs, a spinner and "Deleting Account…" take the button's face.
        m_deleteButton->setText(state.isDeletingAccount ? QString()
                                                        : QStringLiteral("Delete Account…"));
        m_deletingSpinner->setVisible(state.isDeletingAccount);
        m_deletingLabel->setVisible(state.isDeletingAccount);
    }
    m_deleteStatus->setVisible(state.deleteAccountStatus.has_value());
    m_deleteStatus->setText(state.deleteAccountStatus.value_or(QString()));
    m_deleteError->setVisible(state.deleteAccountError.has_value());
    m_deleteError->setText(state.deleteAccountError.value_or(QString()));

    m_notice->setText(state.accountDeletedNotice.value_or(QString()));
    m_loadFailure->setVisible(auth.kind() == AuthState::Kind::error);
    m_loadFailure->setText(QStringLiteral("Couldn't load your account: ") + auth.message());
}

// Actions ------------------------------------------------------------------------------------

void AccountSettingsView::paneAppeared() {
    m_ownResetRevision.reset();
    update([](ViewState& state) {
        state.resetResultMessage.reset();
        state.deleteAccountError.reset();
        state.accountDeletedNotice.reset();
    });
}

void AccountSettingsView::settingsRevisionDidChange() {
    // The change raised by this pane's own reset keeps the result it reports, however late
    // it is delivered.
    const bool ownReset = m_isResetting || m_ownResetRevision == appState().settingsRevision();
    if (!ownReset) {
        m_ownResetRevision.reset();
        update([](ViewState& state) { state.resetResultMessage.reset(); });
    }
    if (appState().authState().isAuthenticated())
        refreshUsage();
}

void AccountSettingsView::refreshUsage() {
    platform::startTask(appState().refreshUsage(), QStringLiteral("account usage refresh"));
}

void AccountSettingsView::confirmReset() {
    update([](ViewState& state) { state.showResetConfirmation = true; });
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Reset Settings"),
                                QStringLiteral("Are you sure you want to reset all settings to "
                                               "their defaults? This cannot be undone."),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("reset-confirmation"));
    box->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(QStringLiteral("Reset"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("reset-confirm"));
    // Return and Escape both keep the settings.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        const bool confirmed = box->clickedButton() == confirm;
        box->deleteLater();
        update([](ViewState& state) { state.showResetConfirmation = false; });
        if (confirmed)
            reset();
    });
    m_resetConfirmation = box;
    box->open();
}

void AccountSettingsView::reset() {
    m_isResetting = true;
    const std::optional<QString> failure = appState().resetAllSettings();
    m_isResetting = false;
    m_ownResetRevision = appState().settingsRevision();
    update([&failure](ViewState& state) {
        state.resetResultMessage = failure
                                       ? QStringLiteral("Settings reset completed, but ") + *failure
                                       : QStringLiteral("All settings were reset to defaults.");
    });
}

void AccountSettingsView::signOut() {
    platform::startTask(AppState::signOutFromViews(&appState()), QStringLiteral("sign-out"));
}

void AccountSettingsView::confirmDeletion() {
    update([](ViewState& state) {
        state.deleteAccountError.reset();
        state.showDeleteConfirmation = true;
    });
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete your nuvolet account?"),
                        QStringLiteral("This permanently deletes your account and its usage "
                                       "history. It can't be undone, and it also deletes the "
                                       "same account on Android and the web."),
                        QMessageBox::NoButton, m_deleteButton);
    box->setObjectName(QStringLiteral("delete-confirmation"));
    box->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("delete-confirm"));
    // Return and Escape both keep the account.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        const bool confirmed = box->clickedButton() == confirm;
        box->deleteLater();
        update([](ViewState& state) { state.showDeleteConfirmation = false; });
        if (confirmed)
            beginAccountDeletion(presentationAnchor());
    });
    m_deleteConfirmation = box;
    box->open();
}

QWidget* AccountSettingsView::presentationAnchor() {
    QWidget* window = QApplication::activeWindow();
    if (!window)
        return nullptr;
    if (qobject_cast<QDialog*>(window) && window->parentWidget())
        return window->parentWidget()->window();
    return window;
}

void AccountSettingsView::beginAccountDeletion(QWidget* anchor) {
    if (m_viewState.isDeletingAccount)
        return;
    update([](ViewState& state) {
        state.isDeletingAccount = true;
        state.deleteAccountError.reset();
    });
    platform::startTask(runDeletion(this, &appState(), anchor), QStringLiteral("account deletion"));
}

QCoro::Task<> AccountSettingsView::runDeletion(QPointer<AccountSettingsView> self,
                                               QPointer<AppState> state, QPointer<QWidget> anchor) {
    if (!state)
        co_return;
    std::exception_ptr failure;
    try {
        std::function<void()> beforeAppleConfirmation = [self] {
            if (self)
                self->update([](ViewState& s) { s.deleteAccountStatus = appleConfirmationStatus; });
        };
        co_await state->authManager().deleteAccount(anchor.data(),
                                                    std::move(beforeAppleConfirmation));
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const QString description = describe(failure);
        if (self)
            self->update([&description](ViewState& s) {
                s.deleteAccountError = description;
                s.deleteAccountStatus.reset();
                s.isDeletingAccount = false;
            });
        co_return;
    }

    // The state's steps run even when the pane has gone meanwhile.
    if (state) {
        state->usageCacheManager().forgetUsage();
        state->setUsageData(std::nullopt);
        state->setAuthState(AuthState::unauthenticated());
        state->stopTokenRefreshTimer();
        state->recordingController().realtimeStreamService().invalidatePreWarmedSession();
    }
    if (self)
        self->update([](ViewState& s) {
            s.accountDeletedNotice = accountDeletedText;
            s.deleteAccountStatus.reset();
            s.isDeletingAccount = false;
        });
}

} // namespace voxlet
