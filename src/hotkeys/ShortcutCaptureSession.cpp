#include "hotkeys/ShortcutCaptureSession.h"

namespace voxlet {

using Outcome = ShortcutCaptureSession::Outcome;

bool Outcome::operator==(const Outcome& other) const {
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::progress:
        return held == other.held;
    case Kind::captured:
        return trigger == other.trigger;
    case Kind::refused:
        return refusal == other.refusal;
    default:
        return true;
    }
}

QString ShortcutCaptureSession::text(Refusal refusal) {
    switch (refusal) {
    case Refusal::severalModifierKeys:
        return QStringLiteral("Press one modifier key on its own, or hold Ctrl, Alt or Super and "
                              "press a key (for example Ctrl+Alt+K).");
    case Refusal::needsCommandControlOrOption:
        return QStringLiteral("That key needs Ctrl, Alt or Super with it. Shift alone is "
                              "not enough, or it would take over your typing. A function key (F1 "
                              "to F20) can be used on its own.");
    case Refusal::capsLock:
        return QStringLiteral("Caps Lock can't be used as a shortcut. Try another key.");
    }
    return {};
}

Outcome ShortcutCaptureSession::handleFlagsChanged(quint16 keyCode, quint64 flags) {
    if (keyCode == 57)
        return Outcome::refused(Refusal::capsLock);
    std::optional<ModifierKey> key;
    for (const ModifierKey candidate : allModifierKeys())
        if (voxlet::keyCode(candidate) == keyCode)
            key = candidate;
    if (!key)
        return Outcome::ignored();
    if (isDown(*key, flags)) {
        if (!held.contains(*key))
            held.append(*key);
        gesture.insert(*key);
        return Outcome::progress(held);
    }
    if (!held.contains(*key))
        return Outcome::ignored();
    held.removeAll(*key);
    if (!held.isEmpty())
        return Outcome::progress(held);
    const std::set<ModifierKey> finished = std::move(gesture);
    const bool refused = gestureRefused;
    gesture.clear();
    gestureRefused = false;
    if (refused)
        return Outcome::ignored();
    if (finished.size() == 1) {
        isFinished = true;
        return Outcome::captured(ShortcutTrigger::key(*finished.begin()));
    }
    return Outcome::refused(Refusal::severalModifierKeys);
}

Outcome ShortcutCaptureSession::handleKeyDown(quint16 keyCode, quint64 flags, bool isRepeat) {
    if (isRepeat)
        return Outcome::ignored();
    if (keyCode == 53) {
        isFinished = true;
        return Outcome::cancelled();
    }
    int modifiers = 0;
    if (flags & 0x40000)
        modifiers |= KeyChord::Modifiers::control;
    if (flags & 0x80000)
        modifiers |= KeyChord::Modifiers::option;
    if (flags & 0x20000)
        modifiers |= KeyChord::Modifiers::shift;
    if (flags & 0x100000)
        modifiers |= KeyChord::Modifiers::command;
    const bool accepted = keyCode < 128 && modifierKeyCodes().count(keyCode) == 0 &&
                          ((modifiers & 0b1011) != 0 || KeyChord::isFunctionKey(keyCode));
    if (!accepted) {
        if (!gesture.empty())
            gestureRefused = true;
        return Outcome::refused(Refusal::needsCommandControlOrOption);
    }
    isFinished = true;
    return Outcome::captured(
        ShortcutTrigger::chord(KeyChord{keyCode, KeyChord::Modifiers(modifiers)}));
}

} // namespace voxlet
