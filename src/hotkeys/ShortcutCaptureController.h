#pragma once

#include "app/ShortcutTrigger.h"
#include "hotkeys/ShortcutCaptureSession.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace voxlet {

// Captures the next shortcut typed into this app's own windows: while it runs, every key press,
// key release and modifier change that reaches the app is consumed and read by the session.
// At most one capture runs in the whole app. Main thread only.
class ShortcutCaptureController : public QObject {
    Q_OBJECT

public:
    struct State {
        bool capturing = false;
        QList<ModifierKey> held;
        std::optional<QString> hint;
        bool operator==(const State&) const = default;
        static State idle() { return {}; }
        static State capturingWith(QList<ModifierKey> held, std::optional<QString> hint = {}) {
            return {true, std::move(held), std::move(hint)};
        }
    };

    enum class EventKind { keyDown, keyUp, flagsChanged };

    explicit ShortcutCaptureController(QObject* parent = nullptr);
    ~ShortcutCaptureController() override;

    const State& state() const { return m_state; }
    bool isCapturing() const { return m_state.capturing; }

    void start(std::function<void(bool)> onActiveChange,
               std::function<void(ShortcutTrigger)> onCapture);
    void stop();
    // True when the event is consumed.
    bool handle(std::optional<quint16> keyCode, quint64 flags, EventKind kind,
                bool isRepeat = false);

    static ShortcutCaptureController* active() { return s_active; }

signals:
    void stateChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void publish(State state);

    State m_state;
    ShortcutCaptureSession m_session;
    bool m_monitoring = false;
    QMetaObject::Connection m_resignObserver;
    std::function<void(ShortcutTrigger)> m_onCapture;
    std::function<void(bool)> m_onActiveChange;
    quint64 m_deviceBits = 0;

    static QPointer<ShortcutCaptureController> s_active;
};

} // namespace voxlet
