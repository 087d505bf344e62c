#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>

class QVBoxLayout;

namespace voxlet {

// The grouped form of the settings panes: sections stacked top to bottom in a scroll area
// that takes the pane's width.
class SettingsForm : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // A new section at the end, with `header` as its title (none when empty); rows go into
    // its layout.
    QGroupBox* addSection(const QString& header = {});
    static QVBoxLayout* rows(QGroupBox* section);
    // A section made elsewhere (or a slot that holds one), at the end.
    void addSectionWidget(QWidget* section);
    // The window's background shows through instead of the form's own.
    void setScrollBackgroundHidden(bool hidden);

    // As narrow as the sections allow, with room for the scroll bar: never cut at the side.
    QSize minimumSizeHint() const override;

private:
    QWidget* m_content;
    QVBoxLayout* m_sections;
};

// How a caption asks for attention: dimmed explanation, orange warning or waiting note, red
// failure.
enum class CaptionTone { secondary, warning, error };

// A caption line: the caption font, wrapped, plain text (captions often carry outside text).
QLabel* makeCaption(const QString& text, QWidget* parent,
                    CaptionTone tone = CaptionTone::secondary);
void setCaptionTone(QLabel* label, CaptionTone tone);
QFont captionFont(const QWidget& widget);
QColor captionColor(const QWidget& widget, CaptionTone tone);

} // namespace voxlet
