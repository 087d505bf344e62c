#pragma once

#include <QWidget>

namespace voxlet {

class AppState;

// A pane of the settings window. It appears at a non-spontaneous show and disappears at a
// non-spontaneous hide; while it is shown, every change of AppState::settingsRevision reaches
// settingsRevisionDidChange (the revision at appearance does not count). What a pane owns
// (timers, view state) goes with it: the window builds a new pane at each selection.
class SettingsPaneWidget : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPaneWidget(AppState& appState, QWidget* parent = nullptr);

    AppState& appState() const { return m_appState; }
    bool isAppeared() const { return m_appeared; }

protected:
    virtual void paneAppeared() {}
    virtual void paneDisappeared() {}
    virtual void settingsRevisionDidChange() {}

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppState& m_appState;
    bool m_appeared = false;
};

} // namespace voxlet
