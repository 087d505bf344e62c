/*
 * Turns Qt's show and hide events into one paneAppeared and one paneDisappeared call per real
 * change of visibility, and passes settings revisions on only in between.
 */
#include "settings/SettingsPaneWidget.h"

#include "state/AppState.h"

#include <QHideEvent>
#include <QShowEvent>

namespace voxlet {

SettingsPaneWidget::SettingsPaneWidget(AppState& appState, QWidget* parent)
    : QWidget(parent), m_appState(appState) {
    connect(&appState, &AppState::settingsRevisionChanged, this, [this] {
        if (m_appeared)
            settingsRevisionDidChange();
    });
}

void SettingsPaneWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from being minimised shows its panes spontaneously: no new
    // appearance.
    if (event->spontaneous() || m_appeared)
        return;
    // Set before the hook, so a revision change made inside paneAppeared already reaches
    // settingsRevisionDidChange.
    m_appeared = true;
    paneAppeared();
}

void SettingsPaneWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_appeared)
        return;
    m_appeared = false;
    paneDisappeared();
}

} // namespace voxlet
