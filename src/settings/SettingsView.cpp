/*
 * Shows a sidebar of sections next to a header and the pane of the selected one. Sidebar clicks
 * and section requests from AppState both go through setSelectedSection, which updates sidebar and
 * header and then swaps the pane. Panes come from the factories passed in, one at a time, and the
 * first is built only when the window is first shown. Leaving a section discards its pane, so
 * returning to it starts with a new one.
 */
#include "settings/SettingsView.h"

#include "app/Log.h"
#include "menubar/SymbolImage.h"
#include "settings/SettingsForm.h"
#include "state/AppState.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

namespace voxlet {

namespace {
constexpr int rowPadding = 4;
constexpr int iconFrameWidth = 20;
} // namespace

SettingsView::SettingsView(AppState& appState, PaneFactories factories, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_factories(std::move(factories)),
      m_visibleSections(visibleSections(appState)) {
    setObjectName(QStringLiteral("SettingsView"));
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(minimumContentSize);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    // Without this, dragging the handle could fold the sidebar or the detail side to nothing in
    // spite of its minimum width.
    m_split->setChildrenCollapsible(false);
    root->addWidget(m_split);

    // Sidebar.
    m_sidebar = new QListWidget(m_split);
    m_sidebar->setObjectName(QStringLiteral("settings-sidebar"));
    m_sidebar->setAccessibleName(QStringLiteral("Settings sections"));
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setIconSize(QSize(iconFrameWidth, iconFrameWidth));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setSpacing(1);
    m_sidebar->setStyleSheet(QStringLiteral("QListWidget { padding: 8px; border: none; }"));
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor onAccent = palette().color(QPalette::HighlightedText);
    // The taller of text and icon sets the height, with padding above and below: a 17 pixel font
    // gives 20 + 8 = 28, a 24 pixel font 24 + 8 = 32.
    const int rowHeight = std::max(fontMetrics().height(), iconFrameWidth) + 2 * rowPadding;
    for (const SettingsSection section : m_visibleSections) {
        // Tinted with the accent colour; on the accent-coloured selection, in its text colour.
        QIcon icon;
        icon.addPixmap(symbolImage(systemImage(section), accent, iconFrameWidth)
                           .pixmap(iconFrameWidth, iconFrameWidth),
                       QIcon::Normal);
        icon.addPixmap(symbolImage(systemImage(section), onAccent, iconFrameWidth)
                           .pixmap(iconFrameWidth, iconFrameWidth),
                       QIcon::Selected);
        auto* item = new QListWidgetItem(icon, title(section), m_sidebar);
        item->setData(Qt::UserRole, rawValue(section));
        item->setSizeHint(QSize(0, rowHeight));
    }
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current item. Rows match m_visibleSections by index,
        // because the items were added in that order.
        if (row >= 0 && row < m_visibleSections.size())
            setSelectedSection(m_visibleSections[row]);
    });

    // Detail: header, divider, pane.
    auto* detail = new QWidget(m_split);
    detail->setObjectName(QStringLiteral("settings-detail"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(detail);
    auto* headerRows = new QVBoxLayout(header);
    headerRows->setContentsMargins(24, 18, 24, 12);
    headerRows->setSpacing(4);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("settings-title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    // A font sized in pixels has no positive point size to scale, so it only gets the heavier
    // weight.
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    headerRows->addWidget(m_title);
    m_subtitle = makeCaption(QString(), header);
    m_subtitle->setObjectName(QStringLiteral("settings-subtitle"));
    headerRows->addWidget(m_subtitle);
    column->addWidget(header);
    auto* divider = new QFrame(detail);
    divider->setObjectName(QStringLiteral("settings-divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    auto* holder = new QWidget(detail);
    holder->setObjectName(QStringLiteral("settings-pane"));
    m_paneHolder = new QVBoxLayout(holder);
    m_paneHolder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder, 1);

    m_split->addWidget(m_sidebar);
    m_split->addWidget(detail);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({sidebarIdealWidth, idealContentSize.width() - sidebarIdealWidth});

    connect(&m_appState, &AppState::requestedSettingsSectionChanged, this,
            &SettingsView::applyRequestedSection);
    // Fills in the header and marks the starting row. The pane itself waits for showEvent.
    syncSidebar();
}

SettingsView::~SettingsView() {
    // The pane disappears before it goes.
    if (m_pane)
        m_pane->hide();
}

QList<SettingsSection> SettingsView::visibleSections(const AppState& appState) {
    QList<SettingsSection> sections;
    for (const SettingsSection section : allSettingsSections()) {
        if (section != SettingsSection::local || appState.isLocalModePossible())
            sections.append(section);
    }
    return sections;
}

// Selecting the current section again refreshes the sidebar and header but keeps the pane, along
// with whatever state it holds.
void SettingsView::setSelectedSection(SettingsSection section) {
    const bool changed = section != m_selectedSection;
    m_selectedSection = section;
    syncSidebar();
    // Before the first appearance the pane waits for it.
    if (changed && m_paneBuilt)
        showPane();
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The request comes first: before the first pane exists it only changes the selection, so
    // showPane builds the requested section directly instead of building the default one and
    // throwing it away. On later shows setSelectedSection swaps the pane itself.
    applyRequestedSection();
    if (!m_paneBuilt)
        showPane();
}

void SettingsView::applyRequestedSection() {
    const std::optional<SettingsSection> requested = m_appState.requestedSettingsSection();
    if (!requested)
        return;
    setSelectedSection(*requested);
    // The request is used up here; left in place, it would pull the user back to this section at
    // the next show.
    m_appState.setRequestedSettingsSection(std::nullopt);
}

void SettingsView::showPane() {
    // Set even if no pane can be made below, so showing the window again does not retry; selecting
    // another section does.
    m_paneBuilt = true;
    if (m_pane) {
        // It disappears now and goes once control is back in the event loop: the request may
        // come from one of its own controls ("Permissions…"), still on the stack.
        m_pane->hide();
        m_paneHolder->removeWidget(m_pane);
        m_pane->deleteLater();
        // Cleared before the factory is looked up, so the early returns below leave no pointer to
        // a pane that is about to be deleted.
        m_pane = nullptr;
    }
    const auto factory = m_factories.find(m_selectedSection);
    // An empty factory counts as a missing one. The header still names the section, and the pane
    // area stays blank.
    if (factory == m_factories.end() || !factory->second) {
        logError(QStringLiteral("SettingsView: no pane for the section ") +
                     rawValue(m_selectedSection),
                 Logger::general());
        return;
    }
    QWidget* pane = factory->second(m_appState);
    if (!pane)
        return;
    m_pane = pane;
    m_paneHolder->addWidget(pane);
    // When the window is already visible, showing the pane here makes it appear before this method
    // returns. In a hidden window it appears together with its parents.
    if (isVisible())
        pane->show();
}

void SettingsView::syncSidebar() {
    // Otherwise setCurrentRow would emit currentRowChanged and call setSelectedSection again from
    // inside itself.
    const QSignalBlocker blocker(m_sidebar);
    const qsizetype row = m_visibleSections.indexOf(m_selectedSection);
    // A section that is not in the sidebar gives -1, which leaves no row current or selected,
    // while the title and subtitle still follow the section.
    m_sidebar->setCurrentRow(int(row));
    if (row < 0)
        m_sidebar->clearSelection();
    m_title->setText(title(m_selectedSection));
    m_subtitle->setText(subtitle(m_selectedSection));
}

} // namespace voxlet
