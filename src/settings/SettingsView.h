#pragma once

#include "state/SettingsSection.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QLabel;
class QListWidget;
class QSplitter;
class QVBoxLayout;

namespace voxlet {

class AppState;

// The settings window's content: the section list beside a header and the selected section's
// pane, built afresh at each selection by that section's factory.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    using PaneFactory = std::function<QWidget*(AppState&)>;
    using PaneFactories = std::map<SettingsSection, PaneFactory>;

    static constexpr QSize minimumContentSize{700, 520};
    static constexpr QSize idealContentSize{780, 580};
    static constexpr int sidebarMinimumWidth = 200;
    static constexpr int sidebarIdealWidth = 220;
    static constexpr int sidebarMaximumWidth = 260;

    SettingsView(AppState& appState, PaneFactories factories, QWidget* parent = nullptr);
    ~SettingsView() override;

    // The sections the sidebar lists: all seven, or all but On-Device where local mode is not
    // possible.
    static QList<SettingsSection> visibleSections(const AppState& appState);

    SettingsSection selectedSection() const { return m_selectedSection; }
    void setSelectedSection(SettingsSection section);
    // The selected section's pane; null when the section has no factory.
    QWidget* paneView() const { return m_pane; }

    QSize sizeHint() const override { return idealContentSize; }
    QSize minimumSizeHint() const override { return minimumContentSize; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyRequestedSection();
    void showPane();
    void syncSidebar();

    AppState& m_appState;
    PaneFactories m_factories;
    QList<SettingsSection> m_visibleSections;
    SettingsSection m_selectedSection = SettingsSection::general;
    QSplitter* m_split = nullptr;
    QListWidget* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QVBoxLayout* m_paneHolder = nullptr;
    QPointer<QWidget> m_pane;
    bool m_paneBuilt = false;
};

} // namespace voxlet
