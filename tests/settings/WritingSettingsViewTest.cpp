/*
 * Drives the writing settings pane through its widgets, as a user would, and checks both what it
 * shows and what ends up in the stored preferences. A pane reads the store when it is created and
 * writes back as soon as a control changes, so tests fill the store first, open a pane and compare
 * the store afterwards. Per-app tones are stored as one JSON text, which the pane cleans at load
 * and shows as rows. App names, the restoring of accessibility boosts and the list of installed
 * apps come in through an environment that tests can replace. The app picker tests read real
 * desktop entries from temporary folders, on a background thread, and so have to wait for the
 * dialog.
 */
#include "settings/WritingSettingsView.h"

#include "platform/workspace/InstalledApplications.h"
#include "settings/AppPickerDialog.h"

#include "app/PreferencesManager.h"
#include "context/ContextTargetBuilder.h"
#include "permissions/CloudProcessingConsentStore.h"

#include "support/AppStateFixture.h"
#include "support/FakeApplicationNameLookup.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace voxlet {
namespace {

using test::AppStateFixture;

// Sends the press and the release straight to the widget. Both are handled before this returns, so
// a test can check the result on the next line without an event loop.
void press(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &up);
}

// Types `text` into a focused field as the keyboard would.
void type(QWidget* widget, const QString& text) {
    // One press per character, so the field reports a change after each: "app" gives three. The
    // key code is unknown because a line edit inserts the text the event carries.
    for (const QChar c : text)
        press(widget, Qt::Key_unknown, QString(c));
}

// Picks a row as the user would. Qt emits activated only for a user's choice, not for
// setCurrentIndex, so it is emitted by hand. A failed ASSERT leaves only this helper; the test
// goes on.
void chooseIn(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

class WritingPane : public AppStateFixture {
protected:
    // Opens a pane on whatever the store holds at this moment; values a test wants loaded must be
    // set before. With liveNames the environment keeps its own name lookup instead of the fake
    // one.
    std::unique_ptr<WritingSettingsView> showPane(bool liveNames = false) {
        WritingSettingsView::Environment environment;
        if (!liveNames)
            environment.applicationNames = names;
        // Counts the calls, so a test can tell both that boosts were restored and how often.
        environment.restoreAccessibilityBoosts = [this] { ++restores; };
        auto pane = std::make_unique<WritingSettingsView>(appState(), environment);
        pane->show();
        return pane;
    }

    // Searches at any depth and reports a missing widget by its name. Where a name occurs once per
    // row, pass the row instead of the pane, or the lookup may give another row's widget.
    template <typename W = QWidget> static W* child(const QWidget& pane, const char* name) {
        auto* widget = pane.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Asks whether the widget is hidden itself or through a parent below the pane, whether or not
    // the pane is on screen.
    static bool shows(const QWidget& pane, const char* name) {
        return child(pane, name)->isVisibleTo(&pane);
    }
    // The dialog is found while closed too, so finding it says nothing about whether it is open;
    // ask isVisible() for that.
    static QDialog* sheet(const QWidget& pane) { return child<QDialog>(pane, "addSheet"); }

    // The rows' (name, identifier, tone) in list order.
    static QList<QStringList> rows(const QWidget& pane) {
        QList<QStringList> result;
        for (const QWidget* row : pane.findChildren<QWidget*>(QStringLiteral("mappingRow"))) {
            result.append({child<QLabel>(*row, "appDisplayName")->text(),
                           child<QLabel>(*row, "bundleId")->text(),
                           child<QComboBox>(*row, "tone")->currentText()});
        }
        return result;
    }

    // The preference is a string that holds JSON, not a map, so tests can also store text that is
    // not valid for it.
    void storeTones(const QByteArray& json) {
        defaults->set(prefs::customAppTones, QString::fromUtf8(json));
    }
    // Text that is not a JSON object reads as an empty one here. Tests that care about the exact
    // text compare the string itself.
    QJsonObject storedTones() const {
        return QJsonDocument::fromJson(defaults->string(prefs::customAppTones)->toUtf8()).object();
    }

    // Opens the add sheet and types an identifier.
    static void startAdding(const QWidget& pane, const QString& typed) {
        // The identifier is typed key by key, so the sheet checks it after every character, and
        // typing adds to what the field already holds.
        child<QPushButton>(pane, "add-app")->click();
        ASSERT_TRUE(sheet(pane)->isVisible());
        type(child<QLineEdit>(pane, "newBundleId"), typed);
    }

    // Knows no names until a test inserts some. For an unknown app the row falls back to the last
    // part of the identifier, such as "mail" for com.apple.mail.
    std::shared_ptr<test::FakeApplicationNameLookup> names =
        std::make_shared<test::FakeApplicationNameLookup>();
    int restores = 0;
};

TEST_F(WritingPane, NothingStoredShowsTheDefaultsWithTheirTextsAndWritesNothing) {
    appState(); // what the state itself stores at its start
    // Taken after the state has stored its own start values and before the pane exists, so a
    // difference later can only come from the pane.
    const QVariantMap before = defaults->storedValues();
    const auto pane = showPane();

    for (const char* toggle : {"refinementEnabled", "windowContextEnabled",
                               "nearbyTextContextEnabled", "terminalContextEnabled"}) {
        EXPECT_TRUE(child<QCheckBox>(*pane, toggle)->isChecked()) << toggle;
        EXPECT_TRUE(child<QCheckBox>(*pane, toggle)->isEnabled()) << toggle;
    }
    EXPECT_TRUE(shows(*pane, "refinementOptions"));
    EXPECT_EQ(child<QComboBox>(*pane, "defaultTone")->currentText(), "Neutral");
    EXPECT_EQ(child<LanguagePickerView<OutputLanguage>>(*pane, "outputLanguage")->selection(),
              OutputLanguage::auto_);
    EXPECT_EQ(child<QLineEdit>(*pane, "neverReadApps")->text(), "");
    EXPECT_EQ(child<QLineEdit>(*pane, "neverReadApps")->placeholderText(),
              "com.example.app, com.example.other");
    EXPECT_TRUE(shows(*pane, "emptyMappings"));
    EXPECT_TRUE(rows(*pane).isEmpty());
    EXPECT_EQ(defaults->storedValues(), before);
    EXPECT_EQ(restores, 0);

    // The search also finds hidden widgets, so the texts of the closed add sheet are collected
    // along with the visible ones.
    QStringList texts;
    for (const QLabel* label : pane->findChildren<QLabel*>())
        texts.append(label->text());
    for (const QAbstractButton* button : pane->findChildren<QAbstractButton*>())
        texts.append(button->text());
    // Each text must occur exactly as written, but further texts are allowed. The two help texts
    // come from the consent store, so pane and store have to agree on the wording.
    const QString expected[] = {
        "Improve writing automatically",
        "Refinement fixes grammar, punctuation, and formatting before inserting text.",
        "Writing Tone",
        "Output Language",
        "Set a target language to translate output. Use Auto to keep original language.",
        "Use window and website context",
        CloudProcessingConsentStore::windowContextHelp(),
        "Read on-screen text around the box you type in",
        CloudProcessingConsentStore::nearbyTextHelp(),
        "Read terminal and Claude Code context",
        "On by default. In a terminal, or an editor's built-in terminal, sends the command line "
        "you're typing and the last message of your Claude Code session, with its project and "
        "file names, to our writing provider. Terminals can hold secrets, so switch this off if "
        "you'd rather nuvolet never read them. nuvolet tries to remove keys, tokens, passwords "
        "and card numbers it recognizes from this text first, but it can miss some. Only after "
        "you agree under Data & Privacy.",
        "Never read these apps",
        "Choose App…",
        "Apps nuvolet must never read anything from, by the identifiers nuvolet gives them, "
        "separated by commas: choose them from your installed apps, or type them. Password "
        "managers, key stores and password fields are always left out.",
        "App-Specific Tones",
        "Add App",
        "No app-specific tones",
        "nuvolet will use your selected Writing Tone everywhere.",
        "Add App Tone",
        "App identifier",
        "Tone",
        "Cancel",
        "Add",
    };
    for (const QString& text : expected)
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
}

TEST_F(WritingPane, LoadShowsWhatIsStoredAndWritesItBackUnchanged) {
    // A mix that differs from the defaults in every control, so a control that was not loaded
    // shows up below.
    defaults->set(prefs::refinementEnabled, false);
    defaults->set(prefs::defaultTone, QStringLiteral("formal"));
    defaults->set(prefs::outputLanguage, QStringLiteral("es"));
    defaults->set(prefs::windowContextEnabled, false);
    defaults->set(prefs::nearbyTextContextEnabled, false);
    defaults->set(prefs::terminalContextEnabled, false);
    defaults->set(prefs::contextNeverReadApps,
                  QStringList{QStringLiteral("com.a.b"), QStringLiteral("Com.C.D")});
    appState();
    const QVariantMap before = defaults->storedValues();
    const auto pane = showPane();

    EXPECT_FALSE(child<QCheckBox>(*pane, "refinementEnabled")->isChecked());
    // The options are hidden, yet tone and language below are still loaded, ready for when
    // refinement is turned on again.
    EXPECT_FALSE(shows(*pane, "refinementOptions"));
    EXPECT_EQ(child<QComboBox>(*pane, "defaultTone")->currentText(), "Formal");
    EXPECT_EQ(child<LanguagePickerView<OutputLanguage>>(*pane, "outputLanguage")->selection(),
              outputLanguageForCode(QStringLiteral("es")));
    EXPECT_FALSE(child<QCheckBox>(*pane, "windowContextEnabled")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(*pane, "nearbyTextContextEnabled")->isChecked());
    // On-screen text depends on window context, which is off, so its switch cannot be used.
    EXPECT_FALSE(child<QCheckBox>(*pane, "nearbyTextContextEnabled")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(*pane, "terminalContextEnabled")->isChecked());
    EXPECT_EQ(child<QLineEdit>(*pane, "neverReadApps")->text(), "com.a.b, Com.C.D");
    // Loading sets the controls, which could trigger the same saving as a user's change. The store
    // must come out identical, including the capitals in "Com.C.D".
    EXPECT_EQ(defaults->storedValues(), before);
    // The load turned both readers off, as a user would: the boosts go.
    EXPECT_EQ(restores, 1);
}

TEST_F(WritingPane, RefinementOffHidesToneAndLanguageAndKeepsThem) {
    defaults->set(prefs::defaultTone, QStringLiteral("loud")); // no tone: neutral
    const auto pane = showPane();
    EXPECT_EQ(child<QComboBox>(*pane, "defaultTone")->currentText(), "Neutral");
    chooseIn(child<QComboBox>(*pane, "defaultTone"), "Friendly");
    auto* language = child<LanguagePickerView<OutputLanguage>>(*pane, "outputLanguage");
    chooseIn(language->comboBox(),
             LanguagePickerView<OutputLanguage>::rowText(outputLanguageForCode("fr")));
    // The store holds the raw value "friendly", not the row's text "Friendly".
    EXPECT_EQ(defaults->string(prefs::defaultTone), "friendly");
    EXPECT_EQ(defaults->string(prefs::outputLanguage), "fr");

    // Turning refinement off hides the options and stores the switch, but must not reset the
    // choices beneath it.
    child<QCheckBox>(*pane, "refinementEnabled")->click();
    EXPECT_EQ(defaults->object(prefs::refinementEnabled), QVariant(false));
    EXPECT_FALSE(shows(*pane, "refinementOptions"));
    EXPECT_EQ(defaults->string(prefs::defaultTone), "friendly");
    EXPECT_EQ(defaults->string(prefs::outputLanguage), "fr");

    child<QCheckBox>(*pane, "refinementEnabled")->click();
    EXPECT_TRUE(defaults->boolValue(prefs::refinementEnabled));
    EXPECT_TRUE(shows(*pane, "refinementOptions"));
    EXPECT_EQ(child<QComboBox>(*pane, "defaultTone")->currentText(), "Friendly");
    EXPECT_EQ(language->selection(), outputLanguageForCode("fr"));
}

// Boosts are restored when window context or terminal context is switched off and the other is off
// already. In this test that happens twice: when the terminal goes off after the window, and when
// the window goes off again at the end.
TEST_F(WritingPane, OnScreenTextFollowsWindowContextAndOnlyTheTwoReadersRestoreBoosts) {
    const auto pane = showPane();
    auto* window = child<QCheckBox>(*pane, "windowContextEnabled");
    auto* nearby = child<QCheckBox>(*pane, "nearbyTextContextEnabled");
    auto* terminal = child<QCheckBox>(*pane, "terminalContextEnabled");

    window->click();
    EXPECT_EQ(defaults->object(prefs::windowContextEnabled), QVariant(false));
    EXPECT_FALSE(nearby->isEnabled());
    // The switch is disabled but keeps its tick, so the user's choice is back as soon as window
    // context is.
    EXPECT_TRUE(nearby->isChecked());
    EXPECT_EQ(restores, 0); // the terminal is still read
    terminal->click();
    EXPECT_EQ(defaults->object(prefs::terminalContextEnabled), QVariant(false));
    EXPECT_EQ(restores, 1);

    // The terminal stays off from here on, so switching the window off later leaves no reader and
    // counts again.
    window->click();
    EXPECT_TRUE(nearby->isEnabled());
    EXPECT_TRUE(nearby->isChecked());
    nearby->click();
    EXPECT_EQ(defaults->object(prefs::nearbyTextContextEnabled), QVariant(false));
    EXPECT_EQ(restores, 1); // the on-screen text switch never restores
    window->click();
    EXPECT_EQ(restores, 2);
}

TEST_F(WritingPane, NeverReadFieldStoresTheNormalizedListAsTypedAndTheNextLoadJoinsIt) {
    {
        // The inner scope destroys this pane before the next one opens, so the second shows what
        // was stored and not what the first still held.
        const auto pane = showPane();
        auto* field = child<QLineEdit>(*pane, "neverReadApps");
        field->setFocus();
        // Commas and semicolons both separate, and spaces around a part are dropped. Duplicates
        // are found regardless of case and the first spelling stays: three typed parts become
        // Com.Example.App and third.
        const QString typed = QStringLiteral("Com.Example.App, com.example.app;  third");
        type(field, typed);
        // The field keeps the raw text, spaces and duplicate included. Normalizing it in place
        // would change the text under the user's cursor.
        EXPECT_EQ(field->text(), typed);
        EXPECT_EQ(defaults->object(prefs::contextNeverReadApps).toStringList(),
                  (QStringList{"Com.Example.App", "third"}));
    }
    const auto pane = showPane();
    EXPECT_EQ(child<QLineEdit>(*pane, "neverReadApps")->text(), "Com.Example.App, third");
}

TEST_F(WritingPane, AddSheetChecksWhatIsTyped) {
    // One mapping exists from the start, so the notice about an existing mapping can appear.
    storeTones(R"({"com.apple.mail": "formal"})");
    const auto pane = showPane();
    // What is typed, the message and notice it should bring, and whether Add can be pressed.
    struct Case {
        const char* typed;
        const char* message; // nullptr: none
        const char* notice;
        bool canAdd;
    };
    // One message covers all the malformed identifiers below.
    const char* reverseDNS = "Use an app identifier such as org.gnome.TextEditor or gimp: "
                             "letters, digits, \"-\" and \"_\", with dots between the parts.";
    // Empty input blocks Add without a message, as nothing wrong was typed yet. Outer spaces and
    // case do not matter, so " COM.APPLE.MAIL " matches the stored com.apple.mail. A part may
    // start with a digit, as 9app does, but not with "_", and an empty part, an inner space or an
    // accented letter is refused.
    const Case cases[] = {
        {"", nullptr, nullptr, false},
        {"  Com.Tinyspeck.SlackMacGap  ", nullptr, nullptr, true},
        {"com.x-y_z.9app", nullptr, nullptr, true},
        {" COM.APPLE.MAIL ", nullptr, "Existing mapping will be updated.", true},
        {"gimp", nullptr, nullptr, true}, // a Linux app's desktop-file id
        {"com.", reverseDNS, nullptr, false},
        {"com..mail", reverseDNS, nullptr, false},
        {".com.mail", reverseDNS, nullptr, false},
        {"com.mail.", reverseDNS, nullptr, false},
        {"com.apple mail", reverseDNS, nullptr, false},
        {"com._x.mail", reverseDNS, nullptr, false},
        {"com.caf\u00e9.mail", reverseDNS, nullptr, false},
    };
    for (const Case& c : cases) {
        startAdding(*pane, QString::fromUtf8(c.typed));
        EXPECT_EQ(shows(*pane, "validationMessage"), c.message != nullptr) << c.typed;
        EXPECT_EQ(shows(*pane, "existingMappingNotice"), c.notice != nullptr) << c.typed;
        if (c.message) {
            EXPECT_EQ(child<QLabel>(*pane, "validationMessage")->text(), c.message);
        }
        if (c.notice) {
            EXPECT_EQ(child<QLabel>(*pane, "existingMappingNotice")->text(), c.notice);
        }
        EXPECT_EQ(child<QPushButton>(*pane, "addMapping")->isEnabled(), c.canAdd) << c.typed;
        // Cancelling empties the field, so the next case does not continue the text of this one.
        child<QPushButton>(*pane, "cancel-add-app")->click();
        EXPECT_FALSE(sheet(*pane)->isVisible());
        EXPECT_EQ(child<QLineEdit>(*pane, "newBundleId")->text(), "");
    }
    // Every case was cancelled, even those that could be added, so the store holds just the
    // mapping from the start.
    EXPECT_EQ(storedTones(), QJsonObject({{"com.apple.mail", "formal"}}));
}

TEST_F(WritingPane, AddingStoresTheNormalizedIdentifierAndAnExistingOneChangesItsTone) {
    // The fake lookup is filled under the lower-case identifier, the form in which the pane stores
    // and looks it up.
    names->names.insert(QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"));
    const auto pane = showPane();

    startAdding(*pane, QStringLiteral("  COM.Tinyspeck.SlackMacGap "));
    chooseIn(child<QComboBox>(*pane, "newTone"), "Casual");
    child<QPushButton>(*pane, "addMapping")->click();
    EXPECT_FALSE(sheet(*pane)->isVisible());
    // The typed text was trimmed and lower-cased: "  COM.Tinyspeck.SlackMacGap " became
    // com.tinyspeck.slackmacgap.
    EXPECT_EQ(storedTones(), QJsonObject({{"com.tinyspeck.slackmacgap", "casual"}}));
    EXPECT_FALSE(shows(*pane, "emptyMappings"));

    // The sheet opens fresh; an app that is not installed shows its identifier's last part.
    startAdding(*pane, QStringLiteral("com.apple.mail"));
    EXPECT_EQ(child<QComboBox>(*pane, "newTone")->currentText(), "Neutral");
    child<QPushButton>(*pane, "addMapping")->click();
    // The rows are ordered by identifier, not by when they were added: com.apple.mail came second
    // but stands before com.tinyspeck.slackmacgap.
    EXPECT_EQ(rows(*pane), (QList<QStringList>{{"mail", "com.apple.mail", "Neutral"},
                                               {"Slack", "com.tinyspeck.slackmacgap", "Casual"}}));

    // The capitals normalize to the stored com.apple.mail, so this changes that row's tone from
    // Neutral to Formal and there are still two rows.
    startAdding(*pane, QStringLiteral("com.apple.MAIL"));
    chooseIn(child<QComboBox>(*pane, "newTone"), "Formal");
    child<QPushButton>(*pane, "addMapping")->click();
    EXPECT_EQ(rows(*pane), (QList<QStringList>{{"mail", "com.apple.mail", "Formal"},
                                               {"Slack", "com.tinyspeck.slackmacgap", "Casual"}}));
    EXPECT_EQ(storedTones(),
              QJsonObject({{"com.apple.mail", "formal"}, {"com.tinyspeck.slackmacgap", "casual"}}));
}

TEST_F(WritingPane, StoredTonesAreCleanedAtLoadAndACleanStoreIsLeftAlone) {
    // Of four entries one survives. The first two normalize to the same com.example.app, the third
    // has a space inside, and "loud" is not a tone.
    storeTones(R"({"com.example.app": "casual", "Com.Example.App ": "formal",)"
               R"( "com.example app": "neutral", "com.other.app": "loud"})");
    {
        const auto pane = showPane();
        const auto shown = rows(*pane);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0][1], "com.example.app");
        const QJsonObject stored = storedTones();
        EXPECT_EQ(stored.keys(), QStringList{"com.example.app"});
        // The test leaves open which of the two duplicates wins. It only demands that the stored
        // tone is the one on screen, so "Casual" in the row must go with "casual" in the store.
        EXPECT_EQ(stored.value("com.example.app").toString(),
                  rawValue(*parseWritingTone(shown[0][2].toLower())));
    }
    // The keys are out of order on purpose. Writing them back through a QJsonObject, which sorts
    // its keys, would change the text, so comparing the strings below reveals a needless save.
    const QString clean = QStringLiteral(R"({"com.b.c": "casual", "com.a.b": "formal"})");
    defaults->set(prefs::customAppTones, clean);
    const auto pane = showPane();
    EXPECT_EQ(rows(*pane),
              (QList<QStringList>{{"b", "com.a.b", "Formal"}, {"c", "com.b.c", "Casual"}}));
    EXPECT_EQ(defaults->string(prefs::customAppTones), clean);

    // Valid JSON, but an array and not an object. The pane shows no mappings and leaves the text
    // as it is instead of replacing it with an empty list.
    defaults->set(prefs::customAppTones, QStringLiteral("[\"not an object\"]"));
    const auto unreadable = showPane();
    EXPECT_TRUE(shows(*unreadable, "emptyMappings"));
    EXPECT_EQ(defaults->string(prefs::customAppTones), "[\"not an object\"]");
}

TEST_F(WritingPane, RowTonesAndRemovalSaveAtOnce) {
    storeTones(R"({"com.a.b": "formal", "com.c.d": "casual"})");
    const auto pane = showPane();
    // Rows follow the identifier, so index 1 is com.c.d.
    QWidget* second = pane->findChildren<QWidget*>(QStringLiteral("mappingRow")).at(1);
    chooseIn(child<QComboBox>(*second, "tone"), "Professional");
    EXPECT_EQ(storedTones(), QJsonObject({{"com.a.b", "formal"}, {"com.c.d", "professional"}}));
    // Changing a tone must keep the row's widget. Rebuilding the list would destroy the combo box
    // while it is still reporting the change.
    EXPECT_EQ(pane->findChildren<QWidget*>(QStringLiteral("mappingRow")).at(1), second);

    child<QToolButton>(*second, "removeMapping")->click();
    // No event loop has run since the click, so the removed row has to be out of the pane's
    // children already; otherwise rows() would still find it. The pointer `second` is not used
    // after this.
    EXPECT_EQ(rows(*pane), (QList<QStringList>{{"b", "com.a.b", "Formal"}}));
    EXPECT_EQ(storedTones(), QJsonObject({{"com.a.b", "formal"}}));
    QWidget* only = pane->findChild<QWidget*>(QStringLiteral("mappingRow"));
    EXPECT_EQ(child<QToolButton>(*only, "removeMapping")->toolTip(), "Remove mapping");
    child<QToolButton>(*only, "removeMapping")->click();
    EXPECT_TRUE(rows(*pane).isEmpty());
    EXPECT_TRUE(shows(*pane, "emptyMappings"));
    // Removing the last mapping stores an empty object, not an empty string.
    EXPECT_EQ(defaults->string(prefs::customAppTones), "{}");
}

TEST_F(WritingPane, ReturnAddsOnlyWhenAddIsEnabledAndEscapeCancels) {
    const auto pane = showPane();
    // Fetched before the sheet is opened for the first time and used to the end: the sheet and its
    // field are kept between openings.
    auto* field = child<QLineEdit>(*pane, "newBundleId");
    // The trailing dot makes the identifier invalid, so Add is disabled and Return must neither
    // add it nor close the sheet.
    startAdding(*pane, QStringLiteral("mail."));
    press(field, Qt::Key_Return);
    EXPECT_TRUE(sheet(*pane)->isVisible());
    EXPECT_TRUE(rows(*pane).isEmpty());

    // Typing goes on after "mail.", which gives the valid "mail.app". No tone was chosen, so it is
    // stored as neutral.
    type(field, QStringLiteral("app"));
    press(field, Qt::Key_Return);
    EXPECT_FALSE(sheet(*pane)->isVisible());
    EXPECT_EQ(storedTones(), QJsonObject({{"mail.app", "neutral"}}));

    startAdding(*pane, QStringLiteral("com.x.y"));
    press(field, Qt::Key_Escape);
    EXPECT_FALSE(sheet(*pane)->isVisible());
    EXPECT_FALSE(pane->isShowingAddSheet());
    EXPECT_EQ(storedTones(), QJsonObject({{"mail.app", "neutral"}}));
    // Opens the sheet once more to show that the cancelled com.x.y is not left in the field.
    child<QPushButton>(*pane, "add-app")->click();
    EXPECT_EQ(field->text(), "");
}

TEST_F(WritingPane, ALaterRevisionReloadsOnlyThePerAppTones) {
    const auto pane = showPane();
    // Changes the store behind the open pane's back. Nothing is reloaded until the revision goes
    // up below.
    defaults->set(prefs::refinementEnabled, false);
    storeTones(R"({"com.a.b": "formal"})");
    appState().setSettingsRevision(appState().settingsRevision() + 1);
    // The store says false by now, but the switch still shows what was loaded at the start, so the
    // reload touched the tones and nothing else.
    EXPECT_TRUE(child<QCheckBox>(*pane, "refinementEnabled")->isChecked());
    EXPECT_EQ(rows(*pane), (QList<QStringList>{{"b", "com.a.b", "Formal"}}));

    // The reset has to reach the open pane by itself; the test does not raise the revision this
    // time.
    EXPECT_EQ(appState().resetAllSettings(), std::nullopt);
    EXPECT_TRUE(rows(*pane).isEmpty());
    EXPECT_TRUE(shows(*pane, "emptyMappings"));
}

TEST_F(WritingPane, AppNamesComeFromTheDesktopEntries) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The home folder does not exist, and the data folder is the temporary one, so entries
    // installed on the machine cannot influence the names.
    test::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", root.filePath("home").toUtf8());
    test::ScopedEnvironmentVariable dataDirs("XDG_DATA_DIRS", root.path().toUtf8());
    ASSERT_TRUE(QDir(root.path()).mkpath("applications"));
    QFile entry(root.filePath("applications/google-chrome.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The name contains markup on purpose. It must appear literally, which is why the labels are
    // checked for plain text below; QLabel's default format would detect the tags and render them.
    entry.write("[Desktop Entry]\nType=Application\nName=<b>Google Chrome</b>\n");
    // Closing writes the buffered text to disk before the pane looks for it.
    entry.close();
    storeTones(R"({"com.google.chrome": "professional", "com.apple.mail": "casual"})");

    const auto pane = showPane(/*liveNames=*/true);
    // The order shows again that identifiers decide: com.apple.mail comes before
    // com.google.chrome, although the name that begins with "<" would sort before "mail".
    EXPECT_EQ(rows(*pane),
              (QList<QStringList>{{"mail", "com.apple.mail", "Casual"},
                                  {"<b>Google Chrome</b>", "com.google.chrome", "Professional"}}));
    for (const QLabel* name : pane->findChildren<QLabel*>(QStringLiteral("appDisplayName")))
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

// The app picker over real desktop entries in temporary XDG folders.
class WritingPaneAppPicker : public WritingPane {
protected:
    // The variables are set before the entries are written, and both before a test opens a pane,
    // so the reading finds just these four. The fourth asks not to be displayed.
    WritingPaneAppPicker()
        : dataHome("XDG_DATA_HOME", root.filePath("home").toUtf8()),
          dataDirs("XDG_DATA_DIRS", root.filePath("system").toUtf8()) {
        entry("org.gnome.TextEditor", "Text Editor");
        entry("google-chrome", "Google Chrome");
        entry("gimp", "GNU Image Manipulation Program");
        entry("org.example.Hidden", "Hidden", "NoDisplay=true\n");
    }

    // Writes one desktop file named after the id; `more` is appended as further lines of the same
    // section. It is a void function because an ASSERT returns from where it stands, which a
    // constructor does not allow.
    void entry(const QString& id, const QByteArray& name, const QByteArray& more = {}) {
        const QString folder = root.filePath("system/applications");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + u'/' + id + ".desktop");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=" + name + "\nIcon=" + id.toUtf8() +
                   "\n" + more);
    }

    // The picker that opened once the entries were read.
    static AppPickerDialog* picker(const QWidget& over) {
        // The entries are read in the background, so the dialog is not there when the click
        // returns. This polls until a visible one appears and gives nullptr if none does, which
        // callers check before using it.
        AppPickerDialog* found = nullptr;
        // Earlier pickers close and go later: only a visible one counts.
        const bool opened = test::waitUntil([&] {
            for (AppPickerDialog* dialog :
                 over.findChildren<AppPickerDialog*>(QStringLiteral("app-picker")))
                if (dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        });
        EXPECT_TRUE(opened);
        return opened ? found : nullptr;
    }

    // The names in list order after the current filter, not all the apps that were read.
    static QStringList shownNames(const AppPickerDialog& dialog) {
        QStringList listed;
        for (const auto& app : dialog.shownApplications())
            listed.append(app.name);
        return listed;
    }

    // Declared before the two variables because members are initialized in this order and both
    // take their paths from it.
    QTemporaryDir root;
    test::ScopedEnvironmentVariable dataHome;
    test::ScopedEnvironmentVariable dataDirs;
};

TEST_F(WritingPaneAppPicker, ChoosingAnAppAddsItsIdentifierToTheNeverReadList) {
    const auto pane = showPane();
    auto* field = child<QLineEdit>(*pane, "neverReadApps");
    field->setFocus();
    // An identifier is already in the list, so the test can see that a chosen app is added behind
    // it and does not replace it.
    type(field, "org.example.other");
    child<QPushButton>(*pane, "choose-never-read-app")->click();
    AppPickerDialog* dialog = picker(*pane);
    ASSERT_NE(dialog, nullptr);
    // Visible apps by name; the entry kept out of the menu is not offered.
    EXPECT_EQ(shownNames(*dialog),
              (QStringList{"GNU Image Manipulation Program", "Google Chrome", "Text Editor"}));
    // One app is left and is selected without a click: the identifier label below is filled
    // already and Choose works.
    child<QLineEdit>(*dialog, "app-picker-filter")->setText("chrome");
    ASSERT_EQ(shownNames(*dialog), QStringList{"Google Chrome"});
    // The identifier the workspace gives Chrome, not its file's name.
    EXPECT_EQ(child<QLabel>(*dialog, "app-picker-identifier")->text(),
              "Identifier: com.google.chrome");
    child<QPushButton>(*dialog, "app-picker-choose")->click();
    EXPECT_EQ(field->text(), "org.example.other, com.google.chrome");
    // The choice is stored at once, as typing in the field would do.
    EXPECT_EQ(defaults->object(prefs::contextNeverReadApps).toStringList(),
              (QStringList{"org.example.other", "com.google.chrome"}));

    // The same app again changes nothing; Cancel leaves the list as it is.
    child<QPushButton>(*pane, "choose-never-read-app")->click();
    dialog = picker(*pane);
    ASSERT_NE(dialog, nullptr);
    // Sets the filter directly instead of through its field; the result is again Chrome alone.
    dialog->setFilter("chrome");
    child<QPushButton>(*dialog, "app-picker-choose")->click();
    EXPECT_EQ(field->text(), "org.example.other, com.google.chrome");
    child<QPushButton>(*pane, "choose-never-read-app")->click();
    dialog = picker(*pane);
    ASSERT_NE(dialog, nullptr);
    child<QPushButton>(*dialog, "app-picker-cancel")->click();
    EXPECT_EQ(field->text(), "org.example.other, com.google.chrome");
}

TEST_F(WritingPaneAppPicker, ChoosingAnAppInTheAddSheetFillsItsIdentifierAndAddsItsTone) {
    const auto pane = showPane();
    child<QPushButton>(*pane, "add-app")->click();
    ASSERT_TRUE(sheet(*pane)->isVisible());
    // Looked up inside the sheet, and the picker is then searched for below the sheet as well,
    // because it opens over the sheet and not over the pane.
    child<QPushButton>(*sheet(*pane), "choose-tone-app")->click();
    AppPickerDialog* dialog = picker(*sheet(*pane));
    ASSERT_NE(dialog, nullptr);
    dialog->select(0); // GIMP, whose desktop-file id has no dot
    child<QPushButton>(*dialog, "app-picker-choose")->click();
    EXPECT_EQ(child<QLineEdit>(*pane, "newBundleId")->text(), "gimp");
    chooseIn(child<QComboBox>(*pane, "newTone"), "Casual");
    // Text put in by the picker has to pass the same check as typed text, or Add would stay
    // disabled.
    ASSERT_TRUE(child<QPushButton>(*pane, "addMapping")->isEnabled());
    child<QPushButton>(*pane, "addMapping")->click();
    EXPECT_EQ(storedTones(), QJsonObject({{"gimp", "casual"}}));
}

// Fixes the order that is otherwise a race: the read starts, the pane is destroyed, and only then
// may the read finish. Its answer must not reach the destroyed pane or open a dialog.
TEST_F(WritingPaneAppPicker, APaneClosedWhileTheAppsAreReadOpensNoPicker) {
    // Atomic because the test and the reading thread both use them.
    std::atomic<bool> release = false;
    std::atomic<bool> read = false;
    WritingSettingsView::Environment environment;
    environment.applicationNames = names;
    environment.restoreAccessibilityBoosts = [] {};
    // Holds the reading thread until the test lets go. It refers to the flags on the test's stack,
    // so the test must not end before the read does; waiting for the pool ensures that.
    environment.installedApplications = [&] {
        while (!release)
            std::this_thread::yield();
        read = true;
        return platform::installedApplications();
    };
    auto pane = std::make_unique<WritingSettingsView>(appState(), environment);
    pane->show();
    child<QPushButton>(*pane, "choose-never-read-app")->click();
    // Must come before the release, or the read could finish while the pane still exists.
    pane.reset();
    release = true;
    // The read ends on the pool, then its answer comes back to the main loop, to no pane.
    QThreadPool::globalInstance()->waitForDone();
    // Proves that the read did run, so a missing picker is not simply due to a read that never
    // happened.
    ASSERT_TRUE(read);
    // Two rounds, so that an event posted while the first one handles the answer is also delivered
    // before the check.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // With the pane gone a picker could only be a window of its own, so the top-level windows are
    // searched. The cast gives nullptr for windows of other kinds.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<AppPickerDialog*>(window), nullptr);
}

TEST_F(WritingPaneAppPicker, WithoutInstalledAppsThePickerSaysToTypeTheIdentifier) {
    // These two take the place of the fixture's folders for this test. The folder "none" is not
    // created, so the four entries written by the constructor are out of reach.
    test::ScopedEnvironmentVariable emptyHome("XDG_DATA_HOME", root.filePath("none").toUtf8());
    test::ScopedEnvironmentVariable emptyDirs("XDG_DATA_DIRS", root.filePath("none").toUtf8());
    const auto pane = showPane();
    child<QPushButton>(*pane, "choose-never-read-app")->click();
    // The picker opens even with nothing to offer, so the user gets the explanation instead of a
    // button that seems to do nothing.
    AppPickerDialog* dialog = picker(*pane);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(shownNames(*dialog).isEmpty());
    EXPECT_TRUE(child<QLabel>(*dialog, "app-picker-empty")->isVisible());
    // With no app to select there is nothing to hand back, so Choose stays disabled.
    EXPECT_FALSE(child<QPushButton>(*dialog, "app-picker-choose")->isEnabled());
}

} // namespace
} // namespace voxlet
