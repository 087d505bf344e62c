#pragma once

#include "app/LanguagePickerView.h"
#include "app/Languages.h"
#include "app/WritingTone.h"
#include "settings/AppToneMapping.h"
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
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace voxlet {

class SettingsForm;
namespace platform {
class ApplicationNameLookup;
struct InstalledApplication;
} // namespace platform

// The Writing pane: refinement, the default tone, the output language, which context may be
// read, the apps never read, and a tone per app. Every control writes straight back; a later
// settings revision reloads only the per-app tones.
class WritingSettingsView final : public SettingsPaneWidget {
    Q_OBJECT

public:
    struct Environment {
        // Names of installed apps; default the desktop entries.
        std::shared_ptr<platform::ApplicationNameLookup> applicationNames;
        // The apps to pick from, read on the thread pool; default the desktop entries.
        std::function<QList<platform::InstalledApplication>()> installedApplications;
        // Undoes every accessibility boost without waiting for it; default the shared boost's
        // restore on the thread pool.
        std::function<void()> restoreAccessibilityBoosts;
    };

    explicit WritingSettingsView(AppState& appState, Environment environment = {},
                                 QWidget* parent = nullptr);
    ~WritingSettingsView() override;

    const QList<AppToneMappingItem>& mappings() const { return m_mappings; }
    bool isShowingAddSheet() const { return m_showAddSheet; }

    // The add sheet's checks of what is typed.
    std::optional<QString> validationMessage() const;
    std::optional<QString> existingMappingNotice() const;
    bool canAddMapping() const;

    // The installed app's name, else the identifier's text after its last ".".
    QString appDisplayName(const QString& bundleId) const;

    // The two places where an app is picked from the installed ones: its identifier joins the
    // never-read list, or goes into the add sheet's field.
    enum class AppPick { neverRead, tone };
    void pickApp(AppPick pick);
    void appPicked(AppPick pick, const platform::InstalledApplication& app);

protected:
    void paneAppeared() override;
    void settingsRevisionDidChange() override;

private:
    void buildRefinementSection(SettingsForm* form);
    void buildContextSection(SettingsForm* form);
    void buildMappingsSection(SettingsForm* form);
    void buildAddSheet();

    void loadPreferences();
    void loadMappings();
    void saveMappings(const QList<AppToneMappingItem>& items);
    void addMapping();
    void cancelAddMapping();
    void setMappingTone(const QString& id, WritingTone tone);
    void removeMapping(const QString& id);
    void restoreAccessibilityBoosts();
    static QCoro::Task<> showAppPicker(QPointer<WritingSettingsView> view, AppPick pick,
                                       std::function<QList<platform::InstalledApplication>()> list);

    // View state: each setter stores a real change, runs its change handler and updates its
    // widgets; the same value does nothing.
    void setRefinementEnabled(bool value);
    void setDefaultTone(WritingTone value);
    void setOutputLanguage(OutputLanguage value);
    void setWindowContextEnabled(bool value);
    void setNearbyTextContextEnabled(bool value);
    void setTerminalContextEnabled(bool value);
    void setNeverReadApps(const QString& value);
    void setMappings(const QList<AppToneMappingItem>& value);
    void setShowAddSheet(bool value);
    void setNewBundleId(const QString& value);
    void setNewTone(WritingTone value);

    void rebuildMappingRows();
    void updateMappingTones();
    QWidget* makeMappingRow(const AppToneMappingItem& item);
    void refreshAddSheetChecks();

    Environment m_environment;

    bool m_refinementEnabled = true;
    WritingTone m_defaultTone = WritingTone::neutral;
    OutputLanguage m_outputLanguage = OutputLanguage::auto_;
    bool m_windowContextEnabled = true;
    bool m_nearbyTextContextEnabled = true;
    bool m_terminalContextEnabled = true;
    QString m_neverReadApps;
    QList<AppToneMappingItem> m_mappings;
    bool m_showAddSheet = false;
    QString m_newBundleId;
    WritingTone m_newTone = WritingTone::neutral;

    QCheckBox* m_refinementToggle = nullptr;
    QWidget* m_refinementOptions = nullptr;
    QComboBox* m_defaultTonePicker = nullptr;
    LanguagePickerView<OutputLanguage>* m_outputLanguagePicker = nullptr;
    QCheckBox* m_windowContextToggle = nullptr;
    QCheckBox* m_nearbyTextToggle = nullptr;
    QCheckBox* m_terminalToggle = nullptr;
    QLineEdit* m_neverReadField = nullptr;
    QWidget* m_emptyMappings = nullptr;
    QWidget* m_mappingRows = nullptr;
    QVBoxLayout* m_mappingRowsLayout = nullptr;
    QDialog* m_addSheet = nullptr;
    QLineEdit* m_newBundleIdField = nullptr;
    QComboBox* m_newTonePicker = nullptr;
    QLabel* m_validationMessage = nullptr;
    QLabel* m_existingMappingNotice = nullptr;
    QPushButton* m_addButton = nullptr;
};

} // namespace voxlet
