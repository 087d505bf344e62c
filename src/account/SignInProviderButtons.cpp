/*
 * Runs the Google sign-in through the browser from a hand-painted button, and shows a waiting row
 * with Cancel meanwhile. The busy flag and the error text belong to the owner and are reached
 * through bindings, so the owner can redraw on each write. A click raises the flag and starts a
 * detached coroutine, which awaits the sign-in steps and gets back an optional message to show.
 * Both coroutines hold guarded pointers, because the widget may be gone before the browser
 * answers.
 */
#include "account/SignInProviderButtons.h"

#include "account/SignInCompletion.h"
#include "auth/AuthError.h"
#include "platform/LocalizedError.h"
#include "platform/async/StartTask.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace voxlet {

namespace {

constexpr int glyphSize = 16;
constexpr int labelSpacing = 8;

QIcon globeIcon(const QColor& color) {
    // 32 device pixels at a ratio of 2 are drawn in coordinates of 0 to 16, which keeps the glyph
    // sharp on high-density screens.
    QPixmap pixmap(glyphSize * 2, glyphSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.2));
    p.setBrush(Qt::NoBrush);
    // Runs from 1.5 to 14.5, so the pen's width stays inside the pixmap and the centre falls on 8.
    const QRectF circle(1.5, 1.5, glyphSize - 3, glyphSize - 3);
    p.drawEllipse(circle);
    p.drawEllipse(QRectF(circle.center().x() - 3, circle.top(), 6, circle.height()));
    p.drawLine(QPointF(circle.left(), circle.center().y()),
               QPointF(circle.right(), circle.center().y()));
    p.drawLine(QPointF(circle.center().x(), circle.top()),
               QPointF(circle.center().x(), circle.bottom()));
    return QIcon(pixmap);
}

QFont labelFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

void ProviderButtonStyle::paint(QAbstractButton& button, const QIcon& icon) {
    QPainter p(&button);
    p.setRenderHint(QPainter::Antialiasing);
    // Applies to everything painted after it, so fill, border, glyph and label fade together.
    p.setOpacity(opacity(button.isEnabled(), button.isDown()));
    const QPalette& palette = button.palette();

    // The half-pixel inset puts a border one unit wide on whole pixels and keeps it inside the
    // widget.
    const QRectF frame = QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    p.fillPath(shape, palette.color(QPalette::Button));
    QColor border = palette.color(QPalette::PlaceholderText);
    border.setAlphaF(0.5);
    // Keyboard focus shows as a highlighted border.
    p.setPen(button.hasFocus() ? QPen(palette.color(QPalette::Highlight), 2) : QPen(border, 1));
    p.drawPath(shape);

    // The label: centred, shrinking to 0.8 of its size before it elides.
    QFont font = labelFont(button);
    // What is left for the text after both margins, the glyph and the gap: a button 200 wide
    // leaves 200 - 16 - 16 - 8 = 160.
    const int room = button.width() - 2 * labelSpacing - glyphSize - labelSpacing;
    const int full = QFontMetrics(font).horizontalAdvance(button.text());
    // With 160 of room, a text 180 wide goes from 14 to 12 pixels. One 300 wide would need 7, but
    // stops at 11 and is elided below.
    if (full > room && room > 0)
        font.setPixelSize(qMax(int(font.pixelSize() * 0.8), font.pixelSize() * room / full));
    const QFontMetrics metrics(font);
    const QString text = metrics.elidedText(button.text(), Qt::ElideRight, qMax(room, 0));
    // Measured on the shortened text, so that glyph and label are centred as one group.
    const int width = glyphSize + labelSpacing + metrics.horizontalAdvance(text);
    const int left = (button.width() - width) / 2;
    icon.paint(&p, QRect(left, (button.height() - glyphSize) / 2, glyphSize, glyphSize));
    p.setFont(font);
    p.setPen(palette.color(QPalette::ButtonText));
    p.drawText(QRect(left + glyphSize + labelSpacing, 0, width - glyphSize - labelSpacing,
                     button.height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

GoogleSignInButton::GoogleSignInButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("sign-in-with-google"));
    setText(tr("Sign in with Google"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_globe = globeIcon(palette().color(QPalette::ButtonText));
}

// Four spacings leave some slack: a text 100 wide gives a hint of 156, where paint() finds 116 of
// room and keeps the full font size.
QSize GoogleSignInButton::sizeHint() const {
    const QFontMetrics metrics(labelFont(*this));
    return {glyphSize + labelSpacing + metrics.horizontalAdvance(text()) + 4 * labelSpacing, 32};
}

// At this width of 32 the room in paint() comes to -8, which is why it is clamped to zero there.
QSize GoogleSignInButton::minimumSizeHint() const {
    return {glyphSize + 2 * labelSpacing, 32};
}

double GoogleSignInButton::drawnOpacity() const {
    return ProviderButtonStyle::opacity(isEnabled(), isDown());
}

void GoogleSignInButton::paintEvent(QPaintEvent*) {
    ProviderButtonStyle::paint(*this, m_globe);
}

SignInProviderButtons::SignInProviderButtons(AppState& appState, Binding<bool> isSigningIn,
                                             Binding<std::optional<QString>> errorMessage,
                                             QWidget* parent)
    : QWidget(parent), m_appState(appState), m_isSigningIn(std::move(isSigningIn)),
      m_errorMessage(std::move(errorMessage)) {
    setObjectName(QStringLiteral("SignInProviderButtons"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_google = new GoogleSignInButton(this);
    connect(m_google, &QAbstractButton::clicked, this, &SignInProviderButtons::signInWithGoogle);
    column->addWidget(m_google);

    m_waiting = new QWidget(this);
    m_waiting->setObjectName(QStringLiteral("google-sign-in-waiting"));
    auto* waitingRow = new QHBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->addWidget(
        makeCaption(tr("Waiting for the browser…"), m_waiting, CaptionTone::secondary), 1);
    auto* cancel = new QPushButton(tr("Cancel"), m_waiting);
    cancel->setObjectName(QStringLiteral("cancel-google-sign-in"));
    // Cancel only tells the manager to stop. The row and the busy flag are put back by the
    // coroutine once its await ends.
    connect(cancel, &QPushButton::clicked, this,
            [this] { m_appState.authManager().cancelGoogleSignIn(); });
    waitingRow->addWidget(cancel);
    m_waiting->hide();
    column->addWidget(m_waiting);
    refresh();
}

void SignInProviderButtons::setWaitingForBrowser(bool waiting) {
    m_waitingForBrowser = waiting;
    m_waiting->setVisible(waiting);
}

void SignInProviderButtons::refresh() {
    // The owner may disable the whole block as well (its own sign-in runs).
    m_google->setEnabled(!m_isSigningIn.get());
}

void SignInProviderButtons::signInWithGoogle() {
    if (m_isSigningIn.get())
        return;
    // The flag goes up before the task starts, so a further click returns at the guard above.
    m_isSigningIn.set(true);
    m_errorMessage.set(std::nullopt);
    refresh();
    setWaitingForBrowser(true);
    platform::startTask(runGoogleSignIn(this, &m_appState), QStringLiteral("Google sign-in"));
}

QCoro::Task<> SignInProviderButtons::runGoogleSignIn(QPointer<SignInProviderButtons> self,
                                                     QPointer<AppState> state) {
    // Every outcome of the sign-in comes back as a value, so the cleanup below is written once for
    // success, failure and cancellation.
    std::optional<QString> message = co_await providerSignIn(self, state);
    if (!self)
        co_return;
    // Needed here too: a sign-in that fails or is cancelled before the code arrives never reaches
    // the earlier hiding of the row.
    self->setWaitingForBrowser(false);
    self->m_errorMessage.set(message);
    self->m_isSigningIn.set(false);
    self->refresh();
}

QCoro::Task<std::optional<QString>>
SignInProviderButtons::providerSignIn(QPointer<SignInProviderButtons> self,
                                      QPointer<AppState> state) {
    if (!state)
        co_return std::nullopt;
    // Guarded separately from the state, as it is used again after each await and may have been
    // destroyed in between.
    QPointer<AuthManager> auth = &state->authManager();
    std::optional<QString> failure;
    // Standard exceptions are turned into text here; if they escaped, the caller would skip its
    // cleanup and the busy flag would stay up.
    try {
        const QString code = co_await auth->performGoogleOAuth();
        // The browser's part is over once the code is there, so the row and its Cancel button go
        // before the session exchange begins.
        if (self)
            self->setWaitingForBrowser(false);
        if (!auth)
            co_return std::nullopt;
        AuthResponse response = co_await auth->exchangeCodeForSession(code);
        if (!auth)
            co_return std::nullopt;
        const User user = co_await auth->storeSession(std::move(response));
        // Needs only the state: the sign-in completes even if these buttons were destroyed in the
        // meantime.
        if (state)
            completeSignIn(*state, user);
    } catch (const AuthError& error) {
        // The user closed the sign-in page: nothing to report.
        if (error.kind() != AuthError::Kind::cancelled)
            failure = error.localizedDescription();
    } catch (const std::exception& error) {
        failure = platform::localizedDescriptionOf(error);
    }
    co_return failure;
}

} // namespace voxlet
