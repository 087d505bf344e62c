#pragma once

#include "insertion/FocusedTextContext.h"
#include "insertion/InsertionEnvironment.h"
#include "platform/workspace/Workspace.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace voxlet {

class AccessibilityTextInserter;

// What one insertion reads of the focused field and of the app in front; each answer is kept
// once read. An inner none is an answer ("no element", "no range"); an outer none is "not read".
struct InsertionReadings {
    std::optional<bool> permitted;
    std::optional<std::optional<platform::AXElement>> element;
    std::optional<std::optional<QString>> bundle;
    std::optional<bool> menuBarItem;
    std::optional<std::optional<FieldTextRange>> range;
    std::optional<std::optional<QString>> characterBefore;
    std::optional<std::optional<platform::RunningApplication>> front;
    std::optional<bool> terminalElement;
};

// The answers one insertion asks for (the menu-bar check, the leading-space rule, then the
// paste): trust and event-post access, the focused element and its app's identifier, its
// selection and the character before it, the app in front and the terminal test. Each is read
// at its first use and kept until the insertion ends. One thread at a time.
class InsertionReads {
public:
    explicit InsertionReads(AccessibilityTextInserter& inserter) : m_inserter(inserter) {}
    // Starts from readings taken earlier (`readAhead`) when the field is still the one they
    // describe: the focused element, its selection and the character before it read the same
    // now. Otherwise everything is read again, from what this check read.
    InsertionReads(AccessibilityTextInserter& inserter, const InsertionReadings& ahead);

    // Every answer an insertion may ask for, read now. Blocks for each read: off the main
    // thread, while the dictation's text is on its way.
    static InsertionReadings readAhead(AccessibilityTextInserter& inserter);

    bool hasPermissions();
    const std::optional<platform::AXElement>& focusedElement();
    // The identifier of the focused element's app in the app table.
    const std::optional<QString>& bundleIdentifier();
    // The focused element is an item of a menu bar.
    bool isMenuBarItem();
    const std::optional<FieldTextRange>& selectedRange();
    // The character before the selection; none at the start of the field or when unreadable.
    const std::optional<QString>& characterBeforeCursor();
    const std::optional<platform::RunningApplication>& frontApplication();
    void forgetFrontApplication() { m_readings.front.reset(); }
    // The focused element is a terminal by its app or its accessibility attributes.
    bool isTerminalElement();
    // Reads the focused element and what depends on it again at their next use.
    void forgetFocus();

private:
    AccessibilityTextInserter& m_inserter;
    InsertionReadings m_readings;
};

// The accessibility reads and writes of the focused field: the focused element, the
// never-read test, the selection, the leading-space rule, the key-down snapshot and its
// key-up resolution, the live probes of the replacement guard and the two replacements.
// Reads are safe from any thread; each blocks up to its time-out.
class AccessibilityTextInserter {
public:
    using AXElement = platform::AXElement;

    explicit AccessibilityTextInserter(std::shared_ptr<const InsertionEnvironment> environment);

    const InsertionEnvironment& environment() const { return *m_environment; }
    // Accessibility trust and event-post access.
    bool hasPermissions() const;

    std::optional<AXElement> focusedElement();
    bool isNeverReadApp(const AXElement& element);
    // The same with the app's identifier already read (`bundleIdentifierOf`).
    bool isNeverReadApp(const AXElement& element, const std::optional<QString>& bundle);
    std::optional<QString> bundleIdentifierOf(const AXElement& element);
    std::optional<FieldTextRange> readSelectedRange(const AXElement& element);
    bool characterBeforeCursorIsText(const AXElement& element,
                                     const std::optional<FieldTextRange>& range);
    std::optional<QString> readCharacterBefore(const AXElement& element,
                                               const std::optional<FieldTextRange>& range);
    bool needsLeadingSpace();
    bool needsLeadingSpace(InsertionReads& reads);
    // A lone tap of an Alt key (the push-to-talk key, say) hands the keyboard of many apps to
    // their menu bar: its item is then the focused element, while the paste still reaches the
    // field. Where the focused element is an item of a menu bar, posts Escape, which gives the
    // focus back to the field, and waits a moment for it to leave the menu bar. True when
    // Escape was posted.
    bool returnFocusFromMenuBar(InsertionReads& reads);
    bool isMenuBarItem(const AXElement& element);

    FocusedFieldSnapshot readSnapshot(bool terminalContextEnabled);
    FocusedFieldSnapshot readSnapshotFromFrontmostApp();
    FocusedTextContext resolveSnapshot(const std::optional<FocusedFieldSnapshot>& snapshot);
    FocusedTextContext readFocusedTextContext(const AXElement& element);
    bool isSameFieldAsSnapshot(const FocusedFieldSnapshot& snapshot);

    bool isEditable(const AXElement& element);
    bool isSecure(const AXElement& element);
    bool isTerminalElement(const AXElement& element);
    bool isTerminalElement(const AXElement& element, const std::optional<QString>& bundle);
    std::optional<qint64> readCharacterCount(const AXElement& element);
    std::optional<QString> readStringAttribute(const AXElement& element, const QString& name);
    std::optional<QString> textBeforeCursor(const AXElement& element,
                                            const std::optional<FieldTextRange>& range,
                                            const std::optional<qint64>& characterCount);
    std::optional<QString> fieldHint(const AXElement& element);
    // Control characters dropped, white space folded, redacted, then cut to its last 600 units.
    std::optional<QString> cleanContextText(const QString& text) const;

    // The probes of the replacement guard over `element`.
    std::optional<qint64> frontmostProcessIdentifier();
    bool isFocusedElement(const std::optional<AXElement>& element);
    std::optional<FieldTextRange> selectedRange(const std::optional<AXElement>& element);
    std::optional<QString> selectedText(const std::optional<AXElement>& element);
    std::optional<QString> fieldValue(const std::optional<AXElement>& element);
    ReplacementProbes probes(const std::optional<AXElement>& element);

    bool replaceSelection(const QString& text, std::optional<AXElement> element);
    bool replaceAll(const QString& text, std::optional<AXElement> element);

    // Control and format characters gone, except tab, line feed, carriage return, U+200C and
    // U+200D.
    static QString removingControlCharacters(const QString& text);
    // Everything up to and including the first white space (a text without any is kept).
    static QString dropLeadingPartialWord(const QString& text);
    // At most 8000 characters; a longer text is logged with `kindWord` and refused.
    static bool withinContextLimit(const QString& text, const QString& kindWord);

    static constexpr qsizetype contextCharacterLimit = 8000;

private:
    std::optional<QString> readBeforeCursor(const AXElement& element, const FieldTextRange& range);

    std::shared_ptr<const InsertionEnvironment> m_environment;
    std::once_flag m_defaultTimeoutSet;
};

} // namespace voxlet
