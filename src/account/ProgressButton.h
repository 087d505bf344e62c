#pragma once

#include <QPushButton>

class QProgressBar;

namespace voxlet {

// The large, prominent button of the account forms: its title fills the width, and while busy
// a small progress indicator takes the title's place.
class ProgressButton : public QPushButton {
    Q_OBJECT

public:
    explicit ProgressButton(const QString& title, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

private:
    QString m_title;
    QProgressBar* m_indicator;
    bool m_busy = false;
};

} // namespace voxlet
