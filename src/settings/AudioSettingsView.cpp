/*
 * Shows the audio settings and stores each one as soon as it changes. The member fields hold the
 * current values, and the widgets are a picture of them. A user's change and loadSettings both go
 * through the same setters, which compare with the field, update it, store the value and call
 * updateWidgets. That last step runs with signals blocked, so drawing a value never stores it
 * again. The constructor shows placeholder values; the stored ones arrive when the pane appears or
 * the settings revision changes.
 */
#include "settings/AudioSettingsView.h"

#include "app/PreferencesManager.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace voxlet {

namespace {

// A slider over [minimum, maximum] in steps of 1 / divisor: its integer positions are the
// values times the divisor, so every step lands on an exact multiple.
struct SliderScale {
    // Positions per unit: 1000 means steps of 0.001, and 2 means steps of one half.
    int divisor;
    double minimum;
    double maximum;

    // Goes to the nearest step, then into the range. On the duration scale 1.3 gives 2.6 and so
    // position 3, which stands for 1.5. NaN and infinite values go to the minimum, because they
    // have no int to convert to.
    int position(double value) const {
        const double scaled = std::round(value * divisor);
        if (!std::isfinite(scaled))
            return int(std::round(minimum * divisor));
        // For the scales below, the ends times the divisor are whole numbers, so the cast cuts
        // nothing off.
        return int(std::clamp(scaled, minimum * divisor, maximum * divisor));
    }
    // One division of two whole numbers gives the double closest to the decimal: position 35 of
    // 1000 equals the literal 0.035. Adding up steps would gather rounding errors.
    double value(int position) const { return double(position) / divisor; }
    void apply(QSlider* slider) const {
        slider->setRange(int(std::round(minimum * divisor)), int(std::round(maximum * divisor)));
        slider->setSingleStep(1);
        slider->setPageStep(1);
    }
};

// The threshold has positions 1 to 100, 0.001 apart; the duration 1 to 10, half a second apart;
// the warning level 2 to 18, 0.05 apart, so that 0.35 is position 7.
constexpr SliderScale thresholdScale{1000, 0.001, 0.1};
constexpr SliderScale durationScale{2, 0.5, 5.0};
constexpr SliderScale warningScale{20, 0.1, 0.9};

// In rising order. The stored strength is the index plus one, so reordering the names would change
// the meaning of stored values. Strength 0 has no name.
const QStringList& strengthNames() {
    static const QStringList names{QStringLiteral("Low"), QStringLiteral("Medium"),
                                   QStringLiteral("High")};
    return names;
}

// A radio button without its round mark, framed, filled with the accent colour when chosen.
QString segmentStyle(const QWidget& widget) {
    const QPalette& palette = widget.palette();
    return QStringLiteral(
               "QRadioButton { padding: 3px 10px; border: 1px solid %1; }"
               " QRadioButton:checked { background: %2; color: %3; }"
               " QRadioButton::indicator { image: none; border: none; width: 0px; height: 0px; }"
               " QRadioButton { spacing: 0px; }")
        .arg(palette.color(QPalette::Mid).name(), palette.color(QPalette::Highlight).name(),
             palette.color(QPalette::HighlightedText).name());
}

QCheckBox* addToggle(QVBoxLayout* rows, const QString& title, const QString& name) {
    auto* toggle = new QCheckBox(title);
    toggle->setObjectName(name);
    rows->addWidget(toggle);
    return toggle;
}

// "Name [slider] value": the name 110 wide, the value label 44 wide and centred.
QWidget* addSliderRow(QVBoxLayout* rows, const QString& title, const QString& name,
                      const SliderScale& scale, QSlider*& slider, QLabel*& valueLabel) {
    // The slider and its value label go back through the reference parameters and the whole row as
    // the result, so that a caller can hide the row in one call. Object names derive from `name`:
    // "silenceDuration" gives "silenceDurationRow" and "silenceDurationValue".
    auto* row = new QWidget;
    row->setObjectName(name + QStringLiteral("Row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setFixedWidth(110);
    layout->addWidget(label);
    slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(name);
    slider->setAccessibleName(title);
    // Setting the range can move a new slider off 0 and emit valueChanged. Nothing is connected to
    // it yet, so no setting is written.
    scale.apply(slider);
    label->setBuddy(slider);
    layout->addWidget(slider, 1);
    valueLabel = new QLabel(row);
    valueLabel->setObjectName(name + QStringLiteral("Value"));
    valueLabel->setTextFormat(Qt::PlainText);
    QFont font = captionFont(*valueLabel);
    font.setStyleHint(QFont::Monospace);
    valueLabel->setFont(font);
    // A fixed width keeps the slider from resizing while its value text changes.
    valueLabel->setFixedWidth(44);
    valueLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(valueLabel);
    rows->addWidget(row);
    return row;
}

// Everything added to the returned layout sits inside one widget, so updateWidgets can show or
// hide the group as a whole.
QVBoxLayout* addGroup(QVBoxLayout* rows, QWidget*& group, const QString& name) {
    group = new QWidget;
    group->setObjectName(name);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(group);
    return layout;
}

} // namespace

AudioSettingsView::AudioSettingsView(AppState& appState, QWidget* parent)
    : SettingsPaneWidget(appState, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    form->setScrollBackgroundHidden(true);
    layout->addWidget(form);

    QVBoxLayout* language = SettingsForm::rows(form->addSection(QStringLiteral("Language")));
    // The picker starts on the placeholder language; later changes reach it through setSelection
    // in updateWidgets.
    m_languagePicker = new LanguagePickerView<InputLanguage>(
        QStringLiteral("Input Language"), m_inputLanguage,
        [this](InputLanguage chosen) { setInputLanguage(chosen); });
    m_languagePicker->setObjectName(QStringLiteral("inputLanguage"));
    language->addWidget(m_languagePicker);
    language->addWidget(makeCaption(QStringLiteral("Auto-detect works well for most languages. "
                                                   "Select a specific language for better "
                                                   "accuracy."),
                                    this));

    QVBoxLayout* stop = SettingsForm::rows(form->addSection(QStringLiteral("Automatic Stop")));
    m_silenceToggle = addToggle(stop, QStringLiteral("Stop recording after silence"),
                                QStringLiteral("silenceDetectionEnabled"));
    stop->addWidget(makeCaption(QStringLiteral("A hands-free recording stops once you pause "
                                               "speaking. When you hold a key to talk, letting "
                                               "go of it stops the recording."),
                                this));
    QVBoxLayout* silenceRows = addGroup(stop, m_silenceRows, QStringLiteral("silenceRows"));
    addSliderRow(silenceRows, QStringLiteral("Sensitivity"), QStringLiteral("silenceThreshold"),
                 thresholdScale, m_thresholdSlider, m_thresholdLabel);
    addSliderRow(silenceRows, QStringLiteral("Pause Duration"), QStringLiteral("silenceDuration"),
                 durationScale, m_durationSlider, m_durationLabel);
    silenceRows->addWidget(makeCaption(QStringLiteral("Higher sensitivity catches quieter pauses. "
                                                      "Pause Duration controls how long silence "
                                                      "must last before stopping."),
                                       this));

    QVBoxLayout* clarity = SettingsForm::rows(form->addSection(QStringLiteral("Voice Clarity")));
    m_filterToggle = addToggle(clarity, QStringLiteral("Filter background noise"),
                               QStringLiteral("voiceFilterEnabled"));
    clarity->addWidget(
        makeCaption(QStringLiteral("Improves transcription quality in noisy environments."), this));
    QVBoxLayout* filterRows = addGroup(clarity, m_filterRows, QStringLiteral("voiceFilterRows"));
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("voiceFilterAggressiveness"));
    picker->setAccessibleName(QStringLiteral("Noise Filtering"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    segments->addWidget(new QLabel(QStringLiteral("Noise Filtering"), picker));
    segments->addStretch(1);
    for (int index = 0; index < strengthNames().size(); ++index) {
        // One of three: radio buttons (as screen readers announce them) drawn as segments.
        auto* segment = new QRadioButton(strengthNames()[index], picker);
        segment->setStyleSheet(segmentStyle(*segment));
        segments->addWidget(segment);
        m_strengthButtons.append(segment);
        // The clicked signal is not emitted by setChecked, so updateWidgets can set the segments
        // without blocking their signals.
        connect(segment, &QRadioButton::clicked, this, [this, index] {
            // Turns the index into the stored strength: Medium has index 1 and is stored as 2.
            setVoiceFilterAggressiveness(index + 1);
            updateWidgets(); // a click on the selected segment keeps it selected
        });
    }
    filterRows->addWidget(picker);
    filterRows->addWidget(makeCaption(QStringLiteral("Higher filtering removes more noise, but "
                                                     "may trim very quiet speech."),
                                      this));
    m_warningToggle = addToggle(clarity, QStringLiteral("Show low-confidence warning"),
                                QStringLiteral("showLowVoiceConfidenceWarnings"));
    m_warningRow = addSliderRow(clarity, QStringLiteral("Warning Level"),
                                QStringLiteral("lowVoiceConfidenceThreshold"), warningScale,
                                m_warningSlider, m_warningLabel);

    // These signals also fire for changes made by code. They are therefore connected once the
    // widgets exist, and updateWidgets blocks them while it sets values.
    connect(m_silenceToggle, &QCheckBox::toggled, this,
            &AudioSettingsView::setSilenceDetectionEnabled);
    connect(m_filterToggle, &QCheckBox::toggled, this, &AudioSettingsView::setVoiceFilterEnabled);
    connect(m_warningToggle, &QCheckBox::toggled, this,
            &AudioSettingsView::setShowLowVoiceConfidenceWarnings);
    connect(m_thresholdSlider, &QSlider::valueChanged, this,
            [this](int position) { setSilenceThreshold(thresholdScale.value(position)); });
    connect(m_durationSlider, &QSlider::valueChanged, this,
            [this](int position) { setSilenceDuration(durationScale.value(position)); });
    connect(m_warningSlider, &QSlider::valueChanged, this,
            [this](int position) { setLowVoiceConfidenceThreshold(warningScale.value(position)); });

    // Shows the placeholders until the first load and hides the rows whose toggle is off.
    updateWidgets();
}

QString AudioSettingsView::thresholdText(double threshold) {
    return QString::asprintf("%.3f", threshold);
}

QString AudioSettingsView::durationText(double seconds) {
    return QString::asprintf("%.1fs", seconds);
}

QString AudioSettingsView::percentText(double fraction) {
    // std::round takes halves away from zero: 0.125 gives 13%.
    // Adding +0 turns a rounded -0 into 0.
    return QString::number(std::round(fraction * 100.0) + 0.0, 'f', 0) + u'%';
}

void AudioSettingsView::paneAppeared() {
    loadSettings();
}

// Reloads the whole pane. A field that already matches its stored value stops at its setter's
// comparison, so this writes nothing for it.
void AudioSettingsView::settingsRevisionDidChange() {
    loadSettings();
}

PreferencesManager& AudioSettingsView::preferences() const {
    return appState().preferencesManager();
}

// Reads each setting, brings it into range where needed and passes it to its setter, which decides
// whether anything changed.
void AudioSettingsView::loadSettings() {
    const platform::UserDefaults& defaults = preferences().defaults();
    setInputLanguage(preferences().inputLanguage());
    setSilenceDetectionEnabled(defaults.boolValue(prefs::silenceDetectionEnabled));
    double threshold = defaults.doubleValue(prefs::silenceThreshold);
    // The valid range ends at 0.1, so a value above 1 must be on the other scale. A level of 500
    // becomes about 0.0153; 10000 becomes about 0.305 and is then capped at 0.1.
    if (threshold > 1.0)
        threshold /= 32767.0; // a 16-bit sample level of earlier versions
    // Written as a negated comparison so that NaN, which fails every comparison, also ends at the
    // minimum.
    if (!(threshold > 0.001))
        threshold = 0.001;
    else if (threshold > 0.1)
        threshold = 0.1;
    setSilenceThreshold(threshold);
    // Stored in milliseconds, held in seconds: 1500 becomes 1.5.
    setSilenceDuration(double(defaults.integer(prefs::silenceDurationMs)) / 1000.0);
    setVoiceFilterEnabled(defaults.boolValue(prefs::voiceFilterEnabled));
    // Clamped as a 64-bit value before the cast, so a huge stored number ends at 3 rather than
    // being cut down to some other int. A stored 0 is kept and leaves no segment selected.
    setVoiceFilterAggressiveness(
        int(std::clamp<qint64>(defaults.integer(prefs::voiceFilterAggressiveness), 0, 3)));
    setShowLowVoiceConfidenceWarnings(defaults.boolValue(prefs::showLowVoiceConfidenceWarnings));
    setLowVoiceConfidenceThreshold(defaults.doubleValue(prefs::lowVoiceConfidenceThreshold));
}

// The other setters follow this pattern: compare, set the field, store, redraw. The field changes
// before the write, so if a write leads back here with the same value, the comparison ends the
// loop.
void AudioSettingsView::setInputLanguage(InputLanguage language) {
    if (language == m_inputLanguage)
        return;
    m_inputLanguage = language;
    preferences().defaults().set(prefs::inputLanguage, languageCode(language));
    updateWidgets();
}

void AudioSettingsView::setSilenceDetectionEnabled(bool enabled) {
    if (enabled == m_silenceDetectionEnabled)
        return;
    m_silenceDetectionEnabled = enabled;
    preferences().defaults().set(prefs::silenceDetectionEnabled, enabled);
    updateWidgets();
}

void AudioSettingsView::setSilenceThreshold(double threshold) {
    if (threshold == m_silenceThreshold)
        return;
    m_silenceThreshold = threshold;
    // Only the stored value is clamped, not the field. The slider and loadSettings both pass
    // values already between 0.001 and 0.1.
    preferences().defaults().set(prefs::silenceThreshold, std::clamp(threshold, 0.001, 0.1));
    updateWidgets();
}

void AudioSettingsView::setSilenceDuration(double seconds) {
    if (seconds == m_silenceDuration)
        return;
    m_silenceDuration = seconds;
    // Takes seconds and goes through the preferences manager, unlike its neighbours, because the
    // stored form is in milliseconds.
    preferences().setSilenceDuration(seconds);
    updateWidgets();
}

void AudioSettingsView::setVoiceFilterEnabled(bool enabled) {
    if (enabled == m_voiceFilterEnabled)
        return;
    m_voiceFilterEnabled = enabled;
    preferences().defaults().set(prefs::voiceFilterEnabled, enabled);
    updateWidgets();
}

void AudioSettingsView::setVoiceFilterAggressiveness(int strength) {
    if (strength == m_voiceFilterAggressiveness)
        return;
    m_voiceFilterAggressiveness = strength;
    // Stored as a 64-bit integer, the type loadSettings reads back.
    preferences().defaults().set(prefs::voiceFilterAggressiveness,
                                 qint64(std::clamp(strength, 0, 3)));
    updateWidgets();
}

void AudioSettingsView::setShowLowVoiceConfidenceWarnings(bool show) {
    if (show == m_showLowVoiceConfidenceWarnings)
        return;
    m_showLowVoiceConfidenceWarnings = show;
    preferences().defaults().set(prefs::showLowVoiceConfidenceWarnings, show);
    updateWidgets();
}

void AudioSettingsView::setLowVoiceConfidenceThreshold(double fraction) {
    if (fraction == m_lowVoiceConfidenceThreshold)
        return;
    m_lowVoiceConfidenceThreshold = fraction;
    // Wider than the slider's 0.1 to 0.9. A stored 0.95 is kept: the label shows 95% while the
    // slider rests at its end, 90%.
    preferences().defaults().set(prefs::lowVoiceConfidenceThreshold,
                                 std::clamp(fraction, 0.0, 1.0));
    updateWidgets();
}

void AudioSettingsView::updateWidgets() {
    // The blockers last until the function returns. Without them a slider would report its rounded
    // position: a stored duration of 1.3 s would move it to 1.5 s, and that would be written over
    // the 1.3.
    const QSignalBlocker blockLanguage(m_languagePicker->comboBox());
    const QSignalBlocker blockSilence(m_silenceToggle);
    const QSignalBlocker blockThreshold(m_thresholdSlider);
    const QSignalBlocker blockDuration(m_durationSlider);
    const QSignalBlocker blockFilter(m_filterToggle);
    const QSignalBlocker blockWarning(m_warningToggle);
    const QSignalBlocker blockWarningSlider(m_warningSlider);

    m_languagePicker->setSelection(m_inputLanguage);
    m_silenceToggle->setChecked(m_silenceDetectionEnabled);
    // The rows are hidden, not reset, so the threshold and duration survive switching the
    // detection off and on.
    m_silenceRows->setVisible(m_silenceDetectionEnabled);
    m_thresholdSlider->setValue(thresholdScale.position(m_silenceThreshold));
    // The labels are made from the field and not from the slider, so they show the exact value
    // even between two steps.
    m_thresholdLabel->setText(thresholdText(m_silenceThreshold));
    m_durationSlider->setValue(durationScale.position(m_silenceDuration));
    m_durationLabel->setText(durationText(m_silenceDuration));
    m_filterToggle->setChecked(m_voiceFilterEnabled);
    m_filterRows->setVisible(m_voiceFilterEnabled);
    // None is checked for a strength out of range: exclusivity would keep the last one.
    for (QAbstractButton* segment : m_strengthButtons)
        segment->setAutoExclusive(false);
    for (int index = 0; index < m_strengthButtons.size(); ++index)
        m_strengthButtons[index]->setChecked(m_voiceFilterAggressiveness == index + 1);
    // Switched on again only after all the segments are set, so that user clicks once more leave
    // just one selected.
    for (QAbstractButton* segment : m_strengthButtons)
        segment->setAutoExclusive(true);
    m_warningToggle->setChecked(m_showLowVoiceConfidenceWarnings);
    m_warningRow->setVisible(m_showLowVoiceConfidenceWarnings);
    m_warningSlider->setValue(warningScale.position(m_lowVoiceConfidenceThreshold));
    m_warningLabel->setText(percentText(m_lowVoiceConfidenceThreshold));
}

} // namespace voxlet
