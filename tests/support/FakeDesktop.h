#pragma once

#include "platform/keyboard/KeyEventPoster.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/workspace/Workspace.h"

#include <QList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace voxlet::test {

// A settable workspace: the front app and the running apps.
class FakeWorkspace final : public platform::Workspace {
public:
    void setFrontmost(const std::optional<platform::RunningApplication>& app);
    // The latest app added for a pid is the one found.
    void addRunning(const platform::RunningApplication& app);

    std::optional<platform::RunningApplication> frontmostApplication() override;
    std::optional<platform::RunningApplication> runningApplication(qint64 pid) override;
    bool open(const QUrl& url) override;
    QList<QUrl> opened() const;
    // Calls of `runningApplication`, a lookup of the desktop's windows each.
    int lookups() const { return m_lookups.load(); }
    // Calls of `frontmostApplication`.
    int frontReads() const { return m_frontReads.load(); }

private:
    mutable std::mutex m_mutex;
    std::optional<platform::RunningApplication> m_front;
    QList<platform::RunningApplication> m_running;
    QList<QUrl> m_opened;
    std::atomic<int> m_lookups{0};
    std::atomic<int> m_frontReads{0};
};

// A pasteboard that records its changes.
class FakePasteboard final : public platform::Pasteboard {
public:
    void clearContents() override;
    bool setString(const QString& text) override;
    QString string() const override { return m_text; }
    bool setPrimarySelection(const QString& text) override;
    void setHasPrimarySelection(bool has) { m_hasPrimarySelection = has; }
    // "clear", "set:<text>" and "primary:<text>", in order.
    QStringList operations() const { return m_operations; }
    std::chrono::milliseconds settleTime() const override { return m_settleTime; }
    void setSettleTime(std::chrono::milliseconds time) { m_settleTime = time; }

private:
    QString m_text;
    QStringList m_operations;
    std::chrono::milliseconds m_settleTime{50};
    bool m_hasPrimarySelection = true;
};

// A key poster that counts the chords it posted, or refuses to create them.
class FakeKeyEventPoster final : public platform::KeyEventPoster {
public:
    bool postPasteChord(platform::PasteChord chord) override;
    bool postEscape() override;
    void setCanCreateEvents(bool can) { m_canCreate = can; }
    // Runs at each Escape, as the app it reaches would react.
    void setOnEscape(std::function<void()> hook) { m_onEscape = std::move(hook); }
    int escapes() const { return m_escapes.load(); }
    int chords() const { return m_chords.load(); }
    int terminalChords() const { return m_terminalChords.load(); }
    int primarySelectionChords() const { return m_primarySelectionChords.load(); }

private:
    std::atomic<bool> m_canCreate{true};
    std::atomic<int> m_chords{0};
    std::atomic<int> m_terminalChords{0};
    std::atomic<int> m_primarySelectionChords{0};
    std::atomic<int> m_escapes{0};
    std::function<void()> m_onEscape;
};

} // namespace voxlet::test
