#pragma once

#include "app/ShortcutTrigger.h"

#include <QList>
#include <QString>

#include <optional>
#include <set>

namespace voxlet {

// Reads the key events of one shortcut capture: one modifier key pressed and released on its
// own gives a single-key trigger, modifiers held with a key give a chord. A plain value.
struct ShortcutCaptureSession {
    enum class Refusal { severalModifierKeys, needsCommandControlOrOption, capsLock };

    struct Outcome {
        enum class Kind { progress, captured, refused, ignored, cancelled };
        Kind kind = Kind::ignored;
        QList<ModifierKey> held;                        // progress
        std::optional<ShortcutTrigger> trigger;         // captured
        Refusal refusal = Refusal::severalModifierKeys; // refused

        static Outcome progress(QList<ModifierKey> held) {
            return {Kind::progress, std::move(held), {}, {}};
        }
        static Outcome captured(ShortcutTrigger trigger) {
            return {Kind::captured, {}, trigger, {}};
        }
        static Outcome refused(Refusal refusal) { return {Kind::refused, {}, {}, refusal}; }
        static Outcome ignored() { return {}; }
        static Outcome cancelled() { return {Kind::cancelled, {}, {}, {}}; }
        bool operator==(const Outcome& other) const;
    };

    bool isFinished = false;
    QList<ModifierKey> held;
    std::set<ModifierKey> gesture;
    // A key press was refused during the current gesture, so its release captures nothing.
    bool gestureRefused = false;

    Outcome handleFlagsChanged(quint16 keyCode, quint64 flags);
    Outcome handleKeyDown(quint16 keyCode, quint64 flags, bool isRepeat);

    static QString text(Refusal refusal);
};

} // namespace voxlet
