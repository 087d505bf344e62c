#pragma once

#include "platform/workspace/InstalledApplications.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace voxlet {

// The installed apps to pick one from: a filter, each app's icon and name, and the identifier
// nuvolet gives the selected one. Choose (or a double click) emits `chosen` and closes.
class AppPickerDialog final : public QDialog {
    Q_OBJECT

public:
    AppPickerDialog(QList<platform::InstalledApplication> apps, QWidget* parent = nullptr);

    // Shows only the apps whose name or identifier holds `text`, in any letter case.
    void setFilter(const QString& text);
    // The apps as listed now, in order.
    QList<platform::InstalledApplication> shownApplications() const;
    // Selects the shown app at `row`.
    void select(int row);

signals:
    void chosen(const voxlet::platform::InstalledApplication& app);

private:
    void refreshSelection();
    void choose();

    QList<platform::InstalledApplication> m_apps;
    QLineEdit* m_filter;
    QListWidget* m_list;
    QLabel* m_identifier;
    QLabel* m_empty;
    QPushButton* m_choose;
};

} // namespace voxlet
