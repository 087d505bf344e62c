#pragma once

#include "app/LanguagePickerView.h"
#include "app/Languages.h"
#include "settings/SettingsPaneWidget.h"

#include <QList>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QSlider;

namespace voxlet {

class PreferencesManager;

// The Audio pane: input language, the automatic stop after silence, the noise filter and the
// low-confidence warning. Every field writes itself back whenever it really changes, a load
// included, so a loaded value that needed cleaning is stored cleaned; a load that leaves a
// field as it was writes nothing.
class AudioSettingsView final : public SettingsPaneWidget {
    Q_OBJECT

public:
    explicit AudioSettingsView(AppState& appState, QWidget* parent = nullptr);

    InputLanguage inputLanguage() const { return m_inputLanguage; }
    bool silenceDetectionEnabled() const { return m_silenceDetectionEnabled; }
    double silenceThreshold() const { return m_silenceThreshold; }
    double silenceDuration() const { return m_silenceDuration; }
    bool voiceFilterEnabled() const { return m_voiceFilterEnabled; }
    int voiceFilterAggressiveness() const { return m_voiceFilterAggressiveness; }
    bool showLowVoiceConfidenceWarnings() const { return m_showLowVoiceConfidenceWarnings; }
    double lowVoiceConfidenceThreshold() const { return m_lowVoiceConfidenceThreshold; }

    // The value labels: "0.011", "1.5s", "35%".
    static QString thresholdText(double threshold);
    static QString durationText(double seconds);
    static QString percentText(double fraction);

protected:
    void paneAppeared() override;
    void settingsRevisionDidChange() override;

private:
    void loadSettings();

    void setInputLanguage(InputLanguage language);
    void setSilenceDetectionEnabled(bool enabled);
    void setSilenceThreshold(double threshold);
    void setSilenceDuration(double seconds);
    void setVoiceFilterEnabled(bool enabled);
    void setVoiceFilterAggressiveness(int strength);
    void setShowLowVoiceConfidenceWarnings(bool show);
    void setLowVoiceConfidenceThreshold(double fraction);

    // The widgets follow the fields, without their signals.
    void updateWidgets();

    PreferencesManager& preferences() const;

    // Placeholders until the first load; never written back as such.
    InputLanguage m_inputLanguage = InputLanguage::auto_;
    bool m_silenceDetectionEnabled = false;
    double m_silenceThreshold = 0.01;
    double m_silenceDuration = 2.0;
    bool m_voiceFilterEnabled = false;
    int m_voiceFilterAggressiveness = 2;
    bool m_showLowVoiceConfidenceWarnings = true;
    double m_lowVoiceConfidenceThreshold = 0.35;

    LanguagePickerView<InputLanguage>* m_languagePicker;
    QCheckBox* m_silenceToggle;
    QWidget* m_silenceRows;
    QSlider* m_thresholdSlider;
    QLabel* m_thresholdLabel;
    QSlider* m_durationSlider;
    QLabel* m_durationLabel;
    QCheckBox* m_filterToggle;
    QWidget* m_filterRows;
    QList<QAbstractButton*> m_strengthButtons;
    QCheckBox* m_warningToggle;
    QWidget* m_warningRow;
    QSlider* m_warningSlider;
    QLabel* m_warningLabel;
};

} // namespace voxlet
