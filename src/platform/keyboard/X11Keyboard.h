#pragma once

#include "platform/Clock.h"
#include "platform/keyboard/KeyEventSource.h"
#include "platform/keyboard/KeyEventTap.h"
#include "platform/keyboard/KeyState.h"
#include "platform/keyboard/KeyboardLayout.h"

#include <QByteArray>
#include <QObject>

#include <bitset>
#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace voxlet::platform {

// The hot keys' tap, event source, key state and keyboard layout on an X connection of their
// own (apart from Qt's), read on the main loop. The tap takes its combinations with passive key
// grabs on the root window (keyboard frozen until the callback decides: swallow lets the
// keyboard go on, pass replays the press to the focused window); the source reads XInput2 raw
// events; the key state and the layout ask the server, which reports keymap and group changes
// through XKB. Without a reachable X server the tap cannot be installed, the source reports
// nothing, every key reads up and the layout is empty. Under Wayland (through Xwayland) the
// server shows it only the input that goes to X11 apps. Main thread only.
class X11Keyboard final : public QObject,
                          public KeyEventTap,
                          public KeyEventSource,
                          public KeyState,
                          public KeyboardLayout {
public:
    // `display` empty: $DISPLAY.
    explicit X11Keyboard(QByteArray display = {}, std::shared_ptr<Clock> clock = Clock::system());
    ~X11Keyboard() override;

    bool isConnected() const { return m_display != nullptr; }

    // KeyEventTap
    bool install(const QList<TapChord>& chords, Callback callback) override;
    bool setChords(const QList<TapChord>& chords) override;
    void remove() override;
    bool isInstalled() const override { return m_tapInstalled; }
    bool isEnabled() const override { return m_tapInstalled; }
    void reenable() override {}

    // KeyEventSource
    void start(bool includesKeyDown, Handler handler) override;
    void setIncludesKeyDown(bool includesKeyDown) override { m_includesKeyDown = includesKeyDown; }
    void stop() override;
    bool isRunning() const override { return m_sourceRunning; }

    // KeyState
    bool isKeyDown(quint16 keyCode) const override;
    quint64 flagsState() const override;
    std::set<quint16> pressedKeys() const override;

    // KeyboardLayout
    QList<quint32> keysyms(quint16 keyCode) const override;
    void setChangeHandler(ChangeHandler handler) override { m_layoutHandler = std::move(handler); }

private:
    struct Grab {
        int keycode;
        unsigned modifiers;
    };

    bool grabAll(const QList<TapChord>& chords);
    void ungrabAll();
    void readModifierMasks();
    void updateRawSelection();
    void selectRawEvents(bool on);
    void reseed() const;
    bool queryCapsLock() const;
    quint64 trackedFlags() const;
    void drain();
    void scheduleDrain() const;
    void handle(XEvent& event);
    void handleRaw(int type, int detail);
    void handleGrabbedKey(XEvent& event);
    void layoutChanged();
    double now() const;

    Display* m_display = nullptr;
    std::shared_ptr<Clock> m_clock;
    QSocketNotifier* m_notifier = nullptr;
    int m_xiOpcode = -1;
    int m_xkbEventBase = -1;
    unsigned long m_root = 0;

    unsigned m_altMask = 0;
    unsigned m_superMask = 0;
    unsigned m_numLockMask = 0;

    bool m_tapInstalled = false;
    Callback m_tapCallback;
    std::vector<Grab> m_grabs;
    std::bitset<256> m_grabbedDown;

    bool m_sourceRunning = false;
    bool m_rawSelected = false;
    bool m_includesKeyDown = false;
    Handler m_handler;

    ChangeHandler m_layoutHandler;
    bool m_layoutChangePosted = false;

    // Modifier positions only; ordinary keys are never kept.
    mutable std::bitset<256> m_modifiersDown;
    mutable bool m_capsLocked = false;
    mutable bool m_drainPosted = false;
};

} // namespace voxlet::platform
