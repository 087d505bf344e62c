#pragma once

#include "local/LocalProcessingFactory.h"
#include "settings/SettingsPaneWidget.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace voxlet {

class ActiveLocalModelCatalog;
class LocalServerManager;
class PreferencesManager;
class SettingsForm;

// One row of a model picker.
struct LocalModelOption {
    QString id;
    QString name;
    QString detail;

    bool operator==(const LocalModelOption&) const = default;
};

// The local-processing parts LocalSettingsView drives; each one left empty is the program's
// own. They outlive the pane and the tasks it starts.
struct LocalSettingsViewEnvironment {
    using EnsureModel = std::function<QCoro::Task<>(const PreferencesManager&)>;

    LocalProcessingFactory* factory = nullptr;
    ActiveLocalModelCatalog* catalog = nullptr;
    std::shared_ptr<LocalServerManager> servers;
    // Default: the factory's ensureWhisperModel / ensureLLMModel.
    EnsureModel ensureWhisperModel;
    EnsureModel ensureLLMModel;
};

// The settings pane of on-device processing: which local models are used, whether the local
// language model refines, idle unloading of the local servers, the selected models' downloads
// and the state of the runtimes and servers. In a build without local mode it shows one message
// and does nothing else.
class LocalSettingsView : public SettingsPaneWidget {
    Q_OBJECT

public:
    using EnsureModel = LocalSettingsViewEnvironment::EnsureModel;

    using Environment = LocalSettingsViewEnvironment;

    // Minutes offered by the idle-unload picker.
    static const QList<int>& idleUnloadChoices();
    static QString serverStatusText(const LocalServerStatus& status);

    explicit LocalSettingsView(AppState& appState, Environment environment = {},
                               QWidget* parent = nullptr);
    ~LocalSettingsView() override;

    bool isLocalModePossible() const { return m_localModePossible; }

    // View state.
    const QString& selectedWhisperModel() const { return m_selectedWhisperModel; }
    const QString& selectedLlmModel() const { return m_selectedLlmModel; }
    bool localRefinementEnabled() const { return m_localRefinementEnabled; }
    bool idleUnloadEnabled() const { return m_idleUnloadEnabled; }
    int idleUnloadMinutes() const { return m_idleUnloadMinutes; }
    const std::optional<LocalRuntimeDiagnostics>& runtimeDiagnostics() const {
        return m_runtimeDiagnostics;
    }
    bool isDownloadingWhisperModel() const { return m_isDownloadingWhisperModel; }
    bool isDownloadingLlmModel() const { return m_isDownloadingLlmModel; }
    const std::optional<QString>& localDownloadMessage() const { return m_localDownloadMessage; }
    const QString& whisperServerStatus() const { return m_whisperServerStatus; }
    const QString& llamaServerStatus() const { return m_llamaServerStatus; }

    QList<LocalModelOption> whisperOptions() const;
    QList<LocalModelOption> llmOptions() const;

    // What the controls do; each runs its change handler only on a real change.
    void setSelectedWhisperModel(const QString& id);
    void setSelectedLlmModel(const QString& id);
    void setLocalRefinementEnabled(bool enabled);
    void setIdleUnloadEnabled(bool enabled);
    void setIdleUnloadMinutes(int minutes);
    // The download buttons: nothing while either download runs.
    void downloadSelectedWhisperModel();
    void downloadSelectedLlmModel();
    // "Refresh Runtime Status".
    void refreshRuntimeStatus();

protected:
    void paneAppeared() override;
    void settingsRevisionDidChange() override;

private:
    enum class ModelKind { whisper, llm };

    void buildUnavailableForm();
    void buildForm();
    void loadFromPreferences();
    void recomputeDiagnostics();
    void refreshServerStatuses();
    void startDownload(ModelKind kind);
    void finishDownload(ModelKind kind, const std::optional<QString>& failure);
    void updateWidgets();
    void fillPicker(QComboBox* picker, const QList<LocalModelOption>& options,
                    const QString& selected);

    static QCoro::Task<> awaitDownload(QPointer<LocalSettingsView> view, QCoro::Task<> work,
                                       ModelKind kind);

    Environment m_environment;
    bool m_localModePossible = false;

    QString m_selectedWhisperModel;
    QString m_selectedLlmModel;
    bool m_localRefinementEnabled = true;
    bool m_idleUnloadEnabled = false;
    int m_idleUnloadMinutes = 10;
    bool m_isSyncingFromPreferences = false;
    std::optional<LocalRuntimeDiagnostics> m_runtimeDiagnostics;
    bool m_isDownloadingWhisperModel = false;
    bool m_isDownloadingLlmModel = false;
    std::optional<QString> m_localDownloadMessage;
    QString m_whisperServerStatus = QStringLiteral("Unknown");
    QString m_llamaServerStatus = QStringLiteral("Unknown");

    SettingsForm* m_form = nullptr;
    QWidget* m_modeNote = nullptr;
    QComboBox* m_whisperPicker = nullptr;
    QLabel* m_whisperDetail = nullptr;
    QPushButton* m_whisperDownload = nullptr;
    QCheckBox* m_refinementToggle = nullptr;
    QComboBox* m_llmPicker = nullptr;
    QLabel* m_llmDetail = nullptr;
    QPushButton* m_llmDownload = nullptr;
    QLabel* m_refinementOffCaption = nullptr;
    QLabel* m_downloadMessage = nullptr;
    QCheckBox* m_idleToggle = nullptr;
    QWidget* m_minutesRow = nullptr;
    QComboBox* m_minutesPicker = nullptr;
    QLabel* m_engineValue = nullptr;
    QLabel* m_whisperValue = nullptr;
    QLabel* m_whisperServerValue = nullptr;
    QLabel* m_refinementValue = nullptr;
    QLabel* m_llamaServerValue = nullptr;
    QLabel* m_diagnosticsUnavailable = nullptr;
    QLabel* m_modelsDirectory = nullptr;
    QLabel* m_whisperRuntimeMissing = nullptr;
    QLabel* m_llamaRuntimeMissing = nullptr;
    QLabel* m_whisperWarning = nullptr;
    QLabel* m_refinementWarning = nullptr;
};

} // namespace voxlet
