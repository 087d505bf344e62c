#pragma once

#include "platform/keyboard/KeyEventPoster.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/workspace/Workspace.h"

#include <QList>
#include <QUrl>

#include <atomic>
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

private:
    mutable std::mutex m_mutex;
    std::optional<platform::RunningApplication> m_front;
    QList<platform::RunningApplication> m_running;
    QList<QUrl> m_opened;
    std::atomic<int> m_lookups{0};
};

// A pasteboard that records its changes.
class FakePasteboard final : public platform::Pasteboard {
public:
    void clearContents() override;
    bool setString(const QString& text) override;
    QString string() const override { return m_text; }
    // "clear" and "set:<text>", in order.
    QStringList operations() const { return m_operations; }
    std::chrono::milliseconds settleTime() const override { return m_settleTime; }
    void setSettleTime(std::chrono::milliseconds time) { m_settleTime = time; }

private:
    QString m_text;
    QStringList m_operations;
    std::chrono::milliseconds m_settleTime{50};
};

// A key poster that counts the chords it posted, or refuses to create them.
class FakeKeyEventPoster final : public platform::KeyEventPoster {
public:
    bool postPasteChord(platform::PasteChord chord) override;
    void setCanCreateEvents(bool can) { m_canCreate = can; }
    int chords() const { return m_chords.load(); }
    int terminalChords() const { return m_terminalChords.load(); }

private:
    std::atomic<bool> m_canCreate{true};
    std::atomic<int> m_chords{0};
    std::atomic<int> m_terminalChords{0};
};

} // namespace voxlet::test
