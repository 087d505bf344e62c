/*
 * Shows and edits the on-device settings: the two models, refinement, idle unloading and the state
 * of the runtime. An edit goes through a setter that updates the view state, writes the preference
 * and informs the servers; loadFromPreferences uses the same setters with
 * m_isSyncingFromPreferences set, so a load changes the view state alone. updateWidgets then
 * redraws the controls from that state. A download runs as a coroutine that may outlive the pane
 * and reports back through a guarded pointer. Where local mode is impossible, the pane holds a
 * single message and its handlers do nothing.
 */
#include "settings/LocalSettingsView.h"

#include "app/PreferencesManager.h"
#include "app/ProcessingMode.h"
#include "local/LocalModelCatalog.h"
#include "local/LocalModelSelection.h"
#include "local/LocalServerManager.h"
#include "platform/LocalizedError.h"
#include "platform/async/StartTask.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <climits>
#include <exception>
#include <variant>

namespace voxlet {

namespace {

const QString unavailableText = QStringLiteral(
    "On-device processing isn't available in this version of nuvolet. Your speech is "
    "transcribed with nuvolet's cloud service.");

// "arrow.down.circle": a circle outline with a downward arrow, in the button's text colour.
QIcon downloadIcon(const QWidget& widget) {
    const int size = 16;
    const qreal ratio = widget.devicePixelRatioF();
    // The pixmap is sized in device pixels while the drawing below uses logical units. At a ratio
    // of 2 it holds 32 by 32 pixels, yet the coordinates still run from 0 to 16, because the ratio
    // is set before the painter starts.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(widget.palette().color(QPalette::ButtonText), 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    painter.drawLine(QPointF(size / 2.0, 4.5), QPointF(size / 2.0, 11));
    QPainterPath head;
    head.moveTo(5, 8.5);
    head.lineTo(size / 2.0, 11.5);
    head.lineTo(size - 5, 8.5);
    painter.drawPath(head);
    return QIcon(pixmap);
}

QList<LocalModelOption> optionsOf(const QList<LocalModelDescriptor>& descriptors) {
    QList<LocalModelOption> options;
    options.reserve(descriptors.size());
    for (const LocalModelDescriptor& descriptor : descriptors)
        options.append({descriptor.id, descriptor.displayName, descriptor.detail});
    return options;
}

std::optional<LocalModelOption> optionWithId(const QList<LocalModelOption>& options,
                                             const QString& id) {
    for (const LocalModelOption& option : options)
        if (option.id == id)
            return option;
    // An id that is not in the list is an ordinary result; updateWidgets then hides the detail
    // caption.
    return std::nullopt;
}

// A labelled row whose value is a caption.
QLabel* addStatusRow(QVBoxLayout* rows, const QString& title, const QString& name) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    layout->addStretch(1);
    QLabel* value = makeCaption(QString(), row);
    value->setObjectName(name);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stretch 3 against the spacer's 1, so a long value such as a failure reason takes most of the
    // spare width.
    layout->addWidget(value, 3);
    rows->addWidget(row);
    return value;
}

// A picker with its label on the left.
QComboBox* addPicker(QVBoxLayout* rows, const QString& title, const QString& name,
                     QWidget** rowOut = nullptr) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    auto* picker = new QComboBox(row);
    picker->setObjectName(name);
    picker->setAccessibleName(title);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    label->setBuddy(picker);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(picker);
    rows->addWidget(row);
    // Gives the caller the whole row, so that label and picker can be hidden together.
    if (rowOut)
        *rowOut = row;
    return picker;
}

QLabel* addCaption(QVBoxLayout* rows, const QString& text, const QString& name,
                   CaptionTone tone = CaptionTone::secondary) {
    // Made without a parent; adding it to the layout hands it to the widget that the layout
    // belongs to.
    QLabel* caption = makeCaption(text, nullptr, tone);
    caption->setObjectName(name);
    rows->addWidget(caption);
    return caption;
}

QPushButton* addDownloadButton(QVBoxLayout* rows, const QString& name) {
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(downloadIcon(*button));
    auto* row = new QHBoxLayout;
    row->addWidget(button);
    row->addStretch(1);
    rows->addLayout(row);
    return button;
}

} // namespace

const QList<int>& LocalSettingsView::idleUnloadChoices() {
    static const QList<int> choices{1, 5, 10, 15, 30, 60};
    return choices;
}

// Failed is the one state that carries its own text, for example "Failed: " followed by the
// reason. A status that is none of the three tested here reads as Stopped.
QString LocalSettingsView::serverStatusText(const LocalServerStatus& status) {
    if (std::holds_alternative<LocalServerStatus::Starting>(status.value))
        return QStringLiteral("Starting…");
    if (std::holds_alternative<LocalServerStatus::Running>(status.value))
        return QStringLiteral("Running");
    if (const auto* failed = std::get_if<LocalServerStatus::Failed>(&status.value))
        return QStringLiteral("Failed: ") + failed->reason;
    return QStringLiteral("Stopped");
}

LocalSettingsView::LocalSettingsView(AppState& appState, Environment environment, QWidget* parent)
    : SettingsPaneWidget(appState, parent), m_environment(std::move(environment)),
      m_localModePossible(appState.isLocalModePossible()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    m_form->setScrollBackgroundHidden(true);
    layout->addWidget(m_form);
    // After this return the pickers have not been built and the environment may still hold null
    // pointers. The setters, the pane hooks, the option lists and updateWidgets therefore test
    // m_localModePossible before they use either.
    if (!m_localModePossible) {
        buildUnavailableForm();
        return;
    }
    if (!m_environment.factory)
        m_environment.factory = &LocalProcessingFactory::shared();
    if (!m_environment.catalog)
        m_environment.catalog = &ActiveLocalModelCatalog::shared();
    if (!m_environment.servers)
        m_environment.servers = LocalServerManager::shared();
    LocalProcessingFactory* factory = m_environment.factory;
    // The default captures the factory pointer and not the view, so a download that is still
    // running does not depend on the pane. The factory itself has to outlive the work.
    if (!m_environment.ensureWhisperModel)
        m_environment.ensureWhisperModel = [factory](const PreferencesManager& preferences) {
            return factory->ensureWhisperModel(preferences);
        };
    if (!m_environment.ensureLLMModel)
        m_environment.ensureLLMModel = [factory](const PreferencesManager& preferences) {
            return factory->ensureLLMModel(preferences);
        };
    const LocalModelCatalog catalog = m_environment.catalog->current();
    // Starting values until loadFromPreferences reads the stored selection. For an empty list,
    // value(0) returns a default-made descriptor, where indexing the list would be out of range.
    m_selectedWhisperModel = catalog.whisper.value(0).id;
    m_selectedLlmModel = catalog.llm.value(0).id;
    buildForm();
    // Has to follow buildForm, since updateWidgets writes to the widgets made there. No
    // diagnostics have been computed yet, so the engine and Whisper rows read "Unknown" at this
    // point.
    updateWidgets();
}

LocalSettingsView::~LocalSettingsView() = default;

void LocalSettingsView::buildUnavailableForm() {
    QVBoxLayout* rows = SettingsForm::rows(m_form->addSection());
    addCaption(rows, unavailableText, QStringLiteral("unavailableMessage"));
}

void LocalSettingsView::buildForm() {
    // Mode note.
    QGroupBox* note = m_form->addSection();
    note->setObjectName(QStringLiteral("modeNote"));
    addCaption(SettingsForm::rows(note),
               QStringLiteral("These settings apply when Processing Mode is set to Local "
                              "(On-Device) in General settings."),
               QStringLiteral("modeNoteCaption"));
    // Kept so that updateWidgets can hide the note while the processing mode is already local.
    m_modeNote = note;

    // Local Models.
    QVBoxLayout* models = SettingsForm::rows(m_form->addSection(QStringLiteral("Local Models")));
    m_whisperPicker =
        addPicker(models, QStringLiteral("Whisper Model"), QStringLiteral("selectedWhisperModel"));
    m_whisperDetail = addCaption(models, QString(), QStringLiteral("whisperModelDetail"));
    m_whisperDownload = addDownloadButton(models, QStringLiteral("download-whisper-model"));
    m_refinementToggle = new QCheckBox(QStringLiteral("Enable local refinement"));
    m_refinementToggle->setObjectName(QStringLiteral("localRefinementEnabled"));
    models->addWidget(m_refinementToggle);
    m_llmPicker =
        addPicker(models, QStringLiteral("Local LLM Model"), QStringLiteral("selectedLlmModel"));
    m_llmDetail = addCaption(models, QString(), QStringLiteral("llmModelDetail"));
    m_llmDownload = addDownloadButton(models, QStringLiteral("download-llm-model"));
    m_refinementOffCaption = addCaption(
        models,
        QStringLiteral(
            "Refinement off keeps output as raw local transcription for fastest performance."),
        QStringLiteral("refinementOffCaption"));
    m_downloadMessage = addCaption(models, QString(), QStringLiteral("localDownloadMessage"));

    // Memory Management.
    QVBoxLayout* memory =
        SettingsForm::rows(m_form->addSection(QStringLiteral("Memory Management")));
    m_idleToggle = new QCheckBox(QStringLiteral("Unload models after idle period"));
    m_idleToggle->setObjectName(QStringLiteral("idleUnloadEnabled"));
    memory->addWidget(m_idleToggle);
    m_minutesPicker = addPicker(memory, QStringLiteral("Unload after"),
                                QStringLiteral("idleUnloadMinutes"), &m_minutesRow);
    // The number is stored as item data. The activated handler reads it back and updateWidgets
    // searches for it, so the visible text can change without affecting either.
    for (const int minutes : idleUnloadChoices())
        m_minutesPicker->addItem(minutes == 1 ? QStringLiteral("1 minute")
                                              : QStringLiteral("%1 minutes").arg(minutes),
                                 minutes);
    addCaption(memory,
               QStringLiteral("When enabled, local model servers are stopped after the idle period "
                              "to free memory. They restart automatically on the next recording."),
               QStringLiteral("idleUnloadCaption"));

    // Runtime Status.
    QVBoxLayout* runtime = SettingsForm::rows(m_form->addSection(QStringLiteral("Runtime Status")));
    m_engineValue = addStatusRow(runtime, QStringLiteral("Engine"), QStringLiteral("engineStatus"));
    m_whisperValue =
        addStatusRow(runtime, QStringLiteral("Whisper"), QStringLiteral("whisperStatus"));
    m_whisperServerValue = addStatusRow(runtime, QStringLiteral("Whisper Server"),
                                        QStringLiteral("whisperServerStatus"));
    m_refinementValue =
        addStatusRow(runtime, QStringLiteral("Refinement"), QStringLiteral("refinementStatus"));
    m_llamaServerValue =
        addStatusRow(runtime, QStringLiteral("LLM Server"), QStringLiteral("llamaServerStatus"));
    m_diagnosticsUnavailable =
        addCaption(runtime, QStringLiteral("Runtime diagnostics unavailable."),
                   QStringLiteral("diagnosticsUnavailable"));
    m_modelsDirectory = addCaption(runtime, QString(), QStringLiteral("modelsDirectory"));
    m_whisperRuntimeMissing = addCaption(
        runtime, QStringLiteral("Bundled whisper runtime is missing from this app build."),
        QStringLiteral("whisperRuntimeMissing"));
    m_llamaRuntimeMissing =
        addCaption(runtime, QStringLiteral("Bundled llama runtime is missing from this app build."),
                   QStringLiteral("llamaRuntimeMissing"));
    auto* refresh = new QPushButton(QStringLiteral("Refresh Runtime Status"));
    refresh->setObjectName(QStringLiteral("refresh-runtime-status"));
    QFont small = refresh->font();
    // A font sized in pixels reports a point size of -1, and scaling that would ask for a negative
    // size, so such a font stays as it is. A 10 point font becomes 8.5 points.
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.85);
    refresh->setFont(small);
    auto* refreshRow = new QHBoxLayout;
    refreshRow->addWidget(refresh);
    refreshRow->addStretch(1);
    runtime->addLayout(refreshRow);
    m_whisperWarning = addCaption(
        runtime,
        QStringLiteral(
            "Local mode requires a Whisper model and whisper-cli or whisper-server runtime."),
        QStringLiteral("whisperRuntimeWarning"), CaptionTone::error);
    m_refinementWarning = addCaption(
        runtime,
        QStringLiteral(
            "Local refinement requires an LLM model and llama-cli or llama-server runtime."),
        QStringLiteral("refinementRuntimeWarning"), CaptionTone::error);
    addCaption(
        runtime,
        QStringLiteral("Fully local mode runs without cloud requests when Local mode is selected."),
        QStringLiteral("fullyLocalCaption"));

    // activated reports a choice by the user and stays silent on setCurrentIndex, which
    // updateWidgets calls. The check boxes use toggled, which setChecked does emit, so
    // updateWidgets has to block their signals.
    connect(m_whisperPicker, &QComboBox::activated, this, [this](int index) {
        setSelectedWhisperModel(m_whisperPicker->itemData(index).toString());
    });
    connect(m_llmPicker, &QComboBox::activated, this,
            [this](int index) { setSelectedLlmModel(m_llmPicker->itemData(index).toString()); });
    connect(m_refinementToggle, &QCheckBox::toggled, this,
            &LocalSettingsView::setLocalRefinementEnabled);
    connect(m_idleToggle, &QCheckBox::toggled, this, &LocalSettingsView::setIdleUnloadEnabled);
    connect(m_minutesPicker, &QComboBox::activated, this,
            [this](int index) { setIdleUnloadMinutes(m_minutesPicker->itemData(index).toInt()); });
    connect(m_whisperDownload, &QPushButton::clicked, this,
            &LocalSettingsView::downloadSelectedWhisperModel);
    connect(m_llmDownload, &QPushButton::clicked, this,
            &LocalSettingsView::downloadSelectedLlmModel);
    connect(refresh, &QPushButton::clicked, this, &LocalSettingsView::refreshRuntimeStatus);
}

QList<LocalModelOption> LocalSettingsView::whisperOptions() const {
    if (!m_localModePossible)
        return {};
    // The catalog is asked at every call, so a change in it shows up at the next updateWidgets.
    return optionsOf(m_environment.catalog->current().whisper);
}

QList<LocalModelOption> LocalSettingsView::llmOptions() const {
    if (!m_localModePossible)
        return {};
    return optionsOf(m_environment.catalog->current().llm);
}

void LocalSettingsView::paneAppeared() {
    if (m_localModePossible)
        loadFromPreferences();
}

void LocalSettingsView::settingsRevisionDidChange() {
    if (m_localModePossible)
        loadFromPreferences();
}

// Brings the view state in line with the stored preferences, then computes diagnostics and server
// texts once for the whole load. The callers check m_localModePossible first, because the catalog
// is dereferenced here without a test.
void LocalSettingsView::loadFromPreferences() {
    PreferencesManager& preferences = appState().preferencesManager();
    ActiveLocalModelCatalog& catalog = *m_environment.catalog;
    // While this is set, the setters change the view state and the widgets but skip their side
    // effects. Without it, loading could write values back, stop a running server or set up idle
    // unloading again.
    m_isSyncingFromPreferences = true;
    setSelectedWhisperModel(selectedLocalWhisperModel(preferences, catalog));
    setSelectedLlmModel(selectedLocalLlmModel(preferences, catalog));
    const platform::UserDefaults& defaults = preferences.defaults();
    setLocalRefinementEnabled(defaults.boolValue(prefs::localRefinementEnabled));
    setIdleUnloadEnabled(defaults.boolValue(prefs::idleUnloadEnabled));
    const qint64 minutes = defaults.integer(prefs::idleUnloadMinutes);
    // The stored 64-bit number is brought into the range of an int before the conversion. A stored
    // 0 or -5 becomes 1, and 5000000000 becomes INT_MAX. The limited value goes to the view state;
    // the preference is not rewritten, as the syncing flag is still set.
    setIdleUnloadMinutes(minutes < 1 ? 1 : int(qMin<qint64>(minutes, INT_MAX)));
    m_isSyncingFromPreferences = false;
    // The setters above skipped this while syncing, so the new selection is examined here, once,
    // after all values are in place.
    recomputeDiagnostics();
    refreshServerStatuses();
    updateWidgets();
}

// Replaces the stored diagnostics but does not redraw. Callers follow it with updateWidgets,
// directly or through refreshServerStatuses, or the pane would go on showing the previous result.
void LocalSettingsView::recomputeDiagnostics() {
    m_runtimeDiagnostics =
        m_environment.factory->runtimeDiagnostics(appState().preferencesManager());
}

// Takes a snapshot of both server states as text. The rows show the state as it was at this call
// until the next one, which is what the refresh button is for.
void LocalSettingsView::refreshServerStatuses() {
    const LocalServerManager& servers = *m_environment.servers;
    m_whisperServerStatus = serverStatusText(servers.whisperStatus());
    m_llamaServerStatus = serverStatusText(servers.llamaStatus());
    updateWidgets();
}

void LocalSettingsView::setSelectedWhisperModel(const QString& id) {
    // An unchanged id ends here, so choosing the current entry again neither writes a preference
    // nor stops a server.
    if (!m_localModePossible || id == m_selectedWhisperModel)
        return;
    m_selectedWhisperModel = id;
    if (!m_isSyncingFromPreferences) {
        PreferencesManager& preferences = appState().preferencesManager();
        // The stored selection is compared as well, since the view can lag behind it. If the view
        // shows A while the preferences already hold B, picking B updates the view but does not
        // store again or stop a server that may be using B.
        if (id != selectedLocalWhisperModel(preferences, *m_environment.catalog)) {
            setSelectedLocalWhisperModel(preferences, id, *m_environment.catalog);
            // A running whisper-server still holds the previous model.
            m_environment.servers->stopWhisperServer();
            // Comes after the store because the diagnostics are worked out from the preferences;
            // computed earlier, they would be based on the previous selection.
            recomputeDiagnostics();
        }
    }
    updateWidgets();
}

void LocalSettingsView::setSelectedLlmModel(const QString& id) {
    if (!m_localModePossible || id == m_selectedLlmModel)
        return;
    // Set before the syncing test, so that a load from the preferences updates the view as well.
    m_selectedLlmModel = id;
    if (!m_isSyncingFromPreferences) {
        PreferencesManager& preferences = appState().preferencesManager();
        if (id != selectedLocalLlmModel(preferences, *m_environment.catalog)) {
            setSelectedLocalLlmModel(preferences, id, *m_environment.catalog);
            // Only the LLM server is stopped; the Whisper server does not depend on this choice
            // and keeps its model loaded.
            m_environment.servers->stopLlamaServer();
            recomputeDiagnostics();
        }
    }
    updateWidgets();
}

void LocalSettingsView::setLocalRefinementEnabled(bool enabled) {
    if (!m_localModePossible || enabled == m_localRefinementEnabled)
        return;
    m_localRefinementEnabled = enabled;
    if (!m_isSyncingFromPreferences) {
        appState().preferencesManager().defaults().set(prefs::localRefinementEnabled, enabled);
        // Switching refinement off stops the LLM server, which has no further use, and reads the
        // server states again. Switching it on starts nothing here; it stores the choice and
        // examines the runtime.
        if (!enabled) {
            m_environment.servers->stopLlamaServer();
            refreshServerStatuses();
        }
        recomputeDiagnostics();
    }
    updateWidgets();
}

void LocalSettingsView::setIdleUnloadEnabled(bool enabled) {
    if (!m_localModePossible || enabled == m_idleUnloadEnabled)
        return;
    m_idleUnloadEnabled = enabled;
    if (!m_isSyncingFromPreferences) {
        appState().preferencesManager().defaults().set(prefs::idleUnloadEnabled, enabled);
        // The servers take the switch and the period as a pair, so the setter that changes one
        // passes the current value of the other. Turning the switch on with 10 minutes selected
        // sends true and 10.
        m_environment.servers->configureIdleUnload(enabled, m_idleUnloadMinutes);
    }
    updateWidgets();
}

void LocalSettingsView::setIdleUnloadMinutes(int minutes) {
    if (!m_localModePossible || minutes == m_idleUnloadMinutes)
        return;
    m_idleUnloadMinutes = minutes;
    if (!m_isSyncingFromPreferences) {
        // Stored as a 64-bit integer, the type loadFromPreferences reads back. The offered choices
        // start at 1, so the lower limit leaves a picked value unchanged.
        appState().preferencesManager().defaults().set(prefs::idleUnloadMinutes,
                                                       qint64(qMax(minutes, 1)));
        m_environment.servers->configureIdleUnload(m_idleUnloadEnabled, minutes);
    }
    updateWidgets();
}

void LocalSettingsView::downloadSelectedWhisperModel() {
    startDownload(ModelKind::whisper);
}

void LocalSettingsView::downloadSelectedLlmModel() {
    startDownload(ModelKind::llm);
}

// Starts one download at a time: a running download of either kind blocks both. The flag set here
// stays set until finishDownload clears it.
void LocalSettingsView::startDownload(ModelKind kind) {
    // Tested and set in the same step as the click, so a second click cannot start a second
    // download onto the same work file.
    if (!m_localModePossible || m_isDownloadingWhisperModel || m_isDownloadingLlmModel)
        return;
    const bool whisper = kind == ModelKind::whisper;
    (whisper ? m_isDownloadingWhisperModel : m_isDownloadingLlmModel) = true;
    m_localDownloadMessage = whisper ? QStringLiteral("Downloading selected Whisper model…")
                                     : QStringLiteral("Downloading selected LLM model…");
    // Redraws before the work starts, so the message and the disabled buttons are in place even if
    // the ensure function does much of its work at the call itself.
    updateWidgets();
    const EnsureModel& ensure =
        whisper ? m_environment.ensureWhisperModel : m_environment.ensureLLMModel;
    // The ensure reads the selection now and runs to its end whatever becomes of the pane.
    QCoro::Task<> work = ensure(appState().preferencesManager());
    // The coroutine gets a QPointer in place of this, so closing the pane during a download leaves
    // it with a null pointer to test and not a dangling one.
    platform::startTask(awaitDownload(QPointer<LocalSettingsView>(this), std::move(work), kind),
                        whisper ? QStringLiteral("LocalSettingsView.downloadSelectedWhisperModel")
                                : QStringLiteral("LocalSettingsView.downloadSelectedLlmModel"));
}

// Waits for the work and turns its outcome into one call of finishDownload. The parameters are
// taken by value so that the coroutine frame owns them; references to the caller's variables would
// dangle after the first suspension.
QCoro::Task<> LocalSettingsView::awaitDownload(QPointer<LocalSettingsView> view, QCoro::Task<> work,
                                               ModelKind kind) {
    // Stays empty on success. Both outcomes meet after the try block, so there is a single place
    // that reports back.
    std::optional<QString> failure;
    try {
        co_await std::move(work);
    } catch (const std::exception& error) {
        failure = platform::localizedDescriptionOf(error);
    } catch (...) {
        // Catches whatever does not derive from std::exception. If it escaped, finishDownload
        // would not run, the flag would stay set and both download buttons would remain disabled.
        failure = QStringLiteral("The model could not be made ready.");
    }
    // Tested after the wait, because the pane can be destroyed during it. The work has ended by
    // then and there is nobody left to tell.
    if (!view)
        co_return;
    view->finishDownload(kind, failure);
}

void LocalSettingsView::finishDownload(ModelKind kind, const std::optional<QString>& failure) {
    const bool whisper = kind == ModelKind::whisper;
    if (failure)
        m_localDownloadMessage = *failure;
    else
        m_localDownloadMessage = whisper ? QStringLiteral("Whisper model downloaded.")
                                         : QStringLiteral("LLM model downloaded.");
    // Also done after a failure, so the pane shows what is really present. The pickers stay usable
    // during a download, so the diagnostics may concern a different model from the one just
    // fetched.
    recomputeDiagnostics();
    (whisper ? m_isDownloadingWhisperModel : m_isDownloadingLlmModel) = false;
    // Last, because it reads the message, the diagnostics and the flag changed above. Run before
    // the flag is cleared, it would leave the buttons disabled.
    updateWidgets();
}

void LocalSettingsView::refreshRuntimeStatus() {
    if (!m_localModePossible)
        return;
    recomputeDiagnostics();
    refreshServerStatuses();
}

void LocalSettingsView::fillPicker(QComboBox* picker, const QList<LocalModelOption>& options,
                                   const QString& selected) {
    // Compares ids, names and order, and rebuilds the items just when something differs, since
    // updateWidgets comes through here on each redraw. With 2 items and 3 options the counts
    // already differ, so the loop is not entered.
    bool same = picker->count() == options.size();
    for (qsizetype i = 0; same && i < options.size(); ++i)
        same = picker->itemData(int(i)).toString() == options[i].id &&
               picker->itemText(int(i)) == options[i].name;
    if (!same) {
        picker->clear();
        for (const LocalModelOption& option : options)
            picker->addItem(option.name, option.id);
    }
    // findData gives -1 for an id that is not in the options, and the picker then shows no
    // selection instead of a wrong model.
    picker->setCurrentIndex(picker->findData(selected));
}

// Redraws the pane from the view state and the last diagnostics. It changes no settings, so the
// setters can call it at their end, including during a load.
void LocalSettingsView::updateWidgets() {
    if (!m_localModePossible || !m_whisperPicker)
        return;
    // The blockers hold until the function returns. Without them, setChecked would emit toggled
    // and call a setter in the middle of the redraw.
    const QSignalBlocker blockWhisper(m_whisperPicker);
    const QSignalBlocker blockLlm(m_llmPicker);
    const QSignalBlocker blockRefinement(m_refinementToggle);
    const QSignalBlocker blockIdle(m_idleToggle);
    const QSignalBlocker blockMinutes(m_minutesPicker);

    // Read from the preferences on each redraw, because this pane keeps no copy of the mode.
    const bool local = appState().preferencesManager().processingMode() == ProcessingMode::local;
    const std::optional<LocalRuntimeDiagnostics>& diagnostics = m_runtimeDiagnostics;
    const bool downloading = m_isDownloadingWhisperModel || m_isDownloadingLlmModel;

    m_modeNote->setVisible(!local);

    const QList<LocalModelOption> whisper = whisperOptions();
    fillPicker(m_whisperPicker, whisper, m_selectedWhisperModel);
    const std::optional<LocalModelOption> whisperOption =
        optionWithId(whisper, m_selectedWhisperModel);
    m_whisperDetail->setText(whisperOption ? whisperOption->detail : QString());
    m_whisperDetail->setVisible(whisperOption.has_value());
    // Offered when the model is known to be missing. Before the first diagnostics nothing is
    // known, so the button stays hidden.
    m_whisperDownload->setVisible(diagnostics && !diagnostics->whisperModelExists);
    m_whisperDownload->setText(m_isDownloadingWhisperModel
                                   ? QStringLiteral("Downloading Whisper…")
                                   : QStringLiteral("Download Selected Whisper Model"));
    // Either download disables both buttons, matching the test in startDownload; just the button
    // of the running one changes its text.
    m_whisperDownload->setEnabled(!downloading);

    m_refinementToggle->setChecked(m_localRefinementEnabled);
    const QList<LocalModelOption> llm = llmOptions();
    fillPicker(m_llmPicker, llm, m_selectedLlmModel);
    m_llmPicker->setEnabled(m_localRefinementEnabled);
    const std::optional<LocalModelOption> llmOption = optionWithId(llm, m_selectedLlmModel);
    m_llmDetail->setText(llmOption ? llmOption->detail : QString());
    m_llmDetail->setVisible(m_localRefinementEnabled && llmOption.has_value());
    // Like the Whisper button, but also hidden while refinement is off, when no LLM model is
    // needed.
    m_llmDownload->setVisible(m_localRefinementEnabled && diagnostics &&
                              !diagnostics->llmModelExists);
    m_llmDownload->setText(m_isDownloadingLlmModel ? QStringLiteral("Downloading LLM…")
                                                   : QStringLiteral("Download Selected LLM Model"));
    m_llmDownload->setEnabled(!downloading);
    m_refinementOffCaption->setVisible(!m_localRefinementEnabled);
    m_downloadMessage->setText(m_localDownloadMessage.value_or(QString()));
    m_downloadMessage->setVisible(m_localDownloadMessage.has_value());

    m_idleToggle->setChecked(m_idleUnloadEnabled);
    m_minutesRow->setVisible(m_idleUnloadEnabled);
    // A stored period that is not among the choices, such as 7, gives index -1 and an empty
    // picker. The view state and the preference still hold 7.
    m_minutesPicker->setCurrentIndex(m_minutesPicker->findData(m_idleUnloadMinutes));

    const QString unknown = QStringLiteral("Unknown");
    const QString disabled = QStringLiteral("Disabled");
    m_engineValue->setText(diagnostics ? diagnostics->engineStatus() : unknown);
    m_whisperValue->setText(diagnostics ? diagnostics->whisperStatus() : unknown);
    m_whisperServerValue->setText(m_whisperServerStatus);
    // The switch is tested first, so with refinement off the row reads "Disabled" even when no
    // diagnostics exist. "Unknown" is left for refinement that is on but not yet examined.
    m_refinementValue->setText(!m_localRefinementEnabled ? disabled
                               : diagnostics             ? diagnostics->llmStatus()
                                                         : unknown);
    m_llamaServerValue->setText(m_localRefinementEnabled ? m_llamaServerStatus : disabled);

    m_diagnosticsUnavailable->setVisible(!diagnostics);
    m_modelsDirectory->setVisible(diagnostics.has_value());
    m_modelsDirectory->setText(QStringLiteral("Models directory: ") +
                               m_environment.factory->modelsDirectory());
    // Either executable is enough: a command line tool without a server counts as a runtime, and
    // so does a server without the tool. Without diagnostics this is false, so the lines below
    // test diagnostics again to tell "missing" from "not examined".
    const bool whisperRuntime = diagnostics && (diagnostics->whisperExecutablePath ||
                                                diagnostics->whisperServerExecutablePath);
    const bool llamaRuntime = diagnostics && (diagnostics->refinementExecutablePath ||
                                              diagnostics->llamaServerExecutablePath);
    m_whisperRuntimeMissing->setVisible(diagnostics && !whisperRuntime);
    m_llamaRuntimeMissing->setVisible(diagnostics && !llamaRuntime);
    // Shown in local mode when the runtime or the model is missing. A runtime without a model
    // gives !(true && false), so the warning appears; with both present it is hidden. In another
    // mode the gap does no harm and no warning is shown.
    m_whisperWarning->setVisible(local && diagnostics &&
                                 !(whisperRuntime && diagnostics->whisperModelExists));
    // The same test for refinement, which must also be switched on, since local transcription
    // works without an LLM.
    m_refinementWarning->setVisible(local && m_localRefinementEnabled && diagnostics &&
                                    !(llamaRuntime && diagnostics->llmModelExists));
}

} // namespace voxlet
