/*
 * Checks how a DictionarySettingsView turns the stored dictionary, one JSON text under a single
 * preference key, into rows, and how adding, removing and clearing change that text. Tests seed
 * the text, open a pane, act on its widgets by object name, and compare the rows with the exact
 * stored text. An add is checked at once, whereas a removal is waited for, because storage changes
 * first and the row leaves the list later. Text that cannot be read in full goes to a backup key
 * when an edit replaces it. Ordering and duplicate keys are tested at the end without a pane.
 */
#include "settings/DictionarySettingsView.h"

#include "app/PreferencesManager.h"
#include "support/AppStateFixture.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace voxlet {
namespace {

class DictionaryPane : public test::AppStateFixture {
protected:
    std::unique_ptr<DictionarySettingsView> showPane() {
        auto pane = std::make_unique<DictionarySettingsView>(appState());
        pane->show();
        return pane;
    }
    void store(const QString& text) { defaults->set(prefs::personalDictionary, text); }
    std::optional<QString> storedText() const {
        if (!defaults->hasStoredValue(prefs::personalDictionary))
            return std::nullopt;
        return defaults->string(prefs::personalDictionary);
    }
    // Text that is missing or is not a JSON array comes out as an empty array, so a size of 0 does
    // not prove that "[]" is stored.
    QJsonArray storedArray() const {
        return QJsonDocument::fromJson(storedText().value_or("null").toUtf8()).array();
    }
    // "word" or "word|Category" for each shown row, top to bottom.
    static QStringList rows(const QWidget& pane) {
        QStringList shown;
        const auto* list = find<QListWidget>(&pane, "entries");
        for (int i = 0; i < list->count(); ++i) {
            const QWidget* row = list->itemWidget(list->item(i));
            const auto* word = row->findChild<QLabel*>("word");
            // Checked for each row that is read: with Qt's automatic format, a word such as
            // <b>Bold</b> would be drawn in bold and lose its tags.
            EXPECT_EQ(word->textFormat(), Qt::PlainText);
            QString text = word->text();
            if (const auto* badge = row->findChild<QLabel*>("category"))
                text += u'|' + badge->text();
            shown.append(text);
        }
        return shown;
    }
    // The list owns the row widgets, and one goes when its item does, so look a row up again after
    // an edit instead of keeping the pointer.
    static QWidget* rowWidget(const QWidget& pane, int index) {
        const auto* list = find<QListWidget>(&pane, "entries");
        return list->itemWidget(list->item(index));
    }
    static bool showsEmptyState(const QWidget& pane) {
        return pane.findChild<QStackedWidget*>()->currentWidget() ==
               find<QWidget>(&pane, "empty-state");
    }
    static void type(const QWidget& pane, const QString& text) {
        find<QLineEdit>(&pane, "newWord")->setText(text);
    }
    // Emits the signal directly, so neither the line edit nor a disabled add button can hold it
    // back; refusing a blank or duplicate word is then up to the pane.
    static void pressReturn(const QWidget& pane) {
        emit find<QLineEdit>(&pane, "newWord")->returnPressed();
    }
    // QJsonObject writes its keys in sorted order and a whole number without a fraction, so
    // entry("Anna", 30, "name") gives {"added_at":30,"category":"name","word":"Anna"}. Tests
    // compare whole texts with this, so the pane has to store the same compact form. Without a
    // category the key is left out, not set to null.
    static QString entry(const char* word, double seconds, const char* category = nullptr) {
        QJsonObject object{{"word", QString::fromUtf8(word)}, {"added_at", seconds}};
        if (category)
            object.insert("category", QString::fromUtf8(category));
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    static QString list(const QStringList& entries) { return u'[' + entries.join(u',') + u']'; }
};

TEST_F(DictionaryPane, NothingStoredShowsTheEmptyStateAndWritesNothing) {
    const auto pane = showPane();
    EXPECT_TRUE(showsEmptyState(*pane));
    EXPECT_FALSE(find<QLabel>(pane.get(), "wordCount")->isVisibleTo(pane.get()));
    EXPECT_FALSE(find<QPushButton>(pane.get(), "clear-all")->isVisibleTo(pane.get()));
    EXPECT_EQ(find<QComboBox>(pane.get(), "newCategory")->currentText(), "Technical");
    EXPECT_EQ(storedText(), std::nullopt);
}

TEST_F(DictionaryPane, AddsCollapsedWordsAndRefusesDuplicatesAndBlanks) {
    const auto pane = showPane();
    auto* add = find<QToolButton>(pane.get(), "add-word");
    auto* category = find<QComboBox>(pane.get(), "newCategory");
    category->setCurrentIndex(category->findText("Acronym"));
    type(*pane, "  Open \t  AI  ");
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(add->toolTip(), "Add to dictionary");
    // The stored time is a double of seconds, and turning it back into milliseconds may round,
    // hence one millisecond of slack on both sides.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    pressReturn(*pane);
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

    const QJsonArray stored = storedArray();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toObject().value("word").toString(), "Open AI");
    EXPECT_EQ(stored[0].toObject().value("category").toString(), "acronym");
    const QDateTime added =
        DictionaryEntry::fromReferenceSeconds(stored[0].toObject().value("added_at").toDouble());
    EXPECT_GE(added, before);
    EXPECT_LE(added, after);
    // An add empties the word field but keeps the chosen category, which the later add of the bold
    // word relies on.
    EXPECT_TRUE(find<QLineEdit>(pane.get(), "newWord")->text().isEmpty());
    EXPECT_EQ(category->currentText(), "Acronym");
    EXPECT_EQ(rows(*pane), QStringList{"Open AI|Acronym"});
    EXPECT_EQ(rowWidget(*pane, 0)->findChild<QLabel*>("category")->property("badgeColor"),
              QVariant(QColor(175, 82, 222)));
    EXPECT_EQ(find<QLabel>(pane.get(), "wordCount")->text(), "1 word");
    EXPECT_TRUE(find<QPushButton>(pane.get(), "clear-all")->isVisibleTo(pane.get()));

    const std::optional<QString> text = storedText();
    type(*pane, "open ai");
    EXPECT_TRUE(find<QWidget>(pane.get(), "duplicateNote")->isVisibleTo(pane.get()));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(add->toolTip(), "Enter a new, unique word");
    pressReturn(*pane);
    EXPECT_EQ(storedText(), text);
    EXPECT_EQ(find<QLineEdit>(pane.get(), "newWord")->text(), "open ai");

    type(*pane, "   ");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(find<QWidget>(pane.get(), "duplicateNote")->isVisibleTo(pane.get()));
    pressReturn(*pane);
    EXPECT_EQ(storedText(), text);

    // Words are shown as written, never as markup.
    type(*pane, "<b>Bold</b>");
    add->click();
    EXPECT_EQ(rows(*pane).first(), "<b>Bold</b>|Acronym");
    EXPECT_EQ(find<QLabel>(pane.get(), "wordCount")->text(), "2 words");
}

// Each case pairs a stored text with the rows it must show and the text left after the load. Words
// that differ only in case are merged and the newest stays, so "Anna" at 10 and "anna" at 30
// become "anna" with its category. A category is trimmed and lower-cased, or dropped if unknown,
// blank words go, and the newest entry comes first. Text already in that form, or not JSON at all,
// must stay as it is.
TEST_F(DictionaryPane, LoadShowsTheCleanedListAndWritesItBackOnlyWhenItDiffers) {
    const struct {
        const char* name;
        QString stored;
        QStringList rows;
        std::optional<QString> written; // nullopt: the stored text stays
    } cases[] = {
        {"clean",
         list({entry("Zed", 20, "name"), entry("Oslo", 10, "place")}),
         {"Zed|Name", "Oslo|Place"},
         std::nullopt},
        {"same word twice",
         list({entry("Anna", 10), entry("anna", 30, "name")}),
         {"anna|Name"},
         list({entry("anna", 30, "name")})},
        {"padded category",
         list({entry("Oslo", 10, "Place ")}),
         {"Oslo|Place"},
         list({entry("Oslo", 10, "place")})},
        {"unknown category",
         list({entry("Acme", 10, "brand")}),
         {"Acme"},
         list({entry("Acme", 10)})},
        {"blank words",
         list({entry(" \n ", 40), entry("", 30), entry(" a  b ", 5)}),
         {"a b"},
         list({entry("a b", 5)})},
        {"oldest stored first",
         list({entry("old", 1), entry("new", 2)}),
         {"new", "old"},
         list({entry("new", 2), entry("old", 1)})},
        {"not JSON", "{oops", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.stored);
        const auto pane = showPane();
        EXPECT_EQ(rows(*pane), c.rows);
        EXPECT_EQ(storedText(), c.written.value_or(c.stored));
        EXPECT_EQ(showsEmptyState(*pane), c.rows.isEmpty());
    }
    EXPECT_EQ(DictionarySettingsView::categories(),
              (QStringList{"name", "acronym", "technical", "place"}));

    // The text that is not JSON is replaced at the first add, and kept aside.
    const auto pane = showPane();
    // The last case above left "{oops" in storage and this part depends on it, so that case has to
    // stay last.
    type(*pane, "Kubernetes");
    pressReturn(*pane);
    EXPECT_EQ(rows(*pane), QStringList{"Kubernetes|Technical"});
    EXPECT_EQ(storedArray().size(), 1);
    EXPECT_EQ(defaults->string(prefs::personalDictionaryBackup), "{oops");

    // A later settings revision reloads what is stored now.
    store(list({entry("Bob", 3, "name")}));
    // Adding one makes sure the number changes; store() goes past the pane, and the new revision
    // is what makes it read again.
    appState().setSettingsRevision(appState().settingsRevision() + 1);
    EXPECT_EQ(rows(*pane), QStringList{"Bob|Name"});
}

TEST_F(DictionaryPane, RowsAreNamedTheirRemoveButtonsTakeTheFocusAndDeleteRemovesTheSelected) {
    store(list({entry("Anna", 30, "name"), entry("Bob", 20), entry("Cleo", 10)}));
    const auto pane = showPane();
    auto* entries = find<QListWidget>(pane.get(), "entries");
    ASSERT_EQ(entries->count(), 3);
    EXPECT_FALSE(entries->accessibleName().isEmpty());
    // Each row reads as its word, category and date; its button names the word.
    const QString anna = entries->item(0)->data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(anna.startsWith("Anna, Name, added ")) << anna.toStdString();
    EXPECT_EQ(entries->item(1)->data(Qt::AccessibleTextRole).toString().section(u',', 0, 0), "Bob");
    auto* remove = rowWidget(*pane, 1)->findChild<QToolButton*>("remove-word");
    EXPECT_EQ(remove->accessibleName(), "Remove Bob");
    EXPECT_TRUE(remove->focusPolicy() & Qt::TabFocus);

    // Tab from the list reaches a row's remove button.
    entries->setFocus();
    bool reached = false;
    // Keys go straight to the pane's focus widget, so this does not depend on the window being
    // active. The limit of twelve presses ends the loop if Tab only circles among other widgets.
    for (int i = 0; i < 12 && !reached && pane->focusWidget(); ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(pane->focusWidget(), &tab);
        reached = pane->focusWidget() && pane->focusWidget()->objectName() == "remove-word";
    }
    EXPECT_TRUE(reached) << "no remove button in the Tab order";

    // Delete removes the selected word; without a selection it removes nothing.
    entries->setFocus();
    QKeyEvent none(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(entries, &none);
    EXPECT_EQ(storedText(), list({entry("Anna", 30, "name"), entry("Bob", 20), entry("Cleo", 10)}));
    entries->setCurrentRow(2);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(entries, &press);
    ASSERT_TRUE(test::waitUntil([&] {
        return storedText() == list({entry("Anna", 30, "name"), entry("Bob", 20)});
    }));
    ASSERT_TRUE(test::waitUntil([&] { return rows(*pane).size() == 2; }));
}

TEST_F(DictionaryPane, RemovesRowsAndClearsAfterConfirmation) {
    store(list({entry("Anna", 30, "name"), entry("Bob", 20), entry("Cleo", 10)}));
    const auto pane = showPane();
    ASSERT_EQ(rows(*pane), (QStringList{"Anna|Name", "Bob", "Cleo"}));
    auto* remove = rowWidget(*pane, 1)->findChild<QToolButton*>("remove-word");
    EXPECT_EQ(remove->toolTip(), "Remove word");
    remove->click();
    // Stored and counted at once; the row fades out before the list follows.
    ASSERT_TRUE(test::waitUntil([&] {
        return storedText() == list({entry("Anna", 30, "name"), entry("Cleo", 10)});
    }));
    EXPECT_EQ(find<QLabel>(pane.get(), "wordCount")->text(), "2 words");
    // Must run straight after storage has changed: the count already says 2 while Bob's row is
    // still on its way out, and a delay here could find it gone.
    EXPECT_EQ(rows(*pane).size(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return rows(*pane).size() == 2; }));
    EXPECT_EQ(rows(*pane), (QStringList{"Anna|Name", "Cleo"}));
    rowWidget(*pane, 1)->findChild<QToolButton*>("remove-word")->click();
    ASSERT_TRUE(test::waitUntil([&] { return rows(*pane).size() == 1; }));

    // ASSERT_NE returns without a value and so cannot be used in a lambda that returns one; this
    // only records the failure, and the callers assert on the pointer.
    const auto openAlert = [&] {
        find<QPushButton>(pane.get(), "clear-all")->click();
        // The open alert (a closed one is only deleted later).
        QMessageBox* open = nullptr;
        for (auto* alert : pane->findChildren<QMessageBox*>("clear-confirmation"))
            if (alert->isVisible())
                open = alert;
        EXPECT_NE(open, nullptr);
        return open;
    };
    QMessageBox* alert = openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Clear Dictionary");
    EXPECT_EQ(alert->informativeText(),
              "Remove all 1 words from your dictionary? This cannot be undone.");
    // With Cancel as both the default and the escape button, neither Return nor Escape clears the
    // list by accident.
    EXPECT_EQ(alert->defaultButton()->text(), "Cancel");
    EXPECT_EQ(alert->escapeButton(), alert->defaultButton());
    alert->findChild<QPushButton*>("cancel-clear-all")->click();
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(rows(*pane), QStringList{"Anna|Name"});
    EXPECT_EQ(storedText(), list({entry("Anna", 30, "name")}));

    alert = openAlert();
    ASSERT_NE(alert, nullptr);
    alert->findChild<QPushButton*>("confirm-clear-all")->click();
    EXPECT_TRUE(showsEmptyState(*pane));
    // Clearing stores an empty list and does not remove the key, so the dictionary still counts as
    // stored.
    EXPECT_EQ(storedText(), "[]");
    EXPECT_FALSE(find<QPushButton>(pane.get(), "clear-all")->isVisibleTo(pane.get()));

    // Removing the last row stores the empty list too.
    store(list({entry("Dora", 1)}));
    const auto again = showPane();
    rowWidget(*again, 0)->findChild<QToolButton*>("remove-word")->click();
    ASSERT_TRUE(test::waitUntil([&] { return showsEmptyState(*again); }));
    EXPECT_EQ(storedText(), "[]");
}

TEST_F(DictionaryPane, AnUnreadableElementSurvivesAddAndRemoveInTheBackup) {
    // The second element is valid JSON but has text where a number of seconds belongs, so it
    // yields no row.
    const QString damaged =
        list({entry("Anna", 30, "name"), R"({"word":"Bob","added_at":"yesterday"})"});
    store(damaged);
    const auto pane = showPane();
    EXPECT_EQ(rows(*pane), QStringList{"Anna|Name"});
    EXPECT_EQ(storedText(), damaged); // the load had nothing to clean

    type(*pane, "Cleo");
    pressReturn(*pane);
    EXPECT_EQ(rows(*pane), (QStringList{"Cleo|Technical", "Anna|Name"}));
    // The add rewrites the list from the readable entries, which drops Bob, so the full old text
    // must be in the backup.
    EXPECT_EQ(defaults->string(prefs::personalDictionaryBackup), damaged);
    rowWidget(*pane, 0)->findChild<QToolButton*>("remove-word")->click();
    ASSERT_TRUE(test::waitUntil([&] { return rows(*pane).size() == 1; }));
    EXPECT_EQ(storedText(), list({entry("Anna", 30, "name")}));
    // By now the stored text is readable in full, and this second edit must not overwrite the
    // backup with it.
    EXPECT_EQ(defaults->string(prefs::personalDictionaryBackup), damaged);
}

// Entries sort newest first to the millisecond, which puts cherry at +300 ms on top, and equal
// times sort by word, so Apple precedes banana. APPLE is 5 ms older than Apple, so it is dropped
// as a duplicate and the newer spelling stays.
TEST(DictionaryRows, OrderAndKeys) {
    const QDateTime second = DictionaryEntry::fromReferenceSeconds(100);
    const QList<DictionaryEntry> entries{
        {"banana", std::nullopt, second},
        {"Apple", std::nullopt, second},
        {"cherry", std::nullopt, second.addMSecs(300)}, // later in the same second
        {"APPLE", std::nullopt, second.addMSecs(-5)},   // an older copy of Apple
    };
    QStringList words;
    for (const DictionaryListItem& item : DictionarySettingsView::normalizedItems(entries))
        words.append(item.word);
    EXPECT_EQ(words, (QStringList{"cherry", "Apple", "banana"}));

    // The key decides whether two words are the same: ends trimmed, inner blanks and line breaks
    // reduced to one space, letters lower-cased. A blank word gives an empty key.
    const std::pair<const char*, const char*> keys[] = {
        {"Open AI", "open ai"}, {"  open \n  ai ", "open ai"}, {"OPEN AI", "open ai"}, {" ", ""}};
    for (const auto& [word, key] : keys)
        EXPECT_EQ(DictionarySettingsView::dictionaryKey(QString::fromUtf8(word)),
                  QString::fromUtf8(key))
            << word;
}

} // namespace
} // namespace voxlet
