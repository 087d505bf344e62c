#pragma once

#include <QWidget>

namespace voxlet {

// The settings window around its content: titled "Settings", resizable, as large as the
// content would be (780 × 580) and never below 700 × 520, each bounded by the room on its
// screen, centred there. Escape and Ctrl+W (the desktop's close keys) close it; it is kept when
// closed.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* identifier = "VoxletSettingsWindow";

    explicit SettingsWindow(QWidget* content);

    // Sizes and centres the window for its screen as it is now.
    void fitOnScreen();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace voxlet
