/*
 * Paints the dictation state as one of four glyphs. The constructor builds a page for each state
 * in a stacked layout, and showCurrentState() raises the page that matches m_state and resizes the
 * indicator to it. Raising or leaving the pulse page produces the show and hide events that start
 * and stop its animation, so no other code drives the halo. The symbol pages and the centre of the
 * pulse share drawRecordingSymbol(), which draws with vector shapes instead of icon files.
 */
#include "dictation/RecordingIndicator.h"

#include <QApplication>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace voxlet {

namespace {

// The size of the title-2 text style.
int title2Size(const QWidget& widget) { return qRound(QFontInfo(widget.font()).pixelSize() * 1.6); }

// A square page showing one symbol in one colour. Its size is computed once, at construction, from
// the font in effect then: a 13-pixel font gives 20.8, rounded to 21.
class SymbolView final : public QWidget {
public:
    SymbolView(QString symbol, QColor color, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_color(std::move(color)) {
        const int size = title2Size(*this);
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawRecordingSymbol(painter, m_symbol, QRectF(rect()), m_color);
    }

private:
    QString m_symbol;
    QColor m_color;
};

// The halo, the red dot and the white microphone; the halo pulses from its show event.
class PulseView final : public QWidget {
public:
    explicit PulseView(QWidget* parent) : QWidget(parent) {
        setFixedSize(32, 32);
        // The value runs from 0 to 1 in a second, then jumps back to 0 and repeats until stopped,
        // because the loop count is -1.
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(1.0);
        m_animation.setDuration(1000);
        m_animation.setEasingCurve(QEasingCurve::InOutQuad);
        m_animation.setLoopCount(-1);
        QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this,
                         [this] { update(); });
    }

    bool isPulsing() const { return m_pulsing; }
    // Zero whenever the pulse is stopped, whatever value the animation still holds, so the halo
    // figures then read as at rest.
    qreal progress() const {
        return m_pulsing ? m_animation.currentValue().toReal() : 0.0;
    }
    // Scale grows while opacity falls: progress 0.5 gives 1.15 and 0.3, progress 1 gives 1.3 and
    // 0, so the halo has vanished when it is widest.
    qreal haloScale() const { return 1.0 + 0.3 * progress(); }
    qreal haloOpacity() const { return 0.6 * (1.0 - progress()); }

protected:
    void showEvent(QShowEvent*) override {
        m_pulsing = true;
        // start() does nothing on a running animation, so stopping and rewinding first makes each
        // show begin a full cycle.
        m_animation.stop();
        m_animation.setCurrentTime(0);
        m_animation.start();
    }
    void hideEvent(QHideEvent*) override {
        m_pulsing = false;
        m_animation.stop();
        m_animation.setCurrentTime(0);
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        painter.setPen(Qt::NoPen);
        QColor halo(Qt::red);
        halo.setAlphaF(0.3);
        // The painter's opacity multiplies the brush's alpha: at rest the halo is drawn at 0.6 ×
        // 0.3 = 0.18.
        painter.setOpacity(haloOpacity());
        painter.setBrush(halo);
        const qreal radius = 16 * haloScale();
        painter.drawEllipse(centre, radius, radius);
        // Back to full opacity, or the dot and the microphone would fade along with the halo.
        painter.setOpacity(1.0);
        painter.setBrush(Qt::red);
        painter.drawEllipse(centre, 8, 8);
        drawRecordingSymbol(painter, QStringLiteral("mic.fill"),
                            QRectF(centre.x() - 4, centre.y() - 4, 8, 8), Qt::white);
    }

private:
    QVariantAnimation m_animation;
    bool m_pulsing = false;
};

} // namespace

// Coordinates are fractions of the rectangle, so the same shapes serve any size. An unknown name
// draws nothing, and the painter's state is restored on every path.
void drawRecordingSymbol(QPainter& painter, const QString& name, const QRectF& rect,
                         const QColor& color) {
    const qreal w = rect.width(), h = rect.height();
    const qreal x = rect.x(), y = rect.y();
    painter.save();
    if (name == QLatin1String("mic") || name == QLatin1String("mic.fill")) {
        const bool filled = name == QLatin1String("mic.fill");
        // Never thinner than one unit: the 8-wide microphone in the pulse would otherwise get a
        // stroke of 0.64.
        const qreal stroke = std::max<qreal>(1.0, w * 0.08);
        QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(filled ? QBrush(color) : Qt::NoBrush);
        const QRectF capsule(x + w * 0.34, y + h * 0.06, w * 0.32, h * 0.56);
        painter.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
        // Without clearing the brush, the filled variant would also fill the open cradle curve.
        painter.setBrush(Qt::NoBrush);
        QPainterPath cradle;
        cradle.moveTo(x + w * 0.2, y + h * 0.44);
        // The curve's lowest point is at 0.725 of the height (a quarter of 0.44 plus three
        // quarters of 0.82), just where the stand below begins.
        cradle.cubicTo(x + w * 0.2, y + h * 0.82, x + w * 0.8, y + h * 0.82, x + w * 0.8,
                       y + h * 0.44);
        painter.drawPath(cradle);
        painter.drawLine(QPointF(x + w / 2, y + h * 0.74), QPointF(x + w / 2, y + h * 0.94));
    } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
        QPainterPath triangle;
        triangle.moveTo(x + w / 2, y + h * 0.08);
        triangle.lineTo(x + w * 0.96, y + h * 0.9);
        triangle.lineTo(x + w * 0.04, y + h * 0.9);
        triangle.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(triangle);
        // The mark must contrast with the triangle: black on a light fill, white otherwise.
        const QColor mark = color.lightnessF() > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
        painter.setPen(QPen(mark, std::max<qreal>(1.0, w * 0.09), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x + w / 2, y + h * 0.36), QPointF(x + w / 2, y + h * 0.62));
        // The round cap turns this single point into a dot as wide as the pen.
        painter.drawPoint(QPointF(x + w / 2, y + h * 0.76));
    }
    painter.restore();
}

RecordingIndicator::RecordingIndicator(RecordingState state, QWidget* parent)
    : QWidget(parent), m_state(std::move(state)) {
    setObjectName(QStringLiteral("recordingIndicator"));
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    m_idle = new SymbolView(QStringLiteral("mic"), secondary, this);
    m_idle->setObjectName(QStringLiteral("recordingIndicatorIdle"));
    m_pulse = new PulseView(this);
    m_pulse->setObjectName(QStringLiteral("recordingIndicatorPulse"));
    auto* progress = new QProgressBar(this);
    // An equal minimum and maximum put the bar in its busy mode, with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(16, 16);
    m_progress = progress;
    m_progress->setObjectName(QStringLiteral("recordingIndicatorProgress"));
    m_error = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 204, 0),
                             this);
    m_error->setObjectName(QStringLiteral("recordingIndicatorError"));
    // Every page must be in the layout before showCurrentState(), which can only raise widgets the
    // layout holds.
    for (QWidget* child : {m_idle, m_pulse, m_progress, m_error})
        layout->addWidget(child);
    showCurrentState();
}

// An equal state returns early, so repeating it leaves a running pulse undisturbed. A new error
// message counts as a change but keeps the same glyph.
void RecordingIndicator::setState(const RecordingState& state) {
    if (state == m_state)
        return;
    m_state = state;
    showCurrentState();
}

bool RecordingIndicator::isPulsing() const {
    // The cast is sound because the constructor stores nothing but a PulseView in m_pulse; that
    // type is local to this source file, so the member is a plain QWidget pointer.
    return static_cast<const PulseView*>(m_pulse)->isPulsing();
}

qreal RecordingIndicator::haloScale() const {
    return static_cast<const PulseView*>(m_pulse)->haloScale();
}

qreal RecordingIndicator::haloOpacity() const {
    return static_cast<const PulseView*>(m_pulse)->haloOpacity();
}

QSize RecordingIndicator::sizeHint() const {
    QWidget* current = static_cast<QStackedLayout*>(layout())->currentWidget();
    return current ? current->size() : QWidget::sizeHint();
}

void RecordingIndicator::showCurrentState() {
    auto* stack = static_cast<QStackedLayout*>(layout());
    switch (m_state.kind()) {
    case RecordingState::Kind::idle:
        stack->setCurrentWidget(m_idle);
        break;
    case RecordingState::Kind::recording:
        stack->setCurrentWidget(m_pulse);
        break;
    case RecordingState::Kind::processing:
        stack->setCurrentWidget(m_progress);
        break;
    case RecordingState::Kind::error:
        stack->setCurrentWidget(m_error);
        break;
    }
    // Pages differ in size (32 for the pulse, 16 for the spinner), so the indicator takes on the
    // current one's and then tells the parent layout to ask again.
    setFixedSize(stack->currentWidget()->size());
    updateGeometry();
}

} // namespace voxlet
