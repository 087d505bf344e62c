/*
 * Draws the dictation bubble from a FloatingIndicatorState that it reads but does not change. A
 * new display state or size runs follow(), which sets the label, the geometry and two looping
 * animations. Each animation tick stores a phase or an angle and asks for a repaint, and
 * paintEvent() turns the stored values into the ring or the turning symbol. The text belongs to a
 * child QLabel, so the painting covers just the background and the symbol column. The state is
 * held by reference and must outlive the view.
 */
#include "menubar/FloatingIndicatorView.h"

#include "menubar/FloatingIndicatorController.h"
#include "menubar/SymbolImage.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace voxlet {

namespace {
constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 10;
constexpr int symbolColumn = 20;
constexpr int spacing = 8;

// Transparent means "no tint": paintEvent() tests the alpha and then leaves the plain dark bubble,
// as it does while processing.
QColor tintOf(const FloatingIndicatorDisplayState& state) {
    switch (state.kind) {
    case FloatingIndicatorDisplayState::Kind::recording:
        return QColor(255, 59, 48);
    case FloatingIndicatorDisplayState::Kind::success:
        return QColor(52, 199, 89);
    case FloatingIndicatorDisplayState::Kind::message:
        return state.style == FloatingIndicatorMessageStyle::warning ? QColor(255, 59, 48)
                                                                     : QColor(0, 122, 255);
    case FloatingIndicatorDisplayState::Kind::processing:
    case FloatingIndicatorDisplayState::Kind::hidden:
        return Qt::transparent;
    }
    return Qt::transparent;
}
} // namespace

FloatingIndicatorView::FloatingIndicatorView(FloatingIndicatorState& state)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_state(state), m_label(new QLabel(this)), m_pulse(new QVariantAnimation(this)),
      m_spin(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("floatingIndicator"));
    // The window flags refuse focus once the bubble is up; this attribute keeps show() itself from
    // activating it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Lets the corners outside the rounded shape show the desktop instead of a filled rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(200, 44);

    // Messages carry server text: shown verbatim, never as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(labelFont());
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(1000);
    m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
    // Loops until stopped. The jump from phase 1 back to 0 has no visible shrink, because the
    // ring's alpha has reached 0 by then.
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_pulsePhase = value.toReal();
        QWidget::update();
    });
    m_spin->setStartValue(0.0);
    // 360 degrees looks the same as 0, so with the default linear easing the loop has no visible
    // seam.
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1500);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_rotation = value.toReal();
        QWidget::update();
    });

    connect(&m_state, &FloatingIndicatorState::displayStateChanged, this,
            &FloatingIndicatorView::follow);
    connect(&m_state, &FloatingIndicatorState::sizeChanged, this, &FloatingIndicatorView::follow);
    // The signals report later changes only, so the state as it stands now is taken over here.
    follow();
}

FloatingIndicatorView::~FloatingIndicatorView() = default;

QFont FloatingIndicatorView::labelFont() {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

bool FloatingIndicatorView::isPulsing() const {
    return m_pulse->state() == QAbstractAnimation::Running;
}

void FloatingIndicatorView::follow() {
    const FloatingIndicatorDisplayState& state = m_state.displayState();
    using Kind = FloatingIndicatorDisplayState::Kind;
    QString text;
    switch (state.kind) {
    case Kind::recording:
        text = tr("Recording...");
        break;
    case Kind::processing:
        text = tr("Processing...");
        break;
    case Kind::success:
        text = tr("Done!");
        break;
    case Kind::message:
        text = state.text;
        break;
    case Kind::hidden:
        break;
    }
    m_label->setText(text);
    m_label->setVisible(state.kind != Kind::hidden);
    const QSize size = m_state.size().toSize();
    resize(size);
    // The text starts at 16 + 20 + 8 = 44. A bubble of 200 x 44 leaves it 200 - 44 - 16 = 140 wide
    // and 44 - 20 = 24 high.
    const int left = horizontalPadding + symbolColumn + spacing;
    m_label->setGeometry(left, verticalPadding, size.width() - left - horizontalPadding,
                         size.height() - 2 * verticalPadding);

    // A size change also ends up here, so a pulse already running is left to go on.
    if (state.kind == Kind::recording) {
        if (!isPulsing())
            m_pulse->start();
    } else {
        m_pulse->stop();
        m_pulsePhase = 0;
    }
    if (state.kind == Kind::processing) {
        if (m_spin->state() != QAbstractAnimation::Running)
            m_spin->start();
    } else {
        m_spin->stop();
        // Cleared so that rotationAngle() reads 0 outside processing and the next turn starts
        // upright.
        m_rotation = 0;
    }
    QWidget::update();
}

void FloatingIndicatorView::paintEvent(QPaintEvent*) {
    const FloatingIndicatorDisplayState& state = m_state.displayState();
    using Kind = FloatingIndicatorDisplayState::Kind;
    if (state.kind == Kind::hidden)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the outline is not cut off at the widget's edge.
    const QRectF bubble = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // At a height of 44 the bubble is 43 high and the radius 21.5, giving fully round ends; taller
    // messages stop at 22 and keep straight sides.
    const qreal radius = std::min<qreal>(22, bubble.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(bubble, radius, radius);
    p.fillPath(shape, QColor(0, 0, 0, 191));
    QColor tint = tintOf(state);
    if (tint.alpha() > 0) {
        tint.setAlphaF(0.25);
        p.fillPath(shape, tint);
    }
    p.setPen(QPen(QColor(255, 255, 255, 38), 0.5));
    p.drawPath(shape);

    const QPointF centre(horizontalPadding + symbolColumn / 2.0, height() / 2.0);
    switch (state.kind) {
    case Kind::recording: {
        // At phase 0.5 the scale is 1.2, so the ring has a radius of 12 and an alpha of 0.4 * 0.6
        // * 0.5 = 0.12.
        const qreal scale = 1.0 + 0.4 * m_pulsePhase;
        QColor ring(255, 59, 48);
        ring.setAlphaF(0.4 * 0.6 * (1 - m_pulsePhase)); // 40 % red at 60 % fading to 0
        p.setPen(Qt::NoPen);
        p.setBrush(ring);
        p.drawEllipse(centre, 10 * scale, 10 * scale);
        p.setBrush(QColor(255, 59, 48));
        p.drawEllipse(centre, 5, 5);
        break;
    }
    case Kind::processing: {
        p.save();
        // Moving the origin to the centre before rotating makes the symbol spin about its own
        // middle; hence the rectangle from -8 to 8.
        p.translate(centre);
        p.rotate(m_rotation);
        symbolImage(QStringLiteral("arrow.triangle.2.circlepath"), QColor(255, 255, 255, 230), 16)
            .paint(&p, QRect(-8, -8, 16, 16));
        p.restore();
        break;
    }
    case Kind::success:
        symbolImage(QStringLiteral("checkmark.circle.fill"), QColor(52, 199, 89), 16)
            .paint(&p, QRect(int(centre.x()) - 8, int(centre.y()) - 8, 16, 16));
        break;
    case Kind::message: {
        const bool warning = state.style == FloatingIndicatorMessageStyle::warning;
        symbolImage(warning ? QStringLiteral("exclamationmark.triangle.fill")
                            : QStringLiteral("doc.on.clipboard.fill"),
                    warning ? QColor(255, 204, 0) : QColor(Qt::white), 16)
            .paint(&p, QRect(int(centre.x()) - 8, int(centre.y()) - 8, 16, 16));
        break;
    }
    case Kind::hidden:
        break;
    }
}

} // namespace voxlet
