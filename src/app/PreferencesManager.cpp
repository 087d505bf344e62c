/*
 * Turns the text and numbers of one shared settings store into typed values and back, with a
 * fallback where stored text is missing or cannot be used. The constructor registers the defaults
 * first, so later reads of unset keys can rely on them. The shortcut in effect for an action is
 * decided in trigger(), and per-app tones are read through storedAppTones(). Tones and dictionary
 * entries are each kept as one JSON text, so changing a single tone means reading, editing and
 * rewriting the whole text.
 */
#include "app/PreferencesManager.h"

#include "app/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace voxlet {

namespace {

// Registered in two calls, as earlier versions did: these 26, then the nearby-text switch.
QVariantMap firstDefaults() {
    // The trigger and recording mode keys have no default here. With one, trigger() would find
    // text for an action that was never set and would not reach its later rules.
    return {
        {prefs::refinementEnabled, true},
        {prefs::streamingModeEnabled, true},
        {prefs::silenceDetectionEnabled, true},
        {prefs::silenceThreshold, 0.0106},
        {prefs::silenceDurationMs, qint64(1500)},
        {prefs::minimumRecordingDurationMs, qint64(1000)},
        {prefs::voiceFilterEnabled, false},
        {prefs::voiceFilterAggressiveness, qint64(2)},
        {prefs::lowVoiceConfidenceThreshold, 0.35},
        {prefs::showLowVoiceConfidenceWarnings, true},
        {prefs::commandModeEnabled, true},
        {prefs::defaultTone, QStringLiteral("neutral")},
        {prefs::inputLanguage, QStringLiteral("auto")},
        {prefs::outputLanguage, QStringLiteral("auto")},
        {prefs::processingMode, QStringLiteral("subscription")},
        {prefs::localRefinementEnabled, true},
        {prefs::idleUnloadEnabled, false},
        {prefs::idleUnloadMinutes, qint64(10)},
        {prefs::selectedInputDeviceUid, QStringLiteral("system_default")},
        {prefs::audioCompressionEnabled, true},
        {prefs::launchAtLogin, false},
        {prefs::setupCompleted, false},
        {prefs::customAppTones, QStringLiteral("{}")},
        {prefs::personalDictionary, QStringLiteral("[]")},
        {prefs::windowContextEnabled, true},
        {prefs::terminalContextEnabled, true},
    };
}

QVariantMap secondDefaults() {
    return {{prefs::nearbyTextContextEnabled, true}};
}

const QString& triggerKey(ShortcutAction action) {
    return action == ShortcutAction::pushToTalk ? prefs::pushToTalkTrigger : prefs::toggleTrigger;
}

// What "combination" stands for, per action.
ShortcutTrigger combinationDefault(ShortcutAction action) {
    return action == ShortcutAction::pushToTalk
               ? ShortcutTrigger::key(ModifierKey::rightOption)
               : ShortcutTrigger::chord(KeyChord::shiftCommandSpace());
}

} // namespace

PreferencesManager::PreferencesManager(std::shared_ptr<platform::UserDefaults> defaults,
                                       BuildEnvironment buildEnvironment)
    : m_defaults(std::move(defaults)), m_buildEnvironment(buildEnvironment) {
    // The parameter has been moved from by now, so the store must be reached through the member.
    // The pointer must not be null, as it is dereferenced here without a test.
    m_defaults->registerDefaults(firstDefaults());
    m_defaults->registerDefaults(secondDefaults());
}

QVariantMap PreferencesManager::registeredDefaults() {
    QVariantMap all = firstDefaults();
    // The two maps share no key, so the merge overwrites nothing.
    all.insert(secondDefaults());
    return all;
}

const QStringList& PreferencesManager::resetKeys() {
    // A setting whose key is not listed here keeps its value through resetAll. The dictionary
    // backup key is not in the list, so text set aside there survives a reset.
    static const QStringList keys{
        QStringLiteral("voxlet_api_key"),
        prefs::refinementEnabled,
        prefs::recordingMode,
        prefs::pushToTalkTrigger,
        prefs::toggleTrigger,
        prefs::streamingModeEnabled,
        prefs::silenceDetectionEnabled,
        prefs::silenceThreshold,
        prefs::silenceDurationMs,
        prefs::minimumRecordingDurationMs,
        prefs::voiceFilterEnabled,
        QStringLiteral("voxlet_voice_filter_enabled"),
        prefs::voiceFilterAggressiveness,
        prefs::lowVoiceConfidenceThreshold,
        prefs::showLowVoiceConfidenceWarnings,
        prefs::commandModeEnabled,
        prefs::defaultTone,
        prefs::inputLanguage,
        prefs::outputLanguage,
        prefs::processingMode,
        prefs::selectedLocalWhisperModel,
        prefs::selectedLocalLlmModel,
        prefs::localRefinementEnabled,
        prefs::idleUnloadEnabled,
        prefs::idleUnloadMinutes,
        prefs::selectedInputDeviceUid,
        prefs::audioCompressionEnabled,
        prefs::launchAtLogin,
        prefs::setupCompleted,
        prefs::customAppTones,
        prefs::personalDictionary,
        QStringLiteral("voxlet_cached_usage_data"),
        QStringLiteral("voxlet_debug_mode"),
        prefs::windowContextEnabled,
        prefs::terminalContextEnabled,
        // The second list.
        QStringLiteral("voxlet_context_never_read_apps"),
        prefs::nearbyTextContextEnabled,
    };
    return keys;
}

ProcessingMode PreferencesManager::processingMode() const {
    const auto stored = m_defaults->string(prefs::processingMode);
    // An unset optional compares unequal to "local", so missing text and unknown text both give
    // subscription.
    const ProcessingMode mode =
        stored == QStringLiteral("local") ? ProcessingMode::local : ProcessingMode::subscription;
    // Only the returned value changes when the build does not offer the mode; the stored text
    // stays as it is.
    return availableModes(m_buildEnvironment).contains(mode) ? mode : ProcessingMode::subscription;
}

InputLanguage PreferencesManager::inputLanguage() const {
    return inputLanguageForCode(
        m_defaults->string(prefs::inputLanguage).value_or(QStringLiteral("auto")));
}

OutputLanguage PreferencesManager::outputLanguage() const {
    return outputLanguageForCode(
        m_defaults->string(prefs::outputLanguage).value_or(QStringLiteral("auto")));
}

ShortcutTrigger PreferencesManager::trigger(ShortcutAction action) const {
    // Text that does not parse falls through to the rules below, as if no trigger had been stored.
    if (const auto stored = m_defaults->string(triggerKey(action))) {
        if (const auto parsed = ShortcutTrigger::parse(*stored)) {
            if (parsed->kind() != ShortcutTrigger::Kind::combination)
                return *parsed;
            // Push-to-talk takes the current default key here, not the fixed one in
            // combinationDefault, so a key passed to setDefaultKey takes effect for a stored
            // "combination" as well.
            return action == ShortcutAction::pushToTalk ? ShortcutTrigger::key(defaultKey())
                                                        : combinationDefault(action);
        }
    }
    // Earlier versions kept one recording mode for both actions.
    if (m_defaults->string(prefs::recordingMode) == QStringLiteral("toggle")) {
        // The old toggle mode had no hold action, so push-to-talk is off and toggle gets the
        // chord.
        return action == ShortcutAction::pushToTalk
                   ? ShortcutTrigger::off()
                   : ShortcutTrigger::chord(KeyChord::shiftCommandSpace());
    }
    // Reached with any other recording mode or with none. Both actions then share one key, the
    // case that idleHint words as holding it or double-pressing it.
    return ShortcutTrigger::key(defaultKey());
}

bool PreferencesManager::usesKeyCombination() const {
    // Tests the resolved triggers, not the stored text, so a toggle stored as "combination" counts
    // as a chord.
    return trigger(ShortcutAction::pushToTalk).isChord() ||
           trigger(ShortcutAction::toggle).isChord();
}

std::optional<QString> PreferencesManager::triggerDisplayName(const ShortcutTrigger& trigger,
                                                              ShortcutAction action) {
    // Results of trigger() are already resolved and skip this branch; it serves a trigger passed
    // in unresolved. Being static, the method has no access to the default key, so for
    // push-to-talk it names the fixed key.
    if (trigger.kind() == ShortcutTrigger::Kind::combination)
        return displayName(combinationDefault(action));
    return displayName(trigger);
}

QString PreferencesManager::shortcutDescription() const {
    if (auto name =
            triggerDisplayName(trigger(ShortcutAction::pushToTalk), ShortcutAction::pushToTalk))
        return *name;
    if (auto name = triggerDisplayName(trigger(ShortcutAction::toggle), ShortcutAction::toggle))
        return *name;
    return QStringLiteral("your shortcut");
}

// A missing name stands for an action without a shortcut. With "Right Alt" for both and a modifier
// toggle the line is "Hold Right Alt to dictate, or double-press it for hands-free"; with
// "Ctrl+Shift+Space" as a chord for toggle it ends in "or press Ctrl+Shift+Space for hands-free".
QString PreferencesManager::idleHint(const std::optional<QString>& pushToTalkName,
                                     const std::optional<QString>& toggleName,
                                     bool toggleIsModifierKey) {
    if (!pushToTalkName) {
        if (!toggleName)
            return QStringLiteral("Use Start Recording to dictate");
        return (toggleIsModifierKey ? QStringLiteral("Double-press") : QStringLiteral("Press")) +
               QLatin1Char(' ') + *toggleName + QStringLiteral(" to start");
    }
    const QString hold = QStringLiteral("Hold ") + *pushToTalkName + QStringLiteral(" to dictate");
    if (!toggleName)
        return hold;
    if (*pushToTalkName == *toggleName && toggleIsModifierKey)
        return hold + QStringLiteral(", or double-press it for hands-free");
    return hold + QStringLiteral(", or ") +
           (toggleIsModifierKey ? QStringLiteral("double-press") : QStringLiteral("press")) +
           QLatin1Char(' ') + *toggleName + QStringLiteral(" for hands-free");
}

QVariantMap PreferencesManager::storedAppTones() const {
    const auto stored = m_defaults->string(prefs::customAppTones);
    if (!stored)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    QVariantMap tones;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value that is not a string makes the whole map read as empty, not just its own key:
        // {"a":"neutral","b":1} gives no tones.
        if (!it.value().isString())
            return {};
        tones.insert(it.key(), it.value().toString());
    }
    return tones;
}

std::optional<WritingTone> PreferencesManager::appTone(const QString& bundleIdentifier) const {
    const QVariantMap tones = storedAppTones();
    const auto it = tones.constFind(bundleIdentifier);
    if (it == tones.constEnd())
        return std::nullopt;
    return parseWritingTone(it->toString());
}

QMap<QString, WritingTone> PreferencesManager::appTones() const {
    QMap<QString, WritingTone> tones;
    const QVariantMap stored = storedAppTones();
    // Text that is no known tone is left out of the result but stays in the store.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        if (const auto tone = parseWritingTone(it->toString()))
            tones.insert(it.key(), *tone);
    return tones;
}

void PreferencesManager::setAppTone(std::optional<WritingTone> tone,
                                    const QString& bundleIdentifier) {
    // Edits the stored strings and not the parsed tones, so entries for other apps go back
    // unchanged even when their text is no known tone.
    QVariantMap tones = storedAppTones();
    if (tone)
        tones.insert(bundleIdentifier, rawValue(*tone));
    else
        tones.remove(bundleIdentifier);
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(tones)).toJson(QJsonDocument::Compact);
    m_defaults->set(prefs::customAppTones, QString::fromUtf8(json));
}

void PreferencesManager::resetAppTones(const QMap<QString, WritingTone>& tones) {
    // Clearing first removes apps that are not in the new map, since setAppTone only adds to what
    // is stored. Each call rewrites the whole text, so three tones take four writes.
    m_defaults->set(prefs::customAppTones, QStringLiteral("{}"));
    for (auto it = tones.constBegin(); it != tones.constEnd(); ++it)
        setAppTone(it.value(), it.key());
}

void PreferencesManager::setDefaultTone(WritingTone tone) {
    m_defaults->set(prefs::defaultTone, rawValue(tone));
}

void PreferencesManager::setSilenceDuration(double seconds) {
    // Seconds read back from whole milliseconds (1.001) multiply to just under them
    // (1000.9999999999999); such a product is that whole number, not one less.
    const double product = seconds * 1000.0;
    const double nearest = std::round(product);
    // Only a product within a millionth of a millisecond of a whole number is rounded; others lose
    // their fraction, so 1.2345 s is stored as 1234. NaN and infinity fail the comparison, pass
    // through trunc unchanged and are stopped by the test below.
    const double milliseconds = std::abs(product - nearest) < 1e-6 ? nearest : std::trunc(product);
    // A value that is no finite 64-bit integer has no stored form; keep the current one.
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) >= 9.2e18)
        return;
    m_defaults->set(prefs::silenceDurationMs, qint64(milliseconds));
}

QList<DictionaryEntry> PreferencesManager::dictionaryEntries() const {
    const QString stored =
        m_defaults->string(prefs::personalDictionary).value_or(QStringLiteral("[]"));
    // The error is dropped without a log line, but decodeList still logs a count of skipped
    // elements. Empty text needs no test of its own here, as it ends as a parse error with no
    // entries.
    return DictionaryEntry::decodeList(stored.toUtf8()).entries;
}

void PreferencesManager::setDictionaryEntries(const QList<DictionaryEntry>& entries) {
    // Encoding comes before any write, so a list with an invalid date leaves both the dictionary
    // and its backup untouched.
    const auto json = DictionaryEntry::encodeList(entries);
    if (!json)
        return;
    const QString text = QString::fromUtf8(*json);
    // Words that could not be read are not given up with the rest of the text: the text that
    // is about to be replaced is kept aside first.
    const auto stored = m_defaults->string(prefs::personalDictionary);
    // The cheap tests come first, so the old text is decoded only when it is really being
    // replaced. A stored [{"word":"Anna","added_at":0},5] has one skipped element and is copied.
    // The text written afterwards decodes in full, so the next call does not overwrite the backup
    // with it.
    if (stored && !stored->isEmpty() && *stored != text &&
        !DictionaryEntry::decodeList(stored->toUtf8()).isComplete()) {
        m_defaults->set(prefs::personalDictionaryBackup, *stored);
        logInfo(QStringLiteral("Kept the unreadable personal dictionary under ") +
                    prefs::personalDictionaryBackup,
                Logger::general());
    }
    m_defaults->set(prefs::personalDictionary, text);
}

void PreferencesManager::resetAll() {
    // The trigger and recording mode keys go together, so trigger() ends at its last rule and both
    // actions return to the default key. That key is held in memory only and is not changed here.
    for (const QString& key : resetKeys())
        m_defaults->remove(key);
}

} // namespace voxlet
