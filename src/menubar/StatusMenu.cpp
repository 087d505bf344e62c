/*
 * Builds the tray menu and keeps its recording entry in step with the application state. State
 * signals and the opening of the menu lead to refresh, which reads the state afresh and lets
 * recordItem choose the title and whether the entry is enabled. Clicks go the other way: to the
 * recording controller, to a posted notification or to the quit callback.
 */
#include "menubar/StatusMenu.h"

#include "app/PreferencesManager.h"
#include "app/ProcessingMode.h"
#include "platform/NotificationCenter.h"
#include "state/AppState.h"
#include "state/SettingsSection.h"

#include <QAction>

namespace voxlet {

// Stopping stays possible even if the permission or the sign-in is lost during a recording. While
// a recording is being processed the title is already back to Start Recording, but the entry is
// disabled.
StatusMenu::RecordItem StatusMenu::recordItem(const RecordingState& recording,
                                              bool microphoneAllowed, bool canDictate) {
    if (recording.isRecording())
        return {QStringLiteral("Stop Recording"), true};
    return {QStringLiteral("Start Recording"),
            canDictate && microphoneAllowed && !recording.isProcessing()};
}

StatusMenu::StatusMenu(AppState& appState, QWidget* parent) : QMenu(parent), m_appState(appState) {
    setObjectName(QStringLiteral("VoxletStatusMenu"));
    m_record = addAction(QString());
    m_record->setObjectName(QStringLiteral("status-menu-record"));
    m_settings = addAction(QStringLiteral("Settings…"));
    m_settings->setObjectName(QStringLiteral("status-menu-settings"));
    addSeparator();
    m_quit = addAction(QStringLiteral("Quit nuvolet"));
    m_quit->setObjectName(QStringLiteral("status-menu-quit"));

    connect(m_record, &QAction::triggered, this, &StatusMenu::startOrStop);
    connect(m_settings, &QAction::triggered, this, [] {
        platform::NotificationCenter::defaultCenter().post(openSettingsNotificationName());
    });
    connect(m_quit, &QAction::triggered, this, [this] {
        if (quit)
            quit();
    });
    connect(&appState, &AppState::recordingStateChanged, this, &StatusMenu::refresh);
    connect(&appState, &AppState::hasMicrophonePermissionChanged, this, &StatusMenu::refresh);
    connect(&appState, &AppState::authStateChanged, this, &StatusMenu::refresh);
    connect(&appState, &AppState::settingsRevisionChanged, this, &StatusMenu::refresh);
    // The processing mode has no signal of its own.
    connect(this, &QMenu::aboutToShow, this, &StatusMenu::refresh);
    // The record action was added without a text; this first call fills it in.
    refresh();
}

void StatusMenu::refresh() {
    // Local mode needs no sign-in, so either of the two is enough to dictate.
    const bool local = m_appState.preferencesManager().processingMode() == ProcessingMode::local;
    const RecordItem item =
        recordItem(m_appState.recordingState(), m_appState.hasMicrophonePermission(),
                   local || m_appState.authState().isAuthenticated());
    m_record->setText(item.title);
    m_record->setEnabled(item.enabled);
}

// The queued call runs from the event loop, and Qt drops it if the menu is destroyed first. In a
// state that is neither idle nor recording, such as processing, it does nothing.
void StatusMenu::startOrStop() {
    // Decided by the state when the turn runs, not at the click.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const RecordingState state = m_appState.recordingState();
            if (state.isIdle())
                m_appState.recordingController().startRecording(true);
            else if (state.isRecording())
                m_appState.recordingController().stopRecording();
        },
        Qt::QueuedConnection);
}

} // namespace voxlet
