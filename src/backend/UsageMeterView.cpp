#include "backend/UsageMeterView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace voxlet {

namespace {

int wholePercent(double fraction) {
    return int(std::trunc(fraction * 100));
}

QString percentText(int percent) {
    return QString::number(percent) + QStringLiteral("%");
}

} // namespace

class UsageMeterView::Bar : public QWidget {
public:
    explicit Bar(UsageMeterView* meter) : QWidget(meter), m_meter(meter) {
        setObjectName(QStringLiteral("usageMeterBar"));
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor track = palette().color(QPalette::PlaceholderText);
        track.setAlphaF(0.2f);
        QPainterPath trackPath;
        trackPath.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(trackPath, track);
        const double width = double(rect().width()) * m_meter->fraction();
        if (width > 0) {
            QPainterPath fill;
            fill.addRoundedRect(QRectF(0, 0, width, rect().height()), 4, 4);
            painter.fillPath(fill, UsageMeterView::color(m_meter->fillColor()));
        }
    }

private:
    UsageMeterView* m_meter;
};

UsageMeterView::UsageMeterView(double minutesUsed, double minutesLimit, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("usageMeter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_usedLabel = new QLabel(this);
    m_usedLabel->setObjectName(QStringLiteral("usageMeterUsed"));
    m_percentLabel = new QLabel(this);
    m_percentLabel->setObjectName(QStringLiteral("usageMeterPercent"));
    for (QLabel* label : {m_usedLabel, m_percentLabel}) {
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
        label->setPalette(secondary);
    }
    row->addWidget(m_usedLabel);
    row->addStretch(1);
    row->addWidget(m_percentLabel);
    column->addLayout(row);
    m_bar = new Bar(this);
    column->addWidget(m_bar);

    m_percentTransition = new QVariantAnimation(this);
    m_percentTransition->setDuration(300);
    m_percentTransition->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_percentTransition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                m_shownPercent = int(std::lround(value.toDouble()));
                m_percentLabel->setText(percentText(m_shownPercent));
            });

    m_used = minutesUsed;
    m_limit = minutesLimit;
    m_shownPercent = wholePercent(fraction());
    m_usedLabel->setText(usedCaption());
    m_percentLabel->setText(percentCaption());
}

void UsageMeterView::setMinutes(double minutesUsed, double minutesLimit) {
    m_used = minutesUsed;
    m_limit = minutesLimit;
    m_usedLabel->setText(usedCaption());
    m_bar->update();
    const int target = wholePercent(fraction());
    m_percentTransition->stop();
    if (target == m_shownPercent) {
        m_percentLabel->setText(percentText(target));
        return;
    }
    m_percentTransition->setStartValue(double(m_shownPercent));
    m_percentTransition->setEndValue(double(target));
    m_percentTransition->start();
}

// Within [0, 1] whatever the figures: a negative, huge or undefined ratio never reaches the
// percentage's conversion to an integer.
double UsageMeterView::fraction(double minutesUsed, double minutesLimit) {
    if (!(minutesLimit > 0))
        return 0;
    const double ratio = minutesUsed / minutesLimit;
    if (std::isnan(ratio))
        return 0;
    return std::clamp(ratio, 0.0, 1.0);
}

UsageMeterView::FillColor UsageMeterView::fillColor(double minutesUsed, double minutesLimit) {
    if (minutesLimit <= 0)
        return FillColor::green;
    const double ratio = minutesUsed / minutesLimit;
    if (ratio > 1)
        return FillColor::red;
    if (ratio >= 0 && ratio < 0.6)
        return FillColor::green;
    if (ratio >= 0.6 && ratio < 0.8)
        return FillColor::yellow;
    if (ratio >= 0.8 && ratio < 1)
        return FillColor::orange;
    return FillColor::red;
}

QColor UsageMeterView::color(FillColor fill) {
    switch (fill) {
    case FillColor::green:
        return QColor(52, 199, 89);
    case FillColor::yellow:
        return QColor(255, 204, 0);
    case FillColor::orange:
        return QColor(255, 149, 0);
    case FillColor::red:
        return QColor(255, 59, 48);
    }
    return {};
}

QString UsageMeterView::usedCaption() const {
    return QString::asprintf("%.1f", m_used) + QStringLiteral(" / ") +
           QString::asprintf("%.0f", m_limit) + QStringLiteral(" min used today");
}

QString UsageMeterView::percentCaption() const {
    return percentText(wholePercent(fraction()));
}

} // namespace voxlet
