#pragma once

#include "insertion/FocusedTextContext.h"
#include "insertion/InsertionEnvironment.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace voxlet {

class AccessibilityTextInserter;

// The answers one insertion asks for more than once (the leading-space rule, then the paste):
// the trust and event-post check, the focused element and its app's identifier, each read at
// its first use and kept until the insertion ends. One thread.
class InsertionReads {
public:
    explicit InsertionReads(AccessibilityTextInserter& inserter) : m_inserter(inserter) {}

    bool hasPermissions();
    const std::optional<platform::AXElement>& focusedElement();
    // The identifier of the focused element's app in the app table.
    const std::optional<QString>& bundleIdentifier();
    // Reads the focused element and its app again at their next use.
    void forgetFocus();

private:
    AccessibilityTextInserter& m_inserter;
    std::optional<bool> m_permitted;
    std::optional<std::optional<platform::AXElement>> m_element;
    std::optional<std::optional<QString>> m_bundle;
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
