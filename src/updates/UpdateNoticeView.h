#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace voxlet {

class AppUpdateStatus;
class UpdateChecker;

// The strip under the popover header that tells of an update: a downloaded one ready to
// install, one the update framework found, or one the manifest names. Empty (hidden) when
// there is nothing to tell.
class UpdateNoticeView : public QWidget {
    Q_OBJECT
public:
    UpdateNoticeView(UpdateChecker* checker, AppUpdateStatus* updates, QWidget* parent = nullptr);

    enum class Case { none, ready, available, manifest };
    Case shownCase() const { return m_case; }

private:
    void refresh();

    QPointer<UpdateChecker> m_checker;
    QPointer<AppUpdateStatus> m_updates;
    Case m_case = Case::none;
    QWidget* m_row;
    QLabel* m_icon;
    QLabel* m_message;
    QPushButton* m_restart;
    QPushButton* m_update;
    QPushButton* m_download;
    QToolButton* m_dismiss;
};

} // namespace voxlet
