/*
 * Checks when SettingsPaneWidget calls its three hooks, using a subclass that merely counts them.
 * Showing and hiding mark the pane's appearance and disappearance, and a new settings revision
 * counts only between the two.
 */
#include "settings/SettingsPaneWidget.h"

#include "support/AppStateFixture.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

class CountingPane final : public SettingsPaneWidget {
public:
    using SettingsPaneWidget::SettingsPaneWidget;
    int appeared = 0, disappeared = 0, revisions = 0;

protected:
    void paneAppeared() override { ++appeared; }
    void paneDisappeared() override { ++disappeared; }
    void settingsRevisionDidChange() override { ++revisions; }
};

class PaneWidget : public test::AppStateFixture {};

TEST_F(PaneWidget, AppearsAtShowAndReloadsOnlyOnLaterRevisionsWhileShown) {
    CountingPane pane(appState());
    appState().setSettingsRevision(1);
    EXPECT_EQ(pane.revisions, 0); // not on screen yet
    pane.show();
    EXPECT_EQ(pane.appeared, 1);
    EXPECT_EQ(pane.revisions, 0); // the revision at appearance does not count
    appState().setSettingsRevision(2);
    EXPECT_EQ(pane.revisions, 1);
    // Showing a pane that is already visible is not a new appearance.
    pane.show();
    EXPECT_EQ(pane.appeared, 1);
    pane.hide();
    EXPECT_EQ(pane.disappeared, 1);
    // Missed while hidden, and not made up for as a revision call later; the next appearance is
    // the pane's chance to catch up.
    appState().setSettingsRevision(3);
    EXPECT_EQ(pane.revisions, 1);
    pane.show();
    EXPECT_EQ(pane.appeared, 2);
}

} // namespace
} // namespace voxlet
