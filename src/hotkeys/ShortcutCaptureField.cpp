/*
 * Builds the settings row for one action's shortcut: a button that shows the trigger and starts a
 * capture, buttons to turn it off or reset it, captions and a list of warnings. User choices go
 * out through onChange and do not alter the field; the owner hands the accepted triggers back
 * through setTriggers. Changes of trigger, layout or capture state all end in refresh(), which
 * derives the whole display again from the stored values. The row stacks its buttons under the
 * field when the width runs short.
 */
#include "hotkeys/ShortcutCaptureField.h"

#include "app/BuildEnvironment.h"
#include "hotkeys/ShortcutAdvisory.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringList>
#include <QVBoxLayout>

namespace voxlet {

// The other action's trigger is kept only for comparison in the warnings. The capture controller
// is a child of this widget and is deleted with it.
ShortcutCaptureField::ShortcutCaptureField(ShortcutAction action, ShortcutTrigger trigger,
                                           ShortcutTrigger otherTrigger, QWidget* parent)
    : QWidget(parent), m_action(action), m_trigger(trigger), m_otherTrigger(otherTrigger),
      m_capture(new ShortcutCaptureController(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignLeading | Qt::AlignTop);

    auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
    m_line = row;
    row->setSpacing(8);
    m_field = new QPushButton(this);
    m_field->setObjectName(identifier("trigger-field-"));
    m_field->setMinimumWidth(150 + 8);
    m_field->setIcon(QIcon::fromTheme(QStringLiteral("input-keyboard")));
    m_field->setLayoutDirection(Qt::RightToLeft); // the image follows the label
    m_field->setToolTip(QStringLiteral("Click, then press the key you want to use"));
    m_field->setAccessibleName(displayName(action) + QStringLiteral(" shortcut"));
    connect(m_field, &QPushButton::clicked, this, &ShortcutCaptureField::toggleCapture);
    row->addWidget(m_field, 0, Qt::AlignLeading);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    m_buttons->addSpacing(8);
    m_buttons->addStretch(1);
    row->addLayout(m_buttons);
    m_off = new QPushButton(QStringLiteral("Turn off"), this);
    m_off->setObjectName(identifier("trigger-off-"));
    m_off->setFlat(true);
    // Reports the wish and leaves m_trigger alone, so the display changes once the owner calls
    // setTriggers. The handler may be unset.
    connect(m_off, &QPushButton::clicked, this, [this] {
        if (onChange)
            onChange(ShortcutTrigger::off());
    });
    m_buttons->addWidget(m_off);
    m_reset = new QPushButton(this);
    m_reset->setObjectName(identifier("trigger-reset-"));
    m_reset->setFlat(true);
    // The default is looked up at the click, so it follows the layout set last.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (onChange)
            onChange(ShortcutTrigger::key(m_layout.defaultKey()));
    });
    m_buttons->addWidget(m_reset);
    column->addLayout(row);

    m_captureCaption = new QLabel(this);
    m_captureCaption->setWordWrap(true);
    column->addWidget(m_captureCaption);
    m_modeCaption = new QLabel(this);
    m_modeCaption->setObjectName(identifier("trigger-note-"));
    m_modeCaption->setWordWrap(true);
    m_modeCaption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_modeCaption);
    m_warnings = new QVBoxLayout;
    m_warnings->setSpacing(8);
    column->addLayout(m_warnings);

    // Connected after the labels and layouts exist, since refresh() touches all of them. The
    // direct call below fills in the first texts.
    connect(m_capture, &ShortcutCaptureController::stateChanged, this,
            &ShortcutCaptureField::refresh);
    refresh();
}

// The width the row needs on one line. It adds up minimum sizes, which do not depend on the row's
// present direction, so the answer stays the same once the row has stacked. If the field needs 158
// and the buttons 200, the result is 158 + 8 + 200 = 366.
int ShortcutCaptureField::sideBySideWidth() const {
    return m_field->minimumSizeHint().expandedTo(m_field->minimumSize()).width() +
           m_line->spacing() + m_buttons->minimumSize().width();
}

// Reports the width of the stacked form, the wider of the two parts: 200 where the field needs 158
// and the buttons 200. The inherited hint would ask for the one-line width while the row is side
// by side, and a parent layout would then never make the field narrow enough to stack.
QSize ShortcutCaptureField::minimumSizeHint() const {
    const int narrow =
        std::max(m_field->minimumSizeHint().expandedTo(m_field->minimumSize()).width(),
                 m_buttons->minimumSize().width());
    return {narrow, QWidget::minimumSizeHint().height()};
}

void ShortcutCaptureField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A width exactly equal to the need stays on one line. The direction is set only when it
    // differs, which spares a needless new layout pass.
    const auto direction =
        width() >= sideBySideWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_line->direction() != direction)
        m_line->setDirection(direction);
}

// Ends the capture while this object is still whole, because stop() emits a signal that runs
// refresh() and calls onCaptureActive. Left to the child's own destructor, that would happen after
// this class's members are gone.
ShortcutCaptureField::~ShortcutCaptureField() {
    m_capture->stop();
}

// Appends the action's raw value, which keeps the object names of the fields for different actions
// apart.
QString ShortcutCaptureField::identifier(const char* prefix) const {
    return QString::fromLatin1(prefix) + rawValue(m_action);
}

// A running capture goes on: the button keeps showing the capture, while the captions and warnings
// below already follow the new trigger.
void ShortcutCaptureField::setTriggers(const ShortcutTrigger& trigger,
                                       const ShortcutTrigger& otherTrigger) {
    m_trigger = trigger;
    m_otherTrigger = otherTrigger;
    refresh();
}

// An equal layout is ignored, which saves rebuilding the warning widgets.
void ShortcutCaptureField::setLayout(const ModifierKeyLayout& layout) {
    if (layout == m_layout)
        return;
    m_layout = layout;
    refresh();
}

void ShortcutCaptureField::toggleCapture() {
    if (m_capture->isCapturing()) {
        m_capture->stop();
        return;
    }
    // The callbacks are stored in the controller and hold the field weakly, so each call checks
    // that the field still exists as well as that a handler is set.
    QPointer<ShortcutCaptureField> self(this);
    m_capture->start(
        [self](bool active) {
            if (self && self->onCaptureActive)
                self->onCaptureActive(active);
        },
        [self](ShortcutTrigger trigger) {
            if (self && self->onChange)
                self->onChange(trigger);
        });
}

// The capture filter covers the whole application, so a hidden field would otherwise go on
// swallowing keys.
void ShortcutCaptureField::hideEvent(QHideEvent* event) {
    m_capture->stop();
    QWidget::hideEvent(event);
}

// Can run at any time and as often as needed, since it sets everything from the current values and
// replaces the old warnings.
void ShortcutCaptureField::refresh() {
    const auto& state = m_capture->state();
    const QString text = displayText(state, m_trigger);
    m_field->setText(text);
    m_field->setAccessibleDescription(text);
    // The normal text colour comes from this widget's palette, because the button's own palette
    // may still hold the highlight colour of the last capture.
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::ButtonText, state.capturing
                                               ? palette.color(QPalette::Highlight)
                                               : QWidget::palette().color(QPalette::ButtonText));
    m_field->setPalette(palette);
    // Each button is hidden when pressing it would change nothing: "Turn off" when the trigger is
    // off, the reset when it is already the layout's default key.
    m_off->setVisible(!(m_trigger == ShortcutTrigger::off()));
    const ModifierKey defaultKey = m_layout.defaultKey();
    m_reset->setText(QStringLiteral("Reset to default (") + m_layout.keyName(defaultKey) +
                     QStringLiteral(")"));
    m_reset->setVisible(!(m_trigger == ShortcutTrigger::key(defaultKey)));

    // One label serves as both refusal hint and capture note, and its object name tells which it
    // is at the moment. Both branches set the style, so the red of a hint does not carry over into
    // the note. The idle branch can leave the style alone because the label is hidden then.
    if (state.capturing && state.hint) {
        m_captureCaption->setObjectName(identifier("trigger-hint-"));
        m_captureCaption->setText(*state.hint);
        m_captureCaption->setStyleSheet(QStringLiteral("color: red;"));
    } else if (state.capturing) {
        m_captureCaption->setObjectName(identifier("trigger-capture-note-"));
        m_captureCaption->setText(captureHint(m_action));
        m_captureCaption->setStyleSheet({});
    } else {
        m_captureCaption->setObjectName({});
        m_captureCaption->clear();
    }
    m_captureCaption->setVisible(state.capturing);
    m_modeCaption->setText(modeDescription(m_trigger, m_action));

    // takeAt() only detaches an item, and a layout item does not own its widget, so both are
    // deleted here, the widget first while the item can still name it.
    while (QLayoutItem* item = m_warnings->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const BuildEnvironment& build = BuildEnvironment::current();
    // No system version applies here, so the version rule never does.
    const auto advisories = ShortcutAdvisory::advisories(
        m_trigger, m_action, m_otherTrigger, build.isCompiledForAppStore || build.isSandboxed, 0, 0,
        m_layout);
    for (const ShortcutAdvisory& advisory : advisories) {
        auto* line = new QWidget(this);
        line->setObjectName(identifier("trigger-warning-"));
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        auto* sign = new QLabel(QStringLiteral("⚠"), line);
        sign->setStyleSheet(QStringLiteral("color: orange;"));
        sign->setAlignment(Qt::AlignTop);
        lineLayout->addWidget(sign);
        auto* message = new QLabel(advisory.message(), line);
        message->setObjectName(QStringLiteral("message"));
        message->setWordWrap(true);
        lineLayout->addWidget(message, 1);
        m_warnings->addWidget(line);
    }
}

// A running capture takes precedence over the stored trigger. Held keys appear by family in the
// order given: names of Ctrl and Alt become "Ctrl+Alt+…", the dots standing for the key still to
// come.
QString ShortcutCaptureField::displayText(const ShortcutCaptureController::State& state,
                                          const ShortcutTrigger& trigger) {
    if (state.capturing) {
        if (state.held.isEmpty())
            return QStringLiteral("Press a key…");
        QStringList names;
        for (const ModifierKey key : state.held)
            names.append(familyName(key));
        return names.join(QLatin1Char('+')) + QStringLiteral("+…");
    }
    switch (trigger.kind()) {
    case ShortcutTrigger::Kind::off:
        return QStringLiteral("Off");
    case ShortcutTrigger::Kind::combination:
        return QStringLiteral("Key combination");
    case ShortcutTrigger::Kind::key:
    case ShortcutTrigger::Kind::chord:
        break;
    }
    // Keys and chords arrive here; a trigger without a display name leaves the button text empty.
    return displayName(trigger).value_or(QString());
}

// Hands-free differs by trigger: a lone modifier key needs a double press, while a chord or
// combination needs one press. Push to Talk is a hold in each case. The key and chord are read
// without a check, relying on kind() to match what the trigger holds.
QString ShortcutCaptureField::modeDescription(const ShortcutTrigger& trigger,
                                              ShortcutAction action) {
    const bool push = action == ShortcutAction::pushToTalk;
    switch (trigger.kind()) {
    case ShortcutTrigger::Kind::key: {
        const QString name = displayName(*trigger.modifierKey());
        return push
                   ? QStringLiteral("Hold ") + name + QStringLiteral(", speak, and let go to stop.")
                   : QStringLiteral("Double-press ") + name +
                         QStringLiteral(
                             " to start recording, and double-press it again to stop. Recording "
                             "also stops by itself when you go quiet, if that is on in Audio.");
    }
    case ShortcutTrigger::Kind::chord: {
        const QString text = trigger.keyChord()->displayText();
        return push
                   ? QStringLiteral("Hold ") + text + QStringLiteral(", speak, and let go to stop.")
                   : QStringLiteral("Press ") + text +
                         QStringLiteral(" to start recording, and press it again to stop.");
    }
    case ShortcutTrigger::Kind::combination:
        return push ? QStringLiteral("Hold the key combination, speak, and let go to stop.")
                    : QStringLiteral("Press the key combination to start recording, and press it "
                                     "again to stop.");
    case ShortcutTrigger::Kind::off:
        return QStringLiteral("No shortcut. Click nuvolet's icon in the tray (or panel) and use "
                              "Start Recording.");
    }
    // Reached only for a kind outside the enum.
    return {};
}

// Push to Talk gets the extra advice because holding its key starts a recording, so a key shared
// with other shortcuts can start one by accident.
QString ShortcutCaptureField::captureHint(ShortcutAction action) {
    QString hint = QStringLiteral("Press the key you want to use, on its own or with Ctrl, Alt "
                                  "or Super. Esc cancels.");
    if (action == ShortcutAction::pushToTalk)
        hint += QStringLiteral(" Shift, Ctrl, Super and left-side keys are used in many shortcuts "
                               "and may start dictation by accident. Right Alt is the safest "
                               "choice.");
    return hint;
}

} // namespace voxlet
