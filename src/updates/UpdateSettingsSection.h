#pragma once

#include <QDateTime>
#include <QGroupBox>
#include <QLocale>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

namespace voxlet {

class AppUpdateStatus;

// The "Updates" section of the General pane: the framework's two switches, the last check,
// Check Now or Restart to Update, and when updates install. It keeps no state: every change
// goes to AppUpdateStatus and the controls show what comes back.
class UpdateSettingsSection : public QGroupBox {
    Q_OBJECT
public:
    explicit UpdateSettingsSection(AppUpdateStatus* updates, QWidget* parent = nullptr);

    // `date` with the day, abbreviated month, hour and minute in `locale`'s order and hour
    // cycle; never year, seconds or weekday. `timeZone` is an IANA id; empty is the system's.
    static QString formatLastChecked(const QDateTime& date, const QLocale& locale = QLocale(),
                                     const QByteArray& timeZone = {});

private:
    void refresh();

    QPointer<AppUpdateStatus> m_updates;
    QCheckBox* m_checks;
    QCheckBox* m_installs;
    QLabel* m_lastChecked;
    QPushButton* m_checkNow;
    QPushButton* m_restart;
};

} // namespace voxlet
