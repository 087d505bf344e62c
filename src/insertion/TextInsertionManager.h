#pragma once

#include "insertion/AccessibilityTextInserter.h"
#include "platform/keyboard/KeyEventPoster.h"

#include <QString>

#include <memory>
#include <optional>

namespace voxlet {

// How a text reached the user.
enum class InsertionMethod { accessibility, clipboardPaste, clipboardOnly };

// "accessibility", "clipboardPaste" or "clipboardOnly".
QString rawValue(InsertionMethod method);

// The pasteboard steps: the copy alone, and the copy with a synthesized paste chord.
class ClipboardInserter {
public:
    explicit ClipboardInserter(std::shared_ptr<AccessibilityTextInserter> inserter);

    // Clears the pasteboard and puts the text on it.
    void copy(const QString& text);
    // The copy, then the paste chord (Control+Shift+V into a terminal; into xterm the text
    // also becomes the primary selection, and Shift+Insert inserts it); true when it was
    // posted. Blocks for the pasteboard's settle time.
    bool paste(const QString& text);
    // The same within one insertion, sharing its reads.
    bool paste(const QString& text, InsertionReads& reads);

private:
    platform::PasteChord pasteChord(InsertionReads& reads) const;

    std::shared_ptr<AccessibilityTextInserter> m_inserter;
};

// The outcome of the plain-text insertion step.
struct InsertionOutcome {
    std::optional<InsertionMethod> method; // none when the text was blank
    QString insertedText;                  // what went to the pasteboard
    qint64 insertMilliseconds = 0;         // the paste attempt and its log line
};

// Plain text at the cursor of the focused app, through the pasteboard. Main thread.
class TextInsertionManager {
public:
    // The notice of a text that stayed on the pasteboard only: Linux's paste keys.
    static inline const QString copiedNotice =
        QStringLiteral("Copied — press Ctrl+V to paste (Ctrl+Shift+V in a terminal)");

    explicit TextInsertionManager(std::shared_ptr<AccessibilityTextInserter> inserter);

    // Pastes the text as it is: clipboardPaste, or clipboardOnly when the paste failed.
    InsertionMethod insert(const QString& text);
    InsertionMethod insert(const QString& text, InsertionReads& reads);
    // The whole step for a dictated text: trimmed, a leading space after text, pasted, and
    // the notice shown when it stayed on the pasteboard only.
    InsertionOutcome insertDictatedText(const QString& text);
    // The same, starting from readings taken while the text was on its way; they count only
    // for a field that still reads as they say.
    InsertionOutcome insertDictatedText(const QString& text, const InsertionReadings* ahead);

    ClipboardInserter& clipboard() { return m_clipboard; }

private:
    std::shared_ptr<AccessibilityTextInserter> m_inserter;
    ClipboardInserter m_clipboard;
};

} // namespace voxlet
