#pragma once

#include "app/BuildEnvironment.h"
#include "app/Languages.h"
#include "app/PersonalDictionary.h"
#include "app/ProcessingMode.h"
#include "app/ShortcutTrigger.h"
#include "app/WritingTone.h"
#include "platform/UserDefaults.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

namespace voxlet {

// The settings keys of the settings store.
namespace prefs {
inline const QString refinementEnabled = QStringLiteral("voxlet_refinement_enabled");
inline const QString streamingModeEnabled = QStringLiteral("voxlet_streaming_mode_enabled");
inline const QString silenceDetectionEnabled = QStringLiteral("voxlet_silence_detection_enabled");
inline const QString silenceThreshold = QStringLiteral("voxlet_silence_threshold");
inline const QString silenceDurationMs = QStringLiteral("voxlet_silence_duration_ms");
inline const QString minimumRecordingDurationMs =
    QStringLiteral("voxlet_minimum_recording_duration_ms");
inline const QString voiceFilterEnabled = QStringLiteral("voxlet_voice_filter_enabled_v2");
inline const QString voiceFilterAggressiveness =
    QStringLiteral("voxlet_voice_filter_aggressiveness");
inline const QString lowVoiceConfidenceThreshold =
    QStringLiteral("voxlet_low_voice_confidence_threshold");
inline const QString showLowVoiceConfidenceWarnings =
    QStringLiteral("voxlet_show_low_voice_confidence_warnings");
inline const QString commandModeEnabled = QStringLiteral("voxlet_command_mode_enabled");
inline const QString defaultTone = QStringLiteral("voxlet_default_tone");
inline const QString inputLanguage = QStringLiteral("voxlet_input_language");
inline const QString outputLanguage = QStringLiteral("voxlet_output_language");
inline const QString processingMode = QStringLiteral("voxlet_processing_mode");
inline const QString localRefinementEnabled = QStringLiteral("voxlet_local_refinement_enabled");
inline const QString idleUnloadEnabled = QStringLiteral("voxlet_idle_unload_enabled");
inline const QString idleUnloadMinutes = QStringLiteral("voxlet_idle_unload_minutes");
inline const QString selectedInputDeviceUid = QStringLiteral("voxlet_selected_input_device_uid");
inline const QString audioCompressionEnabled = QStringLiteral("voxlet_audio_compression_enabled");
inline const QString launchAtLogin = QStringLiteral("voxlet_launch_at_login");
inline const QString setupCompleted = QStringLiteral("voxlet_setup_completed");
inline const QString customAppTones = QStringLiteral("voxlet_custom_app_tones");
inline const QString personalDictionary = QStringLiteral("voxlet_personal_dictionary");
// The last stored dictionary text that did not fully decode, kept when a write replaced it.
inline const QString personalDictionaryBackup = QStringLiteral("voxlet_personal_dictionary_backup");
inline const QString windowContextEnabled = QStringLiteral("voxlet_window_context_enabled");
inline const QString terminalContextEnabled = QStringLiteral("voxlet_terminal_context_enabled");
inline const QString nearbyTextContextEnabled =
    QStringLiteral("voxlet_nearby_text_context_enabled");
inline const QString pushToTalkTrigger = QStringLiteral("voxlet_push_to_talk_trigger");
inline const QString toggleTrigger = QStringLiteral("voxlet_toggle_trigger");
inline const QString selectedLocalWhisperModel =
    QStringLiteral("voxlet_selected_local_whisper_model");
inline const QString selectedLocalLlmModel = QStringLiteral("voxlet_selected_local_llm_model");
// Written by earlier versions; only read.
inline const QString recordingMode = QStringLiteral("voxlet_recording_mode");
} // namespace prefs

// The typed layer over the user's settings. Every accessor reads the store afresh; nothing is
// cached, so a value written directly to `defaults()` is seen by the next read. Safe from any
// thread except `usesKeyCombination` (main thread).
class PreferencesManager {
public:
    // Stores both and registers the defaults (never written to disk).
    explicit PreferencesManager(
        std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standard(),
        BuildEnvironment buildEnvironment = BuildEnvironment::current());

    platform::UserDefaults& defaults() const { return *m_defaults; }
    const std::shared_ptr<platform::UserDefaults>& sharedDefaults() const { return m_defaults; }
    const BuildEnvironment& buildEnvironment() const { return m_buildEnvironment; }

    // "local" gives local when the build allows it; anything else subscription.
    ProcessingMode processingMode() const;
    // The language whose code equals the stored text, else auto.
    InputLanguage inputLanguage() const;
    OutputLanguage outputLanguage() const;

    // The trigger in effect for an action: the stored trigger ("combination" resolved to the
    // action's default), else the rule of the older `voxlet_recording_mode` key. Where those
    // give Right Alt as a default, the default key stands in for it.
    ShortcutTrigger trigger(ShortcutAction action) const;
    // The single key both actions default to: Right Alt until set (the hot keys set it from
    // the keyboard layout). Never written to the store.
    ModifierKey defaultKey() const { return m_defaultKey.load(); }
    void setDefaultKey(ModifierKey key) { m_defaultKey.store(key); }
    // True when either trigger in effect is a key chord. Main thread only.
    bool usesKeyCombination() const;
    // "Right Alt", "Ctrl+Shift+Space", ...; nothing for off.
    static std::optional<QString> triggerDisplayName(const ShortcutTrigger& trigger,
                                                     ShortcutAction action);
    // The push-to-talk name, else the toggle name, else "your shortcut".
    QString shortcutDescription() const;
    // The popover's idle line.
    static QString idleHint(const std::optional<QString>& pushToTalkName,
                            const std::optional<QString>& toggleName, bool toggleIsModifierKey);

    // Per-app tones, keyed by bundle identifier.
    std::optional<WritingTone> appTone(const QString& bundleIdentifier) const;
    void setAppTone(std::optional<WritingTone> tone, const QString& bundleIdentifier);
    QMap<QString, WritingTone> appTones() const;
    // Replaces all per-app tones; an empty map clears them.
    void resetAppTones(const QMap<QString, WritingTone>& tones);
    void setDefaultTone(WritingTone tone);

    // Stores seconds × 1000, truncated toward zero, under `voxlet_silence_duration_ms`.
    void setSilenceDuration(double seconds);

    // The stored entries that decode (a text that is not a JSON array gives none, silently).
    QList<DictionaryEntry> dictionaryEntries() const;
    // Stores the list; nothing when an entry cannot be encoded. Stored text that did not fully
    // decode is first copied under `voxlet_personal_dictionary_backup`.
    void setDictionaryEntries(const QList<DictionaryEntry>& entries);

    // Removes the 37 keys of `resetKeys()` in that order; reads then fall back to the
    // registered defaults.
    void resetAll();

    // The 27 registered defaults, and the reset list.
    static QVariantMap registeredDefaults();
    static const QStringList& resetKeys();

private:
    QVariantMap storedAppTones() const;

    std::shared_ptr<platform::UserDefaults> m_defaults;
    BuildEnvironment m_buildEnvironment;
    std::atomic<ModifierKey> m_defaultKey{ModifierKey::rightOption};
};

} // namespace voxlet
