#pragma once

#include "app/PersonalDictionary.h"
#include "settings/SettingsPaneWidget.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace voxlet {

// One row of the dictionary pane: a stored word, cleaned.
struct DictionaryListItem {
    QString id;                      // the word's key
    QString word;                    // white space collapsed
    std::optional<QString> category; // one of the known categories
    QDateTime addedAt;

    bool operator==(const DictionaryListItem&) const = default;
};

// The Dictionary pane: the personal dictionary as a list, newest first, with a field to add a
// word and its category, a remove button per row and "Clear All". Every add, removal or clear
// stores the whole cleaned list; a load stores the cleaned list when it differs from what was
// read.
class DictionarySettingsView final : public SettingsPaneWidget {
    Q_OBJECT

public:
    explicit DictionarySettingsView(AppState& appState, QWidget* parent = nullptr);

    // "name", "acronym", "technical", "place".
    static const QStringList& categories();
    // "Name", "Acronym", ...: the first letter upper case.
    static QString categoryTitle(const QString& category);
    // Split at white space and newlines, drop empty pieces, join with single spaces.
    static QString collapseWhitespace(const QString& text);
    // The collapsed word in lower case: words with one key are one word.
    static QString dictionaryKey(const QString& word);
    // One row per key (its newest entry), newest first; empty words and unknown categories
    // dropped.
    static QList<DictionaryListItem> normalizedItems(const QList<DictionaryEntry>& entries);
    static QList<DictionaryEntry> entriesOf(const QList<DictionaryListItem>& items);

    const QList<DictionaryListItem>& entries() const { return m_entries; }

protected:
    void paneAppeared() override;
    void settingsRevisionDidChange() override;

private:
    void loadEntries();
    void addWord();
    void removeEntry(const QString& id);
    void clearAll();
    void persistEntries();
    void confirmClear();

    bool isDuplicate() const;
    bool canAdd() const;

    // The widgets follow the view state.
    void updateAddArea();
    void updateHeader();
    void updateList();
    QWidget* rowWidget(const QString& id) const;
    // Takes the row's opacity from `from` to `to` in 0.2 s, easing in and out.
    void fade(QWidget* row, double from, double to, std::function<void()> finished);

    QList<DictionaryListItem> m_entries;
    QString m_newWord;
    QString m_newCategory = QStringLiteral("technical");

    QLabel* m_count;
    QPushButton* m_clearAll;
    QLineEdit* m_wordField;
    QComboBox* m_categoryPicker;
    QToolButton* m_addButton;
    QWidget* m_duplicateNote;
    QStackedWidget* m_content;
    QWidget* m_listArea;
    QListWidget* m_list;
    QWidget* m_emptyState;
};

} // namespace voxlet
