#pragma once

#include <QFont>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace voxlet {

class FloatingIndicatorState;

// The indicator's panel: a dark rounded bubble drawing the indicator state. A tool window on
// top of the others that never takes focus.
class FloatingIndicatorView final : public QWidget {
    Q_OBJECT

public:
    explicit FloatingIndicatorView(FloatingIndicatorState& state);
    ~FloatingIndicatorView() override;

    // System font, 13 points, medium weight.
    static QFont labelFont();
    QLabel* label() const { return m_label; }
    bool isPulsing() const;
    qreal rotationAngle() const { return m_rotation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    FloatingIndicatorState& m_state;
    QLabel* m_label;
    QVariantAnimation* m_pulse;
    QVariantAnimation* m_spin;
    qreal m_pulsePhase = 0;
    qreal m_rotation = 0;
};

} // namespace voxlet
