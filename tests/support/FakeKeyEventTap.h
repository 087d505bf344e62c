#pragma once

#include "platform/keyboard/KeyEventTap.h"

#include <QList>

#include <optional>

namespace voxlet::test {

// A tap driven by the test: records what the owner installs, changes and removes, can refuse,
// and delivers key events and the system's disabled events to the installed callback.
class FakeKeyEventTap final : public platform::KeyEventTap {
public:
    bool install(const QList<platform::TapChord>& chords, Callback callback) override;
    bool setChords(const QList<platform::TapChord>& chords) override;
    void remove() override;
    bool isInstalled() const override { return m_installed; }
    bool isEnabled() const override { return m_installed && m_enabled; }
    void reenable() override;

    // While set, install and setChords fail.
    bool refuse = false;
    // While set, reenable leaves the tap disabled.
    bool refuseReenable = false;

    QList<QList<platform::TapChord>> installs; // every successful install's chords
    int failedInstalls = 0;
    QList<QList<platform::TapChord>> chordChanges; // every setChords call
    int removals = 0;
    int reenables = 0;
    QList<platform::TapChord> chords;

    // Runs the callback as the tap would; none when no tap is installed.
    std::optional<Verdict> deliver(quint32 type, quint16 keyCode, quint64 flags = 0,
                                   qint64 autorepeat = 0);
    // The system turns the tap off and tells the callback.
    void disable(quint32 type);

private:
    bool m_installed = false;
    bool m_enabled = false;
    Callback m_callback;
};

} // namespace voxlet::test
