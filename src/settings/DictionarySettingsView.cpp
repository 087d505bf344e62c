/*
 * Edits the user's word list: words are added, removed or cleared, and each change is stored at
 * once. The working copy is m_entries, kept in the form normalizedItems produces, where a row's id
 * is its word with white space collapsed and letters lower-cased. A change updates m_entries,
 * stores it through the preferences manager and then has updateList rebuild the rows from it;
 * removal delays that rebuild until the row has faded out. The add area works from m_newWord and
 * m_newCategory, which follow the input widgets.
 */
#include "settings/DictionarySettingsView.h"

#include "app/PreferencesManager.h"
#include "app/Text.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QCollator>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace voxlet {

namespace {

// Hands the key presses of the object it watches to `handle`, which says whether it took them.
class KeyFilter final : public QObject {
public:
    // Belongs to `parent` and is deleted with it. The function must not be empty, since it is
    // called on every key press without a check.
    KeyFilter(QObject* parent, std::function<bool(const QKeyEvent&)> handle)
        : QObject(parent), m_handle(std::move(handle)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The type is tested first because the cast is valid only for key events. Returning true
        // swallows the press; everything else goes on to the watched object.
        return event->type() == QEvent::KeyPress && m_handle(*static_cast<QKeyEvent*>(event));
    }

private:
    std::function<bool(const QKeyEvent&)> m_handle;
};

// Case-insensitive, in the user's locale.
int localizedCaseInsensitiveCompare(const QString& a, const QString& b) {
    // One collator per thread, built on the first call and reused, as a sort calls this many
    // times. It keeps the locale that was the default at that first call.
    static thread_local QCollator collator = [] {
        QCollator made{QLocale()};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator.compare(a, b);
}

// By code points, with no regard to locale.
bool plainLess(const QString& a, const QString& b) {
    // Compares whole code points, since UTF-16 units would give another order: U+1F600 begins with
    // the unit D83D and would sort before U+FF21, although its code point is higher.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// The keys must match the entries of categories(). A word without a category, or with one that has
// no colour here, gets the secondary caption colour.
QColor categoryColor(const std::optional<QString>& category, const QWidget& widget) {
    static const QHash<QString, QColor> colors{
        {QStringLiteral("name"), QColor(0, 122, 255)},
        {QStringLiteral("acronym"), QColor(175, 82, 222)},
        {QStringLiteral("technical"), QColor(255, 149, 0)},
        {QStringLiteral("place"), QColor(52, 199, 89)},
    };
    if (category && colors.contains(*category))
        return colors.value(*category);
    return captionColor(widget, CaptionTone::secondary);
}

// The style's standard icon is used when the icon theme has none of that name.
QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback, const QWidget& widget) {
    return QIcon::fromTheme(QString::fromLatin1(name), widget.style()->standardIcon(fallback));
}

// A filled circle with a plus in it, in the accent colour (greyed by the icon when disabled).
QIcon plusCircleIcon(const QWidget& widget, int size) {
    // Twice the pixels with a device pixel ratio of 2 keeps the icon sharp on dense screens, while
    // the drawing below still uses plain `size` units. For size 20 the pixmap is 40 by 40, the
    // circle spans 1 to 19, and the plus runs from 5.6 to 14.4 around the middle at 10.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(widget.palette().color(QPalette::Highlight));
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    painter.setPen(QPen(Qt::white, size / 10.0, Qt::SolidLine, Qt::RoundCap));
    const double middle = size / 2.0, arm = size * 0.22;
    painter.drawLine(QPointF(middle - arm, middle), QPointF(middle + arm, middle));
    painter.drawLine(QPointF(middle, middle - arm), QPointF(middle, middle + arm));
    // Painting must end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The stored, lower-case names, in the order the picker offers them. Words with any other category
// lose it in normalizedItems, so a new category belongs here as well as in categoryColor.
const QStringList& DictionarySettingsView::categories() {
    static const QStringList list{QStringLiteral("name"), QStringLiteral("acronym"),
                                  QStringLiteral("technical"), QStringLiteral("place")};
    return list;
}

QString DictionarySettingsView::categoryTitle(const QString& category) {
    const QString first = text::truncateToCharacters(category, 1);
    // The rest starts after as many code units as the first character takes, which may be more
    // than one. "technical" gives "Technical".
    return first.toUpper() + category.mid(first.size());
}

// White space is only remembered when met and written as one space before the next visible
// character. "  New \n York " thus gives "New York": the leading run finds `collapsed` empty, and
// the trailing run has no character after it. Text of white space alone gives an empty string.
QString DictionarySettingsView::collapseWhitespace(const QString& text) {
    QList<uint> collapsed;
    bool pendingSpace = false;
    for (const uint scalar : text.toUcs4()) {
        if (text::isWhiteSpace(char32_t(scalar))) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !collapsed.isEmpty())
            collapsed.append(u' ');
        pendingSpace = false;
        collapsed.append(scalar);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(collapsed.constData()),
                             collapsed.size());
}

// Two words count as the same when their keys are equal: " New   York" and "new york" share "new
// york". It must give the same result as the key built in normalizedItems and addWord, because
// isDuplicate compares it with row ids.
QString DictionarySettingsView::dictionaryKey(const QString& word) {
    return collapseWhitespace(word).toLower();
}

// Works in two sorts. The first brings equal keys together with the entry to keep in front, so one
// pass can drop the others; the second puts the survivors in display order. Applying it to its own
// result changes nothing.
QList<DictionaryListItem>
DictionarySettingsView::normalizedItems(const QList<DictionaryEntry>& entries) {
    struct Keyed {
        QString key;
        QString word;
        // Points into `entries`, which stays unchanged and alive for the whole call.
        const DictionaryEntry* entry;
    };
    QList<Keyed> keyed;
    keyed.reserve(entries.size());
    // Must stay a reference: the address of a loop copy would not outlive its turn.
    for (const DictionaryEntry& entry : entries) {
        const QString word = collapseWhitespace(entry.word);
        keyed.append({word.toLower(), word, &entry});
    }
    // By key; of one key the newest first, then by word.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key)
            return plainLess(a.key, b.key);
        // Newest first, so of "kubernetes" and a later "Kubernetes" the later one is kept, with
        // its own spelling, category and time.
        if (a.entry->addedAt != b.entry->addedAt)
            return a.entry->addedAt > b.entry->addedAt;
        return localizedCaseInsensitiveCompare(a.word, b.word) < 0;
    });

    QList<DictionaryListItem> items;
    QSet<QString> seen;
    for (const Keyed& candidate : keyed) {
        // Drops words that were only white space and every entry after the first of its key.
        if (candidate.word.isEmpty() || seen.contains(candidate.key))
            continue;
        seen.insert(candidate.key);
        // A category that is unknown after trimming and lower-casing is dropped, but the word
        // stays. " Place " becomes "place".
        std::optional<QString> category;
        if (candidate.entry->category) {
            const QString cleaned =
                text::trimmedWhitespaceAndNewlines(*candidate.entry->category).toLower();
            if (categories().contains(cleaned))
                category = cleaned;
        }
        items.append({candidate.key, candidate.word, category, candidate.entry->addedAt});
    }
    // Display order: newest first, and words added at the same moment alphabetically.
    std::stable_sort(items.begin(), items.end(),
                     [](const DictionaryListItem& a, const DictionaryListItem& b) {
                         if (a.addedAt != b.addedAt)
                             return a.addedAt > b.addedAt;
                         return localizedCaseInsensitiveCompare(a.word, b.word) < 0;
                     });
    return items;
}

// Leaves out the id, which normalizedItems derives again from the word.
QList<DictionaryEntry> DictionarySettingsView::entriesOf(const QList<DictionaryListItem>& items) {
    QList<DictionaryEntry> entries;
    entries.reserve(items.size());
    for (const DictionaryListItem& item : items)
        entries.append({item.word, item.category, item.addedAt});
    return entries;
}

DictionarySettingsView::DictionarySettingsView(AppState& appState, QWidget* parent)
    : SettingsPaneWidget(appState, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 12, 24, 12);
    header->addWidget(
        makeCaption(QStringLiteral("Add words the transcription engine might not recognize."),
                    this),
        1);
    m_count = makeCaption({}, this);
    m_count->setObjectName(QStringLiteral("wordCount"));
    m_count->setWordWrap(false);
    m_count->setContentsMargins(0, 0, 4, 0);
    header->addWidget(m_count);
    m_clearAll = new QPushButton(QStringLiteral("Clear All"), this);
    m_clearAll->setObjectName(QStringLiteral("clear-all"));
    // Keeps Return in a surrounding dialog from pressing this destructive button.
    m_clearAll->setAutoDefault(false);
    {
        // Destructive: red text, at the caption's smaller size.
        QPalette palette = m_clearAll->palette();
        palette.setColor(QPalette::ButtonText, captionColor(*m_clearAll, CaptionTone::error));
        m_clearAll->setPalette(palette);
        m_clearAll->setFont(captionFont(*m_clearAll));
    }
    header->addWidget(m_clearAll);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    auto* addArea = new QVBoxLayout;
    addArea->setContentsMargins(24, 10, 24, 10);
    addArea->setSpacing(6);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_wordField = new QLineEdit(this);
    m_wordField->setObjectName(QStringLiteral("newWord"));
    m_wordField->setPlaceholderText(QStringLiteral("Add word..."));
    m_wordField->setAccessibleName(QStringLiteral("Add word"));
    addRow->addWidget(m_wordField, 1);
    m_categoryPicker = new QComboBox(this);
    m_categoryPicker->setObjectName(QStringLiteral("newCategory"));
    m_categoryPicker->setAccessibleName(QStringLiteral("Category"));
    m_categoryPicker->setFixedWidth(120);
    // The title is for display; the item's data holds the lower-case name that is stored.
    for (const QString& category : categories())
        m_categoryPicker->addItem(categoryTitle(category), category);
    addRow->addWidget(m_categoryPicker);
    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("add-word"));
    m_addButton->setAutoRaise(true);
    m_addButton->setIcon(plusCircleIcon(*this, 20));
    m_addButton->setIconSize(QSize(20, 20));
    m_addButton->setAccessibleName(QStringLiteral("Add to dictionary"));
    addRow->addWidget(m_addButton);
    addArea->addLayout(addRow);
    m_duplicateNote = new QWidget(this);
    m_duplicateNote->setObjectName(QStringLiteral("duplicateNote"));
    auto* note = new QHBoxLayout(m_duplicateNote);
    note->setContentsMargins(0, 0, 0, 0);
    auto* noteIcon = new QLabel(m_duplicateNote);
    noteIcon->setPixmap(
        themedIcon("dialog-information", QStyle::SP_MessageBoxInformation, *this).pixmap(12));
    note->addWidget(noteIcon);
    note->addWidget(makeCaption(QStringLiteral("Already in your dictionary"), m_duplicateNote), 1);
    addArea->addWidget(m_duplicateNote);
    layout->addLayout(addArea);
    layout->addWidget(divider(this));

    m_content = new QStackedWidget(this);
    // The list inset from the pane's edges.
    m_listArea = new QWidget(m_content);
    auto* inset = new QVBoxLayout(m_listArea);
    inset->setContentsMargins(16, 8, 16, 8);
    m_list = new QListWidget(m_listArea);
    m_list->setObjectName(QStringLiteral("entries"));
    m_list->setAlternatingRowColors(true);
    m_list->setAccessibleName(QStringLiteral("Dictionary words"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Delete (or Backspace) removes the selected word.
    m_list->installEventFilter(new KeyFilter(m_list, [this](const QKeyEvent& key) {
        // The keypad's own modifier is masked out, so Delete on the keypad works too. With Ctrl,
        // Shift or another modifier the press goes on to the list.
        if ((key.key() != Qt::Key_Delete && key.key() != Qt::Key_Backspace) ||
            (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // An item can be current without being selected, and then nothing is removed. The key is
        // swallowed either way.
        if (const QListWidgetItem* item = m_list->currentItem(); item && item->isSelected())
            removeEntry(item->data(Qt::UserRole).toString());
        return true;
    }));
    inset->addWidget(m_list);
    m_content->addWidget(m_listArea);
    m_emptyState = new QWidget(m_content);
    m_emptyState->setObjectName(QStringLiteral("empty-state"));
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setSpacing(12);
    empty->addStretch(1);
    auto* emptyIcon = new QLabel(m_emptyState);
    emptyIcon->setPixmap(
        themedIcon("accessories-dictionary", QStyle::SP_FileDialogContentsView, *this).pixmap(32));
    emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyIcon);
    auto* emptyTitle = new QLabel(QStringLiteral("No words added yet"), m_emptyState);
    emptyTitle->setAlignment(Qt::AlignCenter);
    setCaptionTone(emptyTitle, CaptionTone::secondary);
    empty->addWidget(emptyTitle);
    auto* emptyHint =
        makeCaption(QStringLiteral("Names, acronyms, technical terms, and places\nthat the "
                                   "transcription engine should recognize."),
                    m_emptyState);
    emptyHint->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyHint);
    empty->addStretch(1);
    m_content->addWidget(m_emptyState);
    layout->addWidget(m_content, 1);

    // Holds the raw text; the methods that use it collapse the white space themselves.
    connect(m_wordField, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_newWord = text;
        updateAddArea();
    });
    // Return works even while the add button is disabled, so addWord makes its own checks.
    connect(m_wordField, &QLineEdit::returnPressed, this, &DictionarySettingsView::addWord);
    connect(m_addButton, &QToolButton::clicked, this, &DictionarySettingsView::addWord);
    connect(m_categoryPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no item is current; the last category is then kept.
        if (index >= 0)
            m_newCategory = m_categoryPicker->itemData(index).toString();
    });
    connect(m_clearAll, &QPushButton::clicked, this, &DictionarySettingsView::confirmClear);

    {
        // Filling the picker made its first item current before anything was connected. This shows
        // the initial m_newCategory instead, blocked because the value comes from the field and
        // need not go back to it.
        const QSignalBlocker blocker(m_categoryPicker);
        m_categoryPicker->setCurrentIndex(m_categoryPicker->findData(m_newCategory));
    }
    updateAddArea();
    // The stored words are not read here. They come with loadEntries, when the pane appears or the
    // settings revision changes.
    updateList();
}

void DictionarySettingsView::paneAppeared() {
    loadEntries();
}

// Rebuilds the rows but leaves the text being typed alone; only its duplicate state is worked out
// again.
void DictionarySettingsView::settingsRevisionDidChange() {
    loadEntries();
}

// Compares keys, not spelling. A blank field is never a duplicate, so it shows no note.
bool DictionarySettingsView::isDuplicate() const {
    const QString key = dictionaryKey(m_newWord);
    return !key.isEmpty() &&
           std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const DictionaryListItem& row) { return row.id == key; });
}

bool DictionarySettingsView::canAdd() const {
    return !collapseWhitespace(m_newWord).isEmpty() && !isDuplicate();
}

void DictionarySettingsView::loadEntries() {
    PreferencesManager& preferences = appState().preferencesManager();
    const QList<DictionaryEntry> stored = preferences.dictionaryEntries();
    m_entries = normalizedItems(stored);
    const QList<DictionaryEntry> cleaned = entriesOf(m_entries);
    // Written back only when cleaning changed something, so loading an already clean list stores
    // nothing.
    if (cleaned != stored)
        preferences.setDictionaryEntries(cleaned);
    updateList();
}

void DictionarySettingsView::addWord() {
    const QString word = collapseWhitespace(m_newWord);
    if (word.isEmpty())
        return;
    // The same key that normalizedItems will give the row, so it can find the new row below.
    const QString key = word.toLower();
    if (std::any_of(m_entries.begin(), m_entries.end(),
                    [&](const DictionaryListItem& row) { return row.id == key; }))
        return;
    const QString category = text::trimmedWhitespaceAndNewlines(m_newCategory).toLower();
    // The position does not matter, as persistEntries sorts newest first. The time is in UTC and
    // turned into local time only for display.
    m_entries.prepend(
        {key, word,
         categories().contains(category) ? std::optional<QString>(category) : std::nullopt,
         QDateTime::currentDateTimeUtc()});
    persistEntries();
    // Looked up after persistEntries, because that call replaces all the row widgets. The empty
    // function means nothing follows the fade.
    if (QWidget* row = rowWidget(key))
        fade(row, 0.0, 1.0, {});
    // Until this runs, the word just added counts as a duplicate of itself. Clearing the field
    // updates the add area again and hides the note before it is painted.
    m_wordField->clear(); // empties `m_newWord` through the field's change
}

void DictionarySettingsView::removeEntry(const QString& id) {
    // Null when no row shows this id; the list is then rebuilt at once, without a fade.
    QWidget* leaving = rowWidget(id);
    m_entries.removeIf([&](const DictionaryListItem& row) { return row.id == id; });
    m_entries = normalizedItems(entriesOf(m_entries));
    appState().preferencesManager().setDictionaryEntries(entriesOf(m_entries));
    // The stored list and the count change at once; the row fades out before the list follows
    // (a rebuild in between takes the fading row with it).
    updateHeader();
    if (leaving)
        fade(leaving, 1.0, 0.0, [this] { updateList(); });
    else
        updateList();
}

// Finds a row by the "wordKey" property that updateList sets. The pointer is good only until the
// next rebuild.
QWidget* DictionarySettingsView::rowWidget(const QString& id) const {
    for (int index = 0; index < m_list->count(); ++index) {
        QWidget* row = m_list->itemWidget(m_list->item(index));
        if (row && row->property("wordKey").toString() == id)
            return row;
    }
    return nullptr;
}

void DictionarySettingsView::fade(QWidget* row, double from, double to,
                                  std::function<void()> finished) {
    // Left in place at the end: at full opacity the effect draws the row directly.
    auto* effect = new QGraphicsOpacityEffect(row);
    effect->setOpacity(from);
    // The row takes over the effect and deletes an earlier one, along with the animation that
    // belongs to it. Removing a word that is still fading in thus replaces that fade.
    row->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(200);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Queued, because the callback may rebuild the list and so remove the row, its effect and the
    // animation that is just sending this signal.
    if (finished)
        connect(animation, &QPropertyAnimation::finished, this, std::move(finished),
                Qt::QueuedConnection);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Asks nothing itself; confirmClear puts the question first. An empty list needs no normalising,
// so it is stored directly.
void DictionarySettingsView::clearAll() {
    m_entries.clear();
    appState().preferencesManager().setDictionaryEntries({});
    updateList();
}

// The order matters: normalise, store, then rebuild, so that the stored list and the rows show the
// same entries.
void DictionarySettingsView::persistEntries() {
    m_entries = normalizedItems(entriesOf(m_entries));
    appState().preferencesManager().setDictionaryEntries(entriesOf(m_entries));
    updateList();
}

void DictionarySettingsView::confirmClear() {
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("clear-confirmation"));
    // The box frees itself once closed, as nothing here keeps a pointer to it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Clear Dictionary"));
    alert->setText(QStringLiteral("Clear Dictionary"));
    alert->setInformativeText(QStringLiteral("Remove all %1 words from your dictionary? This "
                                             "cannot be undone.")
                                  .arg(m_entries.size()));
    alert->setTextFormat(Qt::PlainText);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* clear =
        alert->addButton(QStringLiteral("Clear All"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("confirm-clear-all"));
    cancel->setObjectName(QStringLiteral("cancel-clear-all"));
    // Return and Escape both keep the words.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // Tied to this one button, so closing the box in any other way clears nothing.
    connect(clear, &QPushButton::clicked, this, &DictionarySettingsView::clearAll);
    // Returns at once; the answer arrives later through the button's signal.
    alert->open();
}

// With a blank field the button is disabled and no note appears; with a listed word it is disabled
// and the note explains why; with a new word it is enabled.
void DictionarySettingsView::updateAddArea() {
    const bool duplicate = isDuplicate();
    const bool addable = canAdd();
    m_addButton->setEnabled(addable);
    m_addButton->setToolTip(addable ? QStringLiteral("Add to dictionary")
                                    : QStringLiteral("Enter a new, unique word"));
    m_duplicateNote->setVisible(duplicate && !collapseWhitespace(m_newWord).isEmpty());
}

// Kept apart from updateList so that removeEntry can correct the count while the row is still
// fading.
void DictionarySettingsView::updateHeader() {
    const qsizetype count = m_entries.size();
    m_count->setText(QString::number(count) +
                     (count == 1 ? QStringLiteral(" word") : QStringLiteral(" words")));
    m_count->setVisible(count > 0);
    m_clearAll->setVisible(count > 0);
    // A change in the entries can change the answer for the typed word: once "foo" is removed, a
    // "foo" in the field can be added again.
    updateAddArea();
}

// Rebuilds every row from m_entries. The old rows go, and the selection with them.
void DictionarySettingsView::updateList() {
    updateHeader();
    const qsizetype count = m_entries.size();
    m_content->setCurrentWidget(count > 0 ? m_listArea : m_emptyState);

    m_list->clear();
    const QFont small = captionFont(*this);
    for (const DictionaryListItem& row : m_entries) {
        auto* item = new QListWidgetItem(m_list);
        // The id the key handler passes to removeEntry.
        item->setData(Qt::UserRole, row.id);
        // The local day: an entry made at 23:30 UTC shows the next day's date in a zone one hour
        // ahead.
        const QString added =
            QLocale().toString(row.addedAt.toLocalTime().date(), QLocale::ShortFormat);
        // The item has no text of its own, since a widget draws the row, so screen readers get it
        // here: "Kubernetes, Technical, added" and the date.
        item->setData(
            Qt::AccessibleTextRole,
            row.word +
                (row.category ? QStringLiteral(", ") + categoryTitle(*row.category) : QString()) +
                QStringLiteral(", added ") + added);
        auto* widget = new QWidget;
        widget->setObjectName(QStringLiteral("row"));
        widget->setProperty("wordKey", row.id);
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(8, 2, 8, 2);
        line->setSpacing(10);
        auto* word = new QLabel(row.word, widget);
        word->setObjectName(QStringLiteral("word"));
        // Words are typed by the user, so one that looks like markup must appear as it was
        // written.
        word->setTextFormat(Qt::PlainText);
        line->addWidget(word);
        if (row.category) {
            auto* badge = new QLabel(categoryTitle(*row.category), widget);
            badge->setObjectName(QStringLiteral("category"));
            badge->setTextFormat(Qt::PlainText);
            QFont font = small;
            font.setWeight(QFont::Medium);
            badge->setFont(font);
            const QColor color = categoryColor(row.category, *this);
            badge->setProperty("badgeColor", color);
            // The text has the full colour and the background the same colour at 12% opacity. For
            // "name" that is #007aff on rgba(0, 122, 255, 0.12).
            badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: "
                                                "rgba(%2, %3, %4, 0.12); border-radius: 8px; "
                                                "padding: 3px 8px; }")
                                     .arg(color.name())
                                     .arg(color.red())
                                     .arg(color.green())
                                     .arg(color.blue()));
            line->addWidget(badge);
        }
        line->addStretch(1);
        auto* date = new QLabel(added, widget);
        date->setObjectName(QStringLiteral("addedAt"));
        date->setTextFormat(Qt::PlainText);
        date->setFont(small);
        setCaptionTone(date, CaptionTone::secondary);
        line->addWidget(date);
        auto* remove = new QToolButton(widget);
        remove->setObjectName(QStringLiteral("remove-word"));
        remove->setAutoRaise(true);
        remove->setIcon(themedIcon("user-trash", QStyle::SP_TrashIcon, *this));
        remove->setToolTip(QStringLiteral("Remove word"));
        remove->setAccessibleName(QStringLiteral("Remove ") + row.word);
        // Reached with Tab, but a click does not move the focus here.
        remove->setFocusPolicy(Qt::TabFocus);
        // A copy, because `row` refers to an element of m_entries, which has changed or gone by
        // the time of a later click.
        const QString id = row.id;
        // Queued: the click's own button goes with the rebuilt list.
        connect(
            remove, &QToolButton::clicked, this, [this, id] { removeEntry(id); },
            Qt::QueuedConnection);
        line->addWidget(remove);
        // Measured after all the parts are in the layout; the list does not size an item from its
        // widget by itself.
        item->setSizeHint(widget->sizeHint());
        // The list takes ownership, which is why the widget was created without a parent.
        m_list->setItemWidget(item, widget);
    }
}

} // namespace voxlet
