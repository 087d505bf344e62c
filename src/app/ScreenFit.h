#pragma once

#include <QMargins>
#include <QScrollArea>
#include <QSize>

class QScreen;
class QWidget;

namespace voxlet {

// The room a window manager's frame (title bar and borders) takes around a window, reserved
// before the real frame is known; generous, so that the whole frame stays on the screen.
constexpr QMargins expectedWindowFrame{8, 36, 8, 8};

// The largest size a window's content can take on `screen` with its frame around it.
QSize roomOnScreen(const QScreen* screen);

// Gives the window `preferred` as its size, no larger than the room on its screen (or the
// primary screen), bounds its minimum size by that room too, and centres it in the screen's
// available area.
void fitOnScreen(QWidget& window, QSize preferred);

// A frameless vertical scroll area whose size hint is its content's whole size plus a scroll
// bar's width, so that a window takes the content's size where the screen has room and scrolls
// it where not. The content takes the area's width.
class ContentScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit ContentScrollArea(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace voxlet
