#pragma once

#include "app/ShortcutTrigger.h"
#include "hotkeys/HeldRecordingWatchdog.h"
#include "hotkeys/ModifierKeyLayout.h"
#include "hotkeys/RecordingControls.h"
#include "hotkeys/SingleKeyShortcutMonitor.h"
#include "platform/Clock.h"
#include "platform/async/CancellationToken.h"
#include "platform/keyboard/KeyEventSource.h"
#include "platform/keyboard/KeyEventTap.h"
#include "platform/keyboard/KeyState.h"
#include "platform/keyboard/KeyboardLayout.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace voxlet {

// The keyboard services the hot keys run on.
struct HotKeyDevices {
    HotKeyDevices() = default;
    HotKeyDevices(std::shared_ptr<platform::KeyEventTap> tap,
                  std::shared_ptr<platform::KeyEventSource> events,
                  std::shared_ptr<platform::KeyState> keyState,
                  std::shared_ptr<platform::KeyboardLayout> layout = nullptr)
        : tap(std::move(tap)), events(std::move(events)), keyState(std::move(keyState)),
          layout(std::move(layout)) {}

    std::shared_ptr<platform::KeyEventTap> tap;
    std::shared_ptr<platform::KeyEventSource> events;
    std::shared_ptr<platform::KeyState> keyState;
    // Null: the layout is unknown, and every modifier key reads as a plain modifier.
    std::shared_ptr<platform::KeyboardLayout> layout;

    // All four on one X connection of their own to `display` (empty: $DISPLAY).
    static HotKeyDevices live(const QByteArray& display = {},
                              std::shared_ptr<platform::Clock> clock = platform::Clock::system());
};

// State of a push-to-talk chord hold.
struct ChordHold {
    std::optional<quint16> keyCode;
    bool isRecording = false;
    std::optional<double> startedAt;
    bool operator==(const ChordHold&) const = default;
};

// Turns the push-to-talk and hands-free triggers into recordings: key combinations through the
// key event tap, single modifier keys through the single-key monitor, and held recordings
// bounded by the watchdog. Follows the keyboard layout: a modifier key that types characters
// with other keys (AltGr) is held under the discard-on-any-other-input policy. A hold of either
// kind let go within the tap limit is cancelled, not stopped, and a single-key hold starts with
// what is left of that limit, so that what the start sends waits until it has passed. Main
// thread only.
class GlobalHotKeyManager : public QObject {
public:
    GlobalHotKeyManager(RecordingControlsProvider recordingController, HotKeyDevices devices,
                        std::shared_ptr<platform::Clock> clock = platform::Clock::system(),
                        QObject* parent = nullptr);
    ~GlobalHotKeyManager() override;

    // Default: the session may post and watch keyboard events.
    std::function<bool()> isAccessibilityGranted;
    // Default: SessionActivityMonitor::isSessionAvailable.
    std::function<bool()> isSessionAvailable;
    std::function<void()> onTapLostToPermission;
    // Called after the keyboard layout changed what the modifier keys produce (layout() then
    // reads the new one), before the triggers are evaluated again.
    std::function<void()> onLayoutChanged;

    void start();
    void update(const ShortcutTrigger& pushToTalk, const ShortcutTrigger& handsFree);
    void refresh();
    void registerTriggers();
    void endHeldChord() { endChordHold(); }

    int capturePauseCount() const { return m_capturePauseCount; }
    // Never below 0. Moving between 0 and a positive count ends a held chord and registers
    // the triggers again: while paused the monitor has no bindings and the tap passes every
    // event.
    void setCapturePauseCount(int count);

    bool hasTap() const { return m_tapInstalled; }
    bool isRegistered() const { return m_isRegistered; }
    const ShortcutTrigger& pushToTalkTrigger() const { return m_pushToTalkTrigger; }
    const ShortcutTrigger& toggleTrigger() const { return m_toggleTrigger; }
    const std::map<ShortcutAction, KeyChord>& chordBindings() const { return m_chordBindings; }
    const ChordHold& chordHold() const { return m_chordHold; }
    std::optional<quint16> chordHoldKeyCode() const { return m_chordHoldKeyCode; }
    bool singleKeyHoldIsRecording() const { return m_singleKeyHoldIsRecording; }
    const SingleKeyShortcutMonitor& singleKeyMonitor() const { return *m_singleKeyMonitor; }
    const HeldRecordingWatchdog& holdWatchdog() const { return *m_holdWatchdog; }
    const ModifierKeyLayout& layout() const { return m_layout; }
    // A key combination tap failed and the next refresh after tapRetryInterval tries again.
    bool waitsToRetryTap() const { return m_lastTapFailure.has_value(); }

    static constexpr std::chrono::seconds tapRetryInterval{30};

private:
    RecordingControls* controller() const;
    double uptime() const;

    void evaluate();
    void installTap();
    void removeTap();
    void tapFailed();
    void updateSingleKeyMonitor(const SingleKeyShortcutMonitor::Bindings& bindings,
                                bool includesKeyDown);
    platform::KeyEventTap::Verdict handleTapEvent(quint32 type, quint16 keyCode, quint64 flags,
                                                  qint64 autorepeat);
    void handleTapDisabled(quint32 type);
    void beginChordHold(quint16 keyCode);
    enum class ChordEnd { released, ended };
    void endChordHold(ChordEnd how = ChordEnd::ended);
    void toggleHandsFree();
    void beginSingleKeyHold();
    // How much longer the single key whose hold runs must stay down to be no quick tap; zero
    // when it already has, or no hold runs.
    std::chrono::milliseconds tapWindowLeft() const;
    enum class HoldEnd { stop, cancel };
    void endSingleKeyHold(HoldEnd action);
    void handleWatchdogExpiry(HeldRecordingVerdict verdict);
    void layoutChanged();
    SingleKeyShortcutMonitor::Policies
    holdPolicies(const SingleKeyShortcutMonitor::Bindings& bindings) const;
    void stop();
    void post(void (GlobalHotKeyManager::*action)());
    QList<platform::TapChord> tapChords() const;
    static QCoro::Task<> startAfterDelay(QPointer<GlobalHotKeyManager> self, int token,
                                         std::shared_ptr<platform::Clock> clock,
                                         platform::CancellationToken cancel);

    RecordingControlsProvider m_recordingController;
    HotKeyDevices m_devices;
    std::shared_ptr<platform::Clock> m_clock;
    bool m_tapInstalled = false;
    QList<platform::TapChord> m_tapChords;
    SingleKeyShortcutMonitor* m_singleKeyMonitor;
    bool m_singleKeyHoldIsRecording = false;
    ChordHold m_chordHold;
    HeldRecordingWatchdog* m_holdWatchdog;
    std::optional<quint16> m_chordHoldKeyCode;
    int m_holdToken = 0;
    // Raised as the monitor reports each hold start and end, before the work is posted: a
    // posted start whose hold has ended meanwhile starts nothing.
    int m_holdReports = 0;
    ModifierKeyLayout m_layout;
    bool m_isRegistered = false;
    // Measured on the monotonic clock, so a clock set back cannot keep combinations dead.
    std::optional<std::chrono::nanoseconds> m_lastTapFailure;
    bool m_tapFailureLogged = false;
    ShortcutTrigger m_pushToTalkTrigger = ShortcutTrigger::key(ModifierKey::rightOption);
    ShortcutTrigger m_toggleTrigger = ShortcutTrigger::key(ModifierKey::rightOption);
    std::map<ShortcutAction, KeyChord> m_chordBindings;
    int m_capturePauseCount = 0;
    platform::CancellationToken m_lifetime;
};

} // namespace voxlet
