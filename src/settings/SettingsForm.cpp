/*
 * Stacks the sections of a settings pane in a vertical scroll area and styles caption lines. The
 * sections share one column layout that ends in a stretch, and a new one goes in just before it,
 * so call order is screen order. Captions derive their font and dimmed colour from the widget they
 * are for.
 */
#include "settings/SettingsForm.h"

#include <QPalette>
#include <QScrollBar>
#include <QVBoxLayout>

namespace voxlet {

SettingsForm::SettingsForm(QWidget* parent)
    : QScrollArea(parent), m_content(new QWidget), m_sections(new QVBoxLayout(m_content)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sections->setContentsMargins(20, 16, 20, 16);
    m_sections->setSpacing(14);
    // Takes up the spare height, so sections keep to the top. With it alone the count is 1, so the
    // first section goes to index 0 and the next to index 1.
    m_sections->addStretch(1);
    setWidget(m_content);
}

QGroupBox* SettingsForm::addSection(const QString& header) {
    auto* section = new QGroupBox(header, m_content);
    auto* layout = new QVBoxLayout(section);
    layout->setSpacing(8);
    // Before the closing stretch.
    m_sections->insertWidget(m_sections->count() - 1, section);
    return section;
}

void SettingsForm::addSectionWidget(QWidget* section) {
    section->setParent(m_content);
    m_sections->insertWidget(m_sections->count() - 1, section);
}

// The cast holds only for a group box from addSection, which installs a QVBoxLayout.
QVBoxLayout* SettingsForm::rows(QGroupBox* section) {
    return static_cast<QVBoxLayout*>(section->layout());
}

// The horizontal bar is off, so a narrower form would cut its content: 300 of content, 14 of bar
// and no frame give 314.
QSize SettingsForm::minimumSizeHint() const {
    const int bar = verticalScrollBar()->sizeHint().width();
    return {m_content->minimumSizeHint().width() + bar + 2 * frameWidth(),
            QScrollArea::minimumSizeHint().height()};
}

void SettingsForm::setScrollBackgroundHidden(bool hidden) {
    viewport()->setAutoFillBackground(!hidden);
    m_content->setAutoFillBackground(!hidden);
    if (hidden) {
        viewport()->setBackgroundRole(QPalette::Window);
        m_content->setBackgroundRole(QPalette::Window);
    } else {
        viewport()->setBackgroundRole(QPalette::Base);
        m_content->setBackgroundRole(QPalette::Base);
        viewport()->setAutoFillBackground(true);
    }
}

// A font sized in pixels reports a point size of -1, so its pixels are scaled in whole numbers,
// not below 9: 13 becomes 11, 10 becomes 9.
QFont captionFont(const QWidget& widget) {
    QFont font = widget.font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(9, font.pixelSize() * 85 / 100));
    return font;
}

QColor captionColor(const QWidget& widget, CaptionTone tone) {
    switch (tone) {
    case CaptionTone::warning:
        return QColor(255, 149, 0);
    case CaptionTone::error:
        return QColor(255, 59, 48);
    case CaptionTone::secondary:
        break;
    }
    return widget.palette().color(QPalette::PlaceholderText);
}

// Only WindowText is replaced. The secondary tone reads PlaceholderText, so a label can return to
// it after a warning.
void setCaptionTone(QLabel* label, CaptionTone tone) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, captionColor(*label, tone));
    label->setPalette(palette);
}

QLabel* makeCaption(const QString& text, QWidget* parent, CaptionTone tone) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(captionFont(*label));
    setCaptionTone(label, tone);
    return label;
}

} // namespace voxlet
