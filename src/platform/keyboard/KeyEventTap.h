#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>

namespace voxlet::platform {

// A key combination to take: a mac virtual key code and the chord bits control 1, option 2,
// shift 4, command 8.
struct TapChord {
    quint16 keyCode = 0;
    int modifiers = 0;

    bool operator==(const TapChord&) const = default;
};

// Event types a tap callback sees.
namespace TapEventType {
inline constexpr quint32 keyDown = 10;
inline constexpr quint32 keyUp = 11;
inline constexpr quint32 disabledByTimeout = 0xFFFFFFFE;
inline constexpr quint32 disabledByUserInput = 0xFFFFFFFF;
} // namespace TapEventType

// An active keyboard filter for a set of key combinations. Key events of the taken
// combinations (and the key-up of a taken key) reach the callback on the main thread before
// any app sees them; the callback decides whether the event goes on. Flags are the 64-bit
// mac-style flag word. A disabled-by-time-out or disabled-by-user-input event may arrive with
// key code and flags 0; its verdict is ignored.
class KeyEventTap {
public:
    enum class Verdict { pass, swallow };
    using Callback =
        std::function<Verdict(quint32 type, quint16 keyCode, quint64 flags, qint64 autorepeat)>;

    virtual ~KeyEventTap() = default;

    // Installs and enables the tap for `chords`; false (and nothing installed) when it cannot
    // be created, e.g. another program holds one of the combinations.
    virtual bool install(const QList<TapChord>& chords, Callback callback) = 0;
    // Replaces the combinations of an installed tap; false when one cannot be taken, and then
    // the tap holds none until it is removed.
    virtual bool setChords(const QList<TapChord>& chords) = 0;
    virtual void remove() = 0;
    virtual bool isInstalled() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void reenable() = 0;
};

} // namespace voxlet::platform
