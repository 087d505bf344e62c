/*
 * Delivers a text to the focused app by putting it on the pasteboard and then posting a
 * synthesized paste chord. Dictated text is trimmed and given its leading space first, then goes
 * through insert to ClipboardInserter::paste, with a plain copy as the fallback. One
 * InsertionReads object travels by reference through these steps, so the checks and the chord
 * choice of one insertion work from the same answers. The waits along the way block the calling
 * thread.
 */
#include "insertion/TextInsertionManager.h"

#include "app/Log.h"
#include "app/Text.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/keyboard/KeyEventPoster.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/workspace/Workspace.h"

#include <QCoreApplication>

#include <chrono>

namespace voxlet {

namespace {

bool pastesOnlyThePrimarySelection(const QString& windowClass) {
    // xterm and uxterm bind no key to a clipboard paste; Shift+Insert inserts the primary
    // selection. Other terminals share their app identifier, not their window class.
    return windowClass.compare(QLatin1String("XTerm"), Qt::CaseInsensitive) == 0 ||
           windowClass.compare(QLatin1String("UXTerm"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString rawValue(InsertionMethod method) {
    switch (method) {
    case InsertionMethod::accessibility:
        return QStringLiteral("accessibility");
    case InsertionMethod::clipboardPaste:
        return QStringLiteral("clipboardPaste");
    case InsertionMethod::clipboardOnly:
        return QStringLiteral("clipboardOnly");
    }
    // Reached only by a value that is none of the enumerators; it gives a null string.
    return {};
}

ClipboardInserter::ClipboardInserter(std::shared_ptr<AccessibilityTextInserter> inserter)
    : m_inserter(std::move(inserter)) {}

void ClipboardInserter::copy(const QString& text) {
    auto& pasteboard = *m_inserter->environment().pasteboard;
    pasteboard.clearContents();
    pasteboard.setString(text);
}

// Starts with reads of its own, so nothing learned in an earlier insertion carries over.
bool ClipboardInserter::paste(const QString& text) {
    InsertionReads reads(*m_inserter);
    return paste(text, reads);
}

namespace {

bool isOwnApp(const std::optional<platform::RunningApplication>& app) {
    // An unknown front app counts as not ours, so it does not hold up the paste.
    return app && app->processIdentifier == QCoreApplication::applicationPid();
}

// nuvolet never pastes into a window of its own. The focus may be on its way back to the app
// the popover was opened over: it is given a moment to arrive, and the app in front is then
// read again.
bool ownWindowStaysInFront(const InsertionEnvironment& environment, InsertionReads& reads) {
    if (!isOwnApp(reads.frontApplication()))
        return false;
    constexpr auto step = std::chrono::milliseconds(20);
    // Asks the workspace directly, because reads would repeat the answer it already holds. With 20
    // ms steps and a 400 ms limit, the app is checked up to 21 times with 20 pauses between;
    // waited adds up the requested pauses, not measured time.
    for (auto waited = std::chrono::milliseconds(0);
         isOwnApp(environment.workspace->frontmostApplication()); waited += step) {
        if (waited >= std::chrono::milliseconds(400))
            return true;
        environment.pause(step);
    }
    // The held reading still names our own app. If it stayed, pasteChord would choose the chord
    // for the wrong app.
    reads.forgetFrontApplication();
    return false;
}

} // namespace

bool ClipboardInserter::paste(const QString& text, InsertionReads& reads) {
    // Comes before every check, so each false return below leaves the text ready for a manual
    // paste.
    copy(text);
    const auto& environment = m_inserter->environment();
    if (!reads.hasPermissions()) {
        logInfo(QStringLiteral(
                    "ClipboardInserter: no permission to post events; text left on the clipboard"),
                Logger::textInsertion());
        return false;
    }
    if (ownWindowStaysInFront(environment, reads)) {
        logInfo(QStringLiteral("ClipboardInserter: a window of nuvolet's own is in front; text "
                               "left on the clipboard"),
                Logger::textInsertion());
        return false;
    }
    // Chosen only after the own-window wait, since that wait can end with another app in front.
    const platform::PasteChord chord = pasteChord(reads);
    // Shift+Insert inserts the primary selection, never the clipboard.
    if (chord == platform::PasteChord::primarySelection &&
        !environment.pasteboard->setPrimarySelection(text))
        return false;
    // The paste must not reach the app before the new text does.
    if (const auto settle = environment.pasteboard->settleTime(); settle.count() > 0)
        environment.pause(settle);
    // True says that the chord was posted, not that the app acted on it.
    return environment.keyPoster->postPasteChord(chord);
}

// The tests run from the most specific to the least. A UXTerm window gets primarySelection even if
// its identifier is also in the terminal table, because the order puts the window class first.
platform::PasteChord ClipboardInserter::pasteChord(InsertionReads& reads) const {
    // A terminal by its entry in the app table, else by its accessibility tree.
    const auto& environment = m_inserter->environment();
    const auto& front = reads.frontApplication();
    if (front && pastesOnlyThePrimarySelection(front->windowClass))
        return platform::PasteChord::primarySelection;
    if (front && !front->bundleIdentifier.isEmpty() && environment.rules.isTerminalApp &&
        environment.rules.isTerminalApp(front->bundleIdentifier))
        return platform::PasteChord::terminal;
    // Also covers the case without a known front app, where both tests above are skipped.
    if (reads.isTerminalElement())
        return platform::PasteChord::terminal;
    return platform::PasteChord::standard;
}

// The pointer is copied into m_inserter before it is moved into m_clipboard. This depends on
// m_inserter being declared first in the class, because members are initialised in declaration
// order.
TextInsertionManager::TextInsertionManager(std::shared_ptr<AccessibilityTextInserter> inserter)
    : m_inserter(inserter), m_clipboard(std::move(inserter)) {}

InsertionMethod TextInsertionManager::insert(const QString& text) {
    InsertionReads reads(*m_inserter);
    return insert(text, reads);
}

InsertionMethod TextInsertionManager::insert(const QString& text, InsertionReads& reads) {
    if (m_clipboard.paste(text, reads)) {
        logDebug(QStringLiteral("TextInsertionManager: inserted via clipboard + paste"),
                 Logger::general());
        return InsertionMethod::clipboardPaste;
    }
    // Sets the text again, so clipboardOnly does not depend on which step of the paste failed.
    m_clipboard.copy(text);
    logInfo(QStringLiteral("TextInsertionManager: copied to clipboard (paste failed)"),
            Logger::general());
    return InsertionMethod::clipboardOnly;
}

InsertionOutcome TextInsertionManager::insertDictatedText(const QString& text) {
    return insertDictatedText(text, nullptr);
}

InsertionOutcome TextInsertionManager::insertDictatedText(const QString& text,
                                                          const InsertionReadings* ahead) {
    InsertionOutcome outcome;
    QString toInsert = text::trimmedWhitespaceAndNewlines(text);
    // Blank text ends here with no method set and the pasteboard untouched.
    if (toInsert.isEmpty()) {
        logError(QStringLiteral("insertText called with empty text"), Logger::general());
        return outcome;
    }
    // The leading-space rule and the paste ask the same questions of the focused field.
    InsertionReads reads =
        ahead ? InsertionReads(*m_inserter, *ahead) : InsertionReads(*m_inserter);
    // Must precede the leading-space question and the paste, as both concern the field that has
    // the focus.
    m_inserter->returnFocusFromMenuBar(reads);
    // When a space is needed, "hello" becomes " hello"; the logged count and insertedText include
    // that space.
    if (m_inserter->needsLeadingSpace(reads)) {
        toInsert.prepend(QLatin1Char(' '));
        logDebug(QStringLiteral("insertText: prepended leading space"), Logger::general());
    }
    logInfo(QStringLiteral("Inserting text (%1 chars)").arg(text::characterCount(toInsert)),
            Logger::general());
    const auto& environment = m_inserter->environment();
    // A monotonic clock keeps the measurement free of system time changes. The span includes the
    // waits inside paste, and the conversion below drops fractions, so 12.9 ms is reported as 12.
    const auto started = environment.monotonic();
    const InsertionMethod method = insert(toInsert, reads);
    logInfo(QStringLiteral("Insertion method: ") + rawValue(method), Logger::general());
    const auto elapsed = environment.monotonic() - started;
    outcome.method = method;
    outcome.insertedText = toInsert;
    outcome.insertMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (method == InsertionMethod::clipboardOnly && environment.showMessage)
        environment.showMessage(copiedNotice, FloatingIndicatorMessageStyle::info);
    return outcome;
}

} // namespace voxlet
