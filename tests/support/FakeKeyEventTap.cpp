/*
 * Models a key tap with two separate conditions, installed and enabled. Events reach the callback
 * only when both hold, and disable drops just the second, so reenable can restore delivery without
 * a new install.
 */
#include "support/FakeKeyEventTap.h"

namespace voxlet::test {

bool FakeKeyEventTap::install(const QList<platform::TapChord>& newChords, Callback callback) {
    // A second install fails until remove() has run.
    if (refuse || m_installed) {
        ++failedInstalls;
        return false;
    }
    installs.append(newChords);
    chords = newChords;
    m_callback = std::move(callback);
    m_installed = true;
    m_enabled = true;
    return true;
}

bool FakeKeyEventTap::setChords(const QList<platform::TapChord>& newChords) {
    chordChanges.append(newChords);
    if (!m_installed || refuse) {
        // The tap stays installed and enabled after a refusal, but with no chords.
        chords.clear();
        return false;
    }
    chords = newChords;
    return true;
}

void FakeKeyEventTap::remove() {
    if (!m_installed)
        return;
    ++removals;
    m_installed = false;
    m_enabled = false;
    m_callback = nullptr;
    chords.clear();
}

void FakeKeyEventTap::reenable() {
    ++reenables;
    if (m_installed && !refuseReenable)
        m_enabled = true;
}

std::optional<platform::KeyEventTap::Verdict>
FakeKeyEventTap::deliver(quint32 type, quint16 keyCode, quint64 flags, qint64 autorepeat) {
    if (!m_installed || !m_enabled || !m_callback)
        return std::nullopt;
    const Callback callback = m_callback;
    return callback(type, keyCode, flags, autorepeat);
}

void FakeKeyEventTap::disable(quint32 type) {
    if (!m_installed || !m_callback)
        return;
    // Cleared before the callback runs, so a reenable() made inside it lasts.
    m_enabled = false;
    const Callback callback = m_callback;
    callback(type, 0, 0, 0);
}

} // namespace voxlet::test
