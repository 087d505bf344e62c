#pragma once

#include "app/ShortcutTrigger.h"
#include "hotkeys/ModifierKeyLayout.h"
#include "hotkeys/ShortcutCaptureController.h"

#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace voxlet {

// The row of one shortcut in the settings: a field that captures a new shortcut when clicked,
// "Turn off" and reset buttons, the capture hint, how the trigger works, and one line per
// advisory.
class ShortcutCaptureField : public QWidget {
    Q_OBJECT

public:
    ShortcutCaptureField(ShortcutAction action, ShortcutTrigger trigger,
                         ShortcutTrigger otherTrigger, QWidget* parent = nullptr);
    ~ShortcutCaptureField() override;

    // Called once per successful capture, and by the two buttons.
    std::function<void(ShortcutTrigger)> onChange;
    // True when this row starts capturing, false when its capture stops.
    std::function<void(bool)> onCaptureActive;

    void setTriggers(const ShortcutTrigger& trigger, const ShortcutTrigger& otherTrigger);
    // The keyboard layout in effect: it gives the default key the reset button sets, and the
    // advisories that depend on what the keys type.
    void setLayout(const ModifierKeyLayout& layout);
    ShortcutCaptureController& capture() { return *m_capture; }

    static QString displayText(const ShortcutCaptureController::State& state,
                               const ShortcutTrigger& trigger);
    static QString modeDescription(const ShortcutTrigger& trigger, ShortcutAction action);
    static QString captureHint(ShortcutAction action);

    // Too narrow for the field and its two buttons side by side, the buttons go under it.
    QSize minimumSizeHint() const override;

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void toggleCapture();
    void refresh();
    QString identifier(const char* prefix) const;

    ShortcutAction m_action;
    ShortcutTrigger m_trigger;
    ShortcutTrigger m_otherTrigger;
    ModifierKeyLayout m_layout;
    ShortcutCaptureController* m_capture;
    int sideBySideWidth() const;

    QBoxLayout* m_line;
    QBoxLayout* m_buttons;
    QPushButton* m_field;
    QPushButton* m_off;
    QPushButton* m_reset;
    QLabel* m_captureCaption;
    QLabel* m_modeCaption;
    QVBoxLayout* m_warnings;
};

} // namespace voxlet
