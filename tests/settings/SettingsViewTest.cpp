/*
 * Checks how the settings view picks a section, builds its pane and keeps the sidebar, the header
 * and the app state's request in step. Stub panes stand in for the real ones: the fixture hands
 * the view one factory per section and counts the calls, and each pane counts how often it
 * appeared. A section is reached by a sidebar row or by a request on the app state, and both paths
 * must end in the same pane and header. The view is built on first use, so a test sets its
 * conditions before it first touches it.
 */
#include "settings/SettingsView.h"

#include "settings/SettingsPaneWidget.h"
#include "settings/SettingsWindow.h"

#include "support/AppStateFixture.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

// A raw value must survive the trip to text and back. Parsing is exact: other case, stray spaces
// and titles give nullopt, so "on-device" fails although "On-Device" is the title of the section
// whose raw value is "local".
TEST(SettingsSectionTest, ParsesExactlyTheSevenRawValues) {
    for (const SettingsSection section : allSettingsSections())
        EXPECT_EQ(parseSettingsSection(rawValue(section)), section);
    EXPECT_EQ(allSettingsSections().size(), 7);
    for (const char* raw : {"", "General", "on-device", " local", "account ", "settings"})
        EXPECT_EQ(parseSettingsSection(QString::fromUtf8(raw)), std::nullopt) << raw;
    EXPECT_EQ(title(SettingsSection::local), "On-Device");
    EXPECT_EQ(systemImage(SettingsSection::writing), "pencil.and.outline");
    EXPECT_EQ(subtitle(SettingsSection::permissions),
              "Check what nuvolet is allowed to do, and fix it");
}

// A pane that counts how often it came on screen.
class NamedPane final : public SettingsPaneWidget {
public:
    // The object name carries the raw value, so a test can tell from "pane-audio" which section is
    // on screen.
    NamedPane(AppState& state, SettingsSection section) : SettingsPaneWidget(state) {
        setObjectName(QStringLiteral("pane-") + rawValue(section));
    }
    int appeared = 0;

protected:
    void paneAppeared() override { ++appeared; }
};

// The members here are destroyed before those of the base fixture, and m_view before the map its
// factories write to, so the view goes while what it uses still exists.
class SettingsViewTest : public test::AppStateFixture {
protected:
    // Builds the view at the first call and returns the same one afterwards. The helpers below
    // call it too, so even reading the row titles fixes the set of factories.
    SettingsView& view() {
        if (!m_view) {
            SettingsView::PaneFactories factories;
            for (const SettingsSection section : allSettingsSections()) {
                if (section == missingFactory)
                    continue;
                // The section is captured by value because the loop variable is gone by the time
                // the view calls the factory.
                factories[section] = [this, section](AppState& state) -> QWidget* {
                    ++built[section];
                    return new NamedPane(state, section);
                };
            }
            m_view = std::make_unique<SettingsView>(appState(), std::move(factories));
        }
        return *m_view;
    }
    QListWidget* sidebar() { return find<QListWidget>(&view(), "settings-sidebar"); }
    QStringList rowTitles() {
        QStringList titles;
        for (int i = 0; i < sidebar()->count(); ++i)
            titles.append(sidebar()->item(i)->text());
        return titles;
    }
    // Gives an empty string when no pane is shown, so a comparison fails instead of crashing.
    QString paneName() { return view().paneView() ? view().paneView()->objectName() : QString(); }
    QString header() {
        return find<QLabel>(&view(), "settings-title")->text() + " / " +
               find<QLabel>(&view(), "settings-subtitle")->text();
    }
    NamedPane* pane() { return dynamic_cast<NamedPane*>(view().paneView()); }

    // Has an effect only when set before the first call of view().
    std::optional<SettingsSection> missingFactory;
    // Counts factory calls by section. Reading a section that was not built inserts 0, which is
    // what the tests compare with.
    std::map<SettingsSection, int> built;
    std::unique_ptr<SettingsView> m_view;
};

TEST_F(SettingsViewTest, ListsSixSectionsWithoutLocalModeAndSevenWithIt) {
    EXPECT_EQ(rowTitles(),
              QStringList({"General", "Audio", "Writing", "Dictionary", "Permissions", "Account"}));
}

class SettingsViewWithLocalMode : public SettingsViewTest {
protected:
    // Set in the constructor, so it is in place before a test body first asks for the view.
    SettingsViewWithLocalMode() { buildEnvironment.localRuntimesBundled = true; }
};

TEST_F(SettingsViewWithLocalMode, ListsOnDeviceFourth) {
    EXPECT_EQ(rowTitles(), QStringList({"General", "Audio", "Writing", "On-Device", "Dictionary",
                                        "Permissions", "Account"}));
    for (int i = 0; i < sidebar()->count(); ++i)
        EXPECT_FALSE(sidebar()->item(i)->icon().isNull()) << i;
}

TEST_F(SettingsViewTest, FirstOpeningWithoutARequestShowsGeneral) {
    view().show();
    EXPECT_EQ(view().selectedSection(), SettingsSection::general);
    EXPECT_EQ(paneName(), "pane-general");
    // Building the pane and showing the view must together count as one appearance, not two.
    EXPECT_EQ(pane()->appeared, 1);
    EXPECT_EQ(header(), "General / Recording controls and startup behavior");
    EXPECT_EQ(sidebar()->currentRow(), 0);
}

TEST_F(SettingsViewTest, ARequestBeforeTheFirstShowOpensThatSectionAndIsCleared) {
    // Builds the view without showing it, so the request arrives while the view exists but has not
    // yet chosen a section.
    view();
    appState().setRequestedSettingsSection(SettingsSection::permissions);
    view().show();
    EXPECT_EQ(paneName(), "pane-permissions");
    EXPECT_EQ(header(), "Permissions / Check what nuvolet is allowed to do, and fix it");
    EXPECT_EQ(appState().requestedSettingsSection(), std::nullopt);
    EXPECT_EQ(built[SettingsSection::general], 0); // never built for nothing
}

TEST_F(SettingsViewTest, ARequestWhileOpenSwitchesAtOnceAndIsCleared) {
    view().show();
    sidebar()->setCurrentRow(1);
    EXPECT_EQ(paneName(), "pane-audio");
    appState().setRequestedSettingsSection(SettingsSection::account);
    EXPECT_EQ(paneName(), "pane-account");
    // Without On-Device the list has six rows, so Account is row 5.
    EXPECT_EQ(sidebar()->currentRow(), 5);
    EXPECT_EQ(appState().requestedSettingsSection(), std::nullopt);
}

TEST_F(SettingsViewTest, ARequestForOnDeviceWithoutLocalModeShowsItsPaneWithNoRowSelected) {
    view().show();
    appState().setRequestedSettingsSection(SettingsSection::local);
    EXPECT_EQ(paneName(), "pane-local");
    EXPECT_EQ(header(), "On-Device / Local models, runtime, and memory");
    // On-Device has no row in this list, and a row left selected would name another section than
    // the one shown.
    EXPECT_TRUE(sidebar()->selectedItems().isEmpty());
    // Row 0 was also the current row before the request, so this checks that going back to it
    // still counts as a choice.
    sidebar()->setCurrentRow(0); // a click on a row still works
    EXPECT_EQ(paneName(), "pane-general");
}

TEST_F(SettingsViewTest, ReselectingASectionBuildsAFreshPane) {
    view().show();
    sidebar()->setCurrentRow(1);
    // A QPointer turns null when its widget is destroyed, so it can be asked safely after the pane
    // is gone.
    QPointer<QWidget> firstAudio = view().paneView();
    sidebar()->setCurrentRow(0);
    EXPECT_FALSE(firstAudio->isVisible());
    // The old pane is hidden at once but deleted later. No event loop runs in this test, so the
    // pending deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstAudio.isNull()); // the previous pane is gone
    sidebar()->setCurrentRow(1);
    // Two builds: one for the first visit and one for the return. The count of 1 below belongs to
    // the second pane, which starts from zero.
    EXPECT_EQ(built[SettingsSection::audio], 2);
    EXPECT_EQ(pane()->appeared, 1);
}

TEST_F(SettingsViewTest, ClosingAndReopeningKeepsTheLastSection) {
    view().show();
    sidebar()->setCurrentRow(2);
    NamedPane* writing = pane();
    view().hide();
    view().show();
    EXPECT_EQ(view().selectedSection(), SettingsSection::writing);
    // The same pointer shows that hiding the view keeps the pane, unlike a change of section,
    // which replaces it.
    EXPECT_EQ(pane(), writing);
    EXPECT_EQ(writing->appeared, 2); // it loads again as it comes back on screen
}

TEST_F(SettingsViewTest, ASectionWithoutAFactoryShowsNothingAndIsLogged) {
    missingFactory = SettingsSection::dictionary;
    test::LogCapture logs;
    view().show();
    // Row 3 is Dictionary in the six-row list, the section left without a factory above.
    sidebar()->setCurrentRow(3);
    EXPECT_EQ(view().paneView(), nullptr);
    EXPECT_TRUE(logs.contains("SettingsView: no pane for the section dictionary", "General"));
}

TEST_F(SettingsViewTest, AtItsMinimumSizeTheSidebarKeepsItsWidth) {
    view().resize(SettingsView::minimumContentSize);
    view().show();
    EXPECT_EQ(view().size(), SettingsView::minimumContentSize);
    EXPECT_GE(sidebar()->width(), 200);
    EXPECT_LE(sidebar()->width(), 260);
    // In a much wider window the extra width must go to the pane, not to the sidebar.
    view().resize(1400, 700);
    EXPECT_LE(sidebar()->width(), 260);
}

TEST(SettingsWindowTest, EscapeAndCtrlWCloseItFromAFocusedField) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}};
    // Each key gets its own window, since the one before has been closed by its key.
    for (const auto& c : cases) {
        auto* field = new QLineEdit;
        SettingsWindow window(field);
        EXPECT_EQ(window.objectName(), "VoxletSettingsWindow");
        EXPECT_EQ(window.windowTitle(), "Settings");
        window.show();
        field->setFocus();
        ASSERT_TRUE(window.isVisible());
        // The press goes to the line edit and not to the window, as it does while the user is
        // typing there.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(field, &press);
        EXPECT_FALSE(window.isVisible()) << c.key;
    }
}

} // namespace
} // namespace voxlet
