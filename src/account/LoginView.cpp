/*
 * Shows the e-mail and provider sign-in form and swaps it for the account-creation form on
 * request. The member variables hold the view's state and render() copies them into the widgets,
 * so handlers change the state first and call render() afterwards. The provider buttons share the
 * busy flag and the error text through bindings, which lets each way of signing in lock the other.
 * The e-mail sign-in runs as a detached coroutine that holds guarded pointers, since the view or
 * the application state may be gone when it resumes.
 */
#include "account/LoginView.h"

#include "account/AccountForm.h"
#include "account/ProgressButton.h"
#include "account/SignInCompletion.h"
#include "account/SignInProviderButtons.h"
#include "account/SignUpView.h"
#include "app/Text.h"
#include "platform/LocalizedError.h"
#include "platform/async/StartTask.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace voxlet {

namespace {

QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The brand glyph of the standalone header: the program's icon.
QLabel* voxMark(QWidget* parent, int height) {
    auto* mark = new QLabel(parent);
    mark->setObjectName(QStringLiteral("VoxMark"));
    mark->setAlignment(Qt::AlignHCenter);
    mark->setPixmap(QApplication::windowIcon().pixmap(height, height));
    // The fixed height keeps the header's layout unchanged even when the application has no icon
    // and the pixmap is null.
    mark->setFixedHeight(height);
    return mark;
}

} // namespace

LoginView::LoginView(AppState& appState, Style style, bool showsLegalLinks, Environment environment,
                     QWidget* parent)
    : QWidget(parent), m_appState(appState), m_style(style) {
    setObjectName(QStringLiteral("LoginView"));
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignHCenter);
    // Only this style creates m_subtitle; in the embedded one it stays null, so render() tests it
    // before use.
    if (style == Style::standalone) {
        outer->setContentsMargins(30, 30, 30, 30);
        outer->setSpacing(20);
        setFixedWidth(320);
        auto* header = new QVBoxLayout;
        header->setSpacing(8);
        header->addWidget(voxMark(this, 48));
        auto* title = new QLabel(QStringLiteral("nuvolet"), this);
        title->setAlignment(Qt::AlignHCenter);
        QFont titleFont = title->font();
        titleFont.setPixelSize(22);
        titleFont.setBold(true);
        title->setFont(titleFont);
        header->addWidget(title);
        m_subtitle = new QLabel(this);
        m_subtitle->setObjectName(QStringLiteral("subtitle"));
        m_subtitle->setAlignment(Qt::AlignHCenter);
        m_subtitle->setForegroundRole(QPalette::PlaceholderText);
        header->addWidget(m_subtitle);
        outer->addLayout(header);
    } else {
        outer->setContentsMargins(0, 0, 0, 0);
    }

    auto* stack = new QVBoxLayout;
    stack->setSpacing(14);
    // The slot for whichever form is current. The legal links go into the surrounding stack after
    // it, so they stay below both the sign-in and the sign-up form.
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_content);
    if (showsLegalLinks) {
        stack->addWidget(new LegalLinksView(environment.legalLinks.value_or(LegalLinks::main()),
                                            environment.openURL, this),
                         0, Qt::AlignHCenter);
    }
    outer->addLayout(stack);

    // The sign-in form.
    m_signInForm = new QWidget(this);
    auto* form = new QVBoxLayout(m_signInForm);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    m_errorLine = accountForm::errorLine(m_signInForm);
    m_errorLine->setObjectName(QStringLiteral("errorMessage"));
    form->addWidget(m_errorLine);
    // The block calls the first getter from its own constructor, which works because the flag
    // already has its initial value. The setters must not run that early: render() uses
    // m_providers and the fields created further down.
    m_providers = new SignInProviderButtons(appState,
                                            {[this] { return m_isSigningInWithProvider; },
                                             [this](bool value) {
                                                 m_isSigningInWithProvider = value;
                                                 render();
                                             }},
                                            {[this] { return m_errorMessage; },
                                             [this](std::optional<QString> value) {
                                                 m_errorMessage = std::move(value);
                                                 render();
                                             }},
                                            m_signInForm);
    form->addWidget(m_providers);
    auto* divider = new QHBoxLayout;
    divider->addWidget(rule(m_signInForm), 1);
    QLabel* orLabel = makeCaption(tr("or"), m_signInForm, CaptionTone::secondary);
    orLabel->setWordWrap(false);
    divider->addWidget(orLabel);
    divider->addWidget(rule(m_signInForm), 1);
    form->addLayout(divider);
    m_emailField = accountForm::emailField(tr("Email"), m_signInForm);
    m_emailField->setObjectName(QStringLiteral("email"));
    form->addWidget(m_emailField);
    m_passwordField = accountForm::passwordField(tr("Password"), m_signInForm);
    m_passwordField->setObjectName(QStringLiteral("password"));
    form->addWidget(m_passwordField);
    m_signInButton = new ProgressButton(tr("Sign In"), m_signInForm);
    m_signInButton->setObjectName(QStringLiteral("sign-in"));
    form->addWidget(m_signInButton);
    // The last argument receives the row's button, which the connection below and render() rely
    // on.
    form->addWidget(accountForm::footerRow(tr("Don't have an account?"), tr("Create one"),
                                           QStringLiteral("create-one"), m_signInForm,
                                           m_createOneButton));
    m_content->addWidget(m_signInForm);

    // textEdited reports only what the user types, not setText(), so the values render() writes
    // into the fields don't come back through these handlers.
    connect(m_emailField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_email = text;
        render();
    });
    connect(m_passwordField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_password = text;
        render();
    });
    connect(m_passwordField, &QLineEdit::returnPressed, this, &LoginView::submit);
    connect(m_signInButton, &QPushButton::clicked, this, &LoginView::submit);
    connect(m_createOneButton, &QPushButton::clicked, this, &LoginView::createAccount);
    render();
}

void LoginView::render() {
    const bool busy = m_isSigningInWithEmail || m_isSigningInWithProvider;
    if (m_subtitle)
        m_subtitle->setText(m_isCreatingAccount ? tr("Create your account")
                                                : tr("Sign in to your account"));
    m_signInForm->setVisible(!m_isCreatingAccount);
    m_errorLine->setVisible(m_errorMessage.has_value());
    m_errorLine->setText(m_errorMessage.value_or(QString()));
    // Only the e-mail sign-in disables the whole block. During a provider sign-in it has to stay
    // enabled, because its Cancel button would be disabled along with it; refresh() then disables
    // just the provider button.
    m_providers->setEnabled(!m_isSigningInWithEmail);
    m_providers->refresh();
    for (auto [field, value] :
         {std::pair{m_emailField, &m_email}, {m_passwordField, &m_password}}) {
        // Writing only on a difference matters while the user types: setText() moves the cursor to
        // the end and drops the selection and the undo history.
        if (field->text() != *value) {
            const QSignalBlocker blocker(field);
            field->setText(*value);
        }
        field->setEnabled(!busy);
    }
    m_signInButton->setBusy(m_isSigningInWithEmail);
    // The address is judged trimmed and the password as it is: an address of two spaces keeps the
    // button disabled, while a password of two spaces counts as filled in.
    m_signInButton->setEnabled(!busy && !m_password.isEmpty() &&
                               !text::trimmedWhitespaceAndNewlines(m_email).isEmpty());
    m_createOneButton->setEnabled(!busy);
}

// Return in the password field arrives here without passing through the button, so the button's
// conditions are checked again.
void LoginView::submit() {
    const QString email = text::trimmedWhitespaceAndNewlines(m_email);
    if (email.isEmpty() || m_password.isEmpty() || m_isSigningInWithProvider ||
        m_isSigningInWithEmail)
        return;
    // Raised before the task starts, so that a second Return or click meets the guard above
    // instead of sending another request.
    m_isSigningInWithEmail = true;
    m_errorMessage.reset();
    render();
    // The password goes as typed, spaces included.
    platform::startTask(signInTask(this, &m_appState, email, m_password),
                        QStringLiteral("e-mail sign-in"));
}

// Static, with all arguments by value: the coroutine can outlive both the view and the locals of
// submit(), so references or a plain this could dangle after the await.
QCoro::Task<> LoginView::signInTask(QPointer<LoginView> self, QPointer<AppState> state,
                                    QString email, QString password) {
    if (!state)
        co_return;
    std::optional<QString> failure;
    try {
        const User user = co_await state->authManager().signIn(email, password);
        if (self)
            self->m_password.clear();
        // Completion depends on the application state alone. If the view was closed during the
        // request, the user is still signed in.
        if (state)
            completeSignIn(*state, user);
    } catch (const std::exception& error) {
        failure = platform::localizedDescriptionOf(error);
    }
    // Checked anew, because the view may have gone during the await; from here on only its own
    // widgets and state are concerned.
    if (!self)
        co_return;
    if (failure)
        self->m_errorMessage = failure;
    // This has to precede the focus change below: render() enables the password field again once
    // the flag is down, and a disabled field does not accept focus.
    self->m_isSigningInWithEmail = false;
    self->render();
    // The password is what to retype after a refusal.
    if (failure && self->m_passwordField->isVisible()) {
        self->m_passwordField->setFocus(Qt::OtherFocusReason);
        self->m_passwordField->selectAll();
    }
}

void LoginView::createAccount() {
    m_errorMessage.reset();
    // The password is dropped, but the address is kept and lent to the sign-up form. That form's
    // setter only stores it, so an address changed there reaches the sign-in field with the
    // render() in showSignIn().
    m_password.clear();
    m_isCreatingAccount = true;
    // A fresh form each time, its state at its initial values.
    m_signUp = new SignUpView(
        m_appState,
        {[this] { return m_email; }, [this](QString value) { m_email = std::move(value); }},
        [this] { showSignIn(); }, this);
    m_content->addWidget(m_signUp);
    m_signUp->show();
    render();
}

void LoginView::showSignIn() {
    m_isCreatingAccount = false;
    if (m_signUp) {
        // Called from within the sign-up view's own handlers.
        m_signUp->hide();
        // The form lives on until control returns to the event loop. If createAccount() runs
        // before that, it can replace m_signUp freely, as the old form's deletion is already
        // scheduled.
        m_signUp->deleteLater();
    }
    render();
}

} // namespace voxlet
