#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace voxlet {

// Minutes used today against the daily limit: two captions over an 8-pixel bar. A change of
// the percentage counts the right caption over to the new number.
class UsageMeterView : public QWidget {
    Q_OBJECT
public:
    enum class FillColor { green, yellow, orange, red };

    explicit UsageMeterView(double minutesUsed = 0, double minutesLimit = 0,
                            QWidget* parent = nullptr);

    void setMinutes(double minutesUsed, double minutesLimit);

    // used / limit, capped at 1; 0 without a positive limit.
    static double fraction(double minutesUsed, double minutesLimit);
    static FillColor fillColor(double minutesUsed, double minutesLimit);
    static QColor color(FillColor fill);

    QString usedCaption() const;
    // The percentage the right caption shows once its transition has ended.
    QString percentCaption() const;
    double fraction() const { return fraction(m_used, m_limit); }
    FillColor fillColor() const { return fillColor(m_used, m_limit); }

private:
    class Bar;

    double m_used = 0;
    double m_limit = 0;
    QLabel* m_usedLabel = nullptr;
    QLabel* m_percentLabel = nullptr;
    Bar* m_bar = nullptr;
    QVariantAnimation* m_percentTransition = nullptr;
    int m_shownPercent = 0;
};

} // namespace voxlet
