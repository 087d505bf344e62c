#pragma once

#include "dictation/RecordingState.h"

#include <QMenu>
#include <QString>

#include <functional>

class QAction;

namespace voxlet {

class AppState;

// The tray icon's context menu: the popover's main actions, for trays that show only a menu
// (StatusNotifier hosts). It follows the state as the popover's buttons do.
class StatusMenu final : public QMenu {
    Q_OBJECT

public:
    // What the recording item offers for a state.
    struct RecordItem {
        QString title;
        bool enabled = false;
        bool operator==(const RecordItem&) const = default;
    };
    // `canDictate`: signed in, or in local mode (where the popover offers Start Recording).
    static RecordItem recordItem(const RecordingState& recording, bool microphoneAllowed,
                                 bool canDictate);

    explicit StatusMenu(AppState& appState, QWidget* parent = nullptr);

    // Called for "Quit nuvolet": the shell's termination path.
    std::function<void()> quit;

    QAction* recordAction() const { return m_record; }
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }

private:
    void refresh();
    void startOrStop();

    AppState& m_appState;
    QAction* m_record;
    QAction* m_settings;
    QAction* m_quit;
};

} // namespace voxlet
