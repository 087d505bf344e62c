/*
 * Takes over the application's key events for as long as a capture runs and turns them into a
 * shortcut. start() installs an application-wide event filter, which translates Qt key events into
 * key codes and flag bits and passes them to handle(). There the session judges each event, and
 * its outcome updates the published state or ends the capture. stop() is the single way out,
 * whether the capture succeeds, is cancelled, loses focus or is replaced by another controller.
 */
#include "hotkeys/ShortcutCaptureController.h"

#include "platform/keyboard/KeyCodeTable.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

namespace voxlet {

QPointer<ShortcutCaptureController> ShortcutCaptureController::s_active;

ShortcutCaptureController::ShortcutCaptureController(QObject* parent) : QObject(parent) {}

ShortcutCaptureController::~ShortcutCaptureController() {
    stop();
}

// An unchanged state emits nothing. The new state is stored before the signal, so a slot that
// calls state() reads the new value.
void ShortcutCaptureController::publish(State state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

// A call during a running capture is ignored, and its callbacks are dropped.
void ShortcutCaptureController::start(std::function<void(bool)> onActiveChange,
                                      std::function<void(ShortcutTrigger)> onCapture) {
    if (m_state.capturing)
        return;
    QPointer<ShortcutCaptureController> previous = s_active;
    // Claimed before the previous capture is stopped: stop() clears s_active only if it still
    // points to the controller being stopped, so the new claim survives. The new capture also
    // reports true before the old one reports false.
    s_active = this;
    m_onActiveChange = std::move(onActiveChange);
    m_onCapture = std::move(onCapture);
    m_session = ShortcutCaptureSession{};
    m_deviceBits = 0;
    publish(State::capturingWith({}));
    if (m_onActiveChange)
        m_onActiveChange(true);
    if (previous && previous != this)
        previous->stop();
    QCoreApplication::instance()->installEventFilter(this);
    m_monitoring = true;
    // Any change of focus window ends the capture, including a move to another window of this
    // application.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_resignObserver = connect(app, &QGuiApplication::focusWindowChanged, this,
                                   &ShortcutCaptureController::stop);
}

// Does nothing when idle, so the destructor, a focus change and a finished capture can all call it
// without checking first.
void ShortcutCaptureController::stop() {
    if (!m_state.capturing)
        return;
    if (s_active == this)
        s_active = nullptr;
    if (m_monitoring && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_monitoring = false;
    disconnect(m_resignObserver);
    m_resignObserver = {};
    publish(State::idle());
    // Moved into a local and cleared before the call, so a callback that starts a new capture does
    // not have its fresh callbacks wiped afterwards.
    const auto onActiveChange = std::move(m_onActiveChange);
    m_onActiveChange = nullptr;
    m_onCapture = nullptr;
    if (onActiveChange)
        onActiveChange(false);
}

bool ShortcutCaptureController::handle(std::optional<quint16> keyCode, quint64 flags,
                                       EventKind kind, bool isRepeat) {
    using Kind = ShortcutCaptureSession::Outcome::Kind;
    if (!m_state.capturing)
        return false;
    // A finished session takes no more input, but the events are still swallowed.
    if (m_session.isFinished)
        return true;
    ShortcutCaptureSession::Outcome outcome;
    switch (kind) {
    case EventKind::flagsChanged:
        outcome = m_session.handleFlagsChanged(keyCode.value_or(0xFFFF), flags);
        break;
    // Releases of ordinary keys are swallowed without reaching the session. Releases of modifiers
    // arrive as flagsChanged instead.
    case EventKind::keyUp:
        return true;
    case EventKind::keyDown:
        outcome = m_session.handleKeyDown(keyCode.value_or(0xFFFF), flags, isRepeat);
        break;
    }
    switch (outcome.kind) {
    case Kind::progress:
        publish(State::capturingWith(outcome.held));
        break;
    case Kind::refused:
        publish(State::capturingWith({}, ShortcutCaptureSession::text(outcome.refusal)));
        break;
    case Kind::captured: {
        // Copied first because stop() clears the member. The receiver gets the trigger once the
        // capture is over and the filter is gone.
        const auto onCapture = m_onCapture;
        stop();
        if (onCapture)
            onCapture(*outcome.trigger);
        break;
    }
    case Kind::cancelled:
        stop();
        break;
    case Kind::ignored:
        break;
    }
    return true;
}

namespace {

// One bit per modifier family, all above the low 16 bits, which eventFilter uses for the bits of
// individual keys. Ctrl and Shift together give 0x60000.
quint64 genericFlags(Qt::KeyboardModifiers modifiers) {
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= 0x20000;
    if (modifiers & Qt::ControlModifier)
        flags |= 0x40000;
    if (modifiers & Qt::AltModifier)
        flags |= 0x80000;
    if (modifiers & Qt::MetaModifier)
        flags |= 0x100000;
    return flags;
}

} // namespace

bool ShortcutCaptureController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    if (!m_state.capturing)
        return false;
    if (type == QEvent::ShortcutOverride) {
        event->accept(); // no shortcut of the app fires while capturing
        return true;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const auto code = platform::KeyCodeTable::macKeyCodeOfX(key->nativeScanCode());
    const bool press = type == QEvent::KeyPress;
    quint64 flags = genericFlags(key->modifiers());
    const auto bits = code ? platform::KeyCodeTable::modifierFlags(*code) : std::nullopt;
    // Modifier presses and releases both become flagsChanged. Caps Lock takes this path even if
    // the table has no bits for it.
    if (bits || code == platform::KeyCodeTable::capsLockKeyCode) {
        if (bits) {
            const quint64 device = *bits & 0xFFFF;
            const quint64 generic = *bits & ~quint64(0xFFFF);
            m_deviceBits = press ? (m_deviceBits | device) : (m_deviceBits & ~device);
            // The family bit follows the keys seen, whatever the event's own modifiers say.
            bool familyDown = false;
            // With both Ctrl keys down, releasing one clears only its own device bit; the other
            // still keeps the Ctrl family bit set. The table must have flags for each code listed,
            // as the result is used unchecked.
            for (const quint16 other : {54, 55, 56, 58, 59, 60, 61, 62}) {
                const auto otherBits = platform::KeyCodeTable::modifierFlags(other);
                if ((*otherBits & generic) && (m_deviceBits & *otherBits & 0xFFFF))
                    familyDown = true;
            }
            flags = familyDown ? (flags | generic) : (flags & ~generic);
        }
        handle(code, flags | m_deviceBits, EventKind::flagsChanged);
        return true;
    }
    handle(code, flags | m_deviceBits, press ? EventKind::keyDown : EventKind::keyUp,
           key->isAutoRepeat());
    return true;
}

} // namespace voxlet
