/*
 * Checks that an AudioSettingsView and the stored preferences agree in both directions: a load
 * shows and cleans what is stored, and a moved control stores its value. Where a test needs a
 * stored value, it writes it through the fixture's defaults before it builds a pane, then finds
 * controls by object name and compares labels, sliders and storage. Panes built within one test
 * share that storage, so a second pane shows what the first one wrote. The label formats are
 * tested at the end without a pane.
 */
#include "settings/AudioSettingsView.h"

#include "app/PreferencesManager.h"
#include "support/AppStateFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace voxlet {
namespace {

// The keys whose stored state the tests inspect or wipe. A key left out would escape the check for
// unexpected writes and could carry over from one load case to the next.
const QStringList audioKeys{prefs::inputLanguage,
                            prefs::silenceDetectionEnabled,
                            prefs::silenceThreshold,
                            prefs::silenceDurationMs,
                            prefs::voiceFilterEnabled,
                            prefs::voiceFilterAggressiveness,
                            prefs::showLowVoiceConfidenceWarnings,
                            prefs::lowVoiceConfidenceThreshold};

class AudioPane : public test::AppStateFixture {
protected:
    // A pane on screen, loaded from what is stored now.
    std::unique_ptr<AudioSettingsView> showPane() {
        auto pane = std::make_unique<AudioSettingsView>(appState());
        pane->show();
        return pane;
    }
    // A value label is named after its slider plus "Value", so "silenceThreshold" finds the label
    // "silenceThresholdValue" and one name serves for both.
    static QString label(const QWidget& pane, const char* name) {
        return find<QLabel>(&pane, QString::fromLatin1(name) + "Value")->text();
    }
    static QWidget* widget(const QWidget& pane, const char* name) {
        return find<QWidget>(&pane, QString::fromLatin1(name));
    }
    // The buttons come in child order, which the tests rely on: index 0, 1 and 2 store the
    // strengths 1, 2 and 3. Hidden buttons are found too, since the search ignores visibility.
    static QList<QAbstractButton*> segments(const QWidget& pane) {
        return widget(pane, "voiceFilterAggressiveness")->findChildren<QAbstractButton*>();
    }
    // An invalid QVariant stands for a key with no stored value, so a registered default cannot
    // pass for something the pane wrote.
    QVariant stored(const QString& key) const {
        return defaults->hasStoredValue(key) ? defaults->object(key) : QVariant();
    }
};

TEST_F(AudioPane, ShowsTheRegisteredDefaultsAndStoresOnlyTheFieldsTheLoadChanged) {
    const auto pane = showPane();
    EXPECT_EQ(pane->inputLanguage(), InputLanguage::auto_);
    EXPECT_TRUE(find<QCheckBox>(pane.get(), "silenceDetectionEnabled")->isChecked());
    EXPECT_EQ(label(*pane, "silenceThreshold"), "0.011");
    EXPECT_EQ(label(*pane, "silenceDuration"), "1.5s");
    EXPECT_FALSE(find<QCheckBox>(pane.get(), "voiceFilterEnabled")->isChecked());
    // isVisibleTo asks whether the widget would show if the pane did, so the answer depends on
    // hiding inside the pane and not on the window.
    EXPECT_FALSE(widget(*pane, "voiceFilterAggressiveness")->isVisibleTo(pane.get()));
    EXPECT_TRUE(find<QCheckBox>(pane.get(), "showLowVoiceConfidenceWarnings")->isChecked());
    EXPECT_EQ(label(*pane, "lowVoiceConfidenceThreshold"), "35%");
    EXPECT_EQ(find<QSlider>(pane.get(), "lowVoiceConfidenceThreshold")->value(), 7);

    // Fields whose loaded value differs from the placeholder are written back; the others
    // (language, filter, strength, warning toggle and level) write nothing.
    QStringList written;
    for (const QString& key : audioKeys)
        if (defaults->hasStoredValue(key))
            written.append(key);
    // Sorting frees the comparison from the order of audioKeys, where the threshold comes before
    // the duration.
    written.sort();
    EXPECT_EQ(written, (QStringList{prefs::silenceDetectionEnabled, prefs::silenceDurationMs,
                                    prefs::silenceThreshold}));
    EXPECT_EQ(stored(prefs::silenceThreshold).toDouble(), 0.0106);
    EXPECT_EQ(stored(prefs::silenceDurationMs), QVariant(qint64(1500)));
}

// Each case stores one raw value, opens a pane, and compares what is shown with what is left in
// storage. An out-of-range threshold is pulled to the nearest limit, 0.5 to 0.1 and -2.0 to 0.001,
// while 346.0 is taken as a 16-bit level and divided by 32767, giving about 0.0106. Label and
// storage can differ: 1001 ms reads 1.0s but stays 1001, and a warning level of 1.5 reads 150% but
// is stored as 1.0.
TEST_F(AudioPane, LoadCleansStoredValuesAndWritesTheCleanedFormBack) {
    const struct {
        const char* name;
        QString key;
        QVariant value;
        const char* labelOf; // the value label to read, or nullptr
        QString label;
        QVariant written;
        // A slider may not reach the value it stands for: 7000 ms leaves it at 10, which is 5 s in
        // half-second steps, and a warning level of 1.5 leaves it at 18, which is 0.9. The default
        // -1 skips the check.
        int sliderPosition = -1; // of the labelled slider, where it matters
    } cases[] = {
        {"16-bit level", prefs::silenceThreshold, 346.0, "silenceThreshold", "0.011",
         346.0 / 32767.0},
        {"threshold above range", prefs::silenceThreshold, 0.5, "silenceThreshold", "0.100", 0.1,
         100},
        {"threshold zero", prefs::silenceThreshold, 0.0, "silenceThreshold", "0.001", 0.001, 1},
        {"threshold negative", prefs::silenceThreshold, -2.0, "silenceThreshold", "0.001", 0.001},
        {"long pause", prefs::silenceDurationMs, qint64(7000), "silenceDuration", "7.0s",
         qint64(7000), 10},
        {"odd milliseconds", prefs::silenceDurationMs, qint64(1001), "silenceDuration", "1.0s",
         qint64(1001)},
        {"strength zero", prefs::voiceFilterAggressiveness, qint64(0), nullptr, {}, qint64(0)},
        {"strength seven", prefs::voiceFilterAggressiveness, qint64(7), nullptr, {}, qint64(3)},
        {"warning level", prefs::lowVoiceConfidenceThreshold, 0.125, "lowVoiceConfidenceThreshold",
         "13%", 0.125},
        {"warning above one", prefs::lowVoiceConfidenceThreshold, 1.5,
         "lowVoiceConfidenceThreshold", "150%", 1.0, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The load in the previous turn may have written cleaned values, so the keys go back to
        // unstored before the next case is set.
        for (const QString& key : audioKeys)
            defaults->remove(key);
        defaults->set(c.key, c.value);
        const auto pane = showPane();
        if (c.labelOf) {
            EXPECT_EQ(label(*pane, c.labelOf), c.label);
            if (c.sliderPosition >= 0) {
                EXPECT_EQ(find<QSlider>(pane.get(), c.labelOf)->value(), c.sliderPosition);
            }
        }
        EXPECT_EQ(stored(c.key), c.written);
    }

    // The strength picker: a stored 0 selects no segment, a 7 selects "High".
    defaults->set(prefs::voiceFilterEnabled, true);
    for (const auto& [strength, selected] :
         {std::pair<qint64, QString>{0, {}}, {7, QStringLiteral("High")}}) {
        defaults->set(prefs::voiceFilterAggressiveness, strength);
        const auto pane = showPane();
        QStringList checked;
        for (QAbstractButton* segment : segments(*pane))
            if (segment->isChecked())
                checked.append(segment->text());
        // QStringList(selected) with an empty string would be a list of one empty text, so the
        // case without a selection compares with an empty list.
        EXPECT_EQ(checked, selected.isEmpty() ? QStringList() : QStringList(selected));
    }
}

TEST_F(AudioPane, TheStrengthsAreRadioButtonsToScreenReaders) {
    defaults->set(prefs::voiceFilterEnabled, true);
    defaults->set(prefs::voiceFilterAggressiveness, 2);
    const auto pane = showPane();
    // Stops here if the picker has no buttons, since the loop below would then pass without
    // checking anything.
    ASSERT_EQ(segments(*pane).size(), 3);
    for (QAbstractButton* segment : segments(*pane)) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(segment);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::RadioButton) << segment->text().toStdString();
        EXPECT_EQ(iface->text(QAccessible::Name), segment->text());
        EXPECT_EQ(bool(iface->state().checked), segment->text() == "Medium");
    }
}

TEST_F(AudioPane, ControlsWriteTheirValuesAndShowTheirRowsOnlyWhileOn) {
    const auto pane = showPane();
    auto* pause = find<QSlider>(pane.get(), "silenceDuration");
    pause->setValue(5);
    EXPECT_EQ(label(*pane, "silenceDuration"), "2.5s");
    EXPECT_EQ(stored(prefs::silenceDurationMs), QVariant(qint64(2500)));
    find<QSlider>(pane.get(), "silenceThreshold")->setValue(37);
    // Doubles are compared exactly, so the pane must store the double nearest to 0.037, as 37 /
    // 1000.0 yields; adding up steps of 0.001 could miss it.
    EXPECT_EQ(stored(prefs::silenceThreshold).toDouble(), 0.037);
    find<QSlider>(pane.get(), "lowVoiceConfidenceThreshold")->setValue(18);
    EXPECT_EQ(stored(prefs::lowVoiceConfidenceThreshold).toDouble(), 0.9);
    EXPECT_EQ(label(*pane, "lowVoiceConfidenceThreshold"), "90%");

    QComboBox* languages = find<QComboBox>(pane.get(), "languagePicker");
    const int german = languages->findText("German (Deutsch)");
    ASSERT_GE(german, 0);
    languages->setCurrentIndex(german);
    // setCurrentIndex does not emit activated, which QComboBox keeps for a choice made by the
    // user, so the test emits it to stand in for that choice.
    emit languages->activated(german);
    EXPECT_EQ(stored(prefs::inputLanguage), QVariant(QStringLiteral("de")));

    auto* filter = find<QCheckBox>(pane.get(), "voiceFilterEnabled");
    filter->click();
    EXPECT_EQ(stored(prefs::voiceFilterEnabled), QVariant(true));
    EXPECT_TRUE(widget(*pane, "voiceFilterRows")->isVisibleTo(pane.get()));
    segments(*pane).at(0)->click();
    EXPECT_EQ(stored(prefs::voiceFilterAggressiveness), QVariant(qint64(1)));
    segments(*pane).at(1)->click();
    EXPECT_EQ(stored(prefs::voiceFilterAggressiveness), QVariant(qint64(2)));
    segments(*pane).at(2)->click();
    segments(*pane).at(2)->click(); // the selected segment stays selected
    EXPECT_EQ(stored(prefs::voiceFilterAggressiveness), QVariant(qint64(3)));
    EXPECT_TRUE(segments(*pane).at(2)->isChecked());
    EXPECT_FALSE(segments(*pane).at(1)->isChecked());
    filter->click();
    EXPECT_FALSE(widget(*pane, "voiceFilterRows")->isVisibleTo(pane.get()));

    // Switching a toggle off hides its rows and keeps their stored values.
    find<QCheckBox>(pane.get(), "silenceDetectionEnabled")->click();
    EXPECT_EQ(stored(prefs::silenceDetectionEnabled), QVariant(false));
    EXPECT_FALSE(widget(*pane, "silenceRows")->isVisibleTo(pane.get()));
    EXPECT_TRUE(widget(*pane, "lowVoiceConfidenceThresholdRow")->isVisibleTo(pane.get()));
    find<QCheckBox>(pane.get(), "showLowVoiceConfidenceWarnings")->click();
    EXPECT_FALSE(widget(*pane, "lowVoiceConfidenceThresholdRow")->isVisibleTo(pane.get()));
    EXPECT_EQ(stored(prefs::silenceDurationMs), QVariant(qint64(2500)));
    EXPECT_EQ(stored(prefs::voiceFilterAggressiveness), QVariant(qint64(3)));

    // A fresh pane shows what was stored, and the rows come back with their values.
    const auto again = showPane();
    EXPECT_FALSE(widget(*again, "silenceRows")->isVisibleTo(again.get()));
    find<QCheckBox>(again.get(), "silenceDetectionEnabled")->click();
    EXPECT_TRUE(widget(*again, "silenceRows")->isVisibleTo(again.get()));
    EXPECT_EQ(label(*again, "silenceDuration"), "2.5s");
    EXPECT_EQ(label(*again, "silenceThreshold"), "0.037");
    EXPECT_EQ(again->inputLanguage(), *parseInputLanguage("german"));
}

// The pane is open before the reset and is not rebuilt, so the expected values can only come from
// its own reload. The seeded values differ from their defaults, such as 4000 ms against 1500, so a
// field that failed to reload would show.
TEST_F(AudioPane, ReloadsTheRegisteredDefaultsAfterResetAllSettings) {
    defaults->set(prefs::silenceDetectionEnabled, false);
    defaults->set(prefs::voiceFilterEnabled, true);
    defaults->set(prefs::lowVoiceConfidenceThreshold, 0.6);
    defaults->set(prefs::silenceDurationMs, qint64(4000));
    const auto pane = showPane();
    ASSERT_EQ(label(*pane, "lowVoiceConfidenceThreshold"), "60%");
    appState().resetAllSettings();
    EXPECT_TRUE(find<QCheckBox>(pane.get(), "silenceDetectionEnabled")->isChecked());
    EXPECT_TRUE(widget(*pane, "silenceRows")->isVisibleTo(pane.get()));
    EXPECT_EQ(label(*pane, "silenceDuration"), "1.5s");
    EXPECT_FALSE(widget(*pane, "voiceFilterRows")->isVisibleTo(pane.get()));
    EXPECT_EQ(label(*pane, "lowVoiceConfidenceThreshold"), "35%");
    EXPECT_EQ(stored(prefs::silenceDurationMs), QVariant(qint64(1500)));
}

TEST(AudioPaneLabels, FormatTheirValues) {
    EXPECT_EQ(AudioSettingsView::thresholdText(0.0106), "0.011");
    EXPECT_EQ(AudioSettingsView::durationText(0.5), "0.5s");
    // Halves round up, so 0.125 gives 12.5 and then 13%, and 0.005 gives 1%. Values over one are
    // not cut off, and a tiny negative one must read 0% and not -0%.
    const std::pair<double, const char*> percents[] = {
        {0.35, "35%"}, {0.125, "13%"}, {0.005, "1%"}, {1.5, "150%"}, {0.1, "10%"}, {-0.001, "0%"}};
    for (const auto& [fraction, text] : percents)
        EXPECT_EQ(AudioSettingsView::percentText(fraction), text) << fraction;
}

} // namespace
} // namespace voxlet
