#include "context/WindowTextReader.h"

#include "backend/ContextText.h"
#include "context/ContextEligibility.h"
#include "insertion/AccessibilityBoost.h"
#include "platform/async/Background.h"
#include "platform/regex/RegularExpression.h"

#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <array>
#include <deque>

namespace voxlet {

using platform::RegularExpression;

namespace WindowTextReader {

namespace {

constexpr int maxVisited = 299;
constexpr auto readTimeout = 0.1F;
constexpr std::chrono::nanoseconds readBudget{110'000'000};

QSet<QString> setOf(std::initializer_list<const char16_t*> members) {
    QSet<QString> set;
    for (const char16_t* member : members)
        set.insert(QString::fromUtf16(member));
    return set;
}

const QSet<QString>& textInputRoles() {
    static const QSet<QString> set = setOf(
        {u"AXTextField", u"AXTextArea", u"AXComboBox", u"AXSearchField", u"AXSecureTextField"});
    return set;
}

const QSet<QString>& nonEditableRoles() {
    static const QSet<QString> set =
        setOf({u"AXWebArea", u"AXStaticText", u"AXScrollArea", u"AXWindow", u"AXApplication",
               u"AXSheet", u"AXList", u"AXOutline", u"AXTable", u"AXRow", u"AXCell", u"AXImage",
               u"AXLink", u"AXButton"});
    return set;
}

const QSet<QString>& chromeRoles() {
    static const QSet<QString> set = setOf({u"AXButton",
                                            u"AXMenuBar",
                                            u"AXMenuBarItem",
                                            u"AXMenu",
                                            u"AXMenuItem",
                                            u"AXMenuButton",
                                            u"AXToolbar",
                                            u"AXScrollBar",
                                            u"AXImage",
                                            u"AXPopUpButton",
                                            u"AXCheckBox",
                                            u"AXRadioButton",
                                            u"AXSlider",
                                            u"AXIncrementor",
                                            u"AXProgressIndicator",
                                            u"AXBusyIndicator",
                                            u"AXSplitter",
                                            u"AXGrowArea",
                                            u"AXDisclosureTriangle",
                                            u"AXTabGroup",
                                            u"AXValueIndicator",
                                            u"AXHandle"});
    return set;
}

const QSet<QString>& listLikeRoles() {
    static const QSet<QString> set = setOf({u"AXList", u"AXOutline", u"AXTable", u"AXTabGroup",
                                            u"AXRadioGroup", u"AXSourceList", u"AXBrowser"});
    return set;
}

const QSet<QString>& dateWords() {
    static const QSet<QString> set = setOf(
        {u"today",  u"yesterday", u"tomorrow", u"at",      u"ago",       u"just",     u"now",
         u"am",     u"pm",        u"utc",      u"gmt",     u"noon",      u"midnight", u"min",
         u"mins",   u"minute",    u"minutes",  u"hr",      u"hrs",       u"hour",     u"hours",
         u"sec",    u"secs",      u"second",   u"seconds", u"day",       u"days",     u"week",
         u"weeks",  u"month",     u"months",   u"year",    u"years",     u"mon",      u"monday",
         u"tue",    u"tues",      u"tuesday",  u"wed",     u"wednesday", u"thu",      u"thur",
         u"thurs",  u"thursday",  u"fri",      u"friday",  u"sat",       u"saturday", u"sun",
         u"sunday", u"jan",       u"january",  u"feb",     u"february",  u"mar",      u"march",
         u"apr",    u"april",     u"may",      u"jun",     u"june",      u"jul",      u"july",
         u"aug",    u"august",    u"sep",      u"sept",    u"september", u"oct",      u"october",
         u"nov",    u"november",  u"dec",      u"december"});
    return set;
}

const RegularExpression& terminalWord() {
    static const RegularExpression pattern(QStringLiteral("(?i)\\bterminal\\b"));
    return pattern;
}

const RegularExpression& timeLikeLine() {
    static const RegularExpression pattern(
        QStringLiteral("^[\\d\\s:./,\\-\u2013]+(?:[AaPp][Mm])?$"));
    return pattern;
}

const RegularExpression& dateToken() {
    static const RegularExpression pattern(
        QStringLiteral("(?i)^\\d{1,4}(?:[:./-]\\d{1,4}){0,3}(?:am|pm|st|nd|rd|th|h|m|s|d|w)?$"));
    return pattern;
}

bool matchesWhole(const RegularExpression& pattern, const QString& text) {
    RegularExpression::Matcher matcher(pattern, text);
    const auto match = matcher.lookingAt(0);
    return match && match->span.end == text.size();
}

bool isSecure(const AXAttributes& attributes) {
    return isSecureTextRole(attributes.role, attributes.subrole);
}

// An element whose text is typed rather than shown: never read for its content.
bool isInputLike(const AXAttributes& attributes) {
    return attributes.editable.value_or(false) || isSecure(attributes) ||
           (attributes.role && textInputRoles().contains(*attributes.role));
}

bool sameElement(const NodePtr& a, const NodePtr& b) {
    if (a == b)
        return true;
    const auto* liveA = dynamic_cast<const LiveAXNode*>(a.get());
    const auto* liveB = dynamic_cast<const LiveAXNode*>(b.get());
    return liveA && liveB && liveA->element() == liveB->element();
}

// Reads a parent directly: -25204 fails the session (in elementAttribute), anything but an
// element gives nothing.
NodePtr parentOf(const NodePtr& node) {
    if (node->session()->failed())
        return nullptr;
    return node->elementAttribute(QStringLiteral("AXParent"));
}

std::optional<QString> staticText(AXTreeNode& node, const AXAttributes& attributes) {
    if (auto value = node.value())
        return value;
    if (attributes.title)
        return attributes.title;
    return attributes.label;
}

void appendPresent(QStringList& list, const std::optional<QString>& text) {
    if (text)
        list.append(*text);
}

} // namespace

bool Walker::refuses() const {
    return budget.aborted || budget.visited > maxVisited || clock.monotonic() >= budget.deadline;
}

std::optional<AXAttributes> Walker::attributes(AXTreeNode& node) {
    if (refuses())
        return std::nullopt;
    ++budget.visited;
    AXAttributes attributes = node.loadAttributes();
    if (node.session()->failed())
        budget.aborted = true;
    return attributes;
}

QStringList focusLabels(const AXAttributes& attributes) {
    QStringList labels;
    for (const auto* field : {&attributes.label, &attributes.title, &attributes.roleDescription,
                              &attributes.help, &attributes.placeholder}) {
        if (*field && !(*field)->isEmpty())
            labels.append(**field);
    }
    return labels;
}

bool isTextInput(const AXAttributes& attributes) {
    return isInputLike(attributes);
}

bool isEditableField(const std::optional<QString>& role, const std::optional<QString>& subrole,
                     bool hasSelectedTextRange) {
    if (!hasSelectedTextRange || isSecureTextRole(role, subrole))
        return false;
    if (!role)
        return true;
    return !nonEditableRoles().contains(*role);
}

bool mentionsTerminal(const QString& text) {
    RegularExpression::Matcher matcher(terminalWord(), text);
    return matcher.find(0).has_value();
}

std::optional<std::pair<NodePtr, AXAttributes>> windowAbove(const NodePtr& focus, Walker& walker) {
    NodePtr current = focus;
    for (int step = 0; step < 30; ++step) {
        NodePtr parent = parentOf(current);
        if (!parent)
            return std::nullopt;
        const auto attributes = walker.attributes(*parent);
        if (!attributes)
            return std::nullopt;
        if (attributes->role == QStringLiteral("AXWindow"))
            return std::pair{parent, *attributes};
        current = parent;
    }
    return std::nullopt;
}

WindowTextSnapshot read(NodePtr window, NodePtr focus, const WindowTextReadRequest& request,
                        AXReadBudget& budget, platform::Clock& clock) {
    Walker walker(budget, clock);
    const bool terminalApp =
        appSetContains(request.bundleIdentifier, terminalAppBundleIdentifiers());
    WindowTextSnapshot snapshot;

    std::optional<AXAttributes> focusAttributes;
    if (focus)
        focusAttributes = walker.attributes(*focus);
    bool secure = false;
    bool terminal = terminalApp;
    if (focusAttributes) {
        snapshot.focusFound = true;
        snapshot.focusedRole = focusAttributes->role;
        snapshot.focusedLabels = focusLabels(*focusAttributes);
        secure = isSecure(*focusAttributes);
        snapshot.focusedIsEditable =
            isTextInput(*focusAttributes) ||
            (!secure && isEditableField(focusAttributes->role, focusAttributes->subrole,
                                        focus->hasSelectedTextRange()));
        for (const QString& label : snapshot.focusedLabels)
            terminal = terminal || mentionsTerminal(label);
    }
    snapshot.focusedIsSecure = secure;
    snapshot.focusLooksLikeATerminal = terminal;

    const bool earlyEnd = terminal ? (!request.collectSessionHints || secure) : secure;
    if (!earlyEnd) {
        std::optional<AXAttributes> windowAttributes;
        if (window) {
            windowAttributes = walker.attributes(*window);
        } else if (focusAttributes) {
            if (auto above = windowAbove(focus, walker)) {
                window = above->first;
                windowAttributes = above->second;
            }
        }
        if (windowAttributes) {
            snapshot.windowFound = true;
            snapshot.windowTitle = sanitizeSingleLineContextText(windowAttributes->title);
        }
        if (request.collectNearbyText && !terminal && snapshot.focusedIsEditable &&
            focusAttributes) {
            QStringList exclusions;
            appendPresent(exclusions, snapshot.windowTitle);
            appendPresent(exclusions, request.appName);
            snapshot.nearbyText = climbFromFocus(focus, exclusions, walker);
        }
        if (request.collectSessionHints && terminal && focusAttributes) {
            snapshot.hints = sessionHints(window, focus, windowAttributes, snapshot.windowTitle,
                                          snapshot.focusedLabels, walker);
        }
    }

    snapshot.visitedNodes = budget.visited;
    snapshot.staticTextNodes = walker.staticTextNodes;
    snapshot.incomplete =
        budget.aborted || budget.visited >= 300 || clock.monotonic() >= budget.deadline;
    return snapshot;
}

WindowTextSnapshot readWindow(const WindowTextReadRequest& request,
                              const Environment& environment) {
    const qint64 pid = request.processIdentifier;
    const bool electron =
        appSetContains(request.bundleIdentifier, electronStyleAppBundleIdentifiers());
    const bool chromium =
        appSetContains(request.bundleIdentifier, chromiumBrowserBundleIdentifiers());
    const bool firefox =
        appSetContains(request.bundleIdentifier, firefoxBrowserBundleIdentifiers());
    if (environment.boost) {
        if (electron)
            environment.boost->boost(AccessibilityBoost::AppKind::electron, pid, false);
        else if (chromium)
            environment.boost->boost(AccessibilityBoost::AppKind::chromium, pid, false);
        else if (firefox)
            environment.boost->boost(AccessibilityBoost::AppKind::firefox, pid, false);
    }

    auto session = std::make_shared<AXReadSession>(environment.accessibility, readTimeout);
    platform::AXElement appElement = environment.accessibility->application(pid);
    environment.accessibility->setMessagingTimeout(appElement, readTimeout);
    auto app = std::make_shared<LiveAXNode>(appElement, session);
    AXReadBudget budget(environment.clock->monotonic() + readBudget, 300);

    NodePtr window = app->elementAttribute(QStringLiteral("AXFocusedWindow"));
    if (!window)
        window = app->elementAttribute(QStringLiteral("AXMainWindow"));
    NodePtr focus = app->elementAttribute(QStringLiteral("AXFocusedUIElement"));
    if (!focus)
        focus = systemWideFocusedNode(pid, session);

    WindowTextSnapshot snapshot = read(window, focus, request, budget, *environment.clock);

    const bool good =
        snapshot.focusFound && (snapshot.visitedNodes > 14 || snapshot.staticTextNodes > 0);
    if (!good && environment.boost && !electron && !chromium && !firefox) {
        const auto kind = AccessibilityBoost::isElectronOrChromiumApp(request.bundleLocation)
                              ? AccessibilityBoost::AppKind::electron
                              : AccessibilityBoost::AppKind::other;
        environment.boost->boost(kind, pid, true);
    }
    return snapshot;
}

// ---- Nearby text ----

WalkResult walk(const NodePtr& node, int depth, WalkTally& tally, Walker& walker) {
    if (depth > 29 || tally.nodes > 79)
        return QStringList{};
    const auto attributes = walker.attributes(*node);
    if (!attributes)
        return QStringList{};
    ++tally.nodes;
    if ((attributes->role && chromeRoles().contains(*attributes->role)) ||
        attributes->subrole == QStringLiteral("AXLandmarkNavigation") ||
        attributes->subrole == QStringLiteral("AXLandmarkBanner") || isTextInput(*attributes))
        return QStringList{};
    if (attributes->role == QStringLiteral("AXStaticText")) {
        const auto text = staticText(*node, *attributes);
        if (!text || text->isEmpty())
            return QStringList{};
        ++walker.staticTextNodes;
        ++tally.texts;
        tally.units += text->size();
        return *text;
    }
    if (looksLikeTerminal(*attributes))
        return QStringList{};

    QStringList lines;
    QStringList pending;
    const auto endRun = [&] {
        if (pending.isEmpty())
            return;
        QStringList screenOrder(pending.rbegin(), pending.rend());
        lines.append(screenOrder.join(u' '));
        pending.clear();
    };
    const auto children = node->children();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (walker.refuses() || tally.nodes > 79)
            break;
        WalkResult result = walk(*child, depth + 1, tally, walker);
        if (auto* text = std::get_if<QString>(&result)) {
            pending.append(*text);
        } else if (auto& childLines = std::get<QStringList>(result); !childLines.isEmpty()) {
            endRun();
            lines.append(childLines);
        }
    }
    endRun();
    if (attributes->role == QStringLiteral("AXLink") && !lines.isEmpty()) {
        QStringList screenOrder(lines.rbegin(), lines.rend());
        return screenOrder.join(u' ');
    }
    return lines;
}

bool looksLikeTerminal(const AXAttributes& attributes) {
    for (const auto* field : {&attributes.roleDescription, &attributes.title, &attributes.help,
                              &attributes.label, &attributes.placeholder, &attributes.identifier}) {
        if (*field && !(*field)->isEmpty() &&
            (mentionsTerminal(**field) ||
             (*field)->contains(QLatin1String("xterm"), Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

std::optional<QString> climbFromFocus(const NodePtr& focus, const QStringList& exclusions,
                                      Walker& walker) {
    NodePtr current = focus;
    int ancestors = 0;
    std::vector<QStringList> groups;
    qsizetype units = 0;
    std::optional<int> foundAt;
    bool stop = false;
    while (!stop) {
        if (walker.refuses() || (foundAt && units >= 400) || current->session()->failed())
            break;
        NodePtr parent = parentOf(current);
        if (!parent)
            break;
        const auto attributes = walker.attributes(*parent);
        if (!attributes)
            break;
        ++ancestors;
        if (!isInputLike(*attributes)) {
            const auto children = parent->children();
            qsizetype position = -1;
            for (qsizetype i = 0; i < qsizetype(children.size()); ++i) {
                if (sameElement(children[i], current)) {
                    position = i;
                    break;
                }
            }
            const qsizetype count = position < 0 ? 0 : std::min<qsizetype>(position, 12);
            for (qsizetype k = 1; k <= count && !stop; ++k) {
                if (walker.refuses()) {
                    stop = true;
                    break;
                }
                WalkTally tally;
                WalkResult result = walk(children[position - k], 0, tally, walker);
                QStringList lines;
                if (auto* text = std::get_if<QString>(&result))
                    lines.append(*text);
                else
                    lines = QStringList(std::get<QStringList>(result).rbegin(),
                                        std::get<QStringList>(result).rend());
                if (lines.isEmpty())
                    continue;
                bool keep = true;
                if (foundAt && *foundAt != ancestors && tally.texts > 4 &&
                    tally.units / tally.texts < 24)
                    keep = false;
                if (!keep)
                    continue;
                groups.push_back(lines);
                for (const QString& line : lines)
                    units += line.size();
                if (!foundAt)
                    foundAt = ancestors;
                if (units >= 6000)
                    stop = true;
            }
        }
        if (stop)
            break;
        if ((foundAt && ancestors >= *foundAt + 2) ||
            attributes->role == QStringLiteral("AXWindow"))
            break;
        if (ancestors >= 8)
            break;
        current = parent;
    }
    QStringList nearestFirst;
    for (const QStringList& group : groups) {
        for (auto line = group.rbegin(); line != group.rend(); ++line)
            nearestFirst.append(*line);
    }
    return nearbyText(nearestFirst, exclusions);
}

namespace {

bool hasLetter(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetter(c))
            return true;
    }
    return false;
}

bool isLoneWord(const QString& line) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    int characters = 0;
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (!QChar::isLetter(line.mid(start, end - start).toUcs4().value(0)))
            return false;
        ++characters;
        start = end;
    }
    return characters >= 3 && characters <= 16;
}

} // namespace

std::optional<QString> nearbyText(const QStringList& lines, const QStringList& exclusions) {
    QSet<QString> excluded;
    for (const QString& text : exclusions) {
        const QString key = normalizedComparisonKey(text);
        if (!key.isEmpty())
            excluded.insert(key);
    }
    QSet<QString> seen;
    QStringList kept;
    qsizetype used = 0;
    for (const QString& raw : lines) {
        const auto single = sanitizeSingleLineContextText(raw);
        if (!single)
            continue;
        QString line = truncateToUTF16Length(*single, 800, true);
        if (line.size() < 3 || !hasLetter(line) || matchesWhole(timeLikeLine(), line) ||
            isDateOrTimeLine(line))
            continue;
        const QString key = normalizedComparisonKey(line);
        if (excluded.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        const qsizetype remaining = 3000 - used;
        if (line.size() > remaining) {
            if (remaining >= 40)
                kept.append(truncateToUTF16Length(line, remaining, true));
            break;
        }
        kept.append(line);
        used += line.size() + 1;
    }
    if (kept.isEmpty())
        return std::nullopt;
    std::reverse(kept.begin(), kept.end());
    while (!kept.isEmpty() && isLoneWord(kept.first()))
        kept.removeFirst();
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(u'\n');
}

bool isDateOrTimeLine(const QString& line) {
    QStringList tokens;
    QString token;
    for (const QChar c : line + QChar(u' ')) {
        const bool separator = c.isSpace() || c == u',' || c == QChar(0x00B7) ||
                               c == QChar(0x2022) || c == u'|' || c == QChar(0x2013) ||
                               c == QChar(0x2014);
        if (!separator) {
            token += c;
        } else if (!token.isEmpty()) {
            tokens.append(token);
            token.clear();
        }
    }
    if (tokens.isEmpty() || tokens.size() > 8)
        return false;
    for (const QString& t : tokens) {
        QString trimmed = t;
        while (!trimmed.isEmpty() && (trimmed.front() == u'.' || trimmed.front() == u':'))
            trimmed.remove(0, 1);
        while (!trimmed.isEmpty() && (trimmed.back() == u'.' || trimmed.back() == u':'))
            trimmed.chop(1);
        if (dateWords().contains(trimmed.toLower()))
            continue;
        if (!matchesWhole(dateToken(), t))
            return false;
    }
    return true;
}

// ---- Session hints ----

namespace {

struct HintEntry {
    NodePtr node;
    bool onlySelected = false;
    std::optional<int> spineIndex;
    int priority = 0;
};

class HintQueue {
public:
    void push(HintEntry entry) {
        const int bucket = std::min(entry.priority, 33);
        m_buckets[bucket].push_back(std::move(entry));
    }
    std::optional<HintEntry> pop() {
        if (m_positions[0] < m_buckets[0].size())
            return m_buckets[0][m_positions[0]++];
        for (int looked = 0; looked < 33; ++looked) {
            m_rotating = m_rotating >= 33 ? 1 : m_rotating + 1;
            auto& bucket = m_buckets[m_rotating];
            if (m_positions[m_rotating] < bucket.size())
                return bucket[m_positions[m_rotating]++];
        }
        return std::nullopt;
    }

private:
    std::array<std::vector<HintEntry>, 34> m_buckets;
    std::array<size_t, 34> m_positions{};
    int m_rotating = 0;
};

} // namespace

SessionHints sessionHints(const NodePtr& window, const NodePtr& focus,
                          const std::optional<AXAttributes>& windowAttributes,
                          const std::optional<QString>& windowTitle,
                          const QStringList& focusedLabels, Walker& walker) {
    QStringList strong;
    QStringList weak;
    appendPresent(strong, windowTitle);
    if (windowAttributes && windowAttributes->document) {
        const QUrl url(*windowAttributes->document);
        if (url.isValid() && !url.scheme().isEmpty())
            strong.append(url.isLocalFile() ? url.toLocalFile() : url.path());
        else
            strong.append(*windowAttributes->document);
    }
    strong.append(focusedLabels);

    if (window) {
        std::vector<NodePtr> spine;
        NodePtr current = focus;
        bool complete = false;
        while (current && spine.size() < 31) {
            if (walker.refuses())
                break;
            spine.push_back(current);
            if (sameElement(current, window)) {
                complete = true;
                break;
            }
            if (current->session()->failed())
                break;
            current = parentOf(current);
        }
        if (!complete)
            spine.clear();

        HintQueue queue;
        HintEntry root;
        root.node = window;
        if (!spine.empty())
            root.spineIndex = int(spine.size()) - 1;
        queue.push(root);
        for (int pops = 0; pops < 240; ++pops) {
            if (walker.refuses())
                break;
            auto entry = queue.pop();
            if (!entry)
                break;
            const auto attributes = walker.attributes(*entry->node);
            if (!attributes)
                break;
            if (isInputLike(*attributes))
                continue;
            const bool selected = attributes->selected.value_or(false);
            if (entry->onlySelected && !selected)
                continue;
            if (selected) {
                strong.append(selectedItemText(entry->node, *attributes, walker));
                continue;
            }
            if (attributes->role == QStringLiteral("AXStaticText")) {
                const auto text = staticText(*entry->node, *attributes);
                if (text && !text->isEmpty()) {
                    weak.append(*text);
                    ++walker.staticTextNodes;
                }
                continue;
            }
            appendPresent(weak, attributes->title);
            appendPresent(weak, attributes->label);
            const bool listLike = attributes->role && listLikeRoles().contains(*attributes->role);
            for (const NodePtr& child : entry->node->children()) {
                HintEntry next;
                next.node = child;
                if (entry->spineIndex && *entry->spineIndex >= 1 &&
                    sameElement(child, spine[*entry->spineIndex - 1])) {
                    next.onlySelected = listLike;
                    next.spineIndex = *entry->spineIndex - 1;
                    next.priority = 0;
                } else if (listLike) {
                    next.onlySelected = true;
                    next.priority = 0;
                } else {
                    next.priority = entry->spineIndex ? *entry->spineIndex + 1 : entry->priority;
                }
                queue.push(std::move(next));
            }
        }
    }

    SessionHints hints;
    hints.strong = cappedHints(strong, SessionHints::maxStrong);
    hints.weak = cappedHints(weak, SessionHints::maxWeak);
    return hints;
}

QStringList selectedItemText(const NodePtr& node, const AXAttributes& attributes, Walker& walker) {
    QStringList texts;
    appendPresent(texts, attributes.title);
    appendPresent(texts, attributes.label);
    std::deque<NodePtr> work;
    for (const NodePtr& child : node->children())
        work.push_back(child);
    for (int processed = 0; processed < 24 && !work.empty(); ++processed) {
        NodePtr child = work.front();
        work.pop_front();
        const auto childAttributes = walker.attributes(*child);
        if (!childAttributes)
            break;
        if (isInputLike(*childAttributes))
            continue;
        if (childAttributes->role == QStringLiteral("AXStaticText")) {
            ++walker.staticTextNodes;
            std::optional<QString> text;
            if (!child->session()->failed())
                text = child->value();
            if (!text)
                text = childAttributes->title ? childAttributes->title : childAttributes->label;
            appendPresent(texts, text);
            continue;
        }
        appendPresent(texts, childAttributes->title);
        appendPresent(texts, childAttributes->label);
        for (const NodePtr& grandchild : child->children())
            work.push_back(grandchild);
    }
    return texts;
}

QStringList cappedHints(const QStringList& texts, qsizetype cap) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString& text : texts) {
        if (kept.size() >= cap)
            break;
        const auto single = sanitizeSingleLineContextText(text);
        if (!single || seen.contains(*single))
            continue;
        seen.insert(*single);
        kept.append(truncateToUTF16Length(*single, SessionHints::maxLength, false));
    }
    return kept;
}

Environment Environment::live() {
    Environment environment;
    environment.accessibility = platform::Accessibility::live();
    environment.boost = AccessibilityBoost::shared();
    environment.clock = platform::Clock::system();
    return environment;
}

} // namespace WindowTextReader

namespace {
QCoro::Task<WindowTextSnapshot> readOnBackgroundThread(WindowTextReadRequest request,
                                                       WindowTextReader::Environment environment) {
    auto body = [request = std::move(request), environment = std::move(environment)] {
        return WindowTextReader::readWindow(request, environment);
    };
    WindowTextSnapshot snapshot = co_await platform::runInBackground(std::move(body));
    co_return snapshot;
}
} // namespace

std::shared_ptr<WindowTextRead> startWindowTextRead(WindowTextReadRequest request,
                                                    WindowTextReader::Environment environment) {
    return std::make_shared<WindowTextRead>(platform::SharedResult<WindowTextSnapshot>(
        readOnBackgroundThread(std::move(request), std::move(environment))));
}

} // namespace voxlet
