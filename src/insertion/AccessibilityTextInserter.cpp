#include "insertion/AccessibilityTextInserter.h"

#include "app/Log.h"
#include "app/Text.h"
#include "backend/ContextText.h"
#include "platform/UserDefaults.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/keyboard/KeyEventPoster.h"
#include "platform/workspace/Workspace.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace voxlet {

using platform::AXError;
using platform::AXTextRange;
using platform::AXValue;

namespace {

constexpr float probeTimeout = 0.5F;
constexpr float writeTimeout = 6.0F;
constexpr float frontmostFallbackTimeout = 0.2F;
constexpr qint64 beforeCursorReach = 1200;
constexpr qsizetype beforeCursorKeep = 600;
// How long the focus may take to leave a menu bar after Escape: 20 turns of 10 ms.
constexpr int menuBarLeaveTurns = 20;
constexpr std::chrono::milliseconds menuBarLeaveTurn{10};

const QString neverReadKey = QStringLiteral("voxlet_context_never_read_apps");

void debug(const QString& message) {
    logDebug(message, Logger::general());
}

char32_t firstScalar(const QString& text) {
    const QChar unit = text.at(0);
    if (unit.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text.at(1));
    return unit.unicode();
}

// A character read before the cursor that is not white space.
bool isTextCharacter(const std::optional<QString>& character) {
    return character && !text::isWhiteSpace(firstScalar(*character));
}

bool isDroppedControl(char32_t scalar) {
    if (scalar == U'\t' || scalar == U'\n' || scalar == U'\r' || scalar == 0x200C ||
        scalar == 0x200D)
        return false;
    const auto category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// A control character (Cc) other than tab, line feed and carriage return.
bool hasRefusedControl(const QString& text) {
    for (const char32_t scalar : text.toUcs4())
        if (text::isControl(scalar) && scalar != U'\t' && scalar != U'\n' && scalar != U'\r')
            return true;
    return false;
}

// `splitExistingText`: the split, unless the core is empty or holds a control character.
std::optional<OuterWhitespace> splitExistingText(const QString& text) {
    OuterWhitespace parts = splitOuterWhitespace(text);
    if (parts.core.isEmpty() || hasRefusedControl(parts.core))
        return std::nullopt;
    return parts;
}

QString trimmedOf(const QString& text, char32_t scalar) {
    QList<uint> scalars = text.toUcs4();
    qsizetype start = 0;
    qsizetype end = scalars.size();
    while (start < end && scalars.at(start) == scalar)
        ++start;
    while (end > start && scalars.at(end - 1) == scalar)
        --end;
    const QList<uint> kept = scalars.mid(start, end - start);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

FieldTextRange fieldRange(const AXTextRange& range) {
    return {range.location, range.length};
}

} // namespace

AccessibilityTextInserter::AccessibilityTextInserter(
    std::shared_ptr<const InsertionEnvironment> environment)
    : m_environment(std::move(environment)) {}

bool AccessibilityTextInserter::hasPermissions() const {
    return m_environment->accessibility->isProcessTrusted() && m_environment->mayPostEvents();
}

std::optional<platform::AXElement> AccessibilityTextInserter::focusedElement() {
    if (m_environment->isSandboxed())
        return std::nullopt;
    auto& accessibility = *m_environment->accessibility;
    std::call_once(m_defaultTimeoutSet, [&accessibility] {
        AXElement systemWide = accessibility.systemWide();
        accessibility.setMessagingTimeout(systemWide, probeTimeout);
    });
    const AXElement systemWide = accessibility.systemWide();
    const auto result =
        accessibility.copyAttribute(systemWide, QStringLiteral("AXFocusedUIElement"));
    if (!result.ok() || !result.value.isElement())
        return std::nullopt;
    return result.value.element;
}

std::optional<QString> AccessibilityTextInserter::bundleIdentifierOf(const AXElement& element) {
    const std::optional<qint64> pid = m_environment->accessibility->processIdentifier(element);
    if (!pid || *pid <= 0)
        return std::nullopt;
    const auto app = m_environment->workspace->runningApplication(*pid);
    if (!app || app->bundleIdentifier.isEmpty())
        return std::nullopt;
    return app->bundleIdentifier;
}

InsertionReads::InsertionReads(AccessibilityTextInserter& inserter, const InsertionReadings& ahead)
    : m_inserter(inserter) {
    // A menu bar's item is handled afresh: the focus is given back to the field first.
    const bool complete = ahead.permitted.value_or(false) && ahead.element && *ahead.element &&
                          ahead.menuBarItem == false && ahead.range && ahead.characterBefore;
    if (!complete)
        return;
    const auto& element = focusedElement();
    const bool unchanged = element && *element == **ahead.element &&
                           selectedRange() == *ahead.range &&
                           characterBeforeCursor() == *ahead.characterBefore;
    if (!unchanged) {
        debug(QStringLiteral("Insertion reads taken ahead are stale: the focused field "
                             "changed; read again"));
        return;
    }
    m_readings = ahead;
    debug(QStringLiteral("Insertion reads taken ahead still hold"));
}

InsertionReadings InsertionReads::readAhead(AccessibilityTextInserter& inserter) {
    InsertionReads reads(inserter);
    if (!inserter.environment().isSandboxed() && reads.hasPermissions() && reads.focusedElement()) {
        reads.isMenuBarItem();
        reads.bundleIdentifier();
        reads.characterBeforeCursor();
        reads.frontApplication();
        reads.isTerminalElement();
    }
    return reads.m_readings;
}

bool InsertionReads::hasPermissions() {
    if (!m_readings.permitted)
        m_readings.permitted = m_inserter.hasPermissions();
    return *m_readings.permitted;
}

const std::optional<platform::AXElement>& InsertionReads::focusedElement() {
    if (!m_readings.element)
        m_readings.element = m_inserter.focusedElement();
    return *m_readings.element;
}

void InsertionReads::forgetFocus() {
    m_readings.element.reset();
    m_readings.bundle.reset();
    m_readings.menuBarItem.reset();
    m_readings.range.reset();
    m_readings.characterBefore.reset();
    m_readings.front.reset();
    m_readings.terminalElement.reset();
}

const std::optional<QString>& InsertionReads::bundleIdentifier() {
    if (!m_readings.bundle) {
        const auto& element = focusedElement();
        m_readings.bundle = element ? m_inserter.bundleIdentifierOf(*element) : std::nullopt;
    }
    return *m_readings.bundle;
}

bool InsertionReads::isMenuBarItem() {
    if (!m_readings.menuBarItem) {
        const auto& element = focusedElement();
        m_readings.menuBarItem = element && m_inserter.isMenuBarItem(*element);
    }
    return *m_readings.menuBarItem;
}

const std::optional<FieldTextRange>& InsertionReads::selectedRange() {
    if (!m_readings.range) {
        const auto& element = focusedElement();
        m_readings.range = element ? m_inserter.readSelectedRange(*element) : std::nullopt;
    }
    return *m_readings.range;
}

const std::optional<QString>& InsertionReads::characterBeforeCursor() {
    if (!m_readings.characterBefore) {
        const auto& element = focusedElement();
        const auto& range = selectedRange();
        m_readings.characterBefore =
            element ? m_inserter.readCharacterBefore(*element, range) : std::nullopt;
    }
    return *m_readings.characterBefore;
}

const std::optional<platform::RunningApplication>& InsertionReads::frontApplication() {
    if (!m_readings.front) {
        const auto& workspace = m_inserter.environment().workspace;
        m_readings.front = workspace ? workspace->frontmostApplication() : std::nullopt;
    }
    return *m_readings.front;
}

bool InsertionReads::isTerminalElement() {
    if (!m_readings.terminalElement) {
        const auto& element = focusedElement();
        m_readings.terminalElement =
            element && m_inserter.isTerminalElement(*element, bundleIdentifier());
    }
    return *m_readings.terminalElement;
}

bool AccessibilityTextInserter::isNeverReadApp(const AXElement& element) {
    return isNeverReadApp(element, bundleIdentifierOf(element));
}

bool AccessibilityTextInserter::isNeverReadApp(const AXElement& element,
                                               const std::optional<QString>& bundle) {
    const std::optional<qint64> pid = m_environment->accessibility->processIdentifier(element);
    if (!pid || *pid <= 0)
        return false;
    QStringList list;
    if (const auto stored = m_environment->defaults->array(neverReadKey)) {
        for (const QVariant& entry : *stored) {
            if (entry.typeId() != QMetaType::QString) {
                list.clear();
                break;
            }
            list.append(entry.toString());
        }
    }
    return m_environment->rules.isNeverReadApp(bundle, list);
}

std::optional<FieldTextRange>
AccessibilityTextInserter::readSelectedRange(const AXElement& element) {
    const auto result =
        m_environment->accessibility->copyAttribute(element, QStringLiteral("AXSelectedTextRange"));
    if (!result.ok() || !result.value.isRange())
        return std::nullopt;
    return fieldRange(result.value.range);
}

std::optional<QString>
AccessibilityTextInserter::readCharacterBefore(const AXElement& element,
                                               const std::optional<FieldTextRange>& range) {
    if (!range || range->location <= 0)
        return std::nullopt;
    const auto result = m_environment->accessibility->copyParameterizedAttribute(
        element, QStringLiteral("AXStringForRange"), AXValue::ofRange({range->location - 1, 1}));
    if (!result.ok() || !result.value.isString() || result.value.string.isEmpty())
        return std::nullopt;
    return result.value.string;
}

bool AccessibilityTextInserter::characterBeforeCursorIsText(
    const AXElement& element, const std::optional<FieldTextRange>& range) {
    const auto character = readCharacterBefore(element, range);
    return isTextCharacter(character);
}

bool AccessibilityTextInserter::needsLeadingSpace() {
    InsertionReads reads(*this);
    return needsLeadingSpace(reads);
}

bool AccessibilityTextInserter::needsLeadingSpace(InsertionReads& reads) {
    if (m_environment->isSandboxed() || !reads.hasPermissions())
        return false;
    const auto& element = reads.focusedElement();
    if (!element || isNeverReadApp(*element, reads.bundleIdentifier()))
        return false;
    const auto& character = reads.characterBeforeCursor();
    return isTextCharacter(character);
}

bool AccessibilityTextInserter::isMenuBarItem(const AXElement& element) {
    const auto role = readStringAttribute(element, QStringLiteral("AXRole"));
    if (role != QStringLiteral("AXMenuItem") && role != QStringLiteral("AXMenuBarItem"))
        return false;
    const auto parent =
        m_environment->accessibility->copyAttribute(element, QStringLiteral("AXParent"));
    return parent.ok() && parent.value.isElement() &&
           readStringAttribute(parent.value.element, QStringLiteral("AXRole")) ==
               QStringLiteral("AXMenuBar");
}

bool AccessibilityTextInserter::returnFocusFromMenuBar(InsertionReads& reads) {
    if (m_environment->isSandboxed() || !reads.hasPermissions())
        return false;
    if (!reads.isMenuBarItem() || !m_environment->keyPoster->postEscape())
        return false;
    const auto& element = reads.focusedElement();
    debug(QStringLiteral("AccessibilityTextInserter: the menu bar had the focus; posted Escape"));
    const AXElement item = *element;
    for (int turn = 0; turn < menuBarLeaveTurns; ++turn) {
        reads.forgetFocus();
        if (const auto& now = reads.focusedElement(); !now || !(*now == item))
            return true;
        m_environment->pause(menuBarLeaveTurn);
    }
    reads.forgetFocus();
    return true;
}

bool AccessibilityTextInserter::isEditable(const AXElement& element) {
    const auto editable =
        m_environment->accessibility->copyAttribute(element, QStringLiteral("AXEditable"));
    if (editable.ok() && editable.value.isBool())
        return editable.value.boolean;
    const auto role = readStringAttribute(element, QStringLiteral("AXRole"));
    return role && (*role == QLatin1String("AXTextField") || *role == QLatin1String("AXTextArea") ||
                    *role == QLatin1String("AXSearchField"));
}

bool AccessibilityTextInserter::isSecure(const AXElement& element) {
    return readStringAttribute(element, QStringLiteral("AXSubrole")) ==
           QStringLiteral("AXSecureTextField");
}

bool AccessibilityTextInserter::isTerminalElement(const AXElement& element) {
    return isTerminalElement(element, bundleIdentifierOf(element));
}

bool AccessibilityTextInserter::isTerminalElement(const AXElement& element,
                                                  const std::optional<QString>& bundle) {
    if (m_environment->rules.isTerminalApp(bundle))
        return true;
    static const QRegularExpression terminal(QStringLiteral("\\bterminal\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const char* name :
         {"AXDescription", "AXTitle", "AXRoleDescription", "AXHelp", "AXPlaceholderValue"}) {
        const auto value = readStringAttribute(element, QString::fromLatin1(name));
        if (value && !value->isEmpty() && terminal.match(*value).hasMatch())
            return true;
    }
    return false;
}

std::optional<qint64> AccessibilityTextInserter::readCharacterCount(const AXElement& element) {
    const auto result = m_environment->accessibility->copyAttribute(
        element, QStringLiteral("AXNumberOfCharacters"));
    if (!result.ok() || result.value.kind != AXValue::Kind::integer)
        return std::nullopt;
    return result.value.integer;
}

std::optional<QString> AccessibilityTextInserter::readStringAttribute(const AXElement& element,
                                                                      const QString& name) {
    const auto result = m_environment->accessibility->copyAttribute(element, name);
    if (!result.ok() || !result.value.isString())
        return std::nullopt;
    return result.value.string;
}

std::optional<QString> AccessibilityTextInserter::readBeforeCursor(const AXElement& element,
                                                                   const FieldTextRange& range) {
    const qint64 n = std::min(range.location, beforeCursorReach);
    const auto result = m_environment->accessibility->copyParameterizedAttribute(
        element, QStringLiteral("AXStringForRange"), AXValue::ofRange({range.location - n, n}));
    if (!result.ok() || !result.value.isString())
        return std::nullopt;
    QString text = result.value.string;
    if (range.location > beforeCursorReach)
        text = dropLeadingPartialWord(text);
    return text;
}

std::optional<QString>
AccessibilityTextInserter::textBeforeCursor(const AXElement& element,
                                            const std::optional<FieldTextRange>& range,
                                            const std::optional<qint64>& characterCount) {
    if (!range || range->location <= 0 || !characterCount ||
        *characterCount > contextCharacterLimit)
        return std::nullopt;
    const auto text = readBeforeCursor(element, *range);
    if (!text)
        return std::nullopt;
    return cleanContextText(*text);
}

std::optional<QString> AccessibilityTextInserter::fieldHint(const AXElement& element) {
    for (const char* name : {"AXPlaceholderValue", "AXDescription", "AXTitle", "AXHelp"}) {
        const auto value = readStringAttribute(element, QString::fromLatin1(name));
        if (!value)
            continue;
        const QString hint = text::trimmedWhitespaceAndNewlines(removingControlCharacters(*value));
        if (!hint.isEmpty())
            return hint;
    }
    return std::nullopt;
}

QString AccessibilityTextInserter::removingControlCharacters(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const char32_t scalar : text.toUcs4())
        if (!isDroppedControl(scalar))
            result.append(QString::fromUcs4(&scalar, 1));
    return result;
}

QString AccessibilityTextInserter::dropLeadingPartialWord(const QString& text) {
    qsizetype index = 0;
    while (index < text.size()) {
        const QChar unit = text.at(index);
        const bool pair = unit.isHighSurrogate() && index + 1 < text.size();
        const char32_t scalar =
            pair ? QChar::surrogateToUcs4(unit, text.at(index + 1)) : char32_t(unit.unicode());
        index += pair ? 2 : 1;
        if (text::isWhiteSpace(scalar))
            return text.mid(index);
    }
    return text;
}

bool AccessibilityTextInserter::withinContextLimit(const QString& text, const QString& kindWord) {
    const qsizetype count = text::characterCount(text);
    if (count <= contextCharacterLimit)
        return true;
    logError(QStringLiteral("AccessibilityTextInserter: skipping %1 context (%2 chars > %3)")
                 .arg(kindWord)
                 .arg(count)
                 .arg(contextCharacterLimit),
             Logger::general());
    return false;
}

std::optional<QString> AccessibilityTextInserter::cleanContextText(const QString& text) const {
    QString cleaned = trimmedOf(text, 0xFFFD);
    cleaned = text::trimmedWhitespaceAndNewlines(removingControlCharacters(cleaned));
    if (cleaned.isEmpty())
        return std::nullopt;
    // White space is folded first, so that a number split by no-break spaces reaches the rules
    // whole, and the text is cut only after redaction, so that the cut cannot leave a piece of
    // a secret too short for the rules to know.
    cleaned = sanitizeMultilineContextText(cleaned).value_or(QString());
    cleaned = m_environment->rules.redact(cleaned);
    cleaned = text::trimmedWhitespaceAndNewlines(
        truncateToUTF16Length(cleaned, beforeCursorKeep, /*keepTail=*/true));
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}

FocusedTextContext AccessibilityTextInserter::readFocusedTextContext(const AXElement& element) {
    if (!isEditable(element) || isSecure(element)) {
        debug(QStringLiteral(
            "AccessibilityTextInserter: focused element not editable, skipping context"));
        return FocusedTextContext::empty();
    }
    if (isNeverReadApp(element)) {
        debug(QStringLiteral(
            "AccessibilityTextInserter: the app is on the never-read list, skipping context"));
        return FocusedTextContext::empty();
    }
    if (isTerminalElement(element)) {
        debug(QStringLiteral(
            "AccessibilityTextInserter: focused element is a terminal, skipping context"));
        return FocusedTextContext::empty();
    }
    std::optional<qint64> pid = m_environment->accessibility->processIdentifier(element);
    if (pid && *pid <= 0)
        pid.reset();

    const auto selected = readStringAttribute(element, QStringLiteral("AXSelectedText"));
    if (selected && !splitOuterWhitespace(*selected).core.isEmpty()) {
        const auto parts = splitExistingText(*selected);
        if (!parts || !withinContextLimit(parts->core, QStringLiteral("selected")))
            return FocusedTextContext::empty();
        ReplacementTarget target{ExistingTextSource::selection, pid, element, *selected,
                                 readSelectedRange(element)};
        return FocusedTextContext{parts->core, ExistingTextSource::selection, false, target};
    }
    const auto value = readStringAttribute(element, QStringLiteral("AXValue"));
    if (!value)
        return FocusedTextContext::empty();
    const auto parts = splitExistingText(*value);
    if (!parts)
        return FocusedTextContext::empty();
    if (const qsizetype count = text::characterCount(parts->core); count > contextCharacterLimit) {
        logError(QStringLiteral(
                     "AccessibilityTextInserter: skipping existing text context (%1 chars > %2)")
                     .arg(count)
                     .arg(contextCharacterLimit),
                 Logger::general());
        return FocusedTextContext::empty();
    }
    ReplacementTarget target{ExistingTextSource::wholeField, pid, element, *value, std::nullopt};
    return FocusedTextContext{parts->core, ExistingTextSource::wholeField, false, target};
}

FocusedFieldSnapshot AccessibilityTextInserter::readSnapshot(bool terminalContextEnabled) {
    const auto element = focusedElement();
    if (!element)
        return readSnapshotFromFrontmostApp();
    if (isNeverReadApp(*element))
        return FocusedFieldSnapshot::empty();
    const auto range = readSelectedRange(*element);
    const auto count = readCharacterCount(*element);

    bool textField = isEditable(*element) && !isSecure(*element);
    if (!textField)
        textField = m_environment->rules.isEditableField(
            readStringAttribute(*element, QStringLiteral("AXRole")),
            readStringAttribute(*element, QStringLiteral("AXSubrole")), range.has_value());
    FocusedFieldSnapshot snapshot;
    snapshot.element = element;
    snapshot.selectedRange = range;
    snapshot.characterCount = count;
    snapshot.context = FocusedTextContext::empty();
    if (!textField)
        return snapshot;
    if (isTerminalElement(*element)) {
        if (terminalContextEnabled && range && range->location > 0) {
            const auto before = readBeforeCursor(*element, *range);
            if (const auto line = m_environment->rules.lastLine(before))
                snapshot.textBeforeCursor = cleanContextText(*line);
        }
        return snapshot;
    }
    snapshot.context = readFocusedTextContext(*element);
    snapshot.textBeforeCursor = textBeforeCursor(*element, range, count);
    snapshot.fieldHint = fieldHint(*element);
    return snapshot;
}

FocusedFieldSnapshot AccessibilityTextInserter::readSnapshotFromFrontmostApp() {
    const auto front = m_environment->workspace->frontmostApplication();
    if (!front || front->processIdentifier == QCoreApplication::applicationPid())
        return FocusedFieldSnapshot::empty();
    auto& accessibility = *m_environment->accessibility;
    AXElement app = accessibility.application(front->processIdentifier);
    accessibility.setMessagingTimeout(app, frontmostFallbackTimeout);
    const auto focused = accessibility.copyAttribute(app, QStringLiteral("AXFocusedUIElement"));
    if (!focused.ok() || !focused.value.isElement())
        return FocusedFieldSnapshot::empty();
    AXElement element = focused.value.element;
    accessibility.setMessagingTimeout(element, frontmostFallbackTimeout);
    if (isNeverReadApp(element) || !isEditable(element) || isSecure(element) ||
        isTerminalElement(element))
        return FocusedFieldSnapshot::empty();
    FocusedFieldSnapshot snapshot = FocusedFieldSnapshot::empty();
    snapshot.textBeforeCursor =
        textBeforeCursor(element, readSelectedRange(element), readCharacterCount(element));
    snapshot.fieldHint = fieldHint(element);
    return snapshot;
}

bool AccessibilityTextInserter::isSameFieldAsSnapshot(const FocusedFieldSnapshot& snapshot) {
    const auto current = focusedElement();
    if (!snapshot.element)
        return !current.has_value();
    if (!current || !(*current == *snapshot.element))
        return false;
    return readSelectedRange(*current) == snapshot.selectedRange &&
           readCharacterCount(*current) == snapshot.characterCount;
}

FocusedTextContext
AccessibilityTextInserter::resolveSnapshot(const std::optional<FocusedFieldSnapshot>& snapshot) {
    if (snapshot && isSameFieldAsSnapshot(*snapshot)) {
        debug(QStringLiteral(
            "AccessibilityTextInserter: reusing the key-down read of the focused field"));
        FocusedTextContext context = snapshot->context;
        context.snapshotWasReused = true;
        return context;
    }
    debug(QStringLiteral("AccessibilityTextInserter: focused field changed since key-down (or "
                         "wasn't read); reading it again"));
    const auto element = focusedElement();
    if (element && isEditable(*element) && !isSecure(*element))
        return readFocusedTextContext(*element);
    return FocusedTextContext::empty();
}

std::optional<qint64> AccessibilityTextInserter::frontmostProcessIdentifier() {
    const auto front = m_environment->workspace->frontmostApplication();
    if (!front)
        return std::nullopt;
    return front->processIdentifier;
}

bool AccessibilityTextInserter::isFocusedElement(const std::optional<AXElement>& element) {
    if (!element)
        return false;
    const auto focused = focusedElement();
    return focused && *focused == *element;
}

std::optional<FieldTextRange>
AccessibilityTextInserter::selectedRange(const std::optional<AXElement>& element) {
    if (!element)
        return std::nullopt;
    AXElement probe = *element;
    m_environment->accessibility->setMessagingTimeout(probe, probeTimeout);
    return readSelectedRange(probe);
}

std::optional<QString>
AccessibilityTextInserter::selectedText(const std::optional<AXElement>& element) {
    if (!element)
        return std::nullopt;
    AXElement probe = *element;
    m_environment->accessibility->setMessagingTimeout(probe, probeTimeout);
    return readStringAttribute(probe, QStringLiteral("AXSelectedText"));
}

std::optional<QString>
AccessibilityTextInserter::fieldValue(const std::optional<AXElement>& element) {
    if (!element)
        return std::nullopt;
    AXElement probe = *element;
    m_environment->accessibility->setMessagingTimeout(probe, probeTimeout);
    return readStringAttribute(probe, QStringLiteral("AXValue"));
}

ReplacementProbes AccessibilityTextInserter::probes(const std::optional<AXElement>& element) {
    return ReplacementProbes{
        [this] { return frontmostProcessIdentifier(); },
        [this, element] { return isFocusedElement(element); },
        [this, element] { return selectedRange(element); },
        [this, element] { return selectedText(element); },
        [this, element] { return fieldValue(element); },
    };
}

bool AccessibilityTextInserter::replaceSelection(const QString& text,
                                                 std::optional<AXElement> element) {
    if (!element)
        element = focusedElement();
    if (!element) {
        debug(QStringLiteral("AccessibilityTextInserter: no focused element for replaceSelection"));
        return false;
    }
    auto& accessibility = *m_environment->accessibility;
    accessibility.setMessagingTimeout(*element, probeTimeout);
    const auto range = readSelectedRange(*element);
    if (!range || range->length < 1) {
        debug(QStringLiteral("AccessibilityTextInserter: nothing is selected any more"));
        return false;
    }
    accessibility.setMessagingTimeout(*element, writeTimeout);
    const AXError error = accessibility.setAttribute(*element, QStringLiteral("AXSelectedText"),
                                                     AXValue::ofString(text));
    if (error == AXError::success) {
        debug(
            QStringLiteral("AccessibilityTextInserter: replaced the selection via AXSelectedText"));
        return true;
    }
    debug(QStringLiteral("AccessibilityTextInserter: replaceSelection failed: %1")
              .arg(static_cast<int>(error)));
    return false;
}

bool AccessibilityTextInserter::replaceAll(const QString& text, std::optional<AXElement> element) {
    if (!element)
        element = focusedElement();
    if (!element) {
        debug(QStringLiteral("AccessibilityTextInserter: no focused element for replaceAll"));
        return false;
    }
    auto& accessibility = *m_environment->accessibility;
    accessibility.setMessagingTimeout(*element, writeTimeout);
    const AXError error =
        accessibility.setAttribute(*element, QStringLiteral("AXValue"), AXValue::ofString(text));
    if (error == AXError::success) {
        debug(QStringLiteral("AccessibilityTextInserter: replaced all text via AXValue"));
        return true;
    }
    debug(QStringLiteral("AccessibilityTextInserter: replaceAll failed: %1")
              .arg(static_cast<int>(error)));
    return false;
}

const FocusedTextContext& FocusedTextContext::empty() {
    static const FocusedTextContext context;
    return context;
}

const FocusedFieldSnapshot& FocusedFieldSnapshot::empty() {
    static const FocusedFieldSnapshot snapshot;
    return snapshot;
}

} // namespace voxlet
