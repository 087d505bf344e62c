/*
 * Stands in for the desktop: a workspace with settable apps, a pasteboard and a key poster that
 * record what was asked of them. The workspace guards its lists with a mutex and counts reads in
 * atomics; the pasteboard has no lock, so its calls must not overlap.
 */
#include "support/FakeDesktop.h"

namespace voxlet::test {

void FakeWorkspace::setFrontmost(const std::optional<platform::RunningApplication>& app) {
    std::lock_guard lock(m_mutex);
    m_front = app;
    // A new front app goes to the end, so one that addRunning put in for the same pid is still
    // found first.
    if (app && !m_running.contains(*app))
        m_running.append(*app);
}

void FakeWorkspace::addRunning(const platform::RunningApplication& app) {
    std::lock_guard lock(m_mutex);
    m_running.prepend(app);
}

std::optional<platform::RunningApplication> FakeWorkspace::frontmostApplication() {
    ++m_frontReads;
    std::lock_guard lock(m_mutex);
    return m_front;
}

std::optional<platform::RunningApplication> FakeWorkspace::runningApplication(qint64 pid) {
    ++m_lookups;
    std::lock_guard lock(m_mutex);
    for (const auto& app : m_running)
        if (app.processIdentifier == pid)
            return app;
    return std::nullopt;
}

bool FakeWorkspace::open(const QUrl& url) {
    std::lock_guard lock(m_mutex);
    m_opened.append(url);
    return true;
}

QList<QUrl> FakeWorkspace::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void FakePasteboard::clearContents() {
    m_text.clear();
    m_operations.append(QStringLiteral("clear"));
}

bool FakePasteboard::setString(const QString& text) {
    m_text = text;
    m_operations.append(QStringLiteral("set:") + text);
    return true;
}

bool FakePasteboard::setPrimarySelection(const QString& text) {
    if (!m_hasPrimarySelection)
        return false;
    // Only the log changes; string() keeps returning the ordinary text.
    m_operations.append(QStringLiteral("primary:") + text);
    return true;
}

bool FakeKeyEventPoster::postPasteChord(platform::PasteChord chord) {
    if (!m_canCreate)
        return false;
    if (chord == platform::PasteChord::terminal)
        ++m_terminalChords;
    if (chord == platform::PasteChord::primarySelection)
        ++m_primarySelectionChords;
    // Counts every kind: one terminal and one primary selection chord give 1, 1 and a total of 2.
    ++m_chords;
    return true;
}

bool FakeKeyEventPoster::postEscape() {
    if (!m_canCreate)
        return false;
    ++m_escapes;
    // The count is already raised when the hook runs.
    if (m_onEscape)
        m_onEscape();
    return true;
}

} // namespace voxlet::test
