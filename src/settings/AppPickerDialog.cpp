/*
 * Lets the user filter a list of apps and pick one. The dialog keeps its own full list in m_apps,
 * while the list widget holds just the rows that pass the filter; each row carries its app's index
 * into m_apps, so m_apps must not change while rows exist. Typing runs setFilter, which rebuilds
 * the rows and selects the first one. A change of row runs refreshSelection, and the Choose button
 * or an activated row runs choose, which closes the dialog and then emits the app.
 */
#include "settings/AppPickerDialog.h"

#include "settings/SettingsForm.h"

#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace voxlet {

namespace {

// The icon name may be empty, an absolute file path or a theme name. The generic executable icon
// is used for an empty name and for a name the current theme lacks.
QIcon iconOf(const platform::InstalledApplication& app) {
    if (app.iconName.isEmpty())
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (QDir::isAbsolutePath(app.iconName))
        return QIcon(app.iconName);
    return QIcon::fromTheme(app.iconName,
                            QIcon::fromTheme(QStringLiteral("application-x-executable")));
}

} // namespace

AppPickerDialog::AppPickerDialog(QList<platform::InstalledApplication> apps, QWidget* parent)
    : QDialog(parent), m_apps(std::move(apps)), m_filter(new QLineEdit(this)),
      m_list(new QListWidget(this)), m_identifier(makeCaption({}, this)),
      m_empty(makeCaption(QStringLiteral("No installed apps were found. Type the app's "
                                         "identifier instead."),
                          this)),
      m_choose(new QPushButton(QStringLiteral("Choose"), this)) {
    setObjectName(QStringLiteral("app-picker"));
    setWindowTitle(QStringLiteral("Choose an App"));
    resize(420, 460);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);

    m_filter->setObjectName(QStringLiteral("app-picker-filter"));
    m_filter->setPlaceholderText(QStringLiteral("Search"));
    m_filter->setAccessibleName(QStringLiteral("Search apps"));
    m_filter->setClearButtonEnabled(true);
    connect(m_filter, &QLineEdit::textChanged, this, &AppPickerDialog::setFilter);
    column->addWidget(m_filter);

    m_list->setObjectName(QStringLiteral("app-picker-list"));
    m_list->setAccessibleName(QStringLiteral("Installed apps"));
    m_list->setIconSize(QSize(24, 24));
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(2);
    connect(m_list, &QListWidget::currentRowChanged, this, &AppPickerDialog::refreshSelection);
    connect(m_list, &QListWidget::itemActivated, this, &AppPickerDialog::choose);
    column->addWidget(m_list, 1);
    m_empty->setObjectName(QStringLiteral("app-picker-empty"));
    column->addWidget(m_empty);
    m_identifier->setObjectName(QStringLiteral("app-picker-identifier"));
    m_identifier->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_identifier);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("app-picker-cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_choose->setObjectName(QStringLiteral("app-picker-choose"));
    m_choose->setDefault(true);
    connect(m_choose, &QPushButton::clicked, this, &AppPickerDialog::choose);
    buttons->addWidget(cancel);
    buttons->addWidget(m_choose);
    column->addLayout(buttons);

    // Comes last, since it fills the list and sets the state of widgets created above.
    setFilter({});
}

void AppPickerDialog::setFilter(const QString& text) {
    // Trimmed first, so a filter of nothing but spaces lists every app.
    const QString wanted = text.trimmed();
    m_list->clear();
    for (int i = 0; i < m_apps.size(); ++i) {
        const platform::InstalledApplication& app = m_apps[i];
        if (!wanted.isEmpty() && !app.name.contains(wanted, Qt::CaseInsensitive) &&
            !app.bundleIdentifier.contains(wanted, Qt::CaseInsensitive))
            continue;
        auto* item = new QListWidgetItem(iconOf(app), app.name, m_list);
        // The index into m_apps, not the row: under a filter, row 0 may be app 7.
        item->setData(Qt::UserRole, i);
        item->setToolTip(app.bundleIdentifier);
    }
    // Depends on m_apps alone. A filter that matches nothing leaves the list blank without this
    // note.
    m_empty->setVisible(m_apps.isEmpty());
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    // Called directly as well: with no matching rows setCurrentRow is skipped, and the button and
    // identifier must still be reset.
    refreshSelection();
}

QList<platform::InstalledApplication> AppPickerDialog::shownApplications() const {
    QList<platform::InstalledApplication> shown;
    for (int row = 0; row < m_list->count(); ++row)
        shown.append(m_apps[m_list->item(row)->data(Qt::UserRole).toInt()]);
    return shown;
}

void AppPickerDialog::select(int row) {
    m_list->setCurrentRow(row);
}

void AppPickerDialog::refreshSelection() {
    const QListWidgetItem* item = m_list->currentItem();
    m_choose->setEnabled(item != nullptr);
    m_identifier->setText(item ? QStringLiteral("Identifier: ") +
                                     m_apps[item->data(Qt::UserRole).toInt()].bundleIdentifier
                               : QString());
    m_identifier->setVisible(item != nullptr);
}

void AppPickerDialog::choose() {
    const QListWidgetItem* item = m_list->currentItem();
    // Without a current row nothing is chosen and the dialog stays open.
    if (!item)
        return;
    // Copied before the dialog closes, so the signal's argument does not depend on m_apps once
    // receivers run.
    const platform::InstalledApplication app = m_apps[item->data(Qt::UserRole).toInt()];
    accept();
    emit chosen(app);
}

} // namespace voxlet
