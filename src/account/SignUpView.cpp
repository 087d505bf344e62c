/*
 * Builds account creation as two pages of one stack, a form and a confirmation notice, and runs
 * the sign-up request as a coroutine. Edits go from the fields into the shared email binding and
 * the two password strings, and render() then sets the widgets from that state. submit() marks the
 * view as loading and starts createAccount(), which stores the outcome in the same state and ends
 * in setLoading(false). The request can outlive the view, so the coroutine is static and reaches
 * the view and the app state through guarded pointers.
 */
#include "account/SignUpView.h"

#include "account/AccountForm.h"
#include "account/ProgressButton.h"
#include "account/SignInCompletion.h"
#include "app/Text.h"
#include "auth/AuthError.h"
#include "platform/LocalizedError.h"
#include "platform/async/StartTask.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace voxlet {

namespace {

// An envelope with a badge, in the accent colour.
QPixmap envelopeBadge(const QColor& color, int size) {
    // The pixmap has twice the pixels at a device pixel ratio of 2, so it stays sharp on dense
    // screens while painting uses logical coordinates: size 32 gives 64 by 64 pixels drawn on a 32
    // by 32 area.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 32-unit grid and scaled by this factor. The badge, centred at (26,
    // 8) with radius 5, reaches x 31 and y 3, so it stays inside the grid.
    const double unit = size / 32.0;
    p.setPen(QPen(color, 2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2 * unit, 8 * unit, 24 * unit, 18 * unit), 3 * unit, 3 * unit);
    p.drawPolyline(QPolygonF({QPointF(3 * unit, 10 * unit), QPointF(14 * unit, 18 * unit),
                              QPointF(25 * unit, 10 * unit)}));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(26 * unit, 8 * unit), 5 * unit, 5 * unit);
    return pixmap;
}

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// Every widget that render() touches has to exist before the final call here, since render() uses
// the member pointers unchecked. `onShowSignIn` must hold a callable, because both ways back
// invoke it without a test.
SignUpView::SignUpView(AppState& appState, Binding<QString> email,
                       std::function<void()> onShowSignIn, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_email(std::move(email)),
      m_onShowSignIn(std::move(onShowSignIn)) {
    setObjectName(QStringLiteral("SignUpView"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages);

    // The form.
    auto* form = new QWidget(m_pages);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(headline(tr("Create your account"), form));
    m_errorLine = accountForm::errorLine(form);
    m_errorLine->setObjectName(QStringLiteral("errorMessage"));
    column->addWidget(m_errorLine);
    m_emailField = accountForm::emailField(tr("Email"), form);
    m_emailField->setObjectName(QStringLiteral("email"));
    column->addWidget(m_emailField);
    m_passwordField = accountForm::passwordField(tr("Password"), form);
    m_passwordField->setObjectName(QStringLiteral("password"));
    column->addWidget(m_passwordField);
    m_confirmField = accountForm::passwordField(tr("Confirm Password"), form);
    m_confirmField->setObjectName(QStringLiteral("confirmPassword"));
    column->addWidget(m_confirmField);
    m_validationLine = accountForm::secondaryLine(QString(), form);
    m_validationLine->setObjectName(QStringLiteral("validationMessage"));
    column->addWidget(m_validationLine);
    m_createButton = new ProgressButton(tr("Create Account"), form);
    m_createButton->setObjectName(QStringLiteral("create-account"));
    column->addWidget(m_createButton);
    column->addWidget(accountForm::footerRow(tr("Already have an account?"), tr("Sign In"),
                                             QStringLiteral("show-sign-in"), form, m_signInButton));
    // The form is added first and the notice second, which gives them the page indices 0 and 1
    // that render() selects by.
    m_pages->addWidget(form);

    // The notice.
    auto* notice = new QWidget(m_pages);
    notice->setObjectName(QStringLiteral("confirmation-notice"));
    auto* noticeColumn = new QVBoxLayout(notice);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    noticeColumn->setSpacing(10);
    auto* symbol = new QLabel(notice);
    symbol->setPixmap(envelopeBadge(palette().color(QPalette::Highlight), 32));
    symbol->setAlignment(Qt::AlignHCenter);
    noticeColumn->addWidget(symbol);
    noticeColumn->addWidget(headline(tr("Check your email"), notice));
    m_noticeText = new QLabel(notice);
    m_noticeText->setObjectName(QStringLiteral("confirmationSentTo"));
    // The notice sets the address in bold through markup, so this label needs rich text, and
    // render() has to escape the address it inserts.
    m_noticeText->setTextFormat(Qt::RichText);
    m_noticeText->setWordWrap(true);
    m_noticeText->setAlignment(Qt::AlignHCenter);
    m_noticeText->setForegroundRole(QPalette::PlaceholderText);
    noticeColumn->addWidget(m_noticeText);
    auto* back = new QPushButton(tr("Back to Sign In"), notice);
    back->setObjectName(QStringLiteral("back-to-sign-in"));
    back->setMinimumHeight(32);
    noticeColumn->addWidget(back);
    m_pages->addWidget(notice);

    // textEdited fires for the user's typing but not for setText(), so the writes render() makes
    // to the fields don't come back through these handlers.
    connect(m_emailField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_email.set(text);
        render();
    });
    connect(m_passwordField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_password = text;
        render();
    });
    connect(m_confirmField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_confirmPassword = text;
        render();
    });
    // Return reaches submit() even while the Create button is disabled, which is why submit()
    // checks completeness for itself.
    connect(m_confirmField, &QLineEdit::returnPressed, this, &SignUpView::submit);
    connect(m_createButton, &QPushButton::clicked, this, &SignUpView::submit);
    connect(m_signInButton, &QPushButton::clicked, this, [this] { m_onShowSignIn(); });
    connect(back, &QPushButton::clicked, this, [this] { m_onShowSignIn(); });
    render();
}

// For example, "abc" with "abd" reports the length, "abcdef" with "abcdeg" reports the mismatch,
// and an empty password with "x" to confirm it also reports a mismatch.
std::optional<QString> SignUpView::validationMessage(const QString& password,
                                                     const QString& confirmPassword) {
    if (!password.isEmpty() && text::characterCount(password) < minimumPasswordLength)
        return tr("Use at least %1 characters.").arg(minimumPasswordLength);
    if (!confirmPassword.isEmpty() && !text::canonicallyEqual(confirmPassword, password))
        return tr("Passwords don't match.");
    return std::nullopt;
}

// Stricter than having no validation message: "abcdef" with an empty confirmation raises no
// message, yet the form is incomplete because the two differ.
bool SignUpView::isFormComplete(const QString& email, const QString& password,
                                const QString& confirmPassword) {
    return !text::trimmedWhitespaceAndNewlines(email).isEmpty() &&
           text::characterCount(password) >= minimumPasswordLength &&
           text::canonicallyEqual(confirmPassword, password);
}

// Safe to call after any state change, as it derives all the widgets' changing properties afresh
// from the members and the email binding.
void SignUpView::render() {
    const QString email = m_email.get();
    for (auto [field, value] : {std::pair{m_emailField, &email},
                                {m_passwordField, &m_password},
                                {m_confirmField, &m_confirmPassword}}) {
        // Writing only on a difference matters while the user types: setText() moves the cursor to
        // the end, which would disturb an edit in the middle of the text. The email can differ
        // because the other form shares it.
        if (field->text() != *value) {
            const QSignalBlocker blocker(field);
            field->setText(*value);
        }
        field->setEnabled(!m_isLoading);
    }
    m_errorLine->setVisible(m_errorMessage.has_value());
    m_errorLine->setText(m_errorMessage.value_or(QString()));
    const std::optional<QString> validation = validationMessage(m_password, m_confirmPassword);
    m_validationLine->setVisible(validation.has_value());
    m_validationLine->setText(validation.value_or(QString()));
    m_createButton->setBusy(m_isLoading);
    m_createButton->setEnabled(!m_isLoading &&
                               isFormComplete(email, m_password, m_confirmPassword));
    m_signInButton->setEnabled(!m_isLoading);

    // A stored address is what selects the notice, so there is no separate page flag to keep in
    // step.
    m_pages->setCurrentIndex(m_confirmationSentTo ? 1 : 0);
    // Escaping makes characters such as & or an angle bracket in the address appear as typed
    // instead of being read as markup.
    m_noticeText->setText(
        m_confirmationSentTo
            ? tr("We sent a confirmation link to <b>%1</b>. Open it to activate your account, "
                 "then sign in here.")
                  .arg(m_confirmationSentTo->toHtmlEscaped())
            : QString());
}

void SignUpView::setLoading(bool loading) {
    m_isLoading = loading;
    render();
}

void SignUpView::submit() {
    // The loading test stops a second Return or click from starting another request while one is
    // running.
    if (m_isLoading || !isFormComplete(m_email.get(), m_password, m_confirmPassword))
        return;
    // Set directly instead of through setLoading(), so that the old error is cleared before the
    // single render() that follows.
    m_isLoading = true;
    m_errorMessage.reset();
    render();
    // The shared field keeps what was typed; the service gets the bare address.
    const QString email = text::trimmedWhitespaceAndNewlines(m_email.get());
    // The coroutine takes the address and password by value, so later changes to the fields or
    // members don't affect a request under way.
    platform::startTask(createAccount(this, &m_appState, email, m_password),
                        QStringLiteral("sign-up"));
}

// Every outcome ends in one of three states: signed in, notice shown, or error line set. The view
// and the app state are tested again after the await, since either may have been destroyed
// meanwhile.
QCoro::Task<> SignUpView::createAccount(QPointer<SignUpView> self, QPointer<AppState> state,
                                        QString email, QString password) {
    if (!state)
        co_return;
    std::optional<QString> failure;
    bool needsConfirmation = false;
    try {
        const User user = co_await state->authManager().signUp(email, password);
        // Depends on the app state alone, so the sign-in is completed even if the view has gone.
        // An exception thrown here is reported like a failed sign-up, as it is still inside the
        // try block.
        if (state)
            completeSignIn(*state, user);
    } catch (const AuthError& error) {
        // The need for confirmation arrives as an exception but isn't shown as an error; it leads
        // to the notice instead.
        if (error.kind() == AuthError::Kind::emailConfirmationRequired)
            needsConfirmation = true;
        else
            failure = error.localizedDescription();
    } catch (const std::exception& error) {
        failure = platform::localizedDescriptionOf(error);
    }
    if (!self)
        co_return;
    if (needsConfirmation) {
        // The passwords are no longer needed once the notice is up, and the render() below empties
        // their fields as well.
        self->m_password.clear();
        self->m_confirmPassword.clear();
        self->m_confirmationSentTo = email;
    } else {
        // After a successful sign-up `failure` is empty, so this also leaves the error line
        // hidden.
        self->m_errorMessage = failure;
    }
    // Comes last because it renders: the outcome stored above and the end of loading appear
    // together.
    self->setLoading(false);
}

} // namespace voxlet
