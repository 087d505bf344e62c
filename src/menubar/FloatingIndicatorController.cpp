/*
 * Shows the recording state in a small panel at the top of the primary screen. Each change first
 * writes size and content into the shared m_state, which the panel's view is built on, and then
 * calls show, which creates the panel on first need and places it by that size. Success and
 * messages also arm a single timer that ends in hide. A flag marks a message on display, so that a
 * return to idle does not cut it short.
 */
#include "menubar/FloatingIndicatorController.h"

#include "app/Log.h"
#include "menubar/FloatingIndicatorView.h"
#include "platform/Clock.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace voxlet {

namespace {
constexpr QSizeF compactSize{200, 44};
constexpr auto successTime = std::chrono::milliseconds(1500);
} // namespace

// A message is described by its style and length alone, which keeps its text out of the debug log.
QString FloatingIndicatorDisplayState::description() const {
    switch (kind) {
    case Kind::hidden:
        return QStringLiteral("hidden");
    case Kind::recording:
        return QStringLiteral("recording");
    case Kind::processing:
        return QStringLiteral("processing");
    case Kind::success:
        return QStringLiteral("success");
    case Kind::message:
        return QStringLiteral("message(%1, %2 chars)")
            .arg(style == FloatingIndicatorMessageStyle::warning ? QStringLiteral("warning")
                                                                 : QStringLiteral("info"))
            .arg(text.size());
    }
    return {};
}

void FloatingIndicatorState::setDisplayState(const FloatingIndicatorDisplayState& state) {
    m_displayState = state;
    emit displayStateChanged(m_displayState);
}

void FloatingIndicatorState::setSize(QSizeF size) {
    m_size = size;
    emit sizeChanged(size);
}

FloatingIndicatorController::FloatingIndicatorController(std::shared_ptr<platform::Clock> clock,
                                                         QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : platform::Clock::system()) {}

// Cancels a pending hide before any member is destroyed, since hide uses the state and the panel.
FloatingIndicatorController::~FloatingIndicatorController() {
    m_autoDismiss.reset();
}

QWidget* FloatingIndicatorController::panel() const {
    return m_panel.get();
}

void FloatingIndicatorController::makeIndicatorPanel() {
    if (m_panel)
        return;
    m_panel = std::make_unique<FloatingIndicatorView>(m_state);
}

QSizeF FloatingIndicatorController::messageSize(const QString& text) {
    const QFontMetricsF metrics(FloatingIndicatorView::labelFont());
    // The width is fixed so that the text wraps, and the huge height leaves the number of lines
    // unlimited.
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, messageTextWidth, 1e6),
                                                 Qt::TextWordWrap | Qt::AlignLeft, text);
    const qreal textWidth = std::min(std::ceil(measured.width()) + 4, messageTextWidth);
    const qreal textHeight = std::ceil(measured.height());
    // The additions are room around the text, and the floor equals the compact size. Text
    // measuring 100 by 16 needs 104 + 60 = 164 by 16 + 24 = 40 and so gets 200 by 44.
    return {std::ceil(std::max<qreal>(200, textWidth + 20 + 8 + 32)),
            std::ceil(std::max<qreal>(44, textHeight + 4 + 20))};
}

std::chrono::milliseconds FloatingIndicatorController::displayTime(const QString& text) {
    // Allows one second per 15 UTF-16 units, within 3 to 8 seconds: 30 units give 2 and are raised
    // to 3, 75 give 5, and 300 give 20 and are cut to 8.
    const double seconds = std::clamp(double(text.size()) / 15.0, 3.0, 8.0);
    return std::chrono::milliseconds(qint64(std::llround(seconds * 1000)));
}

void FloatingIndicatorController::update(const RecordingState& state) {
    const RecordingState old = m_previousState;
    // Stored before the switch because its branches return early; the idle case needs the old
    // value to tell finished processing from a recording that simply ended.
    m_previousState = state;
    switch (state.kind()) {
    case RecordingState::Kind::idle:
        // The message stays until its own timer hides it, so an error followed at once by idle can
        // still be read.
        if (m_isShowingMessage)
            return;
        m_autoDismiss.reset();
        if (old.isProcessing())
            showSuccess();
        else
            hide();
        return;
    case RecordingState::Kind::recording:
    case RecordingState::Kind::processing:
        m_autoDismiss.reset();
        // Without this, the next idle would take the early return above and leave the recording or
        // processing display on screen.
        m_isShowingMessage = false;
        m_state.setSize(compactSize);
        m_state.setDisplayState(FloatingIndicatorDisplayState::of(
            state.isRecording() ? FloatingIndicatorDisplayState::Kind::recording
                                : FloatingIndicatorDisplayState::Kind::processing));
        show();
        return;
    case RecordingState::Kind::error:
        showMessage(state.message(), FloatingIndicatorMessageStyle::warning);
        return;
    }
}

void FloatingIndicatorController::showMessage(const QString& text,
                                              FloatingIndicatorMessageStyle style) {
    m_autoDismiss.reset();
    m_isShowingMessage = true;
    m_state.setSize(messageSize(text));
    m_state.setDisplayState(FloatingIndicatorDisplayState::message(text, style));
    show();
    armAutoDismiss(displayTime(text));
}

// Does not set the message flag, so another idle update during the 1.5 seconds hides the panel at
// once.
void FloatingIndicatorController::showSuccess() {
    m_state.setSize(compactSize);
    m_state.setDisplayState(
        FloatingIndicatorDisplayState::of(FloatingIndicatorDisplayState::Kind::success));
    show();
    armAutoDismiss(successTime);
}

void FloatingIndicatorController::armAutoDismiss(std::chrono::milliseconds delay) {
    // Dropping the handle cancels it, so a replaced timer never hides a newer display.
    m_autoDismiss = m_clock->startTimer(delay, false, this, [this] { hide(); });
}

void FloatingIndicatorController::hide() {
    m_autoDismiss.reset();
    m_isShowingMessage = false;
    m_state.setSize(compactSize);
    m_state.setDisplayState(
        FloatingIndicatorDisplayState::of(FloatingIndicatorDisplayState::Kind::hidden));
    if (m_panel)
        m_panel->hide();
    logDebug(QStringLiteral("Floating indicator hidden"), Logger::ui());
}

void FloatingIndicatorController::show() {
    if (!m_panel)
        makeIndicatorPanel();
    // Placed before it is shown, so it does not appear at its previous place or size. Callers must
    // therefore set the size in m_state first.
    position();
    m_panel->show();
    m_panel->raise();
    logDebug(QStringLiteral("Floating indicator shown: ") + m_state.displayState().description(),
             Logger::ui());
}

void FloatingIndicatorController::position() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !m_panel)
        return;
    // The available area leaves out space reserved by the desktop, such as a menu bar. On one 1920
    // wide starting at 0, a 200 wide panel gets left edge (1920 - 200) / 2 = 860.
    const QRect visible = screen->availableGeometry();
    const QSize size = m_state.size().toSize();
    m_panel->setGeometry(visible.left() + (visible.width() - size.width()) / 2, visible.top() + 12,
                         size.width(), size.height());
}

} // namespace voxlet
