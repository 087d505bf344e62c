/*
 * Connects keyboard input to the recording controls along two paths. Key combinations arrive in
 * handleTapEvent, which must answer at once whether the event is swallowed, so it only notes the
 * held key and queues the recording work on the event loop. Single modifier keys arrive as handler
 * calls from the single-key monitor and are queued the same way. evaluate() brings the tap and the
 * monitor into line with the triggers, the permission and the capture pause. Because work runs
 * later than the event that caused it, the counters m_holdReports and m_holdToken mark starts that
 * have been overtaken.
 */
#include "hotkeys/GlobalHotKeyManager.h"

#include "app/Log.h"
#include "app/SessionActivityMonitor.h"
#include "platform/async/StartTask.h"
#include "platform/keyboard/EventPostAccess.h"
#include "platform/keyboard/X11Keyboard.h"

#include <cmath>

namespace voxlet {

using Verdict = platform::KeyEventTap::Verdict;

namespace {

// The chord bits of a flag word: control, option, shift, command. Caps Lock, fn, the numeric
// pad and the device-dependent bits do not count.
int chordModifiersOf(quint64 flags) {
    // Flags 0x140000 give control and command, whatever other bits are set with them.
    int bits = 0;
    if (flags & 0x40000)
        bits |= KeyChord::Modifiers::control;
    if (flags & 0x80000)
        bits |= KeyChord::Modifiers::option;
    if (flags & 0x20000)
        bits |= KeyChord::Modifiers::shift;
    if (flags & 0x100000)
        bits |= KeyChord::Modifiers::command;
    return bits;
}

// The modifiers must be equal, not just included: a control chord does not match while shift is
// down too.
bool matches(const KeyChord& chord, quint16 keyCode, quint64 flags) {
    return chord.keyCode == keyCode && chord.modifiers.rawValue() == chordModifiersOf(flags);
}

} // namespace

HotKeyDevices HotKeyDevices::live(const QByteArray& display,
                                  std::shared_ptr<platform::Clock> clock) {
    // One object serves as tap, event source, key state and layout, and lives until the last of
    // the four pointers is dropped.
    auto keyboard = std::make_shared<platform::X11Keyboard>(display, std::move(clock));
    return {keyboard, keyboard, keyboard, keyboard};
}

GlobalHotKeyManager::GlobalHotKeyManager(RecordingControlsProvider recordingController,
                                         HotKeyDevices devices,
                                         std::shared_ptr<platform::Clock> clock, QObject* parent)
    : QObject(parent), m_recordingController(std::move(recordingController)),
      m_devices(std::move(devices)), m_clock(std::move(clock)) {
    isAccessibilityGranted = [] { return platform::preflightPostEventAccess(); };
    isSessionAvailable = [] { return SessionActivityMonitor::isSessionAvailable(); };
    m_singleKeyMonitor =
        new SingleKeyShortcutMonitor(m_devices.events, m_devices.keyState, m_clock, this);
    // The devices are shared and may outlive the manager, so the callbacks hold a QPointer, which
    // reads null once the manager is gone.
    QPointer<GlobalHotKeyManager> self(this);
    auto later = [self](void (GlobalHotKeyManager::*action)()) {
        return [self, action] {
            if (self)
                self->post(action);
        };
    };
    m_singleKeyMonitor->handlers.startHold = [self] {
        if (!self)
            return;
        // The start carries its own number. If the key is let go before the queue runs, the end
        // raises the count from 1 to 2, and the start numbered 1 does nothing.
        const int report = ++self->m_holdReports;
        QMetaObject::invokeMethod(
            self,
            [self, report] {
                if (self->m_holdReports == report)
                    self->beginSingleKeyHold();
            },
            Qt::QueuedConnection);
    };
    auto end = [self](HoldEnd how) {
        return [self, how] {
            if (!self)
                return;
            // The end is posted even when its start was dropped; endSingleKeyHold then finds no
            // recording and only raises the token.
            ++self->m_holdReports;
            QMetaObject::invokeMethod(
                self, [self, how] { self->endSingleKeyHold(how); }, Qt::QueuedConnection);
        };
    };
    m_singleKeyMonitor->handlers.endHold = end(HoldEnd::stop);
    m_singleKeyMonitor->handlers.cancelHold = end(HoldEnd::cancel);
    m_singleKeyMonitor->handlers.toggle = later(&GlobalHotKeyManager::toggleHandsFree);
    m_holdWatchdog = new HeldRecordingWatchdog(
        [state = m_devices.keyState](quint16 code) { return state->isKeyDown(code); }, m_clock,
        this);
    m_holdWatchdog->onExpire = [self](HeldRecordingVerdict verdict) {
        if (self)
            self->handleWatchdogExpiry(verdict);
    };
    if (m_devices.layout) {
        m_layout = ModifierKeyLayout::read(*m_devices.layout);
        m_devices.layout->setChangeHandler([self] {
            if (self)
                self->layoutChanged();
        });
    }
}

GlobalHotKeyManager::~GlobalHotKeyManager() {
    // The layout device can live on in other hands, so its handler goes first. stop() can still
    // cancel a single-key recording, so the recording provider must be callable until this
    // destructor has finished.
    if (m_devices.layout)
        m_devices.layout->setChangeHandler({});
    m_lifetime.cancel();
    stop();
}

// Queued, so the action runs after the keyboard callback has returned its verdict; Qt drops it if
// the manager is destroyed first.
void GlobalHotKeyManager::post(void (GlobalHotKeyManager::*action)()) {
    QMetaObject::invokeMethod(this, action, Qt::QueuedConnection);
}

// Asked anew for each action and may be null, so each caller checks the result before using it.
RecordingControls* GlobalHotKeyManager::controller() const {
    return m_recordingController ? m_recordingController() : nullptr;
}

// Seconds on the monotonic clock. tapWindowLeft subtracts this from a detector's pressedAt, so the
// monitor has to keep time on the same clock, which the constructor hands to both.
double GlobalHotKeyManager::uptime() const {
    return std::chrono::duration<double>(m_clock->monotonic()).count();
}

// ---- registration -------------------------------------------------------------------------

void GlobalHotKeyManager::start() {
    // Set before registerTriggers, which takes the tap and the monitor down while this is false.
    m_isRegistered = true;
    registerTriggers();
    logInfo(QStringLiteral("GlobalHotKeyManager: started (push to talk=%1, hands-free=%2, tap=%3)")
                .arg(m_pushToTalkTrigger.storedValue(), m_toggleTrigger.storedValue(),
                     m_tapInstalled ? QStringLiteral("true") : QStringLiteral("false")),
            Logger::hotKey());
}

void GlobalHotKeyManager::update(const ShortcutTrigger& pushToTalk,
                                 const ShortcutTrigger& handsFree) {
    // Unchanged triggers must not reach registerTriggers, which would forget the held chord key
    // and the wait after a failed tap.
    if (pushToTalk == m_pushToTalkTrigger && handsFree == m_toggleTrigger)
        return;
    m_pushToTalkTrigger = pushToTalk;
    m_toggleTrigger = handsFree;
    registerTriggers();
}

void GlobalHotKeyManager::registerTriggers() {
    // The tap no longer claims the key-up of a chord held across this call; if the tap stays, the
    // watchdog ends that recording when it finds the key up. Forgetting the last failure lets
    // evaluate() try the tap at once.
    m_chordHoldKeyCode.reset();
    m_lastTapFailure.reset();
    m_chordBindings = KeyChord::bindings(m_pushToTalkTrigger, m_toggleTrigger);
    if (m_isRegistered) {
        evaluate();
    } else {
        updateSingleKeyMonitor({}, false);
        removeTap();
    }
}

void GlobalHotKeyManager::refresh() {
    if (!m_isRegistered)
        return;
    evaluate();
    // Checks a held recording now instead of at the next timer tick.
    m_holdWatchdog->tick();
}

void GlobalHotKeyManager::setCapturePauseCount(int count) {
    count = std::max(count, 0);
    const bool wasPaused = m_capturePauseCount > 0;
    m_capturePauseCount = count;
    // Only crossing zero matters: 0 to 1 and 2 to 0 register again, 1 to 2 does not. A held chord
    // is stopped and its recording kept, while a single-key hold is cancelled when its bindings
    // become empty.
    if (wasPaused != (count > 0)) {
        endHeldChord();
        registerTriggers();
    }
}

// The map is ordered by action, so the same bindings give the same list and evaluate() can compare
// it with m_tapChords.
QList<platform::TapChord> GlobalHotKeyManager::tapChords() const {
    QList<platform::TapChord> chords;
    for (const auto& [action, chord] : m_chordBindings)
        chords.append({chord.keyCode, chord.modifiers.rawValue()});
    return chords;
}

void GlobalHotKeyManager::evaluate() {
    // While the session is unavailable the tap and the monitor stay as they are; a later refresh()
    // catches up.
    if (!isSessionAvailable())
        return;
    const bool granted = isAccessibilityGranted();
    SingleKeyShortcutMonitor::Bindings bindings;
    // A pause empties only the single-key bindings. The chord bindings and the tap stay, and
    // handleTapEvent passes the events on.
    if (m_capturePauseCount <= 0)
        bindings = gestureBindings(m_pushToTalkTrigger, m_toggleTrigger);
    updateSingleKeyMonitor(bindings, granted);
    if (!granted || m_chordBindings.empty()) {
        // With no tap wanted or allowed, the failure record is cleared, so a later grant is tried
        // without waiting and a new failure is logged.
        m_lastTapFailure.reset();
        m_tapFailureLogged = false;
        removeTap();
        return;
    }
    if (m_tapInstalled) {
        // The tap takes exactly the bound combinations; a change it refuses ends it.
        const QList<platform::TapChord> chords = tapChords();
        if (chords != m_tapChords) {
            if (m_devices.tap->setChords(chords)) {
                m_tapChords = chords;
            } else {
                removeTap();
                tapFailed();
            }
        }
        return;
    }
    // After a failure at 100 s, calls before 130 s return here and the first one from 130 s on
    // tries again.
    if (m_lastTapFailure && m_clock->monotonic() - *m_lastTapFailure < tapRetryInterval)
        return;
    installTap();
}

SingleKeyShortcutMonitor::Policies
GlobalHotKeyManager::holdPolicies(const SingleKeyShortcutMonitor::Bindings& bindings) const {
    SingleKeyShortcutMonitor::Policies policies;
    for (const auto& [key, gestures] : bindings)
        policies.emplace(
            key, ModifierKeyGestureDetector::policyFor(key, m_layout.levelShift(key).has_value()));
    return policies;
}

void GlobalHotKeyManager::updateSingleKeyMonitor(const SingleKeyShortcutMonitor::Bindings& bindings,
                                                 bool includesKeyDown) {
    // A running hold was started under the old bindings and policies, and its end may not be
    // reported under new ones, so it is cancelled. If both are unchanged the hold goes on, which
    // lets refresh() run in the middle of a recording.
    const SingleKeyShortcutMonitor::Policies policies = holdPolicies(bindings);
    if (bindings != m_singleKeyMonitor->bindings() || policies != m_singleKeyMonitor->policies())
        endSingleKeyHold(HoldEnd::cancel);
    m_singleKeyMonitor->start(bindings, includesKeyDown, policies);
}

void GlobalHotKeyManager::layoutChanged() {
    ModifierKeyLayout layout = ModifierKeyLayout::read(*m_devices.layout);
    // An equal layout returns early, so a notice without effect neither calls onLayoutChanged nor
    // touches the monitor. A real change goes through evaluate(), because the hold policies depend
    // on the layout.
    if (layout == m_layout)
        return;
    m_layout = std::move(layout);
    logInfo(QStringLiteral("GlobalHotKeyManager: keyboard layout changed (default key=%1)")
                .arg(rawValue(m_layout.defaultKey())),
            Logger::hotKey());
    if (onLayoutChanged)
        onLayoutChanged();
    if (m_isRegistered)
        evaluate();
}

// ---- tap life -----------------------------------------------------------------------------

void GlobalHotKeyManager::installTap() {
    if (m_tapInstalled)
        return;
    const QList<platform::TapChord> chords = tapChords();
    QPointer<GlobalHotKeyManager> self(this);
    auto callback = [self](quint32 type, quint16 keyCode, quint64 flags, qint64 autorepeat) {
        return self ? self->handleTapEvent(type, keyCode, flags, autorepeat) : Verdict::pass;
    };
    if (!m_devices.tap->install(chords, std::move(callback))) {
        tapFailed();
        return;
    }
    m_lastTapFailure.reset();
    m_tapFailureLogged = false;
    m_tapInstalled = true;
    m_tapChords = chords;
    logInfo(QStringLiteral("GlobalHotKeyManager: key combination tap installed"), Logger::hotKey());
}

// Each failure restarts the retry wait, but only the first of a series is logged. A successful
// install, or evaluate() finding no tap wanted or allowed, ends the series.
void GlobalHotKeyManager::tapFailed() {
    m_lastTapFailure = m_clock->monotonic();
    if (m_tapFailureLogged)
        return;
    m_tapFailureLogged = true;
    logError(
        QStringLiteral("GlobalHotKeyManager: failed to create event tap (trying again in %1 s)")
            .arg(tapRetryInterval.count()),
        Logger::general());
}

void GlobalHotKeyManager::removeTap() {
    if (!m_tapInstalled)
        return;
    m_devices.tap->remove();
    m_tapInstalled = false;
    m_tapChords.clear();
    m_chordHoldKeyCode.reset();
    // The end is queued so that it runs after a beginChordHold the tap may have posted just
    // before. Ending directly would let that start run afterwards, with no tap left to report the
    // key-up.
    QPointer<GlobalHotKeyManager> self(this);
    QMetaObject::invokeMethod(
        this, [self] { self->endChordHold(); }, Qt::QueuedConnection);
    logInfo(QStringLiteral("GlobalHotKeyManager: key combination tap removed"), Logger::hotKey());
}

// ---- the tap callback ---------------------------------------------------------------------

Verdict GlobalHotKeyManager::handleTapEvent(quint32 type, quint16 keyCode, quint64 flags,
                                            qint64 autorepeat) {
    using namespace platform::TapEventType;
    // Notices about the tap itself carry no key, so they are handled before the key checks and
    // even during a pause.
    if (type == disabledByTimeout || type == disabledByUserInput) {
        handleTapDisabled(type);
        return Verdict::pass;
    }
    if (type != keyDown && type != keyUp)
        return Verdict::pass;
    if (m_capturePauseCount > 0 || m_chordBindings.empty())
        return Verdict::pass;

    const auto pushToTalk = m_chordBindings.find(ShortcutAction::pushToTalk);
    if (pushToTalk != m_chordBindings.end()) {
        if (type == keyDown && matches(pushToTalk->second, keyCode, flags)) {
            // Repeats of the held key are swallowed so they do not reach the focused window, but
            // they start nothing.
            if (autorepeat != 0)
                return Verdict::swallow;
            // Noted here and not in the queued beginChordHold, so a key-up that arrives before the
            // queue runs is still recognised.
            m_chordHoldKeyCode = keyCode;
            QPointer<GlobalHotKeyManager> self(this);
            QMetaObject::invokeMethod(
                this, [self, keyCode] { self->beginChordHold(keyCode); }, Qt::QueuedConnection);
            return Verdict::swallow;
        }
        // Only the key code is compared, because the modifiers are often let go first: releasing
        // control before the key still ends a control chord.
        if (type == keyUp && m_chordHoldKeyCode && *m_chordHoldKeyCode == keyCode) {
            m_chordHoldKeyCode.reset();
            QPointer<GlobalHotKeyManager> self(this);
            QMetaObject::invokeMethod(
                this, [self] { self->endChordHold(ChordEnd::released); }, Qt::QueuedConnection);
            return Verdict::swallow;
        }
    }
    const auto toggle = m_chordBindings.find(ShortcutAction::toggle);
    if (toggle != m_chordBindings.end() && matches(toggle->second, keyCode, flags)) {
        // Repeats and the matching key-up are swallowed too, but only the first key-down toggles;
        // otherwise holding the chord would start and stop recordings in turn.
        if (type == keyDown && autorepeat == 0)
            post(&GlobalHotKeyManager::toggleHandsFree);
        return Verdict::swallow;
    }
    return Verdict::pass;
}

void GlobalHotKeyManager::handleTapDisabled(quint32 type) {
    if (!m_tapInstalled)
        return;
    // Without a session the tap is just switched on again: the permission is not asked and no hold
    // is ended.
    if (!isSessionAvailable()) {
        m_devices.tap->reenable();
        return;
    }
    if (isAccessibilityGranted()) {
        m_devices.tap->reenable();
        logError(QStringLiteral("GlobalHotKeyManager: re-enabled the tap after ") +
                     (type == platform::TapEventType::disabledByTimeout
                          ? QStringLiteral("a timeout")
                          : QStringLiteral("user input")),
                 Logger::hotKey());
        const bool enabled = m_devices.tap->isEnabled();
        // The key-up may have passed while the tap was off, so the held key is checked right away.
        m_holdWatchdog->tick();
        // A tap that stays off is removed, so that the next evaluate() installs a new one instead
        // of taking it for working.
        if (!enabled)
            removeTap();
        return;
    }
    removeTap();
    if (onTapLostToPermission) {
        QPointer<GlobalHotKeyManager> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                // Checked again because the handler may have been replaced between posting and
                // delivery.
                if (self->onTapLostToPermission)
                    self->onTapLostToPermission();
            },
            Qt::QueuedConnection);
    }
}

// ---- chord push to talk -------------------------------------------------------------------

void GlobalHotKeyManager::beginChordHold(quint16 keyCode) {
    RecordingControls* recording = controller();
    if (!recording || m_chordHold.isRecording)
        return;
    m_chordHold.keyCode = keyCode;
    if (recording->startRecording(false)) {
        // The hold and its watchdog exist only once the recording has started; after a refused
        // start the key-up finds nothing to end.
        m_chordHold.isRecording = true;
        m_chordHold.startedAt = uptime();
        m_holdWatchdog->start(keyCode);
    } else {
        m_chordHold.keyCode.reset();
    }
}

void GlobalHotKeyManager::endChordHold(ChordEnd how) {
    // The state is cleared before the controls are called, so a second end, such as the one queued
    // by removeTap after a key-up, does nothing.
    const ChordHold hold = m_chordHold;
    m_chordHold = ChordHold{};
    if (!hold.isRecording)
        return;
    m_holdWatchdog->stop();
    RecordingControls* recording = controller();
    if (!recording)
        return;
    // A quick tap of the combination records nothing, as a quick tap of a single key.
    const bool tap =
        how == ChordEnd::released && hold.startedAt &&
        uptime() - *hold.startedAt <= ModifierKeyGestureDetector::Timing{}.maxTapDuration;
    // Only a real key-up can count as a tap. Ends from a pause, a removed tap or the watchdog keep
    // the recording, however short.
    if (tap)
        recording->cancelRecording();
    else
        recording->stopRecording();
}

// ---- hands-free ---------------------------------------------------------------------------

void GlobalHotKeyManager::toggleHandsFree() {
    RecordingControls* recording = controller();
    if (!recording)
        return;
    const auto holdKey = m_pushToTalkTrigger.modifierKey();
    const auto toggleChord = m_toggleTrigger.keyChord();
    // When the push-to-talk key is also a modifier of the hands-free chord, pressing it has
    // already begun a held recording. The chord then turns that recording into a hands-free one:
    // with the flag cleared, letting go of the key stops nothing, and with the watchdog stopped,
    // the length limit no longer applies.
    if (m_singleKeyHoldIsRecording && holdKey && toggleChord) {
        const auto family = chordModifier(*holdKey);
        if (family && toggleChord->modifiers.contains(*family)) {
            m_singleKeyHoldIsRecording = false;
            ++m_holdToken;
            m_holdWatchdog->stop();
            return;
        }
    }
    if (recording->isRecording())
        recording->stopRecording();
    else
        recording->startRecording(true);
}

// ---- single-key push to talk --------------------------------------------------------------

void GlobalHotKeyManager::beginSingleKeyHold() {
    RecordingControls* recording = controller();
    if (!recording)
        return;
    ++m_holdToken;
    // A recording already running, such as a hands-free one, is left alone. The flag stays false,
    // so the key's release does not stop it either.
    if (recording->isRecording())
        return;
    if (recording->canStartRecording()) {
        // The window is zero when the hold began after the tap limit, as with a second press kept
        // down; the recording then starts as an ordinary one.
        const std::chrono::milliseconds window = tapWindowLeft();
        const bool started = window > std::chrono::milliseconds::zero()
                                 ? recording->startHeldRecording(window)
                                 : recording->startRecording(false);
        if (started) {
            m_singleKeyHoldIsRecording = true;
            m_holdWatchdog->start(std::nullopt);
        }
        return;
    }
    // The controls cannot start just now, so one more attempt follows after a delay, tied to this
    // hold by the token's present value.
    platform::startTask(
        startAfterDelay(QPointer<GlobalHotKeyManager>(this), m_holdToken, m_clock, m_lifetime),
        QStringLiteral("delayed single-key start"));
}

std::chrono::milliseconds GlobalHotKeyManager::tapWindowLeft() const {
    for (const auto& [key, detector] : m_singleKeyMonitor->detectors()) {
        if (!detector.holdActive || !detector.pressedAt)
            continue;
        // With 0.12 s of the limit left this gives 120 ms.
        const double left = *detector.pressedAt + detector.timing.maxTapDuration - uptime();
        return left > 0 ? std::chrono::milliseconds(std::llround(left * 1000))
                        : std::chrono::milliseconds::zero();
    }
    return std::chrono::milliseconds::zero();
}

// Static, with its arguments copied into the coroutine, so that it can outlast the manager during
// the sleep; members are reached only through the checked pointer.
QCoro::Task<> GlobalHotKeyManager::startAfterDelay(QPointer<GlobalHotKeyManager> self, int token,
                                                   std::shared_ptr<platform::Clock> clock,
                                                   platform::CancellationToken cancel) {
    // A cancelled sleep is not an answer: the checks below decide.
    co_await platform::cancellableSleep(std::chrono::milliseconds(400), cancel, *clock);
    // A start given token 7 is dropped once a release or a new press has made it 8. The key must
    // also still be down, or nothing would end the recording.
    if (!self || self->m_holdToken != token || !self->m_singleKeyMonitor->isAnyKeyDown())
        co_return;
    RecordingControls* recording = self->controller();
    if (!recording)
        co_return;
    if (recording->startRecording(false)) {
        self->m_singleKeyHoldIsRecording = true;
        self->m_holdWatchdog->start(std::nullopt);
    }
}

void GlobalHotKeyManager::endSingleKeyHold(HoldEnd action) {
    // Raised even when nothing is recording, since a delayed start may still be waiting for this
    // hold.
    ++m_holdToken;
    if (!m_singleKeyHoldIsRecording)
        return;
    m_singleKeyHoldIsRecording = false;
    m_holdWatchdog->stop();
    RecordingControls* recording = controller();
    if (!recording)
        return;
    if (action == HoldEnd::stop)
        recording->stopRecording();
    else
        recording->cancelRecording();
}

// ---- watchdog -----------------------------------------------------------------------------

void GlobalHotKeyManager::handleWatchdogExpiry(HeldRecordingVerdict verdict) {
    logError(
        QStringLiteral("GlobalHotKeyManager: ending a held recording (%1)").arg(caseName(verdict)),
        Logger::hotKey());
    // Forgotten so that a late key-up is not taken for the release of this hold. Both kinds of
    // hold are then stopped, not cancelled, which keeps what was said.
    m_chordHoldKeyCode.reset();
    endChordHold();
    if (m_singleKeyHoldIsRecording) {
        m_singleKeyHoldIsRecording = false;
        if (RecordingControls* recording = controller())
            recording->stopRecording();
    }
}

// ---- destruction --------------------------------------------------------------------------

void GlobalHotKeyManager::stop() {
    m_isRegistered = false;
    removeTap();
    m_chordBindings.clear();
    // Empty bindings differ from those in use, so a single-key hold that is still recording is
    // cancelled here.
    updateSingleKeyMonitor({}, false);
}

} // namespace voxlet
