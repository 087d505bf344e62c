#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace voxlet::platform {

// The updater's own window for a user-initiated check. Every text from outside (versions,
// notes, errors) is shown as plain text. Each stage shows its buttons; a press emits the
// stage's signal and leaves the next stage to the updater.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget* parent = nullptr);

    void showChecking();
    void showUpToDate();
    void showCheckFailed(const QString& description);
    // `canInstall` offers Install Update; otherwise Download Update hands the file over.
    void showAvailable(const QString& version, const std::optional<QString>& notes,
                       bool canInstall);
    void showDownloading(const QString& version);
    void showReady(const QString& version);
    void showHandedOver(const QString& path);
    void showInstallFailed(const QString& description);

    QString message() const;

signals:
    void cancelRequested();
    void installRequested();
    void downloadRequested();
    void laterRequested();
    void installAndRelaunchRequested();
    void dismissed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setStage(const QString& message, const std::optional<QString>& notes,
                  std::initializer_list<QPushButton*> buttons);

    QLabel* m_message;
    QPlainTextEdit* m_notes;
    QPushButton* m_cancel;
    QPushButton* m_ok;
    QPushButton* m_install;
    QPushButton* m_download;
    QPushButton* m_later;
    QPushButton* m_installAndRelaunch;
    QList<QPushButton*> m_all;
};

} // namespace voxlet::platform
