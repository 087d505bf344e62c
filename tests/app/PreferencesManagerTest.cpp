/*
 * Checks how the preferences turn stored values into settings and back: defaults, build-dependent
 * processing mode, languages, shortcut triggers with their older forms, tones per application,
 * silence duration and the full reset. Most tests put raw text into a recording in-memory store,
 * read it through the manager, and then look at the store again to see what was or wasn't written.
 * Several tests walk through tables of cases on one shared store, so a case must set or clear each
 * key it depends on. The last test starts this same program twice as a child process, once to
 * write and once to read, to show that values persist.
 */
#include "app/PreferencesManager.h"
#include "support/InMemoryUserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace voxlet;

namespace {

// The combination of flags that permits local processing. The gating test flips them one at a
// time, and each flip alone falls back to subscription.
const BuildEnvironment localBuild{false, false, true};

// In-memory defaults that also record the order of removals.
class RecordingDefaults final : public platform::UserDefaults {
public:
    QVariant object(const QString& key) const override { return m_inner.object(key); }
    void set(const QString& key, const QVariant& value) override { m_inner.set(key, value); }
    // Notes the key before passing the call on, whether or not a value was stored, so the list
    // shows the calls made and their order.
    void remove(const QString& key) override {
        removed.append(key);
        m_inner.remove(key);
    }
    // Keeps the batches apart, so a test can check how many registrations there were and what each
    // one held.
    void registerDefaults(const QVariantMap& defaults) override {
        registrations.append(defaults);
        m_inner.registerDefaults(defaults);
    }
    QStringList storedKeys() const override { return m_inner.storedKeys(); }

    // Grows with each removal, including those a test makes itself, so clear it before the call to
    // be observed.
    QStringList removed;
    QList<QVariantMap> registrations;

private:
    // Holds the actual values; the wrapper adds nothing but the two records.
    test::InMemoryUserDefaults m_inner;
};

struct PreferencesFixture : ::testing::Test {
    // Declared before the manager, which is built from it and registers its defaults during
    // construction. The registrations are therefore already recorded when a test body starts.
    std::shared_ptr<RecordingDefaults> defaults = std::make_shared<RecordingDefaults>();
    PreferencesManager preferences{defaults, localBuild};

    // No value means the key is removed, so that the registered default or an older key can take
    // effect.
    void set(const QString& key, const std::optional<QString>& value) {
        if (value)
            defaults->set(key, *value);
        else
            defaults->remove(key);
    }
};

// Takes the modifiers as a plain number whose bits add up. From the names expected below, 1 is
// Ctrl, 4 is Shift and 8 is Super, so 12 is Shift+Super and 9 is Ctrl+Super.
ShortcutTrigger chordTrigger(quint16 code, int modifiers) {
    return ShortcutTrigger::chord(KeyChord{code, KeyChord::Modifiers(modifiers)});
}

} // namespace

TEST_F(PreferencesFixture, FreshStoreReadsTheRegisteredDefaults) {
    EXPECT_TRUE(defaults->storedKeys().isEmpty()); // registered, never stored
    // The defaults arrive in two batches, 26 keys and then one more, and registeredDefaults gives
    // the 27 together.
    ASSERT_EQ(defaults->registrations.size(), 2);
    EXPECT_EQ(defaults->registrations[0].size(), 26);
    EXPECT_EQ(defaults->registrations[1].keys(), QStringList{prefs::nearbyTextContextEnabled});
    EXPECT_EQ(PreferencesManager::registeredDefaults().size(), 27);

    // With nothing stored, these typed readings come from the registered texts or from a fallback.
    EXPECT_EQ(preferences.processingMode(), ProcessingMode::subscription);
    EXPECT_EQ(preferences.inputLanguage(), InputLanguage::auto_);
    EXPECT_EQ(preferences.outputLanguage(), OutputLanguage::auto_);
    EXPECT_EQ(preferences.trigger(ShortcutAction::pushToTalk), ShortcutTrigger::defaultTrigger());
    EXPECT_EQ(preferences.trigger(ShortcutAction::toggle), ShortcutTrigger::defaultTrigger());
    EXPECT_TRUE(preferences.appTones().isEmpty());
    EXPECT_TRUE(preferences.dictionaryEntries().isEmpty());
    EXPECT_DOUBLE_EQ(defaults->doubleValue(prefs::silenceThreshold), 0.0106);
    EXPECT_EQ(defaults->integer(prefs::silenceDurationMs), 1500);
    EXPECT_EQ(defaults->integer(prefs::idleUnloadMinutes), 10);
    EXPECT_DOUBLE_EQ(defaults->doubleValue(prefs::lowVoiceConfidenceThreshold), 0.35);
    // Read straight from the store, since registered defaults must be visible there too and not
    // just through the manager.
    EXPECT_EQ(defaults->string(prefs::selectedInputDeviceUid), QStringLiteral("system_default"));
    EXPECT_EQ(defaults->string(prefs::defaultTone), QStringLiteral("neutral"));
    EXPECT_TRUE(defaults->boolValue(prefs::nearbyTextContextEnabled));
    EXPECT_FALSE(defaults->boolValue(prefs::voiceFilterEnabled));
}

// "local" counts only when the build allows it, and the text must match exactly: "Local" falls
// back to subscription, as does a missing value.
TEST(PreferencesManager, ProcessingModeIsGatedByTheBuild) {
    const struct {
        BuildEnvironment environment;
        std::optional<QString> stored;
        ProcessingMode expected;
    } cases[] = {
        {localBuild, QStringLiteral("local"), ProcessingMode::local},
        {localBuild, QStringLiteral("subscription"), ProcessingMode::subscription},
        {localBuild, QStringLiteral("Local"), ProcessingMode::subscription},
        {localBuild, std::nullopt, ProcessingMode::subscription},
        {{false, true, true}, QStringLiteral("local"), ProcessingMode::subscription},
        {{true, false, true}, QStringLiteral("local"), ProcessingMode::subscription},
        {{false, false, false}, QStringLiteral("local"), ProcessingMode::subscription},
    };
    for (const auto& c : cases) {
        // A new store for each case, so a mode stored by one can't leak into the case without a
        // value.
        auto defaults = std::make_shared<test::InMemoryUserDefaults>();
        if (c.stored)
            defaults->set(prefs::processingMode, *c.stored);
        EXPECT_EQ(PreferencesManager(defaults, c.environment).processingMode(), c.expected);
    }
}

// The lookup takes codes, not names: "fr" is French, while "french" and the unknown "xx" fall back
// to automatic.
TEST_F(PreferencesFixture, LanguagesAreLookedUpByCode) {
    const std::tuple<const char*, InputLanguage> cases[] = {
        {"fr", InputLanguage::french},    {"french", InputLanguage::auto_},
        {"no", InputLanguage::norwegian}, {"tl", InputLanguage::filipino},
        {"xx", InputLanguage::auto_},
    };
    for (const auto& [code, language] : cases) {
        set(prefs::inputLanguage, QString::fromLatin1(code));
        set(prefs::outputLanguage, QString::fromLatin1(code));
        EXPECT_EQ(preferences.inputLanguage(), language) << code;
        // The expected output language is made from the number of the input language, so the test
        // also relies on the two enumerations numbering these languages alike.
        EXPECT_EQ(preferences.outputLanguage(), OutputLanguage(int(language))) << code;
    }
}

// Each trigger is resolved from its own key first. If that is missing or unreadable, the older
// recording mode decides, and without that the default key applies.
TEST_F(PreferencesFixture, TriggersResolveStoredAndLegacyForms) {
    const auto rightOption = ShortcutTrigger::key(ModifierKey::rightOption);
    // The chord that the toggle action falls back to: code 49 is shown as Space, and 12 is Shift
    // plus Super.
    const auto shiftCmdSpace = chordTrigger(49, 12);
    const struct {
        // The raw stored texts; an empty optional stands for a key that isn't stored.
        std::optional<QString> pushToTalk, toggle, recordingMode;
        ShortcutTrigger expectedPush, expectedToggle;
        // True as soon as one of the two triggers is a chord, even if the other is a single key.
        bool usesKeyCombination;
        // Names the push-to-talk trigger, or the toggle when push-to-talk is off, or "your
        // shortcut" when both are off.
        const char* description;
        const char* idleHint;
    } cases[] = {
        {{},
         {},
         {},
         rightOption,
         rightOption,
         false,
         "Right Alt",
         "Hold Right Alt to dictate, or double-press it for hands-free"},
        {{},
         {},
         QStringLiteral("toggle"),
         ShortcutTrigger::off(),
         shiftCmdSpace,
         true,
         "Shift+Super+Space",
         "Press Shift+Super+Space to start"},
        {{},
         {},
         QStringLiteral("pushToTalk"),
         rightOption,
         rightOption,
         false,
         "Right Alt",
         "Hold Right Alt to dictate, or double-press it for hands-free"},
        {QStringLiteral("nonsense"), QStringLiteral("chord:0:0"), QStringLiteral("toggle"),
         ShortcutTrigger::off(), shiftCmdSpace, true, "Shift+Super+Space",
         "Press Shift+Super+Space to start"},
        {QStringLiteral("combination"), QStringLiteral("combination"), QStringLiteral("toggle"),
         rightOption, shiftCmdSpace, true, "Right Alt",
         "Hold Right Alt to dictate, or press Shift+Super+Space for hands-free"},
        {QStringLiteral("off"),
         QStringLiteral("off"),
         {},
         ShortcutTrigger::off(),
         ShortcutTrigger::off(),
         false,
         "your shortcut",
         "Use Start Recording to dictate"},
        {QStringLiteral("off"),
         QStringLiteral("fn"),
         {},
         ShortcutTrigger::off(),
         ShortcutTrigger::key(ModifierKey::fn),
         false,
         "Fn",
         "Double-press Fn to start"},
        {QStringLiteral("leftCommand"),
         QStringLiteral("off"),
         {},
         ShortcutTrigger::key(ModifierKey::leftCommand),
         ShortcutTrigger::off(),
         false,
         "Left Super",
         "Hold Left Super to dictate"},
        {QStringLiteral("chord:40:9"),
         QStringLiteral("rightShift"),
         {},
         chordTrigger(40, 9),
         ShortcutTrigger::key(ModifierKey::rightShift),
         true,
         "Ctrl+Super+K",
         "Hold Ctrl+Super+K to dictate, or double-press Right Shift for hands-free"},
    };
    // Two cases show the precedence. "nonsense" and "chord:0:0" can't be used, so the old mode
    // "toggle" applies: push-to-talk off and the toggle on the chord. "combination" can be used
    // and beats that same mode, giving Right Alt for push-to-talk and the chord for the toggle. In
    // "chord:40:9" the numbers are the key code and the modifiers.
    for (const auto& c : cases) {
        set(prefs::pushToTalkTrigger, c.pushToTalk);
        set(prefs::toggleTrigger, c.toggle);
        set(prefs::recordingMode, c.recordingMode);
        const auto push = preferences.trigger(ShortcutAction::pushToTalk);
        const auto toggle = preferences.trigger(ShortcutAction::toggle);
        // A failure names its case by the three stored texts, with "-" for a missing one.
        const std::string label = c.pushToTalk.value_or("-").toStdString() + "/" +
                                  c.toggle.value_or("-").toStdString() + "/" +
                                  c.recordingMode.value_or("-").toStdString();
        EXPECT_EQ(push, c.expectedPush) << label;
        EXPECT_EQ(toggle, c.expectedToggle) << label;
        EXPECT_EQ(preferences.usesKeyCombination(), c.usesKeyCombination) << label;
        EXPECT_EQ(preferences.shortcutDescription(), QString::fromUtf8(c.description)) << label;
        // The hint is built from the display names of the resolved triggers. The last argument
        // selects the wording: a single key is double-pressed, a chord is pressed once.
        const QString hint = PreferencesManager::idleHint(
            PreferencesManager::triggerDisplayName(push, ShortcutAction::pushToTalk),
            PreferencesManager::triggerDisplayName(toggle, ShortcutAction::toggle), toggle.isKey());
        EXPECT_EQ(hint, QString::fromUtf8(c.idleHint)) << label;
        // The older key is only read, never rewritten.
        EXPECT_EQ(defaults->string(prefs::recordingMode), c.recordingMode) << label;
    }
}

TEST_F(PreferencesFixture, TheDefaultKeyStandsInForRightOptionOnlyWhereThatWasADefault) {
    // Set once for the whole table. It changes what the fallbacks resolve to, and it isn't saved
    // as a trigger.
    preferences.setDefaultKey(ModifierKey::rightControl);
    const auto rightControl = ShortcutTrigger::key(ModifierKey::rightControl);
    const auto rightOption = ShortcutTrigger::key(ModifierKey::rightOption);
    const struct {
        std::optional<QString> pushToTalk, toggle, recordingMode;
        // "combination" for push-to-talk also means the default key, so it becomes Right Ctrl
        // here. The toggle's chord is not a single default key and stays as it is.
        ShortcutTrigger expectedPush, expectedToggle;
    } cases[] = {
        {{}, {}, {}, rightControl, rightControl},
        {QStringLiteral("nonsense"), {}, QStringLiteral("pushToTalk"), rightControl, rightControl},
        {QStringLiteral("combination"),
         QStringLiteral("combination"),
         {},
         rightControl,
         chordTrigger(49, 12)},
        {{}, {}, QStringLiteral("toggle"), ShortcutTrigger::off(), chordTrigger(49, 12)},
        // Chosen by the user: kept.
        {QStringLiteral("rightOption"),
         QStringLiteral("rightOption"),
         {},
         rightOption,
         rightOption},
    };
    for (const auto& c : cases) {
        set(prefs::pushToTalkTrigger, c.pushToTalk);
        set(prefs::toggleTrigger, c.toggle);
        set(prefs::recordingMode, c.recordingMode);
        const std::string label = c.pushToTalk.value_or("-").toStdString() + "/" +
                                  c.toggle.value_or("-").toStdString() + "/" +
                                  c.recordingMode.value_or("-").toStdString();
        EXPECT_EQ(preferences.trigger(ShortcutAction::pushToTalk), c.expectedPush) << label;
        EXPECT_EQ(preferences.trigger(ShortcutAction::toggle), c.expectedToggle) << label;
        // The substitution happens while reading: the stored text is the same as before, or still
        // missing.
        EXPECT_EQ(defaults->string(prefs::pushToTalkTrigger), c.pushToTalk) << label;
    }
}

TEST(PreferencesManager, TriggerDisplayNames) {
    using P = PreferencesManager;
    // Display names follow the PC keyboard: Option is shown as Alt, Command as Super and Control
    // as Ctrl.
    const std::pair<ModifierKey, const char*> keys[] = {
        {ModifierKey::rightOption, "Right Alt"},
        {ModifierKey::leftOption, "Left Alt"},
        {ModifierKey::rightCommand, "Right Super"},
        {ModifierKey::rightControl, "Right Ctrl"},
        {ModifierKey::leftControl, "Left Ctrl"},
        {ModifierKey::leftCommand, "Left Super"},
        {ModifierKey::rightShift, "Right Shift"},
        {ModifierKey::leftShift, "Left Shift"},
        {ModifierKey::fn, "Fn"},
    };
    for (const auto& [key, name] : keys)
        EXPECT_EQ(P::triggerDisplayName(ShortcutTrigger::key(key), ShortcutAction::toggle),
                  QString::fromUtf8(name));
    // Code 122 is shown as F1, and the modifier 4 as Shift.
    EXPECT_EQ(P::triggerDisplayName(chordTrigger(122, 4), ShortcutAction::pushToTalk),
              QStringLiteral("Shift+F1"));
    // A trigger that is off has no name at all, which lets idleHint tell it apart from one it can
    // mention.
    EXPECT_EQ(P::triggerDisplayName(ShortcutTrigger::off(), ShortcutAction::pushToTalk),
              std::nullopt);
    // "combination" has no fixed meaning of its own: the action decides whether it reads as the
    // default key or as the default chord.
    EXPECT_EQ(P::triggerDisplayName(ShortcutTrigger::combination(), ShortcutAction::pushToTalk),
              QStringLiteral("Right Alt"));
    EXPECT_EQ(P::triggerDisplayName(ShortcutTrigger::combination(), ShortcutAction::toggle),
              QStringLiteral("Shift+Super+Space"));
}

TEST(PreferencesManager, IdleHintTexts) {
    const QString p = QStringLiteral("Right Alt"), t = QStringLiteral("Ctrl+K");
    const struct {
        // A missing name means that the action is off.
        std::optional<QString> push, toggle;
        // Matters only when the toggle has a name; the case without names ignores it.
        bool toggleIsKey;
        QString expected;
    } cases[] = {
        {{}, {}, true, QStringLiteral("Use Start Recording to dictate")},
        {{}, t, true, QStringLiteral("Double-press Ctrl+K to start")},
        {{}, t, false, QStringLiteral("Press Ctrl+K to start")},
        {p, {}, false, QStringLiteral("Hold Right Alt to dictate")},
        {p, p, true,
         QStringLiteral("Hold Right Alt to dictate, or double-press it for hands-free")},
        {p, p, false,
         QStringLiteral("Hold Right Alt to dictate, or press Right Alt for hands-free")},
        {p, t, true,
         QStringLiteral("Hold Right Alt to dictate, or double-press Ctrl+K for hands-free")},
        {p, t, false, QStringLiteral("Hold Right Alt to dictate, or press Ctrl+K for hands-free")},
    };
    // When both names are equal and the toggle is a key, the hint says "it" rather than repeating
    // the name. With the same names but a chord, the name is written out again.
    for (const auto& c : cases)
        EXPECT_EQ(PreferencesManager::idleHint(c.push, c.toggle, c.toggleIsKey), c.expected);
}

TEST_F(PreferencesFixture, PerAppTones) {
    const struct {
        std::optional<QString> stored;
        // A value that isn't text makes the whole map unreadable, so the valid "formal" beside the
        // number 1 is lost as well. An unknown tone such as "loud" costs just its own entry.
        QMap<QString, WritingTone> tones;
    } reads[] = {
        {{}, {}},
        {QStringLiteral("not json"), {}},
        {QStringLiteral("[\"formal\"]"), {}},
        {QStringLiteral(R"({"com.apple.mail":"formal","a":1})"), {}}, // one non-text value
        {QStringLiteral(R"({"com.apple.mail":"formal","b":"loud"})"),
         {{QStringLiteral("com.apple.mail"), WritingTone::formal}}},
    };
    for (const auto& c : reads) {
        set(prefs::customAppTones, c.stored);
        EXPECT_EQ(preferences.appTones(), c.tones) << c.stored.value_or("-").toStdString();
    }
    // The last case of the table is still stored, and the checks and writes below start from it:
    // one known tone and one unknown one.
    EXPECT_EQ(preferences.appTone(QStringLiteral("com.apple.mail")), WritingTone::formal);
    EXPECT_EQ(preferences.appTone(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(preferences.appTone(QStringLiteral("missing")), std::nullopt);

    // Parses the stored text directly, because appTones would hide the unknown tone that must
    // survive.
    const auto storedObject = [this] {
        return QJsonDocument::fromJson(defaults->string(prefs::customAppTones)->toUtf8()).object();
    };
    // Removing an identifier without a tone stores the map unchanged (the unknown tone stays).
    preferences.setAppTone(std::nullopt, QStringLiteral("missing"));
    EXPECT_EQ(storedObject(), (QJsonObject{{"com.apple.mail", "formal"}, {"b", "loud"}}));
    // Both changes edit the stored map in place. The new tone is added, the mail entry goes, and
    // the unreadable "loud" is carried along untouched.
    preferences.setAppTone(WritingTone::casual, QStringLiteral("org.slack"));
    preferences.setAppTone(std::nullopt, QStringLiteral("com.apple.mail"));
    EXPECT_EQ(storedObject(), (QJsonObject{{"b", "loud"}, {"org.slack", "casual"}}));

    // Unlike setAppTone, this replaces the whole map, so the unknown tone disappears too.
    preferences.resetAppTones({{QStringLiteral("x"), WritingTone::friendly},
                               {QStringLiteral("y"), WritingTone::professional}});
    EXPECT_EQ(storedObject(), (QJsonObject{{"x", "friendly"}, {"y", "professional"}}));
    preferences.resetAppTones({});
    // No tones are stored as an empty object, not as a removed key.
    EXPECT_EQ(defaults->string(prefs::customAppTones), QStringLiteral("{}"));

    preferences.setDefaultTone(WritingTone::formal);
    EXPECT_EQ(defaults->string(prefs::defaultTone), QStringLiteral("formal"));
}

// Fractions of a millisecond are cut towards zero: 1.0019 s is 1001.9 ms and gives 1001, while
// -0.0015 s is -1.5 ms and gives -1, not -2.
TEST_F(PreferencesFixture, SilenceDurationStoresTruncatedMilliseconds) {
    const std::pair<double, qint64> cases[] = {
        {1.25, 1250},
        {0.5, 500},
        {5.0, 5000},
        {1.0019, 1001},
        // Seconds read back from stored milliseconds give those milliseconds again.
        {1001 / 1000.0, 1001},
        {2047 / 1000.0, 2047},
        {4999 / 1000.0, 4999},
        {-0.0015, -1}};
    // Plain truncation wouldn't pass the three quotients: 1001 / 1000.0 has no exact binary form,
    // and multiplied by 1000 it can land just below 1001. Reading a duration and saving it again
    // would then lose a millisecond.
    for (const auto& [seconds, ms] : cases) {
        preferences.setSilenceDuration(seconds);
        EXPECT_EQ(defaults->object(prefs::silenceDurationMs), QVariant(ms)) << seconds;
    }
    // A value with no integer form leaves the stored one alone.
    preferences.setSilenceDuration(std::numeric_limits<double>::quiet_NaN());
    preferences.setSilenceDuration(std::numeric_limits<double>::infinity());
    // Still the -1 from the last case. Converting NaN or infinity to an integer is undefined in
    // C++, so such values must be turned away before the conversion.
    EXPECT_EQ(defaults->integer(prefs::silenceDurationMs), -1);
}

TEST_F(PreferencesFixture, ResetAllRemovesExactlyTheListedKeysInOrder) {
    // Spelled out as text instead of through the constants, so that renaming a key in the program
    // makes this test fail. The order is part of the check.
    const QStringList expected{"voxlet_api_key",
                               "voxlet_refinement_enabled",
                               "voxlet_recording_mode",
                               "voxlet_push_to_talk_trigger",
                               "voxlet_toggle_trigger",
                               "voxlet_streaming_mode_enabled",
                               "voxlet_silence_detection_enabled",
                               "voxlet_silence_threshold",
                               "voxlet_silence_duration_ms",
                               "voxlet_minimum_recording_duration_ms",
                               "voxlet_voice_filter_enabled_v2",
                               "voxlet_voice_filter_enabled",
                               "voxlet_voice_filter_aggressiveness",
                               "voxlet_low_voice_confidence_threshold",
                               "voxlet_show_low_voice_confidence_warnings",
                               "voxlet_command_mode_enabled",
                               "voxlet_default_tone",
                               "voxlet_input_language",
                               "voxlet_output_language",
                               "voxlet_processing_mode",
                               "voxlet_selected_local_whisper_model",
                               "voxlet_selected_local_llm_model",
                               "voxlet_local_refinement_enabled",
                               "voxlet_idle_unload_enabled",
                               "voxlet_idle_unload_minutes",
                               "voxlet_selected_input_device_uid",
                               "voxlet_audio_compression_enabled",
                               "voxlet_launch_at_login",
                               "voxlet_setup_completed",
                               "voxlet_custom_app_tones",
                               "voxlet_personal_dictionary",
                               "voxlet_cached_usage_data",
                               "voxlet_debug_mode",
                               "voxlet_window_context_enabled",
                               "voxlet_terminal_context_enabled",
                               "voxlet_context_never_read_apps",
                               "voxlet_nearby_text_context_enabled"};
    // Guards the list itself: dropping or adding a key has to be done knowingly, here as well as
    // in the manager.
    ASSERT_EQ(expected.size(), 37);
    EXPECT_EQ(PreferencesManager::resetKeys(), expected);

    // Gives each listed key a stored value, so that the check of the remaining keys proves real
    // removals.
    for (const QString& key : expected)
        defaults->set(key, QStringLiteral("x"));
    // Keys that a reset must leave alone, one of them unknown to the preferences.
    const QStringList survivors{"voxlet_cloud_consent_version", "voxlet_permission_memory",
                                "voxlet_api_host_choice", "unrelated"};
    for (const QString& key : survivors)
        defaults->set(key, 7);
    // Forgets earlier removals, so the record below holds nothing but those of resetAll.
    defaults->removed.clear();

    preferences.resetAll();
    // Comparing complete lists also rules out extra or repeated removals.
    EXPECT_EQ(defaults->removed, expected);
    QStringList left = defaults->storedKeys();
    // Both lists are sorted, because the order of the stored keys isn't part of what is tested.
    left.sort();
    QStringList sortedSurvivors = survivors;
    sortedSurvivors.sort();
    EXPECT_EQ(left, sortedSurvivors);
    // With the stored values gone the registered defaults show through again, so a reset needn't
    // write them.
    EXPECT_EQ(defaults->integer(prefs::silenceDurationMs), 1500);
    EXPECT_EQ(defaults->string(prefs::processingMode), QStringLiteral("subscription"));
    EXPECT_EQ(preferences.trigger(ShortcutAction::toggle), ShortcutTrigger::defaultTrigger());
}

// Values written through the live store in one process are read by another.
TEST(PreferencesPersistence, ValuesSurviveARestart) {
    // Selects the part this process plays. The parent normally has no role and starts the
    // children; a child finds "write" or "read" here.
    const QString role = qEnvironmentVariable("VOXLET_PREFS_ROLE");
    if (role == QLatin1String("write")) {
        // Built without arguments, so it uses the real store of the process. The parent has
        // pointed the home directory elsewhere before this runs.
        PreferencesManager preferences; // the live standard store
        preferences.setSilenceDuration(2.5);
        preferences.setAppTone(WritingTone::formal, QStringLiteral("com.apple.mail"));
        preferences.setDictionaryEntries({{QStringLiteral("Anna"), QStringLiteral("name"),
                                           DictionaryEntry::fromReferenceSeconds(12.5)}});
        // Written as raw text through the store, so the reading process also has to parse the
        // chord.
        preferences.defaults().set(prefs::toggleTrigger, QStringLiteral("chord:40:9"));
        // A child must stop here: going on would make it start children of its own, and those
        // would do the same.
        return;
    }
    if (role == QLatin1String("read")) {
        PreferencesManager preferences;
        // 2.5 seconds were written, so 2500 ms must come back.
        EXPECT_EQ(preferences.defaults().integer(prefs::silenceDurationMs), 2500);
        EXPECT_EQ(preferences.appTone(QStringLiteral("com.apple.mail")), WritingTone::formal);
        EXPECT_EQ(preferences.dictionaryEntries(),
                  (QList<DictionaryEntry>{{QStringLiteral("Anna"), QStringLiteral("name"),
                                           DictionaryEntry::fromReferenceSeconds(12.5)}}));
        // "chord:40:9" read in a new process gives the same trigger as one built from the code 40
        // and the modifiers 9.
        EXPECT_EQ(preferences.trigger(ShortcutAction::toggle),
                  ShortcutTrigger::chord(KeyChord{40, KeyChord::Modifiers(9)}));
        // Registered defaults were never written.
        EXPECT_FALSE(preferences.defaults().hasStoredValue(prefs::refinementEnabled));
        return;
    }

    // Deleted with its contents when the test ends, so it has to outlive both children.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Runs this same program with a role. The caller's environment is copied and then changed, so
    // the child still finds its libraries and other settings.
    const auto runChild = [&home](const QString& childRole) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VOXLET_PREFS_ROLE"), childRole);
        // Both variables lead to the temporary directory, whether the configuration path is taken
        // from the first or derived from the home directory. The user's own settings stay out of
        // the test.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        environment.insert(QStringLiteral("HOME"), home.path());
        child.setProcessEnvironment(environment);
        // Error output is merged with normal output, so the failure message below shows all that
        // the child printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter limits the child to this one test; without it the child would run the whole
        // suite.
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=PreferencesPersistence.ValuesSurviveARestart")});
        EXPECT_TRUE(child.waitForFinished(20000));
        // A failed expectation in the child makes its exit code nonzero, which is how the failure
        // reaches the parent.
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    };
    // The order matters, and runChild waits for the writer to end. The reader can therefore get
    // its values only from what was saved on disk.
    runChild(QStringLiteral("write"));
    runChild(QStringLiteral("read"));
}
